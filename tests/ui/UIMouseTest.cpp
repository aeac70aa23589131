// Mouse dispatch: clicks, the pressed-button tracker, delayed buttons, and
// the generic path of a state change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/UIKit.h"

namespace {

using uikit::EventRecorder;
using uikit::StateOf;
using uikit::UIEvent;
using Events = std::vector<UIEvent>;

// Feeds mouse positions and state requests to a UI and compares button states with the events the
// game callback received. Each test adds its buttons to the builder, calls Install once, and then
// clicks, moves or releases. The ending of a button's name selects its behaviour: "_btn" locks,
// "_bt2" toggles, "_btr" is held until release and "_btd" waits for its animation. In the recorded
// flags, 1 asks before a change, 2 reports one, 3 does both in a single call, and 0 leaves the
// game out.
class UIMouse : public uikit::ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        // The callback is static and finds the recorder through EventRecorder::active, so only one
        // recorder can be in use at a time.
        ui.eventCallback = &EventRecorder::Callback;
    }
    // Installs the built page as the main page, set up as the UI does.
    void Install()
    {
        // The builder is empty after this, so all buttons have to be added before Install.
        ui.mainPage = builder.Release();
        ui.SetUpPage(*ui.mainPage);
    }

    uikit::PageBuilder builder;
    UI ui;
    // Declared after ui and so destroyed before it; a callback from ui's destructor would find no
    // active recorder and simply be answered with true.
    EventRecorder events;
};

TEST_F(UIMouse, ClickReachesEveryShownButtonUnderThePoint)
{
    IGfxMan* under = builder.Button("under_btn", 100, 100, 50, 20);
    IGfxMan* over = builder.Button("over_bt2", 120, 105, 50, 20);
    TileGfx* hidden = builder.Node("hidden_uic", 90, 90, 100, 60);
    IGfxMan* inHidden = builder.Button("inhidden_btn", 100, 100, 50, 20, hidden);
    IGfxMan* off = builder.Button("off_btn", 300, 100, 50, 20);
    hidden->Hide();
    Install();

    // The point lies in the overlap of both shown buttons, x 120 to 150 and y 105 to 120. The
    // upper one does not swallow the click, and the button in the hidden node is skipped although
    // its rectangle matches too.
    ui.MouseLeftClicked(125, 110, nullptr, false);
    EXPECT_EQ(events.events, (Events{{"under_btn", "normal", "lock", 3}, {"over_bt2", "normal", "lock", 3}}));
    EXPECT_EQ(StateOf(under), "lock");
    EXPECT_EQ(StateOf(over), "lock");
    EXPECT_EQ(StateOf(inHidden), "normal");
    EXPECT_EQ(StateOf(off), "normal");

    // Again: the button is locked already and asks nothing; the toggle flips back.
    events.events.clear();
    ui.MouseLeftClicked(125, 110, nullptr, false);
    EXPECT_EQ(events.events, (Events{{"over_bt2", "lock", "normal", 3}}));
    EXPECT_EQ(StateOf(over), "normal");
}

TEST_F(UIMouse, DisabledAndRefusedButtonsStayAsTheyAre)
{
    IGfxMan* button = builder.Button("a_btn", 0, 0, 40, 20);
    Install();
    // Sets the state directly, without asking the game, so the event list stays empty until the
    // click.
    UIButtonManager::SetState(button, "unuse");
    ui.MouseLeftClicked(10, 10, nullptr, false);
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(StateOf(button), "unuse");

    UIButtonManager::SetState(button, "normal");
    events.answer = false;
    ui.MouseLeftClicked(10, 10, nullptr, false);
    EXPECT_EQ(events.events.size(), 1u);
    EXPECT_EQ(StateOf(button), "normal") << "an ask that is refused changes nothing";
}

TEST_F(UIMouse, ClickInANamedSubtree)
{
    TileGfx* panel = builder.Node("panel_uic", 0, 0, 200, 100);
    TileGfx* inner = builder.Node("inner_uic", 0, 50, 200, 50, panel);
    IGfxMan* own = builder.Button("own_btn", 0, 0, 40, 40, panel);
    IGfxMan* deep = builder.Button("deep_btn", 0, 50, 40, 40, inner);
    Install();
    // The point hits only deep_btn, which belongs to the inner node. The last argument limits the
    // search to the named node's own objects and leaves out its children.
    ui.MouseLeftClicked(10, 60, "panel_uic", true);
    EXPECT_EQ(StateOf(deep), "normal") << "own objects only";
    ui.MouseLeftClicked(10, 60, "panel_uic", false);
    EXPECT_EQ(StateOf(deep), "lock");
    // This point is over own_btn, so its unchanged state shows that an unknown name does not fall
    // back to the whole page.
    ui.MouseLeftClicked(10, 10, "nothing_uic", false);
    EXPECT_EQ(StateOf(own), "normal");
}

