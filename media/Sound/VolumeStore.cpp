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

VolumeStore::~VolumeStore()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void VolumeStore::SetStored(const Value& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    stored = value;
}

void VolumeStore::Store(const Value& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stored && *stored == value)
        return;
    stored = value;
    pending = value;
    if (!thread.joinable())
        thread = std::thread(&VolumeStore::Run, this);
    wake.notify_one();
}

void VolumeStore::Wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return !pending && !busy; });
}

void VolumeStore::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return pending || stop; });
        if (!pending)
            return;
        const Value value = *pending;
        pending.reset();
        busy = true;
        lock.unlock();
        const LONG result = Write(value);
        lock.lock();
        busy = false;
        if (result != ERROR_SUCCESS) {
            soundlog::LogLine("WARNING: Can't store the sound volumes (error %d).", static_cast<int>(result));
            // What the settings hold is not known: the next value is written.
            if (!pending)
                stored.reset();
        }
        idle.notify_all();
    }
}
