// Small types shared by every caller of the sound manager.
#pragma once

#include <cstdint>

// The seven volume categories; every sound that plays names one.
enum class SoundCategory : uint8_t {
    Music = 0,        // music in track slot 0
    Ambient = 1,      // ambient sound effects
    Player = 2,       // sounds of the local player's character
    OtherChar = 3,    // sounds of other characters
    OtherAction = 4,  // map-object and projectile sounds
    Interface = 5,    // interface and player-message sounds
    AmbientTrack = 6, // ambient streams in track slots 1 to 6
};

constexpr int SoundCategoryCount = 7;

// The default volume of each category (also what restoring the defaults sets).
constexpr float DefaultSoundVolumes[SoundCategoryCount] = {0.5f, 0.78f, 0.85f, 0.72f, 0.65f, 1.0f, 0.78f};

// A source's place relative to the listener: offsets in map pixels and a
// gain of 0 (silent) to 1000 (full).
struct SoundPosition {
    double dx;
    double dy;
    double gain;
};

// What SoundManager::PlayWave plays.
struct SoundPlayRequest {
    static constexpr int kFadeIn = 1; // flags bit 0

    int waveId = 0;
    SoundCategory category = SoundCategory::Music;
    SoundPosition* position = nullptr; // null: computed from the source point
    int sourceX = -1;                  // map coordinates; -1 or INT_MAX: no source point
    int sourceY = -1;
    int flags = 0;
    int owner[2] = {-1, 0};            // the owner pair (carried, not used by playback)
    uint8_t replace = 0;               // carried, not used by playback
    int fadeTime = 0;                  // ms; 0 = 2000
};
