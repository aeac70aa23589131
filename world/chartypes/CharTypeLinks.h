// What the character-type table uses of the rest of the game: the sound
// manager (character sounds), the game session and the network (who hears a
// sound, sounds for remote players) and the rules engine's skill table. The
// Application hands them over with
// CharTypeTable::SetLinks; without a link the table answers as documented at
// each use.
#pragma once

#include <cstdint>
#include <memory>

#include "media/Sound/SoundTypes.h"

class ItemDatabase;
class ProjectileTable;
class SoundManager;

// The sound manager's waves as the character sounds use them.
class CharSoundOutput {
public:
    virtual ~CharSoundOutput() = default;
    // "Audio\" + name + ".wav" registered; its wave id, 0 when it cannot be.
    virtual int LoadWave(const char* npName, int flags) = 0;
    virtual bool PlayWave(const SoundPlayRequest& request) = 0;
    // Drops one reference of the wave.
    virtual void ReleaseWave(int waveId) = 0;
    // The game time (GameClock, µs) of the wave's last use, the current time
    // while it plays; 0 for an unknown id.
    virtual int64_t GetLastUseTime(int waveId) = 0;
};

// The SoundManager behind CharSoundOutput. The sound manager keeps its wave
// times in real time; they are moved onto the game clock here.
class SoundManagerCharOutput final : public CharSoundOutput {
public:
    explicit SoundManagerCharOutput(SoundManager* npSound = nullptr) : _sound(npSound) {}
    void Attach(SoundManager* npSound) { _sound = npSound; }

    int LoadWave(const char* npName, int flags) override;
    bool PlayWave(const SoundPlayRequest& request) override;
    void ReleaseWave(int waveId) override;
    int64_t GetLastUseTime(int waveId) override;

private:
    SoundManager* _sound;
};

// The game session, the network session and the rules engine as the
// character types see them.
class CharTypeGameLink {
public:
    virtual ~CharTypeGameLink() = default;
    // The local player's slot (0..15; -1 none).
    virtual int GetLocalPlayerSlot() = 0;
    // Game::GetPlayerBeing: false when the player slot is not in use or its
    // player controls no being; else the level slot and index of that being
    // and the point where it listens (the centre of its graphics' base
    // rectangle at the graphics' position).
    virtual bool GetPlayerBeing(int playerSlot, int* levelIndex, int* beingIndex, int* listenerX,
                                int* listenerY) = 0;
    // The footstep counter of a being; null when there is no such being.
    virtual uint8_t* GetFootstepCounter(int levelIndex, int beingIndex) = 0;
    // NetworkSession::SendPlaySound: message 23 to that player's machine.
    virtual void SendPlaySound(int playerSlot, const char* npSoundName, double gain, double dx, double dy,
                               double fourth) = 0;
};

struct CharTypeLinks {
    ItemDatabase* items = nullptr;          // item names in the files: none resolve without it
    ProjectileTable* projectiles = nullptr; // no projectile definitions without it
    CharSoundOutput* sound = nullptr;       // no sounds without it
    CharTypeGameLink* game = nullptr;       // nobody hears a sound
};
