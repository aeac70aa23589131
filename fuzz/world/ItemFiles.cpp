// Fuzz target: the item-type file and the description file on arbitrary
// bytes.
//
// The input is loaded as "main.itm" and as "itdesc.txt". When the table
// loads, every type is created, named, described and given its picture
// names, and the table is saved and loaded back: the copy must hold the same
// types.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/core/Random.h"
#include "world/items/ItemDatabase.h"

namespace
{

// Loads one input both as descriptions and as an item-type table, then puts the resulting types
// through the item operations. These calls have their results ignored, since they are there to
// reach the code behind them; the verdict comes from the save and reload at the end, which aborts
// on a difference. Input and saved table use separate scratch files, so saving does not overwrite
// the input.
const fuzz::ScratchFile& Input()
{
    static const fuzz::ScratchFile scratch("items_in");
    return scratch;
}

const fuzz::ScratchFile& Saved()
{
    static const fuzz::ScratchFile scratch("items_saved");
    return scratch;
}

// Answers for ids 0 to 69 by arithmetic, so a given id has the same values in every run: id 37
// gives school 3, circle 2 and mana cost 3.
class Spells : public SpellTable
{
public:
    bool GetSpellDefinition(int spellId, int* school, int* circle) override
    {
        if (spellId < 0 || spellId >= 70)
            return false;
        *school = spellId / 10;
        *circle = spellId % 4 + 1;
        return true;
    }
    bool GetSpellInfo(int spellId, int* manaCost) override
    {
        *manaCost = spellId % 7 + 1;
        return spellId >= 0 && spellId < 70;
    }
};

void Exercise(ItemDatabase& db)
{
    // At most 64 types are exercised, which bounds the time a large table can take.
    const int types = db.GetTypeCount() < 64 ? db.GetTypeCount() : 64;
    for (int i = 0; i < types; ++i)
    {
        ItemRecord item;
        if (!db.CreateItem(item, i, kCreateStandardPotion))
            continue;
        std::u16string text;
        db.GetItemName(text, &item);
        db.GetItemDescription(text, &item);
        char path[64];
        db.GetPictureName(item, path, sizeof(path), false);
        db.GetPictureName(item, path, sizeof(path), true);
        db.GetGroundPictureName(item, path, sizeof(path));
        db.GetItemGrade(item);
        db.GetStealFactor(item);
        // The copy makes both arguments of the merge equal stacks of one type. The mix then works
        // on whatever the merge left in them.
        ItemRecord other = item;
        db.MergeStack(other, item);
        db.MixPotions(other, item);
    }
    // These run even when the table has no types, so the random choices also meet an empty table.
    ItemRecord item;
    db.CreateRandomPotion(item, false);
    db.CreateRandomEquipment(item, kRandomMagicAttributes);
    db.CreateRandomValuable(item);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Input().Write(data, size))
        return 0;
    // A fixed seed makes the random items repeat for the same input.
    GameSRand(1);
    Spells spells;
    ItemLinks links;
    links.spells = &spells;

    ItemDatabase db;
    db.SetLinks(links);
    // The result is ignored, so the type table is tried even when the bytes are no valid
    // description file.
    db.LoadDescriptions(Input().CPath());
    if (!db.Load(Input().CPath()))
        return 0;
    Exercise(db);

    if (!db.Save(Saved().CPath()))
        return 0;
    ItemDatabase copy;
    if (!copy.Load(Saved().CPath()) || copy.GetTypeCount() != db.GetTypeCount())
        std::abort();
    // Unlike the exercise above, this covers every type. The equal counts checked before it keep
    // the index valid in both tables.
    for (int i = 0; i < db.GetTypeCount(); ++i)
    {
        const ItemType& a = *db.GetType(i);
        const ItemType& b = *copy.GetType(i);
        if (a.itemClass != b.itemClass || std::strcmp(a.name, b.name) != 0 || a.flags != b.flags ||
            a.ScriptDestroy != b.ScriptDestroy || a.FirstTypeDataByte() != b.FirstTypeDataByte())
            std::abort();
    }
    return 0;
}
