// The stored category volumes ("GlobalVolumes" of the user settings) written
// on a thread of their own: a volume change never waits for the disk (the
// settings file is written through, fsync, and renamed into place) on the
// thread that made it, which is the game's.
//
// Only a value that differs from the one the settings hold (as last read or
// written) is written: re-storing the same volumes changes nothing on disk.
// The writing is the settings' writer's (SettingsWriter): values handed
// over while a write runs are written after it, the newest only; the
// destructor writes what is still pending.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "foundation/Settings/SettingsWriter.h"
#include "media/Sound/SoundTypes.h"

class VolumeStore {
public:
    static constexpr int kSize = 4 * SoundCategoryCount;
    using Value = std::array<uint8_t, kSize>;

    VolumeStore() = default;
    VolumeStore(const VolumeStore&) = delete;
    VolumeStore& operator=(const VolumeStore&) = delete;

    // The value the settings hold, as read at start.
    void SetStored(const Value& value);
    // Writes the value on the store's thread unless the settings hold it, or
    // will once the writes handed over before are done.
    void Store(const Value& value);
    // Returns once every value handed over is written (or has failed).
    void Wait() { writer.Wait(); }

private:
    std::mutex mutex;
    std::optional<Value> stored; // what the settings hold once the writes handed over are done
    SettingsWriter writer;       // last: its pending write uses the members above
};
