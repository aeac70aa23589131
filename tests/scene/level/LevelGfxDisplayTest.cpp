// Drawing a scene: the segments with the visible objects sorted by y, the
// tree path, the background buffer's exposed bands, the margins of the free
// view, the silhouette pass and the draw-above pass; the picture the
// reference rasteriser makes of a scrolled scene; and two scenes drawn from
// two threads at once (the loading page and the level being loaded).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "render/textures/Bitmap.h"
#include "render/images/Tga.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/GroundItemGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/level/LevelKit.h"
#include "tools/kit/scene/SceneFileWriter.h"

using levelkit::SceneState;
using levelkit::Strings;
using levelkit::Walker;
using treekit::Node;
using treekit::Picture;

namespace {

TileGfxSet* Set(std::vector<TileGfx*> tiles, std::vector<int32_t> carriers = {})
{
    auto* s = new TileGfxSet;
    for (TileGfx* t : tiles)
        s->tiles.Append(t);
    for (int32_t c : carriers)
        s->carriers.Append(c);
    return s;
}

class LevelGfxDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { FreeView = false; }
    Walker* Add(const std::string& name, int px, int py, const Rect& box)
    {
        auto* w = new Walker(name, px, py, box, &log);
        scene.AddInteractive(w);
        return w;
    }
    Strings Display(bool fullRedraw = false, bool ignoreSegments = false)
    {
        log.clear();
        scene.Display(fullRedraw, ignoreSegments);
        return log;
    }

    SceneState state;
    Strings log;
    LevelGfx scene;
};

// A 100 x 50 ground with a wall over its right half: the segments {ground}
// on the left and {ground, wall} on the right.
TEST_F(LevelGfxDisplayTest, SegmentsDrawTheirSetsWithTheObjectsSortedByY)
{
    scene.root = levelkit::Ground(100, 50, &log);
    TileGfx* wall = Node("wall", 50, 0, 50, 50);
    wall->AddSprite(Picture("wall", 50, 0, 50, 50, &log));
    wall->backCount = 1;
    ASSERT_TRUE(scene.root->AddChild(wall));
    scene.Append(LevelGfxSegment(Rect{0, 0, 50, 50}, Set({scene.root})));
    scene.Append(LevelGfxSegment(Rect{50, 0, 100, 50}, Set({scene.root, wall})));
    scene.viewRect = Rect{0, 0, 100, 50};
    Add("b", 25, 40, Rect{20, 30, 30, 40});
    Walker* a = Add("a", 50, 20, Rect{45, 10, 55, 20}); // over both segments
    Add("far", 500, 20, Rect{495, 10, 505, 20});

    EXPECT_EQ(Display(), (Strings{"ground", "a@4", "b@4",       // left: the ground carries them
                                  "ground", "wall", "a@4",      // right: the wall does
                                  "a@5", "b@5",                 // silhouettes, by y
                                  "b^", "a^", "far^"}));        // above, in list order
    ASSERT_EQ(a->clips.size(), 3u);
    EXPECT_EQ(a->clips[0], (Rect{0, 0, 50, 50}));  // the left segment
    EXPECT_EQ(a->clips[1], (Rect{50, 0, 100, 50})); // the right one
    EXPECT_EQ(a->clips[2], (Rect{0, 0, 0, 0}));     // the silhouette: no clip
    EXPECT_EQ(g_DrawPhase, 0);

    // Pages draw through the tree, with the whole list unsorted.
    EXPECT_EQ(Display(false, true), (Strings{"ground", "a@4", "b@4", "wall", "a@4", "a@5", "b@5", "b^", "a^", "far^"}));

    // A segment without a set draws nothing there, not even the objects.
    scene.segments[1].set = nullptr;
    EXPECT_EQ(Display(), (Strings{"ground", "a@4", "b@4", "a@5", "b@5", "b^", "a^", "far^"}));

    // Without a root nothing is drawn.
    LevelGfx empty;
    empty.AddInteractive(new Walker("x", 0, 0, Rect{0, 0, 1, 1}, &log));
    log.clear();
    empty.Display(false, false);
    EXPECT_TRUE(log.empty());
}

