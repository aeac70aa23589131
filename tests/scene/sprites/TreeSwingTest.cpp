// Tree swing: set-up from the first frame, target angles, blending over the
// period, and the corners of the swung quad.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/animation/Animation.h"
#include "scene/sprites/TreeSwing.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitClock.h"

using scenekit::FakeBitmap;
using scenekit::TestClock;

namespace {

class TreeSwingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_TreeSwingSettings = TreeSwingSettings{};
        bitmap = new FakeBitmap("*tree", 10, 30);
        auto* s = new Sprite(100);
        s->SetBitmap(bitmap);
        bitmap->Release();
        s->x1 = 100;
        s->y1 = 50;
        animation.AddSprite(s);
        animation.state = Animation::STATIC_FRAME;
    }
    void TearDown() override { g_TreeSwingSettings = TreeSwingSettings{}; }

    TestClock clock{1000000};
    scenekit::SeededRandom seed{99};
    FakeBitmap* bitmap = nullptr;
    Animation animation;
};

TEST_F(TreeSwingTest, AtAngleZeroTheTopCornersAreTheEnlargedCorners)
{
    animation.CreateTreeSwing();
    TreeSwing* t = animation.GetTreeSwing();
    ASSERT_NE(t, nullptr);
    t->Apply(0.0f);
    EXPECT_FLOAT_EQ(t->quad.x1, 96.0f);
    EXPECT_FLOAT_EQ(t->quad.y1, 46.0f);
    EXPECT_FLOAT_EQ(t->quad.x2, 113.0f);
    EXPECT_FLOAT_EQ(t->quad.y2, 46.0f);
    EXPECT_FLOAT_EQ(t->quad.x4, 113.0f);
    EXPECT_FLOAT_EQ(t->quad.y4, 83.0f);
    EXPECT_FLOAT_EQ(t->pivotY, 83.0f);
}

TEST_F(TreeSwingTest, TheTopSwingsAboutTheMiddleOfTheBottom)
{
    animation.CreateTreeSwing();
    TreeSwing* t = animation.GetTreeSwing();
    t->Apply(0.01f);
    // Both top corners move sideways alike and up/down by opposite amounts,
    // wherever the picture lies in the animation.
    const float dyLeft = t->quad.y1 - 46.0f, dyRight = t->quad.y2 - 46.0f;
    EXPECT_NEAR(dyLeft + dyRight, 0.0f, 0.005f);
    EXPECT_GT(std::fabs(dyLeft), 0.05f);
    EXPECT_NEAR(t->quad.x1 - 96.0f, t->quad.x2 - 113.0f, 1e-3f);
    EXPECT_FLOAT_EQ(t->quad.y3, 83.0f); // the bottom stays
}

TEST_F(TreeSwingTest, TargetsAlternateAndBlendOverThePeriod)
{
    animation.CreateTreeSwing();
    TreeSwing* t = animation.GetTreeSwing();
    animation.Update(); // the first update draws two targets, one of them negated
    const float from = t->angleFrom, to = t->angleTo;
    const uint8_t flip = t->flip;
    // Each target is 0.001 + r, r in [-0.005, 0.005]; the flip byte says which was negated.
    const float plainFrom = flip ? -from : from, plainTo = flip ? to : -to;
    for (float a : {plainFrom, plainTo}) {
        EXPECT_GE(a, 0.001f - 0.005f - 1e-6f);
        EXPECT_LE(a, 0.001f + 0.005f + 1e-6f);
    }
    clock.Advance(1250000); // half of 2.5 s
    animation.Update();
    const float mid = (from + to) / 2;
    const float expectedY1 = t->quad.y1;
    t->Apply(mid);
    EXPECT_NEAR(t->quad.y1, expectedY1, 1e-4f);

    clock.Advance(1250000 + 1); // past the target: it becomes the start of the next blend
    animation.Update();
    EXPECT_FLOAT_EQ(t->angleFrom, to);
    EXPECT_NE(t->flip, flip); // every new target flips the sign of the next
    EXPECT_EQ(t->startTime, 1000000 + 2500000);
}

TEST_F(TreeSwingTest, PeriodZeroStaysOnTheLastTarget)
{
    g_TreeSwingSettings.period = 0;
    animation.CreateTreeSwing();
    TreeSwing* t = animation.GetTreeSwing();
    animation.Update();
    clock.Advance(5000);
    animation.Update();
    const float reached = t->angleFrom;
    const float y1 = t->quad.y1;
    TreeSwing probe = *t;
    probe.Apply(reached);
    EXPECT_FLOAT_EQ(probe.quad.y1, y1);
    EXPECT_FALSE(std::isnan(y1));
}

TEST_F(TreeSwingTest, DrawReplacesTheFramesWithTheSwungQuad)
{
    animation.SetPos(7, 8);
    animation.CreateTreeSwing();
    animation.GetTreeSwing()->Apply(0.0f);
    animation.Draw(1, 2, nullptr);
    ASSERT_EQ(bitmap->draws.size(), 1u);
    EXPECT_FLOAT_EQ(bitmap->draws[0].quad.x1, 96.0f + 8.0f);
    EXPECT_FLOAT_EQ(bitmap->draws[0].quad.y4, 83.0f + 10.0f);
}

} // namespace
