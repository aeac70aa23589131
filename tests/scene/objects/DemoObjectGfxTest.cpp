// The demo data's object pictures, read back as the game reads them: the
// arrow flies and hits in each of its eight directions, and the ground
// pictures the item database names for the short sword and the copper ring
// are found and centred.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/Archive/LHFS.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "scene/caches/ProjectileDefCache.h"
#include "scene/objects/CreateObject.h"
#include "scene/objects/GroundItemGfx.h"
#include "scene/projectiles/ProjectileDef.h"
#include "scene/projectiles/ProjectileGfx.h"
#include "tests/common/TempFolder.h"
#include "tests/render/RenderFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "world/items/ItemDatabase.h"

namespace {

// Builds the demo items and object pictures into archives in a temporary game folder, opens them
// through LHFS and loads objects from them with the game's own functions. SetUp must write the
// archives before opening them, and TearDown clears the definition cache and the bitmap registry
// before closing them. One test creates the arrow for each direction and inspects its definition;
// the other follows picture names from the item database to loaded ground items.
class DemoObjectGfxTest : public testing_render::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        ProjectileDefCache::Cache().ResetForTesting(ProjectileDefCache::kDefaultBudget);
        ResetGfxSettingsForTesting();
        demo::DemoSet set(folder.path);
        std::string error;
        // The chain stops at the first step that fails, so the printed error belongs to that step.
        ASSERT_TRUE(demo::AddDemoItems(set, &error) && demo::AddDemoObjectGfx(set, &error) &&
                    set.WriteArchives(&error))
            << error;
        ASSERT_TRUE(LHFS::Open());
    }
    void TearDown() override
    {
        ProjectileDefCache::Cache().ResetForTesting(ProjectileDefCache::kDefaultBudget);
        ResetBitmapRegistryForTesting();
        LHFS::Close();
        RenderFixture::TearDown();
    }

    testkit::TempFolder folder{"demo_objects_", true}; // the game folder
};

TEST_F(DemoObjectGfxTest, TheArrowFliesAndHitsInEveryDirection)
{
    for (int direction = 0; direction < 8; ++direction) {
        SCOPED_TRACE(direction);
        // The name has no extension, so each direction selects a file of its own. No level is
        // passed to take the arrow, so the unique_ptr owns it and frees it before TearDown resets
        // the cache.
        std::unique_ptr<Interactive> made(CreateObject("Animations\\Proj\\arrow\\arrow", 0, 0, direction, nullptr, nullptr));
        auto* arrow = dynamic_cast<ProjectileGfx*>(made.get());
        // The cast gives null both for a failed creation and for an object of another type, so one
        // check covers both.
        ASSERT_NE(arrow, nullptr);
        const ProjectileDef* def = arrow->GetDefinition();
        ASSERT_EQ(def->GetLayerSetCount(), 2);
        // Layer set 0 holds the flight and set 1 the hit; their differing sprite counts, 2 and 3,
        // would reveal a swap.
        Animation* flight = def->GetLayerSet(0)->GetAnimation(0);
        Animation* hit = def->GetLayerSet(1)->GetAnimation(0);
        ASSERT_TRUE(flight && hit);
        EXPECT_EQ(flight->GetSpriteCount(), 2);
        EXPECT_EQ(hit->GetSpriteCount(), 3);
        Rect bounds;
        flight->GetBoundingRect(bounds);
        // The picture is 24 wide, so centring puts its left edge at -24 / 2 = -12.
        EXPECT_EQ(bounds.left, -12) << "centred on the projectile";
        EXPECT_EQ(bounds.top, -12);
        EXPECT_EQ(flight->GetSprite(0)->GetBitmap()->GetWidth(), 24) << "the picture loads";
        EXPECT_EQ(arrow->GetMoveState(), ProjectileGfx::kMoveFlying);
        // The state changes within the command itself; no time has to pass first.
        arrow->DoCommand(ProjectileGfx::kCommandHit, 0, 0);
        EXPECT_EQ(arrow->GetMoveState(), ProjectileGfx::kMoveHitPlaying);
    }
}

TEST_F(DemoObjectGfxTest, GroundPicturesAreWhereTheItemDatabaseLooks)
{
    ItemDatabase items;
    ASSERT_TRUE(items.Load("Data\\main.itm"));
    struct Case {
        const char* type;
        const char* extension;
    };
    // One type has a still picture and the other an animation file; both must end up as a
    // GroundItemGfx with an animation.
    for (const Case& c : {Case{"sword_short", ".tga"}, Case{"ring_copper", ".ani"}}) {
        SCOPED_TRACE(c.type);
        char name[256];
        ASSERT_TRUE(items.GetTypeGroundPictureName(items.FindType(c.type), name, sizeof name));
        // The database gives a bare name, so the folder and the extension are added here.
        const std::string path = std::string("Graphics\\Items\\") + name + c.extension;
        std::unique_ptr<Movable> made(CreateGfxFromFile(path.c_str()));
        auto* item = dynamic_cast<GroundItemGfx*>(made.get());
        ASSERT_NE(item, nullptr) << path;
        ASSERT_NE(item->animation, nullptr);
        EXPECT_GT(item->animation->GetSprite(0)->GetBitmap()->GetWidth(), 0);
        EXPECT_EQ(item->footprint.left, -(item->animation->width / 2));
        // Needed beside the equality above, which a width of 0 or 1 would also satisfy, with a
        // left edge of 0.
        EXPECT_LT(item->footprint.left, 0);
    }
}

} // namespace
