// Fuzz target: the sound-effect table "Data\SndEffs.txt" on arbitrary bytes
// (UTF-16 or 8-bit tagged text), then a lookup of every effect it holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/Sound/SoundEffectTable.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFile scratch("SndEffs");
    if (!scratch.Write(data, size))
        return 0;
    SoundEffectTable table;
    table.Load(scratch.CPath());
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        table.Find(table.Get(i).name);
    table.Find("");
    table.Find("no such effect");
    return 0;
}
