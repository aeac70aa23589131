// Start-configuration files: any bytes give a result and defined values,
// never a read or write outside the fields.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/StartConfig.h"
#include "platform/MessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        SetMessageBoxAnswerForTesting(IDOK);
        char name[] = "/tmp/tm_fuzz_startcfg_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        static char removeAtExit[sizeof name];
        std::memcpy(removeAtExit, name, sizeof name);
        std::atexit([] { std::remove(removeAtExit); });
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ReadStartConfig(path.c_str());
    if (std::strlen(StartConfig::level_name) >= StartConfig::kLevelNameSize ||
        std::strlen(StartConfig::net_address) >= StartConfig::kNetAddressSize ||
        std::strlen(StartConfig::player_chartype) >= StartConfig::kPlayerCharTypeSize)
        std::abort();
    if (std::strstr(StartConfig::level_name, "..") || std::strchr(StartConfig::level_name, '/') ||
        std::strchr(StartConfig::level_name, '\\'))
        std::abort();
    return 0;
}
