// The game's adapters on the demo's running game: the world and the services
// answer from the level's own beings and the rules engine, the item texts
// know the character's spells, and a save taken, played past and loaded
// brings the rules clocks back; the rules session tints the map objects,
// reads the scene for the hover, marks holy ground and asks the game for the
// pictures of ground items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "rules/RulesEngine.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "world/beings/Being.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

// Keeps the three beings the tests work with. The pointers are taken once, when the game starts; a
// test that loads a save must look the beings up again before it uses them.
class DemoLinks : public apptest::DemoNewGameFixture {
protected:
    // Must be called first in each test, as the pointers are null until then. The wolf and the
    // villager are found by name, the player by the local player's slot.
    void StartNewGame()
    {
        StartDemoGame();
        // A failed ASSERT inside StartDemoGame leaves that function only, so the failure has to be
        // asked for here before level is used.
        if (HasFatalFailure())
            return;
        player = level->GetBeing(game->localPlayerSlot);
        villager = FindBeing("villager");
        wolf = FindBeing("wolf_grey");
        ASSERT_NE(player, nullptr);
        ASSERT_NE(villager, nullptr);
        ASSERT_NE(wolf, nullptr);
    }
    GameWorld& World() { return game->World(); }
    GameServices& Services() { return game->Services(); }
    // The being must have graphics. A cast to a reference throws when they are of another kind, so
    // a wrong type ends the test instead of giving a null pointer.
    static CharacterGfx& Character(Being& being) { return dynamic_cast<CharacterGfxLink&>(*being.gfx).Character(); }

    Being* player = nullptr;
    Being* villager = nullptr;
    Being* wolf = nullptr;
};

