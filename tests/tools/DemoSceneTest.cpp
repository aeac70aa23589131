// The demo level scene: its file reads back as a scene of version 1 whose
// segments cover the square without holes or overlaps, and every picture
// its sprites name is in the archive.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "tools/kit/demo/DemoData.h"

namespace {

// The demo scene is built into an archive, read back through the level reader and checked for
// geometry, shared nodes and pictures. This visitor gathers the bitmap names of the sprites it is
// shown, and the set keeps each name once however many sprites share it. The test changes global
// loading settings for the read and resets them at the end, after the scene is gone.
struct Pictures : SpriteVisitor {
    // Returning true lets the walk go on to the next sprite.
    bool Visit(Sprite* sprite, int, int) override
    {
        names.insert(sprite->GetBitmapName());
        return true;
    }
    std::set<std::string> names;
};

TEST(DemoScene, TheSquareReadsBackWithSegmentsCoveringIt)
{
    testkit::TempFolder folder("tm_demo_scene_");
    demo::DemoSet set(folder.path);
    std::string error;
    ASSERT_TRUE(demo::AddDemoTrees(set, &error)) << error;
    ASSERT_TRUE(demo::AddDemoScene(set, &error)) << error;
    // Trees and scene are collected in the set first; the main.dat read below exists only after
    // this call.
    ASSERT_TRUE(set.WriteArchives(&error)) << error;
    std::string file;
    ASSERT_TRUE(kit::ReadArchiveEntry(folder / "main.dat", "graphics\\demo_scene.gfx", &file));
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file.compare(0, 4, "LGFX"), 0);
    EXPECT_EQ(file[4], 1); // the current version

    // The test compares picture names only, so the images need not be loaded while the scene is
    // read.
    g_LoadBitmapsAtOnce = false;
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    {
        // The inner block destroys the scene and its sprites before the bitmap registry is reset
        // below.
        LevelGfx scene;
        kit::SpanReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        ASSERT_TRUE(scene.Read(reader));
        EXPECT_EQ(reader.Remaining(), 0u);
        ASSERT_NE(scene.root, nullptr);
        EXPECT_STREQ(scene.root->name, "square");
        EXPECT_EQ(scene.viewRect, (Rect{0, 0, 1024, 768}));
        ASSERT_GT(scene.GetSegmentCount(), 5);
        // The areas are summed in 64 bits. If no two segments overlap and the sum equals the
        // root's area, segments lying within the root leave no hole.
        int64_t area = 0;
        for (int i = 0; i < scene.GetSegmentCount(); ++i) {
            const LevelGfxSegment& s = *scene.GetSegment(i);
            ASSERT_TRUE(s.rect.IsValid());
            area += int64_t(s.rect.Width()) * s.rect.Height();
            // Starting at i + 1 tests each pair once and never a segment against itself.
            for (int j = i + 1; j < scene.GetSegmentCount(); ++j)
                ASSERT_FALSE(s.rect.Intersects(scene.GetSegment(j)->rect)) << i << " and " << j;
            ASSERT_TRUE(s.set);
            for (TileGfx* t : s.set->tiles)
                ASSERT_NE(t, nullptr);
        }
        EXPECT_EQ(area, int64_t(scene.root->width) * scene.root->height);
        TileGfx* oak = scene.root->FindByName("oak", false);
        ASSERT_NE(oak, nullptr);
        int underOak = 0;
        for (int i = 0; i < scene.GetSegmentCount(); ++i)
            for (TileGfx* t : scene.GetSegment(i)->set->tiles)
                underOak += t == oak;
        // The comparison is by pointer: a segment must list the very node found in the tree, not a
        // copy of it.
        EXPECT_GT(underOak, 0);

        Pictures pictures;
        scene.VisitSprites(pictures);
        // grass, cobbles, wall, roof, two torches, tree, well, two fence parts, the gate closed and open,
        // the signpost, the waymark
        EXPECT_EQ(pictures.names.size(), 14u);
        for (const std::string& name : pictures.names) {
            std::string image;
            EXPECT_TRUE(kit::ReadArchiveEntry(folder / "main.dat", name, &image)) << name;
        }
    }
    ResetGfxSettingsForTesting();
    g_LoadBitmapsAtOnce = true;
    ResetBitmapRegistryForTesting();
}

} // namespace
