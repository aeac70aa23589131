// Fixture of the item rule tests: a level with a player character (being 0,
// controlled by the local player) and a monster (being 20), item types of
// every shape the rules look at, and skill ranks set by hand.
#pragma once

#include <string>
#include <vector>

#include "tests/rules/RulesKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"

namespace itemrules {

// Tests built on this reach the level by its slot, 1, and the beings by index 0 or 20. Item types
// are kept as the database indexes returned by Add.
class ItemRulesFixture : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        session.playerClass = -1; // every skill may reach level 20
        level = &MakeLevel(1, std::vector<std::string>(30, std::string(30, '.')));
        player = &AddBeing(*level, 0, 300, 300);
        SetPlayer(0, *level, 0);
        monster = &AddBeing(*level, 20, 500, 300);
        sword = Weapon("sword1", 10, false, 0);
        // Mastery 1 asks the wearer for skill rank 2, one more than the stored number, just as
        // mastery 0 asks for rank 1.
        longSword = Weapon("longsword", 40, false, 1);
        twoHanded = Weapon("greatsword", 12, true, 0);
        bow = Weapon("bow", 40, false, 0);
        shield = Add(itemkit::MakeType(kItemShield, "buckler", 50), 2, 2);
        bigValuable = Add(itemkit::MakeType(kItemValuable, "idol", 1), 2, 3);
        smallValuable = Add(itemkit::MakeType(kItemValuable, "gem", 1), 1, 1);
        arrows = Add(itemkit::MakeType(kItemArrows, "bolts", 1), 1, 2);
        ItemType armour = itemkit::MakeType(kItemArmour, "mail", 80);
        armour.armour.ReqLevel = 2;
        mail = Add(armour, 2, 3);
        scroll = Add(itemkit::MakeType(kItemScroll, "scroll", 1), 1, 1);
        ItemType book = itemkit::MakeType(kItemBookMagic, "tome", 1);
        book.book.MagicType = 2;
        tome = Add(book, 2, 2);
    }

    // The type comes in by value, so setting its size leaves the caller's copy alone. The returned
    // index is what an ItemRecord carries as its type.
    int Add(ItemType type, int width, int height)
    {
        type.width = uint8_t(width);
        type.height = uint8_t(height);
        return itemkit::AddTypeTo(db, type);
    }
    int Weapon(const char* name, int kind, bool twoHandedWeapon, int mastery)
    {
        ItemType type = itemkit::MakeType(kItemWeapon, name, 60);
        type.weapon.id = uint8_t(kind);
        type.weapon.TwoHandedness = twoHandedWeapon ? 1 : 0;
        type.weapon.ReqLevel = uint8_t(mastery);
        return Add(type, 1, 3);
    }
    // The count also serves as the maximum, so Item(arrows, 30) has a maximum of 30. The flags are
    // replaced by the identified bit, because CanUseItem refuses an unidentified item.
    ItemRecord Item(int type, int count = 1)
    {
        ItemRecord item = itemkit::MakeItem(type, count, count);
        item.flags = kItemIdentified;
        return item;
    }

    // A skill rank 0..4 (levels 0, 1, 6, 11, 16) with every requirement met.
    static void SetRank(Being& being, int skill, int rank)
    {
        // The totals fit a cost per level of 1 point up to level 5, 2 up to 10, 3 up to 15 and 4
        // above: level 11 takes 5 + 10 + 3 = 18. The rank indexes the table unchecked, so it must
        // be 0 to 4.
        static const int kPoints[5] = {0, 1, 7, 18, 34};
        being.attribs.level = 60;
        for (int& att : being.attribs.atts)
            att = 100;
        SetSkill(being, skill, kPoints[rank]);
    }
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    void PutInBag(Being& being, const ItemRecord& item, int column, int row)
    {
        ASSERT_TRUE(engine.PlaceItem(level->slot, being.index, column, row, item));
    }

    Level* level = nullptr;
    Being* player = nullptr;
    Being* monster = nullptr;
    int sword = -1, longSword = -1, twoHanded = -1, bow = -1, shield = -1;
    int bigValuable = -1, smallValuable = -1, arrows = -1, mail = -1, scroll = -1, tome = -1;
};

} // namespace itemrules
