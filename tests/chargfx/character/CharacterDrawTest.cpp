// Drawing characters: layers and attached animations in depth order, the
// attachments restarted with their move, the draw position, shadows (their
// quads, directions and render states), hit tests and the overlap with the
// view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/device/RenderStateCache.h"
#include "render/textures/SimpleTexD3D8.h"
#include "tests/chargfx/character/CharacterKit.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitBitmaps.h"

namespace {

constexpr DWORD kShadowTop = 0x10000000u;
constexpr DWORD kShadowFoot = 0x80000000u;

struct DrawLog {
    struct Entry {
        std::string name;
        SpriteQuad quad;
        CornerColors colors;
        bool shadow;
    };
    std::vector<Entry> entries;

    // The names drawn, in order ("A B"), shadows as "~name" (or left out).
    std::string Order(bool withShadows = false) const
    {
        std::string text;
        for (const Entry& e : entries)
            if (withShadows || !e.shadow)
                text += std::string(text.empty() ? "" : " ") + (e.shadow ? "~" : "") + e.name;
        return text;
    }
    const Entry* Find(const std::string& name, bool shadow) const
    {
        for (const Entry& e : entries)
            if (e.name == name && e.shadow == shadow)
                return &e;
        return nullptr;
    }
};

// A picture that writes its draws into a log.
class LoggedBitmap : public scenekit::FakeBitmap {
public:
    LoggedBitmap(const std::string& name, int w, int h, DrawLog& log) : FakeBitmap(name.c_str(), w, h), _log(log) {}
    void Draw(const SpriteQuad* quad, const CornerColors* colors, bool mirror) override
    {
        const CornerColors c = colors ? *colors : CornerColors{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
        _log.entries.push_back({GetName(), *quad, c, c.c[0] == kShadowTop && c.c[2] == kShadowFoot});
    }

private:
    DrawLog& _log;
};

Sprite* PictureSprite(Bitmap* bitmap, int x, int y, int32_t delay = 100)
{
    auto* sprite = new Sprite(delay);
    sprite->SetBitmap(bitmap);
    sprite->SetPos(x, y);
    return sprite;
}

// A type of creature type 5 (moves 0-7 walk, 8-15 action 12, 16-23 death)
// whose moves show, in every frame, a 10 x 20 picture standing on the
// position; direction d shows the picture "<name><d>". Every depth is
// `depth`. It is in no cache: its last character deletes it.
CharGfxType* PictureType(const std::string& name, int32_t depth, DrawLog& log, int frames = 2)
{
    CharGfxType* type = charkit::MakeType(5, frames, 100);
    type->SetName(name.c_str());
    for (int d = 0; d < 8; ++d) {
        auto* bitmap = new LoggedBitmap(name + std::to_string(d), 10, 20, log);
        for (int32_t m = d; m < type->GetMoveCount(); m += 8)
            for (Sprite* sprite : type->animations.data[m]->sprites) {
                sprite->SetBitmap(bitmap);
                sprite->SetPos(-5, -20);
            }
        bitmap->Release();
    }
    for (int32_t& z : type->layerZ)
        z = depth;
    return type;
}

// A one-frame animation of a 4 x 4 picture of that name at (x, y).
std::unique_ptr<Animation> Picture(const std::string& name, DrawLog& log, int x = 0, int y = 0)
{
    auto* bitmap = new LoggedBitmap(name, 4, 4, log);
    auto animation = std::make_unique<Animation>();
    animation->AddSprite(PictureSprite(bitmap, x, y));
    bitmap->Release();
    animation->ShowFrame(0);
    return animation;
}

class CharacterDraw : public charkit::CharacterTest {
protected:
    void SetUp() override { g_DrawPhase = 0; }
    void TearDown() override { g_DrawPhase = 0; }

