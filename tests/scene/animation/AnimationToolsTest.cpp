// The animation editing tools: crop positioning, scaling, re-aiming and
// smoothing movement offsets, interleaving, transparency maps, and - on the
// software device - combining, cropping pictures with their z-buffer images
// and building animations from cropped files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render/images/Tga.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/sprites/ZCombineZBufCallback.h"
#include "tests/common/TempFolder.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"

namespace {

// Checks the tools that rewrite an animation's frames: where they sit, how long they last and
// which pictures they show. The first half is plain arithmetic on sprite corners, delays and map
// cells and needs no device: AtCorners builds a path of frames, a tool changes it and Corners
// reads it back. The second half runs on the software device with registered textures and with
// image files written to a temporary folder, whose sizes are read back from disk. Graphics
// settings and the bitmap registry are shared by the whole process, so the device fixture resets
// them after each test.
std::unique_ptr<Animation> AtCorners(const std::vector<std::pair<int, int>>& corners, int delay = 100)
{
    auto a = std::make_unique<Animation>();
    for (auto [cx, cy] : corners) {
        auto* s = new Sprite(delay);
        s->x1 = cx, s->y1 = cy;
        a->AddSprite(s);
    }
    return a;
}

// Reads back the first corner of each frame in list order, which is the one that AtCorners sets.
std::vector<std::pair<int, int>> Corners(const Animation& a)
{
    std::vector<std::pair<int, int>> out;
    for (const Sprite* s : a.sprites)
        out.emplace_back(s->x1, s->y1);
    return out;
}

// ---- crop positioning ---------------------------------------------------------------------------------

TEST(SpriteCrop, TheSpriteKeepsThePictureWhereItWas)
{
    Sprite plain(1);
    plain.SetPos(10, 10);
    // The arguments are the changes to the left, top, right and bottom edges. An unscaled sprite
    // is placed by its first corner, so just the 3 and the 2 count here.
    plain.PositionSpriteAfterCropTransparentColor(3, 2, -4, -1);
    EXPECT_EQ(std::make_pair(plain.x1, plain.y1), std::make_pair(13, 12));

    // A rectangle mirrored left to right, 20 x 10 pixels at (30, 0).
    scenekit::FakeBitmap picture("*mirror", 20, 10);
    Sprite mirrored(1);
    mirrored.SetBitmap(&picture);
    // The picture's left edge lies at the right on screen: x1 is 49 and x2 is 30, both inclusive,
    // for 20 pixels.
    mirrored.x1 = 49, mirrored.y1 = 0, mirrored.x2 = 30, mirrored.y2 = 0;
    mirrored.x3 = 49, mirrored.y3 = 9, mirrored.x4 = 30, mirrored.y4 = 9;
    // The flags follow from the corners, so this has to run after the corners are set and before
    // the crop chooses its case by them.
    mirrored.ClassifyCorners();
    ASSERT_EQ(mirrored.flags & 0x1F, kSpriteMirrorX);
    // The 3 columns cut from the picture's left come off at the right on screen, 49 - 3 = 46, and
    // the 4 from its right give 30 + 4 = 34. Vertically nothing is mirrored, so 0 and 9 become 2
    // and 8.
    mirrored.PositionSpriteAfterCropTransparentColor(3, 2, -4, -1);
    EXPECT_EQ((std::vector<int>{mirrored.x1, mirrored.x2, mirrored.x3, mirrored.x4}),
              (std::vector<int>{46, 34, 46, 34}));
    EXPECT_EQ((std::vector<int>{mirrored.y1, mirrored.y2, mirrored.y3, mirrored.y4}), (std::vector<int>{2, 2, 8, 8}));

    scenekit::LogCapture log;
    for (uint8_t flag : {kSpriteScaledX, kSpriteDeformed}) {
        Sprite odd(1);
        // The flag is set without matching corners, since it alone decides that the crop is
        // refused. The corner stays at 0 and an error is logged.
        odd.flags = flag;
        odd.PositionSpriteAfterCropTransparentColor(3, 2, -4, -1);
        EXPECT_EQ(odd.x1, 0);
    }
    EXPECT_TRUE(log.Contains("ERROR in PositionSpriteAfterCropTransparentColor: cropping scaled sprite"));
    EXPECT_TRUE(log.Contains("ERROR in PositionSpriteAfterCropTransparentColor: cropping deformed sprite"));
    // The bitmap is a local variable, so the sprite lets go of it before both go out of scope.
    mirrored.SetBitmap(nullptr);
}

// ---- scaling and movement offsets -------------------------------------------------------------------------

TEST(AnimationTools, ScaleMovesPositionAndSize)
{
    Animation a;
    a.SetPos(3, 4);
    a.width = 10, a.height = 5;
    a.Scale(2.0f, 2.0f);
    EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{6, 8, 20, 10}));
    // The factors apply to the present values and so build on the first call: x goes from 6 to 3
    // and the height from 10 to 15.
    a.Scale(0.5f, 1.5f);
    EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{3, 12, 10, 15}));
}

