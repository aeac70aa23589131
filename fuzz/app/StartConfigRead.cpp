// Start-configuration files: any bytes give a result and defined values,
// never a read or write outside the fields.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/StartConfig.h"
#include "platform/window/MessageBox.h"
#include "fuzz/FuzzSupport.h"

// Writes the input to a scratch file, lets ReadStartConfig fill the StartConfig fields from it and
// aborts when a text overruns its field or the level name holds a path part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFile scratch("startcfg");
    // The comma expression sets the answer once, before the first read.
    static const bool quiet = (SetMessageBoxAnswerForTesting(IDOK), true);
    (void)quiet;
    if (!scratch.Write(data, size))
        return 0;
    const std::string& path = scratch.Path();
    // The result is ignored because the checks below apply to refused files too.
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
