// Animation drawing: the render states, corner colours and depths each pass
// sends (recording device), the pixels the software rasteriser shows, frame
// selection per play state, vertex-colour set-up and hit tests.
#include <climits>
#include <gtest/gtest.h>

#include <map>

#include "render/textures/SimpleTexD3D8.h"
#include "render/device/VertexBuffers.h"
#include "scene/animation/Animation.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitClock.h"

using scenekit::FakeBitmap;
using testing_render::RecordedDraw;
using testing_render::RenderFixture;

namespace {

// The device state at one draw, rebuilt from the recorded calls.
struct DrawState {
    bool blendEnabled;
    // These hold unpacked values, so a test can compare them with the D3DBLEND, D3DBLENDOP and
    // D3DTOP constants whether they came from the cache's packed bytes or from a recorded call.
    DWORD srcBlend, destBlend, colorWrite, blendOp, colorOp, alphaOp;
    bool zWrite;
    DWORD color[4];
    float z;
    bool textured;
};

// Tests call StartTracking, draw, then read Timeline. Anything set up before StartTracking reaches
// the timeline only through the snapshot in start, so that order decides what a test proves.
class AnimationDrawTest : public RenderFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because StartTracking below already uses the recorder
        // and the render state cache.
        RenderFixture::SetUp();
        // Phase and global alpha are globals that tests here change, so each test starts by
        // putting them back to phase 0 and full alpha.
        g_DrawPhase = 0;
        g_GlobalAlpha = 0xFF;
        StartTracking();
    }
    void TearDown() override
    {
        g_DrawPhase = 0;
        RenderFixture::TearDown();
    }

    // Remembers the cached state as the start of the next timeline.
    void StartTracking()
    {
        const RenderStateCache& c = g_RenderStateCache;
        // The cache packs two values in a byte. In blendState the low four bits are the source
        // factor and the rest the destination: 0x65 gives source 5 (D3DBLEND_SRCALPHA) and
        // destination 6 (D3DBLEND_INVSRCALPHA). In writeAndBlendOp the low four bits are the write
        // mask and the next three the blend operation: 0x13 gives mask 3 and operation 1
        // (D3DBLENDOP_ADD).
        start = DrawState{c.blendEnabled != FALSE,
                          DWORD(c.blendState & 15),
                          DWORD(c.blendState >> 4),
                          DWORD(c.writeAndBlendOp & 15),
                          DWORD((c.writeAndBlendOp >> 4) & 7),
                          c.colorOp,
                          c.alphaOp,
                          c.zWrite != FALSE,
                          {},
                          0,
                          false};
        // Clearing comes together with the snapshot: Timeline replays the recorded calls on top of
        // start and counts draws from zero, so older records would shift every index.
        rec->Clear();
    }

    // Replays the recorded calls in order on a running state and copies that state at each
    // DrawPrimitive. The result has one entry per draw, and state calls after the last draw leave
    // no trace in it.
    std::vector<DrawState> Timeline() const
    {
        std::vector<DrawState> out;
        DrawState s = start;
        size_t drawIndex = 0;
        for (const auto& call : rec->calls) {
            // For SetRenderState a is the state and b its value. States not listed here are
            // skipped and cannot be tested through the timeline.
            if (call.name == "SetRenderState") {
                switch (call.a) {
                case D3DRS_ALPHABLENDENABLE: s.blendEnabled = call.b != 0; break;
                case D3DRS_SRCBLEND: s.srcBlend = call.b; break;
                case D3DRS_DESTBLEND: s.destBlend = call.b; break;
                case D3DRS_COLORWRITEENABLE: s.colorWrite = call.b; break;
                case D3DRS_BLENDOP: s.blendOp = call.b; break;
                case D3DRS_ZWRITEENABLE: s.zWrite = call.b != 0; break;
                default: break;
                }
            } else if (call.name == "SetTextureStageState" && (call.a >> 16) == 0) {
                // The stage sits in the upper 16 bits of a and the state type in the lower 16.
                // Only stage 0 gets this far, so operations set on other stages do not disturb
                // colorOp and alphaOp.
                if ((call.a & 0xFFFF) == D3DTSS_COLOROP)
                    s.colorOp = call.b;
                if ((call.a & 0xFFFF) == D3DTSS_ALPHAOP)
                    s.alphaOp = call.b;
            } else if (call.name == "DrawPrimitive") {
                // Calls and draws are separate lists, matched by counting. This needs exactly one
                // entry in draws for each DrawPrimitive call, in the same order.
                const RecordedDraw& d = rec->draws[drawIndex++];
                DrawState snap = s;
                // Reads four vertices from every draw, so a recorded draw must hold at least a
                // quad of SpriteVertex data.
                for (int i = 0; i < 4; ++i)
                    snap.color[i] = d.Vertex<SpriteVertex>(size_t(i)).color;
                // Depth is taken from the first vertex alone; a quad with differing depths would
                // not be noticed.
                snap.z = d.Vertex<SpriteVertex>(0).z;
                snap.textured = d.texture != nullptr;
                out.push_back(snap);
            }
        }
        return out;
    }

    // An animation of one frame of a solid w x h texture at (x, y).
    std::unique_ptr<Animation> SolidAnimation(int w, int h, DWORD argb, int x, int y)
    {
        auto* bitmap = new SimpleTexD3D8("*solid", SolidTexture(UINT(w), UINT(h), argb), w, h);
        auto* s = new Sprite(100);
        s->SetBitmap(bitmap);
        // Gives up the creator's reference; the sprite keeps the bitmap alive from here on.
        bitmap->Release();
        auto a = std::make_unique<Animation>();
        a->AddSprite(s);
        a->SetPos(x, y);
        a->ShowFrame(0);
        return a;
    }

    DrawState start{};
    scenekit::TestClock clock{1000000};
};

