// Magic in the demo: every school has one name wherever the demo names it
// and every spell its own; a character made on the new-game pages with a
// book learns the spell of its starting scroll, finds it named in the spell
// book, keeps it on the belt when the belt key makes it the active one, and
// casts it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/game/GameWorld.h"
#include "foundation/LocalizedTexts.h"
#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"

#include "rules/magic/Spells.h"
#include "tests/app/game/ClickFixture.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"
#include "world/items/ItemTypes.h"
#include "world/level/Level.h"

namespace {

class SpellDemo : public apptest::ClickFixture {
protected:
    std::u16string Text(const std::string& id)
    {
        const char16_t* text = app->texts->Get(id.c_str(), false);
        return text != nullptr ? text : u"";
    }
};

TEST_F(SpellDemo, EachSchoolHasOneNameAndEachSpellItsOwn)
{
    Start();
    ASSERT_NE(app->texts, nullptr);
    std::set<std::u16string> schools;
    for (int school = 0; school < 7; ++school) {
        const std::string skill = GetSkillDefinition(kSkillTheologia + school)->name;
        const std::u16string name = Text("SkillName_" + std::to_string(school));
        SCOPED_TRACE(skill);
        EXPECT_FALSE(name.empty());
        // The book on the new-game pages and the character sheet, the tab's
        // tooltip and a scroll's school.
        EXPECT_EQ(Text("Abil_" + skill), name);
        EXPECT_EQ(Text("ScrollAbil_" + skill), name);
        schools.insert(name);
    }
    EXPECT_EQ(schools.size(), 7u);
    // A book of magic is named after its school.
    int books = 0;
    for (int t = 0; t < app->items->GetTypeCount(); ++t) {
        const ItemType* type = app->items->GetType(t);
        ItemRecord book;
        std::u16string name;
        if (type->itemClass != kItemBookMagic || !app->items->CreateItem(book, t, 0) ||
            !app->items->GetItemName(name, &book))
            continue;
        ++books;
        EXPECT_NE(name.find(Text("SkillName_" + std::to_string(type->book.MagicType))), std::u16string::npos)
            << type->name;
    }
    EXPECT_GE(books, 1);

    std::set<std::u16string> spells;
    for (int spell = 0; spell < kSpellCount; ++spell) {
        const std::u16string name = Text("SpellName_" + std::to_string(spell));
        EXPECT_FALSE(name.empty() || name.starts_with(u"spell ")) << spell;
        spells.insert(name);
    }
    EXPECT_EQ(spells.size(), size_t(kSpellCount)) << "no two spells share a name";
}

TEST_F(SpellDemo, AThiefMadeOnThePagesLearnsItsScrollAndCastsItFromTheBelt)
{
    startConfigAccepted = ReadStartConfig(demo::kMenuConfigName);
    StartConfig::sound = false;
    Start();
    game = app->game;
    Frame();
    ASSERT_EQ(game->state, Game::kMainMenu);
    Click("menu-newgame_btn");
    Click("menu-newgame-difficulty-easy_btr");
    Click("newgame-selectplayer-thief_btr");
    Level* creation = nullptr;
    for (int i = 0; i < 250 && !(creation && game->World().HasBeing(*creation, 0)); ++i) {
        Frame();
        app->Render();
        creation = game->levels[Game::kCreationLevelSlot];
    }
    ASSERT_NE(creation, nullptr);
    for (int i = 0; i < 10; ++i)
        Click("newgame-attribs-up-int_btr");
    for (int i = 0; i < 10; ++i)
        Click("newgame-attribs-up-dex_btr");
    for (int i = 0; i < 5; ++i)
        Click("newgame-attribs-up-const_btr");
    // Diquis and Elenchos: whichever the scroll teaches, it is cast at a
    // being.
    Click("newgame-attribs-whitemagic3_bt2");
    Click("newgame-attribs-blackmagic3_bt2");
    Click("newgame-attribs-startgame_btr");
    level = RunUntilIn(demo::kHillbrandtName, 200);
    ASSERT_NE(level, nullptr) << "state " << game->state;
    const int slot = game->localPlayerSlot, index = game->GetLocalPlayerBeingIndex();
    Being& thief = *level->GetBeing(index);

    // The scroll in the bag teaches its spell and is used up.
    int spell = -1, x = -1, y = -1;
    for (const BagEntry& entry : thief.inventory.bag)
        if (!entry.item.IsEmpty() && entry.item.attributes[0].id == kAttributeScrollSpell)
            spell = entry.item.attributes[0].value, x = entry.x, y = entry.y;
    ASSERT_TRUE(spell == 61 || spell == 50) << spell;
    ASSERT_TRUE(app->rules->UseItem(thief, x, y, nullptr, -1, 0, 0));
    EXPECT_EQ(thief.attribs.SpellsFlags[spell] & 1, 1);
    for (const BagEntry& entry : thief.inventory.bag)
        EXPECT_NE(entry.item.attributes[0].id, kAttributeScrollSpell) << "the scroll is gone";

    // The book lists it by its name.
    app->rules->ShowSpellBookPage(GetSpellDefinition(spell)->school);
    ASSERT_EQ(app->rules->bookEntries.size(), 1u);
    EXPECT_EQ(app->rules->bookEntries[0].id, spell);
    DialogWindow* page = game->ui->FindDlgWnd("ssbookleft_sb");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetTextPart(0), nullptr);
    EXPECT_EQ(page->GetTextPart(0)->text, Text("SpellName_" + std::to_string(spell)));

    // On the belt, its key makes it the active slot and leaves it there.
    ASSERT_TRUE(app->rules->AssignSpellToBelt(slot, 0, spell, false));
    app->rules->UseBeltSlot(slot, 0, true);
    EXPECT_EQ(thief.inventory.belt[0].kind, kBeltSpell);
    EXPECT_EQ(thief.inventory.belt[0].value, spell);
    EXPECT_EQ(game->activeBeltSlot, 0);
    UIItemGfx* cell = game->ui->TakeItemFromArea("unislots_uic", "unislot1_ia", nullptr);
    EXPECT_NE(cell, nullptr) << "the belt shows it";
    if (cell != nullptr)
        game->ui->PutItemIntoArea(cell, "unislots_uic", "unislot1_ia", nullptr);

    // The active slot's spell is ready to cast (as a secondary click on a
    // being prepares it); cast at a point east of the thief, who stands
    // facing west: it turns, the cast move releases the spell and the mana
    // is paid.
    ASSERT_TRUE(app->rules->PrepareSpellCast(thief.inventory.belt[0].value, false));
    game->SetMouseMode(Game::kMouseNormal, false);
    const int mana = thief.mana;
    SpellInfo info;
    ASSERT_TRUE(app->rules->GetSpellInfo(level->slot, index, spell, nullptr, &info));
    int px = 0, py = 0;
    ASSERT_TRUE(game->World().GetPosition(*level, index, &px, &py));
    BeingMotion motion;
    ASSERT_TRUE(app->rules->GetSession()->GetBeingMotion(thief, &motion));
    ASSERT_EQ(motion.animation & 7, 0) << "facing west";
    CastRequest cast;
    cast.levelSlot = level->slot;
    cast.being = index;
    cast.spell = uint8_t(spell);
    cast.x = px + 120;
    cast.y = py;
    ASSERT_TRUE(app->rules->RequestCastSpell(cast));
    for (int i = 0; i < 100 && thief.mana == mana; ++i) {
        Frame();
        app->Render();
    }
    EXPECT_EQ(thief.mana, mana - info.manaCost);
    const std::string log = Log();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

} // namespace
