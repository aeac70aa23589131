/*
 * Turns the lines of a text file into the global start values. ReadStartConfig resets most of
 * them, then fetches each line with ReadConfigLine, splits it with ParseStartConfigLine and passes
 * key and value to ApplySetting, which finds the key's place in a table and switches on it. The
 * setters check a value before they write its field, so a bad line leaves its field as it was. The
 * first bad line ends the loop, and nothing set before it is undone.
 */
#include "app/StartConfig.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/StrUtil.h"
#include "platform/window/MessageBox.h"

namespace StartConfig
{

uint8_t gametype = kSingle;
// 255 means not given, but a file may also write it, since ApplySetting accepts 0 to 255.
uint8_t gamedifficulty = 255;
char net_address[kNetAddressSize] = {};
uint16_t net_port = 0;
char level_name[kLevelNameSize] = {};
char player_chartype[kPlayerCharTypeSize] = {};
uint8_t player_maintype = kPriest;
int32_t player_x = 0;
int32_t player_y = 0;
uint8_t spawn_beings = kSpawnAll;
bool sound = true;
bool democaching = false;
bool testmode = false;
bool timersave = false;
bool invincible = false;
float volumes[kVolumeCount] = {-1, -1, -1, -1, -1, -1, -1};

} // namespace StartConfig

namespace
{

using namespace StartConfig;

constexpr int kLineBufferSize = 1000; // a line holds at most 998 characters

// The text fields are emptied through their first character alone; old bytes stay behind the
// terminator.
void ResetValues()
{
    gametype = kSingle;
    net_address[0] = 0;
    net_port = 0;
    level_name[0] = 0;
    player_chartype[0] = 0;
    player_maintype = kPriest;
    player_x = 0;
    player_y = 0;
    spawn_beings = kSpawnAll;
    sound = true;
    democaching = false;
    invincible = false;
    for (float& v : volumes)
        v = kVolumeNotGiven;
}

// Index of the word in the list (case ignored), or -1.
int MatchWord(const char* value, std::initializer_list<const char*> words)
{
    int i = 0;
    for (const char* w : words)
    {
        if (StrCmpI(value, w) == 0)
            return i;
        ++i;
    }
    return -1;
}

// A plain decimal conversion: an optional sign and the leading digits; text
// that is not a number gives 0. False when the number lies outside
// [low, high].
bool ParseNumber(const char* text, int64_t low, int64_t high, int64_t* out)
{
    const char* p = text;
    bool negative = false;
    // Either sign is stepped over, but only '-' sets the flag, so "+5" gives 5 and "-12abc" gives
    // -12.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // Tested after every digit: a value that passed is at most 2^40, so ten times that plus 9
        // still fits in 64 bits.
        if (value > int64_t(1) << 40) // far beyond any field; stop before overflowing
            return false;
    }
    if (negative)
        value = -value;
    // The range is checked after the sign is applied, so that -2147483648 is accepted for a 32-bit
    // field. On failure the output is left alone.
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool CopyText(char* field, int size, const char* value)
{
    // A length equal to the size is refused as well, because the terminator needs the last place:
    // a field of 100 takes 99 characters.
    if (std::strlen(value) >= size_t(size))
        return false;
    std::strcpy(field, value);
    return true;
}

// Level and character-type names become parts of file paths.
bool CopyName(char* field, int size, const char* value)
{
    // The name is checked before anything is copied. The network address goes straight to
    // CopyText, without this check.
    return IsPlainName(value) && CopyText(field, size, value);
}

bool SetYesNo(bool* field, const char* value)
{
    int w = MatchWord(value, {"yes", "no"});
    if (w < 0)
        return false;
    *field = w == 0;
    return true;
}

// Stores a percentage as a fraction, "75" as 0.75, and copies it to a second category when one is
// given. "-100" becomes -1, which is the same as kVolumeNotGiven.
bool SetVolume(const char* value, int category, int second = -1)
{
    int64_t n = 0;
    if (!ParseNumber(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &n))
        return false;
    volumes[category] = static_cast<float>(n / 100.0);
    if (second >= 0)
        volumes[second] = volumes[category];
    return true;
}

// Applies one key and value; false for an unknown key or a bad value.
bool ApplySetting(const char* key, const char* value)
{
    // The position in this table is the case number in the switch below, so a new key belongs at
    // the end; one put in between would shift the cases after it.
    static const char* const kKeys[] = {
        "gametype",        "gamedifficulty", "net_address",  "net_port",     "level_name",
        "player_chartype", "player_maintype", "player_x",    "player_y",     "spawn_beings",
        "sound",           "democaching",    "testmode",     "volume_music", "volume_ambient",
        "volume_player",   "volume_otherchar", "volume_otheraction", "volume_ui", "timersave",
        "invincible",
    };
    int k = 0;
    const int keyCount = int(sizeof(kKeys) / sizeof(kKeys[0]));
    // An unknown key runs to the end of the table, k becomes 21 and the default case refuses it.
    while (k < keyCount && StrCmpI(key, kKeys[k]) != 0)
        ++k;

    int64_t n = 0;
    int w = 0;
    switch (k)
    {
    case 0: // gametype
        // The position of the word is stored as the value, so this order must match the enum:
        // "server_dm" is at 2, which is kServerDM. The player classes below work the same way.
        w = MatchWord(value, {"single", "server_coop", "server_dm", "client_local", "client_remote"});
        if (w < 0)
            return false;
        gametype = uint8_t(w);
        return true;
    case 1: // gamedifficulty
        // Text without digits counts as 0, so "hard" sets difficulty 0 and is no error.
        if (!ParseNumber(value, 0, 255, &n))
            return false;
        gamedifficulty = uint8_t(n);
        return true;
    case 2:
        return CopyText(net_address, kNetAddressSize, value);
    case 3: // net_port
        if (!ParseNumber(value, 0, 65535, &n))
            return false;
        net_port = uint16_t(n);
        return true;
    case 4:
        return CopyName(level_name, kLevelNameSize, value);
    case 5:
        return CopyName(player_chartype, kPlayerCharTypeSize, value);
    case 6: // player_maintype
        w = MatchWord(value, {"priest", "paladin", "thief"});
        if (w < 0)
            return false;
        player_maintype = uint8_t(w);
        return true;
    case 7:
    case 8:
        if (!ParseNumber(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &n))
            return false;
        (k == 7 ? player_x : player_y) = int32_t(n);
        return true;
    case 9: // spawn_beings
        w = MatchWord(value, {"all", "none", "dialog"});
        if (w < 0)
            return false;
        // Here the word order differs from the enum ("all" is at 0, but kSpawnAll is 1), so each
        // position is mapped by hand.
        spawn_beings = w == 0 ? kSpawnAll : (w == 1 ? kSpawnNone : kSpawnDialog);
        return true;
    case 10:
        return SetYesNo(&sound, value);
    case 11: {
        // Accepted so that such files parse; the switch has no effect.
        bool ignored = false;
        return SetYesNo(&ignored, value);
    }
    case 12:
        return SetYesNo(&testmode, value);
    case 13:
        return SetVolume(value, 0);
    case 14:
        // Ambient is the one volume that fills two categories, 1 and 6.
        return SetVolume(value, 1, 6);
    case 15:
        return SetVolume(value, 2);
    case 16:
        return SetVolume(value, 3);
    case 17:
        return SetVolume(value, 4);
    case 18:
        return SetVolume(value, 5);
    case 19:
        return SetYesNo(&timersave, value);
    case 20:
        return SetYesNo(&invincible, value);
    default:
        return false;
    }
}

// ReadStartConfig goes on only for Line; End and TooLong both stop it without counting as an
// error.
enum class LineResult
{
    Line,
    End,     // end of the file
    TooLong, // a line that does not fit ends the reading
};

// Reads one line of 8-bit text: it ends at CR (an LF right after it is
// skipped) or at LF.
LineResult ReadConfigLine(BufferedFile& file, char* buffer, int size)
{
    int length = 0;
    char c = 0;
    // Tells an empty line from the end of the file: a lone LF sets it and gives a Line of length
    // 0. A last line without a line end is still returned as a Line.
    bool any = false;
    while (file.Read(&c, 1))
    {
        any = true;
        if (c == '\r')
        {
            // The position after the CR is noted so that a following character other than LF can
            // be given back to the next line.
            DWORD position = file.GetPosition();
            char next = 0;
            if (file.Read(&next, 1) && next != '\n')
                file.Seek(position);
            break;
        }
        if (c == '\n')
            break;
        // With a size of 1000 the 999th character stops the reading. The buffer has no terminator
        // then, so the caller must not use it.
        if (length >= size - 2)
            return LineResult::TooLong;
        buffer[length++] = c;
    }
    buffer[length] = 0;
    return any ? LineResult::Line : LineResult::End;
}

} // namespace

