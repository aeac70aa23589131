// The demo data's layered priest, built from its archive on the builder's
// worker thread, with the textures of its frames made at the hand-over.
#include <gtest/gtest.h>

#include <memory>

#include "chargfx/builder/CharacterGfxCreator2.h"
#include "chargfx/builder/CombinedFramePicture.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/UniMove.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/character/CharacterGfxServiceSet.h"
#include "foundation/Archive/LHFS.h"
#include "scene/CharacterGfxServices.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "scene/caches/LayerPartCache.h"
#include "tests/chargfx/CharKit.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/demo/DemoData.h"

namespace {

// Fixture that puts a working set of demo characters on disk: it writes their archives into a
// fresh working folder, opens them through LHFS and registers the character services the builder
// draws on. The log is captured for the whole life of a test, so a test can also check what the
// worker thread reported.
class DemoPriest : public testing_render::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        demo::DemoSet set(work.folder.path);
        std::string error;
        // The && keeps WriteArchives from running after a failed AddDemoCharacters, so error holds
        // the text of the step that failed. The archives have to be on disk before LHFS::Open, and
        // a fatal failure here makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(demo::AddDemoCharacters(set, &error) && set.WriteArchives(&error)) << error;
        ASSERT_TRUE(LHFS::Open());
        RegisterCharacterGfxServices();
    }
    void TearDown() override
    {
        // The caches outlive a test, so they are emptied here or the next test would find parts
        // and types built from this demo data. The base fixture, set up first, is torn down last.
        LayerPartCache::Cache().ResetForTesting(LayerPartCache::kBudget);
        CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
        SetCharacterGfxServices(nullptr);
        LHFS::Close();
        ResetBitmapRegistryForTesting();
        RenderFixture::TearDown();
    }

    charkit::WorkingFolder work;
    scenekit::LogCapture log;
};

} // namespace

TEST_F(DemoPriest, BuildsWithItsGarmentsAndDagger)
{
    Ptr<CharacterGfxCreator2> creator = CharacterGfxCreator2::Create();
    creator->SetCharType("knez");
    for (const char* layer : {"sukneNormal", "rukavyNormalni", "kapucenandana", "dyka_demo"})
        creator->AddLayer(layer);
    ASSERT_TRUE(creator->StartBuild());
    // WaitForGfx blocks until the worker has finished and hands over a raw pointer; the unique_ptr
    // makes the test its owner.
    std::unique_ptr<CharacterGfx> priest(creator->WaitForGfx(nullptr));
    ASSERT_NE(priest, nullptr) << log.Text();
    // No category is set by hand: the dyka_ prefix of the dagger layer selects category 1.
    EXPECT_EQ(creator->GetWeaponCategory(), 1);
    EXPECT_EQ(priest->GetCreatureType(), 0);
    for (int part : PartsOfCategory(1)) {
        const LayerPartBuilder& builder = creator->GetPartBuilder(part);
        // Four layers were added by name, so the fifth entry does not come from AddLayer.
        EXPECT_EQ(builder.entries.size(), 5u) << part;
        ASSERT_GT(builder.GetFrameCount(), 0);
        // The hand-over made the textures (on this thread).
        Bitmap* frame = builder.GetFrame(0, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->IsLoaded());
        EXPECT_EQ(frame->GetFormat(), D3DFMT_R5G6B5);
        // GetFrame returned the picture with a reference of its own, which has to be given back
        // here.
        frame->Release();
    }
    EXPECT_EQ(creator->GetPartChrPath("dyka_demo", kPartSAttack1),
              "animations\\hlavni_postavy\\knez\\sattack1\\weapon1\\dyka_demo.chr");
    EXPECT_FALSE(log.Contains("ERROR")) << log.Text();
    EXPECT_FALSE(log.Contains("cannot be loaded")) << log.Text();
}

TEST_F(DemoPriest, CastingMovesAreCutFromTheLastBuild)
{
    Ptr<CharacterGfxCreator2> creator = CharacterGfxCreator2::Create();
    creator->SetCharType("knez");
    for (const char* layer : {"sukneNormal", "rukavyNormalni", "kapucenandana", "dyka_demo"})
        creator->AddLayer(layer);
    // The odd start value shows whether a refused call wrote to the output; it must still be -7
    // afterwards.
    int32_t first = -7;
    EXPECT_EQ(CreateUniMove(creator.Get(), kPartSpell1, 10, 10, &first), nullptr) << "never built";
    EXPECT_TRUE(log.Contains("Invalid parameter in CreateUniMove")) << log.Text();
    EXPECT_EQ(first, -7);

    // The worker is still held when the moves are asked for: they wait for it.
    ASSERT_TRUE(creator->StartBuild());
    std::unique_ptr<UniMove> casting(CreateUniMove(creator.Get(), kPartSpell1, 10, 10, &first));
    ASSERT_NE(casting, nullptr) << log.Text();
    EXPECT_EQ(first, GetFirstMove(0, 10));
    for (int direction = 0; direction < 8; ++direction) {
        UniMoveEntry* entry = casting->GetEntry(direction);
        ASSERT_NE(entry, nullptr) << direction;
        EXPECT_EQ(entry->actionNumber, 10);
        EXPECT_NE(entry->animation, nullptr);
    }
    // The output for the first move may be null when the caller has no use for it.
    std::unique_ptr<UniMove> second(CreateUniMove(creator.Get(), kPartSpell2, 11, 10, nullptr));
    EXPECT_NE(second, nullptr) << log.Text();
    std::unique_ptr<CharacterGfx> priest(creator->WaitForGfx(nullptr));
    EXPECT_NE(priest, nullptr) << "the build is still handed over";

    // The refused call at the start of the test logged the same message, so the search begins at
    // the present end of the log. Searching from the beginning would pass even if the call below
    // logged nothing.
    const size_t before = log.Text().size();
    EXPECT_EQ(CreateUniMove(creator.Get(), kPartLAttack, 10, 10, nullptr), nullptr) << "only the casting parts";
    EXPECT_NE(log.Text().find("Invalid parameter in CreateUniMove", before), std::string::npos) << log.Text();
}