TEST_F(LevelGfxDisplayTest, TheBackgroundBufferDrawsOnlyTheExposedBands)
{
    // 1 x 1 nodes with a static back picture each, placed to show which
    // bands are drawn after the view moves from {0, 0, 100, 100} by (+10, +5).
    scene.root = Node("root", 0, 0, 200, 200);
    struct Spot {
        const char* name;
        int x, y;
    };
    for (const Spot& s : {Spot{"inside", 50, 50}, Spot{"left", 5, 50}, Spot{"right", 105, 50},
                          Spot{"bottom", 50, 102}, Spot{"corner", 105, 102}, Spot{"left-out", 5, 102}}) {
        TileGfx* n = Node(s.name, s.x, s.y, 1, 1);
        n->AddSprite(Picture(s.name, s.x, s.y, 1, 1, &log, Animation::STATIC_FRAME));
        n->backCount = 1;
        ASSERT_TRUE(scene.root->AddChild(n));
    }
    g_D3DSettings.UseBackgroundBuffer = true;
    scene.viewRect = Rect{0, 0, 100, 100};
    EXPECT_EQ(Display(), (Strings{"inside", "left"})); // nothing saved yet: the whole view
    EXPECT_EQ(g_BackgroundValidRect[2], 100);
    EXPECT_TRUE(Display().empty()); // unchanged: no background tile again

    scene.viewRect = Rect{10, 5, 110, 105};
    // The right band {100, 5, 110, 105}, then the bottom band {10, 100, 100, 105}
    // that stops where the right one begins.
    EXPECT_EQ(Display(), (Strings{"right", "corner", "bottom"}));

    scene.viewRect = Rect{0, 0, 100, 100}; // back: the left band, and the top one beside it
    EXPECT_EQ(Display(), (Strings{"left"}));

    // Hiding a node forgets the buffer: the whole view again.
    scene.root->children[1]->Hide();
    EXPECT_EQ(Display(), (Strings{"inside"}));
    // A full redraw draws every static sprite in the main pass instead.
    EXPECT_EQ(Display(true), (Strings{"inside"}));
    EXPECT_EQ(g_BackgroundValidRect[2], 100);
}

TEST_F(LevelGfxDisplayTest, TheMarginsOfTheFreeViewShowTheObjectsOnceInYOrder)
{
    scene.root = levelkit::Ground(100, 100, &log);
    scene.viewRect = Rect{-50, 0, 50, 100}; // partly left of the level
    Add("p", -20, 50, Rect{-25, 40, -15, 50});
    Add("q", 10, 60, Rect{5, 50, 15, 60});
    Add("r", -30, 50, Rect{-35, 40, -25, 50}); // the same y as p, later in the list
    FreeView = true;
    EXPECT_EQ(Display(), (Strings{"ground", "q@4",        // the level
                                  "p@4", "r@4", "q@4",    // the left margin
                                  "p@5", "r@5", "q@5", "p^", "q^", "r^"}));
    FreeView = false;
    EXPECT_EQ(Display(), (Strings{"ground", "q@4", "p@5", "r@5", "q@5", "p^", "q^", "r^"}));

    // A view over the top-left corner has two margins; one beside the level
    // is all margin.
    FreeView = true;
    scene.viewRect = Rect{-50, -50, 50, 50};
    const Strings twice = Display();
    EXPECT_EQ(std::count(twice.begin(), twice.end(), "p@4"), 2);
    scene.viewRect = Rect{200, 0, 300, 100};
    Add("s", 250, 50, Rect{245, 40, 255, 50});
    EXPECT_EQ(Display(), (Strings{"s@4", "s@5", "p^", "q^", "r^", "s^"}));
}

TEST_F(LevelGfxDisplayTest, SilhouettesKeepTheColourAtAThirdOfTheAlpha)
{
    scene.root = levelkit::Ground(100, 100, &log);
    scene.viewRect = Rect{0, 0, 100, 100};
    struct Case {
        uint32_t tint, silhouette;
    };
    const Case cases[] = {{kNoTint, 0x55FFFFFFu}, {0xFF336699u, 0x55336699u}, {0x80FF0000u, 0x2AFF0000u}};
    for (const Case& c : cases) {
        Walker* w = Add("w", 10, 10, Rect{5, 0, 15, 10});
        w->tintColor = c.tint;
        Display();
        ASSERT_EQ(w->tints.size(), 2u);
        EXPECT_EQ(w->tints[0], c.tint);       // the main pass
        EXPECT_EQ(w->tints[1], c.silhouette); // the silhouette pass
        EXPECT_EQ(w->tintColor, c.tint);      // and back
        scene.DeleteInteractive(w);
    }
}

// ---- the picture of a scrolled scene ----------------------------------------------------------------------

