/*
 * Strikes single blows between beings through the rules engine and checks what they leave behind:
 * health, mana, effects, item wear, console messages and changed sides. The random generator is
 * seeded beforehand with draws that meet a condition, so the outcome of a roll is known and the
 * expected damage is computed from the same draws. In a weapon hit the first draw sets the damage
 * and the third decides hit or miss. No draw may be taken between seeding and blow, or the rolls
 * shift. Blows change the beings, so tests that need fresh ones remove and rebuild both.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/rules/combat/CombatKit.h"

namespace {


// Attacker 20 and victim 21, both with every attribute at 80 and a blade
// (4..8, strength adds 8). Without armour the victim's defence against an
// attacker it knows of is 80: a rating of 100 hits with 55 % and stuns
// with 19 %.
class WeaponHitTest : public combatkit::CombatFixture {
protected:
    void SetUp() override
    {
        CombatFixture::SetUp();
        Arm();
    }
    // Arms only the victim in its weapon slot; the attacker's blade stays in the fixture and is
    // handed to the engine by Hit, so the tests can swap it for another weapon.
    void Arm()
    {
        attacker = &Fighter(20);
        victim = &Fighter(21, 240, 200);
        Equip(*victim, kSlotWeapon, blade);
        sword = Item(blade);
    }
    // Undoes damage, skills and effects by replacing both beings. The attacker and victim pointers
    // are set anew here, but a reference taken earlier to one of these beings must not be used
    // afterwards.
    void Rearm()
    {
        Remove(*level, 20);
        Remove(*level, 21);
        Arm();
    }
    // The defaults give a melee blow without element damage. Flag 1 makes it a ranged hit, and a
    // rating of 100000 is used where the blow has to land.
    void Hit(int rating = 100, int flags = 0, int element = 255, int value = 0, const ItemRecord* npWeapon = nullptr)
    {
        engine.ResolveWeaponHit(0, 20, 21, rating, attacker->attribs.level, npWeapon ? npWeapon : &sword, element,
                                value, flags);
    }
    // Maps a draw of 0..32767 to 12..16, the blade's 4..8 plus 8 for strength. A draw of 16384
    // gives 12 + 81920 / 32768 = 14, as the division drops the remainder.
    static int Damage(int draw) { return 12 + draw * 5 / 32768; }
    // Every percentage roll of the draws at most 99.
    static bool AllBelow100(const std::vector<int>& d)
    {
        // Even the rating of 100000 needs this: a roll of 100 could still miss, so seeds that
        // contain one are passed over.
        return std::all_of(d.begin(), d.end(), [](int x) { return Percent(x) <= 99; });
    }

    Being* attacker = nullptr;
    Being* victim = nullptr;
    ItemRecord sword;
};

// The thresholds here agree with rating * 100 / (rating + defence) in whole numbers: 100 against
// 80 gives 55, against a dodge value of 30 gives 76 and against 40 gives 71.
TEST_F(WeaponHitTest, DodgeAndCounterBlow)
{
    // Swiftness 15 at rank 2 dodges with a value of 30: hit chance 76 %.
    std::vector<int> d = SeedWhere(3, [](const std::vector<int>& d) { return Percent(d[2]) > 76; });
    Train(*victim, 96, 15, 2);
    Hit();
    EXPECT_EQ(victim->health, 400) << "dodged";
    // The counter-blow reuses the damage the attacker rolled, so no further draw enters the
    // expectation. With a damage of 14 it is 14 * 40 / 100 = 5.
    EXPECT_EQ(attacker->health, 400 - Damage(d[0]) * 40 / 100) << "40 % of the blow comes back";

    Rearm();
    d = SeedWhere(4, [](const std::vector<int>& d) { return Percent(d[2]) > 76; });
    Train(*victim, 96, 15, 2);
    Hit(100, 1);
    EXPECT_EQ(victim->health, 400) << "dodged";
    EXPECT_EQ(attacker->health, 400) << "no counter-blow against a missile";

    Rearm();
    d = SeedWhere(3, [](const std::vector<int>& d) { return Percent(d[2]) > 71; });
    Train(*victim, 96, 20, 4);
    Hit();
    EXPECT_EQ(attacker->health, 400 - Damage(d[0]) * 60 / 100);
    EXPECT_TRUE(attacker->HasEffectKind(kEffectFuzziness)) << "rank 4 leaves the attacker fuzzy";

    // Without the skill there is no dodge roll: the third draw is the hit roll.
    Rearm();
    // The fourth draw is the stun roll. It must exceed 19 here, because a stunning blow would deal
    // half as much damage again.
    d = SeedWhere(4, [](const std::vector<int>& d) { return Percent(d[2]) <= 55 && Percent(d[3]) > 19; });
    Hit();
    EXPECT_EQ(victim->health, 400 - Damage(d[0]));
    EXPECT_EQ(attacker->health, 400);

    Rearm();
    d = SeedWhere(3, [](const std::vector<int>& d) { return Percent(d[2]) > 55; });
    Hit();
    EXPECT_EQ(victim->health, 400) << "missed";
}

TEST_F(WeaponHitTest, StunningBlowsParalysedVictimsAndAmbush)
{
    // A paralysed victim has a defence of 1 and is always stunned.
    AddEffect(*victim, kEffectParalysis);
    std::vector<int> d = SeedWhere(3, [](const std::vector<int>& d) { return Percent(d[2]) <= 99; });
    // A rating of 100 against a defence of 1 gives 10000 / 101 = 99, hence the condition on the
    // third draw. A damage of 14 then becomes 14 * 150 / 100 = 21.
    Hit();
    EXPECT_EQ(victim->health, 400 - Damage(d[0]) * 150 / 100);
    EXPECT_TRUE(victim->HasEffectKind(21));
    EXPECT_TRUE(victim->HasEffectKind(17));

    Rearm();
    d = SeedWhere(4, [](const std::vector<int>& d) { return Percent(d[2]) <= 55 && Percent(d[3]) <= 19; });
    Hit();
    EXPECT_EQ(victim->health, 400 - Damage(d[0]) * 150 / 100) << "a stun roll within the chance";

    // An ambusher at rank 4 kills an unaware victim with a stunning blow.
    Rearm();
    Train(*attacker, 97, 20, 4);
    AddEffect(*victim, kEffectParalysis);
    // The first index is the one who perceives, the second the one perceived: being 21 knows
    // nothing of being 20. The case after this one differs only in this entry, which decides
    // between death and survival.
    level->relations[21][20] = 0;
    SeedWhere(3, [](const std::vector<int>& d) { return Percent(d[2]) <= 99; });
    Hit(100, 1);
    EXPECT_EQ(victim->health, 0);

    Rearm();
    Train(*attacker, 97, 20, 4);
    AddEffect(*victim, kEffectParalysis);
    level->relations[21][20] = kRelationSeen;
    SeedWhere(3, [](const std::vector<int>& d) { return Percent(d[2]) <= 99; });
    Hit(100, 1);
    EXPECT_GT(victim->health, 0) << "a victim that saw the shooter";
}

TEST_F(WeaponHitTest, ArmourBreaking)
{
    ItemType ragsType = itemkit::MakeType(kItemArmour, "rags", 60);
    ragsType.armour.quality = 1; // too little for the wear roll to touch it
    const int rags = itemkit::AddTypeTo(db, ragsType);
    CharType& type = AddType("guard");
    type.DefaultArmour = Item(rags);
    ItemRecord breaker = sword;
    breaker.attributes[0] = {45, 60};
    breaker.attributes[1] = {122, 40};

    // The first pass wears the rags in the body slot, the second leaves the slot empty so that the
    // character type's default armour is what protects the victim. The default belongs to the type
    // and not to one being, so its count has to stay at 60.
    for (bool worn : {true, false}) {
        victim->charType = &type;
        if (worn)
            Equip(*victim, kSlotBody, rags);
        SeedWhere(8, AllBelow100);
        Hit(100000, 0, 255, 0, &breaker);
        const ItemRecord& body = victim->inventory.equipment[kSlotBody];
        // Breaking may either lower the count or empty the slot, so both outcomes are accepted.
        if (worn)
            EXPECT_TRUE(body.IsEmpty() || body.count < 60) << "the worn armour breaks";
        else
            EXPECT_EQ(type.DefaultArmour.count, 60) << "the default armour never breaks";
        EXPECT_LT(victim->health, 400);
        victim->charType = nullptr;
        Rearm();
    }
}

TEST_F(WeaponHitTest, TheSpecialAttackTable)
{
    game.texts["GainNEff_ImunPhys"] = u"phys %d";
    game.texts["GainNEff_AttrDex"] = u"dex %d";
    game.texts["GainNEff_AttrDexPerm"] = u"dex forever %d";
    game.texts["GainNEff_Mana"] = u"mana %d";
    game.texts["GainNEff_Stamina"] = u"stamina %d";
    game.texts["GainNEff_Disorient"] = u"lost";
    struct Case {
        int kind, strength, seconds;
        std::u16string message;
        std::function<void(Being&)> check;
    };
    const Case cases[] = {
        {1, 0, 4, u"lost", [](Being& v) { EXPECT_TRUE(v.HasEffectKind(15)); }},
        {2, 5, 4, u"phys -5", [&](Being& v) {
             const int e = v.FindEffectKind(35);
             ASSERT_GE(e, 0);
             EXPECT_EQ(v.GetEffect(e).attribute, 8);
             EXPECT_FLOAT_EQ(v.GetEffect(e).value, -5.0f);
             EXPECT_EQ(v.GetEffect(e).endTime, rules.now + 4000);
             EXPECT_EQ(v.GetEffect(e).sourceBeing, 20);
         }},
        {9, 3, 2, u"dex -3", [](Being& v) { EXPECT_EQ(v.GetAttribute(1), 77); }},
        {24, 0, 0, u"dex forever -1", [](Being& v) { EXPECT_EQ(v.attribs.atts[1], 79); }},
        {28, 7, 0, u"mana -7", [](Being& v) { EXPECT_EQ(v.mana, 393); }},
        {29, 9, 0, u"stamina -9", [](Being& v) { EXPECT_EQ(v.stamina, 0); }},
    };
    for (const Case& c : cases) {
        // Makes the victim a player's being, since the messages checked below appear on the
        // console for a player. It is repeated in each pass because Rearm has replaced the being.
        SetPlayer(0, *level, 21);
        // Packs the attack into one word: the kind from bit 7, the strength from bit 13 and the
        // seconds from bit 20. Kind 2 with strength 5 for 4 seconds is 256 + 40960 + 4194304 =
        // 4235520. A new case must keep its kind below 64 and its strength below 128, or the
        // fields run into each other.
        attacker->attribs.abils = c.kind << 7 | c.strength << 13 | c.seconds << 20;
        game.console.lines.clear();
        SeedWhere(8, AllBelow100);
        Hit(100000);
        c.check(*victim);
        ASSERT_FALSE(game.console.lines.empty()) << c.kind;
        EXPECT_EQ(game.console.lines[0].first, c.message) << c.kind;
        Rearm();
    }

    // The victim's own weapon wears, unless it is its character type's.
    attacker->attribs.abils = 21 << 7;
    SeedWhere(8, AllBelow100);
    Hit(100000);
    // The blade starts with a count of 60, so this attack takes 5 from it in one blow.
    EXPECT_EQ(victim->inventory.equipment[kSlotWeapon].count, 55);
}

TEST_F(WeaponHitTest, ElementsAndMagicDamageFollowTheBlow)
{
    // This effect adds its 5 points on top of the weapon damage, and the element passed to Hit
    // adds another 7. With a damage of 14 the victim ends at 400 - 14 - 5 - 7 = 374.
    attacker->AddEffect(0, 0, kNotFromItem, 27, kModeAdd, -1, 5.0f, kNever, 0, 0, 0, 0);
    level->relations[21][20] = kRelationSeen;
    const std::vector<int> d =
        SeedWhere(4, [](const std::vector<int>& d) { return Percent(d[2]) <= 55 && Percent(d[3]) > 19; });
    Hit(100, 1, 33, 7);
    EXPECT_EQ(victim->health, 400 - Damage(d[0]) - 5 - 7);

    Rearm();
    // The victim must know of the shooter again for the hit chance to be 55 %. The attacker's
    // extra 5 points are gone with the old being, so only the arrow's 4 are added below.
    level->relations[21][20] = kRelationSeen;
    const std::vector<int> e =
        SeedWhere(4, [](const std::vector<int>& d) { return Percent(d[2]) <= 55 && Percent(d[3]) > 19; });
    engine.ProjectileHitBeing(0, 20, 21, 100, 1, &sword, 34, 4);
    EXPECT_EQ(victim->health, 400 - Damage(e[0]) - 4) << "an arrow is a ranged weapon hit";
}

TEST_F(WeaponHitTest, MagicalStrikeAndAuthorityFollowTheBlow)
{
    // Magical strike 10 at rank 1: 20 mana for 10 points of a random element.
    Train(*attacker, 101, 10, 1);
    // Enough for one strike but not for two: 25 - 20 leaves 5, so the second blow deals weapon
    // damage alone.
    attacker->mana = 25;
    std::vector<int> d =
        SeedWhere(4, [](const std::vector<int>& d) { return Percent(d[2]) <= 55 && Percent(d[3]) > 19; });
    Hit();
    EXPECT_EQ(victim->health, 400 - Damage(d[0]) - 10);
    EXPECT_EQ(attacker->mana, 5);
    d = SeedWhere(4, [](const std::vector<int>& d) { return Percent(d[2]) <= 55 && Percent(d[3]) > 19; });
    const int before = victim->health;
    Hit();
    EXPECT_EQ(victim->health, before - Damage(d[0])) << "too little mana";

    // Authority 20 at rank 4 frightens with 30 % of the damage over the
    // victim's magic defence (40) per point.
    Rearm();
    Train(*attacker, 83, 20, 4);
    // The seventh draw is the fear roll. A damage of 14 gives a chance of 30 * 14 / 40 = 10 %, and
    // the two halves of this part seed it just within and beyond that chance.
    d = SeedWhere(7, [](const std::vector<int>& d) {
        return Percent(d[2]) <= 55 && Percent(d[6]) <= 30 * Damage(d[0]) / 40;
    });
    Hit();
    EXPECT_TRUE(victim->HasEffectKind(kEffectFear));
    Rearm();
    Train(*attacker, 83, 20, 4);
    d = SeedWhere(7, [](const std::vector<int>& d) {
        return Percent(d[2]) <= 55 && Percent(d[6]) > 30 * Damage(d[0]) / 40;
    });
    Hit();
    EXPECT_FALSE(victim->HasEffectKind(kEffectFear));
}

TEST_F(WeaponHitTest, FriendsDefendEachOther)
{
    Being& player = Fighter(0, 100, 100);
    player.partyLeader = 0;
    Being& guard = *victim;
    guard.partyLeader = 243;
    guard.behaviour.groupName = "Guards";
    guard.dialog = session.CreateDialog();
    // The calming effect is found again by its source spell and not by its kind, so the spell
    // number is set by hand.
    const int calm = guard.AddEffect(0, 0, kNotFromItem, 1, kModeAdd, -1, 1.0f, kNever, 0, 0, 0, 0);
    guard.GetEffect(calm).sourceSpell = 27;

    Being& sameGroup = Fighter(30);
    sameGroup.partyLeader = 240;
    sameGroup.behaviour.groupName = "GUARDS";
    Being& watcher = Fighter(31);
    watcher.partyLeader = 241;
    watcher.attribs.abils = 1 << 29;
    level->relations[31][0] = kRelationSeen;
    Being& blind = Fighter(32);
    blind.partyLeader = 241;
    blind.attribs.abils = 1 << 29;
    Being& stranger = Fighter(33);
    // Shares the guard's party number but has no group name, which shows that a common party alone
    // does not bring a being into the fight.
    stranger.partyLeader = 243;
    Being& follower = Fighter(34);
    // Has the guards' group name but belongs to the player's party, and the party takes
    // precedence.
    follower.partyLeader = 0;
    follower.behaviour.groupName = "guards";

    engine.OnBeingAttacked(0, 21, 0);
    EXPECT_EQ(guard.partyLeader, 246);
    EXPECT_EQ(sameGroup.partyLeader, 246) << "its group, in any letter case";
    EXPECT_EQ(watcher.partyLeader, 246) << "a defender that saw the attacker";
    EXPECT_EQ(blind.partyLeader, 241) << "one that saw nothing";
    EXPECT_EQ(stranger.partyLeader, 243);
    EXPECT_EQ(follower.partyLeader, 0) << "the players' parties keep their side";
    EXPECT_EQ(level->relations[21][0] & 0xE0000000u, 0xE0000000u);
    EXPECT_FALSE(guard.HasSpellEffect(27)) << "a blow ends the calming spell";
    EXPECT_EQ(std::count(game.trace.begin(), game.trace.end(), "dialogue 21 FRIENDATTACK"), 1)
        << "the guard's dialogue hears of it";
    // Counts the trace lines that begin with "dialogue ", so that together with the check above no
    // other dialogue was told of the attack.
    EXPECT_EQ(std::count_if(game.trace.begin(), game.trace.end(),
                            [](const std::string& line) { return line.rfind("dialogue ", 0) == 0; }),
              1);

    // An attack by a being of a side does not turn friends; nor does one on
    // a player's being.
    Being& orc = Fighter(35);
    orc.partyLeader = 245;
    stranger.behaviour.groupName = "Gate";
    engine.OnBeingAttacked(0, 33, 35);
    EXPECT_EQ(stranger.partyLeader, 243);
    SetPlayer(1, *level, 33, false);
    engine.OnBeingAttacked(0, 33, 0);
    EXPECT_EQ(stranger.partyLeader, 243);
}

TEST_F(WeaponHitTest, AMeleeBlowWearsAWeaponThatIsNotTheDefault)
{
    Equip(*attacker, kSlotWeapon, blade);
    // A melee blow takes its wear roll from the first draw, and a roll below 12 costs the weapon
    // one point: 60 becomes 59. The same seed condition is used again below, so that the default
    // weapon is spared by rule and not by luck.
    SeedWhere(1, [](const std::vector<int>& d) { return Percent(d[0]) < 12; });
    engine.ResolveMeleeBlow(0, 20);
    EXPECT_EQ(attacker->inventory.equipment[kSlotWeapon].count, 59);

    attacker->inventory.equipment[kSlotWeapon].MakeEmpty();
    CharType& type = AddType("brute");
    type.DefaultWeapon = Item(blade);
    attacker->charType = &type;
    SeedWhere(1, [](const std::vector<int>& d) { return Percent(d[0]) < 12; });
    engine.ResolveMeleeBlow(0, 20);
    EXPECT_EQ(type.DefaultWeapon.count, 60) << "the default weapon does not wear";
    attacker->charType = nullptr;
}

} // namespace