    // A character of the type standing at (100, 200) showing frame `frame`
    // of the move.
    std::unique_ptr<CharacterGfx> Stand(CharGfxType* type, int32_t move, int32_t frame = 0)
    {
        std::unique_ptr<CharacterGfx> c(charkit::MakeCharacter(type));
        c->SetPosition(100, 200);
        Pose(*c, move, frame);
        return c;
    }
    void Pose(CharacterGfx& c, int32_t move, int32_t frame)
    {
        c.currentMove = move;
        c.currentFrame = c.firstFrame = c.lastFrame = frame;
        c.playState = Animation::HELD_FRAME;
        c.moveStartTime = clock.Now();
    }

    DrawLog draws;
};

} // namespace

TEST_F(CharacterDraw, LayersAndAttachedAnimationsInterleaveByDepth)
{
    auto c = Stand(PictureType("A", 10, draws), 2);
    ASSERT_TRUE(c->AddLayer(charkit::MakeCharacter(PictureType("B", 20, draws))));
    auto ground = Picture("G", draws), back = Picture("K", draws), front = Picture("F", draws);
    auto attached = Picture("C", draws);
    c->ground = ground.get();
    c->back = back.get();
    c->front = front.get();
    c->AttachAnimation(attached.get(), 15, -1);

    struct Case {
        int32_t depth;
        const char* order;
    };
    const Case cases[] = {
        {15, "G K A2 C B2 F"},
        {5, "G K C A2 B2 F"},
        {25, "G K A2 B2 C F"},
        {10, "G K A2 B2 F"}, // a depth already taken by a layer: not drawn
        {20, "G K A2 B2 F"},
    };
    for (const Case& k : cases) {
        c->attached.data[0].depth = k.depth;
        draws.entries.clear();
        c->Draw(0, 0, nullptr);
        EXPECT_EQ(draws.Order(), k.order) << k.depth;
    }
    // Shadows come first, in the layers' depth order.
    EXPECT_EQ(draws.Order(true).substr(0, 7), "~A2 ~B2");

    // Disabled entries and a second entry at an equal depth are left out.
    auto other = Picture("D", draws);
    c->AttachAnimation(other.get(), 20, -1);
    c->attached.data[0].depth = 12;
    c->attached.data[0].enabled = 0;
    draws.entries.clear();
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(), "G K A2 B2 F");
    c->attached.data[0].enabled = 1;
    c->attached.data[1].depth = 12;
    draws.entries.clear();
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(), "G K A2 C B2 F");
}

TEST_F(CharacterDraw, HiddenDrawsNothingAndTheDeadCastNoShadow)
{
    auto c = Stand(PictureType("A", 10, draws), 3);
    auto ground = Picture("G", draws), overlay = Picture("O", draws);
    c->ground = ground.get();
    c->SetOverlay(overlay.release(), false);
    c->SetVisible(false);
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(true), "");

    c->SetVisible(true);
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(true), "~A3 G A3");
    draws.entries.clear();
    c->DrawAbove(0, 0, nullptr);
    EXPECT_EQ(draws.Order(true), "O");

    Pose(*c, 19, 1); // death, direction 3
    draws.entries.clear();
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(true), "G A3");

    // The silhouette pass of the scene draws no shadows either.
    Pose(*c, 3, 0);
    g_DrawPhase = 5;
    draws.entries.clear();
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(true), "G A3");
}

TEST_F(CharacterDraw, AnAttachmentBoundToAMoveRestartsWithIt)
{
    auto c = Stand(PictureType("A", 10, draws), 8);
    // Three frames of 100 ms, looping.
    auto attached = std::make_unique<Animation>();
    for (int f = 0; f < 3; ++f) {
        auto* bitmap = new LoggedBitmap('M' + std::to_string(f), 4, 4, draws);
        attached->AddSprite(PictureSprite(bitmap, 0, 0));
        bitmap->Release();
    }
    attached->PlayLoop(0, 2);
    c->AttachAnimation(attached.get(), 20, 8);

    c->moveStartTime = clock.Now() - 150 * 1000; // 150 ms into the move
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(), "A0 M1");
    EXPECT_EQ(attached->current, 1);

    // The move starts again: so does the attachment.
    c->moveStartTime = clock.Now() - 20 * 1000;
    draws.entries.clear();
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(), "A0 M0");

    Pose(*c, 9, 0); // another move: not drawn
    draws.entries.clear();
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(), "A1");
}

