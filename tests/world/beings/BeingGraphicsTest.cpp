// A being's graphics: speed ratios, graphics events, moves and their timing,
// character sounds, light, selection circles and the rebuild of a layered
// being.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chargfx/types/AnimationTypes.h"
#include "scene/sprites/VertexColors.h"
#include "tests/scene/KitLog.h"
#include "tests/world/beings/BeingKit.h"
#include "world/items/ItemDatabase.h"

using namespace beingkit;

namespace {

// Creature type 14 has attacks (actions 10 and 11) and both idle actions (18, 19).
constexpr int kCreature = 14;

// The moves of an action are numbered in a row, one for each direction, so the direction is simply
// added to the first.
int Move(int creature, int action, int direction = 0) { return GetFirstMove(creature, action) + direction; }

// Adds an orc type armed with a sword by default and a bow that the orc does not wear yet. The bow
// is given no weapon action here, which lets a test have the move lookup fail for it.
class BeingGraphicsTest : public BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        CharType& orc = AddType("orc");
        orc.VisSpeed = 1.0f;
        orc.DefaultWeapon.type = db.FindType("sword");
        bow = itemkit::MakeType(kItemWeapon, "bow", 50);
        bow.weapon.id = 40; // range byte: a ranged weapon
        bowType = itemkit::AddTypeTo(db, bow);
    }

    // An orc of creature type 14 with speed 0, walking.
    std::unique_ptr<Being> Orc(int index = 20)
    {
        // EXPECT rather than ASSERT, as gtest's ASSERT macros can't be used in a function that
        // returns a value. Speed 0 is counted as 1, so an orc walks at the slowest ratio until a
        // test sets more.
        auto being = Create("orc", index);
        EXPECT_TRUE(created);
        GfxOf(*being).creatureType = kCreature;
        being->attribs.atts[kAttrSpeed] = 0;
        being->SetRunning(false);
        return being;
    }
    // Returns the type inside the table, not a copy, so that a change also reaches beings created
    // before it.
    CharType* charType(const char* name) { return table.GetType(table.FindByName(name)); }

    ItemType bow;
    int bowType = -1;
};

// ---- speed ratio -----------------------------------------------------------------------------

TEST_F(BeingGraphicsTest, SpeedRatioTable)
{
    struct Case {
        const char* what;
        int index;
        int speed;
        bool running;
        bool exhausted; // stamina at a tenth of its maximum
        int effectKind; // -1 none
        int move;
        double expected;
    };
    const int walk = Move(kCreature, 0, 3);
    // Speed is at least 1.
    const double slowest = 1 + 1 / 83.33;
    const double fast = 1.5 * slowest;
    // A walk has the ratio 1 + speed / 83.33 with the speed held between 1 and 50: 30 gives 1.36,
    // 100 gives 1.6. Running multiplies by 1.5 unless the being is exhausted, held or weak.
    // Attacks are fixed at 3.0 and idle moves at 0.5 or 1.0, whatever the speed. The index decides
    // who is a player character: 3 is one, 20 is not. Move -1 is treated like a walk.
    const Case cases[] = {
        {"speed 1", 20, 1, false, false, -1, walk, slowest},
        {"speed 100 counts as 50", 20, 100, false, false, -1, walk, 1 + 50 / 83.33},
        {"speed 30", 20, 30, false, false, -1, walk, 1 + 30 / 83.33},
        {"running", 20, 1, true, false, -1, walk, fast},
        {"running exhausted", 20, 1, true, true, -1, walk, slowest},
        {"running while held", 20, 1, true, false, kEffectHeld, walk, slowest},
        {"running while weak", 20, 1, true, false, kEffectWeakness, walk, slowest},
        {"first attack", 20, 100, true, false, -1, Move(kCreature, 10, 2), 3.0},
        {"second attack", 20, 100, false, false, -1, Move(kCreature, 11, 7), 3.0},
        {"idle, a player character", 3, 100, true, false, -1, Move(kCreature, 18, 1), 0.5},
        {"idle, another being", 20, 100, true, false, -1, Move(kCreature, 19, 1), 1.0},
        {"no move", 20, 1, false, false, -1, -1, slowest},
    };
    for (const Case& c : cases) {
        auto being = Orc(c.index);
        being->attribs.atts[kAttrSpeed] = c.speed;
        being->SetRunning(c.running);
        const int maximum = being->GetAttribute(kAttrMaxStamina);
        being->stamina = c.exhausted ? maximum / 10 : maximum;
        // The effect has no attribute and no value; its kind alone is what stops the running.
        if (c.effectKind >= 0)
            being->AddEffect(c.effectKind, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0, kNever, 0, 0, 0, 0);
        EXPECT_NEAR(Being::GetSpeedRatio(c.move, being.get()), c.expected, 1e-5) << c.what;
    }
    EXPECT_EQ(Being::GetSpeedRatio(0, nullptr), 1.0f);
}

