#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "chargfx/moves/MovesDatabase.h"
#include "tests/rules/RulesKit.h"

namespace {

using Input = ruleskit::FakeRulesSession::Input;

// The being links' moves over the real move sets the tests give the beings.
class SetMoves : public BeingMoves {
public:
    BMAction* FindWeaponAction(int, BeingCharacterGfx*) override { return nullptr; }
    BMAction* FindSpellAction(int, const ItemRecord*, int) override { return nullptr; }
    MoveSet* AcquireMoveSet(BMAction*, BeingCharacterGfx*, CharacterGfxBuilder*) override { return nullptr; }
    void ReleaseMoveSet(MoveSet*, bool) override {}
    void ReleaseSealMoves(int) override {}
    void FreeUnusedMoveSets() override {}
    int GetMoveCount(MoveSet* set) override { return int(set->entries.count); }
    int GetMoveKind(MoveSet*, int) override { return 1; }
    const UniMove* GetUniMove(MoveSet* set, int i) override { return set->entries.data[i].uniMove; }
    std::string GetMoveSound(MoveSet*, int) override { return std::string(); }
    std::string GetSpellSound(int, const ItemRecord*, BeingCharacterGfx*, CharacterGfxBuilder*, int) override
    {
        return std::string();
    }
};

class SetMovesFactory : public beingkit::FakeGfxFactory {
public:
    BeingMoves* GetMoves(CharType&) override { return &setMoves; }
    SetMoves setMoves;
};

class RulesAttackMoveTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        links.gfx = &factory;
        ASSERT_TRUE(db.AddType(2));
        weaponType = db.GetTypeCount() - 1;
        std::snprintf(db.GetType(weaponType)->name, sizeof db.GetType(weaponType)->name, "%s", "short sword");
        db.GetType(weaponType)->weapon.id = 20;
        fighterType = &AddType("fighter");
    }
    void TearDown() override
    {
        for (auto& level : ownedLevels)
            for (Being* b : level->beings)
                if (b != nullptr)
                    b->weaponMoves = nullptr;
        RulesFixture::TearDown();
    }

    // A fighter facing right with a weapon and attack moves of the reaches.
    Being& Fighter(Level& level, int index, int x, int y, std::vector<int> reaches)
    {
        Being& b = AddBeing(level, index, x, y);
        Face(b, 4);
        b.inventory.equipment[kSlotWeapon].type = weaponType;
        b.inventory.equipment[kSlotWeapon].count = 10;
        GiveMoves(b, reaches);
        return b;
    }
    void GiveMoves(Being& b, std::vector<int> reaches)
    {
        auto set = std::make_unique<MoveSet>();
        for (int reach : reaches) {
            ASSERT_TRUE(set->entries.Grow(1));
            set->entries.data[set->entries.count++] = MoveSetEntry{nullptr, 14, reach, nullptr, 0};
        }
        b.weaponMoves = set.get();
        sets.push_back(std::move(set));
    }
    // Graphics that answer the timing queries: the attack of any move takes
    // effect after `attack` ms, a step lasts `step` ms.
    beingkit::FakeGfx& Timed(Being& b, int64_t attack, int64_t step)
    {
        auto gfx = std::make_unique<beingkit::FakeGfx>("timed", 0);
        gfx->attackTime = attack;
        gfx->nextStepTime = step;
        beingkit::FakeGfx& result = *gfx;
        b.gfx = std::move(gfx);
        b.charType = fighterType;
        return result;
    }
    // A target walking (action row 2) in a direction.
    void Walk(Being& b, int direction)
    {
        Face(b, direction);
        game.motions[&b].row = 2;
    }
    // What a uniform choice among n draws from the generator seeded so.
    static int Uniform(int seed, int n)
    {
        GameSRand(seed);
        return int(uint32_t(GameRand()) * uint32_t(n) / 32768);
    }

    SetMovesFactory factory;
    int weaponType = -1;
    CharType* fighterType = nullptr;
    std::vector<std::unique_ptr<MoveSet>> sets;
};

