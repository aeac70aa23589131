// The demo data's layered priest, built from its archive on the builder's
// worker thread, with the textures of its frames made at the hand-over.
#include <gtest/gtest.h>

#include <memory>

#include "chargfx/builder/CharacterGfxCreator2.h"
#include "chargfx/builder/CombinedFramePicture.h"
#include "chargfx/character/CharacterGfx.h"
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

class DemoPriest : public testing_render::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        demo::DemoSet set(work.folder.path);
        std::string error;
        ASSERT_TRUE(demo::AddDemoCharacters(set, &error) && set.WriteArchives(&error)) << error;
        ASSERT_TRUE(LHFS::Open());
        RegisterCharacterGfxServices();
    }
    void TearDown() override
    {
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
    std::unique_ptr<CharacterGfx> priest(creator->WaitForGfx(nullptr));
    ASSERT_NE(priest, nullptr) << log.Text();
    EXPECT_EQ(creator->GetWeaponCategory(), 1);
    EXPECT_EQ(priest->GetCreatureType(), 0);
    for (int part : PartsOfCategory(1)) {
        const LayerPartBuilder& builder = creator->GetPartBuilder(part);
        EXPECT_EQ(builder.entries.size(), 5u) << part;
        ASSERT_GT(builder.GetFrameCount(), 0);
        // The hand-over made the textures (on this thread).
        Bitmap* frame = builder.GetFrame(0, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->IsLoaded());
        EXPECT_EQ(frame->GetFormat(), D3DFMT_R5G6B5);
        frame->Release();
    }
    EXPECT_EQ(creator->GetPartChrPath("dyka_demo", kPartSAttack1),
              "animations\\hlavni_postavy\\knez\\sattack1\\weapon1\\dyka_demo.chr");
    EXPECT_FALSE(log.Contains("ERROR")) << log.Text();
    EXPECT_FALSE(log.Contains("cannot be loaded")) << log.Text();
}