TEST_F(AnimationDrawTest, OpaqueAnimationWithAlphaMarkGetsAMarkPass)
{
    // Starts from alpha 0, so an alpha of 0x80 or 0xFF in the target can only come from a draw.
    ClearTarget(0x00000000u);
    auto a = SolidAnimation(4, 4, 0xFF00FF00u, 10, 10);
    a->alphaMark = 0x80;
    StartTracking();
    // The first pass writes opaque green with alpha 0xFF. The second writes alpha only, 0x80 times
    // the texture's 0xFF, which leaves 0x8000FF00 in the target.
    a->Draw(0, 0, nullptr);
    const auto t = Timeline();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_FALSE(t[0].blendEnabled);
    EXPECT_EQ(t[0].colorWrite, 0xFu);
    EXPECT_EQ(t[0].color[0], 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(t[0].z, 0.1f);
    EXPECT_FALSE(t[1].blendEnabled);
    EXPECT_EQ(t[1].colorWrite, 0x8u); // alpha only
    EXPECT_EQ(t[1].blendOp, DWORD(D3DBLENDOP_ADD));
    EXPECT_EQ(t[1].alphaOp, DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(t[1].color[2], 0x80000000u);

    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    // The 4 x 4 frame at (10, 10) covers 10 to 13 on both axes, so (11, 11) is inside and (11, 9)
    // is just above it.
    EXPECT_EQ(px[11 * w + 11], 0x8000FF00u); // green, alpha = mark x texture alpha
    EXPECT_EQ(px[9 * w + 11], 0x00000000u);  // outside the frame nothing changed

    // Blend kind 2 (min-alpha) gets no mark pass.
    a->SetRenderState(0x0404'48'22u);
    // alphaMark is still 0x80 here. Without this check a single draw would not show that the blend
    // kind is what suppressed the second pass.
    ASSERT_EQ(a->GetBlendKind(), 2);
    StartTracking();
    a->Draw(0, 0, nullptr);
    EXPECT_EQ(Timeline().size(), 1u);
}

TEST_F(AnimationDrawTest, DefaultCornerColoursFollowTheTextureOperations)
{
    auto a = SolidAnimation(2, 2, 0xFFFFFFFFu, 0, 0);
    struct Case {
        uint8_t colorOp, alphaOp;
        DWORD expected;
    };
    // Colour and alpha defaults are chosen separately. Operation 4 (modulate) starts from full
    // value and colour operation 7 (add) from black, since multiplying by one or adding zero
    // leaves the texture as it is. Alpha operation 8 gives alpha 0 while the colour stays white.
    for (const Case c : {Case{4, 4, 0xFFFFFFFFu}, Case{7, 4, 0xFF000000u}, Case{4, 8, 0x00FFFFFFu}}) {
        a->colorOp = c.colorOp;
        a->alphaOp = c.alphaOp;
        StartTracking();
        a->Draw(0, 0, nullptr);
        const auto t = Timeline();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].color[1], c.expected) << int(c.colorOp) << "/" << int(c.alphaOp);
        EXPECT_EQ(t[0].colorOp, c.colorOp);
        EXPECT_EQ(t[0].alphaOp, c.alphaOp);
    }
}

