// ProjectileGfx: projectiles sharing one definition keep their own frames,
// the hit plays once and reports its move states, a definition without a
// hit set ends at once, and the scene-facing operations.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "scene/caches/ProjectileDefCache.h"
#include "scene/projectiles/ProjectileDef.h"
#include "scene/projectiles/ProjectileGfx.h"
#include "scene/sprites/TransparencyMap.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitClock.h"
#include "tools/kit/scene/ProWriter.h"

using scenekit::FakeBitmap;

namespace {

// Runs ProjectileGfx objects against a test clock and looks at which fake pictures they draw. The
// fixture writes .PRO files to a temporary folder, Make creates projectiles from them through the
// shared definition cache, and Shown reports the pictures drawn above the projectile's place. A
// test advances the clock, calls Update and then asks for pictures or move states, since advancing
// alone changes no frame. Projectiles from one file share a definition with its animations, so the
// tests mix several of them to show that frames and start times belong to the projectile. The
// clock counts microseconds.
constexpr int64_t kMs = 1000;

class ProjectileGfxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache is a single object for the whole process, so definitions from an earlier test
        // must go before new files are written and loaded.
        ProjectileDefCache::Cache().ResetForTesting(ProjectileDefCache::kDefaultBudget);
        ResetGfxSettingsForTesting();
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
        for (const char* n : {"p\\f0.tga", "p\\f1.tga", "p\\f2.tga", "p\\f3.tga", "p\\h0.tga", "p\\h1.tga", "p\\h2.tga"}) {
            auto* b = new FakeBitmap(n, 16, 8);
            RegisterBitmap(b);
            pictures[n] = b;
        }
        // Flies on four frames, hits on three, 100 ms each.
        Write("bolt.pro", kit::FlyAndHitPro({"p\\f0.tga", "p\\f1.tga", "p\\f2.tga", "p\\f3.tga"},
                                            {"p\\h0.tga", "p\\h1.tga", "p\\h2.tga"}, 100, 6));
    }
    void TearDown() override
    {
        // The cache is emptied before the registry, so no cached definition outlives the
        // registration of the pictures it draws.
        ProjectileDefCache::Cache().ResetForTesting(ProjectileDefCache::kDefaultBudget);
        ResetBitmapRegistryForTesting();
    }

    // A failed assertion in this helper ends the helper only. The calling test goes on with the
    // file missing, and its check of Make's result then stops it.
    void Write(const std::string& name, const kit::ProDesc& pro) { ASSERT_TRUE(folder.Write(name, kit::ProFile(pro))); }
    // Returns null when the file cannot be loaded, so callers check the result before they use it.
    std::unique_ptr<ProjectileGfx> Make(const std::string& name = "bolt.pro")
    {
        return std::unique_ptr<ProjectileGfx>(CreateProjectileGfx((folder / name).c_str()));
    }
    // The pictures the projectile draws above its place, by name.
    std::vector<std::string> Shown(ProjectileGfx& p)
    {
        // Without clearing first, pictures drawn by an earlier call or by another projectile would
        // be reported again. The result is in name order because the map is.
        for (auto& [name, b] : pictures)
            b->draws.clear();
        p.DrawAbove(0, 0, nullptr);
        std::vector<std::string> names;
        for (auto& [name, b] : pictures)
            if (!b->draws.empty())
                names.push_back(name);
        return names;
    }
    using Names = std::vector<std::string>;

    // Starts at 10000 ms, so a start time set 250 ms into the past is still positive.
    scenekit::TestClock clock{10000 * kMs};
    testkit::TempFolder folder{"projectiles_", true};
    // Borrowed pointers; the bitmap registry keeps the pictures until TearDown.
    std::map<std::string, FakeBitmap*> pictures;
};