TEST_F(BeingGraphicsTest, SpeedRatioFollowsTheTypeEffectsAndTheLeader)
{
    charType("orc")->VisSpeed = 0.8f;
    auto being = Orc();
    const int walk = Move(kCreature, 0);
    being->AddEffect(kEffectSpeedChange, 0, kNotFromItem, kAttrNone, kModeMultiply, -1, 0.5f, kNever, 0, 0, 0, 0);
    being->AddEffect(kEffectSpeedChange, 0, kNotFromItem, kAttrNone, kModeMultiply, -1, 2.0f, kNever, 0, 0, 0, 0);
    const double slowest = 1 + 1 / 83.33;
    // Factors of speed effects are multiplied together, 0.5 x 2.0 = 1, and the type's VisSpeed of
    // 0.8 scales the result: 0.8 x 1.012 = 0.81.
    EXPECT_NEAR(Being::GetSpeedRatio(walk, being.get()), 0.8 * slowest, 1e-6) << "0.5 and 2 cancel";

    // A player character keeps up with its leader; a slower leader changes nothing.
    auto leader = Orc(0);
    auto follower = Orc(1);
    session.Put(*leader);
    follower->partyLeader = 0;
    leader->attribs.atts[kAttrSpeed] = 50;
    // The follower's own speed counts as 1, so the leader's ratio with a tenth on top wins: 1.1 x
    // 0.8 x 1.6 = 1.41. Further down the leader is slow and the follower keeps its own 0.8 x 1.6 =
    // 1.28.
    EXPECT_NEAR(Being::GetSpeedRatio(walk, follower.get()), 1.1 * 0.8 * (1 + 50 / 83.33), 1e-5);
    leader->attribs.atts[kAttrSpeed] = 1;
    follower->attribs.atts[kAttrSpeed] = 50;
    EXPECT_NEAR(Being::GetSpeedRatio(walk, follower.get()), 0.8 * (1 + 50 / 83.33), 1e-5);
    // Two leaders of each other do not chase round.
    leader->partyLeader = 1;
    session.Put(*follower);
    // What matters here is that the call returns: a being's ratio asks for that of its leader, and
    // without a stop the two would call each other for ever.
    EXPECT_GT(Being::GetSpeedRatio(walk, leader.get()), 0.0f);

    // The ratio of the current move goes to the graphics.
    GfxOf(*follower).move = walk;
    follower->UpdateSpeedRatio();
    ASSERT_FALSE(GfxOf(*follower).speedRatios.empty());
    EXPECT_FLOAT_EQ(GfxOf(*follower).speedRatios.back(), Being::GetSpeedRatio(walk, follower.get()));
}

// ---- events ----------------------------------------------------------------------------------

TEST_F(BeingGraphicsTest, EventTableWithClientExclusions)
{
    struct Expect {
        int lastSoundKind;   // -1: none recorded
        bool stepJitter;
        bool deathAnimation;
        std::vector<std::string> attackCalls;
        bool finished;
    };
    struct Case {
        int event;
        uint8_t actionType;
        int weaponType; // -1: the sword
        Expect server;
        Expect client;
    };
    const std::string shoot = "shoot 20", recover = "recover 20", release = "release-spell-event 20";
    // Each row runs once as a server and once as a client. A client drops the sound, the step
    // jitter, the attack calls and the finishing of the action, but still shows the death
    // animation. An object event releases the spell for a cast, shoots and then recovers for the
    // bow, and does nothing for the sword. A new move finishes a blow but not a cast.
    const Case cases[] = {
        {kGfxEventStep, kActionBlow, -1, {-1, true, false, {}, false}, {-1, false, false, {}, false}},
        {kGfxEventHit, kActionBlow, -1, {kSoundEventHit, false, false, {}, false}, {-1, false, false, {}, false}},
        {kGfxEventDeath, kActionBlow, -1, {kSoundEventDeath, false, true, {}, false}, {-1, false, true, {}, false}},
        {kGfxEventCreateObject, kActionCast, -1, {-1, false, false, {release}, false}, {-1, false, false, {}, false}},
        {kGfxEventCreateObject, kActionBlow, 1, {-1, false, false, {shoot, recover}, false},
         {-1, false, false, {}, false}},
        {kGfxEventCreateObject, kActionBlow, -1, {-1, false, false, {}, false}, {-1, false, false, {}, false}},
        {kGfxEventNewMove, kActionBlow, -1, {kSoundEventActionFinished, false, false, {}, true},
         {-1, false, false, {}, false}},
        {kGfxEventNewMove, kActionCast, -1, {-1, false, false, {}, false}, {-1, false, false, {}, false}},
        {kGfxEventAttack, kActionBlow, -1, {-1, false, false, {}, false}, {-1, false, false, {}, false}},
    };
    for (const Case& c : cases) {
        for (bool client : {false, true}) {
            const Expect& expect = client ? c.client : c.server;
            session.networkClient = false;
            // The being is made with the client flag off in both runs, and the flag is set just
            // before the event, so a difference between the runs comes from the event and not from
            // the creation.
            auto being = Orc();
            // 99 marks a record that was left alone; the priority of 0 lets the sound of an event
            // replace it.
            being->lastSoundKind = 99;
            being->lastSoundPriority = 0;
            ActionRecord action;
            action.type = c.actionType;
            action.weapon.type = c.weaponType == 1 ? bowType : db.FindType("sword");
            GfxOf(*being).action = &action;
            rules.attackCalls.clear();
            rules.now = 5000;
            session.networkClient = client;
            const size_t ratios = GfxOf(*being).speedRatios.size();

            Being::OnGfxEvent(c.event, being.get());

            const std::string what = "event " + std::to_string(c.event) + (client ? " on a client" : "");
            EXPECT_EQ(being->lastSoundKind, expect.lastSoundKind < 0 ? 99 : expect.lastSoundKind) << what;
            if (c.event == kGfxEventStep) {
                EXPECT_EQ(being->behaviour.lastStepTime, 5000) << what;
                if (expect.stepJitter) {
                    // The jitter shifts the step time by up to 120 ms, so a range is checked;
                    // lastStepTime takes the plain clock on client and server alike.
                    EXPECT_GE(being->behaviour.stepTime, 5000) << what;
                    EXPECT_LE(being->behaviour.stepTime, 5120) << what;
                } else {
                    EXPECT_EQ(being->behaviour.stepTime, 0) << what;
                }
            }
            EXPECT_EQ(GfxOf(*being).deathShownIn.size(), expect.deathAnimation ? 1u : 0u) << what;
            EXPECT_EQ(rules.attackCalls, expect.attackCalls) << what;
            EXPECT_EQ(action.finished, expect.finished ? 1 : 0) << what;
            if (c.event == kGfxEventNewMove) {
                EXPECT_EQ(GfxOf(*being).speedRatios.size(), ratios + 1) << what << ": the ratio is set again";
            }
        }
    }
}

