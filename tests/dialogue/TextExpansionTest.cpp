// "$$directive$$" expansion.
#include <string>

#include "tests/dialogue/ScriptKit.h"

namespace {

using scriptkit::ScriptFixture;

// Feeds texts with "$$directive$$" marks to ExpandText and compares the results. Expand passes the
// fixture's parameter list and node stack along and turns a failure into "<fail>", so one
// comparison covers both outcomes. Values come from part parameters, from script variables, or
// from an amount adjusted by the partner's popularity. The last test checks that runs and
// conditions expand their text before reading it.
class TextExpansion : public ScriptFixture {
protected:
    // The expansion, or "<fail>".
    std::u16string Expand(const std::u16string& source, int capacity = ScriptContext::kTextCapacity)
    {
        std::u16string out;
        if (!context.ExpandText(source.c_str(), out, capacity, &nodes, &params))
            return u"<fail>";
        return out;
    }
    DialogParamList params;
    DialogParamList first, second;
    DialogNodeStack nodes;
};

// A single dollar inside the text stays, while one at the very end is dropped. A directive that is
// opened but not closed by two dollars fails the whole expansion.
TEST_F(TextExpansion, PlainTextAndSingleDollars)
{
    EXPECT_EQ(Expand(u"costs 5$ now"), u"costs 5$ now");
    EXPECT_EQ(Expand(u"costs 5$"), u"costs 5");
    EXPECT_EQ(Expand(u"$$"), u"<fail>");
    EXPECT_EQ(Expand(u"a $$var:_x$ b"), u"<fail>");
    EXPECT_EQ(Expand(u"a $$var:_x"), u"<fail>");
    EXPECT_EQ(Expand(u""), u"");
}

TEST_F(TextExpansion, PartParametersAndVariables)
{
    params.emplace_back(u"price", u"50");
    first.emplace_back(u"price", u"70");
    first.emplace_back(u"who", u"the smith");
    second.emplace_back(u"WHO", u"the hunter");
    // The parameter list is searched before the nodes, so price is 50 and not the 70 in first.
    // "who" is not in that list and comes from first. The stack only points to both lists, which
    // must outlive the call.
    nodes = {&first, &second};
    SetScriptVariable(u"_count", -12, nullptr);

    EXPECT_EQ(Expand(u"Pay $$price$$ to $$who$$."), u"Pay 50 to the smith.");
    EXPECT_EQ(Expand(u"$$var:_count$$ left"), u"-12 left");
    // A plain number after "var:" stands for itself.
    EXPECT_EQ(Expand(u"$$var:7$$"), u"7");
    EXPECT_EQ(Expand(u"$$var:$$"), u"<fail>") << "an empty value text";
    EXPECT_EQ(Expand(u"$$nothing$$"), u"<fail>");
    EXPECT_EQ(Expand(u"$$Var:_count$$"), u"<fail>") << "directives keep their case";
    // A long parameter name is cut to 19 characters.
    EXPECT_EQ(DialogParam(u"abcdefghijklmnopqrstuvwxyz", u"").name, std::u16string(u"abcdefghijklmnopqrs"));
}

TEST_F(TextExpansion, MoneyFollowsThePartnersPopularity)
{
    Level& level = MakeLevel(1);
    AddBeing(level, 0);
    Being& partner = AddBeing(level, 20);
    // The leading space belongs to the name: what follows "getmoney" in "$$getmoney amount$$" is "
    // amount", space included.
    params.emplace_back(u" amount", u"300");

    // Without partner and player the amount stands.
    EXPECT_EQ(Expand(u"$$getmoney 100$$ $$givemoney 100$$ $$moneypop 100$$"), u"100 100 100");

    context.Set(1, 0, 20, nullptr);
    // The values follow percentages of the amount, 199 - popularity for getmoney and 99 +
    // popularity for givemoney, with popularity held within 1 to 100. At 50 both give 149; 0
    // counts as 1, and 150 as 100.
    const std::pair<int, const char16_t*> cases[] = {
        {100, u"99 199"}, {1, u"198 100"}, {0, u"198 100"}, {150, u"99 199"}, {50, u"149 149"},
    };
    for (const auto& [popularity, expected] : cases) {
        partner.popularity = popularity;
        EXPECT_EQ(Expand(u"$$getmoney 100$$ $$givemoney 100$$"), expected) << popularity;
    }
    partner.popularity = 40;
    host.persuasion = 3;
    EXPECT_EQ(Expand(u"$$moneypop 100$$"), u"480");
    EXPECT_EQ(Expand(u"$$moneypop 30$$"), u"0");
    // The amount may come from a part parameter named by the rest.
    partner.popularity = 100;
    // The parameter supplies 300, and at popularity 100 getmoney takes 99 percent of it, which is
    // 297.
    EXPECT_EQ(Expand(u"$$getmoney amount$$"), u"297");
}

// The capacity includes one place beyond the text, so four characters fit in 5 and five do not. It
// holds for the expanded value too: "12345" needs 6.
TEST_F(TextExpansion, TheResultMustFitTheCapacity)
{
    EXPECT_EQ(Expand(u"abcd", 5), u"abcd");
    EXPECT_EQ(Expand(u"abcde", 5), u"<fail>");
    params.emplace_back(u"p", u"12345");
    EXPECT_EQ(Expand(u"$$p$$", 6), u"12345");
    EXPECT_EQ(Expand(u"$$p$$", 5), u"<fail>");
}

TEST_F(TextExpansion, RunsAndConditionsExpandFirst)
{
    context.Set(-1, -1, -1, &locals);
    SetScriptVariable(u"_n", 4, nullptr);
    // The text becomes "x = 4 * 2;" before it is read. The variable _n was set without a local
    // map, while x is written to locals.
    ASSERT_TRUE(context.Run(nullptr, nullptr, nullptr, u"x = $$var:_n$$ * 2;", false, false));
    EXPECT_EQ(locals[u"x"], 8);
    // A directive that cannot be expanded fails the run.
    EXPECT_FALSE(context.Run(nullptr, nullptr, nullptr, u"x = $$nothing$$;", false, false));
    // An expanded text is read as it stands.
    EXPECT_FALSE(context.Run(nullptr, nullptr, nullptr, u"x = $$var:_n$$;", true, false));
    bool holds = false;
    ASSERT_TRUE(context.EvaluateCondition(&holds, u"$$var:_n$$ == 4", false));
    EXPECT_TRUE(holds);
}

} // namespace
