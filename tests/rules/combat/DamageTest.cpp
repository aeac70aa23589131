/*
 * Checks what one call of DamageBeing does to the victim and the attacker, from health and
 * floating numbers to defence, blood, hit reactions, flight and reflected pain, and then the
 * engine's helpers for hit chance, reach, handle positions and awareness. Fighters come from the
 * combat kit with full pools, a maximum health of 400 here, so the expected values are plain sums
 * from there. Where chance matters, the generator is seeded right before the blow, and no other
 * draw may come between. Loops remove their beings at the end of a row so that effects and wounds
 * do not carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "chargfx/moves/MovesDatabase.h"
#include "tests/rules/combat/CombatKit.h"

namespace {


class DamageTest : public combatkit::CombatFixture {
protected:
    // Collects the numbers shown over one being, in the order they appeared. Negative ones are
    // damage, positive ones healing.
    std::vector<int> Floating(int being)
    {
        std::vector<int> values;
        for (const auto& f : game.floating)
            if (f.first == being)
                values.push_back(f.second);
        return values;
    }
    // Counts the effects of one kind, since a being can carry several of the same kind at once, as
    // blood does.
    int Count(Being& b, int kind)
    {
        int n = 0;
        for (int i = 0; i < b.GetEffectCount(); ++i)
            n += b.GetEffect(i).kind == kind ? 1 : 0;
        return n;
    }
    void GiveGfx(Being& b) { b.gfx = std::make_unique<beingkit::FakeGfx>("victim", kGfxFullLoad); }
};

TEST_F(DamageTest, TheFlagMatrix)
{
    // The last damage is set to 77 before each blow, so 77 in a row means that the call left it
    // alone. Flags add up: 5 is 4 and 1, 6 is 4 and 2, 12 is 8 and 4.
    struct Case {
        const char* what;
        int health, amount, type, flags;
        int health2, lastDamage, shown; // shown 0: no number
        bool killed;
    };
    // The number shown is what the health really lost or gained: a blow of 90 at health 50 shows
    // -50, and healing 30 at 390 shows 10 because the maximum is 400.
    const Case cases[] = {
        {"damage", 100, -30, 0, 4, 70, 30, -30, false},
        {"flag 1 keeps the last damage", 100, -30, 0, 5, 70, 77, -30, false},
        {"fire is halved", 100, -30, 1, 4, 85, 15, -15, false},
        {"flag 2 is raw", 100, -30, 1, 6, 70, 30, -30, false},
        {"exactly the health kills", 50, -50, 0, 4, 0, 50, -50, true},
        {"one point less leaves 1", 50, -49, 0, 4, 1, 49, -49, false},
        {"more than the health", 50, -90, 0, 4, 0, 50, -50, true},
        {"a dead victim is left alone", 0, -10, 0, 4, 0, 77, 0, false},
        {"flag 8 does not let a dead one be hurt", 0, -10, 0, 12, 0, 77, 0, false},
        {"healing", 100, 30, 0, 0, 130, 77, 30, false},
        {"healing stops at the maximum", 390, 30, 0, 0, 400, 77, 10, false},
        {"healing at full health shows nothing", 400, 30, 0, 0, 400, 77, 0, false},
        {"a dead one is not healed", 0, 400, 0, 0, 0, 77, 0, false},
        {"flag 8 heals a dead one", 0, 400, 0, 8, 400, 77, 400, false},
    };
    for (const Case& c : cases) {
        Being& b = Fighter(20);
        // Halves damage of type 1 and leaves type 0 as it is, so a blow of 30 costs 15 unless flag
        // 2 asks for the raw amount.
        b.attribs.imunities[1] = 50;
        b.health = c.health;
        b.behaviour.lastDamage = 77;
        game.floating.clear();
        engine.DamageBeing(0, 20, -1, c.amount, c.type, c.flags);
        EXPECT_EQ(b.health, c.health2) << c.what;
        EXPECT_EQ(b.behaviour.lastDamage, c.lastDamage) << c.what;
        EXPECT_EQ(Floating(20), c.shown ? std::vector<int>{c.shown} : std::vector<int>{}) << c.what;
        if (c.killed) {
            // A death may show in two ways, as an entry among the dying or as input 20 sent to
            // play it, and either one will do. The 20 here is the input, not the being's number.
            EXPECT_TRUE(game.dying.count(&b) != 0 || std::any_of(game.inputs.begin(), game.inputs.end(),
                                                                   [](const auto& i) { return i.input == 20; }))
                << c.what << ": the death plays";
        }
        Remove(*level, 20);
    }
}

TEST_F(DamageTest, InvincibleInvulnerableAndNothingLeft)
{
    Being& player = Fighter(3);
    SetPlayer(3, *level, 3);
    Being& other = Fighter(20);
    // The switch is checked with the same blow at a player's being and at another one, to show
    // that it covers the first and not the second.
    game.invincible = true;
    engine.DamageBeing(0, 3, -1, -30, 0, 4);
    EXPECT_EQ(player.health, 400) << "the invincible switch protects the players";
    player.health = 300;
    engine.DamageBeing(0, 3, -1, 30, 0, 0);
    EXPECT_EQ(player.health, 330) << "healing goes on";
    engine.DamageBeing(0, 20, -1, -30, 0, 4);
    EXPECT_EQ(other.health, 370) << "others are hurt";
    game.invincible = false;
    engine.DamageBeing(0, 3, -1, -30, 0, 4);
    EXPECT_EQ(player.health, 300);
    EXPECT_NE(game.players[3].flags & 8, 0u) << "a player character's slot is marked changed";

    game.floating.clear();
    GiveGfx(other);
    const int shield = AddEffect(other, 36);
    // Flags 0 rather than 4 leave hit reactions possible, so this is a full blow that the effect
    // has to stop.
    engine.DamageBeing(0, 20, -1, -30, 0, 0);
    EXPECT_EQ(other.health, 370) << "invulnerable";
    // Without this the invulnerability would still stop the next blow, and the multiplier of 0
    // would go untested.
    other.RemoveEffect(shield);
    other.AddEffect(0, 0, kNotFromItem, 17, kModeMultiply, -1, 0.0f, kNever, 0, 0, 0, 0);
    engine.DamageBeing(0, 20, -1, -30, 0, 0);
    EXPECT_EQ(other.health, 370) << "a multiplier of 0";
    EXPECT_TRUE(game.floating.empty());
    EXPECT_EQ(Count(other, 37), 0) << "no blood";
}

TEST_F(DamageTest, DefenceAbsorbsPartOfTheBlowWithStamina)
{
    struct Case {
        int skillLevel, rank, stamina;
        int health, staminaAfter;
    };
    // A blow of 100 costs 70 health in the first row and 84 in the third. The stamina falls by the
    // absorbed points plus the health lost: 200 - 43 - 70 = 87 and 200 - 50 - 84 = 66. With 10
    // stamina just 10 of the 43 points are covered, and the health lost rises to 94.
    const Case cases[] = {
        {10, 2, 200, 330, 87}, // 43 % absorbed, 30 % taken off
        {10, 2, 10, 306, 0},   // too little stamina: only 10 of 43
        {3, 1, 200, 316, 66},  // half absorbed, 16 % taken off
        {3, 1, 0, 300, 0},     // no stamina, no defence
    };
    for (const Case& c : cases) {
        Being& b = Fighter(20);
        Train(b, 93, c.skillLevel, c.rank);
        b.stamina = c.stamina;
        engine.DamageBeing(0, 20, -1, -100, 0, 4);
        EXPECT_EQ(b.health, c.health) << c.skillLevel << " " << c.stamina;
        EXPECT_EQ(b.stamina, c.staminaAfter) << c.skillLevel << " " << c.stamina;
        Remove(*level, 20);
    }

    // At rank 4 a blow the stamina cannot cover leaves an attack penalty.
    Being& b = Fighter(20);
    // Skill level 20 matters for the size of the penalty, as the divisor is the level less 15: 86
    // / 5 = 17.2, kept as 17.
    Train(b, 93, 20, 4);
    b.health = 50;
    b.stamina = 5;
    engine.DamageBeing(0, 20, -1, -100, 0, 4);
    EXPECT_EQ(b.health, 0);
    const int penalty = b.FindEffectByAttribute(22);
    ASSERT_GE(penalty, 0);
    EXPECT_FLOAT_EQ(b.GetEffect(penalty).value, -17.0f); // twice the 43 points too many, / (20 - 15)
    // The penalty runs for 20 seconds, and it is left even though this blow kills.
    EXPECT_EQ(b.GetEffect(penalty).endTime, rules.now + 20000);
}

TEST_F(DamageTest, SalvationTradesManaForLife)
{
    Being& b = Fighter(20);
    AddEffect(b, 28);
    b.health = 50;
    b.mana = 200;
    // Of the 80 points 49 can be taken from health and leave 1. Mana pays for the other 31 at two
    // points each, 62 in all.
    engine.DamageBeing(0, 20, -1, -80, 0, 4);
    EXPECT_EQ(b.health, 1);
    EXPECT_EQ(b.mana, 200 - 2 * 31);
    EXPECT_EQ(Floating(20), std::vector<int>{-49});

    b.health = 50;
    b.mana = 20;
    // 20 mana covers 10 points, so 70 are left against a health of 50. The mana is spent all the
    // same, and the last damage counts just the 50 that were there to lose.
    engine.DamageBeing(0, 20, -1, -80, 0, 4);
    EXPECT_EQ(b.health, 0) << "half the mana softens the blow but does not save";
    EXPECT_EQ(b.mana, 0);
    EXPECT_EQ(b.behaviour.lastDamage, 50);
}

TEST_F(DamageTest, Blood)
{
    Being& b = Fighter(20);
    GiveGfx(b);
    // The two bits from 26 up choose the blood: the value 1 gives the krev_cerna pictures, and 3,
    // used for the second being below, gives none.
    b.attribs.abils = 1 << 26;
    engine.DamageBeing(0, 20, -1, -200, 0, 4); // half the maximum: both pictures
    EXPECT_EQ(Count(b, 37), 2);
    std::vector<std::string> paths;
    for (int i = 0; i < b.GetEffectCount(); ++i)
        if (b.GetEffect(i).kind == 37 && b.GetEffect(i).animations != nullptr)
            paths.push_back(b.GetEffect(i).animations->frontPath);
    // The order of the effects is not part of the test, so the paths are sorted by their last six
    // characters, which are _1.ANI and _2.ANI.
    std::sort(paths.begin(), paths.end(), [](const std::string& x, const std::string& y) {
        return x.substr(x.size() - 6) < y.substr(y.size() - 6);
    });
    ASSERT_EQ(paths.size(), 2u);
    for (const std::string& path : paths)
        EXPECT_EQ(path.rfind("Graphics\\fx\\krev_cerna", 0), 0u) << path;
    EXPECT_NE(paths[0].find("_1.ANI"), std::string::npos) << paths[0];
    EXPECT_NE(paths[1].find("_2.ANI"), std::string::npos) << paths[1];

    // Adds a third blood effect by hand to reach the limit, so the blow that follows must leave
    // the count at 3.
    AddEffect(b, 37);
    engine.DamageBeing(0, 20, -1, -100, 0, 4);
    EXPECT_EQ(Count(b, 37), 3) << "three blood effects: no more";

    Being& ghost = Fighter(21);
    GiveGfx(ghost);
    ghost.attribs.abils = 3 << 26;
    engine.DamageBeing(0, 21, -1, -300, 0, 4);
    EXPECT_EQ(Count(ghost, 37), 0) << "both bits: no blood";
    // The whole blow of 300 landed, so the missing blood is not due to a blow that was stopped.
    EXPECT_EQ(ghost.health, 100);
}

TEST_F(DamageTest, HitReactionsAndSounds)
{
    for (bool reacts : {true, false}) {
        Fighter(20);
        game.inputs.clear();
        // The third draw of the blow decides on the reaction. Scaled to 0, 1 or 2, it makes the
        // victim react on 0, which is a draw of up to 10922, about one blow in three. SeedWhere
        // leaves the generator at the start of the seed it found, so the blow takes exactly the
        // tested draws.
        SeedWhere(3, [&](const std::vector<int>& d) { return (d[2] * 3 / 32768 == 0) == reacts; });
        engine.DamageBeing(0, 20, -1, -10, 0, 0);
        const bool sent = std::any_of(game.inputs.begin(), game.inputs.end(),
                                      [](const auto& input) { return input.being == 20 && input.input == 19; });
        EXPECT_EQ(sent, reacts);
        Remove(*level, 20);
    }
    Being& b = Fighter(20);
    game.inputs.clear();
    // The draw is again one that causes a reaction, so the silence below comes from flag 4.
    SeedWhere(3, [&](const std::vector<int>& d) { return d[2] * 3 / 32768 == 0; });
    engine.DamageBeing(0, 20, -1, -10, 0, 4);
    EXPECT_TRUE(game.inputs.empty()) << "flag 4: no reaction";
    EXPECT_EQ(b.health, 390);
}

TEST_F(DamageTest, FlightFromTheAttacker)
{
    // The victim flees when its health in percent falls below its cowardice plus the attacker's
    // authority, and the time follows from the health it has lost.
    struct Case {
        const char* what;
        int cowardice, authority, damage;
        bool fearless;
        bool flees;
        int64_t seconds;
    };
    // A blow of 250 leaves 150 of 400, which is 37 %, below 50, and the flight lasts 100 - 37 = 63
    // seconds. A blow of 170 leaves 57 %: too much for cowardice 50 alone, but below the 60 that
    // an authority of 10 makes of it, hence 43 seconds.
    const Case cases[] = {
        {"below its cowardice", 50, 0, 250, false, true, 63},
        {"above it", 50, 0, 100, false, false, 0},
        {"authority frightens", 50, 10, 170, false, true, 43},
        {"not a fearless one", 50, 10, 170, true, false, 0},
    };
    for (const Case& c : cases) {
        Being& victim = Fighter(20);
        Being& attacker = Fighter(21, 300, 180);
        victim.attribs.Cowardice = uint8_t(c.cowardice);
        victim.attribs.AIFlags = c.fearless ? 1 << 6 : 0;
        if (c.authority)
            Train(attacker, 83, c.authority, 1);
        engine.DamageBeing(0, 20, 21, -c.damage, 0, 4);
        EXPECT_EQ(victim.behaviour.state == 3, c.flees) << c.what;
        if (c.flees) {
            EXPECT_EQ(victim.behaviour.fleeEnd, int32_t(engine.GetTime() + c.seconds * 1000)) << c.what;
            EXPECT_EQ(victim.behaviour.fleeThreshold, c.cowardice + c.authority) << c.what;
            // The point to flee from is where the attacker stood, (300, 180).
            EXPECT_EQ(victim.behaviour.fleePoint.x, 300);
            EXPECT_EQ(victim.behaviour.fleePoint.y, 180);
        }
        Remove(*level, 20);
        Remove(*level, 21);
    }

    Being& victim = Fighter(20);
    Fighter(21);
    // The strength of the fear is compared with health points, not with a percentage: the blow of
    // 150 leaves 250, which is less than 300.
    AddEffect(victim, kEffectFear, kAttrNone, 0, 300);
    engine.DamageBeing(0, 20, 21, -150, 0, 4);
    EXPECT_EQ(victim.behaviour.state, 3) << "fear stronger than the health left";
    EXPECT_EQ(victim.behaviour.fleeEnd, int32_t(engine.GetTime() + 300000));

    Being& possessed = Fighter(22);
    // With cowardice 90 and 25 % of its health left this being would flee, so staying is the work
    // of the effect.
    possessed.attribs.Cowardice = 90;
    AddEffect(possessed, 25);
    engine.DamageBeing(0, 22, 21, -300, 0, 4);
    EXPECT_NE(possessed.behaviour.state, 3) << "a possessed being does not flee";
}

TEST_F(DamageTest, AnswersToTheAttacker)
{
    Being& victim = Fighter(20);
    Being& attacker = Fighter(21);
    attacker.behaviour.lastDamage = 7;
    // The shares of several such effects add up: 0.75 and 0.5 give 1.25, and 40 points of damage
    // send 50 back.
    victim.AddEffect(20, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0.75f, kNever, 0, 0, 0, 0);
    victim.AddEffect(20, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0.5f, kNever, 0, 0, 0, 0);
    engine.DamageBeing(0, 20, 21, -40, 0, 4);
    EXPECT_EQ(victim.health, 360);
    EXPECT_EQ(attacker.health, 350) << "125 % comes back";
    // Reflected pain lowers the health but does not count as the attacker's last damage, so the 7
    // set above stays.
    EXPECT_EQ(attacker.behaviour.lastDamage, 7);

    // Were the returned 50 points reflected in turn, the victim would lose another 100 and not
    // stand at 320.
    attacker.AddEffect(20, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 2.0f, kNever, 0, 0, 0, 0);
    engine.DamageBeing(0, 20, 21, -40, 0, 4);
    EXPECT_EQ(victim.health, 320) << "reflected pain is not reflected again";
    EXPECT_EQ(attacker.health, 300);

    // The halo answers from its third rank on.
    for (int rank : {1, 2, 3, 4}) {
        Being& holy = Fighter(22);
        Being& foe = Fighter(23);
        // The rank travels in the effect's parameter, so the being needs no trained skill for this
        // test.
        holy.AddEffect(29, rank, kNotFromItem, kAttrNone, kModeAdd, -1, 0.0f, 10000, 0, 0, 0, 0);
        engine.DamageBeing(0, 22, 23, -10, 0, 4);
        const int tick = foe.FindEffectByAttribute(kAttrHealth);
        EXPECT_EQ(tick >= 0, rank >= 3) << rank;
        if (tick >= 0) {
            const BeingEffect& e = foe.GetEffect(tick);
            EXPECT_EQ(e.tickAmount, -1);
            EXPECT_EQ(e.endTime, rules.now + 10000);
            EXPECT_EQ(e.sourceBeing, 22);
            // The foe loses 1 point per tick, and the period is random between these bounds, both
            // included. Rank 3 gives 66 to 166 ms and rank 4 gives 33 to 83, so each further rank
            // hurts faster.
            const int64_t low = 1000 / ((rank - 2) * 15), high = 1000 / ((rank - 2) * 6);
            EXPECT_TRUE(e.tickPeriod >= low && e.tickPeriod <= high) << e.tickPeriod;
        }
        Remove(*level, 22);
        Remove(*level, 23);
    }

    // A protective circle breaks on a blow at a creature holy spells single out.
    Being& undead = Fighter(22);
    undead.attribs.abils = 1 << 3;
    Being& priest = Fighter(23);
    AddEffect(priest, 27);
    // The first blow goes to a being without that ability bit and must leave the circle whole. The
    // circle is lost by the one who strikes, not by the one who is hit.
    engine.DamageBeing(0, 20, 23, -10, 0, 4);
    EXPECT_TRUE(priest.HasEffectKind(27));
    engine.DamageBeing(0, 22, 23, -10, 0, 4);
    EXPECT_FALSE(priest.HasEffectKind(27));
}

TEST_F(DamageTest, TheHitChanceHasAFloor)
{
    Fighter(20);
    Being& blind = Fighter(21);
    AddEffect(blind, kEffectBlindness);
    struct Case {
        int attacker, a, b, expected;
    };
    // The chance is a out of a + b in percent: 3 and 7 give 30. A blind attacker has half of it,
    // so 50 becomes 25, and the result does not fall below 5, not even for 0 and 0. Without an
    // attacker the chance is 100.
    const Case cases[] = {
        {-1, 1, 99, 100}, {20, 1, 99, 5}, {20, 50, 50, 50}, {20, 3, 7, 30}, {21, 50, 50, 25}, {21, 10, 90, 5},
        {20, 0, 0, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.GetHitChance(0, c.attacker, 30, c.a, c.b), c.expected) << c.attacker << " " << c.a << " " << c.b;
}

TEST_F(DamageTest, TheMapObjectWithinReach)
{
    // Cells are 40 x 20; a reach of 100 around (300, 300) covers the
    // columns 5..10 and the rows 10..20.
    std::vector<std::string> picture(24, std::string(16, '.'));
    // Takes the column first, while the picture is stored by rows, so the indices are swapped
    // here.
    auto put = [&](int column, int row, char c) { picture[size_t(row)][size_t(column)] = c; };
    put(10, 20, 'a'); // chest 1: inside the lower half
    put(9, 10, 'b');  // chest 2: upper left
    put(4, 16, 'c');  // chest 3: left of the box
    put(7, 18, 'D');  // door 4 on a blocked cell: never hittable
    put(6, 18, 'e');  // barrel 5, broken open
    put(8, 19, 'f');  // barrel 6 without hit points
    Level& l = MakeLevel(1, picture, {{1, 0}, {1, 0}, {1, 0}, {0, 0}, {9, 0x4000}, {9, 0}});
    // Objects are numbered from 1, in the order of the letters. Each gets 10 hit points except
    // barrel 6, which lies within the box and must be passed over for having none.
    for (uint32_t i = 1; i < l.map->objects.count; ++i)
        l.map->objects.data[i].lives = i == 6 ? 0 : 10;
    Being& b = AddBeing(l, 20, 300, 300);
    MoveSet moves;
    // The being's weapon gets a single move, number 0, whose property of 100 is the reach in
    // pixels.
    ASSERT_TRUE(moves.entries.Grow(1));
    moves.entries.count = 1;
    moves.entries.data[0].property = 100;
    b.weaponMoves = &moves;

    struct Case {
        int facing, wanted, expected;
    };
    // Facing 4, chests 1 and 2 both count. With -1 the first one met is taken, which is 2; a
    // wanted 1 is found and returned; a wanted 3 lies out of reach, and the last one met, 1, is
    // given.
    const Case cases[] = {
        {6, -1, 1}, {2, -1, 2}, {0, -1, -1}, {4, -1, 2}, {1, -1, 2}, {5, -1, 1}, {3, -1, 2}, {7, -1, -1},
        {4, 1, 1}, // the wanted object wins over the first one
        {4, 3, 1}, // the wanted object is not in reach: the last one counted
        {5, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.FindMapObjectInReach(1, 20, 0, c.facing, c.wanted), c.expected) << c.facing << " " << c.wanted;
    Face(b, 2);
    EXPECT_EQ(engine.FindMapObjectInReach(1, 20, 0, -1, -1), 2) << "the current facing";
    EXPECT_EQ(engine.FindMapObjectInReach(1, 20, 1, 6, -1), -1) << "no such move";
    // Chest 2 was the answer for facing 2 just above, and opening it by force is enough to take it
    // out of the search.
    l.map->objects.data[2].state = 0x4000;
    EXPECT_EQ(engine.FindMapObjectInReach(1, 20, 0, 2, -1), -1) << "broken open";
    // The move set is a local of this test while the being belongs to the fixture, so the pointer
    // must go before the set does.
    b.weaponMoves = nullptr;
}

TEST_F(DamageTest, HandlePositionsAndAwareness)
{
    Being& b = Fighter(20, 120, 80);
    int x = 0, y = 0;
    // The last argument allows a dying being as the target. It does not help with -1, an empty
    // slot or a number out of range, which fail either way.
    EXPECT_FALSE(engine.GetHandlePosition(0, -1, &x, &y, true));
    EXPECT_TRUE(engine.GetHandlePosition(0, 20, &x, &y, false));
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);
    game.dying.insert(&b);
    EXPECT_FALSE(engine.GetHandlePosition(0, 20, &x, &y, false)) << "dying";
    EXPECT_TRUE(engine.GetHandlePosition(0, 20, &x, &y, true));
    EXPECT_FALSE(engine.GetHandlePosition(0, 21, &x, &y, true)) << "an empty slot";
    EXPECT_FALSE(engine.GetHandlePosition(0, 300, &x, &y, true));

    ASSERT_TRUE(level->groundItems.Grow(1));
    level->groundItems.count = 1;
    level->groundItems.data[0].x = 33;
    level->groundItems.data[0].y = 44;
    // A ground item's handle is the marker bits joined with its index in the list, so the bare
    // marker is item 0.
    EXPECT_TRUE(engine.GetHandlePosition(0, int32_t(objecthandle::kGroundItem), &x, &y, false));
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
    EXPECT_FALSE(engine.GetHandlePosition(0, int32_t(objecthandle::kGroundItem | 1), &x, &y, false))
        << "past the end of the list";

    // Having nobody on either side counts as aware, so callers without an attacker or a target are
    // not refused.
    EXPECT_TRUE(engine.IsAwareOf(0, -1, 20));
    EXPECT_TRUE(engine.IsAwareOf(0, 20, -1));
    EXPECT_FALSE(engine.IsAwareOf(0, 20, 21));
    // The first index is the being that notices and the second the one it notices, while the call
    // names them the other way round: 20 first, then 21.
    level->relations[21][20] = kRelationHeard | 5;
    EXPECT_TRUE(engine.IsAwareOf(0, 20, 21));
    EXPECT_FALSE(engine.IsAwareOf(0, 21, 20)) << "the word of the noticing being";
}

} // namespace
