// The demo's content for the rules past a new character's reach, in the
// running game: the wards' texts, the traps' ranges, and the crypt's traps and
// seals once a veteran's save is loaded through the Load page's own loading
// (the reach table's rows of it are tests/app/demoreach/DemoReachMagicRows.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/game/GameWorld.h"
#include "app/script/InputScript.h"
#include "app/script/InputScriptRun.h"
#include "foundation/LocalizedTexts.h"
#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"
#include "rules/items/ItemGrid.h"
#include "rules/magic/Spells.h"
#include "scene/Interactive.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

class MagicContent : public apptest::DemoNewGameFixture {
protected:
    // Starts the game on the main menu with the demo's saves offered.
    void StartWithSaves()
    {
        startConfigAccepted = ReadStartConfig(demo::kMenuConfigName);
        StartConfig::sound = false;
        Start();
        game = app->game;
        namespace fs = std::filesystem;
        const std::string root = data->path + "/documents/Tarrowmere_SaveGames";
        fs::create_directories(root);
        fs::copy(data->path + "/" + demo::kDemoSavesFolder, root,
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        Frame();
    }
    // Loads the save as its Load page does (the save chosen, Load); `level`
    // is the local player's level then.
    void Load(const demo::DemoVeteran& v)
    {
        game->RefreshSaveLoadMenu();
        game->selectedSave = -1;
        for (uint32_t i = 0; i < game->saveList.count; ++i)
            if (v.saveName == game->saveList.data[i].folderName)
                game->selectedSave = int32_t(i);
        ASSERT_GE(game->selectedSave, 0) << v.saveName << " is not on the Load page";
        game->SetState(Game::kLoadSelected, false);
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_EQ(game->state, Game::kRunning) << Log();
        level = game->GetLevel(game->GetLocalPlayerLevelIndex());
        ASSERT_NE(level, nullptr);
        ASSERT_NE(level->GetBeing(game->GetLocalPlayerBeingIndex()), nullptr);
        EXPECT_EQ(std::string(level->GetBeing(game->GetLocalPlayerBeingIndex())->name), v.name);
    }
    std::u16string Text(const std::string& id)
    {
        const char16_t* text = app->texts->Get(id.c_str(), false);
        return text != nullptr ? text : u"";
    }
    static std::u16string Lower(std::u16string text)
    {
        for (char16_t& c : text)
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
        return text;
    }
};

TEST_F(MagicContent, EachWardNamesTheHarmItWardsAgainst)
{
    Start();
    ASSERT_NE(app->texts, nullptr);
    // The wards raise the resistance to one damage type each: 33 physical
    // harm (attribute 8), 11 fire (9), 30 cold (10), 44 lightning (11),
    // 52 poison (12); the description names it as the resistances' list
    // ("Imun_0" ...) does.
    const std::pair<int, int> wards[] = {{33, 0}, {11, 1}, {30, 2}, {44, 3}, {52, 4}};
    for (const auto& [spell, type] : wards) {
        const std::u16string description = Lower(Text("SpellDesc_" + std::to_string(spell)));
        const std::u16string harm = Lower(Text("Imun_" + std::to_string(type)));
        ASSERT_FALSE(harm.empty());
        EXPECT_NE(description.find(harm), std::u16string::npos)
            << "spell " << spell << " does not name " << std::string(harm.begin(), harm.end());
        EXPECT_EQ(description.find(u"magic"), std::u16string::npos) << "spell " << spell;
    }
}

TEST_F(MagicContent, EveryTrapHurtsWithinARisingRange)
{
    Start();
    // The burst of a trap's projectile rolls lo + rand x (hi - lo + 1) / 32768:
    // fire (kind 0) and lightning (4) between values 1 and 2, freezing (2)
    // between values 1 and 4. A range that falls gives less than its lowest
    // value (the well's dart of 6 and 0 hurt by 2 to 6).
    int traps = 0;
    for (const char* graphics : {demo::kDemoLevelGraphics, demo::kHillbrandtGraphics, demo::kCryptGraphics}) {
        Map map;
        ASSERT_TRUE(map.Load((std::string("graphics\\") + graphics + "_pri.map").c_str())) << graphics;
        for (const MapTrap& trap : map.traps) {
            SCOPED_TRACE(std::string(graphics) + " trap " + std::to_string(trap.id));
            ++traps;
            const uint32_t kind = trap.flags & MapTrap::kEffectMask;
            if (kind == 0 || kind == 4) {
                EXPECT_LE(trap.values[0], trap.values[1]);
            } else if (kind == 2) {
                EXPECT_LE(trap.values[0], trap.values[3]);
            }
        }
    }
    EXPECT_GE(traps, 2);
}

// Each veteran is a character a player could have made: its levels come
// from the experience it holds as the rules award it, and its points are
// those of its class, its creation and its levels, with the demo's extras
// (the drillmaster's 8 skill points, the elixir's attribute point, a point
// for each of the demo's two school books), within its class's maxima; it
// holds the highest rank of magic its class reaches, and knows only spells
// whose scrolls its ranks let it read; it and its squire wear only what the
// rules let them put on, each worn item tried in its slot as a click on the
// paper doll tries it.
TEST_F(MagicContent, EachVeteranHoldsOnlyThePointsItsLevelsGive)
{
    StartWithSaves();
    struct ClassLimits {
        int base[5];
        int maxima[5];  // the stats page's raise limits
        int books;      // books taken at creation
        int magicRank;  // the highest rank of magic the class reaches
    };
    const ClassLimits classes[3] = {
        {{2, 5, 3, 10, 5}, {50, 60, 50, 100, 50}, 3, 4},
        {{10, 5, 5, 3, 2}, {90, 60, 60, 50, 50}, 2, 2},
        {{2, 10, 5, 3, 5}, {60, 90, 50, 50, 60}, 2, 3},
    };
    constexpr int kNewCharacterSkills = 12, kSchoolBooks = 2;
    for (const demo::DemoVeteran& v : demo::DemoVeterans()) {
        SCOPED_TRACE(v.saveName);
        Load(v);
        ASSERT_FALSE(HasFatalFailure());
        Being& me = *level->GetBeing(game->GetLocalPlayerBeingIndex());
        const ClassLimits& c = classes[v.playerClass];
        const int L = me.attribs.level, levelPoints = 4 * (L - 1);

        int attributes = me.attributePoints, baseSum = 0;
        for (int i = 0; i < 5; ++i) {
            EXPECT_GE(me.attribs.atts[i], c.base[i]) << "attribute " << i;
            EXPECT_LE(me.attribs.atts[i], c.maxima[i]) << "attribute " << i;
            attributes += me.attribs.atts[i];
            baseSum += c.base[i];
        }
        EXPECT_EQ(attributes, baseSum + 25 + levelPoints + 1);

        int skills = me.abilityPoints, schools = 0, rank = 0;
        for (int s = 0; s < kSkillCount; ++s) {
            const int raw = me.attribs.skills[s].points;
            EXPECT_LE(raw, me.GetMaxSkillPoints(kFirstSkillId + s)) << "skill " << kFirstSkillId + s;
            skills += raw;
            if (s < 7 && raw > 0) {
                ++schools;
                rank = std::max(rank, me.GetSkillRank(kFirstSkillId + s));
            }
        }
        EXPECT_LE(schools, c.books + kSchoolBooks);
        EXPECT_LE(skills, kNewCharacterSkills + c.books + levelPoints + 8 + kSchoolBooks);
        EXPECT_GE(skills, kNewCharacterSkills + c.books + levelPoints + 8);
        EXPECT_EQ(rank, c.magicRank);

        // Each spell it knows, a player could have learnt: from its scroll,
        // which the rules let one read only at a rank in the spell's school
        // that reaches its circle.
        ItemRecord scroll;
        const int scrollType = app->items->FindType("scroll");
        ASSERT_GE(scrollType, 0);
        ASSERT_TRUE(app->items->CreateItem(scroll, scrollType, 0));
        scroll.flags |= kItemIdentified;
        int known = 0;
        for (int spell = 0; spell < kSpellCount; ++spell) {
            if ((me.attribs.SpellsFlags[spell] & 1) == 0)
                continue;
            ++known;
            scroll.attributes[0] = {kAttributeScrollSpell, spell};
            me.attribs.SpellsFlags[spell] = 0;
            const char* reason = nullptr;
            EXPECT_TRUE(app->rules->CanUseItem(level->slot, me.index, scroll, &reason))
                << "spell " << spell << ": " << (reason ? reason : "");
            me.attribs.SpellsFlags[spell] = 1;
        }
        EXPECT_EQ(known, int(v.spells.size()));

        // What it and its party wear: each item as the rules would let it
        // be put into its slot now (what lies there not looked at).
        int party = 0;
        for (int i = 0; i < Level::kBeingSlots; ++i) {
            Being* member = level->GetBeing(i);
            const bool squire = i >= Game::kPlayerSlots && member != nullptr && member->partyLeader == me.playerSlot;
            if (member == nullptr || (member != &me && !squire))
                continue;
            ++party;
            for (int slot = 0; slot < kEquipmentSlots; ++slot) {
                const ItemRecord& worn = member->inventory.equipment[slot];
                if (worn.IsEmpty())
                    continue;
                const char* reason = nullptr;
                app->rules->CanUseItem(level->slot, i, worn, &reason);
                EXPECT_TRUE(app->rules->CanPlaceItem(level->slot, i, kPlaceEquipment, slot, worn,
                                                    itemgrid::kPlaceIgnoreContents))
                    << member->name << " wears " << app->items->GetType(worn.type)->name << " in slot " << slot
                    << ": " << (reason ? reason : "");
            }
        }
        EXPECT_EQ(party, v.companionName.empty() ? 1 : 2);

        // The experience it holds, awarded to it as a new character, brings
        // its level and its levels' points.
        const int experience = me.attribs.experience;
        EXPECT_EQ(experience, app->rules->GetExperienceForLevel(level->slot, me.index, L));
        me.attribs.level = 1;
        me.attribs.experience = 0;
        me.attributePoints = me.abilityPoints = 0;
        app->rules->AwardExperience(level->slot, me.index, -1, experience);
        EXPECT_EQ(me.attribs.level, L);
        EXPECT_EQ(me.attributePoints, levelPoints);
        EXPECT_EQ(me.abilityPoints, levelPoints);
    }
}

TEST_F(MagicContent, TheCryptsTrapsAndTheSealsWorkInTheRunningGame)
{
    StartWithSaves();
    const demo::DemoVeteran& thief = demo::DemoVeterans().back();
    ASSERT_EQ(thief.playerClass, 2);
    Load(thief);
    ASSERT_NE(level, nullptr);
    Being& me = *level->GetBeing(game->GetLocalPlayerBeingIndex());
    RulesSession& session = *app->rules->GetSession();

    // A trap that shows a scene object when it fires: the bell, hidden
    // until then, shows; its sound is the trap's own.
    TileGfx* bell = level->scene->root->FindByName(demo::kCryptBellName, true);
    ASSERT_NE(bell, nullptr);
    EXPECT_FALSE(bell->IsShown());
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "shown"), "-");
    const int trap = level->map->FindTrap(demo::kTrapBell);
    ASSERT_GE(trap, 0);
    EXPECT_TRUE(session.PlayWaveAt(level->map->traps.data[trap].sound, 4, demo::kVeteranX, demo::kVeteranY));
    app->rules->TriggerTrap(level->slot, me.index, trap);
    EXPECT_TRUE(bell->IsShown()) << "the fired trap shows its bell";
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "shown"), "crypt_bell") << "the state line tells it";

    // The grave dust bursts at the feet of whoever steps in and poisons
    // them: 12 less the thief's Perception's share (level 12 at rank 3, 4 %
    // a level above 5), 8; the state line tells the poison.
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "afflicted"), "-");
    const int dust = level->map->FindTrap(demo::kTrapDust);
    ASSERT_GE(dust, 0);
    app->rules->TriggerTrap(level->slot, me.index, dust);
    for (int i = 0; i < 5 && InputScriptFieldValue(GameStateLine(), "afflicted") == "-"; ++i)
        Frame(); // the burst takes effect in the next rules step
    EXPECT_EQ(InputScriptFieldValue(GameStateLine(), "afflicted"), "poison:8");

    // A seal looses its projectile from the caster's graphics: the launch
    // table goes by the file of its graphics type (a layered character's by
    // its builder's part).
    EXPECT_EQ(session.GetBeingTypeFileTitle(me), "walker");
    int character = -1, item = -1;
    EXPECT_TRUE(app->rules->FindProjectileEntries(me, "Seal4", &character, &item, false, nullptr));
    int target = -1;
    for (int i = Game::kPlayerSlots; i < Level::kBeingSlots && target < 0; ++i)
        if (Being* b = level->GetBeing(i); b != nullptr && std::strcmp(b->attribs.name, "skeleton") == 0)
            target = i;
    ASSERT_GE(target, 0);
    int tx = 0, ty = 0;
    ASSERT_TRUE(app->rules->GetBeingCentre(*level->GetBeing(target), &tx, &ty));
    ASSERT_TRUE(app->rules->UseItem(me, kPlaceBelt, 2, nullptr, -1, -1, -1)) << "the seal readied";
    ASSERT_TRUE(app->rules->CastSeal(me, target, tx, ty));
    bool launched = false;
    for (int i = 0; i < 40 && !launched; ++i) {
        Frame();
        for (const Projectile& p : level->projectiles)
            launched |= std::string(p.fileName).rfind("azriah-lightning", 0) == 0;
    }
    EXPECT_TRUE(launched) << "the chained lightning flies";

    const demo::DemoVeteran& priest = demo::DemoVeterans().front();
    ASSERT_EQ(priest.playerClass, 0);
    Load(priest);
    Being& layered = *level->GetBeing(game->GetLocalPlayerBeingIndex());
    EXPECT_NE(session.GetLayerPartPath(layered, "base_char", 6).find("base_char"), std::string::npos);
    // The crypt, its people and the veterans load and play without a fault.
    EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("WARNING"), std::string::npos) << Log();
}

} // namespace