TEST_F(BeingGraphicsTest, LayerAnimationEndReachesTheEffect)
{
    auto being = Orc();
    const int i = being->AddVisualEffect("graphics\\a.ani", nullptr, 0, kEffectGeneral);
    ASSERT_GE(i, 0);
    // The data pointer's type depends on the event: this one carries an AttachedAnimationEnd,
    // while the events in the table above carry the being itself. Passing the wrong one would have
    // the handler misread memory.
    const AttachedAnimationEnd end{being.get(), 0};
    Being::OnGfxEvent(kGfxEventLayerAnimationEnd, &end);
    EXPECT_TRUE(being->GetEffect(i).animations->flags & kAnimFrontFinished);
}

// ---- moves and timing ------------------------------------------------------------------------

TEST_F(BeingGraphicsTest, PrepareMovesReportsWhatIsMissing)
{
    FakeMoves& moves = gfx.moves;
    const int sword = db.FindType("sword");
    moves.weaponActions[sword] = 1;
    moves.SetOf(1).entries = {{1, nullptr, ""}};
    auto being = Orc();
    {
        scenekit::LogCapture log;
        ASSERT_TRUE(being->PrepareMoves(nullptr));
        ASSERT_NE(being->weaponMoves, nullptr);
        EXPECT_EQ(moves.SetOf(1).references, 1);
        EXPECT_EQ(being->spellMoves, nullptr) << "spell moves only with a builder";
    }
    // Again: the old set is handed back first.
    ASSERT_TRUE(being->PrepareMoves(nullptr));
    EXPECT_EQ(moves.SetOf(1).references, 1);

    // A weapon in slot 9 the database does not know.
    being->inventory.equipment[kSlotWeapon].type = bowType;
    {
        scenekit::LogCapture log;
        EXPECT_FALSE(being->PrepareMoves(nullptr));
        EXPECT_TRUE(log.Contains("ERROR: Can't find BMAction for charType orc (mainLayer: orc) and weapon bow"));
        // The old set is given back even though the new lookup fails, so a failed call does not
        // leave the being holding the moves of the sword.
        EXPECT_EQ(moves.SetOf(1).references, 0);
    }
    moves.weaponActions[bowType] = 2;
    moves.failingSets.insert(2);
    {
        scenekit::LogCapture log;
        EXPECT_FALSE(being->PrepareMoves(nullptr));
        EXPECT_TRUE(log.Contains("ERROR: Error preparing moves for charType orc (mainLayer: orc) and weapon bow"));
    }
    being->inventory.equipment[kSlotWeapon].MakeEmpty();
    // The weapon in the slot comes first and the type's default weapon is used when the slot is
    // empty, so both have to go to reach this error.
    charType("orc")->DefaultWeapon.MakeEmpty();
    {
        scenekit::LogCapture log;
        EXPECT_FALSE(being->PrepareMoves(nullptr));
        EXPECT_TRUE(log.Contains("No default weapon specified for charType orc"));
    }

    // With a builder the spell-casting moves are prepared too.
    charType("orc")->DefaultWeapon.type = sword;
    FakeBuilder builder;
    {
        scenekit::LogCapture log;
        // The weapon moves can be found again, so the missing action for spell 0 is what makes the
        // call fail; with nullptr it would not be looked up.
        EXPECT_FALSE(being->PrepareMoves(&builder));
        EXPECT_TRUE(log.Contains("ERROR: Can't find BMAction for charType orc (mainLayer: orc) and spell "
                                 "SPELL_ZMATENI (=0)"));
    }
    moves.spellActions[0] = 3;
    ASSERT_TRUE(being->PrepareMoves(&builder));
    EXPECT_NE(being->spellMoves, nullptr);
    EXPECT_EQ(moves.calls.back(), "acquire 3 with builder");

    // A layered being hands back the seal moves as well.
    being->ReleaseMoves();
    EXPECT_EQ(moves.SetOf(3).references, 0);
    EXPECT_EQ(moves.calls.back(), "free unused");
    charType("orc")->LayersType = 1;
    being->ReleaseMoves();
    // The count covers the whole log: the first ReleaseMoves, with the type not yet layered, added
    // no seal release.
    EXPECT_EQ(std::count(moves.calls.begin(), moves.calls.end(), "release seal 8"), 1);
}

