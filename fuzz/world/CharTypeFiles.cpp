// Fuzz target: the character-type file and the visible-name file on
// arbitrary bytes.
//
// The input is loaded as "main.cht" and then as "chtdesc.txt" over a small
// item table. When the types load, every items entry is created, the layer
// lists are read back and sounds are played; the table is then saved and
// loaded again: the copy must hold the same types with the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "platform/core/Random.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"

namespace {

const fuzz::ScratchFile& Input()
{
    static const fuzz::ScratchFile scratch("cht_in");
    return scratch;
}

const fuzz::ScratchFile& Saved()
{
    static const fuzz::ScratchFile scratch("cht_saved");
    return scratch;
}

ItemDatabase& Items()
{
    static ItemDatabase* items = [] {
        auto* db = new ItemDatabase;
        const int classes[] = {kItemWeapon, kItemArmour, kItemRing, kItemPotion, kItemArrows, kItemPotion};
        const char* names[] = {"sword", "jerkin", "ring", "flask", "arrows", "flask_health"};
        for (int i = 0; i < 6; ++i) {
            db->AddType(classes[i]);
            ItemType* type = db->GetType(i);
            std::strcpy(type->name, names[i]);
            type->MaxDurability = 50;
            if (i == 5)
                type->potion.type = 3;
        }
        db->RecountTypes();
        return db;
    }();
    return *items;
}

class Sounds : public CharSoundOutput {
public:
    int LoadWave(const char* npName, int) override { return npName[0] == 'x' ? 0 : ++next; }
    bool PlayWave(const SoundPlayRequest&) override { return true; }
    void ReleaseWave(int) override {}
    int64_t GetLastUseTime(int) override { return 0; }
    int next = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Input().Write(data, size))
        return 0;
    GameSRand(1);
    Sounds sounds;
    CharTypeLinks links;
    links.items = &Items();
    links.sound = &sounds;

    CharTypeTable table;
    table.SetLinks(links);
    const bool loaded = table.Load(Input().CPath());
    table.LoadNames(Input().CPath());
    if (!loaded) {
        if (table.GetCount() != 0)
            std::abort();
        return 0;
    }
    for (int i = 0; i < table.GetCount() && i < 32; ++i) {
        CharType& type = *table.GetType(i);
        for (uint32_t k = 0; k < type.items.count && k < 16; ++k) {
            ItemRecord item;
            if (!type.CreateItem(item, static_cast<int>(k), Items()))
                std::abort(); // every entry kept names a type of the table
        }
        type.GetLayers();
        for (int kind = 0; kind < kSoundKindCount; ++kind)
            table.PlaySound(0, 0, &type, kind, 0, 0);
        if (table.FindByName(type.GetName()) > i)
            std::abort();
    }
    table.ReleaseUnusedSounds();

    if (!table.Save(Saved().CPath()))
        return 0;
    CharTypeTable copy;
    copy.SetLinks(links);
    if (!copy.Load(Saved().CPath()) || copy.GetCount() != table.GetCount())
        std::abort();
    for (int i = 0; i < table.GetCount(); ++i) {
        const CharType& a = *table.GetType(i);
        const CharType& b = *copy.GetType(i);
        if (std::strcmp(a.GetName(), b.GetName()) != 0 || std::strcmp(a.MainLayer, b.MainLayer) != 0 ||
            a.items.count != b.items.count || a.layers != b.layers || a.trader != b.trader ||
            std::memcmp(a.soundNames, b.soundNames, sizeof a.soundNames) != 0)
            std::abort();
        for (uint32_t k = 0; k < a.items.count; ++k)
            if (a.items.data[k].item.type != b.items.data[k].item.type ||
                a.items.data[k].cht_flags != b.items.data[k].cht_flags)
                std::abort();
    }
    return 0;
}
