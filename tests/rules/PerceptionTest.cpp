/*
 * Checks the pass that decides which beings see and hear each other. Tests place beings, run
 * UpdatePerception and read the level's relation matrix, where the row is the observer, the column
 * is the observed being, and each word joins a distance with flag bits. Words carry over from one
 * pass to the next and influence it, so the order of moves and passes within a test matters. Two
 * tests run the same random scene with and without the pass's shortcuts and require equal results.
 * Others cover side effects, such as broken invisibility, messages, last known positions and
 * fading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "rules/PerceptionOptions.h"
#include "tests/rules/RulesKit.h"
#include "tests/scene/KitLog.h"

namespace {

constexpr uint32_t kSeen = kRelationSeen;
constexpr uint32_t kHeard = kRelationHeard;

class PerceptionTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        // The level is 1200 by 200 pixels. Its one wall stands in column 10, rows 5 to 7, which is
        // x 400 to 439 and y 100 to 159; beings in the upper rows have a clear line along the
        // whole width.
        level = &MakeLevel(1, {
                                  "..............................",
                                  "..............................",
                                  "..............................",
                                  "..............................",
                                  "..............................",
                                  "..........#...................",
                                  "..........#...................",
                                  "..........#...................",
                                  "..............................",
                                  "..............................",
                              });
        game.texts["Discreet_Discovered"] = u"You have been discovered.";
    }
    // Row a observes column b, so Word(20, 21) is what being 20 knows of being 21 and may differ
    // from Word(21, 20).
    uint32_t Word(int a, int b) const { return level->relations[a][b]; }
    // Keeps the top four bits, so that flag checks do not depend on the distance stored below
    // them.
    uint32_t Flags(int a, int b) const { return level->relations[a][b] & 0xF0000000u; }
    // true runs the pass at once, whatever the timer says.
    void Pass() { engine.UpdatePerception(true); }
    // Returns void because ASSERT_GE needs that; a failure leaves this helper only. With kind 0
    // the effect just changes the attribute by value, while the other kinds act by themselves. It
    // never expires, so it holds across the passes of a test.
    static void Effect(Being& being, int kind, int parameter, int attribute = kAttrNone, float value = 0)
    {
        const int added = being.AddEffect(kind, parameter, kNotFromItem, attribute, kModeAdd, -1, value, kNever, 0, 0, 0, 0);
        ASSERT_GE(added, 0);
    }

    Level* level = nullptr;
};

TEST_F(PerceptionTest, DistancesCountVerticalPixelsTwice)
{
    AddBeing(*level, 20, 100, 30);
    AddBeing(*level, 21, 100, 40);
    AddBeing(*level, 22, 130, 70);
    Pass();
    // 10 pixels of height count as 20.
    EXPECT_EQ(Word(20, 21) & kRelationDistance, 20u);
    EXPECT_EQ(Word(21, 20) & kRelationDistance, 20u);
    EXPECT_EQ(Word(20, 22) & kRelationDistance, 85u) << "sqrt(30^2 + 4 x 40^2) = 85.4";
    EXPECT_EQ(Word(20, 20), kSeen) << "every being sees itself at distance 0";
}

// Distances measured a row at a time are the plain pass's at every scale
// of coordinates (each way of computing them, their limits, the cap and
// negative centres), with skipped observers (dead, in a conversation)
// whose pairs keep their old distances, and roots that lie just below or at
// a whole number.
TEST_F(PerceptionTest, DistancesMatchThePlainPassAtEveryScale)
{
    // The scales sit 12 on either side of 1 << 15 and 1 << 24 because coordinates stay 10 short of
    // the scale. With (1 << 15) + 12 they run from -32770 to 32769, just past the power of two;
    // with (1 << 15) - 12 they end at 32745, just within it.
    const int scales[] = {1 << 10, (1 << 15) - 12, (1 << 15) + 12, (1 << 24) - 12, (1 << 24) + 12, 1 << 29};
    for (int scale : scales) {
        SCOPED_TRACE(testing::Message() << "coordinates within " << scale);
        auto run = [&](bool shortcuts, int slot) {
            UsePerceptionShortcuts(shortcuts);
            // Seeded by the scale alone, so that both runs place the same crowd.
            std::mt19937 rng{uint32_t(scale)};
            // Gives -scale + 10 to scale - 11, for example -1014 to 1013 at the first scale. The
            // remainder is unsigned and must become a signed 64-bit value before the subtraction,
            // or it could not go negative.
            auto coordinate = [&] { return int(int64_t(rng() % (2 * uint32_t(scale) - 20)) - scale + 10); };
            Level& lv = MakeLevel(slot, {"...."});
            std::vector<int> indices;
            for (int n = 0; n < 45; ++n) {
                // Six slots in use, then two empty: 20 to 25, 28 to 33, and so on up to 78. Work
                // done on neighbouring slots thus meets both full runs and gaps.
                const int index = 20 + n + n / 6 * 2; // runs of neighbouring slots
                Being& b = AddBeing(lv, index, coordinate(), coordinate());
                indices.push_back(index);
                // Fills the being's row and column with a recognisable value. Skipped observers
                // must still show it afterwards, and a word wrongly left alone or wrongly written
                // makes the two runs differ.
                for (int a = 0; a < Level::kBeingSlots; ++a)
                    lv.relations[index][a] = lv.relations[a][index] = 0x0ABCDEFu; // an old distance
                // Beings 4, 13, 22, 31 and 40 are dead, and 6, 17, 28 and 39 are talking, so nine
                // observers are skipped.
                if (n % 9 == 4)
                    b.health = 0;
                if (n % 11 == 6)
                    b.behaviour.conversationPartner = 0;
            }
            // Square roots at, just above and just below whole numbers.
            const int x = coordinate() / 2, y = coordinate() / 2;
            // 256 at the smallest scale, about 8190 around 1 << 15, and 40000 from there on.
            const int root = std::min(scale / 4, 40000);
            AddBeing(lv, 205, x, y);
            AddBeing(lv, 206, x + root, y);              // root^2
            AddBeing(lv, 207, x + 2 * root - 1, y + 1);  // (2 root - 1)^2 + 4
            AddBeing(lv, 208, x - 12, y + 2);            // 160: between 12^2 and 13^2
            AddBeing(lv, 209, x + 3 * root, y - 2 * root); // 25 root^2
            indices.insert(indices.end(), {205, 206, 207, 208, 209});
            // Centres along (3, -2) from the origin: whole distances of 5
            // per step, whose float square roots fall just below them.
            const int steps[] = {0, 4635, -4645, 4699, -4709, 4763, 4827, -4891, 5487, -5521};
            for (int n = 0; n < int(std::size(steps)); ++n) {
                // Vertical pixels count twice, so the distance from the origin is sqrt(9 + 16) = 5
                // times the step: 4635 gives 23175.
                AddBeing(lv, 120 + n, 3 * steps[n], -2 * steps[n]);
                indices.push_back(120 + n);
            }
            Pass();
            std::vector<uint32_t> words;
            // Takes the whole matrix, including slots without a being, so that a write outside the
            // crowd also shows.
            for (int a = 0; a < Level::kBeingSlots; ++a)
                for (int b = 0; b < Level::kBeingSlots; ++b)
                    words.push_back(lv.relations[a][b] & kRelationDistance);
            const uint32_t between = lv.relations[205][206] & kRelationDistance;
            // Empties the level so that this crowd is not there for the passes of the next run.
            for (int index : indices)
                Remove(lv, index);
            return std::make_pair(words, between);
        };
        const auto quick = run(true, 2);
        const auto plain = run(false, 3);
        // The switch is global, so it is put back on for the tests that follow.
        UsePerceptionShortcuts(true);
        EXPECT_TRUE(quick.first == plain.first);
        // Equal results could be equally wrong, so one distance is checked against its known
        // value: beings 205 and 206 are exactly root pixels apart.
        EXPECT_EQ(quick.second, uint32_t(std::min(scale / 4, 40000)));
    }
}

// The limit depends on the previous pass: 400 px for a being not yet seen and 800 px for one that
// was. At 750 px the target is therefore kept at first, but after being lost at 850 px it stays
// unseen at the same 750 px.
TEST_F(PerceptionTest, SightRangeDoublesOnceSeen)
{
    Being& watcher = AddBeing(*level, 20, 100, 30, 241);
    Face(watcher, 4);
    Being& target = AddBeing(*level, 21, 550, 30, 240); // hostile, 450 px away, range 400
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
    // 350 px, inside the plain range.
    Place(target, 450, 30);
    Pass();
    EXPECT_EQ(Flags(20, 21), kSeen);
    Place(target, 850, 30); // 750 px: within twice the range
    Pass();
    EXPECT_EQ(Flags(20, 21), kSeen);
    Place(target, 950, 30);
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
    Place(target, 850, 30);
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u) << "once lost, the plain range holds again";
}

TEST_F(PerceptionTest, WallsFieldOfViewAndBlindness)
{
    Being& watcher = AddBeing(*level, 20, 300, 130, 241); // row 6, left of the wall in column 10
    Face(watcher, 4);                                       // facing right
    AddBeing(*level, 21, 500, 130, 240);                    // behind the wall
    AddBeing(*level, 22, 300, 30, 240);                     // above: outside a 60-degree half angle
    AddBeing(*level, 23, 300, 30 + 2, 241);                 // a friend there is seen all around
    // 50 across and 10 down give sqrt(50^2 + 20^2), about 53.
    AddBeing(*level, 24, 250, 120, 240);                    // close (under 100 px): seen whatever the facing
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
    EXPECT_EQ(Flags(20, 22), 0u);
    EXPECT_EQ(Flags(20, 23), kSeen);
    EXPECT_EQ(Flags(20, 24), kSeen);
    Face(watcher, 2); // facing up
    Pass();
    EXPECT_EQ(Flags(20, 22), kSeen);

    watcher.playerSlot = 0; // a player's being is not limited by its field of view
    // Facing down, away from being 22 above, which it must still see.
    Face(watcher, 6);
    Pass();
    EXPECT_EQ(Flags(20, 22), kSeen);

    Effect(watcher, 2, 10);
    // Blindness beats even closeness: being 24 is the one seen whatever the facing.
    Pass();
    EXPECT_EQ(Flags(20, 24), 0u) << "blind";
}

TEST_F(PerceptionTest, AForcedWordIsKeptForOnePass)
{
    Being& victim = AddBeing(*level, 20, 100, 30, 241);
    Face(victim, 0); // facing away
    AddBeing(*level, 21, 900, 30, 240);
    // Sets bits 31, 30 and 29. Being 21 is 800 px away and behind the victim, so nothing but the
    // forced word can make it perceived.
    level->relations[20][21] = 0xE0000000u;
    Pass();
    EXPECT_EQ(Flags(20, 21), kSeen | kHeard) << "the attacker is perceived, bit 29 cleared";
    // The first pass used up bit 29, so this one judges the pair by the normal rules and loses it.
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
}

TEST_F(PerceptionTest, HearingNeedsFootstepsRangeAndAClearLine)
{
    Being& listener = AddBeing(*level, 20, 300, 130, 241);
    Face(listener, 0); // facing left
    Being& walker = AddBeing(*level, 21, 450, 130, 240);
    walker.behaviour.footstep = 1;
    // The reach grows with the noise: 500 carries 300 px and 200 carries 120 px. The walker's 140
    // px lies between the two.
    walker.behaviour.noise = 500; // heard within 300 px
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u) << "the wall in between";
    // 70 pixels of height count as 140. Facing down at the same time keeps the listener from
    // seeing it, so the flag can come from hearing alone.
    Place(walker, 300, 60); // 140 px above, behind the listener's back
    Face(listener, 6);
    Pass();
    EXPECT_EQ(Flags(20, 21), kHeard);
    walker.behaviour.noise = 200; // 120 px
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
    walker.behaviour.noise = 500;
    // Loud enough again, so silence here is due to the missing footstep. The pass does not clear
    // the footstep itself, which is why it served several passes above.
    walker.behaviour.footstep = 0;
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
}

TEST_F(PerceptionTest, StealthAgainstPartyPerception)
{
    Being& guard = AddBeing(*level, 20, 100, 30, 241);
    Face(guard, 4);
    Being& thief = AddBeing(*level, 21, 300, 30, 240);
    // Within range and in front of the guard, so the stealth of 50 is what hides the thief.
    Effect(thief, 0, 0, kAttrStealth, 50);
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
    Being& friendGuard = AddBeing(*level, 22, 100, 190, 241);
    // 60 would beat the stealth of 50 if the two guards shared their perception.
    Effect(friendGuard, 0, 0, kAttrPerception, 60);
    guard.partyLeader = 241;
    Pass();
    // Side bytes 240 and above are no party: the friend's perception does not help.
    EXPECT_EQ(Flags(20, 21), 0u);
    Effect(guard, 0, 0, kAttrPerception, 60);
    Pass();
    EXPECT_EQ(Flags(20, 21), kSeen);
    // Once seen, stealth no longer hides the thief.
    Effect(thief, 0, 0, kAttrStealth, 100);
    // The effects add up to a stealth of 150, far above the guard's perception, but the pair was
    // already seen in the last pass.
    Pass();
    EXPECT_EQ(Flags(20, 21), kSeen);
}

TEST_F(PerceptionTest, InvisibilityEndsWhenDiscoveredByAStranger)
{
    Being& guard = AddBeing(*level, 20, 100, 30, 241);
    Face(guard, 4);
    Being& thief = AddBeing(*level, 21, 300, 30, 240);
    Effect(thief, 14, 30); // invisibility of strength 30
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
    EXPECT_TRUE(thief.HasEffectKind(14));
    // A perception of 40 beats the strength of 30. Discovery removes the effect itself, so the
    // thief becomes visible to others as well.
    Effect(guard, 0, 0, kAttrPerception, 40);
    Pass();
    EXPECT_EQ(Flags(20, 21), kSeen);
    EXPECT_FALSE(thief.HasEffectKind(14));

    // Inside one party the effect stays (the guard is out of range).
    Remove(*level, 21);
    // The companion faces the player, 80 px below, and its perception of 40 beats the strength of
    // 30 here too. The shared side 0 is what saves the effect.
    Being& companion = AddBeing(*level, 22, 700, 150, 0);
    Face(companion, 6);
    Effect(companion, 0, 0, kAttrPerception, 40);
    Being& player = AddBeing(*level, 0, 700, 190, 0);
    Effect(player, 14, 30);
    Pass();
    EXPECT_TRUE(player.HasEffectKind(14));
    EXPECT_EQ(Flags(22, 0) & kSeen, kSeen);
}

TEST_F(PerceptionTest, ADiscreetPlayerIsDiscoveredByACleverEnemy)
{
    Being& player = AddBeing(*level, 0, 300, 30, 0);
    SetPlayer(0, *level, 0);
    SetSkill(player, 98, 5);
    // A reference into the player's own skills, so the later change of strength reaches the same
    // active skill. State, activation time and strength are set by hand because SetSkill alone is
    // not relied on to switch it on.
    CharSkillEntry& skill = player.attribs.skills[98 - kFirstSkillId];
    skill.state = kSkillStateActive;
    skill.activationTime = 1;
    skill.strength = 5;
    ASSERT_TRUE(player.IsSkillActive(98));
    Being& guard = AddBeing(*level, 20, 100, 30, 241);
    Face(guard, 4);
    player.attribs.atts[kAttrIntelligence] = 1;
    guard.attribs.atts[kAttrIntelligence] = 1;
    // The guard's intelligence must not exceed the skill's strength of 5, or the first pass would
    // already discover the player.
    ASSERT_LE(guard.GetAttribute(kAttrIntelligence), 5);
    Pass();
    EXPECT_EQ(Flags(20, 0), 0u) << "strong enough: simply not perceived";
    EXPECT_TRUE(player.IsSkillActive(98));
    EXPECT_TRUE(game.console.lines.empty());

    // With no strength left, the guard's intelligence is enough: the pass ends the skill and tells
    // the player in the colour of message kind 1.
    skill.strength = 0;
    Pass();
    EXPECT_EQ(Flags(20, 0), kSeen);
    EXPECT_FALSE(player.IsSkillActive(98));
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"You have been discovered.");
    EXPECT_EQ(game.console.lines[0].second, GetMessageColour(1));
}

TEST_F(PerceptionTest, CompanionsPerceiveWhatTheirLeaderPerceives)
{
    Being& leader = AddBeing(*level, 0, 100, 30, 0);
    Face(leader, 4);
    // Side byte 0 makes being 0 its leader.
    Being& companion = AddBeing(*level, 20, 100, 60, 0);
    Effect(companion, 2, 10); // blind
    AddBeing(*level, 30, 300, 30, 241);
    Pass();
    EXPECT_EQ(Flags(0, 30), kSeen);
    // A blind being cannot have seen it, so the flag must come from the leader's row.
    EXPECT_EQ(Flags(20, 30), kSeen);
}

TEST_F(PerceptionTest, ALostTargetLeavesItsLastKnownPosition)
{
    Being& hunter = AddBeing(*level, 20, 100, 30, 241);
    Face(hunter, 4);
    Being& prey = AddBeing(*level, 21, 300, 30, 240);
    hunter.behaviour.targetBeing = 21;
    Pass();
    EXPECT_EQ(Flags(20, 21), kSeen);
    Place(prey, 1100, 30);
    Pass();
    EXPECT_EQ(Flags(20, 21), 0u);
    // The place recorded is where the prey stands when the pass loses it, 1100, not 300 where it
    // was last seen.
    EXPECT_EQ(hunter.behaviour.lastKnownTarget.x, 1100);
    EXPECT_EQ(hunter.behaviour.lastKnownTarget.y, 30);
}

TEST_F(PerceptionTest, DeadAndTalkingObserversAreSkipped)
{
    Being& dead = AddBeing(*level, 20, 100, 30, 241);
    Face(dead, 4);
    AddBeing(*level, 21, 300, 30, 240);
    dead.health = 0;
    // An arbitrary word that a measured pair would not keep: the real distance is 200.
    level->relations[20][21] = 12345;
    Pass();
    EXPECT_EQ(Word(20, 21), 12345u) << "a dead non-player being is not measured";
    // Alive again, so now the conversation alone must stop the measuring.
    dead.health = 50;
    dead.behaviour.conversationPartner = 21;
    Pass();
    EXPECT_EQ(Word(20, 21), 12345u);
}

TEST_F(PerceptionTest, TheTimerRunsThePassEveryTwoHundredMilliseconds)
{
    AddBeing(*level, 20, 100, 30);
    AddBeing(*level, 21, 100, 40);
    engine.clock = 1000;
    // 1000 - 900 is 100 ms, too soon, so the word stays 0. A timer of 800 makes it exactly 200 ms,
    // which is enough, and the pass then stores the clock as its new start.
    engine.perceptionTimer = 900;
    engine.UpdatePerception(false);
    EXPECT_EQ(Word(20, 21), 0u);
    engine.perceptionTimer = 800;
    engine.UpdatePerception(false);
    EXPECT_NE(Word(20, 21), 0u);
    EXPECT_EQ(engine.perceptionTimer, 1000);
}

TEST_F(PerceptionTest, AClientRefreshesOnlyTheLocalBeingsRowAndColumn)
{
    Being& mine = AddBeing(*level, 0, 100, 30, 0);
    Face(mine, 4);
    SetPlayer(0, *level, 0);
    AddBeing(*level, 20, 200, 30, 241);
    AddBeing(*level, 21, 300, 30, 241);
    // A network game without the server flag makes this side a client.
    game.network = true;
    Pass();
    EXPECT_EQ(Word(0, 20) & kRelationDistance, 100u);
    EXPECT_EQ(Word(20, 0) & kRelationDistance, 100u);
    EXPECT_EQ(Flags(0, 20), kSeen);
    EXPECT_EQ(Word(20, 21), 0u) << "other pairs are the server's";
    // The column gets its distance but no flags: whether others perceive the local being is not
    // decided here.
    EXPECT_EQ(Flags(20, 0), 0u);
}

TEST_F(PerceptionTest, FadesMoveOneAlphaUnitPerThreeMilliseconds)
{
    Being& mine = AddBeing(*level, 0, 100, 30, 0);
    SetPlayer(0, *level, 0);
    Being& stranger = AddBeing(*level, 20, 1100, 170, 241); // unseen: fades out
    Being& friendly = AddBeing(*level, 21, 150, 30, 0);
    Effect(friendly, 14, 10); // an invisible member of the party shows half
    // Starts above 0, since a fadeStart of 0 stands for no running fade. Fades follow this time,
    // in microseconds, rather than engine.clock.
    game.gameTime = 1000000;
    Pass();
    EXPECT_EQ(game.GetBeingAlpha(stranger), 255) << "the first call starts the fade";
    // 30000 / 3000 is 10 units, so 255 falls to 245. The 2000 added next is less than one unit.
    game.gameTime += 30000;
    engine.UpdatePerception(false);
    EXPECT_EQ(game.GetBeingAlpha(stranger), 245);
    game.gameTime += 2000;
    engine.UpdatePerception(false);
    EXPECT_EQ(game.GetBeingAlpha(stranger), 245) << "less than one unit";
    // Enough for more than 300 units where 245 are left, so the alpha has to stop at 0.
    game.gameTime += 1000000;
    engine.UpdatePerception(false);
    EXPECT_EQ(game.GetBeingAlpha(stranger), 0) << "no overshoot";
    EXPECT_EQ(game.GetBeingAlpha(friendly), 128);
    EXPECT_EQ(game.GetBeingAlpha(mine), 255);
    // Reaching the target and ending the fade take two calls: the first brings the alpha to 0, and
    // this one finds nothing left to do.
    engine.UpdatePerception(false);
    EXPECT_EQ(stranger.behaviour.fadeStart, 0) << "at its target the fade ends";
}

// The pass's shortcuts (distances a row at a time, candidates picked from
// the row's words, values read once a pass) change none of its results: on
// random levels and crowds (sides, ranges, stealth, invisibility, effects
// that apply by chance, discreet players, targets, dead, incapacitated,
// blind and all-seeing beings, beings without a place, forced words, walls),
// crowded or spread out and moved between passes, every word of the
// relation matrix and every side effect match the full test of every pair.
TEST_F(PerceptionTest, ShortcutsGiveThePlainPassesResults)
{
    struct Outcome {
        // Holds the matrices of all the passes one after another, so a difference that a later
        // pass would cover up is still found.
        std::vector<uint32_t> words;
        std::vector<int> lastKnown, invisible, discreet;
        size_t messages = 0, reports = 0;
        int nextRoll = 0;
        bool operator==(const Outcome&) const = default;
    };
    struct Shape {
        int cols, rows, beings;
    };
    auto run = [&](uint32_t seed, const Shape& shape, bool shortcuts, int slot) {
        UsePerceptionShortcuts(shortcuts);
        // The game's own generator rolls the chances, while rng below builds the scene. Both start
        // from the seed, so the two runs get the same scene and the same rolls.
        GameSRand(seed);
        const size_t messagesBefore = game.console.lines.size();
        std::mt19937 rng(seed);
        // Gives 0 to n - 1. Every call moves the generator on, so adding or reordering a pick
        // changes the whole scene after it.
        auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
        std::vector<std::string> picture(size_t(shape.rows), std::string(size_t(shape.cols), '.'));
        // One wall for every 40 cells: 7 in the small shape and 240 in the large one. Each is 1 to
        // 8 cells long and is cut off at the edge.
        for (int wall = 0; wall < shape.cols * shape.rows / 40; ++wall) {
            const bool across = pick(2) != 0;
            int c = pick(shape.cols), r = pick(shape.rows);
            for (int n = 1 + pick(8); n > 0 && c < shape.cols && r < shape.rows; --n, across ? ++c : ++r)
                picture[size_t(r)][size_t(c)] = '#';
        }
        // Doors in the walls of some levels: one that stops sight, one
        // that lets it through and cells naming a missing object (which let
        // it through and are reported at each asking).
        if (seed % 2 == 0)
            for (int door = 0; door < shape.cols * shape.rows / 100; ++door)
                picture[size_t(pick(shape.rows))][size_t(pick(shape.cols))] = "AaC"[pick(3)];
        // There is just one object, so the letter C, the third, has no object behind it.
        Level& lv = MakeLevel(slot, picture, {ruleskit::ObjectSpec{IAObj::kDoor, IAObj::kOpen}});
        const int width = shape.cols * 40, height = shape.rows * 20;
        // The player's party, another player's, the sides of the side
        // table and a leader byte that names no side.
        const uint8_t sides[] = {0, 0, 1, 240, 241, 241, 242, 245, 246, 30};
        game.worldMode = seed % 4 == 3 ? 2 : 0; // the players' parties fight each other
        std::vector<int> indices;
        for (int n = 0; n < shape.beings; ++n) {
            // The first being is the player's in slot 0; the others fill the slots from 16 on, up
            // to 214 in the larger shape.
            const int index = n == 0 ? 0 : 15 + n;
            Being& b = AddBeing(lv, index, pick(width), pick(height), sides[pick(int(std::size(sides)))]);
            indices.push_back(index);
            b.attribs.VisRange = 50 + pick(500);
            b.attribs.HearRange = pick(400);
            // Crowded around 0, 90 and 180 degrees, where an angle test changes its behaviour, and
            // with one value beyond each end.
            const int halfWidths[] = {-1, 0, 1, 2, 3, 30, 45, 60, 89, 90, 91, 120, 177, 178, 179, 180, 181};
            b.attribs.VisAngle = halfWidths[pick(int(std::size(halfWidths)))];
            b.behaviour.noise = pick(600);
            b.behaviour.footstep = uint8_t(pick(2));
            // May name the empty slot 15 or the being itself, cases the pass has to cope with.
            b.behaviour.targetBeing = pick(3) == 0 ? 15 + pick(shape.beings) : -1;
            Face(b, pick(8));
            if (pick(6) == 0)
                Effect(b, 14, pick(60)); // invisible
            if (pick(5) == 0)
                Effect(b, 0, 0, kAttrStealth, float(pick(80)));
            if (pick(5) == 0)
                Effect(b, 0, 0, kAttrPerception, float(pick(80)));
            if (pick(7) == 0) {
                Effect(b, 0, 0, pick(2) ? kAttrStealth : kAttrPerception, float(pick(80)));
                // The effect just added is the last one. A chance of 1 to 99 makes it apply at
                // random, which uses up rolls of the game's generator.
                b.GetEffect(b.GetEffectCount() - 1).chance = uint8_t(1 + pick(99));
            }
            if (pick(15) == 0)
                Effect(b, 2, 0); // blind
            if (pick(10) == 0)
                Effect(b, std::array{22, 24, 27}[size_t(pick(3))], 0); // stigma, possession, protective circle
            if (pick(5) == 0)
                b.attribs.abils |= 8; // kept away by a protective circle
            if (index >= kPlayerCharacters && pick(5) == 0)
                b.playerSlot = pick(2); // controlled by a player (with or without a character here)
            if (pick(15) == 0)
                b.attribs.abils |= 1; // looks through stealth
            if (pick(8) == 0)
                b.health = 0;
            if (pick(20) == 0)
                b.behaviour.conversationPartner = 0;
            if (pick(25) == 0)
                game.frames.erase(&b); // not placed
            if (pick(6) == 0) {
                // Filled in directly, with strengths of 0 to 7, so that some discreet beings are
                // found out and others are not.
                CharSkillEntry& skill = b.attribs.skills[98 - kFirstSkillId];
                skill.points = 5;
                skill.state = kSkillStateActive;
                skill.activationTime = 1;
                skill.strength = pick(8);
            }
        }
        SetPlayer(0, lv, 0);
        Outcome out;
        // Begins after the level is built, so the reports counted below come from the passes.
        scenekit::LogCapture log;
        for (int pass = 0; pass < 6; ++pass) {
            // Changes a fifth as many pairs and places as there are beings, 12 or 40, before each
            // pass. This gives the pass old words that no longer fit the positions.
            for (int k = 0; k < shape.beings / 5; ++k) {
                const int a = indices[size_t(pick(shape.beings))], b = indices[size_t(pick(shape.beings))];
                // Half the rounds force a word, with or without the seen flag, and keep its other
                // bits.
                if (pick(2))
                    lv.relations[a][b] |= kRelationForced | (pick(2) ? kSeen : 0u);
                if (Being* moved = lv.GetBeing(indices[size_t(pick(shape.beings))]))
                    Place(*moved, pick(width), pick(height));
            }
            Pass();
            for (int a = 0; a < Level::kBeingSlots; ++a)
                for (int b = 0; b < Level::kBeingSlots; ++b)
                    out.words.push_back(lv.relations[a][b]);
        }
        for (int index : indices) {
            Being* b = lv.GetBeing(index);
            out.lastKnown.push_back(b->behaviour.lastKnownTarget.x);
            out.lastKnown.push_back(b->behaviour.lastKnownTarget.y);
            out.invisible.push_back(b->HasEffectKind(14));
            out.discreet.push_back(b->IsSkillActive(98));
        }
        out.messages = game.console.lines.size() - messagesBefore;
        const std::string text = log.Text();
        for (size_t at = text.find("Too large door"); at != std::string::npos; at = text.find("Too large door", at + 1))
            ++out.reports;
        // The next number tells whether both runs drew equally often: one roll more or less would
        // put the sequences out of step.
        out.nextRoll = GameRand();
        for (int index : indices)
            Remove(lv, index);
        return out;
    };
    // 60 beings on 1200 by 200 pixels are crowded, while 200 on 4800 by 1600 are mostly far apart.
    const Shape shapes[] = {{30, 10, 60}, {120, 80, 200}};
    for (const Shape& shape : shapes) {
        for (uint32_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << shape.beings << " beings, seed " << seed);
            // Both runs differ in the shortcuts and the level slot alone.
            const Outcome quick = run(seed, shape, true, 2);
            const Outcome plain = run(seed, shape, false, 3);
            UsePerceptionShortcuts(true);
            EXPECT_TRUE(quick.words == plain.words);
            EXPECT_EQ(quick.lastKnown, plain.lastKnown);
            EXPECT_EQ(quick.invisible, plain.invisible);
            EXPECT_EQ(quick.discreet, plain.discreet);
            EXPECT_EQ(quick.messages, plain.messages);
            EXPECT_EQ(quick.reports, plain.reports) << "the same cells were asked";
            // Even seeds place doors. Without a fair number of reports the comparison above would
            // prove little.
            if (seed % 2 == 0) {
                EXPECT_GT(plain.reports, 10u);
            }
            EXPECT_EQ(quick.nextRoll, plain.nextRoll) << "the same chances were rolled";
            // A being sees itself at distance 0, so the test for a distance leaves those words
            // out. These two counts make sure the random scenes hold both near and far pairs, as
            // equal but empty results would pass as well.
            const auto seen = std::count_if(plain.words.begin(), plain.words.end(),
                                            [](uint32_t w) { return (w & kRelationDistance) != 0 && (w & kSeen); });
            const auto far = std::count_if(plain.words.begin(), plain.words.end(),
                                           [](uint32_t w) { return (w & kRelationDistance) > 600; });
            EXPECT_GT(seen, 100) << "pairs in sight";
            EXPECT_GT(far, 1000) << "pairs out of every range";
        }
    }
}

} // namespace
