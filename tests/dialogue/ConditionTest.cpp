// Conditions, values, predicates, potion sets and variables.
#include <string>

#include "tests/dialogue/ScriptKit.h"

namespace {

using scriptkit::ScriptFixture;

// Runs condition texts through the script context that ScriptFixture supplies. Eval folds the
// parse outcome and the value into one int, while the tests of words and potion letters call the
// context's readers directly. Set binds the context to a level, a player and a partner by id, with
// -1 for none, and to the map of local variables. The context works on that live map and the live
// beings, so a test changes a variable or a field in place and evaluates again without a new Set.
class Conditions : public ScriptFixture {
protected:
    void SetUp() override
    {
        // The fixture's own set-up runs first, so that the unbound context made after it is what
        // each test starts from.
        ScriptFixture::SetUp();
        context.Set(-1, -1, -1, &locals);
    }
    // 1 true, 0 false, -1 the condition does not parse.
    int Eval(const std::u16string& condition)
    {
        bool result = false;
        // A text that does not parse gives -1 rather than 0, so a case expecting 0 also proves
        // that its condition was well formed.
        if (!context.EvaluateCondition(&result, condition.c_str(), false))
            return -1;
        return result ? 1 : 0;
    }
};

TEST_F(Conditions, OperatorsReadRightToLeftWithoutPrecedence)
{
    // Worked example: "1 == 2 & 1 == 2 | 1 == 1" groups as false & (false | true), which is 0;
    // with "&" binding tighter it would be 1. Likewise "!1 == 2 & 1 == 2" negates just the first
    // comparison: true & false is 0.
    const std::pair<const char16_t*, int> cases[] = {
        {u"true", 1},
        {u"!true", 0},
        {u"5 == 5", 1},
        {u"5==5", 1},
        {u"-3 < 2", 1},
        {u"2 >= 3", 0},
        {u"2 != 3", 1},
        {u"2 <= 2 & 3 > 2", 1},
        // "!" takes one primary, or a parenthesised group.
        {u"!1 == 2 & 1 == 2", 0},
        {u"!(1 == 2 & 1 == 2)", 1},
        // Each operator takes everything to its right.
        {u"1 == 2 & 1 == 2 | 1 == 1", 0},
        {u"(1 == 2 & 1 == 2) | 1 == 1", 1},
        {u"1 == 1 | 1 == 2 & 1 == 2", 1},
        {u"(1 == 1 | 1 == 2) & 1 == 2", 0},
        {u"((true))", 1},
        {u"true)", 1},
        // Malformed.
        {u"", -1},
        {u"x", -1},
        {u"5", -1},
        {u"x = 1", -1},
        {u"x === 1", -1},
        {u"x !=== 1", -1},
        {u"x ==", -1},
        {u"true & ", -1},
        {u"true # false", -1},
        {u"!", -1},
    };
    // The char16_t text is narrowed unit by unit for the failure message; the cases are plain
    // ASCII, so nothing is lost.
    for (const auto& [condition, expected] : cases)
        EXPECT_EQ(Eval(condition), expected)
            << std::string(condition, condition + std::char_traits<char16_t>::length(condition));
}

TEST_F(Conditions, BothSidesAreAlwaysEvaluated)
{
    // The right side of a decided "|" still reads, and adds, its variable.
    EXPECT_EQ(Eval(u"true | later < 1"), 1);
    // count() looks without inserting; operator[] would create the entry and hide a missing one.
    EXPECT_EQ(locals.count(u"later"), 1u);
}

TEST_F(Conditions, VariablesReadZeroAndAreAdded)
{
    EXPECT_EQ(Eval(u"never < 3"), 1);
    // This must come before the next line, where operator[] would itself add a zero.
    ASSERT_EQ(locals.count(u"never"), 1u);
    EXPECT_EQ(locals[u"never"], 0);

    locals[u"n"] = 4;
    // A leading underscore selects the global variables, so no local map is needed to store this
    // one.
    SetScriptVariable(u"_g", 9, nullptr);
    EXPECT_EQ(Eval(u"n == 4 & _g > n & _h == 0"), 1);
    EXPECT_EQ(GlobalScriptVariables().count(u"_h"), 1u);

    // Without a local map only the globals keep values.
    context.Set(-1, -1, -1, nullptr);
    // n reads 0 although the map still holds 4, because the context no longer has that map.
    EXPECT_EQ(Eval(u"n == 0 & _g == 9"), 1);
    // Neither store takes effect: a local name without a map is dropped, and so is an empty name.
    SetScriptVariable(u"n", 5, nullptr);
    SetScriptVariable(u"", 5, &locals);
    EXPECT_EQ(GetScriptVariable(u"", &locals), 0);
    EXPECT_EQ(locals[u"n"], 4);
}

TEST_F(Conditions, PotionSetsAreLowerCaseLetters)
{
    // Letters map to ids, s b d i r z m giving 240 to 246 in that order. "zm" fills two places and
    // leaves 255 in the other three.
    uint8_t set[5];
    ASSERT_TRUE(context.ReadPotionSpec(set, u"zm"));
    EXPECT_EQ(std::vector<int>(set, set + 5), (std::vector<int>{245, 246, 255, 255, 255}));
    ASSERT_TRUE(context.ReadPotionSpec(set, u"sbdirzmto"));
    EXPECT_EQ(std::vector<int>(set, set + 5), (std::vector<int>{240, 241, 242, 243, 244}));
    EXPECT_FALSE(context.ReadPotionSpec(set, u"ZM"));
    EXPECT_FALSE(context.ReadPotionSpec(set, u"zx"));
    EXPECT_FALSE(context.ReadPotionSpec(set, u""));
}

TEST_F(Conditions, WordsTakeQuotesAndEscapes)
{
    const std::u16string text = u"  'a b\\'c' \"x\" Local\\\\notes.txt\\;z end";
    context.text = text.c_str();
    context.length = int(text.size());
    // Each ReadWord continues from this position, so the order of the calls below matters.
    context.position = 0;
    std::u16string word;
    EXPECT_EQ(context.ReadWord(word), 5);
    EXPECT_EQ(word, u"a b'c");
    context.ReadWord(word);
    EXPECT_EQ(word, u"x");
    context.ReadWord(word);
    EXPECT_EQ(word, u"Local\\notes.txt;z");
    context.ReadWord(word);
    EXPECT_EQ(word, u"end");
    EXPECT_EQ(context.ReadWord(word), 0);
}

TEST_F(Conditions, PredicatesAskTheBoundWorld)
{
    Level& level = MakeLevel(3, "Village");
    Being& player = AddBeing(level, 0, "Hero");
    Being& partner = AddBeing(level, 40, "Smith");
    Being& follower = AddBeing(level, 41, "Dog");
    player.partyLeader = 0;
    player.money = 30;
    // A leader other than 0 keeps the partner out of the player's party, so "joined" is 0 until
    // this becomes 0 further down.
    partner.partyLeader = 242;
    partner.popularity = 60;
    follower.partyLeader = 0;
    host.alignment = -7;
    context.Set(3, 0, 40, &locals);

    EXPECT_EQ(Eval(u"pmoney == 30 & popularity == 60 & alignment == -7"), 1);
    EXPECT_EQ(Eval(u"inlevel village"), 1);
    EXPECT_EQ(Eval(u"inlevel castle"), 0);
    EXPECT_EQ(Eval(u"joined"), 0);
    EXPECT_EQ(Eval(u"joinedany & joinedbeing DOG & !joinedbeing smith"), 1);
    follower.health = 0;
    EXPECT_EQ(Eval(u"joinedany | joinedbeing dog"), 0) << "the dead follow no one";
    partner.partyLeader = 0;
    EXPECT_EQ(Eval(u"joined"), 1);

    EXPECT_EQ(Eval(u"friend"), 0);
    host.hostile.insert({0, 40});
    EXPECT_EQ(Eval(u"friend"), 1);

    player.attribs.level = 3;
    partner.attribs.level = 2;
    // The player's level must be strictly higher: 3 against 2 passes, 3 against 3 does not.
    EXPECT_EQ(Eval(u"canthreat"), 1);
    partner.attribs.level = 3;
    EXPECT_EQ(Eval(u"canthreat"), 0);

    // A context without its beings answers false.
    context.Set(-1, -1, -1, &locals);
    // One 0 for the whole chain proves all five predicates false, since a single true would make
    // it 1.
    EXPECT_EQ(Eval(u"joined | friend | canthreat | inlevel village | joinedany"), 0);
    EXPECT_EQ(Eval(u"pmoney == 0 & popularity == 0"), 1);
    // A word argument that must be there.
    EXPECT_EQ(Eval(u"hasitem"), -1);
    EXPECT_EQ(Eval(u"noted"), -1);
    // The word is present, but upper-case letters are no potion letters, so the condition fails to
    // parse.
    EXPECT_EQ(Eval(u"haspotion ZZ"), -1);
    EXPECT_EQ(Eval(u"inlevel"), 0) << "the others compare with an empty name";
}

// A set of five ids fills the potion set: the search still finds exactly
// that make-up, and nothing of fewer or other ids.
TEST_F(Conditions, PotionPredicatesTakeSetsOfUpToFiveIngredients)
{
    Level& level = MakeLevel(3);
    Being& player = AddBeing(level, 0);
    AddBeing(level, 40);
    context.Set(3, 0, 40, &locals);
    ItemRecord potion = itemkit::MakeItem(db.FindType("flask"), 1, 1);
    // These ids are the letters s, b, d, i and r. Leaving out r or putting z in its place must
    // therefore miss, while their order is free.
    itemkit::SetAttributes(potion, {{240, 1}, {241, 1}, {242, 1}, {243, 1}, {244, 1}});
    ASSERT_TRUE(player.inventory.bag.Grow(1));
    player.inventory.bag.data[player.inventory.bag.count++] = {potion, 0, 0};

    const std::pair<const char16_t*, int> cases[] = {
        {u"playerhaspotion sbdir", 1},
        {u"playerhaspotion ridbs", 1},
        {u"playerhaspotion sbdirz", 1}, // letters past the fifth are not read
        {u"playerhaspotion sbdi", 0},
        {u"playerhaspotion sbdiz", 0},
        {u"haspotion sbdir", 0},
    };
    for (const auto& [condition, expected] : cases)
        EXPECT_EQ(Eval(condition), expected)
            << std::string(condition, condition + std::char_traits<char16_t>::length(condition));
}

TEST_F(Conditions, JournalPredicatesReadTheBooks)
{
    ASSERT_TRUE(quests.quests.Grow(1));
    quests.quests.count = 1;
    std::snprintf(quests.quests.data[0].id, 40, "Wolf");
    ASSERT_TRUE(notes.notes.Grow(1));
    notes.notes.count = 1;
    std::snprintf(notes.notes.data[0].id, 40, "arrival");

    EXPECT_EQ(Eval(u"hasquest wolf | didquest wolf | noted arrival"), 0);
    // The entries are already listed above, yet count as absent until they have a time written.
    quests.quests.data[0].timeWritten = 3;
    notes.notes.data[0].timeWritten = 3;
    EXPECT_EQ(Eval(u"hasquest WOLF & !didquest wolf & noted Arrival & !noted other"), 1);
    quests.quests.data[0].timeCompleted = 4;
    EXPECT_EQ(Eval(u"didquest wolf & !hasquest nosuch"), 1);
}

} // namespace