TEST_F(BeingGraphicsTest, TimingQueriesUseTheBeingsSpeed)
{
    FakeMoves& moves = gfx.moves;
    moves.weaponActions[db.FindType("sword")] = 1;
    // The second entry's move is an address made from a number. 0x40 is expected as 64 in the
    // inputs below, which shows that the entry's own move went to the graphics.
    moves.SetOf(1).entries = {{1, nullptr, ""}, {3, reinterpret_cast<const UniMove*>(0x40), ""}};
    auto being = Orc();
    FakeGfx& g = GfxOf(*being);
    // The state counts eight directions to a row, so the direction is the remainder: 46 % 8 = 6.
    g.state = 8 * 5 + 6; // facing direction 6
    g.attackTime = 420;
    // 100000000000 is the answer for an attack that can't be timed, with no moves or with an index
    // outside 0 to 1. It is a very late time and not an error code.
    EXPECT_EQ(being->GetTimeTillAttackEffective(0, false), 100000000000) << "no moves prepared";
    ASSERT_TRUE(being->PrepareMoves(nullptr));
    EXPECT_EQ(being->GetTimeTillAttackEffective(2, false), 100000000000) << "index outside the set";
    EXPECT_EQ(being->GetTimeTillAttackEffective(-1, false), 100000000000);

    g.inputs.clear();
    EXPECT_EQ(being->GetTimeTillAttackEffective(0, true), 420);
    EXPECT_EQ(g.inputs, (std::vector<std::string>{"unimove 0 6", "attack 2 started", "command -1"}));
    g.inputs.clear();
    being->GetTimeTillAttackEffective(1, false);
    EXPECT_EQ(g.inputs, (std::vector<std::string>{"unimove 64 6", "attack 1", "command -1"}));
    // The graphics get GetSpeedRatio and the being as a callback, so that they can work out move
    // times at the being's own speed.
    ASSERT_FALSE(g.speedCallbacks.empty());
    EXPECT_EQ(g.speedCallbacks.back().first, being.get());
    EXPECT_EQ(g.speedCallbacks.back().second, &Being::GetSpeedRatio);

    being->SetRunning(true);
    being->attribs.atts[kAttrSpeed] = 20;
    g.move = Move(kCreature, 0);
    g.remainingMoveTime = 900;
    // The 900 of the graphics is divided by the current ratio: 1.5 x 1.24 = 1.86 gives 483.87, cut
    // to 483. The next step time below is passed on as it is.
    EXPECT_EQ(being->GetRemainingMoveTime(), int64_t(900 / (1.5 * (1 + 20 / 83.33))));
    g.nextStepTime = 250;
    EXPECT_EQ(being->GetNextStepTime(), 250);
}

TEST_F(BeingGraphicsTest, MovesForActionsFollowTheCreatureType)
{
    struct Case {
        int creature;
        int action;
        bool expected;
    };
    // One being serves the whole table, since the answer follows the creature type set before each
    // call. Actions 16, 17 and 24 exist for creature 15 or 14 but not for 0, while 14 and 15 are
    // there for 0 and missing for 15.
    const Case cases[] = {
        {0, 8, true},   {14, 9, false}, {0, 11, true},  {14, 12, false}, {0, 14, true},  {15, 14, false},
        {0, 15, true},  {15, 15, false}, {15, 16, true}, {0, 16, false},  {15, 17, true}, {0, 17, false},
        {14, 24, true}, {0, 24, false}, {0, 10, true},  {0, 13, true},   {1, 18, true},  {1, 23, true},
    };
    auto being = Orc();
    for (const Case& c : cases) {
        GfxOf(*being).creatureType = c.creature;
        EXPECT_EQ(being->HasMoveForAction(c.action), c.expected) << c.creature << " " << c.action;
    }
    // Action 15 also needs the animation of the direction faced.
    GfxOf(*being).creatureType = 0;
    GfxOf(*being).state = 2;
    // Action 15 is answered through the move of action 11 in the same direction: state 2 is
    // direction 2, and taking that one move away turns the true of the table into false.
    GfxOf(*being).missingMoves.insert(Move(0, 11, 2));
    EXPECT_FALSE(being->HasMoveForAction(15));
}

// ---- sounds ----------------------------------------------------------------------------------

class BeingSoundTest : public BeingGraphicsTest {
protected:
    void SetUp() override
    {
        BeingGraphicsTest::SetUp();
        CharType& orc = *charType("orc");
        // The order must follow the sound kinds, as the index is the kind; the loop reads
        // kSoundKindCount names, so a new kind needs a new entry here.
        const char* names[] = {"idle", "grass", "earth", "stone", "wood", "water", "die",
                               "hit", "hitsmall", "help", "trap", "seen", "attack", "attack2"};
        for (int kind = 0; kind < kSoundKindCount; ++kind)
            std::snprintf(orc.soundNames[kind], kSoundNameSize, "%s", names[kind]);
        ASSERT_TRUE(map.Init(640, 640, 32, 32));
        session.map = &map;
        being = Orc();
        session.localBeing = being.get();
        game.localSlot = 0;
        game.players[0] = {1, 0, 300, 400};
    }

