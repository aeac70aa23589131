/*
 * Checks when the rules engine allows, refuses, pays for and releases a spell, a seal or a shot,
 * using one being on a small level. The fixture picks a spell the being can afford. Each test then
 * changes mana, stamina, effects, equipment or the action record, calls the engine, and reads back
 * the being, its walk phase and the console. A request stores its spell, target and point in the
 * being's behaviour, while ReleaseSpell works from the action record the game holds for the being.
 * Console lines pile up until Lines() drains them, so a test that compares them sees everything
 * printed since the last call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/rules/RulesKit.h"
#include "tests/world/items/ItemTestKit.h"

namespace {


// Being 0 of level 0 belongs to player 0 and is the caster in every test. SetUp leaves it with
// full mana, one known spell (kSpell) and that spell's costs in `info`.
class CastingTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        // Each text is its own id, so a console line shows directly which message the engine
        // chose. The iterator constructor widens the chars one by one, which works because the ids
        // are plain ASCII.
        for (const char* id : {"NotEnoughMana", "NotEnoughStamina", "NoCastForTimeInf", "NoCastThisForTimeInf",
                               "NoCastSealsForTimeInf", "GetSpellInfo_Error"})
            game.texts[id] = std::u16string(id, id + std::strlen(id));
        // The timed texts keep two %d places, for whole seconds and tenths, so the tests can check
        // the time shown as well as the message.
        game.texts["NoCastForTime"] = u"NoCastForTime %d.%d";
        game.texts["NoCastThisForTime"] = u"NoCastThisForTime %d.%d";
        game.texts["NoCastSealsForTime"] = u"NoCastSealsForTime %d.%d";
        level = &MakeLevel(0, {"..........", "..........", "..........", ".........."});
        caster = &AddBeing(*level, 0, 100, 40);
        SetPlayer(0, *level, 0);
        // AddBlock counts from engine.clock and the rest check from rules.now; setting them equal
        // here lets both measure from the same moment.
        engine.clock = rules.now;
        SetAtts(*caster, {60, 60, 60, 60, 60});
        // The first spell of the table that costs ten mana or more, so that
        // it costs stamina too.
        for (int s = 0; s < kSpellCount && kSpell < 0; ++s) {
            // The spell is marked as known and its school trained before its info is asked for. A
            // spell that does not qualify loses its mark again, so kSpell ends as the one spell
            // marked here, though the schools tried on the way stay trained.
            const SpellDefinition* definition = GetSpellDefinition(s);
            caster->attribs.SpellsFlags[s] |= 1;
            SetSkill(*caster, SchoolSkill(definition->school), 50);
            // The loop stops at the first match, so `info` still holds the data of kSpell
            // afterwards and not that of a later candidate. Spell 27 is passed over; the seal test
            // uses that number as the source of an invisibility effect.
            if (s != 27 && engine.GetSpellInfo(0, 0, s, nullptr, &info) && info.manaCost >= 10)
                kSpell = s;
            else
                caster->attribs.SpellsFlags[s] = 0;
        }
        // kSpell is still -1 if no spell qualified. A fatal failure in SetUp makes GoogleTest skip
        // the test body, so no test indexes SpellsFlags with -1.
        ASSERT_GE(kSpell, 0);
        ASSERT_GE(caster->GetAttribute(kAttrMaxMana), 2 * info.manaCost);
        ASSERT_GE(caster->GetAttribute(kAttrMaxStamina), info.manaCost);
        caster->mana = caster->GetAttribute(kAttrMaxMana);
    }

    // Hands over the console lines and empties the console, so a second call returns just what was
    // printed in between.
    std::vector<std::u16string> Lines()
    {
        std::vector<std::u16string> lines;
        for (auto& line : game.console.lines)
            lines.push_back(line.first);
        game.console.lines.clear();
        return lines;
    }
    // Adds a block ending `left` milliseconds from the engine clock, or one without end for
    // kNever. Kind 17 blocks all spells, 18 the single spell whose number is in `value`, and 33
    // seals. The effect is created endless and its end time is then set directly.
    int AddBlock(int kind, int64_t left, float value = 0)
    {
        const int i = caster->AddEffect(kind, 0, kNotFromItem, kAttrNone, kModeAdd, -1, value, kNever, 0, 0, 0, 0);
        caster->GetEffect(i).endTime = left == kNever ? kNever : engine.clock + left;
        return i;
    }
    // A cast record the graphics hand back while the casting move plays.
    ActionRecord& CastRecord(uint8_t spell)
    {
        // Clearing the record resets `finished`; a record already released would be refused. There
        // is one record per fixture, so a second call overwrites what the first one returned.
        record = ActionRecord();
        record.type = kActionCast;
        record.spell = spell;
        // The game keeps the address, so the test sees `finished` change and the engine sees a
        // weapon put in after this call.
        game.currentActions[caster] = &record;
        return record;
    }
    int AddItemType(int itemClass, const char* name, int max = 100)
    {
        return itemkit::AddTypeTo(db, itemkit::MakeType(itemClass, name, max));
    }

    // Not a constant despite its prefix: -1 until SetUp has found a spell.
    int kSpell = -1;
    Level* level = nullptr;
    Being* caster = nullptr;
    // Costs of kSpell as SetUp found them. PayingAndResting asks again, because it changes a skill
    // and an attribute first.
    SpellInfo info;
    ActionRecord record;
};

// Each case starts with no effects and full mana and stamina, sets up its obstacle, and expects
// either permission with an empty console or a refusal with exactly one line.
TEST_F(CastingTest, RefusalMessages)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::u16string message; // empty: the cast is allowed
    };
    // The lambdas capture by reference and read `info` and `caster` when they run. The stamina
    // needed is a tenth of the mana cost, rounded down: at a cost of 10, 1 is enough and 0 is
    // refused. For kind 17, 2345 ms show as 2.3 and 50 ms as 0.1, whereas 50 ms of kind 18 show as
    // 1.0. Of two blocks of one kind the later end is shown, and kind 17 is reported ahead of kind
    // 18.
    const Case cases[] = {
        {"allowed", [] {}, u""},
        {"mana", [&] { caster->mana = info.manaCost - 1; }, u"NotEnoughMana"},
        {"stamina just enough", [&] { caster->stamina = info.manaCost / 10; }, u""},
        {"stamina", [&] { caster->stamina = info.manaCost / 10 - 1; }, u"NotEnoughStamina"},
        {"no spell 50 ms", [&] { AddBlock(17, 50); }, u"NoCastForTime 0.1"},
        {"no spell 2.34 s", [&] { AddBlock(17, 2345); }, u"NoCastForTime 2.3"},
        {"no spell ever", [&] { AddBlock(17, kNever); }, u"NoCastForTimeInf"},
        {"not this spell 50 ms", [&] { AddBlock(18, 50, kSpell); }, u"NoCastThisForTime 1.0"},
        {"not this spell ever", [&] { AddBlock(18, kNever, kSpell); }, u"NoCastThisForTimeInf"},
        {"another spell blocked", [&] { AddBlock(18, 5000, kSpell + 1); }, u""},
        {"the later block counts", [&] { AddBlock(17, 300); AddBlock(17, 900); }, u"NoCastForTime 0.9"},
        {"both blocks: one message", [&] { AddBlock(17, 500); AddBlock(18, 500, kSpell); }, u"NoCastForTime 0.5"},
    };
    for (const Case& c : cases) {
        // Removing index 0 until the count is zero needs no index bookkeeping while the list
        // shrinks. Without it the blocks of earlier cases would add up.
        while (caster->GetEffectCount() > 0)
            caster->RemoveEffect(0);
        caster->mana = caster->GetAttribute(kAttrMaxMana);
        caster->stamina = caster->GetAttribute(kAttrMaxStamina);
        c.arrange();
        const bool allowed = engine.CanCastSpell(0, 0, kSpell, nullptr, nullptr, true, nullptr);
        EXPECT_EQ(allowed, c.message.empty()) << c.name;
        // Drained in allowed cases too, so a stray line counts against the case that printed it
        // and not the next one.
        const auto lines = Lines();
        if (c.message.empty())
            EXPECT_TRUE(lines.empty()) << c.name;
        else
            EXPECT_EQ(lines, std::vector<std::u16string>{c.message}) << c.name;
    }
}

// The message depends on who is watching, the refusal does not: with another local slot the cast
// still fails, but silently.
TEST_F(CastingTest, OnlyTheLocalPlayersBeingIsTold)
{
    caster->mana = 0;
    game.localSlot = 3;
    EXPECT_FALSE(engine.CanCastSpell(0, 0, kSpell, nullptr, nullptr, true, nullptr));
    EXPECT_TRUE(Lines().empty());
    caster->attribs.SpellsFlags[kSpell] = 0;
    // With mana full again, the cleared spell flag is what remains to refuse the cast.
    caster->mana = caster->GetAttribute(kAttrMaxMana);
    EXPECT_FALSE(engine.CanCastSpell(0, 0, kSpell, nullptr, nullptr, true, nullptr)) << "an unknown spell";
}

// The last argument reports whether waiting would help: true for a block that ends, false for an
// endless one, though the cast is refused in both cases.
TEST_F(CastingTest, ATimedBlockLetsTheCallerWait)
{
    bool blocked = false;
    AddBlock(17, 400);
    EXPECT_FALSE(engine.CanCastSpell(0, 0, kSpell, nullptr, nullptr, false, &blocked));
    EXPECT_TRUE(blocked);
    while (caster->GetEffectCount() > 0)
        caster->RemoveEffect(0);
    AddBlock(17, kNever);
    // `blocked` is still true from the first check, so this also proves that the engine writes
    // false and does not just leave the variable alone.
    EXPECT_FALSE(engine.CanCastSpell(0, 0, kSpell, nullptr, nullptr, false, &blocked));
    EXPECT_FALSE(blocked) << "an endless block is not waited for";
    while (caster->GetEffectCount() > 0)
        caster->RemoveEffect(0);
    AddBlock(33, 1200);
    EXPECT_FALSE(engine.GetSealBlock(0, 0, true, &blocked));
    EXPECT_TRUE(blocked);
    // The single line comes from GetSealBlock; the two refusals before it were asked with the
    // message argument false and printed nothing.
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"NoCastSealsForTime 1.2"});
    EXPECT_TRUE(engine.CanCastSpell(0, 0, kSpell, nullptr, nullptr, true, nullptr)) << "a seal block leaves spells";
}

// A release takes the full mana cost and a quarter of it as stamina, then adds a kind 17 effect as
// a rest. Attribute 42 scales that rest in percent, and skill 84 can lower the stamina cost.
TEST_F(CastingTest, PayingAndResting)
{
    struct Case {
        int restPercent;
        int wisdomPoints;
        int64_t rest; // in units of the spell's rest time, -1: none
    };
    // Only whole hundreds count: 150 percent gives one rest time, 200 gives two and 99 gives none.
    // The last case trains skill 84 to bring the lower stamina cost into play.
    const Case cases[] = {{150, 0, 1}, {200, 0, 2}, {99, 0, -1}, {100, 50, 1}};
    for (const Case& c : cases) {
        // A rest left by the case before would be found again by FindEffectKind(17), and the 99
        // percent case would fail.
        while (caster->GetEffectCount() > 0)
            caster->RemoveEffect(0);
        SetSkill(*caster, 84, c.wisdomPoints);
        const int base = caster->GetAttribute(42);
        // Adds the difference to the current value, so the attribute lands exactly on the wanted
        // percentage: from a base of 100, for example, 150 needs +50.
        caster->AddEffect(0, 0, kNotFromItem, 42, kModeAdd, -1, float(c.restPercent - base), kNever, 0, 0, 0, 0);
        ASSERT_EQ(caster->GetAttribute(42), c.restPercent);
        SpellInfo now;
        ASSERT_TRUE(engine.GetSpellInfo(0, 0, kSpell, nullptr, &now));
        caster->mana = caster->GetAttribute(kAttrMaxMana);
        caster->stamina = caster->GetAttribute(kAttrMaxStamina);
        const int mana = caster->mana, stamina = caster->stamina;
        CastRecord(kSpell);
        ASSERT_TRUE(engine.ReleaseSpell(*caster, false)) << c.restPercent;
        EXPECT_EQ(caster->mana, mana - now.manaCost);
        const bool wise = caster->GetSkillRank(84) >= 2;
        // Integer division: a mana cost of 10 takes 2 stamina. From rank 2 in skill 84, half of
        // attribute 84 comes off, down to zero at the least: a cost of 40 takes 10, but with an
        // attribute of 50 it is 10 - 25, so 0.
        int staminaCost = now.manaCost / 4;
        if (wise)
            staminaCost = std::max(staminaCost - caster->GetAttribute(84) / 2, 0);
        EXPECT_EQ(caster->stamina, stamina - staminaCost) << c.wisdomPoints;
        const int rest = caster->FindEffectKind(17);
        if (c.rest < 0) {
            EXPECT_EQ(rest, -1) << "below 100 percent there is no rest";
        } else {
            ASSERT_GE(rest, 0);
            EXPECT_EQ(caster->GetEffect(rest).endTime - rules.now, int64_t(now.restTime) * c.rest);
        }
    }
}

// The second argument of ReleaseSpell tells the animation event (true) from the rules step
// (false). Spells go with the step, and `finished` turns from 0 to 1 on success and bars a second
// release.
TEST_F(CastingTest, ASpellIsReleasedOnceAndOnlyByTheStep)
{
    ActionRecord& cast = CastRecord(kSpell);
    const int mana = caster->mana;
    EXPECT_FALSE(engine.ReleaseSpell(*caster, true)) << "the animation event does not release a spell";
    EXPECT_EQ(caster->mana, mana);
    EXPECT_EQ(cast.finished, 0);
    EXPECT_TRUE(engine.ReleaseSpell(*caster, false));
    EXPECT_EQ(cast.finished, 1);
    const int paid = caster->mana;
    // Takes the rest of the first release away, leaving the finished record as the reason for the
    // next refusal.
    caster->RemoveEffect(caster->FindEffectKind(17));
    EXPECT_FALSE(engine.ReleaseSpell(*caster, false)) << "released already";
    EXPECT_EQ(caster->mana, paid);

    ActionRecord blow;
    blow.type = kActionBlow;
    game.currentActions[caster] = &blow;
    EXPECT_FALSE(engine.ReleaseSpell(*caster, false)) << "a weapon blow";
    // Also drops the pointer to the local `blow` before that goes out of scope.
    game.currentActions.clear();
    EXPECT_FALSE(engine.ReleaseSpell(*caster, false)) << "no record";
}

// Costs are checked again at the release, not just at the request. One mana short, the release
// takes neither mana nor stamina and leaves the record open.
TEST_F(CastingTest, ConditionsChangedBeforeTheReleasePayNothing)
{
    CastRecord(kSpell);
    caster->mana = info.manaCost - 1;
    const int stamina = caster->stamina;
    EXPECT_FALSE(engine.ReleaseSpell(*caster, false));
    EXPECT_EQ(caster->mana, info.manaCost - 1);
    EXPECT_EQ(caster->stamina, stamina);
    EXPECT_EQ(record.finished, 0) << "the spell may still go once it can be paid";
}

// The reverse of a spell: the step is refused and the animation event releases. Here false from
// the event means that nothing was launched; `finished` shows that the record was used up all the
// same.
TEST_F(CastingTest, ASealIsReleasedOnlyByTheAnimationEvent)
{
    const int sealType = AddItemType(kItemSeal, "seal", 5);
    ActionRecord& cast = CastRecord(kSpellSeal);
    cast.weapon = itemkit::MakeItem(sealType, 5, 5);
    // The caster is invisible by a spell; a seal's release ends that even
    // when nothing can be launched.
    const int invisible =
        caster->AddEffect(kEffectInvisibility, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0, kNever, 0, 0, 0, 0);
    caster->GetEffect(invisible).sourceSpell = 27;
    const int mana = caster->mana;
    EXPECT_FALSE(engine.ReleaseSpell(*caster, false)) << "the step does not release a seal";
    EXPECT_EQ(cast.finished, 0);
    EXPECT_FALSE(engine.ReleaseSpell(*caster, true)) << "no projectile data";
    EXPECT_EQ(cast.finished, 1) << "the event released it, once";
    EXPECT_FALSE(caster->HasEffectKind(kEffectInvisibility));
    EXPECT_EQ(caster->mana, mana) << "a seal that launches nothing costs nothing";
    EXPECT_FALSE(caster->HasEffectKind(33));
}

// An accepted cast sets walk phase 16 and an accepted shot phase 32; both leave their point in the
// walk target for the following steps.
TEST_F(CastingTest, AcceptedRequestStoresTheCast)
{
    CastRequest request{0, 0, uint8_t(kSpell), -1, 300, 70};
    EXPECT_TRUE(engine.RequestCastSpell(request));
    EXPECT_EQ(caster->behaviour.selectedSpell, kSpell);
    EXPECT_EQ(caster->behaviour.target, -1);
    EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.phase, 16);
    EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.targetX, 300);
    EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.targetY, 70);

    // `under` is a copy; the game's pointer leads to the fixture's own record, and that one makes
    // the next request fail.
    ActionRecord under = CastRecord(kSpell);
    (void)under;
    EXPECT_FALSE(engine.RequestCastSpell(request)) << "a cast is under way";

    game.currentActions.clear();
    ShootRequest shot{0, 0, -1, 10, 20};
    EXPECT_TRUE(engine.RequestShoot(shot));
    EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.phase, 32);
    EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.targetX, 10);
}

// Both limits are inclusive: x may run from -width to 2 * width and y from -height to 2 * height,
// and one pixel more is refused. INT_MIN and INT_MAX cover points where careless arithmetic on the
// coordinates would overflow.
TEST_F(CastingTest, OnlyPointsAClickCanGiveAreAimedAt)
{
    // The level is 10 x 4 cells; a click lands at most a level's size outside it.
    const int width = 10 * kCellWidth, height = 4 * kCellHeight;
    const struct {
        int x, y;
        bool accepted;
    } points[] = {
        {INT_MIN, 5, false},      {5, INT_MIN, false},        {INT_MAX, INT_MAX, false},
        {-width - 1, 5, false},   {5, 2 * height + 1, false}, {-width, -height, true},
        {2 * width, 2 * height, true}, {-10, 5, true},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y));
        game.currentActions.clear();
        // Neither request writes phase 1, so finding it afterwards means that both left the being
        // alone. An accepted point ends at 32, because the shot comes after the cast.
        engine.FindBeing(0, 0)->behaviour.walk.phase = 1;
        EXPECT_EQ(engine.RequestCastSpell(CastRequest{0, 0, uint8_t(kSpell), -1, p.x, p.y}), p.accepted);
        EXPECT_EQ(engine.RequestShoot(ShootRequest{0, 0, -1, p.x, p.y}), p.accepted);
        EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.phase, p.accepted ? 32 : 1);
        if (p.accepted) {
            EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.targetX, p.x);
            engine.StepBeing(0, 0); // the being turns toward the point
        }
    }
}

// A seal request passes only if the readied item is a seal and is still worn; a spell number
// beyond the table is refused whatever is worn. Refused requests must leave the walk phase as it
// was.
TEST_F(CastingTest, HostileRequestsAreRefused)
{
    const int sealType = AddItemType(kItemSeal, "seal", 5);
    const int ringType = AddItemType(kItemRing, "ring");
    struct Case {
        const char* name;
        int spell;
        ItemRecord readied;
        bool held;
        bool accepted;
    };
    const Case cases[] = {
        {"past the table", kSpellCount, {}, false, false},
        {"far past the table", 200, {}, false, false},
        {"none", kSpellNone, {}, false, false},
        {"a seal not readied", kSpellSeal, {}, false, false},
        {"a seal no longer held", kSpellSeal, itemkit::MakeItem(sealType, 5, 5), false, false},
        {"a ring readied as a seal", kSpellSeal, itemkit::MakeItem(ringType, 1, 1), true, false},
        {"a seal held", kSpellSeal, itemkit::MakeItem(sealType, 5, 5), true, true},
    };
    for (const Case& c : cases) {
        engine.FindBeing(0, 0)->behaviour.walk.phase = 1;
        caster->behaviour.castSeal = c.readied;
        // The neck slot decides whether the readied item is still held. The ring case fills it
        // too, so its refusal is down to the item class.
        caster->inventory.equipment[kSlotNeck] = c.held ? c.readied : ItemRecord();
        CastRequest request{0, 0, uint8_t(c.spell), -1, 5, 5};
        EXPECT_EQ(engine.RequestCastSpell(request), c.accepted) << c.name;
        EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.phase, c.accepted ? 16 : 1) << c.name;
    }
    // A client forwards only requests it may make.
    game.network = true;
    CastRequest request{0, 0, 90, -1, 5, 5};
    EXPECT_FALSE(engine.RequestCastSpell(request));
    request.spell = uint8_t(kSpell);
    EXPECT_TRUE(engine.RequestCastSpell(request));
    // One entry after two requests: the refused one was not forwarded.
    ASSERT_EQ(game.castRequests.size(), 1u);
    EXPECT_EQ(game.castRequests[0], (std::array<int, 5>{0, kSpell, -1, 5, 5}));
}

// PrepareSpellCast makes the choice and switches the mouse mode; CastSelectedSpell turns the
// choice into a request and puts the mouse mode back to 0.
TEST_F(CastingTest, ThePlayerChoosesASpell)
{
    // A targeted spell switches the mouse mode; a refused switch restores
    // the chosen spell.
    game.players[0].selectedSpellOrSkill = 12;
    // Runs only if the spell SetUp found has a target mode from 1 to 10; otherwise the mouse mode
    // checks are skipped without a failure.
    if (info.targetMode >= 1 && info.targetMode <= 10) {
        game.refuseMouseModes = true;
        EXPECT_FALSE(engine.PrepareSpellCast(kSpell, false));
        EXPECT_EQ(game.players[0].selectedSpellOrSkill, 12);
        game.refuseMouseModes = false;
        EXPECT_TRUE(engine.PrepareSpellCast(kSpell, false));
        EXPECT_EQ(game.players[0].selectedSpellOrSkill, kSpell);
        EXPECT_GE(game.mouseMode, 4);
    }
    // Set directly, so the rest of the test works whether or not the block above ran.
    game.players[0].selectedSpellOrSkill = kSpell;
    EXPECT_TRUE(engine.CastSelectedSpell(-1, 200, 60));
    EXPECT_EQ(game.mouseMode, 0);
    EXPECT_EQ(engine.FindBeing(0, 0)->behaviour.walk.phase, 16);
    game.players[0].selectedSpellOrSkill = kSpellSeal;
    EXPECT_FALSE(engine.CastSelectedSpell(-1, 200, 60)) << "a readied seal is not cast here";

    caster->attribs.SpellsFlags[kSpell] = 0;
    EXPECT_FALSE(engine.PrepareSpellCast(kSpell, true));
    // The console was not drained before, so this also shows that the refused mouse mode and the
    // refused seal printed nothing.
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"GetSpellInfo_Error"});
}

} // namespace
