// Fuzz target: the projectile details and .prj launch tables on arbitrary
// bytes.
//
// The input is loaded as "ProjDetails.txt" (every entry must then be found
// by its own name) and as a .prj file. A launch table that loads is saved
// and loaded again into one entry: it must hold the same items, projectiles
// and moves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "foundation/StrUtil.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

const fuzz::ScratchFile& Input()
{
    static const fuzz::ScratchFile scratch("prj_in");
    return scratch;
}

const fuzz::ScratchFile& Saved()
{
    static const fuzz::ScratchFile scratch("prj_saved");
    return scratch;
}

// Where the input goes as a .prj file (the reader adds ".prj" to the name).
std::string PrjCopy()
{
    return Input().Path() + "_copy";
}

uint32_t CountMoves(const PrjCharEntry& entry)
{
    uint32_t moves = 0;
    for (const PrjItem& item : entry.items)
        for (const PrjProj& proj : item.projs)
            moves += proj.moves.count;
    return moves;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Input().Write(data, size))
        return 0;
    ProjectileTable table;
    if (table.LoadDetails(Input().CPath())) {
        for (int i = 0; i < table.GetDetailsCount(); ++i) {
            const int found = table.FindDetails(table.GetDetails(i)->name);
            if (found < 0 || StrCmpI(table.GetDetails(found)->name, table.GetDetails(i)->name) != 0)
                std::abort();
        }
    } else if (table.GetDetailsCount() != 0) {
        std::abort();
    }

    const std::string prj = PrjCopy();
    {
        FILE* f = std::fopen((prj + ".prj").c_str(), "wb");
        if (f == nullptr)
            return 0;
        if (size != 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const bool loaded = table.LoadPrj(prj.c_str(), false, false);
    std::remove((prj + ".prj").c_str());
    if (!loaded || table.GetCharEntryCount() == 0)
        return 0;
    if (table.GetCharEntryCount() != 1 || table.FindCharEntry(prj.c_str(), false) != 0)
        std::abort();
    const PrjCharEntry& entry = *table.GetCharEntry(0);
    for (uint32_t i = 0; i < entry.items.count; ++i)
        if (table.FindItemEntry(0, entry.items.data[i].name) > static_cast<int>(i))
            std::abort();

    if (!table.SavePrj((Saved().Path() + ".prj").c_str()))
        return 0;
    ProjectileTable copy;
    const bool reloaded = copy.LoadPrj(Saved().CPath(), false, false);
    std::remove((Saved().Path() + ".prj").c_str());
    if (!reloaded || copy.GetCharEntryCount() != 1)
        std::abort();
    const PrjCharEntry& again = *copy.GetCharEntry(0);
    if (again.items.count != entry.items.count || CountMoves(again) != CountMoves(entry))
        std::abort();
    return 0;
}
