/*
 * Puts a being with no health left through the rules engine's killing routine and reads the
 * outcome from what the test game recorded. The fixture builds a small map with two wall cells and
 * one victim, number 20. A test then arranges dialog, belongings, players or spawns, calls
 * KillBeing with a level, a being and a killer, and checks trace lines, queued inputs, messages
 * and ground items. A true result means the death stood, a false one that it was called off.
 * Membership in game.dying separates a first death from a repeated one, so tests that kill again
 * insert or erase it. The last test hands items to beings instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/rules/RulesKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "world/chartypes/CharType.h"

namespace {

// Stands in for a loaded dialog: every call succeeds and nothing is stored. Tests that expect
// "dialogue" lines in the trace give one to the victim before the kill.
class SilentDialog : public BeingDialog {
public:
    bool Load(const char*, const char16_t*) override { return true; }
    int GetVarsSaveSize() override { return 5; }
    bool SaveVars(uint8_t*, size_t) override { return true; }
    bool LoadVars(const uint8_t*, size_t) override { return true; }
};

class DeathTest : public ruleskit::RulesFixture {
protected:
    // The base set-up has to run before anything is put into game or the level. The victim starts
    // with health 0 because KillBeing is called directly here, without a blow that would have
    // brought it down, and it faces 4 so that a later change of direction shows.
    void SetUp() override
    {
        RulesFixture::SetUp();
        game.texts["Killed_EndOfGameInfo"] = u"You are dead";
        game.texts["FriendKilled_1"] = u"%s has fallen";
        level = &MakeLevel(0, {"..........", "..........", "...##.....", "..........", ".........."});
        victim = &AddBeing(*level, 20, 100, 50);
        victim->health = 0;
        Face(*victim, 4);
    }
    // Searching backwards from position 0 can match nowhere but at the start of the line, so this
    // is a prefix test. The recorded order is kept, which lets a comparison with a whole vector
    // check the sequence of events as well as their presence.
    std::vector<std::string> Trace(const char* prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : game.trace)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    // Looks at inputs queued for the fixture's victim alone; a test that kills another being has
    // to search game.inputs itself.
    bool Sent(int input)
    {
        return std::any_of(game.inputs.begin(), game.inputs.end(),
                           [&](const auto& i) { return i.being == victim->index && i.input == input; });
    }

    Level* level = nullptr;
    Being* victim = nullptr;
};

TEST_F(DeathTest, TheLastWordComesFirstAndNamesTheKillersSide)
{
    // The last argument sets the side: a killer of side 0 leads to PKILLED, one of side 242 to
    // NPKILLED.
    Being& friendOfPlayer = AddBeing(*level, 30, 300, 50, 0);
    Being& monster = AddBeing(*level, 31, 300, 70, 242);
    Being& dyingKiller = AddBeing(*level, 32, 300, 90, 0);
    // This killer is on the player's side too, but being among the dying it no longer counts as
    // one, so its case expects NPKILLED.
    game.dying.insert(&dyingKiller);
    struct Case {
        int killer;
        const char* second;
    };
    // Here -1 stands for no killer and 500 is a number that no being in the level has; both are
    // treated like a killer from another side.
    const Case cases[] = {{-1, "NPKILLED"}, {friendOfPlayer.index, "PKILLED"}, {monster.index, "NPKILLED"},
                          {dyingKiller.index, "NPKILLED"}, {500, "NPKILLED"}};
    victim->dialog = std::make_unique<SilentDialog>();
    for (const Case& c : cases) {
        game.trace.clear();
        // Taking the victim out of the dying set makes each round a first death again. Left in,
        // the second round would already test a repeated death.
        game.dying.erase(victim);
        EXPECT_TRUE(engine.KillBeing(0, 20, c.killer));
        EXPECT_EQ(Trace("dialogue"), (std::vector<std::string>{"dialogue 20 KILLED", std::string("dialogue 20 ") + c.second}))
            << c.killer;
    }
    // Of the five kills just one is credited to the player's side, so the total is ExperienceGain
    // once, not once per kill.
    EXPECT_EQ(friendOfPlayer.attribs.experience, victim->attribs.ExperienceGain)
        << "only the player's side gains experience";

    // A player's being has no last word.
    game.trace.clear();
    victim->playerSlot = 2;
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    EXPECT_TRUE(Trace("dialogue").empty());
}

TEST_F(DeathTest, ADeathScriptThatHealsCancelsTheDeath)
{
    victim->dialog = std::make_unique<SilentDialog>();
    victim->money = 40;
    // The hook answers the second of the two events, so both are in the trace by the time health
    // rises from 0 to 5. KillBeing then finds a living being and returns false before the death
    // action.
    game.onDialogueEvent = [](Being& being, const char* event) {
        if (std::strcmp(event, "NPKILLED") == 0)
            being.health = 5;
    };
    EXPECT_FALSE(engine.KillBeing(0, 20, -1));
    EXPECT_EQ(Trace("dialogue"), (std::vector<std::string>{"dialogue 20 KILLED", "dialogue 20 NPKILLED"}));
    EXPECT_TRUE(game.inputs.empty()) << "no death action";
    EXPECT_EQ(victim->money, 40);
}

TEST_F(DeathTest, TheBodyFallsWhereTheFewestCellsAreBlocked)
{
    // Right (4) covers the two wall cells; right-down (5) as well; right-up
    // (3) none. Left (0) would reach outside the map and does not count.
    game.deathRects[4] = {0, -10, 80, 10};
    game.deathRects[5] = {0, 0, 80, 30};
    game.deathRects[3] = {0, -30, 80, 0};
    // From x 100 this reaches back to -100, past the left edge of the map. The direction is left
    // out of the choice altogether, so it cannot win by having no walls in it.
    game.deathRects[0] = {-200, -10, 0, 10};
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    EXPECT_EQ(game.FacingOf(*victim), 3);
    EXPECT_TRUE(Sent(20)) << "the death action";

    // Without any death rectangle the body keeps its direction.
    game.deathRects.clear();
    // Input 20 and any turn of the first victim are dropped here, so the list describes the second
    // death alone.
    game.inputs.clear();
    Being& other = AddBeing(*level, 21, 300, 70);
    other.health = 0;
    Face(other, 6);
    EXPECT_TRUE(engine.KillBeing(0, 21, -1));
    EXPECT_EQ(game.FacingOf(other), 6);
    // Inputs 0 to 7 are the directions. None may be queued for being 21, which shows that its
    // facing was left alone and not merely set to the same value.
    EXPECT_TRUE(std::none_of(game.inputs.begin(), game.inputs.end(),
                             [](const auto& i) { return i.being == 21 && i.input >= 0 && i.input <= 7; }));
}

// Covers the effects that must happen once per death: the message to the player, the fall of the
// held item and the dropping of belongings. The repeated call still returns true.
TEST_F(DeathTest, ABeingKilledTwiceDropsAndWarnsOnce)
{
    const int ring = itemkit::AddTypeTo(db, itemkit::MakeType(kItemRing, "ring"));
    Being& own = AddBeing(*level, 0, 200, 50);
    own.health = 0;
    SetPlayer(0, *level, 0);
    own.money = 70;
    // Both tests that expect a held item to fall set this mode before the kill.
    game.mouseMode = 2;
    game.players[0].heldItem = itemkit::MakeItem(ring, 1, 1);
    EXPECT_TRUE(engine.KillBeing(0, 0, -1));
    EXPECT_EQ(game.console.lines.size(), 1u);
    EXPECT_TRUE(game.players[0].heldItem.IsEmpty());
    // An assertion that stops the test, because the next line reads the first ground item.
    ASSERT_EQ(level->groundItems.count, 1u) << "the held item; the player's own character drops nothing";
    EXPECT_EQ(level->groundItems.data[0].item.type, ring);
    EXPECT_EQ(own.money, 70);

    // Marks the character as already dying, which turns the next call into a repeat.
    game.dying.insert(&own);
    EXPECT_TRUE(engine.KillBeing(0, 0, -1));
    EXPECT_EQ(game.console.lines.size(), 1u) << "no second end-of-game message";
    EXPECT_EQ(level->groundItems.count, 1u) << "nothing dropped again";

    // Another being dying again does not drop again either.
    victim->money = 10;
    // Gives the victim something to lose: if the repeat dropped belongings, this slot would be
    // empty and the ground count would pass 1.
    victim->inventory.equipment[kSlotRing1] = itemkit::MakeItem(ring, 1, 1);
    game.dying.insert(victim);
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    EXPECT_EQ(victim->money, 10);
    EXPECT_FALSE(victim->inventory.equipment[kSlotRing1].IsEmpty());
    EXPECT_EQ(level->groundItems.count, 1u);
}

// A player's own character that falls: its player hears of it whoever the
// killer, the local player at once, a remote one from the server over the
// network (a deathmatch opponent's blow or a wolf's in a cooperative game).
// Only the local player's held item goes to the ground, and only the local
// player's own character keeps what it carries; a being in the slot of no
// player, or of a player in another level, tells nobody.
TEST_F(DeathTest, ThePlayerWhoseCharacterFellIsTold)
{
    // A pile holds up to 100 pieces, so the 30 carried in each case below make a single pile.
    const int gold = itemkit::AddTypeTo(db, itemkit::MakeType(kItemMoney, "gold", 100));
    const int ring = itemkit::AddTypeTo(db, itemkit::MakeType(kItemRing, "ring"));
    game.network = true;
    game.server = true;
    game.mouseMode = 2;
    AddBeing(*level, 0, 200, 50);
    SetPlayer(0, *level, 0);
    // Beings 1 and 2 both stand in slots meant for players, but only slot 1 gets a player on the
    // next line. Being 2 is thus the one whose death nobody hears of.
    for (int slot : {1, 2})
        AddBeing(*level, slot, 100 + 30 * slot, 90);
    SetPlayer(1, *level, 1, false);
    Being& wolf = AddBeing(*level, 30, 300, 90, 242);
    struct Case {
        const char* what;
        int worldMode;
        int victim, killer;
        int playerLevel; // the level slot of the victim's player
        int toldHere, sentTo; // lines in this console; the slot sent one (-1 none)
        bool drops;
    };
    const Case cases[] = {
        {"deathmatch: a client's character killed by the host's", 2, 1, 0, 0, 0, 1, true},
        {"cooperative: a client's character killed by the wolf", 1, 1, wolf.index, 0, 0, 1, true},
        {"the local player's own character", 1, 0, wolf.index, 0, 1, -1, false},
        {"a being in the slot of no player", 1, 2, wolf.index, 0, 0, -1, true},
        {"a player in another level", 1, 1, wolf.index, 3, 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.worldMode = c.worldMode;
        // The value goes to player 1, whatever the case's victim; player 0 stays in level 0. In
        // the last case player 1 is moved to level slot 3 while its being still falls in level 0.
        game.players[1].levelSlot = c.playerLevel;
        game.console.lines.clear();
        game.sentTexts.clear();
        // Being 1 dies in three of the five cases. Without this reset its second death would count
        // as a repeat and drop nothing.
        game.dying.clear();
        level->groundItems.count = 0;
        for (int slot : {0, 1})
            game.players[slot].heldItem = itemkit::MakeItem(ring, 1, 1);
        // Hides the fixture's member of the same name: from here to the end of the loop, victim is
        // the being named by the case.
        Being& victim = *level->GetBeing(c.victim);
        victim.health = 0;
        victim.money = 30;
        EXPECT_TRUE(engine.KillBeing(0, c.victim, c.killer));
        EXPECT_EQ(game.console.lines.size(), size_t(c.toldHere));
        for (const auto& line : game.console.lines)
            EXPECT_EQ(line.first, u"You are dead");
        std::vector<int> sentTo;
        for (const auto& sent : game.sentTexts) {
            sentTo.push_back(sent.slot);
            EXPECT_EQ(sent.kind, 1);
            EXPECT_EQ(sent.text, u"You are dead");
        }
        EXPECT_EQ(sentTo, c.sentTo >= 0 ? std::vector<int>{c.sentTo} : std::vector<int>{});
        EXPECT_EQ(victim.money, c.drops ? 0 : 30) << "what the character carries";
        // Counts money by its type and not by the number of ground items, because the local
        // player's ring may lie there as well.
        int onTheGround = 0;
        for (const ItemOnGround& g : level->groundItems)
            onTheGround += g.item.type == gold;
        EXPECT_EQ(onTheGround, c.drops ? 1 : 0);
        EXPECT_FALSE(game.players[1].heldItem.IsEmpty()) << "a remote player's held item stays its own";
        EXPECT_EQ(game.players[0].heldItem.IsEmpty(), c.victim == 0) << "the local player's goes to the ground";
    }
}

// The flag sits on the character type, not on the being, so the victim has to be pointed at a
// trader type before it dies. The death itself still succeeds.
TEST_F(DeathTest, TradersDropNothing)
{
    const int ring = itemkit::AddTypeTo(db, itemkit::MakeType(kItemRing, "ring"));
    CharType& trader = AddType("trader");
    trader.trader = 1;
    victim->charType = &trader;
    victim->money = 500;
    victim->inventory.equipment[kSlotRing1] = itemkit::MakeItem(ring, 1, 1);
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    EXPECT_EQ(victim->money, 500);
    EXPECT_FALSE(victim->inventory.equipment[kSlotRing1].IsEmpty());
    EXPECT_EQ(level->groundItems.count, 0u);
}

// With piles of up to 100, the 250 carried splits into 100, 100 and the remaining 50, and the
// purse ends at 0.
TEST_F(DeathTest, MoneyFallsInPilesOfTheLargestSize)
{
    const int gold = itemkit::AddTypeTo(db, itemkit::MakeType(kItemMoney, "gold", 100));
    victim->money = 250;
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    EXPECT_EQ(victim->money, 0);
    std::vector<int> piles;
    for (const ItemOnGround& g : level->groundItems)
        if (g.item.type == gold)
            piles.push_back(g.item.count);
    // Sorting keeps the test independent of the order in which the piles were laid down.
    std::sort(piles.begin(), piles.end());
    EXPECT_EQ(piles, (std::vector<int>{50, 100, 100}));
}

// Gives the same belongings to a companion and to a monster and compares what reaches the ground,
// so the two results differ by side alone.
TEST_F(DeathTest, ACompanionDropsOnlyItsFirstPlaces)
{
    const int ring = itemkit::AddTypeTo(db, itemkit::MakeType(kItemRing, "ring"));
    const int gem = itemkit::AddTypeTo(db, itemkit::MakeType(kItemValuable, "gem"));
    itemkit::AddTypeTo(db, itemkit::MakeType(kItemMoney, "gold", 1000));
    // One ring, two bag gems in rows 0 and 1, two belt gems in slots 0 and 1, and 30 pieces of
    // money. Growing the bag only makes room; the count is set by hand before the entries are
    // written.
    auto fill = [&](Being& b) {
        b.inventory.equipment[kSlotRing1] = itemkit::MakeItem(ring, 1, 1);
        ASSERT_TRUE(b.inventory.bag.Grow(2));
        b.inventory.bag.count = 2;
        b.inventory.bag.data[0] = BagEntry{itemkit::MakeItem(gem, 1, 1), 3, 0};
        b.inventory.bag.data[1] = BagEntry{itemkit::MakeItem(gem, 1, 1), 3, 1};
        b.inventory.belt[0].kind = kBeltItem;
        b.inventory.belt[0].item = itemkit::MakeItem(gem, 1, 1);
        b.inventory.belt[1].kind = kBeltItem;
        b.inventory.belt[1].item = itemkit::MakeItem(gem, 1, 1);
        b.money = 30;
    };
    fill(*victim);
    // Any player's party makes the victim a companion; this one belongs to player 1.
    victim->partyLeader = 1;
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    int gems = 0, rings = 0, money = 0;
    for (const ItemOnGround& g : level->groundItems) {
        gems += g.item.type == gem;
        rings += g.item.type == ring;
        // Whatever is neither gem nor ring must be money, since these are the three types
        // registered here. The 30 pieces fit in one pile of up to 1000.
        money += g.item.type != gem && g.item.type != ring;
    }
    EXPECT_EQ(gems, 2) << "bag row 0 and belt slot 0";
    EXPECT_EQ(rings, 0) << "no equipment slot is a first place";
    EXPECT_EQ(money, 1) << "all the money";
    EXPECT_TRUE(victim->inventory.equipment[kSlotRing1].IsEmpty()) << "taken and gone";

    // A being of no player's party drops from every place.
    level->groundItems.count = 0;
    Being& monster = AddBeing(*level, 21, 300, 70);
    monster.health = 0;
    fill(monster);
    EXPECT_TRUE(engine.KillBeing(0, 21, -1));
    // One ring, two gems from the bag, two from the belt and one pile of money make 6.
    EXPECT_EQ(level->groundItems.count, 6u);
}

TEST_F(DeathTest, ACompanionsDeathIsReportedAndItsPlayerTakesBackTheirCharacter)
{
    std::snprintf(victim->name, sizeof victim->name, "Brom");
    victim->partyLeader = 0;
    SetPlayer(0, *level, 20);
    AddBeing(*level, 0, 300, 50);
    // Clears the player's control of the victim, so the first death is that of a plain companion;
    // control is tested with the second being.
    victim->playerSlot = -1;
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"Brom has fallen");

    // A being the player controls hands control back.
    Being& charmed = AddBeing(*level, 22, 300, 90);
    charmed.health = 0;
    charmed.playerSlot = 0;
    game.trace.clear();
    EXPECT_TRUE(engine.KillBeing(0, 22, -1));
    // A single line, giving player 0 its own character, being 0, in place of the fallen 22.
    EXPECT_EQ(Trace("player being"), std::vector<std::string>{"player being 0 0"});
}

TEST_F(DeathTest, ARespawningBeingIsScheduledOnce)
{
    ASSERT_TRUE(level->map->spawns.Grow(1));
    // Grow reserves space without raising the count, so the spawn is added to the count by hand
    // and then initialised.
    ++level->map->spawns.count;
    level->map->spawns.data[0] = BeingSpawn();
    level->map->spawns.data[0].period = 10;
    level->map->spawns.data[0].nextSpawn = -1;
    // Ties the victim to spawn 0; the link lets its death set that spawn's next time.
    victim->behaviour.spawnIndex = 0;
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    EXPECT_GT(level->map->spawns.data[0].nextSpawn, 0);
    // Back to the unscheduled value, so that a second scheduling by the repeated death would show.
    level->map->spawns.data[0].nextSpawn = -1;
    game.dying.insert(victim);
    EXPECT_TRUE(engine.KillBeing(0, 20, -1));
    EXPECT_EQ(level->map->spawns.data[0].nextSpawn, -1);
}

// The item is passed by reference and ownership follows the result: on success the caller's record
// is emptied, on failure it is left as it was. The last argument decides what happens when the bag
// has no room.
TEST_F(DeathTest, GivingAnItem)
{
    ItemRecord empty;
    EXPECT_FALSE(engine.GiveItem(0, 20, empty, 0));
    const int gem = itemkit::AddTypeTo(db, itemkit::MakeType(kItemValuable, "gem"));
    ItemRecord item = itemkit::MakeItem(gem, 1, 1);
    EXPECT_FALSE(engine.GiveItem(0, 99, item, 0)) << "no such being";
    EXPECT_TRUE(engine.GiveItem(0, 20, item, 0));
    EXPECT_TRUE(item.IsEmpty());
    ASSERT_EQ(victim->inventory.bag.count, 1u);

    // An item wider than the bag never fits its grid.
    ItemType wide = itemkit::MakeType(kItemValuable, "banner");
    wide.width = 9;
    const int banner = itemkit::AddTypeTo(db, wide);
    item = itemkit::MakeItem(banner, 1, 1);
    // With 2 the call gives up when the grid has no place; with 0, two lines on, the same banner
    // is accepted.
    EXPECT_FALSE(engine.GiveItem(0, 20, item, 2)) << "no fallback";
    EXPECT_EQ(item.type, banner) << "the caller keeps it";
    EXPECT_TRUE(engine.GiveItem(0, 20, item, 0));
    EXPECT_TRUE(item.IsEmpty());
    ASSERT_EQ(victim->inventory.bag.count, 2u) << "appended below the list";
    EXPECT_EQ(victim->inventory.bag.data[1].item.type, banner);

    // A player's being gets it at its feet.
    Being& own = AddBeing(*level, 0, 200, 50);
    SetPlayer(0, *level, 0);
    item = itemkit::MakeItem(banner, 1, 1);
    // The same banner that was appended to the victim's bag goes to the ground here, and the
    // character's bag stays empty.
    EXPECT_TRUE(engine.GiveItem(0, 0, item, 0));
    ASSERT_EQ(level->groundItems.count, 1u);
    EXPECT_EQ(level->groundItems.data[0].item.type, banner);
    EXPECT_TRUE(own.inventory.bag.count == 0);
}

} // namespace