class LevelGfxPictureTest : public testing_render::RenderFixture {
protected:
    void SetUp() override
    {
        StartDevice(200, 100);
        g_GlobalAlpha = 0xFF;
    }
    void TearDown() override
    {
        g_GlobalAlpha = 1;
        scene.reset();
        ResetBitmapRegistryForTesting();
        RenderFixture::TearDown();
    }
    Animation* Solid(const std::string& file, int w, int h, uint32_t argb, int x, int y)
    {
        const std::string path = folder + "/" + file;
        EXPECT_TRUE(scenekit::WriteSolidTga(path, w, h, argb));
        auto* a = new Animation;
        a->AddSprite(new Sprite(path.c_str()));
        a->SetPos(x, y);
        a->ShowFrame(0);
        return a;
    }

    SceneState state;
    std::string folder = scenekit::MakeTempDir();
    std::unique_ptr<LevelGfx> scene = std::make_unique<LevelGfx>();
};

TEST_F(LevelGfxPictureTest, TheScreenShowsTheViewOfTheSegments)
{
    FreeView = false;
    // Red ground over 300 x 100, a blue wall over its right half.
    scene->root = Node("root", 0, 0, 300, 100);
    scene->root->AddSprite(Solid("red.tga", 300, 100, 0xFFFF0000u, 0, 0));
    scene->root->backCount = 1;
    TileGfx* wall = Node("wall", 150, 0, 150, 100);
    wall->AddSprite(Solid("blue.tga", 150, 100, 0xFF0000FFu, 150, 0));
    ASSERT_TRUE(scene->root->AddChild(wall));
    ASSERT_TRUE(scene->BuildSubdivision());
    ASSERT_EQ(scene->GetSegmentCount(), 2);

    scene->viewRect = Rect{0, 0, 200, 100};
    scene->SetViewPos(100, 0); // scrolled: level x 100 is screen x 0
    ClearTarget(0xFF000000u);
    scene->Display(true, false);
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    EXPECT_EQ(px[50 * w + 10] & 0xFFFFFF, 0xFF0000u);  // level 110: ground
    EXPECT_EQ(px[50 * w + 49] & 0xFFFFFF, 0xFF0000u);  // level 149
    EXPECT_EQ(px[50 * w + 50] & 0xFFFFFF, 0x0000FFu);  // level 150: the wall
    EXPECT_EQ(px[99 * w + 199] & 0xFFFFFF, 0x0000FFu); // level 299
}

// A pile: 30 copies of one item with holes in its picture at one place,
// with another item lying over it between the copies, on two segments.
// Drawn as what the pile shows (the last copy), the picture is the one every
// copy drawn makes, with far fewer draws; tinted copies are all drawn.
TEST_F(LevelGfxPictureTest, APileDrawsWhatItShows)
{
    StopDevice();
    StartDevice(200, 100, 0x50, true);
    FreeView = false;
    scene->root = Node("root", 0, 0, 300, 100);
    scene->root->AddSprite(Solid("red.tga", 300, 100, 0xFFFF0000u, 0, 0));
    scene->root->backCount = 1;
    TileGfx* wall = Node("wall", 150, 0, 150, 100);
    wall->AddSprite(Solid("blue.tga", 150, 100, 0xFF0000FFu, 150, 0));
    wall->backCount = 1; // under the items: no silhouette shows
    ASSERT_TRUE(scene->root->AddChild(wall));
    ASSERT_TRUE(scene->BuildSubdivision());
    scene->viewRect = Rect{0, 0, 200, 100};

    // A 16 x 16 picture whose odd columns are transparent, another opaque.
    const std::string holes = folder + "/holes.tga", plain = folder + "/plain.tga";
    std::vector<uint32_t> pixels(16 * 16);
    for (int i = 0; i < 16 * 16; ++i)
        pixels[size_t(i)] = (i & 1) ? 0x00FFFFFFu : 0xFF000000u | uint32_t(i * 977);
    RECT r{0, 0, 16, 16};
    ASSERT_TRUE(SaveTGARect(holes.c_str(), &r, 32, pixels.data(), 16 * 4));
    ASSERT_TRUE(scenekit::WriteSolidTga(plain, 16, 16, 0xFF30C030u));
    std::vector<GroundItemGfx*> pile;
    auto item = [&](const std::string& file, int x, int y) {
        GroundItemGfx* g = CreateGroundItemGfx(file.c_str());
        g->SetPosition(x, y);
        scene->AddInteractive(g);
        return g;
    };
    for (int i = 0; i < 30; ++i) {
        pile.push_back(item(holes, 150, 50)); // across both segments
        if (i == 10)
            item(plain, 155, 52);
    }
    GroundItemGfx* tinted = item(holes, 40, 40);
    GroundItemGfx* tintedToo = item(holes, 40, 40);
    tinted->tintColor = tintedToo->tintColor = 0xFF808080u;

    struct Frame {
        std::vector<DWORD> pixels;
        D3D8RasterCounts counts;
    };
    auto frame = [&](bool piles) {
        LevelGfx::s_markPiles = piles;
        rec->Inner()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        TakeD3D8RasterCounts(rec->Inner());
        scene->Display(true, false);
        Frame f{ReadBackBuffer(), TakeD3D8RasterCounts(rec->Inner())};
        LevelGfx::s_markPiles = true;
        return f;
    };
    const Frame whole = frame(false), shown = frame(true);
    EXPECT_EQ(whole.pixels, shown.pixels);
    EXPECT_LT(shown.counts.rectangles * 5, whole.counts.rectangles);
    for (GroundItemGfx* g : pile)
        EXPECT_FALSE(g->hiddenInPile); // the marks last one frame
}