TEST_F(RulesAttackMoveTest, LongestReachIsTheFirstOfTheGreatest)
{
    Level& level = MakeLevel(0, {"..........", ".........."});
    Being& b = Fighter(level, 16, 100, 20, {});
    struct Case {
        std::vector<int> reaches;
        int expected;
    };
    const Case cases[] = {{{}, 0}, {{50}, 0}, {{30, 60, 60}, 1}, {{10, 20, 5}, 1}, {{70, 20, 70}, 0}};
    for (const Case& c : cases) {
        GiveMoves(b, c.reaches);
        EXPECT_EQ(engine.GetLongestReachMove(0, 16), c.expected) << c.reaches.size();
    }
    EXPECT_EQ(engine.GetLongestReachMove(0, 99), 0) << "no being";
}

TEST_F(RulesAttackMoveTest, ReachIsABoxAroundTheTargetWithInclusiveEdges)
{
    Level& level = MakeLevel(0, {"..........", "..........", "..........", "..........", ".........."});
    Fighter(level, 16, 100, 50, {30, 0});
    Being& target = AddBeing(level, 17, 140, 50);
    struct Case {
        int x, y;      // where the target stands
        int dx, dy;    // offset of the target point
        int move;
        bool reaches;
    };
    // The target's footprint is 20 x 10 around its point: the box reaches
    // 10 + 30 px to the sides and 5 + 30 px up and down.
    const Case cases[] = {
        {140, 50, 0x7FFFFFFF, 0, 0, true},  // the right edge of the box
        {141, 50, 0x7FFFFFFF, 0, 0, false},
        {60, 50, 0x7FFFFFFF, 0, 0, true},   // the left edge
        {59, 50, 0x7FFFFFFF, 0, 0, false},
        {100, 85, 0x7FFFFFFF, 0, 0, true},  // below
        {100, 86, 0x7FFFFFFF, 0, 0, false},
        {100, 15, 0x7FFFFFFF, 0, 0, true},  // above
        {140, 85, 0x7FFFFFFF, 0, 0, true},  // the corner
        {141, 50, -1, 0, 0, true},          // the offset moves the target point
        {140, 50, 1, 0, 0, false},
        {141, 50, 0x7FFFFFFF, -500, 0, false}, // no offset: dy is ignored
        {120, 50, 0x7FFFFFFF, 0, 1, false}, // a move of reach 0
        {110, 50, 0x7FFFFFFF, 0, 1, true},
        {110, 50, 0x7FFFFFFF, 0, 2, false}, // no such move
        {110, 50, 0x7FFFFFFF, 0, -1, false},
    };
    for (const Case& c : cases) {
        Place(target, c.x, c.y);
        EXPECT_EQ(engine.CanReach(0, 16, 17, c.dx, c.dy, c.move), c.reaches)
            << c.x << "," << c.y << " offset " << c.dx << "," << c.dy << " move " << c.move;
    }
    game.frames.erase(&target);
    EXPECT_FALSE(engine.CanReach(0, 16, 17, 0x7FFFFFFF, 0, 0)) << "a target without graphics";
    level.GetBeing(16)->weaponMoves = nullptr;
    Place(target, 110, 50);
    EXPECT_FALSE(engine.CanReach(0, 16, 17, 0x7FFFFFFF, 0, 0)) << "no attack moves";
}

TEST_F(RulesAttackMoveTest, BlockedCellsBetweenStopTheBlow)
{
    // Cells are 40 x 20 px: column 3 is x 120..159, row 2 is y 40..59.
    struct Case {
        const char* row2;
        int tx, ty;
        bool reaches;
    };
    const Case cases[] = {
        {"..........", 180, 60, true},
        {"...#......", 180, 60, false},  // a slanted line through a wall
        {"...#......", 180, 50, false},  // a straight one too
        {"...o......", 180, 60, true},   // low obstacles let blows over
        {"...~......", 180, 50, false},
    };
    for (const Case& c : cases) {
        Level& level = MakeLevel(0, {"..........", "..........", c.row2, "..........", ".........."});
        Fighter(level, 16, 100, 50, {100});
        AddBeing(level, 17, c.tx, c.ty);
        EXPECT_EQ(engine.CanReach(0, 16, 17, 0x7FFFFFFF, 0, 0), c.reaches) << c.row2 << " to " << c.tx << "," << c.ty;
        level.GetBeing(16)->weaponMoves = nullptr;
    }
}