TEST_F(AnimationDrawTest, DrawPhaseChoosesAlphaAndDepth)
{
    auto a = SolidAnimation(2, 2, 0xFFFFFFFFu, 0, 0);
    g_GlobalAlpha = 0x40;
    struct Case {
        int phase;
        uint8_t blend;
        DWORD alpha;
        float z;
        bool zWrite;
    };
    const Case cases[] = {
        {0, 0, 0xFF, 0.1f, true},
        {7, 0, 0xFF, 0.1f, true},
        {3, 0, 0x40, 0.1f, true},   // the global alpha byte replaces the evaluated alpha
        {2, 0, 0x40, 0.3f, true},   // opaque in phase 2: depth 0.3
        {2, 0x65, 0x40, 0.5f, false}, // blended in phase 2: no depth writes, depth left as it was
        {5, 0, 0x40, 0.2f, false},  // phase 5 leaves the depth-write state alone
    };
    for (const Case& c : cases) {
        g_DrawPhase = c.phase;
        // No phase in the table sets a depth of 0.5, so finding 0.5 after the blended draw in
        // phase 2 shows that the draw left it alone.
        g_GlobalDepth = 0.5f;
        // Set before StartTracking so that the snapshot carries it. Phase 5 starts with writes off
        // and must keep them off, while the other rows start with writes on, so the blended row
        // has to turn them off itself.
        SetZBufferWriteState(c.phase == 5 ? FALSE : TRUE);
        a->blend = c.blend;
        StartTracking();
        a->Draw(0, 0, nullptr);
        const auto t = Timeline();
        ASSERT_EQ(t.size(), 1u) << c.phase;
        EXPECT_EQ(t[0].color[0] >> 24, c.alpha) << c.phase;
        EXPECT_FLOAT_EQ(t[0].z, c.z) << c.phase;
        EXPECT_EQ(t[0].zWrite, c.zWrite) << c.phase;
    }

    // With vertex colours of its own the alpha stays the animation's.
    g_DrawPhase = 3;
    a->blend = 0;
    // The global alpha is still 0x40, so if it replaced the key's alpha the corner would read
    // 0x40112233.
    a->SetVertexColorKeyAllCorners(0, 0xC0112233u, 0, 0, 1);
    StartTracking();
    a->Draw(0, 0, nullptr);
    EXPECT_EQ(Timeline()[0].color[3], 0xC0112233u);
}

TEST_F(AnimationDrawTest, MaskPassesSetTheirOwnStates)
{
    auto a = SolidAnimation(2, 2, 0xFFFFFFFFu, 0, 0);
    StartTracking();
    // The colour and the alpha operation 15 are the caller's and arrive unchanged; blend factors,
    // write mask and blend operation come from the pass itself.
    a->DrawAlphaMin(0x11223344u, 0, 0, 15, nullptr);
    auto t = Timeline();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0].blendEnabled);
    EXPECT_EQ(t[0].srcBlend, DWORD(D3DBLEND_ONE));
    EXPECT_EQ(t[0].destBlend, DWORD(D3DBLEND_ONE));
    EXPECT_EQ(t[0].colorWrite, 0x8u);
    EXPECT_EQ(t[0].blendOp, DWORD(D3DBLENDOP_MIN));
    EXPECT_EQ(t[0].alphaOp, 15u);
    EXPECT_EQ(t[0].color[0], 0x11223344u);

    a->write = 0x13; // red and green written
    StartTracking();
    // The animation's write mask still applies: the low four bits of 0x13 give 0x3 at the draw.
    a->DrawTinted(0xFF0000FFu, 0, 0, nullptr);
    t = Timeline();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].srcBlend, DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(t[0].destBlend, DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(t[0].colorWrite, 0x3u);
    EXPECT_EQ(t[0].blendOp, DWORD(D3DBLENDOP_ADD));
    EXPECT_EQ(t[0].colorOp, 4u);

    a->write = 0x08; // alpha only: the blend byte is sent and nothing is drawn
    // The previous DrawTinted left 0x65 in the cache. Clearing it first means the 0x65 found below
    // must come from the call that draws nothing.
    SetBackBufferABState(0);
    StartTracking();
    a->DrawTinted(0xFF0000FFu, 0, 0, nullptr);
    EXPECT_TRUE(Timeline().empty());
    EXPECT_EQ(g_RenderStateCache.blendState, 0x65);
}