TEST(AnimationTools, SpreadMoveOffsetSplitsSmallGapsAndSpreadsLargeOnes)
{
    struct Case {
        int dx;
        std::vector<int> xs; // after spreading; the frames start at x 0, 10, 20, 30, 40, 50
    };
    // The frames move by 50 in total, so the gap is dx - 50. Gaps of 1 and -2 are added in two
    // steps, at frames 2 and 4. From 3 on, the gap is spread over the whole movement.
    const Case cases[] = {
        {51, {0, 10, 21, 31, 41, 51}}, // gap 1: frames 2, 3 by 1 (half 0 + rest 1), frames 4, 5 by 0 more
        {53, {0, 11, 21, 32, 42, 53}}, // gap 3 is spread: frame i by round(i x 0.6)
        {48, {0, 10, 19, 29, 38, 48}}, // gap -2: by -1, then by -2
        {55, {0, 11, 22, 33, 44, 55}}, // gap 5: frame i by round(i x 5 / 5)
        {57, {0, 11, 23, 34, 46, 57}}, // gap 7: frame i by round(i x 1.4)
    };
    for (const Case& c : cases) {
        auto a = AtCorners({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}});
        a->SpreadMoveOffset(c.dx, 0, 2, 4);
        std::vector<int> xs;
        for (auto [x, y] : Corners(*a))
            xs.push_back(x);
        EXPECT_EQ(xs, c.xs) << c.dx;
    }
    auto split = AtCorners({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}});
    // Called directly, DistributeGap splits even a gap of 3, which SpreadMoveOffset would have
    // spread.
    split->DistributeGap(3, 0, 2, 4); // frames 2, 3 by 2 (half 1 + rest 1), frames 4, 5 by 3
    EXPECT_EQ(Corners(*split), (std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {22, 0}, {32, 0}, {43, 0}, {53, 0}}));
    auto one = AtCorners({{0, 0}});
    one->SpreadMoveOffset(5, 5, 0, 0); // fewer than two frames: nothing
    EXPECT_EQ(Corners(*one), (std::vector<std::pair<int, int>>{{0, 0}}));
    auto far = AtCorners({{0, 0}, {10, 0}, {20, 0}});
    far->DistributeGap(2, 2, 1, 5); // an index outside the frames: nothing
    EXPECT_EQ(Corners(*far), (std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {20, 0}}));
    // -2 and -1 mean frames 1 and 2. The x gap of -2 gives -1 and then -2 in total; the y gap of 1
    // cannot be halved, so the first step takes it whole.
    far->DistributeGap(-2, 1, -2, -1); // from the end: frames 1.. and 2..
    EXPECT_EQ(Corners(*far), (std::vector<std::pair<int, int>>{{0, 0}, {9, 1}, {18, 1}}));
}

