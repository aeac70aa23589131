// Scene files: every version reads, version 1 with its segments and shared
// sets; the loader's errors (each reported, the scene left empty or read as
// far as the file lets it); lying counts and offsets; and what the writers
// make reads back the same.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/KitLooseFile.h"
#include "tools/kit/scene/SceneFileWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 100 x 50 tree: the root "hall" with the children "wall" (and its child
// "torch") and "door"; pre-order: hall 0, wall 1, torch 2, door 3.
kit::TileDesc Hall()
{
    // One picture per size: a picture has one size, stored with each sprite.
    auto picture = [](int x, int y, int w, int h) {
        kit::AniDesc a = kit::LoopAni({"p" + std::to_string(w) + "x" + std::to_string(h) + ".tga"}, 100);
        a.frames[0].width = w, a.frames[0].height = h;
        a.x = x, a.y = y, a.width = w, a.height = h;
        return a;
    };
    kit::TileDesc hall;
    hall.name = "hall";
    hall.width = 100, hall.height = 50;
    hall.back = {picture(0, 0, 100, 50)};
    kit::TileDesc wall;
    wall.name = "wall";
    wall.x = 50, wall.width = 50, wall.height = 50;
    wall.back = {picture(50, 0, 50, 50)};
    kit::TileDesc torch;
    torch.name = "torch";
    torch.x = 60, torch.y = 10, torch.width = 10, torch.height = 10;
    torch.front = {picture(60, 10, 10, 10)};
    wall.children = {torch};
    kit::TileDesc door;
    door.name = "door";
    door.width = 20, door.height = 20;
    hall.children = {wall, door};
    return hall;
}

kit::SceneDesc HallScene()
{
    kit::SceneDesc s;
    s.sceneByte = 200;
    s.viewLeft = 1, s.viewTop = 2, s.viewRight = 641, s.viewBottom = 482;
    s.root = Hall();
    s.segments = {
        {0, 0, 0, 50, 50, kit::SceneSetDesc{0, {0, 3}, {1}}},
        {0, 50, 0, 100, 50, kit::SceneSetDesc{0, {0, 1, 2}, {}}},
        {0, 0, 50, 50, 60, kit::SceneSetDesc{0, {0, 3}, {1}}}, // the first one's set again
        {0, 50, 50, 100, 60, std::nullopt},
    };
    return s;
}

// The loader puts back the log's saved flags before it reads a loose file:
// a capture saves its own.
struct Reports : scenekit::LogCapture {
    Reports() { ErrorLog::SaveFlags(); }
};

class SceneFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LoadBitmapsAtOnce = false;
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    }
    void TearDown() override
    {
        scene.reset();
        ResetGfxSettingsForTesting();
        g_LoadBitmapsAtOnce = true;
        ResetBitmapRegistryForTesting();
    }
    // Loads the bytes as a file of the game folder.
    bool Load(const Bytes& bytes, const char* name = "scene.gfx")
    {
        testkit::WriteFileBytes(folder / name, bytes);
        scene = std::make_unique<LevelGfx>();
        return scene->Load(name);
    }
    std::string NameOf(const TileGfx* t) const { return t ? t->name : "null"; }
    std::string Tiles(int segment) const
    {
        const LevelGfxSegment* s = scene->GetSegment(segment);
        if (!s || !s->set)
            return "-";
        std::string out;
        for (TileGfx* t : s->set->tiles)
            out += NameOf(t) + " ";
        for (int32_t c : s->set->carriers)
            out += "c" + std::to_string(c) + " ";
        return out;
    }

    testkit::TempFolder folder{"tm_scene_", true};
    std::unique_ptr<LevelGfx> scene;
};

