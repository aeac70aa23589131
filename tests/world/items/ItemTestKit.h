// Test kit of the item tests: a database built from type definitions, test
// doubles of the skill and spell tables and of the game session, and
// localized texts written to a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "foundation/LocalizedTexts.h"
#include "platform/core/Random.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "world/items/ItemDatabase.h"

namespace itemkit {

// The skill class table of the game: 70..80 and 102 every class, 81..87
// priest, 88..94 paladin, 95..101 thief; names "Skill<id>".
class FakeSkills : public SkillTable {
public:
    const char* GetSkillName(int skillId) override
    {
        if (skillId < 70 || skillId > 102)
            return nullptr;
        names[skillId] = "Skill" + std::to_string(skillId);
        return names[skillId].c_str();
    }
    int GetSkillClass(int skillId) override
    {
        if (skillId <= 80 || skillId == 102)
            return 3;
        if (skillId <= 87)
            return 0;
        if (skillId <= 94)
            return 1;
        return 2;
    }
    std::map<int, std::string> names;
};

// Spells 0..69: school = id / 10, circle = id % 4 + 1, mana cost from the
// table (default 10); ids listed in `missing` do not exist.
class FakeSpells : public SpellTable {
public:
    bool GetSpellDefinition(int spellId, int* school, int* circle) override
    {
        if (spellId < 0 || spellId >= 70 || missing.count(spellId))
            return false;
        *school = spellId / 10;
        *circle = circleOf.count(spellId) ? circleOf[spellId] : spellId % 4 + 1;
        return true;
    }
    bool GetSpellInfo(int spellId, int* manaCost) override
    {
        if (spellId < 0 || spellId >= 70 || missing.count(spellId))
            return false;
        *manaCost = cost.count(spellId) ? cost[spellId] : 10;
        return true;
    }
    std::set<int> missing;
    std::map<int, int> cost;
    std::map<int, int> circleOf;
};

class FakeGame : public ItemGameLink {
public:
    int GetDifficulty() override { return difficulty; }
    int GetLocalPlayerClass() override { return playerClass; }
    bool HasLocalPlayerBeing() override { return hasBeing; }
    bool CanUseItem(const ItemRecord&, const char** textId) override
    {
        *textId = refusal;
        return refusal == nullptr;
    }
    bool HasLocalPlayerCharacter() override { return hasCharacter; }
    int GetSkillRank(int skillId) override { return ranks.count(skillId) ? ranks[skillId] : 0; }
    bool KnowsSpell(int spellId) override { return knownSpells.count(spellId) != 0; }

    int difficulty = 1;
    int playerClass = 0;
    bool hasBeing = false;
    bool hasCharacter = false;
    const char* refusal = nullptr;
    std::map<int, int> ranks;
    std::set<int> knownSpells;
};

// Sets the fields every test type shares.
inline ItemType MakeType(int itemClass, const char* name, int maxDurability = 100)
{
    ItemType type;
    type.itemClass = itemClass;
    std::snprintf(type.name, sizeof(type.name), "%s", name);
    std::snprintf(type.picture1, sizeof(type.picture1), "i_%s", name);
    std::snprintf(type.picture2, sizeof(type.picture2), "g_%s", name);
    type.MaxDurability = maxDurability;
    if (itemClass == kItemKey) {
        type.key.value = 2;
        type.key.MaxUses = 1;
    }
    return type;
}

// Appends a type through AddType and copies the definition over it; the index.
inline int AddTypeTo(ItemDatabase& db, const ItemType& definition)
{
    EXPECT_TRUE(db.AddType(definition.itemClass));
    const int index = db.GetTypeCount() - 1;
    *db.GetType(index) = definition;
    db.RecountTypes();
    return index;
}

inline ItemRecord MakeItem(int type, int count = 0, int maximum = 0, uint8_t flags = 0)
{
    ItemRecord item;
    item.type = type;
    item.count = count;
    item.maximum = maximum;
    item.flags = flags;
    return item;
}

inline void SetAttributes(ItemRecord& item, std::initializer_list<ItemAttribute> attributes)
{
    int i = 0;
    for (const ItemAttribute& a : attributes)
        item.attributes[i++] = a;
    for (; i < kItemAttributeSlots; ++i)
        item.attributes[i] = {kAttributeEnd, 0};
}

// A database with its test doubles linked and, when texts are written,
// localized texts loaded from a temporary file.
class ItemFixture : public testing::Test {
protected:
    void SetUp() override
    {
        GameSRand(12345);
        Link();
    }
    void Link()
    {
        ItemLinks links;
        links.texts = textsLoaded ? &texts : nullptr;
        links.skills = &skills;
        links.spells = &spells;
        links.game = &game;
        db.SetLinks(links);
    }
    void LoadTexts(const LocalizedTextsWriter& writer)
    {
        const std::string path = folder / "texts.txt";
        ASSERT_TRUE(writer.Save(path));
        ASSERT_TRUE(texts.Load(path.c_str()));
        textsLoaded = true;
        Link();
    }

    testkit::TempFolder folder{"tm_items_", true};
    ItemDatabase db;
    LocalizedTexts texts;
    bool textsLoaded = false;
    FakeSkills skills;
    FakeSpells spells;
    FakeGame game;
};

} // namespace itemkit