TEST_F(ProjectileGfxTest, ProjectilesOfOneFileKeepTheirOwnFrames)
{
    auto first = Make();
    ASSERT_NE(first, nullptr);
    first->Update();
    clock.Advance(100 * kMs);
    first->Update();
    auto second = Make();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetDefinition(), first->GetDefinition());
    // The count is 2 for two projectiles although the cache knows the definition too, so the cache
    // takes no reference of its own.
    EXPECT_EQ(first->GetDefinition()->refCount, 2);
    second->Update();
    clock.Advance(100 * kMs);
    first->Update();
    second->Update();

    // After 200 ms the first is on frame 2 and the second, started 100 ms later, on frame 1. The
    // second was updated last, so the first shows f2 only if its own state is put into the shared
    // animations before drawing.
    EXPECT_EQ(Shown(*first), Names{"p\\f2.tga"});
    EXPECT_EQ(Shown(*second), Names{"p\\f1.tga"});
    EXPECT_EQ(Shown(*first), Names{"p\\f2.tga"}) << "drawing the other one changed nothing";
    EXPECT_EQ(first->GetMoveState(), ProjectileGfx::kMoveFlying);
    // Cleared by hand because Shown draws above the place, while the call below draws what lies
    // behind it.
    for (auto& [name, b] : pictures)
        b->draws.clear();
    first->Draw(0, 0, nullptr); // nothing flies behind its place
    EXPECT_TRUE(pictures["p\\f2.tga"]->draws.empty());

    // The current frame started 250 ms ago: two frames on, then round the loop.
    second->SetTime(clock.Now() - 250 * kMs);
    // From f1 with 250 ms elapsed, 100 ms lead to f2 and another 100 ms to f3, which has then run
    // for 50 ms.
    second->Update();
    EXPECT_EQ(Shown(*second), Names{"p\\f3.tga"});
    // f3 has now run 250 ms in total: 100 ms end it, 100 ms pass on f0, and 50 ms are left on f1.
    // The first is not updated in between and stays on f2.
    clock.Advance(200 * kMs);
    second->Update();
    EXPECT_EQ(Shown(*second), Names{"p\\f1.tga"});
    EXPECT_EQ(Shown(*first), Names{"p\\f2.tga"});

    // The pointer is read after both projectiles are gone. That works because the cache keeps the
    // definition even with a count of 0.
    ProjectileDef* def = first->GetDefinition();
    first.reset();
    second.reset();
    EXPECT_EQ(def->refCount, 0);
    EXPECT_EQ(ProjectileDefCache::Cache().GetCount(), 1) << "the definition stays cached";
    EXPECT_EQ(Make("none.pro"), nullptr);
}

TEST_F(ProjectileGfxTest, TheHitPlaysOnceAndReportsItsMoveStates)
{
    auto p = Make();
    ASSERT_NE(p, nullptr);
    p->Update();
    EXPECT_EQ(p->GetAutomatState(0), 0);
    p->DoCommand(21, 0, 0);
    EXPECT_EQ(p->hitFlag, 0u) << "only command 20 is a hit";

    // The hit arrives 30 ms into the first flight frame. Its own frames are timed from the hit, so
    // h0 shows now and h1 comes 100 ms later.
    clock.Advance(30 * kMs);
    p->DoCommand(ProjectileGfx::kCommandHit, 0, 0);
    EXPECT_EQ(p->GetAutomatState(0), 1);
    EXPECT_EQ(p->GetMoveState(), ProjectileGfx::kMoveHitPlaying);
    p->Update();
    EXPECT_EQ(Shown(*p), Names{"p\\h0.tga"});
    EXPECT_FALSE(p->IsPastHalf());
    clock.Advance(100 * kMs);
    p->Update();
    EXPECT_TRUE(p->IsPastHalf()) << "frame 1 of 3";
    EXPECT_EQ(p->GetMoveState(), ProjectileGfx::kMoveHitPlaying);
    clock.Advance(100 * kMs);
    p->Update();
    // The hit counts as done once the last frame is reached, 200 ms after the start, not when that
    // frame's own 100 ms have passed.
    EXPECT_EQ(p->GetMoveState(), ProjectileGfx::kMoveHitDone);
    clock.Advance(500 * kMs);
    p->Update();
    EXPECT_EQ(Shown(*p), Names{"p\\h2.tga"}) << "held on the last frame";
    EXPECT_EQ(p->GetDefinition()->GetLayerSet(1)->GetAnimation(0)->GetState(), Animation::HELD_FRAME);

    p->DoCommand(ProjectileGfx::kCommandHit, 0, 0); // restarts the hit
    p->Update();
    EXPECT_EQ(Shown(*p), Names{"p\\h0.tga"});
    EXPECT_EQ(p->GetMoveState(), ProjectileGfx::kMoveHitPlaying);
}