TEST_F(UIMouse, ReleaseButtonActsOnlyWhenReleasedOverIt)
{
    IGfxMan* button = builder.Button("go_btr", 0, 0, 40, 20);
    Install();
    // Press, move off, move back, release: the click applies.
    ui.MouseLeftClicked(10, 10, nullptr, false);
    EXPECT_EQ(ui.buttons.GetPressedButton(), button);
    EXPECT_EQ(StateOf(button), "lock");
    // Moving off changes only the look. The button is still remembered as pressed, which is why
    // moving back locks it again without a new click.
    ui.MouseMoved(10, 10, 100, 100, nullptr, false);
    EXPECT_EQ(StateOf(button), "normal");
    ui.MouseMoved(100, 100, 12, 12, nullptr, false);
    EXPECT_EQ(StateOf(button), "lock");
    ui.MouseLeftButtonReleased(12, 12, nullptr, false);
    // The press asks with 1 and the release over the button reports with 2. The two moves between
    // them changed the state but sent nothing.
    EXPECT_EQ(events.events, (Events{{"go_btr", "normal", "lock", 1}, {"go_btr", "lock", "normal", 2}}));
    EXPECT_EQ(ui.buttons.GetPressedButton(), nullptr);
    EXPECT_EQ(StateOf(button), "normal");

    // Released elsewhere: it shows "normal" again and the game is not told.
    events.events.clear();
    ui.MouseLeftClicked(10, 10, nullptr, false);
    ui.MouseMoved(10, 10, 200, 200, nullptr, false);
    ui.MouseLeftButtonReleased(200, 200, nullptr, false);
    EXPECT_EQ(events.events, (Events{{"go_btr", "normal", "lock", 1}}));
    EXPECT_EQ(StateOf(button), "normal");

    // A refused press holds nothing.
    events.answer = false;
    ui.MouseLeftClicked(10, 10, nullptr, false);
    EXPECT_EQ(ui.buttons.GetPressedButton(), nullptr);
    EXPECT_EQ(StateOf(button), "normal");

    // Disabled while held: left alone, but forgotten on release.
    events.answer = true;
    ui.MouseLeftClicked(10, 10, nullptr, false);
    // Disabling does not end the press by itself. Neither the move nor the release may overwrite
    // "unuse", even though the release happens over the button.
    UIButtonManager::SetState(button, "unuse");
    events.events.clear();
    ui.MouseMoved(10, 10, 200, 200, nullptr, false);
    ui.MouseLeftButtonReleased(10, 10, nullptr, false);
    EXPECT_EQ(StateOf(button), "unuse");
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(ui.buttons.GetPressedButton(), nullptr);

    // Moves with nothing held, no scroll bar and no widget are harmless.
    EXPECT_TRUE(ui.MouseMoved(0, 0, 1, 1, nullptr, false));
}

TEST_F(UIMouse, PressedButtonIsForgottenWithItsPage)
{
    IGfxMan* button = builder.Button("go_btr", 0, 0, 40, 20);
    Install();
    ui.MouseLeftClicked(10, 10, nullptr, false);
    ASSERT_EQ(ui.buttons.GetPressedButton(), button);
    uikit::PageBuilder other;
    other.Button("go_btr", 0, 0, 40, 20);
    // The pressed button is matched by the tree it belongs to and not by its name, so a button of
    // the same name on another page does not end the press.
    ui.buttons.ForgetPressedButtonIn(other.Root());
    EXPECT_EQ(ui.buttons.GetPressedButton(), button) << "a namesake in another tree";
    // Tearing down the page must drop the pressed button, otherwise a later move or release would
    // use a pointer into a page that may be gone.
    ui.TearDownPage(*ui.mainPage);
    EXPECT_EQ(ui.buttons.GetPressedButton(), nullptr);
}