TEST(AnimationTools, ScaleAnimationReaimsAMovementKeepingTheFramesSides)
{
    // Horizontal walk re-aimed straight up: the frame above the old path
    // ends left of the new one.
    auto up = AtCorners({{0, 0}, {5, -2}, {10, 0}});
    // The middle frame is halfway along the path and 2 above it. On the new path, halfway is (0,
    // -10) and the same side is now the left, which gives (-2, -10).
    up->ScaleAnimation(0, -20);
    EXPECT_EQ(Corners(*up), (std::vector<std::pair<int, int>>{{0, 0}, {-2, -10}, {0, -20}}));
    auto down = AtCorners({{0, 0}, {5, -2}, {10, 0}});
    down->ScaleAnimation(0, 20);
    EXPECT_EQ(Corners(*down), (std::vector<std::pair<int, int>>{{0, 0}, {2, 10}, {0, 20}}));
    auto longer = AtCorners({{0, 0}, {5, 3}, {10, 0}});
    // The path becomes three times as long, but the distance of 3 from it is not scaled: (5, 3)
    // turns into (15, 3).
    longer->ScaleAnimation(30, 0);
    EXPECT_EQ(Corners(*longer), (std::vector<std::pair<int, int>>{{0, 0}, {15, 3}, {30, 0}}));
    // A diagonal keeps the distance from the path.
    auto diagonal = AtCorners({{0, 0}, {5, -2}, {10, 0}});
    // Halfway is (10, 10). A distance of 2 at right angles to the diagonal is about 1.41 in each
    // direction, so (11.41, 8.59) rounds to (11, 9).
    diagonal->ScaleAnimation(20, 20);
    EXPECT_EQ(Corners(*diagonal), (std::vector<std::pair<int, int>>{{0, 0}, {11, 9}, {20, 20}}));
    // Two frames: the last one moves; a standing animation stays.
    auto two = AtCorners({{1, 1}, {4, 4}});
    // The movement is measured from the first frame, so the last one ends at (1 - 3, 1 + 7) = (-2,
    // 8).
    two->ScaleAnimation(-3, 7);
    EXPECT_EQ(Corners(*two), (std::vector<std::pair<int, int>>{{1, 1}, {-2, 8}}));
    // First and last frame are at the same place. Such a path has no direction to turn from, so
    // the frames stay as they are.
    auto standing = AtCorners({{1, 1}, {2, 0}, {1, 1}});
    standing->ScaleAnimation(5, 0);
    EXPECT_EQ(Corners(*standing), (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}, {1, 1}}));
}

// ---- interleaving -----------------------------------------------------------------------------------------

TEST(AnimationTools, XorGivesEachAnimationThePauseOfTheOther)
{
    scenekit::TestClock clock;
    auto a = AtCorners({{0, 0}, {0, 0}, {0, 0}}, 100);
    auto b = AtCorners({{0, 0}, {0, 0}}, 50);
    // Both need a running play before XOR, since the length of each play becomes the pause in the
    // other: 300 ms for `a` and 100 ms for `b`.
    a->PlayLoop(0, 2);
    b->PlayLoop(0, 1);
    // Both animations are changed by one call. The pause is a frame without a bitmap, placed
    // before the last frame in `a` and at the end in `b`.
    ASSERT_TRUE(a->XOR(b.get()));
    ASSERT_EQ(a->GetSpriteCount(), 4);
    EXPECT_EQ(a->sprites[2]->delay, 100); // b's play, before a's last frame
    EXPECT_EQ(a->sprites[2]->bitmap, nullptr);
    ASSERT_EQ(b->GetSpriteCount(), 3);
    EXPECT_EQ(b->sprites[2]->delay, 300); // a's play, now with the pause
    // The range was set for three frames. It is widened by hand so that the duration takes in the
    // fourth: 4 x 100 ms.
    a->last = 3;
    EXPECT_EQ(a->GetPlayDuration(), 400u);

    auto stopped = AtCorners({{0, 0}});
    EXPECT_FALSE(a->XOR(stopped.get()));
    EXPECT_FALSE(a->XOR(nullptr));

    scenekit::LogCapture log;
    auto broken = AtCorners({{0, 0}});
    // Sets the state without creating a system. XOR refuses this on either side, and the "(2)" in
    // the log marks the animation passed as the argument.
    broken->state = Animation::SAMPLED_PARTICLE_SYSTEM;
    EXPECT_FALSE(broken->XOR(b.get()));
    EXPECT_FALSE(b->XOR(broken.get()));
    EXPECT_TRUE(log.Contains("ERROR in Animation::XOR: Animation in SAMPLED_PARTICLE_SYSTEM but sps is 0!"));
    EXPECT_TRUE(log.Contains("ERROR in Animation::XOR(2): Animation in SAMPLED_PARTICLE_SYSTEM but sps is 0!"));

    Animation fx;
    fx.CreateSampledParticleSystem(true);
    for (int i = 0; i < 2; ++i)
        fx.particleSystem->AddFrame(new SPSFrame(nullptr, nullptr, 30));
    // `b` already carries the pause from the first XOR, so its growth is measured from here.
    const int before = b->GetSpriteCount();
    // An animation with a particle system takes the pause as a frame of the system, again before
    // the last one, while `b` gets a sprite as usual.
    ASSERT_TRUE(fx.XOR(b.get()));
    ASSERT_EQ(fx.particleSystem->GetFrameCount(), 3);
    EXPECT_EQ(fx.particleSystem->frames[1]->duration, int64_t(b->GetPlayDuration()));
    EXPECT_EQ(b->GetSpriteCount(), before + 1);
}

