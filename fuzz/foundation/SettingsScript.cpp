// Fuzz target: a settings file read the way "d3dparams.ini" is read.
//
// The input is written to a scratch file and loaded through ReadScriptFile
// and ParamList (section headers, empty lines, the wrapping into one block);
// unless it holds a loop (which may legitimately never end) the program
// runs, and every resulting pair goes to the display-settings handler.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "foundation/ParamList.h"
#include "foundation/Settings/SettingsScript.h"
#include "render/D3DParams.h"

namespace
{

// A scratch file for the input, removed when the process ends.
struct ScratchFile
{
    std::string path = "/tmp/tm_fuzz_settings_XXXXXX";
    ScratchFile()
    {
        int fd = mkstemp(path.data());
        if (fd >= 0)
            close(fd);
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

const std::string& ScratchPath()
{
    static const ScratchFile scratch;
    return scratch.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    if (text.find("while") != std::string::npos)
        return 0;
    const std::string& path = ScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    ParamList params;
    if (params.Load(path.c_str()))
    {
        for (int i = 0; i < params.GetCount(); ++i)
        {
            int32_t value = 0;
            if (params.GetValue(i, &value))
                SetD3DParam(params.GetName(i), value);
        }
    }
    ResetD3DSettings();
    return 0;
}
