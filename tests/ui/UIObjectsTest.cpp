// Object names: the suffix classifier, the name and state values, and the
// widget list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/trees/TileGfx.h"
#include "ui/objects/UIObjectId.h"
#include "ui/objects/UIObjectManager.h"
#include "ui/objects/UIObjectsVisitor.h"

namespace {

// Notes the kind operations called, by name.
class KindLog : public UIObjectsVisitor {
public:
// #op turns the macro argument into the logged text, so the expected lists below must spell each
// visitor method exactly. The override keyword makes the build fail when a method is renamed or
// its parameters change.
#define TM_KIND(op) \
    void op(Interactive*, TileGfx*) override { calls.push_back(#op); }
    TM_KIND(OnClickable)
    TM_KIND(OnButton)
    TM_KIND(OnToggleButton)
    TM_KIND(OnDelayedToggleButton)
    TM_KIND(OnReleaseButton)
    TM_KIND(OnComponent)
    TM_KIND(OnProgressBar)
    TM_KIND(OnHorizontalProgressBar)
    TM_KIND(OnVerticalProgressBar)
    TM_KIND(OnItemArea)
    TM_KIND(OnIndicator)
    TM_KIND(OnScrollBarPart)
    TM_KIND(OnScrollBarUpButton)
    TM_KIND(OnScrollBarDownButton)
    TM_KIND(OnScrollBarShaft)
    TM_KIND(OnScrollBarRider)
    TM_KIND(OnScrollClientArea)
    TM_KIND(OnLocator)
    TM_KIND(OnDlgWnd)
    TM_KIND(OnSliderPart)
    TM_KIND(OnHSliderPart)
    TM_KIND(OnHSliderLeftButton)
    TM_KIND(OnHSliderRightButton)
    TM_KIND(OnHSliderShaft)
    TM_KIND(OnHSliderRider)
    TM_KIND(OnVSliderPart)
    TM_KIND(OnVSliderDownButton)
    TM_KIND(OnVSliderUpButton)
    TM_KIND(OnVSliderShaft)
    TM_KIND(OnVSliderRider)
#undef TM_KIND
    std::vector<std::string> calls;
};

// Uses a fresh object and log for each name, so that calls of one name cannot show up in the next.
// Visit has to return true even for a name without a kind, where the returned list is empty.
std::vector<std::string> Classify(const char* name)
{
    TileGfx object;
    object.SetName(name);
    KindLog log;
    EXPECT_TRUE(log.Visit(&object, nullptr));
    return log.calls;
}

using Calls = std::vector<std::string>;

// One row: a name and the calls it must cause, in order, since the two lists are compared as
// vectors.
struct KindCase {
    const char* name;
    Calls calls;
};

TEST(UIObjectsVisitor, EverySuffixCaseAndMinimumLength)
{
    // Upper and lower case count as equal here: ok_BTN gives the same calls as _btn. A button logs
    // the general OnClickable before its own kind, while scroll bar and slider parts log the
    // specific part first and the general ones after it. Length matters too: _btn passes with four
    // bytes and so does a_ia, but _ia with three is dropped.
    const KindCase cases[] = {
        {"_btn", {"OnClickable", "OnButton"}},
        {"ok_BTN", {"OnClickable", "OnButton"}},
        {"x_bt2", {"OnClickable", "OnToggleButton"}},
        {"x_btd", {"OnClickable", "OnDelayedToggleButton"}},
        {"x_Btr", {"OnClickable", "OnReleaseButton"}},
        {"main_uic", {"OnComponent"}},
        {"x_hpb", {"OnProgressBar", "OnHorizontalProgressBar"}},
        {"health_vpb", {"OnProgressBar", "OnVerticalProgressBar"}},
        {"a_ia", {"OnItemArea"}},
        {"_ia", {}}, // three bytes: nothing
        {"x_ind", {"OnIndicator"}},
        {"l_btnup_sb", {"OnClickable", "OnScrollBarUpButton", "OnScrollBarPart"}},
        {"_btnup_sb", {}}, // needs a base name
        {"l_btndn_sb", {"OnClickable", "OnScrollBarDownButton", "OnScrollBarPart"}},
        {"l_shaft_sb", {"OnScrollBarShaft", "OnScrollBarPart"}},
        {"l_rider_sb", {"OnClickable", "OnScrollBarRider", "OnScrollBarPart"}},
        {"l_ca_sb", {"OnScrollClientArea", "OnScrollBarPart"}},
        {"_ca_sb", {}},
        {"x_lct", {"OnLocator"}},
        {"a_dw", {"OnDlgWnd"}},
        {"_dw", {}},
        {"v_btnlft_hsl", {"OnClickable", "OnHSliderLeftButton", "OnHSliderPart", "OnSliderPart"}},
        {"v_btnrght_hsl", {"OnClickable", "OnHSliderRightButton", "OnHSliderPart", "OnSliderPart"}},
        {"v_shaft_hsl", {"OnHSliderShaft", "OnHSliderPart", "OnSliderPart"}},
        {"_shaft_hsl", {}}, // ten bytes: a horizontal shaft needs eleven
        {"v_rider_hsl", {"OnClickable", "OnHSliderRider", "OnHSliderPart", "OnSliderPart"}},
        {"v_btndn_vsl", {"OnClickable", "OnVSliderDownButton", "OnVSliderPart", "OnSliderPart"}},
        {"v_btnup_vsl", {"OnClickable", "OnVSliderUpButton", "OnVSliderPart", "OnSliderPart"}},
        {"v_SHAFT_vsl", {"OnVSliderShaft", "OnVSliderPart", "OnSliderPart"}},
        {"v_rider_vsl", {"OnClickable", "OnVSliderRider", "OnVSliderPart", "OnSliderPart"}},
        {"bt", {}},
        {"x_btr2", {}}, // a suffix followed by another byte
        {"plain", {}},
    };
    for (const KindCase& c : cases)
        EXPECT_EQ(Classify(c.name), c.calls) << c.name;
    // Neither a null name nor a null object is an error: the visit goes on and no kind is called.
    TileGfx unnamed;
    unnamed.SetName(nullptr);
    KindLog log;
    EXPECT_TRUE(log.Visit(&unnamed, nullptr));
    EXPECT_TRUE(log.Visit(nullptr, nullptr));
    EXPECT_TRUE(log.calls.empty());
}

TEST(UIObjectId, EqualityIsCaseSensitiveAndPointerFirst)
{
    // The array and the string hold the word in separate storage, so equal pointers cannot explain
    // the match and the text itself has to be compared.
    const char lock[] = "lock";
    const std::string other = "lock";
    EXPECT_TRUE(UIObjectId(lock) == other.c_str()) << "same word at another address";
    EXPECT_FALSE(UIObjectId("Lock") == lock);
    EXPECT_TRUE(UIObjectId(nullptr) == nullptr);
    // Null equals only null, whichever side it stands on.
    EXPECT_FALSE(UIObjectId(nullptr) == lock);
    EXPECT_FALSE(UIObjectId(lock) == nullptr);
    EXPECT_TRUE(UIObjectId(lock) == UIObjectId(other.c_str()));
}

TEST(UIObjectToken, MatchesWhenEitherContainsTheOther)
{
    // The match runs both ways: bag lies inside this name, and this name lies inside the longer
    // text from left to right. For belt neither holds. A null text matches only a null token.
    char name[] = "#x1_#y2_bag_ia";
    const UIObjectToken token(name);
    EXPECT_TRUE(token.Matches("bag"));
    EXPECT_TRUE(token.Matches("left:#x1_#y2_bag_ia:right"));
    EXPECT_FALSE(token.Matches("belt"));
    EXPECT_FALSE(token.Matches(nullptr));
    EXPECT_TRUE(UIObjectToken(nullptr).Matches(nullptr));
    EXPECT_FALSE(UIObjectToken(nullptr).Matches("bag"));
}

// A widget of one tree that notes what reaches it.
class Widget : public Ui::Object {
public:
    // Only the pointers are kept, so the tree, the label and the event list must outlive the
    // widget.
    Widget(TileGfx* owner, const char* label, std::vector<std::string>* events) : tree(owner), name(label), log(events)
    {
    }
    StringBase GetName() override
    {
        StringBase s;
        s.AssignText(name);
        return s;
    }
    void MouseMoved(int, int, int x, int y) override { log->push_back(std::string(name) + " moved"); }
    void MouseLeftButtonReleased(int, int) override { log->push_back(std::string(name) + " released"); }
    // Compares addresses, so two trees with the same content stay distinct.
    bool BelongsTo(TileGfx* t) override { return t == tree; }
    TileGfx* tree;
    const char* name;
    std::vector<std::string>* log;
};

TEST(UIObjectManager, VisitsInOrderAndRemovesTheWidgetsOfATree)
{
    TileGfx a, b;
    std::vector<std::string> events;
    // Declared last and therefore destroyed first, before the trees and the event list that its
    // widgets point to.
    Ui::ObjectManager manager;
    manager.Add(Ptr<Ui::Object>(new Widget(&a, "one", &events)));
    manager.Add(Ptr<Ui::Object>());
    manager.Add(Ptr<Ui::Object>(new Widget(&b, "two", &events)));
    manager.Add(Ptr<Ui::Object>(new Widget(&a, "three", &events)));
    EXPECT_EQ(manager.Count(), 3u) << "null is ignored";

    Ui::MouseMovedVisitor moved(0, 0, 1, 1);
    EXPECT_TRUE(manager.Visit(moved));
    EXPECT_EQ(events, (std::vector<std::string>{"one moved", "two moved", "three moved"}));

    Ui::FindObjectVisitor find("three");
    EXPECT_FALSE(manager.Visit(find)) << "the walk stops at the widget found";
    ASSERT_TRUE(find.result);
    EXPECT_TRUE(find.result->GetName() == "three");

    // Widgets one and three go, and two, which stood between them, must survive and still receive
    // events.
    manager.RemoveObjectsIn(&a);
    events.clear();
    Ui::MouseLeftButtonReleasedVisitor released(1, 1);
    manager.Visit(released);
    EXPECT_EQ(events, (std::vector<std::string>{"two released"}));
    // Without a tree there is nothing to make widgets from, and the call reports false.
    EXPECT_FALSE(CreateUIObjects(nullptr, manager));
}

} // namespace