// ---- transparency maps ----------------------------------------------------------------------------------------

TEST(AnimationTools, TransparencyMapsAreMadeCroppedAndRead)
{
    scenekit::FakeBitmap picture("*box", 30, 20);
    Animation a;
    auto* s = new Sprite(1);
    s->SetBitmap(&picture);
    s->SetPos(5, 3);
    a.AddSprite(s);
    // A cell width of 0 cannot divide the bounds, so no map is made.
    a.CreateTransparencyMap(0, 10); // nothing
    EXPECT_EQ(a.GetTransparencyMap(), nullptr);
    // Cells of 10 pixels are counted from the animation's position, so reaching x 35 takes columns
    // 0 to 3 and reaching y 23 takes rows 0 to 2.
    a.CreateTransparencyMap(10, 10); // bounds 5..35 x 3..23
    ASSERT_NE(a.GetTransparencyMap(), nullptr);
    EXPECT_EQ(a.GetTransparencyMap()->columns, 4u);
    EXPECT_EQ(a.GetTransparencyMap()->rows, 3u);

    TransparencyMap* m = a.GetTransparencyMap();
    // The first row gets four different values and the corner cell (3, 2) one more, which the
    // points outside the map fall back on.
    m->SetCell(0, 0, 0x4005);
    m->SetCell(1, 0, 0xA000);
    m->SetCell(2, 0, 0xFFFF);
    m->SetCell(3, 0, 0x6000);
    m->SetCell(3, 2, 0x4002);
    // Inside the map (the animation at 0, 0, no viewer offset).
    a.SetPos(0, 0);
    // A point is divided by the cell size: (5, 5) lies in cell (0, 0) and (15, 5) in cell (1, 0).
    EXPECT_EQ(a.GetTransparencyAt(5, 5, 0, 0), 0x2000);
    EXPECT_EQ(a.GetTransparencyAt(15, 5, 0, 0), int16_t(0x8000));
    EXPECT_EQ(a.GetTransparencyAt(25, 5, 0, 0), -1);
    EXPECT_EQ(a.GetTransparencyAt(35, 5, 0, 0), 0x2000);
    // Cell (0, 1) was not set and reads as 0.
    EXPECT_EQ(a.GetTransparencyAt(5, 15, 0, 0), 0);
    // Outside: the nearest edge cell, unless the point lies past its extent.
    EXPECT_EQ(a.GetTransparencyAt(35, 35, 0, 0), int16_t(0x8000)); // a row below, within the extent 2
    EXPECT_EQ(a.GetTransparencyAt(35, 45, 0, 0), 0);               // two rows below
    EXPECT_EQ(a.GetTransparencyAt(45, 5, 0, 0), 0);                // 0x6000 outside gives 0
    EXPECT_EQ(a.GetTransparencyAt(5, 5, 10, 0), -1);               // a viewer offset shifts the map
    Animation none;
    EXPECT_EQ(none.GetTransparencyAt(1, 1, 0, 0), 0);

    // The third argument is the number of columns, and a map of 0 columns is refused.
    EXPECT_FALSE(a.CropTransparencyMap(1, 0, 0, 2));
    // The crop may reach beyond the old map. New cell (c, r) is old cell (c + 1, r - 1), so the
    // new first row has no source and is filled.
    ASSERT_TRUE(a.CropTransparencyMap(1, -1, 2, 3));
    // The pointer is fetched again after the crop instead of relying on the one from before it.
    m = a.GetTransparencyMap();
    EXPECT_EQ(m->columns, 2u);
    EXPECT_EQ(m->originColumn, 1);
    EXPECT_EQ(m->originRow, -1);
    EXPECT_EQ(uint16_t(m->GetCell(0, 0)), 0x8014); // above the old map: filled
    EXPECT_EQ(uint16_t(m->GetCell(0, 1)), 0xA000); // old cell (1, 0)
    EXPECT_EQ(uint16_t(m->GetCell(1, 1)), 0xFFFF); // old cell (2, 0)
    EXPECT_FALSE(none.CropTransparencyMap(0, 0, 1, 1));
    // The picture is a local variable, so the sprite gives it up before the test ends.
    a.sprites[0]->SetBitmap(nullptr);
}