// Values are set on one side and read on the other, through the world and straight from the
// being's fields, so a setter and a getter that agreed on a wrong place would be noticed.
TEST_F(DemoLinks, TheWorldReadsAndWritesTheLevelsBeings)
{
    StartNewGame();
    GameWorld& world = World();
    const int v = villager->index;

    world.SetSpawnEntry(*level, v, 1);
    EXPECT_EQ(world.GetSpawnEntry(*level, v), 1);
    EXPECT_EQ(villager->behaviour.spawnIndex, 1);
    const Rect* base = Character(*villager).GetBaseRect();
    ASSERT_NE(base, nullptr);
    // The size may be larger than the width of the base rectangle but not smaller.
    EXPECT_GT(world.GetSize(*level, v), 0);
    EXPECT_GE(world.GetSize(*level, v), base->right - base->left);

    // The target and its flags are stored apart: the 5 comes back without the two top bits, which
    // are returned through the pointer. The pointer may be null when the flags are not wanted, as
    // in the last call.
    world.SetActionTarget(*level, v, 5, 0xC0000000u);
    uint32_t flags = 0;
    EXPECT_EQ(world.GetActionTarget(*level, v, &flags), 5);
    EXPECT_EQ(flags, 0xC0000000u);
    world.SetActionTarget(*level, v, -1, 0);
    EXPECT_EQ(world.GetActionTarget(*level, v, nullptr), -1);

    // Alive, the graphics are not in the state of the dead.
    const int dead = world.GetTypeGfxState(*level, v);
    EXPECT_EQ(dead, GetFirstMove(villager->gfx->GetCreatureType(), kActionDeath));
    // The low three bits of a state are the direction. They are cleared so that the move itself is
    // compared, whichever way the villager faces.
    EXPECT_NE(world.GetGfxState(*level, v) & ~7, dead);

    std::u16string visible(villager->attribs.visname);
    EXPECT_FALSE(visible.empty());
    EXPECT_EQ(world.GetDisplayName(*level, v), visible);

    EXPECT_EQ(world.GetAttributeLosses(*level, v, kAttrStrength), 0);
    // An effect that adds -3 to strength and has no end. The loss is reported with its sign, as -3
    // and not as 3.
    const int effect = villager->AddEffect(kEffectWeakness, 0, kNotFromItem, kAttrStrength, kModeAdd, -1, -3.0f,
                                           kNever, 0, 0, 0, 0);
    ASSERT_GE(effect, 0);
    EXPECT_EQ(world.GetAttributeLosses(*level, v, kAttrStrength), -3);
    GameEffectView view;
    ASSERT_TRUE(world.GetEffect(*level, v, effect, &view));
    EXPECT_EQ(view.kind, kEffectWeakness);
    EXPECT_EQ(view.value, -3.0f);
    EXPECT_EQ(view.endTime, kNever);
    // The count is one past the last effect, the first index that must be refused.
    EXPECT_FALSE(world.GetEffect(*level, v, villager->GetEffectCount(), &view));

    world.SetEstimateTarget(*level, game->localPlayerSlot, v);
    EXPECT_EQ(world.GetEstimateTarget(*level, game->localPlayerSlot), v);
    EXPECT_EQ(player->behaviour.estimatedBeing, v);

    // Written directly into the belt so that kind and id are known; index 10 below must be
    // refused.
    player->inventory.belt[3] = BeltEntry{kBeltSpell, 7};
    int kind = -1, id = -1;
    ASSERT_TRUE(world.GetBeltEntry(*level, game->localPlayerSlot, 3, &kind, &id));
    EXPECT_EQ(kind, kBeltSpell);
    EXPECT_EQ(id, 7);
    EXPECT_FALSE(world.GetBeltEntry(*level, game->localPlayerSlot, 10, &kind, &id));

    // A target can be something other than a being: the handle combines the map object mark with
    // the number 2. It has to come back whole, mark included, or it would be taken for being 2.
    villager->behaviour.target = int32_t(objecthandle::kMapObject | 2);
    EXPECT_EQ(world.GetCurrentTarget(*level, v), int32_t(objecthandle::kMapObject | 2));
    villager->behaviour.target = -1;
    EXPECT_EQ(world.GetCurrentTarget(*level, v), -1);

    int skill = -1;
    // Looks for the first skill the character has points in, so the test does not depend on which
    // one that is. Skill ids start at kFirstSkillId, while the array starts at 0.
    for (int s = kFirstSkillId; s < kFirstSkillId + kSkillCount && skill < 0; ++s)
        if (player->attribs.skills[s - kFirstSkillId].points > 0)
            skill = s;
    ASSERT_GE(skill, 0) << "the player's character has a skill";
    EXPECT_EQ(world.GetSkillLevel(*level, game->localPlayerSlot, skill), player->GetAttribute(skill));
    EXPECT_GT(world.GetSkillLevel(*level, game->localPlayerSlot, skill), 0);
    // An id outside the skills answers 0, the same as a skill without points.
    EXPECT_EQ(world.GetSkillLevel(*level, game->localPlayerSlot, 20), 0) << "not a skill";

    // The holy ground is kept as a level name with a point, so it can be asked for from the being
    // alone.
    player->behaviour.holyGroundLevel = "village";
    player->behaviour.holyGround = BeingPoint{300, 400};
    const char* name = nullptr;
    int x = 0, y = 0;
    ASSERT_TRUE(world.GetHolyGround(*level, game->localPlayerSlot, &name, &x, &y));
    EXPECT_STREQ(name, "village");
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 400);

    // Every slot without a being answers the neutral values.
    EXPECT_EQ(world.GetSpawnEntry(*level, 215), -1);
    EXPECT_EQ(world.GetTypeGfxState(*level, 215), -1);
    EXPECT_EQ(world.GetDisplayName(*level, 215), u"");
    EXPECT_FALSE(world.GetHolyGround(*level, 215, &name, &x, &y));
}