// Both results point into npLine, which is cut up in place, so they last only as long as that
// buffer. "a=b=c" gives the key "a" and the value "b=c".
bool ParseStartConfigLine(char* npLine, char** npOutKey, char** npOutValue)
{
    if (npLine == nullptr)
        return false;
    char* eq = std::strchr(npLine, '=');
    if (eq == nullptr)
        return false;
    *eq = 0;
    auto trim = [](char* s) {
        while (*s == ' ')
            ++s;
        size_t n = std::strlen(s);
        while (n > 0 && s[n - 1] == ' ')
            s[--n] = 0;
        return s;
    };
    *npOutKey = trim(npLine);
    *npOutValue = trim(eq + 1);
    return true;
}

void ResetStartConfigTestOptions()
{
    testmode = false;
    spawn_beings = kSpawnAll;
}

bool ReadStartConfig(const char* npFileName)
{
    // Comes before the name is checked, so a call without a file name also leaves the defaults in
    // place.
    ResetValues();
    if (npFileName == nullptr || *npFileName == 0)
        return false;
    BufferedFile file;
    if (!file.Open(npFileName, nullptr, true)) {
        const std::string line = std::string("ERROR: The start configuration \"") + npFileName + "\" cannot be read";
        Report(line.c_str(), false);
        return false;
    }

    bool allGood = true;
    char line[kLineBufferSize];
    char raw[kLineBufferSize];
    for (;;)
    {
        LineResult r = ReadConfigLine(file, line, kLineBufferSize);
        if (r != LineResult::Line)
            break;
        // The parser writes terminators into the line, so a copy is kept to show in the message
        // box.
        std::strcpy(raw, line);
        // Only the very first character is looked at, before any trimming: a line of spaces, or a
        // ';' after a space, goes to the parser.
        if (line[0] == 0 || line[0] == ';')
            continue;
        char* key = nullptr;
        char* value = nullptr;
        // ApplySetting runs only when the split succeeded, so it never gets the null pointers.
        if (!ParseStartConfigLine(line, &key, &value) || !ApplySetting(key, value))
        {
            // The raw line is shown as it is, never used as a format. Reading
            // stops here: the lines after it are not applied.
            MessageBoxA(nullptr, raw, "Error in following line", MB_OK);
            allGood = false;
            break;
        }
    }
    file.Close();
    // An empty file has no line in error but still gives false, because gametype is single and
    // level_name is empty.
    return allGood && (level_name[0] != 0 || gametype == kClientLocal || gametype == kClientRemote);
}