// ---- on the software device ----------------------------------------------------------------------------

class AnimationDeviceToolsTest : public testing_render::RenderFixture {
protected:
    void TearDown() override
    {
        // Settings and registered pictures outlive a single test. They are reset before the base
        // class tears down, so that a changed BackupCropped or a picture's name does not reach the
        // next test.
        ResetGfxSettingsForTesting();
        ResetBitmapRegistryForTesting();
        RenderFixture::TearDown();
    }

    // A registered 2 x 2 picture with a depth plane (or none).
    SimpleTexD3D8* Picture(const std::string& name, uint32_t color, uint32_t depth)
    {
        auto* b = new SimpleTexD3D8(name.c_str(), SolidTexture(2, 2, color), 2, 2);
        // A depth of 0 stands for "no depth plane", which makes a picture that cannot be combined.
        if (depth)
            b->piece.SetSecondTexture(SolidTexture(2, 2, depth));
        RegisterBitmap(b);
        return b;
    }

    // An animation at (x, 0) over the pictures, one per frame.
    std::unique_ptr<Animation> Layer(int x, const std::vector<Bitmap*>& pictures, int delay)
    {
        auto a = std::make_unique<Animation>();
        a->SetPos(x, 0);
        for (Bitmap* p : pictures) {
            auto* s = new Sprite(delay);
            s->SetBitmap(p);
            a->AddSprite(s);
        }
        // The inputs are given a looping play over their whole list.
        a->PlayLoop(0, a->GetSpriteCount() - 1);
        return a;
    }

    // A TGA of w x h transparent pixels with an opaque box.
    static void WriteBoxTga(const std::string& path, int w, int h, const Rect& box, uint32_t argb)
    {
        // Pixels start as 0, fully transparent, so the box is what remains after cropping. Its
        // right and bottom edges are exclusive.
        std::vector<uint32_t> px(size_t(w) * h, 0);
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                px[size_t(y) * w + x] = argb;
        RECT r{0, 0, w, h};
        // A failed ASSERT leaves just this helper and not the test that called it; the size checks
        // there would then report the missing file.
        ASSERT_TRUE(SaveTGARect(path.c_str(), &r, 32, px.data(), uint32_t(w) * 4));
    }

    static std::pair<int, int> TgaSize(const std::string& path)
    {
        // A TGA header is 18 bytes long, with the width at bytes 12 and 13 and the height at 14
        // and 15, low byte first. A missing or shorter file gives (-1, -1), which matches no
        // expected size.
        const std::vector<uint8_t> b = testkit::ReadFileBytes(path);
        if (b.size() < 18)
            return {-1, -1};
        return {b[12] | b[13] << 8, b[14] | b[15] << 8};
    }
};

TEST_F(AnimationDeviceToolsTest, CombiningTakesEveryFrameOfEveryInput)
{
    Bitmap* near = Picture("near", 0xFF0000AA, 0xFF00F000);
    Bitmap* far = Picture("far", 0xFF0000BB, 0xFF001000);
    auto body = Layer(0, {near, near, near, near, near}, 70);
    // One pixel to the right of the body and two frames shorter, so both the joined width and the
    // frames without a cloak can be checked.
    auto cloak = Layer(1, {far, far, far}, 30);
    Animation combined;
    combined.SetPos(0, 0);
    Animation* inputs[] = {body.get(), cloak.get()};
    // The result is as long as the longest input. Frames 0 to 2 join x 0 to 2 with x 1 to 3 and
    // become 3 wide; frames 3 and 4 have the body alone and stay 2 wide.
    ASSERT_TRUE(combined.CombineAnimations(inputs, 2));
    ASSERT_EQ(combined.GetSpriteCount(), 5);
    EXPECT_EQ(combined.first, 0);
    EXPECT_EQ(combined.last, 4);
    EXPECT_EQ(combined.sprites[0]->bitmap->width, 3); // both pieces
    EXPECT_EQ(combined.sprites[4]->bitmap->width, 2); // the longer input alone
    EXPECT_NE(combined.sprites[0]->bitmap, near);
    EXPECT_EQ(combined.sprites[3]->delay, 70);
    // The delay of 70 ms is also stored as a duration in microseconds.
    EXPECT_EQ(combined.sprites[3]->duration, 70000);
}