TEST_F(DemoLinks, TheServicesAskTheRulesEngine)
{
    StartNewGame();
    GameServices& services = Services();
    const int me = game->localPlayerSlot;
    // The first being is the one whose attitude is asked for, the second the one it is directed
    // at.
    EXPECT_TRUE(services.IsHostile(levelSlot, wolf->index, me));
    EXPECT_FALSE(services.IsHostile(levelSlot, villager->index, me));

    const ItemRecord* weapon = services.GetWeapon(levelSlot, me);
    ASSERT_NE(weapon, nullptr);
    // The service must pass the question on with the right arguments, so its answer is compared
    // with a direct call to the engine, not with a fixed number that would change with the game
    // data.
    EXPECT_EQ(services.GetAttackRating(levelSlot, me, weapon), app->rules->GetAttackRating(levelSlot, me, -1, true, weapon));
    EXPECT_GT(services.GetAttackRating(levelSlot, me, weapon), 1);
    EXPECT_EQ(services.GetArmourRating(levelSlot, me), app->rules->GetArmourRating(levelSlot, me, 0));
    EXPECT_GT(services.GetMaxDamage(levelSlot, me, weapon), 0);
    EXPECT_LE(services.GetMinDamage(levelSlot, me, weapon), services.GetMaxDamage(levelSlot, me, weapon));

    ItemDatabase& items = *app->items;
    ItemRecord sword;
    ASSERT_TRUE(items.CreateItem(sword, items.FindType("sword_short"), 0));
    // Set by hand before the prices are asked, so that they are those of an identified sword.
    sword.flags |= kItemIdentified;
    const int buy = services.GetItemPrice(me, sword, 50, true);
    const int sell = services.GetItemPrice(me, sword, 50, false);
    EXPECT_GT(sell, 0);
    EXPECT_GT(buy, sell) << "a trader sells dearer than he buys";
    // 0 means that nothing stands in the way of a sale; other values give the reason, such as the
    // 3 for the letter below.
    EXPECT_EQ(services.GetSellBlocker(sword), 0);
    ItemRecord letter;
    ASSERT_TRUE(items.CreateItem(letter, items.FindType("letter_sealed"), 0));
    EXPECT_EQ(services.GetSellBlocker(letter), 3) << "a quest item";
    EXPECT_EQ(services.GetIdentifyPrice(me, 50), int(app->rules->GetTradePrice(me, 50.0f, 50, false)));
    EXPECT_GT(services.GetIdentifyPrice(me, 50), 0);
    EXPECT_GT(services.GetRepairPrice(me, sword, 50), 0);

    // The well holds items: each is found on a cell it covers.
    int stored = -1;
    // A container of -1 marks an item lying free on the ground, so the first entry with another
    // value is one stored in a container.
    for (uint32_t i = 0; i < level->groundItems.count && stored < 0; ++i)
        if (level->groundItems.data[i].container != -1)
            stored = int(i);
    ASSERT_GE(stored, 0) << "the demo's well holds items";
    const ItemOnGround& entry = level->groundItems.data[stored];
    ItemRecord found;
    ASSERT_TRUE(services.GetChestItemAt(levelSlot, entry.container, entry.x, entry.y, &found));
    EXPECT_EQ(found.type, entry.item.type);
    // The same cell with a container number that does not exist: the container has to match as
    // well as the position.
    EXPECT_FALSE(services.GetChestItemAt(levelSlot, entry.container + 1000, entry.x, entry.y, &found));

    LevelGfx& scene = *level->scene;
    // Both pairs start at the same screen point; one goes through the service and the other
    // through the scene, and they must end at the same level point.
    int sx = 100, sy = 200, ex = 100, ey = 200;
    services.ScreenToLevel(scene, &sx, &sy);
    scene.ScreenToLevel(ex, ey);
    EXPECT_EQ(sx, ex);
    EXPECT_EQ(sy, ey);
    const Rect before = scene.viewRect;
    // The amounts are added to the current view: its left edge moves by 16 and its top edge by 8.
    services.ScrollView(scene, 16, 8);
    EXPECT_EQ(scene.viewRect.left - before.left, 16);
    EXPECT_EQ(scene.viewRect.top - before.top, 8);
}

TEST_F(DemoLinks, TheItemTextsKnowTheCharactersSpells)
{
    StartNewGame();
    ItemGameLink* link = app->items->GetLinks().game;
    ASSERT_NE(link, nullptr);
    // Bit 0 of a spell's byte says whether the character knows it. It is set for spell 4 and
    // cleared for spell 5, so the result does not depend on the demo's character; the other bits
    // stay untouched.
    player->attribs.SpellsFlags[4] |= 1;
    player->attribs.SpellsFlags[5] &= uint8_t(~1);
    EXPECT_TRUE(link->KnowsSpell(4));
    EXPECT_FALSE(link->KnowsSpell(5));
    // -1 and kSpellFlagCount lie just outside the two ends of the array and must answer false
    // without reading it.
    EXPECT_FALSE(link->KnowsSpell(-1));
    EXPECT_FALSE(link->KnowsSpell(kSpellFlagCount));
}