TEST_F(AnimationDrawTest, ExplicitCornersWithoutBitmapDrawAColouredQuad)
{
    Animation a;
    auto* s = new Sprite(10);
    // Corners run top left, top right, bottom left, bottom right. With no bitmap there is no size
    // to derive them from, so the sprite has to state them.
    s->x1 = 0, s->y1 = 0, s->x2 = 9, s->y2 = 0, s->x3 = 0, s->y3 = 9, s->x4 = 9, s->y4 = 9;
    a.AddSprite(s);
    a.ShowFrame(0);
    a.SetVertexColorKeyAllCorners(0, 0xFFFF0000u, 0, 0, 1);
    ClearTarget(0xFF000000u);
    StartTracking();
    a.Draw(20, 30, nullptr);
    const auto t = Timeline();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FALSE(t[0].textured);
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    // Drawn at (20, 30), the corners span x 20 to 29 and y 30 to 39: (25, 35) is inside and (25,
    // 40) lies one row below. The mask drops the alpha byte, which is not under test.
    EXPECT_EQ(px[35 * w + 25] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[40 * w + 25] & 0xFFFFFF, 0u);
}

// ---- without a device: frame selection, callbacks, hit tests --------------------------------

struct Frames {
    Animation animation;
    // Borrowed pointers: the sprites in animation hold the references, so these stay valid only
    // while the animation keeps its sprites.
    std::vector<FakeBitmap*> bitmaps;

    explicit Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto* b = new FakeBitmap("*f", 4, 4);
            b->FillAlpha(0);
            b->SetAlpha(i, 0, 0xFF); // frame i is opaque only at (i, 0)
            auto* s = new Sprite(100);
            s->SetBitmap(b);
            b->Release();
            animation.AddSprite(s);
            bitmaps.push_back(b);
        }
    }
    // Lists the frames drawn since the last call and forgets them, so each case starts afresh. The
    // list is in frame order, not drawing order: a range played 4, 3, 2 still reads {2, 3, 4}.
    std::vector<int> Drawn()
    {
        std::vector<int> out;
        for (size_t i = 0; i < bitmaps.size(); ++i) {
            if (!bitmaps[i]->draws.empty())
                out.push_back(int(i));
            bitmaps[i]->draws.clear();
        }
        return out;
    }
};

TEST(AnimationFrameSelection, StatesChooseTheFramesDrawn)
{
    scenekit::TestClock clock;
    Frames f(5);
    Animation& a = f.animation;
    struct Case {
        int state, current, first, last, step;
        std::vector<int> drawn;
    };
    // A range starts at first and ends before last + step. From 1 to 3 by 1 stops at 4; from 4 to
    // 2 by -1 stops at 1. With a step of 0 the end for 3 to 1 would be 1, which is never reached
    // from 3, so just the first frame is drawn.
    const Case cases[] = {
        {Animation::STOPPED, 1, 0, 4, 1, {}},
        {Animation::STATIC_FRAME, 2, 0, 4, 1, {2}},
        {Animation::PLAY_LOOP, 3, 0, 4, 1, {3}},
        {Animation::HELD_FRAME, 7, 0, 4, 1, {}},   // current outside the list
        {Animation::STATIC_RANGE, 0, 1, 3, 1, {1, 2, 3}},
        {Animation::HELD_RANGE, 0, 4, 2, -1, {2, 3, 4}},
        {Animation::PLAY_GROUPS, 0, 2, 1, 1, {}},  // first == last + step: empty
        {Animation::STATIC_RANGE, 0, 3, 1, 0, {3}}, // a step of 0 does not loop forever
    };
    for (const Case& c : cases) {
        a.state = c.state;
        a.current = c.current, a.first = c.first, a.last = c.last, a.step = c.step;
        a.Draw(0, 0, nullptr);
        EXPECT_EQ(f.Drawn(), c.drawn) << "state " << c.state;
    }
}

