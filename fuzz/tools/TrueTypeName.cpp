// Font files given to the renaming writer: a clear refusal or a font whose
// family reads back, never a read outside the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/kit/render/TrueTypeName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> font(data, data + size);
    kit::ReadTrueTypeFamily(font);
    std::vector<uint8_t> out;
    std::string error;
    if (kit::RenameTrueTypeFamily(font, "Fuzz", out, &error) && kit::ReadTrueTypeFamily(out) != "Fuzz")
        std::abort();
    return 0;
}