TEST_F(AnimationDeviceToolsTest, AShorterFirstInputLendsNoFramesItLacks)
{
    Bitmap* flat = Picture("flat", 0xFF00AA00, 0); // no depth plane: combining fails
    Bitmap* other = Picture("other", 0xFFAA0000, 0);
    auto shortFirst = Layer(0, {flat, flat}, 40);
    auto longSecond = Layer(0, {other, other, other, other}, 90);
    // Moves the last frame alone, a frame that the shorter first input does not have, to show that
    // its place comes from the second input.
    longSecond->sprites[3]->SetPos(6, 7);
    Animation combined;
    Animation* inputs[] = {shortFirst.get(), longSecond.get()};
    // A result of false does not mean that nothing was done. The frames are still built, here with
    // the first input's picture and delay where it has a frame and with the second's after that.
    EXPECT_FALSE(combined.CombineAnimations(inputs, 2));
    ASSERT_EQ(combined.GetSpriteCount(), 4);
    EXPECT_EQ(combined.sprites[0]->bitmap, flat);
    EXPECT_EQ(combined.sprites[0]->delay, 40);
    EXPECT_EQ(combined.sprites[3]->bitmap, other);
    EXPECT_EQ(combined.sprites[3]->delay, 90);
    EXPECT_EQ(std::make_pair(combined.sprites[3]->x1, combined.sprites[3]->y1), std::make_pair(6, 7));
}

TEST_F(AnimationDeviceToolsTest, CombiningRefusesInputsItCannotTakeAndChangesNothing)
{
    Bitmap* p = Picture("p", 0xFF0000AA, 0xFF00F000);
    auto target = Layer(0, {p}, 10);
    auto groups = Layer(0, {p, p}, 10);
    groups->state = Animation::PLAY_GROUPS;
    auto cornered = Layer(0, {p}, 10);
    cornered->sprites[0]->MakeCornersExplicit();
    Animation empty;
    // One input is playing groups, one has explicit corners and one has no frames. The valid first
    // input does not help: the call is refused as a whole and the target keeps its frame.
    for (Animation* bad : {groups.get(), cornered.get(), &empty}) {
        Animation* inputs[] = {target.get(), bad};
        EXPECT_FALSE(target->CombineAnimations(inputs, 2));
        ASSERT_EQ(target->GetSpriteCount(), 1);
        EXPECT_EQ(target->sprites[0]->bitmap, p);
    }
    EXPECT_FALSE(target->CombineAnimations(nullptr, 1));
    Animation* one[] = {target.get()};
    EXPECT_FALSE(target->CombineAnimations(one, 0));
    // An animation may combine itself with others.
    Animation* self[] = {target.get(), target.get()};
    EXPECT_TRUE(target->CombineAnimations(self, 2));
    EXPECT_EQ(target->GetSpriteCount(), 1);
}

TEST_F(AnimationDeviceToolsTest, CroppingAPictureAndItsZBuffer)
{
    testkit::TempFolder folder;
    // The depth image belongs to the picture by name: "ZB" before the extension.
    const std::string image = folder / "walk.tga", depth = folder / "walkZB.tga";
    WriteBoxTga(image, 8, 6, Rect{2, 1, 6, 4}, 0xFFFF0000);
    WriteBoxTga(depth, 8, 6, Rect{0, 0, 8, 6}, 0xFF808080);

    Sprite s(image.c_str());
    s.SetPos(10, 10);
    Rect crop{};
    // This has to come before CropTransparentColor. The depth image must have the size of the
    // picture, and the picture is still 8 x 6 here. The rectangle comes from the picture, since
    // the depth image is opaque throughout.
    ASSERT_TRUE(s.CropZBuffer(&crop));
    EXPECT_EQ(crop, (Rect{2, 1, 6, 4}));
    EXPECT_EQ(TgaSize(folder / "cropped/walkZB.tga"), std::make_pair(4, 3)); // kept apart by default
    EXPECT_EQ(TgaSize(depth), std::make_pair(8, 6));

    StdZCombineZBufCallback lookup;
    // The lookup finds the full depth image, 8 wide, as the cropped one went to the subfolder. The
    // caller gets a reference and has to release it.
    Bitmap* z = lookup.GetZBuffer(s.bitmap);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->width, 8);
    z->Release();

    // The sprite moves by the cut columns and rows, from (10, 10) to (12, 11), so the picture
    // stays where it was on screen.
    s.CropTransparentColor();
    EXPECT_EQ(std::make_pair(s.x1, s.y1), std::make_pair(12, 11));
    EXPECT_EQ(TgaSize(image), std::make_pair(4, 3)); // saved under its own name

    scenekit::LogCapture log;
    // There is no "loneZB.tga" beside this file, so the crop fails with an error and the lookup
    // returns null.
    WriteBoxTga(folder / "lone.tga", 4, 4, Rect{1, 1, 2, 2}, 0xFF00FF00);
    Sprite lone((folder / "lone.tga").c_str());
    EXPECT_FALSE(lone.CropZBuffer(nullptr)); // no z-buffer image of that size
    EXPECT_TRUE(log.Contains("Error in Sprite::CropZBuffer"));
    EXPECT_EQ(lookup.GetZBuffer(lone.bitmap), nullptr);
    // A sprite without a bitmap has no picture to measure and is refused too.
    Sprite bare(1);
    EXPECT_FALSE(bare.CropZBuffer(nullptr));
}