    // The kind names of the sounds played since the last call.
    std::vector<std::string> Played()
    {
        std::vector<std::string> out;
        // Takes the name after the last backslash; without one, npos + 1 is 0 and the whole name
        // stays. The record is then cleared, so the next call sees new sounds alone.
        for (const std::string& name : sound.PlayedNames())
            out.push_back(name.substr(name.rfind('\\') + 1));
        sound.played.clear();
        return out;
    }

    Map map;
    // Declared after the map and in the derived class, so it is destroyed before the map and the
    // members of the base fixture.
    std::unique_ptr<Being> being;
};

TEST_F(BeingSoundTest, EventsChooseSoundKinds)
{
    using V = std::vector<std::string>;
    // Dying and death share one sound. Reset, 11 and -1 play nothing, yet PlaySound still returns
    // true, so its result doesn't tell whether something was heard.
    const std::pair<int, V> cases[] = {
        {kSoundEventCallHelp, V{"help"}}, {kSoundEventCallTrap, V{"trap"}}, {kSoundEventHit, V{"hit"}},
        {kSoundEventDying, V{"die"}},     {kSoundEventDeath, V{"die"}},     {kSoundEventIdle, V{"idle"}},
        {kSoundEventEnemySeen, V{"seen"}}, {kSoundEventReset, V{}},         {11, V{}},
        {-1, V{}},
    };
    // The clock stands still here, and yet the quieter hit is heard after the trap call: the
    // priority decides what is recorded, not what is played.
    for (const auto& [event, expected] : cases) {
        EXPECT_TRUE(being->PlaySound(event)) << event;
        EXPECT_EQ(Played(), expected) << event;
    }

    // Without a being of the local player nothing is heard.
    session.localBeing = nullptr;
    being->PlaySound(kSoundEventHit);
    EXPECT_TRUE(Played().empty());
    session.localBeing = being.get();
    // Nor on the character-creation level, where nothing is recorded either.
    being->levelSlot = 17;
    being->lastSoundPriority = 0;
    being->PlaySound(kSoundEventHit);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(being->lastSoundPriority, 0);
}

TEST_F(BeingSoundTest, FootstepsFollowTheGround)
{
    const std::pair<int, const char*> grounds[] = {{1, "grass"}, {2, "earth"}, {3, "stone"},
                                                   {4, "wood"},  {5, "water"}, {0, nullptr},
                                                   {6, nullptr}, {15, nullptr}};
    for (const auto& [ground, name] : grounds) {
        map.SetGroundTypeAt(300, 400, uint32_t(ground));
        being->PlaySound(kSoundEventStep);
        EXPECT_EQ(Played(), name ? std::vector<std::string>{name} : std::vector<std::string>{}) << ground;
    }
    GfxOf(*being).centreX = 5000; // outside the map
    // The ground is made grass again, so that the silence can come only from the centre lying
    // outside the map; next the centre goes back and the map is taken away.
    map.SetGroundTypeAt(300, 400, 1);
    being->PlaySound(kSoundEventStep);
    EXPECT_TRUE(Played().empty());
    session.map = nullptr;
    GfxOf(*being).centreX = 300;
    being->PlaySound(kSoundEventStep);
    EXPECT_TRUE(Played().empty());
}

TEST_F(BeingSoundTest, PrioritiesReplaceTheRecordedSound)
{
    rules.now = 100;
    being->PlaySound(kSoundEventEnemySeen); // 800
    EXPECT_EQ(being->lastSoundKind, kSoundEventEnemySeen);
    rules.now = 200;
    // A quieter sound leaves kind, priority and time alone, so the 500 ms go on counting from the
    // louder sound at 100.
    being->PlaySound(kSoundEventHit); // 700: quieter
    EXPECT_EQ(being->lastSoundKind, kSoundEventEnemySeen);
    EXPECT_EQ(being->lastSoundTime, 100);
    being->PlaySound(kSoundEventCallTrap); // 1500
    EXPECT_EQ(being->lastSoundKind, kSoundEventCallTrap);
    EXPECT_EQ(being->lastSoundPriority, 1500);
    EXPECT_EQ(being->lastSoundTime, 200);
    being->PlaySound(kSoundEventCallTrap); // equal replaces
    rules.now = 300;
    being->PlaySound(kSoundEventReset); // always
    EXPECT_EQ(being->lastSoundKind, kSoundEventReset);
    EXPECT_EQ(being->lastSoundPriority, 0);
    EXPECT_EQ(being->lastSoundTime, 300);

    // A record lasts 500 ms: a loud call hides quieter sounds only so long.
    being->PlaySound(kSoundEventCallTrap); // 1500 at 300
    // 800 - 300 is exactly 500 and the record still holds against a priority of 800; at 801 it is
    // too old and the lower priority gets through.
    rules.now = 800;
    being->PlaySound(kSoundEventEnemySeen);
    EXPECT_EQ(being->lastSoundKind, kSoundEventCallTrap) << "500 ms old still counts";
    rules.now = 801;
    being->PlaySound(kSoundEventEnemySeen);
    EXPECT_EQ(being->lastSoundKind, kSoundEventEnemySeen);
    EXPECT_EQ(being->lastSoundPriority, 800);
    EXPECT_EQ(being->lastSoundTime, 801);
}