TEST_F(UIMouse, DelayedToggleActsWhenItsAnimationEnds)
{
    IGfxMan* button = builder.Button("slow_btd", 0, 0, 40, 20, nullptr, 50);
    Install();
    // Refused: neither the state nor the animation changes.
    events.answer = false;
    ui.MouseLeftClicked(10, 10, nullptr, false);
    EXPECT_EQ(StateOf(button), "normal");
    // The animation's callback marks a pending change, so null means that no change was started.
    EXPECT_EQ(button->GetAnimation(0)->GetCallback(), nullptr);
    // Accepted but cancelled: the same.
    events.answer = true;
    // The callback can answer true and still stop the change through its cancel output, so both
    // have to be checked.
    events.cancel = true;
    ui.MouseLeftClicked(10, 10, nullptr, false);
    EXPECT_EQ(StateOf(button), "normal");
    EXPECT_EQ(button->GetAnimation(0)->GetCallback(), nullptr);

    events.cancel = false;
    events.events.clear();
    ui.MouseLeftClicked(10, 10, nullptr, false);
    EXPECT_EQ(events.events, (Events{{"slow_btd", "normal", "lock", 1}}));
    Animation* animation = button->GetAnimation(0);
    ASSERT_NE(animation->GetCallback(), nullptr);
    // The run plays once; when it ends the change is applied and the game told.
    for (int i = 0; i < 10 && animation->GetCallback(); ++i) {
        // The clock moves before the page updates, so the animation sees the new time. Three
        // frames of 50 ms take 150 ms, and ten steps of 60 ms leave ample room while keeping a run
        // that never ends from hanging the test.
        Advance(60);
        ui.mainPage->Update();
    }
    EXPECT_EQ(animation->GetCallback(), nullptr);
    // The question goes out at the click and the report after the run. By then the state is
    // already applied, so the second event has "lock" both as current and as requested state.
    EXPECT_EQ(events.events, (Events{{"slow_btd", "normal", "lock", 1}, {"slow_btd", "lock", "lock", 2}}));
    EXPECT_EQ(StateOf(button), "lock");
}

TEST_F(UIMouse, SetByNameTakesTheDelayedPathForDelayedAndReleaseNames)
{
    IGfxMan* release = builder.Button("ok_BTR", 0, 0, 40, 20);
    IGfxMan* tail = builder.Button("ok_btrx", 50, 0, 40, 20);
    Install();
    // The ending is compared without regard to case, and it has to stand at the very end:
    // "ok_btrx" contains "_btr" but is changed at once.
    EXPECT_TRUE(ui.SetButtonStateByName("ok_BTR", "lock", 0, false));
    ASSERT_NE(release->GetAnimation(0)->GetCallback(), nullptr) << "deferred";
    EXPECT_TRUE(ui.SetButtonStateByName("ok_btrx", "lock", 0, false));
    EXPECT_EQ(tail->GetAnimation(0)->GetCallback(), nullptr) << "at once";
    EXPECT_EQ(StateOf(tail), "lock");
    EXPECT_FALSE(ui.SetButtonStateByName(nullptr, "lock", 0, false));
    EXPECT_FALSE(ui.SetButtonStateByName("_bt", "lock", 0, false)) << "no such object";
    EXPECT_TRUE(events.events.empty()) << "changes by program are not told";
}

TEST_F(UIMouse, SetButtonStateAsksTheGameFirst)
{
    IGfxMan* button = builder.Button("x_btr", 0, 0, 40, 20);
    // Without a main page nothing is set.
    EXPECT_FALSE(ui.SetButtonState(button, "lock", 3, false));
    Install();
    UIButtonManager::SetState(button, "lock");
    // A request for the state the button already has succeeds without a call to the game.
    EXPECT_TRUE(ui.SetButtonState(button, "lock", 3, true)) << "the same state";
    EXPECT_TRUE(events.events.empty());

    // A do-only request the game refuses still shows the state.
    events.answer = false;
    // With flag 2 alone the refusal comes back as the result but does not hold up the change. With
    // 3 below, the asking part is included and the same refusal keeps the old state.
    EXPECT_FALSE(ui.SetButtonState(button, "normal", 2, false));
    EXPECT_EQ(StateOf(button), "normal");
    EXPECT_FALSE(ui.SetButtonState(button, "lock", 3, false));
    EXPECT_EQ(StateOf(button), "normal");
    EXPECT_TRUE(ui.SetButtonState(button, "unuse", 0, false)) << "by program";
    EXPECT_EQ(StateOf(button), "unuse");
    // Only the requests with flags 2 and 3 reached the callback; the one with flags 0 worked
    // although the game was still refusing.
    EXPECT_EQ(events.events.size(), 2u);
}

TEST_F(UIMouse, BagCountOnlyWithinItsRange)
{
    std::vector<IGfxMan*> bags;
    for (const char* name : {"lbag1_btn", "lbag2_btn", "lbag3_btn", "lbag4_btn"})
        bags.push_back(builder.Button(name, int(bags.size()) * 50, 0, 40, 20));
    Install();
    // Both values lie outside the range and are ignored, not clamped: -1 would otherwise have
    // disabled bags.
    ui.SetBagCount(5);
    ui.SetBagCount(-1);
    EXPECT_EQ(ui.buttons.bagCount, 4);
    EXPECT_EQ(StateOf(bags[3]), "normal");
    // A count of 2 leaves the first two buttons usable and disables the third and fourth, which
    // are bags[2] and bags[3].
    ui.SetBagCount(2);
    EXPECT_EQ(ui.buttons.bagCount, 2);
    EXPECT_EQ(StateOf(bags[1]), "normal");
    EXPECT_EQ(StateOf(bags[2]), "unuse");
    EXPECT_EQ(StateOf(bags[3]), "unuse");
}

} // namespace
