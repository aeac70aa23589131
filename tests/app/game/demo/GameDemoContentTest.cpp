// The demo's new game holds what the rules play with: every being fights
// with a default weapon whose moves reach, the village has a hostile wolf,
// a guard and a patroller, a well with items, items on the ground, a trap
// area, and the player carries a flask of health.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "chargfx/moves/MovesDatabase.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "foundation/GameClock.h"
#include "platform/threads/Time.h"
#include "rules/RulesEngine.h"
#include "rules/magic/Spells.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/demo/DemoData.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"
#include "world/map/Map.h"

namespace {

class GameDemoContent : public apptest::DemoNewGameFixture {
protected:
    void StartNewGame()
    {
        StartDemoGame();
        if (HasFatalFailure())
            return;
        ASSERT_NE(level->map, nullptr);
        player = level->GetBeing(game->localPlayerSlot);
        ASSERT_NE(player, nullptr);
    }
    std::string ItemName(const ItemRecord& item)
    {
        const ItemType* type = item.IsEmpty() ? nullptr : app->items->GetType(item.type);
        return type != nullptr ? type->name : "";
    }
    // The standard flask of health, or the flask it was made into: a potion
    // whose one ingredient heals.
    bool IsHealthFlask(const ItemRecord& item)
    {
        const ItemType* type = item.IsEmpty() ? nullptr : app->items->GetType(item.type);
        if (type == nullptr || type->itemClass != kItemPotion)
            return false;
        return std::strcmp(type->name, "flask_health") == 0 ||
               (item.AttributeCount() == 1 && item.attributes[0].id == kIngredientHea);
    }