// The map objects' tints and the hover's scene tests on the demo's village.
TEST_F(DemoLinks, TheRulesSessionReadsTheMapObjectsAndTheScene)
{
    StartNewGame();
    RulesSession& session = *app->rules->GetSession();
    ASSERT_NE(level->map, nullptr);
    Map& map = *level->map;
    ASSERT_GT(map.objects.count, 1u);

    // Every object but the first takes the tint its state asks for.
    int tinted = -1;
    // Starts at 1 because object 0 is left out of the tinting, and takes the first object whose
    // first part has graphics.
    for (uint32_t o = 1; o < map.objects.count && tinted < 0; ++o)
        if (map.objects.data[o].parts[0] != nullptr)
            tinted = int(o);
    ASSERT_GE(tinted, 1) << "the village has an object with graphics";
    IAObj& object = map.objects.data[tinted];
    object.targetColour = 0xFF20C020u;
    // A value no other line here uses, so that any write to object 0 by the update would be seen.
    map.objects.data[0].currentTint = 0x12345678u;
    session.UpdateMapObjectHighlights(*level);
    EXPECT_EQ(object.currentTint, 0xFF20C020u);
    EXPECT_EQ(map.objects.data[0].currentTint, 0x12345678u) << "object 0 is left alone";
    // Asking for no colour must also take the old tint away, not just stop setting a new one.
    object.targetColour = IAObj::kNoColour;
    session.UpdateMapObjectHighlights(*level);
    EXPECT_EQ(object.currentTint, IAObj::kNoColour);

    // A node counts while it is shown; an interactive while it lies in a
    // shown part of the scene.
    IAObj* inNode = nullptr;
    // Needs an object whose first part sits in a scene node, as the checks below hide that node.
    for (uint32_t o = 1; o < map.objects.count && !inNode; ++o)
        if (map.objects.data[o].partNodes[0] != nullptr)
            inNode = &map.objects.data[o];
    ASSERT_NE(inNode, nullptr) << "the village has an object in a scene node";
    TileGfx& node = *inNode->partNodes[0];
    ASSERT_NE(node.GetName(), nullptr);
    EXPECT_TRUE(session.IsNodeActive(*level, &node));
    ASSERT_NE(inNode->parts[0]->GetName(), nullptr);
    EXPECT_TRUE(session.IsInteractiveShown(*level, inNode->parts[0]->GetName()));
    EXPECT_FALSE(session.IsInteractiveShown(*level, "no such thing"));
    // The flags are kept and put back at the end. Clearing the shown bit of the node alone must
    // hide both the node and the interactive inside it.
    const uint8_t flags = node.flags;
    node.flags &= uint8_t(~TileGfx::kShown);
    EXPECT_FALSE(session.IsNodeActive(*level, &node));
    EXPECT_FALSE(session.IsInteractiveShown(*level, inNode->parts[0]->GetName()));
    node.flags = flags;
}

// A priest's holy ground is the area effect of its level, ended again when
// the character consecrates another spot.
TEST_F(DemoLinks, AHolyGroundIsMarkedAndWithdrawn)
{
    StartNewGame();
    for (int i = 0; i < 5; ++i)
        Frame(); // the rules clock runs: events due at 0 run when they arrive
    RulesSession& session = *app->rules->GetSession();
    player->behaviour.holyGroundLevel = level->name;
    player->behaviour.holyGround = BeingPoint{600, 500};
    // The list grows at its end, so this count is also the index at which the new marker will
    // stand.
    const uint32_t before = level->projectiles.count;
    session.SetHolyGroundMarker(*player, true);
    ASSERT_EQ(level->projectiles.count, before + 1) << Log();
    const Projectile& ground = level->projectiles.data[before];
    // The mask keeps the two top bits and bits 8 to 11 and ignores the rest: both top bits must be
    // set, and 4 must stand in the group of four.
    EXPECT_EQ(ground.flags & 0xC0000F00u, 0xC0000400u) << "a stored area effect that never explodes";
    EXPECT_EQ(ground.spellId, player->index) << "owned by the character";

    // Consecrating another spot withdraws the old marker first.
    session.SetHolyGroundMarker(*player, false);
    player->behaviour.holyGround = BeingPoint{900, 700};
    session.SetHolyGroundMarker(*player, true);
    // The count is read after a few frames, which give the rules events time to run.
    for (int i = 0; i < 5; ++i)
        Frame();
    ASSERT_EQ(level->projectiles.count, before + 1) << "only the new holy ground stays";
    // One marker is left, at the index the first one had; its position shows that it is the new
    // one at 900, 700 and not the old one at 600, 500.
    EXPECT_NEAR(level->projectiles.data[before].x, 900.0f, 1.0f);
    EXPECT_NEAR(level->projectiles.data[before].y, 700.0f, 1.0f);

    session.SetHolyGroundMarker(*player, false);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(level->projectiles.count, before) << "the withdrawn holy ground is gone";
}

