// Fuzz target: the per-user settings file behind the registry calls. Whatever
// the file holds, reading keys and values must stay inside it, and a value
// written afterwards must read back exactly while the file is rewritten.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/Registry.h"
#include "fuzz/FuzzSupport.h"

namespace {

// A private configuration folder for the whole run, inside the fuzz game
// folder (under $TMPDIR), removed with it at exit.
std::string Folder()
{
    static const std::string folder = [] {
        const std::string path = std::string(fuzz::GameFolder::Path()) + "/config";
        mkdir(path.c_str(), 0700);
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        mkdir((path + "/tarrowmere").c_str(), 0700);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = Folder() + "/tarrowmere/settings.reg";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return 0;
    if (size)
        std::fwrite(data, 1, size, out);
    std::fclose(out);

    static const char* keys[] = {"Software\\Lindow Harnel\\Tarrowmere", "A", "A\\B", ""};
    static const char* names[] = {"GlobalVolumes", "a", "", "x\"y"};
    for (const char* keyName : keys) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        for (const char* name : names) {
            DWORD bytes = 0;
            DWORD type = 0;
            if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
                continue;
            if (bytes > REGISTRY_MAX_VALUE_SIZE)
                std::abort();
            std::vector<uint8_t> value(bytes);
            DWORD room = bytes;
            if (RegQueryValueExA(key, name, nullptr, nullptr, value.data(), &room) != ERROR_SUCCESS || room != bytes)
                std::abort();
        }
        RegCloseKey(key);
    }

    // A write keeps whatever else was readable and reads back exactly.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keys[0], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    const uint8_t written[5] = {0, 0x7f, 0x80, 0xff, 0x0a};
    if (RegSetValueExA(key, "GlobalVolumes", 0, REG_BINARY, written, sizeof(written)) == ERROR_SUCCESS) {
        uint8_t back[16] = {};
        DWORD room = sizeof(back);
        if (RegQueryValueExA(key, "GlobalVolumes", nullptr, nullptr, back, &room) != ERROR_SUCCESS ||
            room != sizeof(written) || std::memcmp(back, written, sizeof(written)) != 0)
            std::abort();
    }
    RegCloseKey(key);
    return 0;
}