// ---- two threads ---------------------------------------------------------------------------------------------

// Counts the state changes it is asked about.
struct CountingCallback : Animation::Callback {
    int OnStateChange(Animation*, int requested) override
    {
        ++calls;
        return requested;
    }
    int calls = 0;
};

TEST(LevelGfxThreads, ALoadingPageIsDrawnWhileTheMainThreadLoadsALevel)
{
    SceneState state;
    FreeView = true;
    g_D3DSettings.UseBackgroundBuffer = true;
    g_LoadBitmapsAtOnce = false;
    // The level's file: a node whose torches a virtual group hides.
    kit::TileDesc root;
    root.width = 640, root.height = 480;
    kit::TileDesc hall;
    hall.name = "hall";
    hall.width = 200, hall.height = 100;
    for (int i = 0; i < 2; ++i) {
        kit::AniDesc torch = kit::LoopAni({"torch.tga"}, 100);
        torch.frames[0].width = torch.frames[0].height = 10;
        torch.x = 20 * i, torch.width = torch.height = 10;
        hall.front.push_back(torch);
    }
    hall.virtuals = {kit::TileVirtualDesc{"torches", 22, {0, 1}}};
    root.children = {hall};
    kit::SceneDesc file;
    file.root = root;
    file.segments = {kit::SceneSegmentDesc{0, 0, 0, 640, 480, kit::SceneSetDesc{0, {0, 1}, {}}}};
    const std::vector<uint8_t> bytes = kit::PackedScene(file);

    Strings pageLog;
    LevelGfx page;
    page.root = levelkit::Ground(320, 200, &pageLog);
    page.viewRect = Rect{0, 0, 320, 200};
    page.AddInteractive(new Walker("spinner", 100, 100, &pageLog));
    Animation* ground = page.root->sprites[0];

    CountingCallback levelCallback;
    int pagePhase = -1;
    bool pageSawACallback = false;
    std::thread loading([&] {
        for (int i = 0; i < 300; ++i) {
            page.Update();
            ground->SetState(i % 2 ? Animation::PLAY_LOOP : Animation::HELD_FRAME, false);
            pageSawACallback = pageSawACallback || Animation::s_pGlobalCallback;
            page.Display(i % 2 == 0, true); // with and without the background buffer
        }
        pagePhase = g_DrawPhase;
    });
    // The main thread loads levels: their groups of animations are driven
    // with its callback, and their nodes are shown and hidden.
    Animation::s_pGlobalCallback = &levelCallback;
    for (int i = 0; i < 300; ++i) {
        LevelGfx level;
        kit::SpanReader reader(bytes);
        ASSERT_TRUE(level.Read(reader));
        ASSERT_EQ(level.GetSegmentCount(), 1);
        TileGfx* hallNode = level.root->children[0];
        hallNode->sprites[0]->SetState(Animation::PLAY_LOOP, false);
        hallNode->GetVirtualTileGfx(0)->DoCommand(i % 2 ? 21 : 22, 0, 0);
        hallNode->Hide();
        FreeView = true;
    }
    Animation::s_pGlobalCallback = nullptr;
    loading.join();

    EXPECT_EQ(pagePhase, 0);
    EXPECT_FALSE(pageSawACallback);
    EXPECT_GE(levelCallback.calls, 300);
    EXPECT_EQ(std::count(pageLog.begin(), pageLog.end(), "ground"), 300);
    EXPECT_EQ(std::count(pageLog.begin(), pageLog.end(), "spinner@5"), 300);
    g_LoadBitmapsAtOnce = true;
    ResetBitmapRegistryForTesting();
}

} // namespace