struct DrawCounter : Animation::ObjectCallback {
    // Receives the offset given to Draw, not the final place: the test expects 5, although the
    // quad starts at 105.
    void OnDraw(Animation*, int x, int y, const Rect*) override
    {
        ++calls;
        lastX = x;
    }
    int calls = 0, lastX = 0;
};

TEST(AnimationFrameSelection, DrawAddsThePositionAndCallsBack)
{
    Frames f(1);
    Animation& a = f.animation;
    a.SetPos(100, 200);
    a.state = Animation::STATIC_FRAME;
    auto* cb = new DrawCounter;
    a.SetCallback(cb);
    a.Draw(5, 6, nullptr);
    ASSERT_EQ(f.bitmaps[0]->draws.size(), 1u);
    EXPECT_FLOAT_EQ(f.bitmaps[0]->draws[0].quad.x1, 105.0f);
    // Quad corners are inclusive: 200 + 6 puts the top row at 206, and the last of the four rows
    // is 206 + 3 = 209.
    EXPECT_FLOAT_EQ(f.bitmaps[0]->draws[0].quad.y4, 209.0f);
    EXPECT_EQ(cb->calls, 1);
    EXPECT_EQ(cb->lastX, 5);
}

TEST(AnimationHitTest, PositionsAtTheEndsOfTheIntRangeHitNothingFarAway)
{
    Frames f(1);
    Animation& a = f.animation;
    a.state = Animation::STATIC_FRAME;
    const struct {
        int ax, ay, px, py;
    } cases[] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, 0, INT_MIN, 0},
        {0, INT_MIN, 0, INT_MAX},
    };
    // The distance from position to point does not fit in an int here. In 32 bits INT_MIN -
    // INT_MAX would wrap to 1, a column inside the 4 x 4 frame, and INT_MAX - INT_MIN would wrap
    // to -1.
    for (const auto& c : cases) {
        a.SetPos(c.ax, c.ay);
        EXPECT_FALSE(a.HitTest(c.px, c.py, 0));
        EXPECT_EQ(a.GetPixel(c.px, c.py, 0), 0);
    }
    a.SetPos(INT_MIN, INT_MIN); // the frame itself is still found there
    EXPECT_TRUE(a.HitTest(INT_MIN, INT_MIN, 0));
}

TEST(AnimationHitTest, RangeStatesHitWhereAnyFrameIsOpaque)
{
    Frames f(4);
    Animation& a = f.animation;
    // Frame i is now opaque only at (10 + i, 10), so the x of a hit tells which frame was tested.
    a.SetPos(10, 10);
    a.state = Animation::STATIC_RANGE;
    a.first = 0, a.last = 2, a.step = 1;
    EXPECT_TRUE(a.HitTest(10, 10, 0));
    EXPECT_TRUE(a.HitTest(12, 10, 0));
    EXPECT_FALSE(a.HitTest(13, 10, 0)); // only frame 3 is opaque there
    a.state = Animation::HELD_FRAME;
    a.current = 3;
    EXPECT_TRUE(a.HitTest(13, 10, 0));
    EXPECT_FALSE(a.HitTest(12, 10, 0));
    a.state = Animation::STOPPED;
    // current still names frame 3, which is opaque at this point, so it is the stopped state alone
    // that gives no hit and an alpha of 0.
    EXPECT_FALSE(a.HitTest(13, 10, 0));
    EXPECT_EQ(a.GetPixel(13, 10, 0), 0);
    a.state = Animation::HELD_FRAME;
    EXPECT_EQ(a.GetPixel(13, 10, 0), 0xFF);

    int cx = 0, cy = 0;
    // Corner 4 is the last pixel inside the frame, 10 + 4 - 1 = 13, and not the edge beyond it.
    ASSERT_TRUE(a.GetSpriteCorner(4, cx, cy));
    EXPECT_EQ(cx, 13);
    EXPECT_EQ(cy, 13);
}