TEST_F(SceneFilesTest, Version1ReadsTheSegmentsAndSharesEqualSets)
{
    Reports log;
    ASSERT_TRUE(Load(kit::PackedScene(HallScene())));
    EXPECT_EQ(scene->sceneByte, 200);
    EXPECT_EQ(scene->viewRect, (Rect{1, 2, 641, 482}));
    ASSERT_NE(scene->root, nullptr);
    EXPECT_STREQ(scene->root->name, "hall");
    ASSERT_EQ(scene->GetSegmentCount(), 4);
    EXPECT_EQ(scene->GetSegment(1)->rect, (Rect{50, 0, 100, 50}));
    EXPECT_EQ(Tiles(0), "hall door c1 ");
    EXPECT_EQ(Tiles(1), "hall wall torch ");
    EXPECT_EQ(Tiles(3), "-");
    EXPECT_EQ(scene->GetSegment(0)->set.Get(), scene->GetSegment(2)->set.Get());
    EXPECT_EQ(scene->GetSegment(0)->set->refCount, 2);
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos);

    // A page's tree taken out of its scene file.
    std::unique_ptr<TileGfx> page(LoadTileGfx("scene.gfx"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->children.count, 2);
    EXPECT_EQ(LoadTileGfx("graphics\\nothing.gfx"), nullptr);

    // Version 0 has no segments: it is drawn through its tree.
    ASSERT_TRUE(Load(kit::PackedScene(HallScene(), 0)));
    EXPECT_EQ(scene->GetSegmentCount(), 0);
    EXPECT_STREQ(scene->root->children[1]->name, "door");
    // A count of 0: none either.
    kit::SceneDesc none = HallScene();
    none.segments.clear();
    ASSERT_TRUE(Load(kit::PackedScene(none)));
    EXPECT_EQ(scene->GetSegmentCount(), 0);
}

TEST_F(SceneFilesTest, TheLoadersErrorTable)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool loads;
        std::vector<const char*> messages;
        bool root;
        int segments;
    };
    auto with = [](auto change) {
        kit::SceneDesc s = HallScene();
        change(s);
        return kit::PackedScene(s);
    };
    const Bytes whole = kit::PackedScene(HallScene());
    const Bytes truncatedHeader(whole.begin(), whole.begin() + 12);
    const Case cases[] = {
        {"packed version 2: then the loose reader", kit::PackedScene(HallScene(), 2), false,
         {"Unknown version of .GFX file", "Unknown version of GFX file"}, false, 0},
        {"a short packed header", truncatedHeader, false, {"Damaged .GFX file", "Unknown version of GFX file"}, false,
         0},
        {"another tag", Bytes{'G', '0', '0', '7', 0, 0}, false, {"Unknown version of GFX file"}, false, 0},
        {"an empty file", Bytes{}, false, {"Unknown version of GFX file"}, false, 0},
        {"subdivision version 1: no segments", with([](kit::SceneDesc& s) { s.subdivisionVersion = 1; }), true,
         {"Unknown version of PlaneSubdivision record"}, true, 0},
        {"a segment of version 3 stays empty, the next one is read from there",
         with([](kit::SceneDesc& s) { s.segments[1].version = 3; }), true, {"Unknown version of LevelGfxSegment"},
         true, 4},
        {"a segment count larger than the data", with([](kit::SceneDesc& s) { s.segmentCount = 1000000000; }), true,
         {"fewer segments than its count"}, true, 4},
        {"a negative segment count", with([](kit::SceneDesc& s) { s.segmentCount = -5; }), true, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reports log;
        EXPECT_EQ(Load(c.bytes), c.loads);
        for (const char* m : c.messages)
            EXPECT_TRUE(log.Contains(m)) << m << "\n" << log.Text();
        EXPECT_EQ(scene->root != nullptr, c.root);
        EXPECT_EQ(scene->GetSegmentCount(), c.segments);
    }

    Reports log;
    scene = std::make_unique<LevelGfx>();
    EXPECT_FALSE(scene->Load(nullptr));
    EXPECT_FALSE(scene->Load("graphics\\missing.gfx"));
    EXPECT_TRUE(log.Contains("ERROR: Can't open file: graphics\\missing.gfx"));
    EXPECT_EQ(scene->root, nullptr);
}

