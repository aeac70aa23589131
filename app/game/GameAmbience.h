// The ambient sound driver's records and the links through which it reaches
// the sound manager, the rules engine and the beings of the player's level.
//
// The driver itself is a group of Game operations (GameAmbience.cpp): once
// per second of game time it finds the sound area around the local player's
// being, starts and stops the area's sounds by their daily windows and repeat
// rules (waves through the sound manager, Ogg streams in ambient track slots
// 1 to 6), lets the sounds of an area just left run on for 2000 ms, keeps the
// non-exclusive areas playing beside the exclusive one, and chooses the music
// of track slot 0: the fight music of a hostile being on screen, else the
// area's music.
//
// Times: ambient times are the game clock (frozen while the game is paused)
// plus half a day, so that game time 0 is midday; the time of day is the
// ambient time modulo kAmbientDayLength. Leave and switch times and the track
// slots' release times are rules-clock milliseconds.
#pragma once

#include <cstdint>

#include "media/Sound/AmbientAudioInfo.h"
#include "media/Sound/SoundTypes.h"

class Game;
class Level;

constexpr int kAmbientTrackSlots = 6;           // track slots 1 to 6
constexpr uint32_t kAmbientVisitTag = 1u << 28; // leave tag of non-exclusive entry 0

// A non-exclusive sound area the player is in or has just left.
struct AmbientAreaVisit {
    int32_t area = -1;
    int64_t leaveTime = 0; // rules clock ms; 0 while the player is inside
};

// The exclusive area the player has just left; its sounds run on for 2000 ms.
struct AmbientPreviousArea {
    int32_t area = -1;     // -1 none
    int64_t switchTime = 0; // rules clock ms; 0 none
};

// What the driver keeps of one ambient track slot.
struct AmbientTrackSlot {
    static constexpr int64_t kBusy = INT64_MAX;
    static constexpr int64_t kFree = -1; // earlier than any rules clock

    char name[AmbientSound::kFileSize] = {}; // the stream it plays or played last
    int64_t freeAfter = kFree;               // rules clock ms; kBusy while a sound holds it
    bool released = false;                   // its sound was stopped for good
};

// What the fight-music scan reads of a being.
struct AmbientBeingView {
    const char* fightMusic = nullptr; // its character type's fight music; null or empty: none
    int health = 0;
    bool hasGfx = false;
    bool dying = false;   // its graphics play its type's death state
    bool talking = false; // it has a conversation partner
    int player = -1;      // the player field (-3: arriving with a level change)
    int x = 0, y = 0;     // the graphics position
    // The graphics rectangle relative to the position.
    int left = 0, top = 0, right = 0, bottom = 0;
};

class GameAmbienceLinks {
public:
    virtual ~GameAmbienceLinks() = default;

    // The application's active flag: clear while the window is minimised or
    // inactive.
    virtual bool IsActive() = 0;
    // The rules engine's clock in milliseconds.
    virtual int64_t GetRulesTime() = 0;
    virtual void GetScreenSize(int* npWidth, int* npHeight) = 0;
    // False when the slot holds no being.
    virtual bool GetBeing(Level& level, int index, AmbientBeingView* npOut) = 0;
    // Whether the other being is an enemy of the being.
    virtual bool IsHostile(Level& level, int being, int other) = 0;

    // The sound manager.
    virtual int LoadWave(const char* npName, int flags) = 0;
    virtual void ReleaseWave(int waveId) = 0;
    virtual bool PlayWave(const SoundPlayRequest& request) = 0;
    virtual void StopWave(int waveId, bool fade, int fadeMs) = 0;
    virtual bool PlayTrack(int slot, const char* npName, SoundCategory category, int repeatPause, int fadeMs) = 0;
};

// The links the game uses until a test installs others.
GameAmbienceLinks* CreateDefaultAmbienceLinks(Game& game);