TEST_F(RulesAttackMoveTest, AWalkingTargetIsMetWhereItWillBe)
{
    Level& level = MakeLevel(0, {"..........", "..........", "..........", "..........", ".........."});
    Being& attacker = Fighter(level, 16, 100, 50, {30});
    Being& target = AddBeing(level, 17, 140, 50);
    beingkit::FakeGfx& attackerGfx = Timed(attacker, 400, 0);
    beingkit::FakeGfx& targetGfx = Timed(target, 0, 100);
    EXPECT_TRUE(engine.MoveReachesTarget(0, 16, 17, 0)) << "standing at the edge of the reach";
    Walk(target, 4);
    // 10 px a step, half a step per 100 ms: 400 ms carry it 20 px away.
    EXPECT_FALSE(engine.MoveReachesTarget(0, 16, 17, 0)) << "walking away";

    Place(target, 170, 50);
    Walk(target, 0);
    attackerGfx.attackTime = 560; // 28 px closer
    EXPECT_FALSE(engine.MoveReachesTarget(0, 16, 17, 0));
    attackerGfx.attackTime = 600;
    EXPECT_TRUE(engine.MoveReachesTarget(0, 16, 17, 0)) << "walking into the reach";
    attackerGfx.attackTime = 560;
    game.motions[&attacker].row = 11;
    EXPECT_TRUE(engine.MoveReachesTarget(0, 16, 17, 0)) << "an attacker in a blow adds 50 ms";
    ASSERT_GE(attackerGfx.inputs.size(), 2u);
    EXPECT_EQ(attackerGfx.inputs[attackerGfx.inputs.size() - 2], "attack 2 started");
    game.motions[&attacker].row = 0;
    attackerGfx.attackTime = 600;
    targetGfx.nextStepTime = 0;
    EXPECT_FALSE(engine.MoveReachesTarget(0, 16, 17, 0)) << "no step time counts as 100 s";
    game.motions[&target].row = 6;
    Place(target, 140, 50);
    EXPECT_TRUE(engine.MoveReachesTarget(0, 16, 17, 0)) << "a short step is no walk";
}

TEST_F(RulesAttackMoveTest, MeleeChoiceLooksAtWalkingTargetsInFrontOutsideTheLongestReach)
{
    Level& level = MakeLevel(0, {"..........", "..........", "..........", "..........", ".........."});
    Being& attacker = Fighter(level, 16, 100, 50, {20, 40, 40});
    Timed(attacker, 600, 0); // a target walking toward it comes 30 px closer
    Being& target = AddBeing(level, 17, 170, 50);
    Timed(target, 0, 100);
    Walk(target, 0);

    // Moves 1 and 2 reach it: the first is taken and the second replaces it
    // when the coin says 0.
    bool sawFirst = false, sawSecond = false;
    for (int seed = 1; seed <= 120000; seed += 10000) {
        GameSRand(seed);
        const int expected = uint32_t(GameRand()) * 2 / 32768 == 0 ? 2 : 1;
        GameSRand(seed);
        EXPECT_EQ(engine.ChooseAttackMove(0, 16), expected) << seed;
        (expected == 1 ? sawFirst : sawSecond) = true;
    }
    EXPECT_TRUE(sawFirst && sawSecond);

    // Targets that are not looked at leave the uniform choice: the seed
    // draws 0, which the walking target above never gives.
    ASSERT_EQ(Uniform(7, 3), 0);
    const char* randomCases[] = {"the target stands", "the target is behind",
                                 "the target is within the longest reach already", "the target is dead",
                                 "the target talks"};
    for (int k = 0; k < 5; ++k) {
        const char* what = randomCases[k];
        Place(target, k == 1 ? 30 : k == 2 ? 150 : 170, 50);
        Walk(target, 0);
        game.motions[&target].row = k == 0 ? 0 : 2;
        target.health = k == 3 ? 0 : 50;
        target.behaviour.conversationPartner = k == 4 ? 3 : -1;
        const int expected = Uniform(7, 3);
        GameSRand(7);
        EXPECT_EQ(engine.ChooseAttackMove(0, 16), expected) << what;
        const int after = GameRand();
        GameSRand(7);
        GameRand();
        EXPECT_EQ(after, GameRand()) << what << ": one draw only";
    }

    // The first target with a reaching move decides: 17 comes within no
    // reach; 19 comes within the reach of moves 0 and 1 (a coin decides
    // between them), not of move 2.
    Place(target, 300, 50);
    Being& near = AddBeing(level, 19, 170, 50);
    Timed(near, 0, 100);
    Walk(near, 0);
    GiveMoves(attacker, {45, 50, 10});
    for (int seed = 1; seed <= 40000; seed += 10000) {
        GameSRand(seed);
        const int expected = uint32_t(GameRand()) * 2 / 32768 == 0 ? 1 : 0;
        GameSRand(seed);
        EXPECT_EQ(engine.ChooseAttackMove(0, 16), expected) << seed;
    }
}