TEST_F(AnimationDeviceToolsTest, AnimationsFromCroppedFilesKeepTheSourcesWhole)
{
    testkit::TempFolder folder;
    WriteBoxTga(folder / "a.tga", 8, 8, Rect{1, 2, 5, 6}, 0xFF0000FF);
    WriteBoxTga(folder / "b.tga", 8, 8, Rect{3, 3, 4, 4}, 0xFF0000FF);
    for (const char* name : {"aZB.tga", "bZB.tga"})
        WriteBoxTga(folder / name, 8, 8, Rect{0, 0, 8, 8}, 0xFF101010);

    // Built like the result of a Windows file dialog with several files chosen: the folder, then
    // the names, each ended by a zero, and one more zero at the end. The zeros are added one by
    // one, since a string literal would stop at the first.
    std::string selection = folder.path;
    selection += '\0';
    selection += "a.tga";
    selection += '\0';
    selection += "b.tga";
    selection += '\0';
    selection += '\0';
    Animation a;
    // The second argument is where the first file name begins, one past the folder and its zero.
    a.CreateCroppedFromFiles(selection.c_str(), uint16_t(folder.path.size() + 1), 120);
    ASSERT_EQ(a.GetSpriteCount(), 2);
    // The frames sit at the top left corner of their boxes, so the cropped pictures line up as the
    // full ones did.
    EXPECT_EQ(std::make_pair(a.sprites[0]->x1, a.sprites[0]->y1), std::make_pair(1, 2));
    EXPECT_EQ(std::make_pair(a.sprites[1]->x1, a.sprites[1]->y1), std::make_pair(3, 3));
    EXPECT_EQ(a.sprites[1]->delay, 120);
    // The source keeps its 8 x 8 pixels, and the cropped picture and depth image go to the
    // subfolder. This is the default of BackupCropped.
    EXPECT_EQ(TgaSize(folder / "a.tga"), std::make_pair(8, 8));
    EXPECT_EQ(TgaSize(folder / "cropped/a.tga"), std::make_pair(4, 4));
    EXPECT_EQ(TgaSize(folder / "cropped/b.tga"), std::make_pair(1, 1));
    EXPECT_EQ(TgaSize(folder / "cropped/aZB.tga"), std::make_pair(4, 4));

    // One path with its name's offset, cropped in place when nothing is kept apart.
    ApplyGfxSetting("BackupCropped", 0);
    WriteBoxTga(folder / "c.tga", 8, 8, Rect{2, 2, 4, 4}, 0xFF0000FF);
    const std::string single = folder / "c.tga";
    Animation c;
    // The same offset works for a single path, where a separator stands between folder and name
    // instead of a zero.
    c.CreateCroppedFromFiles(single.c_str(), uint16_t(folder.path.size() + 1), 50);
    ASSERT_EQ(c.GetSpriteCount(), 1);
    // With the setting at 0 the source file itself is overwritten and now has the size of its 2 x
    // 2 box.
    EXPECT_EQ(TgaSize(single), std::make_pair(2, 2));
}

} // namespace