TEST_F(CharacterDraw, LayersAreDrawnAtTheirDrawPositionAndAttachmentsAtTheBase)
{
    CharGfxType* type = PictureType("A", 10, draws);
    ResizeSimpleArray(type->frameOffsets, type->GetMoveCount());
    ResizeSimpleArray(type->frameOffsets.data[2], 2);
    type->frameOffsets.data[2].data[1] = FrameOffset{-30, -15};
    auto c = Stand(type, 2, 1);
    auto ground = Picture("G", draws, 1, 2);
    c->ground = ground.get();
    c->Draw(7, 9, nullptr);
    const DrawLog::Entry* layer = draws.Find("A2", false);
    const DrawLog::Entry* marker = draws.Find("G", false);
    ASSERT_TRUE(layer && marker);
    // view + base - offset + the sprite's place
    EXPECT_FLOAT_EQ(layer->quad.x1, 7 + 100 + 30 - 5);
    EXPECT_FLOAT_EQ(layer->quad.y1, 9 + 200 + 15 - 20);
    EXPECT_FLOAT_EQ(marker->quad.x1, 7 + 100 + 1);
    EXPECT_FLOAT_EQ(marker->quad.y1, 9 + 200 + 2);

    // Frame 0 has no offset: the base position itself.
    Pose(*c, 2, 0);
    int x = 0, y = 0;
    c->GetDrawPos(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
}

TEST_F(CharacterDraw, StandingShadowLiesDownAwayFromTheLight)
{
    auto c = Stand(PictureType("A", 10, draws), 2);
    c->Draw(0, 0, nullptr);
    const DrawLog::Entry* shadow = draws.Find("A2", true);
    ASSERT_NE(shadow, nullptr);
    // Frame rect (-5, -20, 5, 0): h = 0.6 x 20 = 12, w = 10 / 2; the foot
    // stays on the frame's bottom edge.
    const SpriteQuad& q = shadow->quad;
    EXPECT_FLOAT_EQ(q.x1, 100 + 12 - 5);
    EXPECT_FLOAT_EQ(q.y1, 200 - 12 - 10);
    EXPECT_FLOAT_EQ(q.x2, 100 + 12 + 5);
    EXPECT_FLOAT_EQ(q.y2, 200 - 12 + 10);
    EXPECT_FLOAT_EQ(q.x3, 95);
    EXPECT_FLOAT_EQ(q.y3, 200);
    EXPECT_FLOAT_EQ(q.x4, 105);
    EXPECT_FLOAT_EQ(q.y4, 200);
    EXPECT_EQ(shadow->colors.c[1], kShadowTop);
    EXPECT_EQ(shadow->colors.c[3], kShadowFoot);

    // A light to the right at ground level casts the frame of direction
    // (2 - 4 - 2) & 7 = 4.
    draws.entries.clear();
    c->DisplayShadow(0, 0, 200, 0, -200);
    EXPECT_EQ(draws.Order(true), "~A4");
}

TEST_F(CharacterDraw, ShadowDirectionByTheLight)
{
    auto c = Stand(PictureType("A", 10, draws), 0);
    c->SetPosition(0, 0);
    // Base (0, 0) and move 0: v = -(light z); the result is (0 - code - 2) & 7.
    struct Case {
        int lightX, lightZ, expected;
    };
    const Case cases[] = {
        {0, -10, 4},      // straight up: code 2
        {0, 10, 0},       // straight down: code 6
        {100, -10, 2},    // right, flat: code 4
        {100, -100, 3},   // right and up: code 3
        {100, 100, 1},    // right and down: code 5
        {100, -1000, 4},  // steeply up: code 2
        {100, 1000, 0},   // steeply down: code 6
        {-100, -10, 6},   // left, flat: code 0
        {-100, -100, 5},  // code 1
        {-100, 100, 7},   // code 7
        {-100, -1000, 4}, // code 2
        {-100, 1000, 0},  // code 6
    };
    for (const Case& k : cases)
        EXPECT_EQ(c->ShadowDirection(k.lightX, 12345, k.lightZ), k.expected) << k.lightX << "," << k.lightZ;
}

TEST_F(CharacterDraw, FlyingTypesCastAShrunkenCopyOfTheirFrame)
{
    CharGfxType* type = PictureType("A", 10, draws);
    type->SetName("graphics\\Giant BAT.chr");
    auto c = Stand(type, 6);
    c->Draw(0, 0, nullptr);
    const DrawLog::Entry* shadow = draws.Find("A6", true);
    ASSERT_NE(shadow, nullptr);
    // 0.65 x the frame rect (-5, -20, 5, 0), truncated, beside the base.
    EXPECT_FLOAT_EQ(shadow->quad.x1, -3 + 100 + 20);
    EXPECT_FLOAT_EQ(shadow->quad.y1, -13 + 200);
    EXPECT_FLOAT_EQ(shadow->quad.x4, 3 + 100 + 20);
    EXPECT_FLOAT_EQ(shadow->quad.y4, 0 + 200);
}

TEST_F(CharacterDraw, MissingShadowFramesAreReportedAndSkipped)
{
    CharGfxType* type = PictureType("A", 10, draws);
    delete type->animations.data[6];
    type->animations.data[6] = nullptr;
    auto c = Stand(type, 6 - 0);
    // Move 6 has no animation: nothing at all, silently.
    c->Draw(0, 0, nullptr);
    EXPECT_EQ(draws.Order(true), "");

    // The shadow's direction has no animation.
    Pose(*c, 2, 0);
    c->DisplayShadow(0, 0, 200, 0, -200); // direction 4 ... present
    EXPECT_EQ(draws.Order(true), "~A4");
    Pose(*c, 4, 0);
    draws.entries.clear();
    c->DisplayShadow(0, 0, 200, 0, -200); // (4 - 6) & 7 = 6: missing
    EXPECT_EQ(draws.Order(true), "");
    EXPECT_TRUE(log.Contains("Can't get shadow move in DisplayShadow"));
    Pose(*c, 2, 5); // no such frame
    c->DisplayShadow(0, 0, 200, 0, -200);
    EXPECT_TRUE(log.Contains("Can't get active frame in DisplayShadow"));
}

TEST_F(CharacterDraw, LayersFollowTheHead)
{
    auto c = Stand(PictureType("A", 10, draws, 4), 3, 3);
    CharacterGfx* layer = charkit::MakeCharacter(PictureType("B", 20, draws, 2));
    ASSERT_TRUE(c->AddLayer(layer));
    c->tintColor = 0x80FF0000u;
    c->firstFrame = -1;
    c->SyncLayers();
    EXPECT_EQ(layer->currentMove, 3);
    EXPECT_EQ(layer->x, c->x);
    EXPECT_EQ(layer->currentFrame, 1) << "held within its own two frames";
    EXPECT_EQ(layer->firstFrame, 1) << "negative frames count from the end";
    EXPECT_EQ(layer->tintColor, 0x80FF0000u);
    EXPECT_EQ(layer->playState, Animation::HELD_FRAME);

    // While the head plays a UniMove the layers stand.
    c->uniMoves.currentEntry = new UniMoveEntry;
    c->SyncLayers();
    EXPECT_EQ(layer->playState, 0);
}

TEST_F(CharacterDraw, HitTestsAndTheViewAskEveryLayer)
{
    CharGfxType* head = PictureType("A", 10, draws);
    delete head->animations.data[2];
    head->animations.data[2] = nullptr;
    auto c = Stand(head, 2);
    ASSERT_TRUE(c->AddLayer(charkit::MakeCharacter(PictureType("B", 20, draws))));
    c->SyncLayers();
    // The head has no animation for move 2: the layer answers.
    EXPECT_TRUE(c->HitTest(100, 190, false));
    EXPECT_FALSE(c->HitTest(100, 201, false));
    EXPECT_FALSE(c->HitTest(120, 190, false));

    const Rect onFrame{90, 180, 96, 184}, away{300, 300, 400, 400}, onAttachment{395, 195, 405, 205};
    EXPECT_TRUE(c->IntersectsRect(&onFrame));
    EXPECT_FALSE(c->IntersectsRect(&away));
    EXPECT_FALSE(c->IntersectsRect(&onAttachment));
    EXPECT_FALSE(c->IntersectsRect(nullptr));
    auto attached = Picture("C", draws, 300, 0);
    c->nextLayer->AttachAnimation(attached.get(), 5, -1);
    EXPECT_TRUE(c->IntersectsRect(&onAttachment));

    c->currentMove = -1;
    c->SyncLayers();
    EXPECT_FALSE(c->HitTest(100, 190, false));
    EXPECT_FALSE(c->IntersectsRect(&onFrame));
}

// ---- on the device ---------------------------------------------------------------------------------

namespace {

class CharacterShadowDevice : public testing_render::RenderFixture {
protected:
    scenekit::TestClock clock;
    scenekit::LogCapture log;
    charkit::EventRecorder recorder;
};

} // namespace

TEST_F(CharacterShadowDevice, ShadowIsBlendedByItsAlphaWithoutTouchingTheAlphaChannel)
{
    CharGfxType* type = charkit::MakeType(5, 1, 100);
    for (int32_t m = 0; m < type->GetMoveCount(); ++m) {
        auto* bitmap = new SimpleTexD3D8("*body", SolidTexture(8, 16, 0xFF3366CCu), 8, 16);
        Sprite* sprite = type->animations.data[m]->sprites.front();
        sprite->SetBitmap(bitmap);
        sprite->SetPos(-4, -16);
        bitmap->Release();
    }
    std::unique_ptr<CharacterGfx> c(charkit::MakeCharacter(type));
    c->SetPosition(50, 60);
    c->currentMove = 5;
    c->currentFrame = 0;
    rec->Clear();
    c->DisplayShadow(0, 0, -50, 160, 100);
    EndDrawSpritesD3D8();
    EXPECT_EQ(g_RenderStateCache.blendState, 0x65);
    EXPECT_EQ(g_RenderStateCache.writeAndBlendOp, 0x17);
    EXPECT_EQ(g_RenderStateCache.colorOp, D3DTOP_MODULATE);
    EXPECT_EQ(g_RenderStateCache.alphaOp, D3DTOP_MODULATE);
    ASSERT_EQ(rec->draws.size(), 1u);
    const auto& draw = rec->draws[0];
    EXPECT_EQ(draw.Vertex<SpriteVertex>(0).color, kShadowTop);
    EXPECT_EQ(draw.Vertex<SpriteVertex>(1).color, kShadowTop);
    EXPECT_EQ(draw.Vertex<SpriteVertex>(2).color, kShadowFoot);
    EXPECT_EQ(draw.Vertex<SpriteVertex>(3).color, kShadowFoot);
    bool srcAlpha = false, invSrcAlpha = false, rgbOnly = false;
    for (const auto& call : rec->calls) {
        if (call.name != "SetRenderState")
            continue;
        srcAlpha = srcAlpha || (call.a == D3DRS_SRCBLEND && call.b == D3DBLEND_SRCALPHA);
        invSrcAlpha = invSrcAlpha || (call.a == D3DRS_DESTBLEND && call.b == D3DBLEND_INVSRCALPHA);
        rgbOnly = rgbOnly || (call.a == D3DRS_COLORWRITEENABLE && call.b == 7);
    }
    EXPECT_TRUE(srcAlpha && invSrcAlpha && rgbOnly);
}
