// Sliders: building from the named parts, positioning, presses, drags with
// their tolerance band, refusing callbacks, and the UI's list of sliders.
#include <gtest/gtest.h>

#include <vector>

#include "render/device/SpriteDraw.h"
#include "tests/scene/KitLog.h"
#include "tests/ui/UIKit.h"

namespace {

// Shaft of 140 x 20 at (100, 200), rider of 20 x 20: 120 pixels of travel.
constexpr int kShaftLeft = 100, kShaftTop = 200, kShaftLength = 140, kRiderLength = 20, kTravel = 120;

// Notes every asked position and answers as told.
class SpyCallback : public Ui::Slider::Callback {
public:
    bool OnRiderPosChange(Ui::Slider*, float position) override
    {
        asked.push_back(position);
        return answer;
    }
    std::vector<float> asked;
    bool answer = true;
};

class UISlider : public uikit::ClockFixture {
protected:
    // A horizontal slider "vol" (or a vertical one "pan") with both buttons,
    // installed as the main page.
    Ui::Slider* Install(bool horizontal = true)
    {
        if (horizontal) {
            builder.Button("vol_btnlft_hsl", kShaftLeft - 20, kShaftTop, 20, 20);
            builder.Button("vol_shaft_hsl", kShaftLeft, kShaftTop, kShaftLength, 20);
            builder.Button("vol_rider_hsl", 0, kShaftTop, kRiderLength, 20);
            builder.Button("vol_btnrght_hsl", kShaftLeft + kShaftLength, kShaftTop, 20, 20);
        } else {
            builder.Button("pan_btnup_vsl", kShaftTop, kShaftLeft - 20, 20, 20);
            builder.Button("pan_shaft_vsl", kShaftTop, kShaftLeft, 20, kShaftLength);
            builder.Button("pan_rider_vsl", kShaftTop, 0, 20, kRiderLength);
            builder.Button("pan_btndn_vsl", kShaftTop, kShaftLeft + kShaftLength, 20, 20);
        }
        ui.mainPage = builder.Release();
        ui.SetUpPage(*ui.mainPage);
        Ui::Slider* slider = ui.FindSlider(horizontal ? "vol" : "pan");
        EXPECT_NE(slider, nullptr);
        return slider;
    }
    // The rider's start along the slider's axis.
    static int RiderStart(Ui::Slider* slider)
    {
        Rect r{};
        EXPECT_TRUE(slider->Rider()->GetBoundingRect(r));
        return slider->IsHorizontal() ? r.left : r.top;
    }
    void Click(int x, int y)
    {
        ui.MouseLeftClicked(x, y, nullptr, false);
        ui.MouseLeftButtonReleased(x, y, nullptr, false);
    }

    uikit::PageBuilder builder;
    UI ui;
};

TEST_F(UISlider, NewSliderStandsCentredAndClampsPositions)
{
    Ui::Slider* slider = Install();
    EXPECT_EQ(slider->GetPosition(), 0.5f);
    EXPECT_EQ(RiderStart(slider), kShaftLeft + kTravel / 2);
    EXPECT_EQ(uikit::StateOf(slider->Rider()), "normal");

    EXPECT_TRUE(slider->SetRiderPos(1.7f));
    EXPECT_EQ(slider->GetPosition(), 1.0f);
    EXPECT_EQ(RiderStart(slider), kShaftLeft + kTravel);
    EXPECT_TRUE(slider->SetRiderPos(-0.2f));
    EXPECT_EQ(slider->GetPosition(), 0.0f);
    EXPECT_EQ(RiderStart(slider), kShaftLeft);
    // 0.3 x 120 = 36; halves round away from zero: 0.0125 x 120 = 1.5 -> 2.
    EXPECT_TRUE(slider->SetRiderPos(0.0125f));
    EXPECT_EQ(RiderStart(slider), kShaftLeft + 2);
}

TEST_F(UISlider, PressesStepTheRiderOnce)
{
    struct Case {
        float start;
        int x;        // the press, on the slider's row
        float expected;
        int state;    // while held
    };
    // Rider at 0.5 covers 160..180; at 0.95 it covers 214..234; at 0.01, 101..121.
    const Case cases[] = {
        {0.01f, kShaftLeft - 10, 0.0f, Ui::Slider::kFirstButton},               // 0.01 - 0.02 clamps to 0
        {0.5f, kShaftLeft + kShaftLength + 10, 0.52f, Ui::Slider::kSecondButton},
        {0.5f, kShaftLeft + 5, 0.4f, Ui::Slider::kShaftBefore},
        {0.95f, kShaftLeft + kShaftLength - 3, 1.0f, Ui::Slider::kShaftAfter},    // 0.95 + 0.1 clamps to 1
        {0.5f, kShaftLeft + kTravel / 2 + 5, 0.5f, Ui::Slider::kDragging},       // the rider itself
    };
    Ui::Slider* slider = Install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(slider->SetRiderPos(c.start));
        ui.MouseLeftClicked(c.x, kShaftTop + 10, nullptr, false);
        EXPECT_EQ(slider->GetState(), c.state);
        EXPECT_FLOAT_EQ(slider->GetPosition(), c.expected);
        if (c.state == Ui::Slider::kFirstButton) {
            EXPECT_EQ(uikit::StateOf(slider->FirstButton()), "lock");
        }
        ui.MouseLeftButtonReleased(0, 0, nullptr, false);
        EXPECT_EQ(slider->GetState(), Ui::Slider::kIdle);
        EXPECT_EQ(uikit::StateOf(slider->FirstButton()), "normal");
        EXPECT_EQ(uikit::StateOf(slider->Rider()), "normal");
    }
}