TEST_F(BeingSoundTest, WeaponAndSpellSounds)
{
    FakeMoves& moves = gfx.moves;
    moves.weaponActions[db.FindType("sword")] = 1;
    // The first entry has a sound of its own; the empty name of the second sends PlaySound to the
    // attack sounds of the type, where action 10 gives the first and action 11 the second.
    moves.SetOf(1).entries = {{1, nullptr, "swish"}, {2, nullptr, ""}};
    ASSERT_TRUE(being->PrepareMoves(nullptr));

    // The weapon move's sound, for every player on the level.
    rules.weaponActionIndex = 0;
    being->PlaySound(kSoundEventActionFinished);
    ASSERT_EQ(rules.soundsForAll.size(), 1u);
    EXPECT_EQ(rules.soundsForAll[0].name, "Weapons\\swish");
    EXPECT_EQ(rules.soundsForAll[0].slot, 1) << "the level";
    EXPECT_EQ(rules.soundsForAll[0].category, 2) << "the local player's being";
    EXPECT_TRUE(Played().empty());

    // Without one, the type's attack sound: the second for the second attack rows.
    rules.weaponActionIndex = 1;
    GfxOf(*being).move = Move(kCreature, 10, 4);
    being->PlaySound(kSoundEventActionFinished);
    GfxOf(*being).move = Move(kCreature, 11, 4);
    being->PlaySound(kSoundEventActionFinished);
    EXPECT_EQ(Played(), (std::vector<std::string>{"attack", "attack2"}));

    // Casting: the spell's sound of the move played, heard by all at volume 3.
    ActionRecord cast;
    cast.type = kActionCast;
    cast.spell = 12;
    cast.moveIndex = 1;
    GfxOf(*being).action = &cast;
    moves.spellSound = "Spells\\zap";
    // Another being becomes the local one, so the category is no longer the 2 of the player's own
    // being. The raw pointer from release() is taken up by other in the next line, and the session
    // is pointed back at being before other is destroyed.
    session.localBeing = Orc(30).release();
    std::unique_ptr<Being> other(session.localBeing);
    being->PlaySound(kSoundEventCast);
    EXPECT_EQ(moves.calls.back(), "spell sound 12 1");
    EXPECT_EQ(rules.soundsForAll.back().name, "Spells\\zap");
    EXPECT_EQ(rules.soundsForAll.back().category, 3);
    EXPECT_TRUE(Played().empty());
    session.localBeing = being.get();
}

// ---- light and selection circle --------------------------------------------------------------

TEST_F(BeingGraphicsTest, LightOfTheBeing)
{
    auto being = Orc();
    FakeGfx& g = GfxOf(*being);
    being->UpdateLight();
    ASSERT_NE(g.light, nullptr);
    EXPECT_FALSE(g.lightTemporary);
    EXPECT_EQ(gfx.loadedAnimations.back(), "graphics\\tmp\\svetlo.ani");
    Rect bounds{};
    ASSERT_TRUE(g.light->GetBoundingRect(bounds));
    // The picture measures 100 x 60: half of it times 1.5 gives 75 and 45. With the light effect
    // the factor is 3.5, giving 175 and 105, and with the workaround the picture stays at 50 and
    // 30.
    EXPECT_EQ(bounds, (Rect{-75, -45, 75, 45})) << "centred, scaled 1.5";
    EXPECT_EQ(g.light->state, Animation::PLAY_LOOP);
    EXPECT_EQ(g.light->write, 0x07) << "colours only: the frame's alpha weighs the tint";
    ASSERT_NE(g.light->vertexColors, nullptr);
    const ColorAnim* colours = g.light->vertexColors->GetColorAnim();
    ASSERT_NE(colours, nullptr);
    ASSERT_EQ(colours->GetKeyCount(), 1);
    EXPECT_EQ(colours->keys[0].colors[0], 0xFFFFFFFFu);
    EXPECT_EQ(colours->keys[0].durationMs, 2000);
    EXPECT_EQ(colours->playMode, 0) << "repeating";

    // A light effect makes it larger.
    being->AddEffect(kEffectLight, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0, kNever, 0, 0, 0, 0);
    ASSERT_TRUE(g.light->GetBoundingRect(bounds));
    EXPECT_EQ(bounds.left, -175);
    EXPECT_EQ(bounds.top, -105);
    EXPECT_NEAR(bounds.right, 175, 2);
    EXPECT_NEAR(bounds.bottom, 105, 2);

    // The workaround's pictures are pre-scaled.
    session.displayWorkaround = true;
    being->UpdateLight();
    EXPECT_EQ(gfx.loadedAnimations.back(), "graphics\\tmp\\svetlo_nejvetsi.ani");
    ASSERT_TRUE(g.light->GetBoundingRect(bounds));
    EXPECT_EQ(bounds, (Rect{-50, -30, 50, 30}));
    EXPECT_EQ(g.light->vertexColors, nullptr);
    being->RemoveEffect(being->FindEffectKind(kEffectLight));
    EXPECT_EQ(gfx.loadedAnimations.back(), "graphics\\tmp\\svetlo_vetsi.ani");

    // Types with abils bit 0 give no light, except to the local player's being; the dead none.
    being->attribs.abils = 1;
    being->UpdateLight();
    EXPECT_EQ(g.light, nullptr);
    being->playerSlot = 0;
    being->UpdateLight();
    EXPECT_NE(g.light, nullptr);
    being->health = 0;
    being->UpdateLight();
    EXPECT_EQ(g.light, nullptr);
}