TEST_F(SceneFilesTest, BadSetsAndTileReferences)
{
    kit::SceneDesc s = HallScene();
    s.segments[0].set->version = 1;          // the set stays empty
    s.segments[2].set = kit::SceneSetDesc{};
    s.segments[1].set->tiles = {0, 17, -1}; // past the tree: no tile
    s.segments[1].set->carriers = {9};      // kept as it stands
    Reports log;
    ASSERT_TRUE(Load(kit::PackedScene(s)));
    ASSERT_EQ(scene->GetSegmentCount(), 4);
    EXPECT_EQ(Tiles(0), "");
    EXPECT_EQ(Tiles(1), "hall null null c9 ");
    EXPECT_EQ(Tiles(2), ""); // an equal empty set: shared
    EXPECT_EQ(scene->GetSegment(0)->set.Get(), scene->GetSegment(2)->set.Get());

    // A file cut inside a set keeps the segments before it.
    const Bytes whole = kit::PackedScene(HallScene());
    ASSERT_TRUE(Load(Bytes(whole.begin(), whole.end() - 30)));
    EXPECT_TRUE(log.Contains("ERROR: Damaged"));
    EXPECT_EQ(scene->GetSegmentCount(), 2);
}

TEST_F(SceneFilesTest, LooseFiles)
{
    // "G002" stores the complement of the scene byte: 0 is 255.
    kit::SceneDesc s = HallScene();
    s.sceneByte = 255;
    const Bytes g2 = kit::LooseScene(s);
    ASSERT_EQ(g2[4], 0);
    ASSERT_TRUE(Load(g2));
    EXPECT_EQ(scene->sceneByte, 255);
    EXPECT_EQ(scene->viewRect, (Rect{1, 2, 641, 482}));
    ASSERT_NE(scene->root, nullptr);
    EXPECT_STREQ(scene->root->children[0]->children[0]->name, "torch");
    EXPECT_EQ(scene->GetSegmentCount(), 0); // loose files carry no subdivision

    ASSERT_TRUE(Load(kit::LooseScene(s, 1, 0))); // a "T000" tree: no names
    EXPECT_EQ(scene->sceneByte, 0);
    EXPECT_EQ(scene->root->children.count, 2);
    ASSERT_TRUE(Load(kit::LooseScene(s, 0))); // the untagged body
    EXPECT_EQ(scene->root->children[0]->x, 50);

    // No root: a scene that draws nothing.
    kit::SceneDesc bare = s;
    bare.root.reset();
    ASSERT_TRUE(Load(kit::LooseScene(bare)));
    EXPECT_EQ(scene->root, nullptr);

    // A root offset outside the file, a header cut short.
    Reports log;
    Bytes lying = kit::LooseScene(bare);
    lying[21] = 0xFF;
    EXPECT_FALSE(Load(lying));
    EXPECT_TRUE(log.Contains("the root's offset lies outside the file"));
    EXPECT_FALSE(Load(Bytes(g2.begin(), g2.begin() + 10)));
    EXPECT_TRUE(log.Contains("ERROR: Damaged GFX file: short header"));
    EXPECT_EQ(scene->root, nullptr);
}