TEST_F(ProjectileGfxTest, WithoutAHitSetTheProjectileEndsAtOnce)
{
    kit::ProDesc single = kit::FlyAndHitPro({"p\\f0.tga", "p\\f1.tga"}, {"p\\h0.tga"}, 100, 6);
    // Leaves set 0 alone, so the hit command below switches to a set that does not exist.
    single.layerSets.pop_back();
    Write("single.pro", single);
    auto p = Make("single.pro");
    ASSERT_NE(p, nullptr);
    p->SetPosition(100, 100);
    const Rect view{90, 90, 110, 110};
    // The 16 x 8 picture at (100, 100) covers x 100 to 115 and y 100 to 107, so (105, 104) is on
    // it. The same point and view must miss once the hit has come.
    EXPECT_TRUE(p->HitTest(105, 104, false));
    EXPECT_TRUE(p->IntersectsRect(&view));

    p->DoCommand(ProjectileGfx::kCommandHit, 0, 0);
    p->Update();
    EXPECT_TRUE(Shown(*p).empty());
    EXPECT_FALSE(p->HitTest(105, 104, false));
    EXPECT_FALSE(p->IntersectsRect(&view));
    EXPECT_FALSE(p->IsPastHalf());
    EXPECT_EQ(p->GetMoveState(), 0);
}

TEST_F(ProjectileGfxTest, StateEntriesFollowWhatTheAnimationsNeed)
{
    kit::ProDesc pro;
    kit::AniDesc still = kit::LoopAni({"p\\f0.tga"}, 100);
    kit::AniDesc coloured = kit::LoopAni({"p\\f1.tga", "p\\f2.tga"}, 100);
    coloured.colorKeys = {kit::AniColorKey{{0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u}, 100},
                          kit::AniColorKey{{0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}, 100}};
    // The still has one frame and no colour keys and needs no state entry, and the empty slot adds
    // none either. The coloured animation needs two, one for its frames and one for its colours.
    pro.layerSets.push_back(kit::ProLayerSet{{still, std::nullopt, coloured}, 0, 0});
    pro.layerSets.push_back(kit::ProLayerSet{{still}, 0, 0});
    Write("mixed.pro", pro);

    auto p = Make("mixed.pro");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetLayerState().Count(), 2) << "one frame entry and one colour entry";
    p->Update();
    clock.Advance(40 * kMs);
    // The second projectile starts 40 ms after the first on the same animations. Their entries
    // must keep these two start times apart.
    auto q = Make("mixed.pro");
    q->Update();
    EXPECT_EQ(p->GetLayerState().At(0).time, clock.Now() - 40 * kMs);
    EXPECT_EQ(q->GetLayerState().At(0).time, clock.Now());

    // The hit set's single still frame needs no entries, but it is still updated.
    p->DoCommand(ProjectileGfx::kCommandHit, 0, 0);
    EXPECT_EQ(p->GetLayerState().Count(), 0);
    Animation* hit = p->GetDefinition()->GetLayerSet(1)->GetAnimation(0);
    // Cleared by hand, so a start time equal to the current time can only come from the Update
    // that follows.
    hit->startTime = kUnsetTime;
    p->Update();
    EXPECT_EQ(hit->startTime, clock.Now());
}

TEST_F(ProjectileGfxTest, DrawIndexAndFootprint)
{
    auto p = Make();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p->GetBaseRect(), (Rect{-6, -6, 6, 6}));
    TransparencyMap grid(40, 40, 10, 10);
    // With cells of 10 x 10 pixels, the pixel (15, 25) lies in column 1, row 2, the cell that
    // holds 7.
    grid.SetCell(1, 2, 7);
    grid.SetCell(3, 3, 0xFFFF);
    p->SetPosition(12, 20);
    p->UpdateDrawIndex(&grid, 3, 5); // the pixel (15, 25)
    EXPECT_EQ(p->drawIndex, 7);
    // The value 0xFFFF must arrive as 65535, not sign-extended to -1.
    p->UpdateDrawIndex(&grid, 20, 20);
    EXPECT_EQ(p->drawIndex, 65535) << "the empty cell is kept unsigned";
    p->UpdateDrawIndex(nullptr, 0, 0);
    EXPECT_EQ(p->drawIndex, 65535);
    // A draw index of -2 is left alone by UpdateDrawIndex: the same call gave 7 above.
    p->drawIndex = -2;
    p->UpdateDrawIndex(&grid, 3, 5);
    EXPECT_EQ(p->drawIndex, -2);
    EXPECT_FALSE(p->SetEventCallback(nullptr, nullptr));
    EXPECT_FALSE(p->IntersectsRect(nullptr));
}

} // namespace