TEST_F(BeingGraphicsTest, FlashOnlyWithoutALight)
{
    auto being = Orc();
    FakeGfx& g = GfxOf(*being);
    const int changes = g.lightChanges;
    being->FlashLight();
    EXPECT_EQ(g.lightChanges, changes) << "the being has its light";

    g.light.reset();
    for (bool workaround : {false, true}) {
        // FlashLight leaves an existing light alone, so the flash of the first round must go
        // before the second.
        g.light.reset();
        session.displayWorkaround = workaround;
        being->FlashLight();
        ASSERT_NE(g.light, nullptr);
        EXPECT_TRUE(g.lightTemporary);
        const ColorAnim* colours = g.light->vertexColors ? g.light->vertexColors->GetColorAnim() : nullptr;
        ASSERT_NE(colours, nullptr);
        // The flash has three keys: the start colour for 300 ms, white with alpha 0 for 5000 ms,
        // and the start colour again for 1 ms. The start alpha is 0xAA, or 0 with the workaround.
        // Different corners are read, so a colour set for one corner alone would be noticed.
        ASSERT_EQ(colours->GetKeyCount(), 3);
        const uint32_t start = workaround ? 0x00FFFFFFu : 0xAAFFFFFFu;
        EXPECT_EQ(colours->keys[0].colors[3], start);
        EXPECT_EQ(colours->keys[0].durationMs, 300);
        EXPECT_EQ(colours->keys[1].colors[0], 0x00FFFFFFu);
        EXPECT_EQ(colours->keys[1].durationMs, 5000);
        EXPECT_EQ(colours->keys[2].colors[2], start);
        EXPECT_EQ(colours->keys[2].durationMs, 1);
        EXPECT_EQ(colours->playMode, 1) << "played once";
    }
}

TEST_F(BeingGraphicsTest, SelectionCircleTable)
{
    Animation* company = &session.circles[0];
    Animation* friendly = &session.circles[1];
    Animation* enemy = &session.circles[2];
    auto own = Orc(0);
    session.localCharacter = own.get();
    struct Case {
        const char* what;
        int index;
        int playerSlot;
        uint8_t leader;
        bool dead;
        int highlight;
        bool hover;
        bool hostile;
        Animation* expected;
    };
    // Leader 0 is the index of the local character. A party member gets the company circle even
    // when hostile; a being that is dead or controlled by a player gets none even when
    // highlighted; a stranger needs a highlight or the hover to have a circle, and hostility then
    // picks which one.
    const Case cases[] = {
        {"a party member", 20, -1, 0, false, -1, false, false, company},
        {"a party member, highlighted and hostile", 20, -1, 0, false, 1, false, true, company},
        {"a player character of the party", 3, -2, 0, false, -1, false, false, nullptr},
        {"controlled by a player", 20, 2, 0, false, 1, true, false, nullptr},
        {"dead", 20, -1, 0, true, 1, false, false, nullptr},
        {"a stranger", 20, -1, 241, false, -1, false, false, nullptr},
        {"a highlighted stranger", 20, -1, 241, false, 0, false, false, friendly},
        {"a hovered enemy", 20, -1, 241, false, -1, true, true, enemy},
    };
    for (const Case& c : cases) {
        auto being = Orc(c.index);
        being->playerSlot = c.playerSlot;
        being->partyLeader = c.leader;
        being->health = c.dead ? 0 : 10;
        rules.hostile.clear();
        if (c.hostile)
            rules.hostile.insert({0, c.index});
        being->highlight = c.highlight;
        being->hover = c.hover;
        being->UpdateSelectionCircle();
        EXPECT_EQ(GfxOf(*being).ground, c.expected) << c.what;
    }

    // Without the player's own character a highlighted being is a friend.
    session.localCharacter = nullptr;
    auto stranger = Orc(25);
    stranger->SetTargetHighlight(2);
    EXPECT_EQ(GfxOf(*stranger).ground, friendly);
    // Changes update the circle; the same value again does not.
    GfxOf(*stranger).ground = nullptr;
    stranger->SetTargetHighlight(2);
    EXPECT_EQ(GfxOf(*stranger).ground, nullptr);
    stranger->SetTargetHighlight(-1);
    stranger->SetHoverHighlight(false);
    EXPECT_EQ(GfxOf(*stranger).ground, nullptr);
    stranger->SetHoverHighlight(true);
    EXPECT_EQ(GfxOf(*stranger).ground, friendly);
}

// ---- rebuilding ------------------------------------------------------------------------------

class BeingRebuildTest : public BeingGraphicsTest {
protected:
    void SetUp() override
    {
        BeingGraphicsTest::SetUp();
        CharType& hero = AddType("hero");
        hero.LayersType = 1;
        hero.DefaultWeapon.type = db.FindType("sword");
        gfx.moves.weaponActions[db.FindType("sword")] = 1;
        gfx.moves.spellActions[0] = 2;
        session.localSlot = 0;
        being = Create("hero", 0, true);
        ASSERT_TRUE(created);
        being->playerSlot = 0;
        session.localBeing = being.get();
        // A bare pointer to the builder made last, not owned here; the tests use it to steer and
        // count the builds of this being.
        builder = gfx.lastBuilder;
    }

    std::unique_ptr<Being> being;
    FakeBuilder* builder = nullptr;
};