TEST_F(SceneFilesTest, WhatIsWrittenReadsBackTheSame)
{
    // A round trip keeps the bytes, node rectangles of any kind included
    // (a child outside its parent, an empty or a negative size).
    kit::SceneDesc odd = HallScene();
    odd.root->children[1].x = 500, odd.root->children[1].width = -7, odd.root->children[0].height = 0;
    odd.root->flags = 0xF0;
    ASSERT_TRUE(Load(kit::PackedScene(odd)));
    MemoryWriter oddWriter;
    ASSERT_TRUE(scene->Write(oddWriter));
    EXPECT_EQ(scenekit::BytesOf(oddWriter), kit::PackedScene(odd));

    ASSERT_TRUE(Load(kit::PackedScene(HallScene())));
    MemoryWriter w;
    ASSERT_TRUE(scene->Write(w));
    const Bytes written = scenekit::BytesOf(w);
    EXPECT_EQ(written, kit::PackedScene(HallScene()));
    LevelGfx copy;
    scenekit::SpanReader reader(written);
    ASSERT_TRUE(copy.Read(reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(copy.GetSegmentCount(), 4);
    EXPECT_EQ(copy.GetSegment(0)->set.Get(), copy.GetSegment(2)->set.Get());
    EXPECT_EQ(copy.root->PreorderIndexOf(copy.GetSegment(1)->set->tiles[2]), 2);
    EXPECT_EQ(copy.viewRect, scene->viewRect);
    MemoryWriter again;
    ASSERT_TRUE(copy.Write(again));
    EXPECT_EQ(scenekit::BytesOf(again), written);

    // Save and Load through a file; null and unwritable paths fail.
    ASSERT_TRUE(scene->Save("saved.gfx"));
    LevelGfx loaded("saved.gfx");
    EXPECT_EQ(loaded.GetSegmentCount(), 4);
    EXPECT_EQ(loaded.sceneByte, 200);
    EXPECT_FALSE(scene->Save(nullptr));
    EXPECT_FALSE(scene->Save("no-such-folder/x.gfx"));

    // The loose writer keeps the scene byte (its complement on disk) and the tree.
    scenekit::LooseFile file("scene.g2");
    HANDLE out = file.Create();
    ASSERT_TRUE(scene->WriteLoose(out));
    file.CloseOut();
    EXPECT_EQ(file.Bytes()[4], 55);
    LevelGfx fromLoose(file.Open());
    EXPECT_EQ(fromLoose.sceneByte, 200);
    EXPECT_EQ(fromLoose.viewRect, scene->viewRect);
    ASSERT_NE(fromLoose.root, nullptr);
    EXPECT_STREQ(fromLoose.root->children[0]->children[0]->name, "torch");
}

} // namespace

TEST_F(SceneFilesTest, TheRootSizeReadFromTheHeaderIsTheOneLoadGives)
{
    kit::SceneDesc odd = HallScene();
    odd.root->x = -30, odd.root->y = 7, odd.root->width = 2601, odd.root->height = 1799;
    kit::SceneDesc huge = HallScene();
    huge.root->x = 100, huge.root->width = 2147483647, huge.root->height = 1;
    kit::SceneDesc flat = HallScene();
    flat.root->height = 0;
    kit::SceneDesc bare = HallScene();
    bare.root.reset();
    Bytes badNode = kit::PackedScene(HallScene(), 0);
    badNode[4 + 4 + 1 + 16 + 1] = 7; // the root's version
    Bytes cutRoot = kit::PackedScene(odd, 1);
    cutRoot.resize(4 + 4 + 1 + 16 + 1 + 4 + 4 + 4 + 1 + 8);
    Bytes lying = kit::LooseScene(bare);
    lying[21] = 0xFF;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"packed, version 1", kit::PackedScene(odd, 1)},
        {"packed, version 0", kit::PackedScene(HallScene(), 0)},
        {"packed, a root of the largest width", kit::PackedScene(huge, 1)},
        {"packed, no root", kit::PackedScene(bare, 1)},
        {"packed, a root of another version", badNode},
        {"packed, the root's rectangle cut short", cutRoot},
        {"packed, version 2", kit::PackedScene(odd, 2)},
        {"loose G002", kit::LooseScene(odd)},
        {"loose G001 with a T000 root", kit::LooseScene(odd, 1, 0)},
        {"loose G000", kit::LooseScene(odd, 0)},
        {"loose, a root of the largest width", kit::LooseScene(huge)},
        {"loose, a root without height", kit::LooseScene(flat)},
        {"loose, no root", kit::LooseScene(bare)},
        {"loose, the root's offset outside the file", lying},
        {"neither", Bytes{'n', 'o', 'p', 'e'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool loaded = Load(c.bytes);
        int width = -1, height = -1;
        const bool read = LevelGfx::ReadRootSize("scene.gfx", &width, &height);
        EXPECT_EQ(read, loaded);
        if (!loaded)
            continue;
        int loadedWidth = 0, loadedHeight = 0;
        scene->GetRootSize(&loadedWidth, &loadedHeight);
        EXPECT_EQ(width, loadedWidth);
        EXPECT_EQ(height, loadedHeight);
    }
    int width = -1, height = -1;
    EXPECT_FALSE(LevelGfx::ReadRootSize("missing.gfx", &width, &height));
}
