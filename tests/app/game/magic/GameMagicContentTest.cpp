// The demo's content for the rules past a new character's reach: magic past
// the first rank, Liber Luc, the seals, the holy creatures, the beings two
// spells call up, the party forms of spells, and traps of every kind. For
// each rule the table names the demo content that reaches it and checks it
// on the data mkdemo writes: the item and character-type tables, the levels'
// maps and scenes, and the veterans' saves loaded through the Load page's
// own loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/game/GameWorld.h"
#include "foundation/LocalizedTexts.h"
#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"
#include "rules/magic/Spells.h"
#include "scene/Interactive.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

constexpr uint32_t kUndead = 1u << 3;
constexpr uint32_t kDemon = 1u << 31;

// A veteran as its save loads: its class, what it knows and can pay for,
// its party, and the level it stands in with that level's traps, spawns,
// items and the scene objects they name.
struct LoadedVeteran {
    std::string save;
    int playerClass = -1;
    int level = 0;
    int rank[7] = {};        // rank in each school
    int schoolLevel[7] = {}; // level in each school (class-capped for the rank)
    std::set<int> spells;
    std::map<int, int> manaCost; // of each spell it knows
    int maxMana = 0;
    int perception = 0;       // the party's
    int thieving = 0, thievingRank = 0;
    std::vector<std::string> party; // the types of its companions
    std::string levelName;
    std::vector<MapTrap> traps;
    std::vector<std::pair<std::string, uint32_t>> objects;     // name, trap id of each map object with a trap
    std::vector<std::pair<std::string, uint16_t>> objectMarks; // name, mark
    std::vector<std::string> spawns;                           // character types
    std::set<std::string> hiddenNodes;                         // scene nodes not shown at load
};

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
    // Loads the save as its Load page does (the save chosen, Load); what the
    // table reads of it.
    LoadedVeteran Load(const demo::DemoVeteran& v)
    {
        LoadedVeteran out;
        out.save = v.saveName;
        game->RefreshSaveLoadMenu();
        game->selectedSave = -1;
        for (uint32_t i = 0; i < game->saveList.count; ++i)
            if (v.saveName == game->saveList.data[i].folderName)
                game->selectedSave = int32_t(i);
        EXPECT_GE(game->selectedSave, 0) << v.saveName << " is not on the Load page";
        game->SetState(Game::kLoadSelected, false);
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_EQ(game->state, Game::kRunning) << Log();
        const int slot = game->GetLocalPlayerLevelIndex(), index = game->GetLocalPlayerBeingIndex();
        level = game->GetLevel(slot);
        Being* me = level != nullptr ? level->GetBeing(index) : nullptr;
        EXPECT_NE(me, nullptr) << v.saveName;
        if (me == nullptr)
            return out;
        out.playerClass = game->playerMainType;
        out.level = me->attribs.level;
        for (int school = 0; school < 7; ++school) {
            out.rank[school] = me->GetSkillRank(kFirstSkillId + school);
            out.schoolLevel[school] = std::min(me->GetAttribute(kFirstSkillId + school),
                                               me->GetClassMaxSkillLevel(kFirstSkillId + school));
        }
        for (int spell = 0; spell < kSpellCount; ++spell) {
            SpellInfo info;
            if ((me->attribs.SpellsFlags[spell] & 1) && app->rules->GetSpellInfo(slot, index, spell, nullptr, &info)) {
                out.spells.insert(spell);
                out.manaCost[spell] = info.manaCost;
            }
        }
        out.maxMana = me->GetAttribute(kAttrMaxMana);
        out.perception = me->GetPartyPerception();
        out.thieving = me->GetAttribute(kSkillThieving);
        out.thievingRank = me->GetSkillRank(kSkillThieving);
        for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
            if (Being* b = level->GetBeing(i); b != nullptr && b->partyLeader == game->localPlayerSlot)
                out.party.push_back(b->attribs.name);
        out.levelName = level->name;
        for (const MapTrap& trap : level->map->traps)
            out.traps.push_back(trap);
        for (const IAObj& object : level->map->objects)
            if (object.trapId != -1) {
                out.objects.emplace_back(object.name, uint32_t(object.trapId));
                out.objectMarks.emplace_back(object.name, object.mark);
            }
        for (const BeingSpawn& spawn : level->map->spawns)
            out.spawns.push_back(spawn.charType);
        for (const MapTrap& trap : level->map->traps)
            if (trap.animation[0] != 0 && level->scene != nullptr && level->scene->root != nullptr)
                if (TileGfx* node = level->scene->root->FindByName(trap.animation, true); node && !node->IsShown())
                    out.hiddenNodes.insert(trap.animation);
        return out;
    }
    const CharType* Type(const std::string& name)
    {
        return app->charTypes->GetType(app->charTypes->FindByName(name.c_str()));
    }
    // The item types a trader of the demo sells, and those the demo's
    // levels place.
    std::vector<std::pair<const ItemType*, std::string>> Offered()
    {
        std::vector<std::pair<const ItemType*, std::string>> offered;
        for (int t = 0; t < app->charTypes->GetCount(); ++t) {
            const CharType& type = *app->charTypes->GetType(t);
            for (const CharTypeItem& entry : type.items) {
                const ItemType* item = app->items->GetType(entry.item.type);
                if (type.IsTrader() && item != nullptr && (entry.cht_flags & 3) == 0 &&
                    item->itemClass < kShopItemClasses && (type.ShopItems[item->itemClass] & 1))
                    offered.emplace_back(item, std::string("sold by ") + type.attribs.name);
            }
        }
        for (const char* graphics : {demo::kDemoLevelGraphics, demo::kHillbrandtGraphics, demo::kCryptGraphics}) {
            Map map;
            if (!map.Load((std::string("graphics\\") + graphics + "_pri.map").c_str()))
                continue;
            for (const MapItem& placed : map.items)
                if (const ItemType* item = app->items->GetType(app->items->FindType(placed.name)))
                    offered.emplace_back(item, std::string("placed in ") + graphics);
        }
        return offered;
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
            if (kind == 0 || kind == 4)
                EXPECT_LE(trap.values[0], trap.values[1]);
            else if (kind == 2)
                EXPECT_LE(trap.values[0], trap.values[3]);
        }
    }
    EXPECT_GE(traps, 2);
}

