// Fuzz target: the settings-script interpreter on arbitrary text.
//
// Programs are parsed and run, loops included (a small step budget stops
// the ones that never end); the variable table is emptied after each input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/Settings/SettingsScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool budget = (SetScriptStepLimit(20000), true);
    (void)budget;
    std::string text = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    if (InitScriptSource(text.c_str())) {
        Prikaz* program = ParseScript();
        if (program)
            program->Execute();
        delete program;
    }
    ResetVariables();
    return 0;
}
