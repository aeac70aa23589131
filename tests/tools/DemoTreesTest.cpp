// The demo scene tree: its file reads back as a tree with the animated
// objects, and its pictures are in the archive.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "render/images/Tga.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "tools/kit/demo/DemoData.h"

namespace {

TEST(DemoTrees, TheYardReadsBackWithItsAnimatedObjects)
{
    testkit::TempFolder folder("tm_trees_");
    demo::DemoSet set(folder.path);
    std::string error;
    ASSERT_TRUE(demo::AddDemoTrees(set, &error)) << error;
    ASSERT_TRUE(set.WriteArchives(&error)) << error;

    std::string scene;
    ASSERT_TRUE(kit::ReadArchiveEntry(folder / "main.dat", "graphics\\demo_tree.gfx", &scene));
    ASSERT_GT(scene.size(), 26u);
    EXPECT_EQ(scene.compare(0, 4, "LGFX"), 0);
    // magic, version, light byte, view, root present: then the tree.
    const auto* bytes = reinterpret_cast<const uint8_t*>(scene.data());
    ASSERT_EQ(bytes[25], 1);
    g_LoadBitmapsAtOnce = false;
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    auto owned = std::make_unique<TileGfx>();
    TileGfx& yard = *owned;
    kit::SpanReader reader(bytes + 26, scene.size() - 26);
    ASSERT_TRUE(yard.ReadPacked(reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_STREQ(yard.name, "yard");
    EXPECT_EQ(yard.backCount, 5);
    TileGfx* house = yard.FindByName("house", true);
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->sprites.count, 4);
    ASSERT_NE(yard.FindInteractive("Lever"), nullptr);
    EXPECT_NE(yard.FindInteractive("lever")->GetAutomat(), nullptr);
    ASSERT_EQ(house->GetVirtualTileGfxCount(), 1);
    EXPECT_EQ(house->GetVirtualTileGfx(0)->entries.size(), 2u);

    // Every picture a sprite names is in the archive as a TGA of its size.
    for (Animation* a : yard.sprites)
        for (Sprite* s : a->sprites) {
            std::string image;
            ASSERT_TRUE(kit::ReadArchiveEntry(folder / "main.dat", s->GetBitmapName(), &image)) << s->GetBitmapName();
            ASSERT_GE(image.size(), kTGAHeaderSize);
            const TGAHeader h = TGAHeaderFromBytes(reinterpret_cast<const uint8_t*>(image.data()));
            EXPECT_EQ(image.size(), kTGAHeaderSize + size_t(h.width) * h.height * 4);
        }
    owned.reset(); // before its bitmaps go
    ResetGfxSettingsForTesting();
    g_LoadBitmapsAtOnce = true;
    ResetBitmapRegistryForTesting();
}

} // namespace