// What a veteran's save gives the running game: its being and level.
struct Loaded {
    Level* level = nullptr;
    Being* self = nullptr;
};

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
    const int trap = level->map->FindTrap(demo::kTrapBell);
    ASSERT_GE(trap, 0);
    EXPECT_TRUE(session.PlayWaveAt(level->map->traps.data[trap].sound, 4, demo::kVeteranX, demo::kVeteranY));
    app->rules->TriggerTrap(level->slot, me.index, trap);
    EXPECT_TRUE(bell->IsShown()) << "the fired trap shows its bell";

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

// One rule: what the player must meet, and the demo content that reaches
// it ("" when none does).
std::string Both(const std::string& a, const std::string& b)
{
    return a.empty() || b.empty() ? std::string() : a + " and " + b;
}

struct Rule {
    std::string name;
    std::function<std::string()> content;
};

TEST_F(MagicContent, EachRuleHasDemoContentThatReachesIt)
{
    StartWithSaves();
    std::vector<LoadedVeteran> veterans;
    for (const demo::DemoVeteran& v : demo::DemoVeterans())
        veterans.push_back(Load(v));
    ASSERT_EQ(veterans.size(), 3u);
    const auto offered = Offered();

    // The veterans that pass the test, by save name.
    auto veteranWhere = [&](const std::function<bool(const LoadedVeteran&)>& test) {
        for (const LoadedVeteran& v : veterans)
            if (test(v))
                return v.save;
        return std::string();
    };
    // The highest rank a class allows: its cap of the schools' level (10,
    // 15, 20) meets the rank's least skill level (6, 11, 16).
    auto highestRank = [&](int playerClass, int rank, int cap) {
        return [&, playerClass, rank, cap]() {
            return veteranWhere([&](const LoadedVeteran& v) {
                if (v.playerClass != playerClass)
                    return false;
                for (int school = 0; school < 7; ++school)
                    if (v.rank[school] == rank && v.schoolLevel[school] == cap)
                        return true;
                return false;
            });
        };
    };
    auto knowsAndPays = [](const LoadedVeteran& v, int spell) {
        return v.spells.count(spell) && v.manaCost.at(spell) <= v.maxMana;
    };
    auto withCompanion = [&](int spell) {
        return veteranWhere(
            [&](const LoadedVeteran& v) { return knowsAndPays(v, spell) && !v.party.empty(); });
    };
    auto sealOfType = [&](int sealType) {
        for (const auto& [item, where] : offered)
            if (item->itemClass == kItemSeal && item->seal.type == sealType)
                return std::string(item->name) + " " + where;
        return std::string();
    };
    auto trapWhere = [&](const std::function<bool(const LoadedVeteran&, const MapTrap&)>& test) {
        for (const LoadedVeteran& v : veterans)
            for (const MapTrap& trap : v.traps)
                if (test(v, trap))
                    return v.levelName + " trap " + std::to_string(trap.id);
        return std::string();
    };
    auto holy = [&](uint32_t bit, int spell, bool belowTheCaster) {
        return veteranWhere([&, bit, spell, belowTheCaster](const LoadedVeteran& v) {
            if (!knowsAndPays(v, spell))
                return false;
            for (const std::string& name : v.spawns) {
                const CharType* type = Type(name);
                if (type == nullptr || (uint32_t(type->attribs.abils) & bit) == 0)
                    continue;
                // Holy Ground kills an undead below the caster's level in
                // the school (twice that at rank 4).
                const int L = v.schoolLevel[0] * (v.rank[0] == 4 ? 2 : 1);
                if (!belowTheCaster || type->attribs.level < L)
                    return true;
            }
            return false;
        });
    };

    std::vector<Rule> rules = {
        {"a school at rank 2, the highest of class 1 (level capped at 10)", highestRank(1, 2, 10)},
        {"a school at rank 3, the highest of class 2 (level capped at 15)", highestRank(2, 3, 15)},
        {"a school at rank 4, the highest of class 0 (character level 45)", highestRank(0, 4, 20)},
        {"the veterans' level reached from where a new character starts", [&] {
             Map hills;
             if (!hills.Load((std::string("graphics\\") + demo::kHillbrandtGraphics + "_pri.map").c_str()))
                 return std::string();
             for (const IAObj& object : hills.objects)
                 if (veterans.front().levelName == object.linkName)
                     return std::string(demo::kHillbrandtName) + " " + object.name;
             return std::string();
         }},
        {"Liber Luc taught by a book", [&] {
             for (const auto& [item, where] : offered)
                 if (item->itemClass == kItemBookMagic && item->book.MagicType == 6)
                     return std::string(item->name) + " " + where;
             return std::string();
         }},
        {"Liber Luc cast past its first rank", [&] {
             return veteranWhere([&](const LoadedVeteran& v) { return v.rank[6] >= 2 && knowsAndPays(v, 17); });
         }},
        {"a seal of type 1 placed or sold", [&] { return sealOfType(1); }},
        {"a seal of type 4: chain lightning", [&] { return sealOfType(4); }},
        {"spell 17 calls the hell dogs", [&] {
             return Type("PekelnyPes") == nullptr ? std::string()
                                                  : veteranWhere([&](const LoadedVeteran& v) { return knowsAndPays(v, 17); });
         }},
        {"spell 48 makes a creature a lamb", [&] {
             return Type("beranek") == nullptr ? std::string() : veteranWhere([&](const LoadedVeteran& v) {
                 if (!knowsAndPays(v, 48))
                     return false;
                 for (const std::string& name : v.spawns)
                     if (const CharType* type = Type(name);
                         type != nullptr && type->attribs.level < v.schoolLevel[0] + v.level)
                         return true;
                 return false;
             });
         }},
        {"spell 49 raises a fallen companion", [&] { return withCompanion(49); }},
        {"spell 27 hides the whole party", [&] { return withCompanion(27); }},
        {"spell 64 lifts the whole party, aimed as at rank 3 and more", [&] {
             return veteranWhere([&](const LoadedVeteran& v) {
                 return knowsAndPays(v, 64) && v.rank[2] >= 3 && !v.party.empty();
             });
         }},
        {"spells 37 and 47 on the undead", [&] { return Both(holy(kUndead, 37, false), holy(kUndead, 47, false)); }},
        {"spells 37 and 47 on demons", [&] { return Both(holy(kDemon, 37, false), holy(kDemon, 47, false)); }},
        {"spell 47 kills the undead below the caster", [&] { return holy(kUndead, 47, true); }},
        {"a trap aimed at a fixed point",
         [&] { return trapWhere([](const LoadedVeteran&, const MapTrap& t) { return t.startX && t.targetX; }); }},
        {"a trap at the feet of whoever steps in", [&] {
             return trapWhere([](const LoadedVeteran&, const MapTrap& t) {
                 return t.startX == 0 && t.startY == 0 && t.projectile[0] != 0;
             });
         }},
        {"an animated trap", [&] {
             return trapWhere(
                 [](const LoadedVeteran& v, const MapTrap& t) { return v.hiddenNodes.count(t.animation) != 0; });
         }},
        {"a trapped object", [&] {
             for (const LoadedVeteran& v : veterans)
                 for (size_t i = 0; i < v.objects.size(); ++i)
                     if (v.objectMarks[i].second != 0)
                         for (const MapTrap& trap : v.traps)
                             if (uint32_t(trap.id) == v.objects[i].second)
                                 return v.objects[i].first;
             return std::string();
         }},
        {"a trap found by a party's perception", [&] {
             return trapWhere([](const LoadedVeteran& v, const MapTrap& t) { return t.detection < v.perception; });
         }},
        {"a trap disarmed by a thief (skill 100 at rank 2 or more)", [&] {
             return trapWhere([](const LoadedVeteran& v, const MapTrap& t) {
                 return v.thievingRank >= 2 && t.removal <= v.thieving;
             });
         }},
        {"a trap above a thief's skill (\"Untrap_LowSkill\")", [&] {
             return trapWhere([](const LoadedVeteran& v, const MapTrap& t) {
                 return v.thievingRank >= 2 && t.removal > v.thieving;
             });
         }},
    };
    // Effect kinds: 0 fire, 1 poison, 2 freezing, 3 alarm, 4 lightning, 5 falling stones.
    for (uint32_t kind = 0; kind <= 5; ++kind)
        rules.push_back({"a trap of effect kind " + std::to_string(kind), [&, kind] {
                             return trapWhere([kind](const LoadedVeteran&, const MapTrap& t) {
                                 return (t.flags & MapTrap::kEffectMask) == kind;
                             });
                         }});

    for (const Rule& rule : rules) {
        const std::string content = rule.content();
        std::printf("%-70s %s\n", rule.name.c_str(), content.empty() ? "-" : content.c_str());
        EXPECT_FALSE(content.empty()) << "no demo content reaches: " << rule.name;
    }
    // Each veteran pays for every spell on its belt.
    for (const demo::DemoVeteran& v : demo::DemoVeterans())
        for (const LoadedVeteran& loaded : veterans)
            if (loaded.save == v.saveName)
                for (const demo::DemoBeltSlot& slot : v.belt)
                    if (slot.kind == kBeltSpell)
                        EXPECT_TRUE(knowsAndPays(loaded, slot.value)) << v.saveName << " spell " << slot.value;
}

} // namespace