TEST(AnimationHitTest, OverlapsTestsThePixelsOfBothFrames)
{
    Frames one(1), two(2);
    one.animation.state = Animation::STATIC_FRAME;
    one.animation.width = one.animation.height = 4;
    two.animation.state = Animation::STATIC_FRAME;
    two.animation.current = 1; // opaque at (1, 0)
    two.animation.width = two.animation.height = 4;
    two.animation.SetPos(-1, 0); // its pixel lies on (0, 0), where frame one is opaque
    EXPECT_TRUE(one.animation.Overlaps(&two.animation));
    two.animation.SetPos(0, 0);
    // The two rectangles now coincide, but the opaque pixels are at (0, 0) and (1, 0), so no pixel
    // is shared.
    EXPECT_FALSE(one.animation.Overlaps(&two.animation));
    EXPECT_FALSE(one.animation.Overlaps(nullptr));
}

TEST(AnimationColors, VertexColourKeys)
{
    Animation a;
    // Corners are numbered from 1 to 4 while colors is indexed from 0. A refused call, for a
    // corner out of range or a negative second argument, returns 0 and must not leave an empty
    // holder behind.
    EXPECT_EQ(a.SetVertexColorKey(5, 0, 0xFF, 10, 0, 1), 0);
    EXPECT_EQ(a.GetVertexColors(), nullptr);
    EXPECT_EQ(a.SetVertexColorKey(1, -1, 0xFF, 10, 0, 1), 0);
    EXPECT_EQ(a.GetVertexColors(), nullptr);

    a.colorOp = 7; // a new key's other corners get the neutral colour of the operations
    EXPECT_EQ(a.SetVertexColorKey(2, 0, 0xFF123456, 10, 0, 1), 1);
    ASSERT_EQ(a.GetColorKeyCount(), 1);
    EXPECT_EQ(a.GetColorKey(0)->colors[0], 0xFF000000u);
    EXPECT_EQ(a.GetColorKey(0)->colors[1], 0xFF123456u);
    EXPECT_EQ(a.GetColorKey(1), nullptr);

    // Keys and the random animation exclude each other: setting either one drops the other, in
    // both directions.
    EXPECT_TRUE(a.SetRandomColorAnimation(10, 20, 1, 2, 1, 2, 100)); // replaces the keys
    EXPECT_EQ(a.GetColorKeyCount(), 0);
    uint8_t p[7];
    ASSERT_TRUE(a.GetRandomColorParams(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6]));
    EXPECT_EQ(p[2], 15);
    a.SetVertexColorKey(1, 0, 0xFF, 10, 0, 1); // a key replaces the random animation
    EXPECT_EQ(a.GetVertexColors()->GetKind(), SpriteVertexColors::kColorAnim);
    a.RemoveColorKey(0);
    EXPECT_EQ(a.GetVertexColors(), nullptr); // no key left: no holder

    // Appearance: tint and untint through a saved copy.
    a.SetVertexColorKeyAllCorners(0, 0x80FFFFFF, 0, 0, 1);
    AnimationAppearance saved;
    // The copy must stand on its own: overwriting the animation's key afterwards may not change
    // the saved colour. It also carries the blend byte, which is why 0x65 goes back to 0 on
    // restoring.
    a.GetAppearance(saved);
    a.SetVertexColorKeyAllCorners(0, 0xFF0000FF, 0, 0, 1);
    a.blend = 0x65;
    a.SetVertexColors(saved);
    EXPECT_EQ(a.GetColorKey(0)->colors[3], 0x80FFFFFFu);
    EXPECT_EQ(a.blend, 0);
}

TEST(AnimationColors, NearestCornerGetsTheColour)
{
    Animation a;
    auto* s = new Sprite(10);
    s->x1 = 0, s->y1 = 0, s->x2 = 10, s->y2 = 0, s->x3 = 0, s->y3 = 10, s->x4 = 10, s->y4 = 10;
    a.AddSprite(s);
    a.SetPos(100, 100);
    // Relative to the position the point is (8, 9). Its squared distance to corner 4 at (10, 10)
    // is 4 + 1 = 5, against 65 for corner 3 and 85 for corner 2. The corners not chosen get the
    // white default.
    a.SetNearestCornerColor(108, 109, 0, 0xFFABCDEF, 0);
    ASSERT_EQ(a.GetColorKeyCount(), 1);
    EXPECT_EQ(a.GetColorKey(0)->colors[3], 0xFFABCDEFu);
    EXPECT_EQ(a.GetColorKey(0)->colors[0], 0xFFFFFFFFu);
}

} // namespace

