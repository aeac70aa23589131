// The start configuration: the values of the plain-text file named on the
// command line.
//
// One setting per line, a key, "=" and a value; blanks (spaces only) around
// key and value are dropped; keys and enumerated words ignore letter case; a
// line whose first character is ';' is a comment and an empty line is
// skipped. Lines end at CR (with or without LF) or at a lone LF. A line of
// 999 or more characters ends the reading as if the file ended there.
//
// A line in error (an unknown key, a word that is not one of its key's words,
// a missing "=", a number that does not fit its value, a text longer than its
// field, a level or character-type name that is not a plain name: one with a
// folder separator, "..", a drive colon or a control character) is shown in
// a message box captioned "Error in following line" and ends the reading:
// the values set by the lines before it stay, the lines after it are not
// read, and ReadStartConfig answers false.
//
// The values live for the whole process; the rest of the program only reads
// them.
#pragma once

#include <cstdint>

namespace StartConfig
{

// Game types ("gametype").
enum : uint8_t
{
    kSingle = 0,       // "single"
    kServerCoop = 1,   // "server_coop"
    kServerDM = 2,     // "server_dm"
    kClientLocal = 3,  // "client_local"
    kClientRemote = 4, // "client_remote"
};

// Player classes ("player_maintype").
enum : uint8_t
{
    kPriest = 0,
    kPaladin = 1,
    kThief = 2,
};

// Which beings a directly started level spawns ("spawn_beings").
enum : uint8_t
{
    kSpawnNone = 0, // "none"
    kSpawnAll = 1,  // "all"
    kSpawnDialog = 2, // "dialog"
};

constexpr int kNetAddressSize = 100;     // up to 99 characters
constexpr int kLevelNameSize = 1000;     // up to 999 characters
constexpr int kPlayerCharTypeSize = 100; // up to 99 characters
constexpr int kVolumeCount = 7;          // sound categories 0 to 6
constexpr float kVolumeNotGiven = -1.0f;

extern uint8_t gametype;        // reset to single
extern uint8_t gamedifficulty;  // not reset; 255 (not given) at process start
extern char net_address[kNetAddressSize];
extern uint16_t net_port;
extern char level_name[kLevelNameSize];
extern char player_chartype[kPlayerCharTypeSize];
extern uint8_t player_maintype;
extern int32_t player_x;
extern int32_t player_y;
extern uint8_t spawn_beings;
extern bool sound;
extern bool democaching;        // accepted; always stays false
extern bool testmode;           // not reset; false at process start
extern bool timersave;          // not reset; false at process start
extern bool invincible;
// Category volumes from "volume_music" (0), "volume_ambient" (1 and 6),
// "volume_player" (2), "volume_otherchar" (3), "volume_otheraction" (4) and
// "volume_ui" (5): the percentage / 100, not clamped; -1 when not given.
extern float volumes[kVolumeCount];

} // namespace StartConfig

// Resets the values (gamedifficulty, testmode and timersave excepted), then
// reads the file directly from disk. True when the whole file was read
// without a line in error and either a level name is given or the game type
// is one of the two clients; false otherwise (no name, file missing, a line
// in error, or nothing to start).
bool ReadStartConfig(const char* npFileName);

// Sets "testmode" back to no and "spawn_beings" back to all.
void ResetStartConfigTestOptions();

// Splits a line at its first '=' and trims spaces from both parts, in place.
// False (nothing changed) for a line without '='.
bool ParseStartConfigLine(char* npLine, char** npOutKey, char** npOutValue);