TEST_F(UISlider, DraggingFollowsTheMouseAndPinsAtTheEnds)
{
    Ui::Slider* slider = Install();
    const int y = kShaftTop + 10;
    ui.MouseLeftClicked(170, y, nullptr, false);
    ASSERT_EQ(slider->GetState(), Ui::Slider::kDragging);
    EXPECT_EQ(uikit::StateOf(slider->Rider()), "lock");

    // 30 pixels of 120: a quarter.
    ui.MouseMoved(170, y, 200, y, nullptr, false);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.75f);
    // Far past the end: pinned at 1; coming back counts from the shaft's end.
    ui.MouseMoved(200, y, 400, y, nullptr, false);
    EXPECT_EQ(slider->GetPosition(), 1.0f);
    EXPECT_EQ(RiderStart(slider), kShaftLeft + kTravel);
    ui.MouseMoved(400, y, kShaftLeft + kShaftLength - 12, y, nullptr, false);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 108.0f / kTravel);
    // Past the start: pinned at 0.
    ui.MouseMoved(0, y, 10, y, nullptr, false);
    EXPECT_EQ(slider->GetPosition(), 0.0f);

    ui.MouseLeftButtonReleased(10, y, nullptr, false);
    ui.MouseMoved(10, y, 200, y, nullptr, false);
    EXPECT_EQ(slider->GetPosition(), 0.0f);
}

TEST_F(UISlider, DragOutsideTheToleranceBandPausesAndResumesWithoutAJump)
{
    Ui::Slider* slider = Install();
    const int middle = kShaftTop + 10;
    ui.MouseLeftClicked(170, middle, nullptr, false);
    // 150 pixels above the rider: it stays, but the drag point follows.
    ui.MouseMoved(170, middle, 200, middle - 150, nullptr, false);
    EXPECT_EQ(slider->GetPosition(), 0.5f);
    // Back within 100 pixels: continues from x = 200, not from 170.
    ui.MouseMoved(200, middle - 150, 188, middle - 60, nullptr, false);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 48.0f / kTravel);
}

TEST_F(UISlider, RefusingCallbackKeepsTheRiderStill)
{
    Ui::Slider* slider = Install();
    Ptr<SpyCallback> spy(new SpyCallback);
    spy->answer = false;
    slider->SetCallback(spy.Get());
    const int start = RiderStart(slider);

    EXPECT_FALSE(slider->SetRiderPos(0.9f));
    Click(kShaftLeft - 10, kShaftTop + 10);
    Click(kShaftLeft + 5, kShaftTop + 10);
    ui.MouseLeftClicked(170, kShaftTop + 10, nullptr, false);
    ui.MouseMoved(170, kShaftTop + 10, 220, kShaftTop + 10, nullptr, false);
    ui.MouseLeftButtonReleased(220, kShaftTop + 10, nullptr, false);

    EXPECT_EQ(slider->GetPosition(), 0.5f);
    EXPECT_EQ(RiderStart(slider), start);
    // Button step, shaft step, and the drag to 50 / 120 asked once.
    EXPECT_EQ(spy->asked, (std::vector<float>{0.9f, 0.48f, 0.4f, 110.0f / kTravel}));

    // A drag step asks twice when accepted: once for the step, once to move.
    spy->asked.clear();
    spy->answer = true;
    EXPECT_TRUE(slider->MoveRiderBy(12));
    EXPECT_EQ(spy->asked.size(), 2u);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.6f);

    // Null puts back the default callback.
    slider->SetCallback(nullptr);
    EXPECT_TRUE(slider->SetRiderPos(0.25f));
    EXPECT_EQ(spy->asked.size(), 2u);
}