    Being* player = nullptr;
};

TEST_F(GameDemoContent, EveryBeingFightsWithADefaultWeaponWhoseMovesReach)
{
    StartNewGame();
    const std::string log = Log();
    EXPECT_EQ(log.find("No default weapon"), std::string::npos) << log;
    EXPECT_EQ(log.find("No default armour"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can't find BMAction"), std::string::npos) << log;

    int beings = 0;
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* being = level->GetBeing(i);
        if (being == nullptr || being->charType == nullptr)
            continue;
        ++beings;
        const CharType& type = *being->charType;
        SCOPED_TRACE(type.attribs.name);
        const ItemType* weapon = app->items->GetType(type.DefaultWeapon.type);
        ASSERT_NE(weapon, nullptr);
        EXPECT_EQ(weapon->itemClass, kItemWeapon);
        const ItemType* armour = app->items->GetType(type.DefaultArmour.type);
        ASSERT_NE(armour, nullptr);
        EXPECT_EQ(armour->itemClass, kItemArmour);

        // The layer's own moves file names the weapon in hand.
        MovesDatabase file;
        const std::string path = std::string("Animations\\") + type.MainLayer + ".mve";
        ASSERT_TRUE(file.Load(path.c_str())) << path;
        const ItemType* held = app->items->GetType(app->rules->GetWeapon(levelSlot, being->index, nullptr)->type);
        ASSERT_NE(held, nullptr);
        bool named = false;
        for (int a = 0; a < file.GetActionCount(); ++a)
            named |= file.GetAction(a)->kind == BMAction::kWeapon && file.GetAction(a)->name == held->name;
        EXPECT_TRUE(named) << held->name << " in " << path;

        // Its prepared attacks have a reach.
        ASSERT_NE(being->weaponMoves, nullptr);
        ASSERT_GE(being->weaponMoves->entries.count, 1u);
        for (const MoveSetEntry& entry : being->weaponMoves->entries)
            EXPECT_GT(entry.property, 0);
    }
    EXPECT_GE(beings, 4) << "the player, the villager, the archer, the wolf";

    // So do the types that come later (the patroller) or that the player
    // may choose.
    for (int t = 0; t < app->charTypes->GetCount(); ++t) {
        const CharType& type = *app->charTypes->GetType(t);
        const ItemType* weapon = app->items->GetType(type.DefaultWeapon.type);
        ASSERT_NE(weapon, nullptr) << type.attribs.name;
        EXPECT_EQ(weapon->itemClass, kItemWeapon) << type.attribs.name;
    }
}

TEST_F(GameDemoContent, TheVillageHoldsAWolfGuardsItemsAndATrap)
{
    StartNewGame();
    // The wolf hunts the player; the village folk do not.
    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    EXPECT_EQ(wolf->behaviour.strategyKind, 0);
    EXPECT_TRUE(app->rules->IsHostile(levelSlot, wolf->index, player->index));
    for (const char* folk : {"villager", "guard_archer"}) {
        Being* being = FindBeing(folk);
        ASSERT_NE(being, nullptr) << folk;
        EXPECT_FALSE(app->rules->IsHostile(levelSlot, being->index, player->index)) << folk;
        EXPECT_TRUE(app->rules->IsHostile(levelSlot, being->index, wolf->index)) << folk;
    }
    EXPECT_EQ(FindBeing("villager")->behaviour.strategyKind, 1);
    EXPECT_EQ(FindBeing("guard_archer")->behaviour.strategyKind, 1);

    // The spawns: four guards (the villager, the archer, the elder, the herb
    // trader at the stall), a patrol with its points, the wolf.
    const Map& map = *level->map;
    int guards = 0, patrols = 0;
    for (const BeingSpawn& spawn : map.spawns) {
        guards += spawn.strategy == 1;
        if (spawn.strategy == 4) {
            ++patrols;
            EXPECT_GE(spawn.points.count, 2u);
        }
    }
    EXPECT_EQ(guards, 4);
    EXPECT_EQ(patrols, 1);

    // The well holds items, among them a flask of health; two items lie on
    // the ground.
    int inWell = 0, onGround = 0;
    bool flaskInWell = false;
    for (const ItemOnGround& item : level->groundItems) {
        if (item.container >= 0) {
            ++inWell;
            flaskInWell |= IsHealthFlask(item.item);
        } else {
            ++onGround;
        }
    }
    EXPECT_GE(inWell, 3);
    EXPECT_TRUE(flaskInWell);
    EXPECT_GE(onGround, 2);

    // Two traps, each with an area that names it: one on the wolf's way to
    // the square, one on the way down to the well.
    ASSERT_EQ(map.traps.count, 2u);
    ASSERT_EQ(map.polyAreas.count, 2u);
    for (uint32_t i = 0; i < map.polyAreas.count; ++i) {
        SCOPED_TRACE(i);
        const PolyArea& area = *map.polyAreas.data[i];
        const int index = map.FindTrap(area.trapId);
        ASSERT_GE(index, 0);
        const MapTrap& trap = map.traps.data[index];
        EXPECT_EQ(trap.flags & MapTrap::kFired, 0u);
        EXPECT_STREQ(trap.projectile, "arrow");
        EXPECT_EQ(area.points.count, 4u);
        // Its corners run the way the area test wants: the player's footprint
        // far from it passes, inside it fires the trap.
        EXPECT_TRUE(app->rules->CheckPolyAreas(levelSlot, player->index, nullptr, area.minX - 300, area.maxY + 300, true));
        EXPECT_EQ(trap.flags & MapTrap::kFired, 0u);
        EXPECT_FALSE(app->rules->CheckPolyAreas(levelSlot, player->index, nullptr, area.centreX, area.centreY, true));
        EXPECT_NE(trap.flags & MapTrap::kFired, 0u);
    }

    // The player carries a flask of health.
    bool flask = false;
    for (const BagEntry& entry : player->inventory.bag)
        flask |= IsHealthFlask(entry.item);
    for (const BeltEntry& entry : player->inventory.belt)
        flask |= entry.kind == kBeltItem && IsHealthFlask(entry.item);
    EXPECT_TRUE(flask);

}

TEST_F(GameDemoContent, TheWolfComesForThePlayer)
{
    StartNewGame();
    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    auto distance = [&] {
        int wx = 0, wy = 0, px = 0, py = 0;
        EXPECT_TRUE(app->rules->GetBeingCentre(*wolf, &wx, &wy));
        EXPECT_TRUE(app->rules->GetBeingCentre(*player, &px, &py));
        return std::sqrt(double(wx - px) * (wx - px) + double(wy - py) * (wy - py));
    };
    // Four seconds of the game, the player standing still: the wolf makes
    // for the player until the archer of the watch draws it off.
    const double start = distance();
    double closest = start;
    bool hunted = false;
    const int index = wolf->index;
    for (int frame = 0; frame < 100; ++frame) {
        Frame();
        if (level->GetBeing(index) != wolf || level->GetBeing(game->localPlayerSlot) != player)
            break; // one of them fell
        if (wolf->behaviour.targetBeing == player->index) {
            hunted = true;
            closest = std::min(closest, distance());
        }
    }
    EXPECT_TRUE(hunted);
    EXPECT_LT(closest, start - 60) << "from " << start;
}

// Every picture a demo item can ask for is in the demo's data: the bag's
// (inventory) picture and the item box's large (floor) one, of items made of
// each type as the game makes them, of every type at every grade and
// variant, money piles of every size, scrolls of every spell, potions of
// each mixture and strength, and arrows of each element strength.
TEST_F(GameDemoContent, EveryDemoItemHasItsBagAndItemBoxPictures)
{
    StartNewGame();
    ItemDatabase& items = *app->items;
    std::vector<ItemRecord> checked;
    for (int t = 0; t < items.GetTypeCount(); ++t)
        for (int i = 0; i < 30; ++i)
            if (ItemRecord item; items.CreateItem(item, t, 0))
                checked.push_back(item);
    auto with = [](int type, std::initializer_list<ItemAttribute> attributes, int quality = 0, int variant = 1) {
        ItemRecord item;
        item.type = type;
        item.SetQuality(quality);
        item.SetVariant(variant);
        int i = 0;
        for (const ItemAttribute& a : attributes)
            item.attributes[i++] = a;
        item.attributes[i].id = kAttributeEnd;
        return item;
    };
    for (int t = 0; t < items.GetTypeCount(); ++t) {
        const ItemType& type = *items.GetType(t);
        if (type.itemClass == kItemScroll) {
            for (int spell = 0; spell < kSpellCount; ++spell)
                checked.push_back(with(t, {{kAttributeScrollSpell, uint8_t(spell)}}));
        } else if (type.itemClass == kItemMoney) {
            for (int count = 1; count <= int(items.GetMaxDurability(with(t, {}))); count *= 2) {
                checked.push_back(with(t, {}));
                checked.back().count = count;
            }
        } else if (type.itemClass != kItemPotion && type.itemClass != kItemArrows) {
            for (int variant = 1; variant <= type.NumPics; ++variant)
                for (int quality = 0; quality <= 3; ++quality)
                    for (int grade : {-1, kMagicFirst, kGreaterFirst, kRelicFirst})
                        checked.push_back(grade < 0 ? with(t, {}, quality, variant)
                                                    : with(t, {{uint8_t(grade), 1}}, quality, variant));
        }
    }
    const int flask = items.FindType("flask"), arrows = items.FindType("arrows");
    ASSERT_GE(flask, 0);
    ASSERT_GE(arrows, 0);
    for (uint8_t strength : {0, 1, 3, 5, 9}) {
        checked.push_back(with(flask, {}));
        for (int ingredient = kIngredientFirst; ingredient <= kIngredientLast; ++ingredient)
            checked.push_back(with(flask, {{uint8_t(ingredient), strength}}));
        checked.push_back(with(flask, {{kIngredientMan, strength}, {kIngredientStr, strength}}));
        checked.push_back(with(flask, {{kIngredientSta, strength}, {kIngredientStr, 9}}));
        checked.push_back(with(flask, {{kIngredientSpd, strength}, {kIngredientDex, 2}, {kIngredientInt, 4}}));
        checked.push_back(with(flask, {{kIngredientStr, strength}, {kIngredientDex, strength},
                                       {kIngredientCon, strength}, {kIngredientInt, strength}}));
    }
    for (uint8_t strength : {3, 6, 12})
        checked.push_back(with(arrows, {{kArrowElementFirst, strength}}));
    checked.push_back(with(arrows, {}));

    std::set<std::string> missing;
    int found = 0;
    for (const ItemRecord& item : checked)
        for (const bool onFloor : {false, true}) {
            char name[260] = {};
            if (!items.GetPictureName(item, name, sizeof name, onFloor))
                continue; // a scroll of a spell the book does not hold
            const std::string path = std::string("Graphics\\Items\\") + name + ".tga";
            HANDLE file = LHFS::CreateFile(path.c_str(), GENERIC_READ);
            if (file == INVALID_HANDLE_VALUE) {
                missing.insert(path);
                continue;
            }
            LHFS::CloseHandle(file);
            ++found;
        }
    std::string list;
    for (const std::string& path : missing)
        list += "\n  " + path;
    EXPECT_TRUE(missing.empty()) << missing.size() << " pictures missing:" << list;
    EXPECT_GT(found, items.GetTypeCount() * 20);
}

TEST_F(GameDemoContent, ThePriestFlinchesFromAHitAndWalksOn)
{
    // Every action the rules start on the layered priest has pictures: one
    // without them would hold it in that move for good.
    StartNewGame();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kHitReaction = 19;
    Frame();
    app->rules->SetAction(levelSlot, player->index, kHitReaction, 0, 0, 0, 0, -1);
    for (int i = 0; i < 30; ++i)
        Frame();
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(app->rules->GetBeingCentre(*player, &x0, &y0));
    app->rules->hoverHandle = -1;
    app->rules->HandleMouseClick(levelSlot, player->index, x0 + 160, y0 + 80, 0x80000012u);
    for (int i = 0; i < 40; ++i)
        Frame();
    int x1 = 0, y1 = 0;
    ASSERT_TRUE(app->rules->GetBeingCentre(*player, &x1, &y1));
    EXPECT_GT(x1 - x0, 60) << "the priest walks on after the flinch";
}

// The list of saved games names the level of each save: every level of the
// demo (an autosave is written at each level change) has its name text.
TEST_F(GameDemoContent, EveryLevelHasItsNameForTheSaveList)
{
    StartNewGame();
    ASSERT_NE(game->levelsInfo, nullptr);
    ASSERT_GE(game->levelsInfo->entries.size(), 2u);
    for (const LevelsInfoEntry& entry : game->levelsInfo->entries)
        if (!entry.name.empty()) {
            EXPECT_NE(Game::LocalText(("level_" + entry.name).c_str(), false), nullptr) << entry.name;
        }
}

} // namespace

TEST_F(GameDemoContent, ATradersDialogueThatIsNoTextIsNamedInTheLog)
{
    // A mod whose herb trader's dialogue is filled with 0xFF, or empty: the
    // trader has nothing to say, and one ERROR line names the file (as one
    // names a file cut short).
    const char* const kPath = "Local\\dlg\\trader_herbs_pri.dlg";
    for (const std::string& bytes : {std::string(2048, '\xFF'), std::string()}) {
        SCOPED_TRACE(bytes.size());
        std::string error;
        ASSERT_TRUE(kit::WriteArchive("zz_mod.dat", {{kPath, bytes}}, &error)) << error;
        StartDemoGame();
        std::filesystem::remove("zz_mod.dat");
        ASSERT_FALSE(HasFatalFailure());
        Being* trader = FindBeing("trader_herbs");
        ASSERT_NE(trader, nullptr);
        const std::string log = apptest::ReadText("log.txt");
        EXPECT_NE(log.find(kPath), std::string::npos) << log;
        EXPECT_EQ(log.find(kPath), log.rfind(kPath)) << log;
        const size_t at = log.rfind('\n', log.find(kPath));
        const std::string line = log.substr(at + 1, log.find('\n', at + 1) - at - 1);
        EXPECT_TRUE(line.find(": ERROR") != std::string::npos || line.find(": Error") != std::string::npos)
            << line;
        Stop();
        ErrorLog::CloseLogFile();
    }
}
