// Fuzz target: a settings file read the way "d3dparams.ini" is read.
//
// The input is written to a scratch file and loaded through ReadScriptFile
// and ParamList (section headers, empty lines, the wrapping into one block);
// the program runs, loops included (a small step budget stops the ones that
// never end), and every resulting pair goes to the display-settings handler.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/ParamList.h"
#include "foundation/Settings/SettingsScript.h"
#include "render/device/D3DParams.h"
#include "fuzz/FuzzSupport.h"

namespace
{

// A scratch file for the input, removed when the process ends.
const fuzz::ScratchFile& Scratch()
{
    static const fuzz::ScratchFile scratch("settings");
    return scratch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool budget = (SetScriptStepLimit(20000), true);
    (void)budget;
    if (!Scratch().Write(data, size))
        return 0;

    ParamList params;
    if (params.Load(Scratch().CPath()))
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
