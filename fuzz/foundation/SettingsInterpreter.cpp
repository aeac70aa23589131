// Fuzz target: the settings-script interpreter on arbitrary text.
//
// Programs are parsed and, unless they hold a loop (which may legitimately
// never end), run; the variable table is emptied after each input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/Settings/SettingsScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    if (InitScriptSource(text.c_str())) {
        Prikaz* program = ParseScript();
        if (program && text.find("while") == std::string::npos)
            program->Execute();
        delete program;
    }
    ResetVariables();
    return 0;
}