TEST_F(BeingRebuildTest, OpenPanelsPostponeTheRebuild)
{
    EXPECT_EQ(being->gfx, nullptr);
    EXPECT_TRUE(being->rebuildPending);
    for (const char* panel : {"framebtns_uic", "shoppingbg_uic", "chestbg_uic"}) {
        session.activePanels = {panel};
        // A postponed rebuild returns true without graphics, so the result alone doesn't tell that
        // gfx is set; rebuildPending shows that work is left.
        EXPECT_TRUE(being->RebuildGfx(true));
        EXPECT_EQ(being->gfx, nullptr) << panel;
        EXPECT_TRUE(being->rebuildPending);
    }
    EXPECT_EQ(builder->builds, 0);

    // The last panel is still in the list, and the pending rebuild goes through all the same:
    // unlike RebuildGfx(true), it doesn't wait for panels.
    ASSERT_TRUE(being->RebuildGfxIfPending());
    ASSERT_NE(being->gfx, nullptr);
    FakeGfx& built = GfxOf(*being);
    EXPECT_EQ(built.path, "built 1");
    EXPECT_FALSE(being->rebuildPending);
    EXPECT_EQ(built.callback, &Being::OnGfxEvent);
    EXPECT_EQ(session.scene.count(&built), 1u);
    EXPECT_NE(being->weaponMoves, nullptr);
    EXPECT_NE(being->spellMoves, nullptr) << "a layered being prepares its casting moves";
    EXPECT_FALSE(built.speedRatios.empty());
    EXPECT_NE(built.light, nullptr);
    // Nothing pending: nothing done.
    EXPECT_TRUE(being->RebuildGfxIfPending());
    EXPECT_EQ(builder->builds, 1);
}

TEST_F(BeingRebuildTest, NewGraphicsTakeTheOldOnesPlace)
{
    session.activePanels.clear();
    ASSERT_TRUE(being->RebuildGfx(true));
    FakeGfx* old = &GfxOf(*being);
    old->baseX = 640;
    old->baseY = 320;
    old->state = 8 * 3 + 5; // facing 5
    session.followed = old;

    builder->changed = true;
    ASSERT_TRUE(being->RebuildGfx(false));
    FakeGfx& fresh = GfxOf(*being);
    // After the swap old is used as an address alone, since being->gfx now holds the new graphics.
    // Place, direction and the session's followed pointer must have moved over, or the being would
    // jump and the session would go on following the replaced graphics.
    ASSERT_NE(&fresh, old);
    EXPECT_EQ(fresh.baseX, 640);
    EXPECT_EQ(fresh.baseY, 320);
    EXPECT_EQ(fresh.inputs, (std::vector<std::string>{"last 5", "last -2"})) << "turned to the old direction";
    EXPECT_EQ(session.followed, &fresh);
    EXPECT_EQ(session.scene, std::set<BeingCharacterGfx*>{&fresh});
    EXPECT_EQ(builder->calls.back(), "build from old");

    // Unchanged layers keep the graphics.
    EXPECT_TRUE(being->RebuildGfx(false));
    EXPECT_EQ(&GfxOf(*being), &fresh);
}

TEST_F(BeingRebuildTest, FailedRebuildsKeepTheOldGraphics)
{
    // No graphics yet and the builder fails: reported, false.
    builder->failBuild = true;
    {
        scenekit::LogCapture log;
        // Without graphics to fall back on, a failed build gives false and stays pending. With old
        // graphics, further down, the same failure is logged but the call returns true.
        EXPECT_FALSE(being->RebuildGfx(false));
        EXPECT_TRUE(log.Contains("ERROR: Error creating new gfx using CharacterGfxCreator !!!"));
        EXPECT_TRUE(being->rebuildPending);
    }
    builder->failBuild = false;
    ASSERT_TRUE(being->RebuildGfx(false));
    BeingCharacterGfx* old = being->gfx.get();

    // A failed build with old graphics: reported, the old ones stay.
    builder->changed = true;
    builder->failBuild = true;
    {
        scenekit::LogCapture log;
        EXPECT_TRUE(being->RebuildGfx(false));
        EXPECT_TRUE(log.Contains("ERROR: Error creating new gfx using CharacterGfxCreator !!!"));
    }
    EXPECT_EQ(being->gfx.get(), old);

    // A refused callback: the new graphics are dropped, the old ones stay in the scene.
    builder->failBuild = false;
    builder->refuseCallback = true;
    // False here does not mean that gfx is empty: the callback was refused, and the old graphics
    // go on.
    EXPECT_FALSE(being->RebuildGfx(false));
    EXPECT_EQ(being->gfx.get(), old);
    EXPECT_EQ(session.scene, std::set<BeingCharacterGfx*>{old});

    // Only layered beings on levels with a scene are rebuilt, and not while suppressed.
    builder->refuseCallback = false;
    being->rebuildDeferred = true;
    EXPECT_TRUE(being->RebuildGfx(false));
    EXPECT_EQ(being->gfx.get(), old);
    // Lifted again so that the missing scene of level 1 is what stops the next rebuild.
    being->rebuildDeferred = false;
    session.withoutScene.insert(1);
    EXPECT_TRUE(being->RebuildGfx(false));
    EXPECT_EQ(being->gfx.get(), old);
}

} // namespace