namespace {

TEST_F(AnimationDrawTest, SpriteLoadsAnImageFileByName)
{
    const std::string dir = scenekit::MakeTempDir();
    const std::string path = dir + "/leaf.tga";
    ASSERT_TRUE(scenekit::WriteSolidTga(path, 6, 3, 0xFFFF0000u));
    {
        // The animation lives in an inner block so that its sprite and bitmap are gone before the
        // registry is counted.
        Animation a;
        auto* s = new Sprite(path.c_str());
        ASSERT_NE(s->bitmap, nullptr);
        a.AddSprite(s);
        a.ShowFrame(0);
        Rect r{};
        ASSERT_TRUE(a.GetBoundingRect(r));
        // Right and bottom of the bounding rectangle are exclusive, unlike the quad corners: 6 x 3
        // pixels give 6 and 3.
        EXPECT_EQ(r, (Rect{0, 0, 6, 3}));
        ClearTarget(0xFF000000u);
        a.Draw(50, 60, nullptr);
        UINT w = 0;
        const auto px = ReadBackBuffer(&w);
        // At (50, 60) the image fills x 50 to 55 and y 60 to 62, so this is its last pixel and the
        // next check is the row below.
        EXPECT_EQ(px[62 * w + 55] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(px[63 * w + 55] & 0xFFFFFF, 0u);
    }
    EXPECT_EQ(GetGlobalBitmapCount(), 0); // the last holder gone, the bitmap left the registry
    ResetBitmapRegistryForTesting();
}

} // namespace

namespace {

TEST(AnimationProjection, CornersAreProjectedAwayFromTheLight)
{
    Frames f(1);
    Animation& a = f.animation;
    a.SetPos(10, 20);
    // p1 = 0, p2 = 1, p3 = 0: K = -P.y; light at x 100, height 1000, y 0.
    a.DrawProjected(5, 0, 0, 0, 1, 0, 90, 1000, 20, 1);
    ASSERT_EQ(f.bitmaps[0]->draws.size(), 1u);
    // The divisions below are integer ones. 90 * 20 / 980 is about 1.8 and counts as 1, which
    // gives x 9; rounding or floating point would give another corner.
    const auto& d = f.bitmaps[0]->draws[0];
    // TL: P = (10, 20), H = 20, K = -20: x' = 10 - 90 * 20 / 980 = 9, y' = 20 * 20 / 980 + 20 = 20.
    EXPECT_FLOAT_EQ(d.quad.x1, 9.0f);
    EXPECT_FLOAT_EQ(d.quad.y1, 20.0f);
    // BR: P = (14, 24), H = 24, K = -24: x' = 14 - 86 * 24 / 976 = 12, y' = 24 * 24 / 976 + 24 = 24.
    EXPECT_FLOAT_EQ(d.quad.x4, 12.0f);
    EXPECT_FLOAT_EQ(d.quad.y4, 24.0f);
    EXPECT_EQ(d.colors.c[0], 0x80000000u);

    // The draw list is emptied before each call so that index 0 is the new quad.
    f.bitmaps[0]->draws.clear();
    a.DrawProjected(0, 0, 0, 0, 1, 0, 90, 1000, 20, 0); // flags bit 0 clear: left and right exchanged
    EXPECT_FLOAT_EQ(f.bitmaps[0]->draws[0].quad.x2, 9.0f);

    f.bitmaps[0]->draws.clear();
    const Rect r{0, 0, 0, 0};
    a.DrawProjectedInRect(0, 0, 0, &r, 0, 1, 0, 90, 1000, 20, 1); // inclusive corners: BR at (13, 23)
    // P = (13, 23) and H = 23, so y' = 23 * 23 / 977 + 23 = 23. DrawProjected above used the
    // exclusive corner (14, 24) for the same frame.
    EXPECT_FLOAT_EQ(f.bitmaps[0]->draws[0].quad.y4, 23.0f);
    Animation empty;
    // With no frame there is nothing to project; the call only has to return, even with a light
    // height of 0.
    empty.DrawProjected(0, 0, 0, 0, 1, 0, 0, 0, 0, 0);
}

} // namespace