TEST_F(RulesAttackMoveTest, RangedChoiceIsUniformAndNothingToChooseGivesZero)
{
    Level& level = MakeLevel(0, {"..........", "..........", "..........", "..........", ".........."});
    Being& attacker = Fighter(level, 16, 100, 50, {20, 40, 40});
    Timed(attacker, 600, 0);
    Being& target = AddBeing(level, 17, 170, 50);
    Timed(target, 0, 100);
    Walk(target, 0);
    db.GetType(weaponType)->weapon.id = 33;
    for (int seed = 1; seed <= 6; ++seed) {
        const int expected = Uniform(seed, 3);
        GameSRand(seed);
        EXPECT_EQ(engine.ChooseAttackMove(0, 16), expected) << "a launcher ignores the reach";
    }
    EXPECT_EQ(engine.ChooseAttackMove(-1, 16), 0);
    EXPECT_EQ(engine.ChooseAttackMove(0, -1), 0);
    GiveMoves(attacker, {});
    EXPECT_EQ(engine.ChooseAttackMove(0, 16), 0) << "no attack moves";
    GiveMoves(attacker, {20});
    attacker.inventory.equipment[kSlotWeapon] = ItemRecord{};
    scenekit::LogCapture log;
    EXPECT_EQ(engine.ChooseAttackMove(0, 16), 0) << "no weapon";
}

// The weapon blow of SetAction.
TEST_F(RulesAttackMoveTest, WeaponBlowNeedsMovesAWeaponAndATargetPoint)
{
    Level& level = MakeLevel(0, {"..........", "..........", "..........", "..........", ".........."});
    Being& b = Fighter(level, 16, 100, 50, {20, 40, 40});
    auto next = [&] {
        b.behaviour.actionSetThisFrame = 0;
        game.inputs.clear();
    };
    {
        scenekit::LogCapture log;
        b.weaponMoves = nullptr;
        engine.SetAction(0, 16, 14, 0, 200, 50, 0, -1);
        EXPECT_TRUE(log.Contains("ERROR: Can't call SLI! No attack move loaded for being 16 (charType ")) << log.Text();
        EXPECT_TRUE(game.inputs.empty()) << "the being keeps what it was doing";
    }
    {
        next();
        scenekit::LogCapture log;
        GiveMoves(b, {});
        engine.SetAction(0, 16, 14, 0, 200, 50, 0, -1);
        EXPECT_TRUE(log.Contains("ERROR: List of moves for weapon short sword and charType  contain no moves!"))
            << log.Text();
        EXPECT_TRUE(game.inputs.empty());
    }
    // An index the set does not hold (as a byte) is drawn at random: one
    // draw; a held one takes none.
    GiveMoves(b, {20, 40, 40});
    struct Case {
        int move;
        int draws;
    };
    for (const Case& c : {Case{7, 1}, Case{2, 0}, Case{256 + 1, 0}, Case{255, 1}}) {
        next();
        GameSRand(5);
        engine.SetAction(0, 16, 14, c.move, 200, 50, 0, -1);
        const int after = GameRand();
        GameSRand(5);
        for (int i = 0; i < c.draws; ++i)
            GameRand();
        EXPECT_EQ(after, GameRand()) << c.move;
    }

    const int records = b.behaviour.actionIndex;
    next();
    engine.SetAction(0, 16, 14, 0, 100, 50, 0, -1);
    EXPECT_EQ(game.inputs, (std::vector<Input>{{16, -1, 0, 0}})) << "a blow at its own centre stops the being";
    next();
    b.inventory.equipment[kSlotWeapon] = ItemRecord{};
    scenekit::LogCapture log;
    engine.SetAction(0, 16, 14, 0, 200, 50, 0, -1);
    EXPECT_EQ(game.inputs, (std::vector<Input>{{16, -1, 0, 0}})) << "without a weapon the being stops";
    EXPECT_EQ(b.behaviour.actionIndex, records) << "no action record is filled";
}

} // namespace
