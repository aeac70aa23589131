// The rules of the stats page that need no page: the raise and lower
// buttons' states, the class limits of the attributes, the rank titles, the
// alignment indicator and the value colours.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "rules/pages/StatsPage.h"

namespace {

using namespace statspage;

// GetButtonChange names the state to switch to, or returns null when the button keeps its state.
// The table tries each current state with both flag values: "lock" stays locked while enabled but
// drops to "unuse" when disabled, and a button with no current state is left alone.
TEST(StatsPage, ButtonsChangeOnlyWhenTheyMust)
{
    struct Case {
        const char* current;
        bool enabled;
        const char* change; // null: kept
    };
    const Case cases[] = {
        {"unuse", true, "normal"}, {"unuse", false, nullptr}, {"normal", true, nullptr},
        {"normal", false, "unuse"}, {"lock", true, nullptr},   {"lock", false, "unuse"},
        {nullptr, true, nullptr},  {nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        const char* change = GetButtonChange(c.current, c.enabled);
        // A std::string must not be built from a null pointer, so the cases without a current
        // state are labelled "(none)".
        const std::string label = std::string(c.current ? c.current : "(none)") + (c.enabled ? " on" : " off");
        if (c.change == nullptr)
            EXPECT_EQ(change, nullptr) << label;
        else
            EXPECT_STREQ(change, c.change) << label;
    }
}

TEST(StatsPage, AttributeLimitsOfTheClasses)
{
    // A priest raises intelligence while its base is below 100.
    EXPECT_LT(99, GetAttributeLimit(0, 3));
    // With the check above, this pins an integer limit to exactly 100: a base of 99 may still
    // rise, a base of 100 may not.
    EXPECT_FALSE(100 < GetAttributeLimit(0, 3));
    EXPECT_EQ(GetAttributeLimit(1, 0), 90);
    EXPECT_EQ(GetAttributeLimit(2, 1), 90);
    EXPECT_EQ(GetAttributeLimit(2, 4), 60);
    // Both out-of-range arguments give 0, so a test of the form base < limit refuses to raise any
    // base of zero or more.
    EXPECT_EQ(GetAttributeLimit(3, 0), 0) << "no such class";
    EXPECT_EQ(GetAttributeLimit(0, 5), 0) << "not a base attribute";
}

// The callback GetRankTitle asks about each quest. The cast is unchecked, so the context must be
// the address of a std::set<std::string>.
bool Completed(void* context, const char* quest)
{
    return static_cast<std::set<std::string>*>(context)->count(quest) != 0;
}

// The number in the title is one plus the count of quests completed without a gap from the start
// of the class's list. A later quest completed early adds nothing until those before it are done.
TEST(StatsPage, RankTitlesFollowTheFirstQuestNotCompleted)
{
    std::set<std::string> done;
    EXPECT_STREQ(GetRankTitle(0, &Completed, &done), "rank1_pri");
    done = {"VypatrejVrahaKrale"};
    EXPECT_STREQ(GetRankTitle(0, &Completed, &done), "rank1_pri") << "the first quest is still open";
    done = {"KdoUkradlMonstranci"};
    EXPECT_STREQ(GetRankTitle(0, &Completed, &done), "rank2_pri");
    done = {"KdoUkradlMonstranci", "OdhalVojakaHarpha", "VypatrejVrahaKrale"};
    EXPECT_STREQ(GetRankTitle(0, &Completed, &done), "rank4_pri");
    EXPECT_STREQ(GetRankTitle(1, &Completed, &done), "rank1_pal") << "each class has its own quests";
    done = {"KdoUkradlMonstranci_thi", "OdhalVojakaHarpha_thi"};
    EXPECT_STREQ(GetRankTitle(2, &Completed, &done), "rank3_thi");
    EXPECT_EQ(GetRankTitle(3, &Completed, &done), nullptr);
}

// The fraction falls from 1 at -50 to 0 at 50, as (50 - alignment) / 100, and is clamped outside
// that range. ValueColour compares its first argument with its second and has one colour each for
// equal, lower and higher.
TEST(StatsPage, TheIndicatorAndTheColours)
{
    EXPECT_FLOAT_EQ(GetAlignmentFraction(50), 0.0f);
    EXPECT_FLOAT_EQ(GetAlignmentFraction(-50), 1.0f);
    EXPECT_FLOAT_EQ(GetAlignmentFraction(0), 0.5f);
    EXPECT_FLOAT_EQ(GetAlignmentFraction(200), 0.0f);
    EXPECT_FLOAT_EQ(GetAlignmentFraction(-32768), 1.0f);
    EXPECT_EQ(ValueColour(10, 10), 0xFFEEEEEEu);
    EXPECT_EQ(ValueColour(9, 10), 0xFFCD5959u);
    EXPECT_EQ(ValueColour(11, 10), 0xFF59CD59u);
}

} // namespace