TEST_F(UISlider, VerticalSliderRunsTopToBottom)
{
    Ui::Slider* slider = Install(false);
    EXPECT_FALSE(slider->IsHorizontal());
    EXPECT_EQ(RiderStart(slider), kShaftLeft + kTravel / 2);
    // The down button is the first: it decreases, moving the rider up.
    Click(kShaftTop + 10, kShaftLeft - 10);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.52f);
    Click(kShaftTop + 10, kShaftLeft + kShaftLength + 10);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.5f);
    ui.MouseLeftClicked(kShaftTop + 10, 170, nullptr, false);
    ui.MouseMoved(kShaftTop + 10, 170, kShaftTop + 10, 140, nullptr, false);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.25f);
}

TEST_F(UISlider, SecondPressWhileHeldIsReportedAndIgnored)
{
    Ui::Slider* slider = Install();
    // The rider where it covers the shaft: the shaft's own press is ignored
    // whichever comes first.
    Ui::MouseLeftButtonPressedVisitor onShaft(slider->Shaft(), 170, kShaftTop + 10);
    Ui::MouseLeftButtonPressedVisitor onRider(slider->Rider(), 170, kShaftTop + 10);
    scenekit::LogCapture log;
    ui.objects.Visit(onShaft);
    ui.objects.Visit(onRider);
    EXPECT_EQ(slider->GetState(), Ui::Slider::kDragging);
    EXPECT_FALSE(log.Contains("IDLE"));
    ui.objects.Visit(onShaft);
    EXPECT_TRUE(log.Contains("Error in UISlider::MouseLeftButtonPressed: mouse pressed and scroll bar not in IDLE state!"));
    EXPECT_EQ(slider->GetState(), Ui::Slider::kDragging);
    EXPECT_EQ(slider->GetPosition(), 0.5f);
}

TEST_F(UISlider, BuildingRulesAndComponentSizes)
{
    // No rider: no slider. No buttons: a working slider all the same.
    builder.Button("norider_shaft_hsl", 0, 0, 100, 10);
    builder.Button("bare_shaft_hsl", 0, 100, 100, 10);
    builder.Button("bare_rider_hsl", 0, 100, 10, 10);
    // A shaft not longer than its rider: built at 0 with a report.
    builder.Button("tight_shaft_hsl", 0, 300, 10, 10);
    builder.Button("TIGHT_RIDER_HSL", 0, 300, 10, 10);
    scenekit::LogCapture log;
    ui.mainPage = builder.Release();
    ui.SetUpPage(*ui.mainPage);

    EXPECT_EQ(ui.FindSlider("norider"), nullptr);
    Ui::Slider* bare = ui.FindSlider("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->FirstButton(), nullptr);
    EXPECT_EQ(bare->GetPosition(), 0.5f);
    Ui::Slider* tight = ui.FindSlider("tight");
    ASSERT_NE(tight, nullptr);
    EXPECT_EQ(tight->GetPosition(), 0.0f);
    EXPECT_TRUE(log.Contains("ERROR in UISlider::SetRiderPos - Invalid scroll bar components' size."));
    int delta = 5;
    float position = -1;
    EXPECT_FALSE(tight->CheckRiderPosAfterScroll(delta, position));
    EXPECT_TRUE(log.Contains("ERROR in UISlider::CheckRiderPosAfterScroll - Invalid horizontal slider components' size."));

    // The shaft's suffix decides the direction and must be exact.
    TileGfx* root = ui.mainPage->root;
    EXPECT_EQ(Ui::Slider::Create(root, root->FindAnyInteractive("bare_shaft_hsl"), false), nullptr);
    EXPECT_EQ(Ui::Slider::Create(nullptr, root->FindAnyInteractive("bare_shaft_hsl"), true), nullptr);
    EXPECT_EQ(ui.FindSlider(nullptr), nullptr);

    // Tearing the page down takes its sliders out of the list.
    EXPECT_TRUE(bare->BelongsTo(root));
    ui.TearDownPage(*ui.mainPage);
    EXPECT_EQ(ui.objects.Count(), 0u);
}

} // namespace
