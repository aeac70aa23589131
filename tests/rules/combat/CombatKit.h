// Test kit of the combat tests: a level with fighters, the item types they
// fight with, skills of a chosen level and rank, and the random draws the
// rules will take (peeked from the game's generator).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Random.h"
#include "tests/rules/RulesKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "world/beings/SkillDefinitions.h"

namespace combatkit {

class CombatFixture : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        using itemkit::AddTypeTo;
        using itemkit::MakeType;
        ItemType sword = MakeType(kItemWeapon, "blade", 60);
        sword.weapon.id = 10;
        sword.weapon.accuracy = 100;
        sword.weapon.HitMin = 4;
        sword.weapon.HitMax = 8;
        sword.weapon.RZA = 1.0f;
        blade = AddTypeTo(db, sword);
        ItemType longbow = sword;
        std::snprintf(longbow.name, sizeof longbow.name, "longbow");
        longbow.weapon.id = 33;
        bow = AddTypeTo(db, longbow);
        ItemType armour = MakeType(kItemArmour, "mail", 60);
        armour.armour.quality = 20;
        mail = AddTypeTo(db, armour);
        ItemType buckler = MakeType(kItemShield, "buckler", 60);
        buckler.armour.quality = 10;
        shield = AddTypeTo(db, buckler);
        ItemType cap = MakeType(kItemHelmet, "helm", 60);
        cap.armour.quality = 5;
        helm = AddTypeTo(db, cap);
        seal = AddTypeTo(db, MakeType(kItemSeal, "sigil", 5));
        level = &MakeLevel(0, std::vector<std::string>(24, std::string(16, '.')));
        engine.SetTime(rules.now); // one clock for the engine and the beings
    }

    // A being of level 0 with every base attribute at 80 (enough for the
    // attribute needs of every skill rank), full pools, at (x, y).
    Being& Fighter(int index, int x = 200, int y = 200)
    {
        Being& b = AddBeing(*level, index, x, y);
        SetAtts(b, {80, 80, 80, 80, 80});
        b.attribs.level = 1;
        b.health = b.GetAttribute(kAttrMaxHealth);
        b.stamina = b.GetAttribute(kAttrMaxStamina);
        b.mana = b.GetAttribute(kAttrMaxMana);
        return b;
    }
    // Raw points that give the skill level.
    static int PointsFor(int skillLevel)
    {
        if (skillLevel <= 5)
            return skillLevel;
        if (skillLevel <= 10)
            return 5 + 2 * (skillLevel - 5);
        if (skillLevel <= 15)
            return 15 + 3 * (skillLevel - 10);
        return 30 + 4 * (skillLevel - 15);
    }
    // Gives the skill at the level and sets the character level so that
    // its rank is `rank` (the rank the level allows, at most).
    static void Train(Being& b, int skill, int skillLevel, int rank)
    {
        SetSkill(b, skill, PointsFor(skillLevel));
        const SkillDefinition& d = *GetSkillDefinition(skill);
        b.attribs.level = rank <= 1 ? 1 : d.ranks[rank - 2].level;
        b.attribs.skills[skill - kFirstSkillId].state = kSkillStateActive; // activated a while ago
        b.attribs.skills[skill - kFirstSkillId].activationTime = 1;
    }
    ItemRecord Item(int type, uint8_t flags = 0) { return itemkit::MakeItem(type, 60, 60, flags); }
    void Equip(Being& b, int slot, int type) { b.inventory.equipment[slot] = Item(type); }
    int AddEffect(Being& b, int kind, int attribute = kAttrNone, float value = 0, int parameter = 0)
    {
        return b.AddEffect(kind, parameter, kNotFromItem, attribute, kModeAdd, -1, value, kNever, 0, 0, 0, 0);
    }

    // The next n draws of the generator after seeding it with the seed,
    // which the generator is seeded with again.
    static std::vector<int> Peek(uint32_t seed, int n)
    {
        GameSRand(seed);
        std::vector<int> draws;
        for (int i = 0; i < n; ++i)
            draws.push_back(GameRand());
        GameSRand(seed);
        return draws;
    }
    static int Percent(int draw) { return draw * 100 / 32768 + 1; }
    // Seeds the generator with the first seed whose next n draws pass the
    // test, and gives those draws.
    static std::vector<int> SeedWhere(int n, const std::function<bool(const std::vector<int>&)>& test)
    {
        for (uint32_t seed = 1; seed < 100000; ++seed) {
            std::vector<int> draws = Peek(seed, n);
            if (test(draws))
                return draws;
        }
        ADD_FAILURE() << "no seed gives such draws";
        return std::vector<int>(size_t(n), 0);
    }

    Level* level = nullptr;
    int blade = -1, bow = -1, mail = -1, shield = -1, helm = -1, seal = -1;
};

} // namespace combatkit