// Ground items get their pictures from the game; those in the well and
// those still hidden get none.
TEST_F(DemoLinks, GroundItemPicturesComeFromTheGame)
{
    StartNewGame();
    ItemDatabase& items = *app->items;
    // Adds a short sword to the ground list without a picture and returns its index. An index
    // stays right when a later call grows the list, which a pointer into the data might not. Room
    // is made before the count goes up and the entry is written.
    auto put = [&](int container, int hidden) {
        ItemOnGround entry;
        entry.x = 560;
        entry.y = 520;
        entry.container = container;
        entry.hiddenThreshold = hidden;
        EXPECT_TRUE(items.CreateItem(entry.item, items.FindType("sword_short"), 0));
        EXPECT_TRUE(level->groundItems.Grow(1));
        const int index = int(level->groundItems.count++);
        level->groundItems.data[index] = entry;
        return index;
    };
    const int before = level->scene->GetInteractiveCount();
    for (uint32_t i = 0; i < level->groundItems.count; ++i)
        if (level->groundItems.data[i].container != -1) {
            EXPECT_EQ(level->groundItems.data[i].gfx, nullptr) << "an item in the well is drawn in its panel only";
        }

    // Neither in a container nor hidden, so this one must get a picture and add one interactive to
    // the scene.
    const int lying = put(-1, -1);
    app->rules->GetSession()->CreateGroundItemGfx(*level, lying);
    EXPECT_NE(level->groundItems.data[lying].gfx, nullptr) << Log();
    EXPECT_EQ(level->scene->GetInteractiveCount(), before + 1);

    const int stored = put(3, -1);
    const int hidden = put(-1, 40);
    // Having nothing to draw is not a failure: both calls answer true, yet gfx stays null and the
    // scene's count does not change.
    EXPECT_TRUE(game->CreateItemOnGroundGfx(levelSlot, stored));
    EXPECT_TRUE(game->CreateItemOnGroundGfx(levelSlot, hidden));
    EXPECT_EQ(level->groundItems.data[stored].gfx, nullptr);
    EXPECT_EQ(level->groundItems.data[hidden].gfx, nullptr);
    EXPECT_EQ(level->scene->GetInteractiveCount(), before + 1);

    const int broken = put(-1, -1);
    // The number of types is one past the last valid type. Unlike the stored and hidden items this
    // is an error: the call answers false and the log names it.
    level->groundItems.data[broken].item.type = items.GetTypeCount();
    EXPECT_FALSE(game->CreateItemOnGroundGfx(levelSlot, broken));
    EXPECT_NE(Log().find("Invalid item index!"), std::string::npos);
    // The item index just past the end, and then a slot without a level, are refused as well.
    EXPECT_FALSE(game->CreateItemOnGroundGfx(levelSlot, int(level->groundItems.count)));
    EXPECT_FALSE(game->CreateItemOnGroundGfx(levelSlot + 1, 0)) << "no level there";
}

// The archive of a save folder (a game path with backslashes).
std::string SaveBytes(std::string folder)
{
    // folder is the function's own copy, so the caller's string keeps its backslashes;
    // "saves\clock" is read as "saves/clock".
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    return apptest::ReadText(folder + "/save.npk");
}

TEST_F(DemoLinks, ALoadedSaveBringsBackTheRulesClocks)
{
    StartNewGame();
    // Lets the clock move away from 0, so that a clock merely reset by the load could not pass for
    // a restored one.
    for (int i = 0; i < 25; ++i)
        Frame();
    RulesEngine& rules = *app->rules;
    const int64_t saved = rules.GetTime();
    ASSERT_GT(saved, 0);
    ASSERT_TRUE(game->SaveGame("clock")) << Log();

    // Plays well past the save: 100 frames of 200 come to 20000, twice the lead the perception
    // timer must have below.
    for (int i = 0; i < 100; ++i) {
        Frame(200);
        // A villager who comes to talk pauses the game until the conversation ends.
        if (const int32_t partner = player->behaviour.conversationPartner; partner != -1)
            rules.EndConversation(levelSlot, game->localPlayerSlot, partner);
    }
    ASSERT_GT(rules.perceptionTimer, saved + 10000) << "perception ran on while the game was played";

    ASSERT_TRUE(game->LoadGame("clock")) << Log();
    // No frame runs between the load and this check, so the clock must equal the saved value
    // exactly.
    EXPECT_EQ(rules.GetTime(), saved);
    // At this point the timer was more than 10000 ahead of the saved time. Had it kept that value,
    // it would lie far in the loaded clock's future.
    EXPECT_LE(rules.perceptionTimer, saved) << "the perception timer starts over with the loaded clock";

    // The saved rules clock comes back from a save of the loaded game.
    ASSERT_TRUE(game->SaveGame("again")) << Log();
    // Waits for saves still being written, so that the archive is complete when it is read from
    // disk.
    game->FinishSaves();
    const std::string first = SaveBytes(game->saveGamesFolder + "clock");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(game->LoadGame("again")) << Log();
    // Two rounds of saving and loading must not shift the clock, not even by one step.
    EXPECT_EQ(rules.GetTime(), saved);

    // Perception runs again on the loaded clock.
    Frame();
    // After one frame the timer lies between the saved time and the present one: perception has
    // taken up the loaded clock and has not run ahead of it.
    EXPECT_GE(rules.perceptionTimer, saved);
    EXPECT_LE(rules.perceptionTimer, rules.GetTime());
}

} // namespace
