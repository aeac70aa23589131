/*
 * Saves the volume bytes as one binary registry value under the current user, with the write run
 * by the writer member. Store records a value as held before its write has run, so a repeat made
 * meanwhile is dropped. A failed write takes that record back.
 */
#include "media/Sound/VolumeStore.h"

#include "media/Sound/SoundLog.h"
#include "media/Sound/SoundManager.h"
#include "platform/files/Registry.h"

namespace {

LONG Write(const VolumeStore::Value& value)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, SoundManager::kRegistryKey, 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    result = RegSetValueExA(key, SoundManager::kRegistryValue, 0, REG_BINARY, value.data(), DWORD(value.size()));
    RegCloseKey(key);
    return result;
}

} // namespace

void VolumeStore::SetStored(const Value& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    stored = value;
}

void VolumeStore::Store(const Value& value)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stored && *stored == value)
            return;
        stored = value;
    }
    writer.Hand([this, value] {
        const LONG result = Write(value);
        if (result == ERROR_SUCCESS)
            return;
        soundlog::LogLine("WARNING: Can't store the sound volumes (error %d).", static_cast<int>(result));
        // What the settings hold is not known: the next value is written.
        std::lock_guard<std::mutex> lock(mutex);
        // A newer value may have replaced this one during the write; its record must stay, so only
        // a record still equal to the failed value is cleared.
        if (stored && *stored == value)
            stored.reset();
    });
}
