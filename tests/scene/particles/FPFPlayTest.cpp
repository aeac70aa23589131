// The FPF particle-stream interpreter: play state, the dedicated group loops
// against the general path, damaged streams, bitmap switching and the
// particle walk with its visitors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "scene/particles/FPFBuffer.h"
#include "tests/scene/ParticleTestSupport.h"

using namespace particle_test;

namespace {

// A stream under construction.
struct Stream {
    // Bytes are kept in call order and nothing checks them against the group code, so a test can
    // also build streams that end early or lie about their count. A valid record is written as
    // position, shape, colour, alpha.
    std::vector<uint8_t> bytes;
    // Starts a group. Call Count next if the code has bit 0x02; without that bit the fields that
    // follow set state and draw nothing.
    Stream& Code(uint8_t c)
    {
        bytes.push_back(c);
        return *this;
    }
    Stream& Count(uint32_t n)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(n >> (8 * i)));
        return *this;
    }
    // Coordinates go in low byte first, and negative ones as two's complement: -5 becomes FB FF.
    // No sign is flipped here; y is added to the play origin as it stands.
    Stream& Pos(int16_t x, int16_t y)
    {
        for (int16_t v : {x, y}) {
            bytes.push_back(uint8_t(uint16_t(v)));
            bytes.push_back(uint8_t(uint16_t(v) >> 8));
        }
        return *this;
    }
    Stream& Shape(uint16_t s)
    {
        bytes.push_back(uint8_t(s));
        bytes.push_back(uint8_t(s >> 8));
        return *this;
    }
    // 0x102030 is stored as 30 20 10. With an alpha byte after it, the four bytes read as one
    // little-endian number with alpha on top, which is the form the draw records and the visitor
    // test compare.
    Stream& Color(uint32_t bgr) // 0x00RRGGBB
    {
        bytes.push_back(uint8_t(bgr));
        bytes.push_back(uint8_t(bgr >> 8));
        bytes.push_back(uint8_t(bgr >> 16));
        return *this;
    }
    Stream& Alpha(uint8_t a)
    {
        bytes.push_back(a);
        return *this;
    }
};

class FPFPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The half sizes (2,2), (1,3) and (4,1) all differ, so the corner of a drawn quad tells
        // which shape was used.
        owner.reset(MakeOwner({{4, 4}, {2, 6}, {8, 2}}));
        // Draws() is shared by the tests, so it is emptied before and after each one to keep old
        // records out of the counts.
        Draws().clear();
    }
    void TearDown() override { Draws().clear(); }

    // A buffer of the stream whose shapes are centred clones of the owner's
    // sprites (shape i made from sprite i).
    std::unique_ptr<FPFBuffer> Make(const std::vector<uint8_t>& bytes, int shapeCount = 3)
    {
        auto* shapes = new std::vector<Sprite*>();
        for (int i = 0; i < shapeCount; ++i) {
            Sprite* s = owner->GetSprite(i)->Clone();
            // Puts the centre on the origin, so a particle's position is its middle: the 8x2
            // sprite starts at (-4, -1).
            s->Move(-s->bitmap->width / 2, -s->bitmap->height / 2);
            // Links the shape to its sprite in an owner; SwitchBitmaps pairs bitmaps by this id,
            // not by the shape's index.
            s->bitmapId = i;
            shapes->push_back(s);
        }
        uint8_t* data = nullptr;
        // An empty stream is passed as null data with size 0.
        if (!bytes.empty()) {
            data = new uint8_t[bytes.size()];
            std::memcpy(data, bytes.data(), bytes.size());
        }
        // The vector and the data are handed to the buffer; nothing here frees them.
        return std::make_unique<FPFBuffer>("*test", data, uint32_t(bytes.size()), shapes);
    }

    // Returns a copy of the records, so an earlier result stays valid when the next call clears
    // the shared list. The comparison of two plays depends on that.
    std::vector<DrawRecord> PlayAll(FPFBuffer& b, int ox = 100, int oy = 50)
    {
        Draws().clear();
        b.Play(ox, oy);
        return Draws();
    }

    // The cloned shapes use this owner's bitmaps. As a fixture member it outlives the buffers,
    // which are locals of the tests.
    std::unique_ptr<Animation> owner;
};

} // namespace

TEST_F(FPFPlay, StreamsThatDrawNothing)
{
    EXPECT_TRUE(PlayAll(*Make({})).empty());
    // State groups only.
    EXPECT_TRUE(PlayAll(*Make(Stream().Code(0x08).Shape(1).Code(0x30).Color(0x123456).Alpha(9).Code(0x04).Pos(1, 1)
                                  .bytes))
                    .empty());
    // A counted group of 0 consumes its head and draws nothing; the group after it is read.
    auto draws = PlayAll(*Make(Stream().Code(0x06).Count(0).Code(0x06).Count(1).Pos(0, 0).bytes));
    // The one draw shows that reading went on right after the empty group's five bytes.
    EXPECT_EQ(draws.size(), 1u);
}

TEST_F(FPFPlay, DefaultsAndStateCarryAcrossGroups)
{
    // First particle: shape 0, white. Then a state group sets shape 2 and a
    // colour; a counted group without position draws at the last position.
    auto b = Make(Stream()
                      .Code(0x06).Count(1).Pos(10, -5)
                      .Code(0x38).Shape(2).Color(0x102030).Alpha(0x80)
                      .Code(0x02).Count(2)
                      .bytes);
    auto draws = PlayAll(*b);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].bitmap, owner->GetSprite(0)->bitmap);
    // With no colour or alpha set yet, the particle is opaque white.
    EXPECT_EQ(draws[0].colors.c[0], 0xFFFFFFFFu);
    // Play origin plus position minus half the 4x4 shape.
    EXPECT_EQ(draws[0].quad.x1, 100 + 10 - 2);
    EXPECT_EQ(draws[0].quad.y1, 50 - 5 - 2);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(draws[size_t(i)].bitmap, owner->GetSprite(2)->bitmap);
        // Alpha 0x80 sits above the colour 0x102030. Both draws are alike because a record of code
        // 0x02 has no bytes and everything comes from the state.
        EXPECT_EQ(draws[size_t(i)].colors.c[3], 0x80102030u);
        EXPECT_EQ(draws[size_t(i)].quad.x1, 100 + 10 - 4);
        EXPECT_EQ(draws[size_t(i)].quad.y1, 50 - 5 - 1);
    }
}

TEST_F(FPFPlay, DedicatedLoopsMatchTheGeneralPath)
{
    // Bit 0x01 carries no data, so code | 0x01 takes the general path with
    // the same meaning.
    for (uint8_t code : {uint8_t(0x06), uint8_t(0x0E), uint8_t(0x36), uint8_t(0x3E)}) {
        SCOPED_TRACE(int(code));
        // Builds the same stream for either code. Only the fields the code announces are written,
        // and in record order, since a surplus field would be read as the next group.
        auto build = [&](uint8_t c) {
            Stream s;
            // Supplies what the tested code leaves out: with 0x06 the shape, colour and alpha all
            // come from here.
            s.Code(0x38).Shape(1).Color(0xAABBCC).Alpha(0x40); // state first
            s.Code(c).Count(4);
            for (int i = 0; i < 4; ++i) {
                // Runs x through -9, -2, 5, 12 and y through 0, -3, -6, -9, so sign extension is
                // compared as well.
                s.Pos(int16_t(i * 7 - 9), int16_t(-i * 3));
                if (c & 0x08)
                    s.Shape(uint16_t(i % 3));
                if (c & 0x20)
                    s.Color(0x010203u * uint32_t(i + 1));
                if (c & 0x10)
                    s.Alpha(uint8_t(0x11 * i));
            }
            // This group has positions only, so it draws with whatever the loop before it left.
            // After 0x3E that is the last record's shape 0, colour 0x04080C and alpha 0x33.
            s.Code(0x06).Count(1).Pos(1, 1); // the state left behind shows here
            return s.bytes;
        };
        const auto fast = PlayAll(*Make(build(code)));
        const auto general = PlayAll(*Make(build(uint8_t(code | 0x01))));
        // Four particles and the final one. Without this check two empty results would count as
        // equal.
        ASSERT_EQ(fast.size(), 5u);
        EXPECT_EQ(fast, general);
    }
}

TEST_F(FPFPlay, TruncatedStreamStopsWithOneMessage)
{
    const auto good = Stream().Code(0x06).Count(2).Pos(1, 1).Pos(2, 2).Code(0x0E).Count(2).Pos(3, 3).Shape(1)
                          .Pos(4, 4).Shape(2).bytes;
    // The first group takes 1 + 4 + 8 = 13 bytes and the second 1 + 4 + 12 = 17, so the cuts run
    // from 1 to 29.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        CapturedLog log;
        auto b = Make(std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(cut)));
        auto draws = PlayAll(*b);
        // A group is drawn whole or not at all: a cut at 9 leaves one complete position, yet
        // nothing is drawn.
        EXPECT_EQ(draws.size(), cut >= 13 ? 2u : 0u) << cut; // the complete first group only
        // The second play of the same buffer must not log again. The text is taken before the
        // visitor walk, so the walk's messages do not enter the count.
        draws = PlayAll(*b);
        const std::string text = log.Text();
        if (cut == 13) { // ends right after the first group: not damaged
            EXPECT_EQ(text.find("group cut off"), std::string::npos);
            continue;
        }
        EXPECT_NE(text.find("group cut off"), std::string::npos) << cut;
        // The first and last match are at the same place only if the message occurs once.
        EXPECT_EQ(text.find("group cut off"), text.rfind("group cut off")) << "logged once";
        // The walk stops at the same place.
        struct Counter : FPFRWParticleVisitor {
            int n = 0;
            void Visit(FPFParticleView*, FPFParticleView*) override { ++n; }
        } counter;
        b->VisitParticles(&counter);
        EXPECT_EQ(counter.n, cut >= 13 ? 2 : 0);
    }
    // A lying count far beyond the data, and an empty-record group claiming
    // billions of particles, stop at once.
    EXPECT_TRUE(PlayAll(*Make(Stream().Code(0x06).Count(0xFFFFFFFFu).Pos(0, 0).bytes)).empty());
    // Records of zero bytes always fit into the remaining data, so the length test used for the
    // group above cannot catch this count. Without a further limit the loop would run over four
    // billion times.
    EXPECT_TRUE(PlayAll(*Make(Stream().Code(0x02).Count(0xFFFFFFFFu).bytes)).empty());
}

TEST_F(FPFPlay, ShapeOutOfRangeIsSkipped)
{
    CapturedLog log;
    auto b = Make(Stream().Code(0x0E).Count(3).Pos(0, 0).Shape(1).Pos(0, 0).Shape(3).Pos(0, 0).Shape(0xFFFF)
                      .Code(0x06).Count(1).Pos(0, 0) // state shape is still 0xFFFF
                      .Code(0x08).Shape(2).Code(0x06).Count(1).Pos(5, 5)
                      .bytes);
    auto draws = PlayAll(*b);
    // Shapes 0 to 2 exist, so the particles with 3 and 0xFFFF are skipped, as is the next one,
    // which inherits 0xFFFF. Reading goes on, and the new state shape 2 is drawn.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].bitmap, owner->GetSprite(1)->bitmap);
    EXPECT_EQ(draws[1].bitmap, owner->GetSprite(2)->bitmap);
    EXPECT_TRUE(log.Has("shape number without a shape"));
    // A null shape entry is skipped the same way.
    delete (*b->GetShapes())[1];
    (*b->GetShapes())[1] = nullptr;
    // Replacing the entry with null keeps shape 2 at its index, so the particle at (5, 5) is the
    // one still drawn.
    EXPECT_EQ(PlayAll(*b).size(), 1u);
}

TEST_F(FPFPlay, SwitchBitmapsTwiceRestoresEverything)
{
    auto b = Make(Stream().Code(0x0E).Count(1).Pos(0, 0).Shape(0).bytes, 3);
    // Shape 2 is a second shape of sprite 0 (another scale, say).
    delete (*b->GetShapes())[2];
    (*b->GetShapes())[2] = owner->GetSprite(0)->Clone();
    (*b->GetShapes())[2]->bitmapId = 0;
    std::unique_ptr<Animation> other(MakeOwner({{4, 4}, {2, 6}, {8, 2}}, "*other"));
    std::vector<Bitmap*> shapeBefore, ownerBefore;
    for (Sprite* s : *b->GetShapes())
        shapeBefore.push_back(s->bitmap);
    for (Sprite* s : other->sprites)
        ownerBefore.push_back(s->bitmap);

    // Shapes 0 and 2 both belong to sprite 0. Swapping shape by shape would trade that sprite's
    // bitmap twice and leave shape 2 with its old one, so the exchange has to happen once per
    // sprite and reach both shapes.
    b->SwitchBitmaps(other.get());
    EXPECT_EQ((*b->GetShapes())[0]->bitmap, ownerBefore[0]);
    EXPECT_EQ((*b->GetShapes())[2]->bitmap, ownerBefore[0]);
    EXPECT_EQ(other->GetSprite(0)->bitmap, shapeBefore[0]);
    // The second switch must undo the first for shapes and owner alike, which fails if either side
    // lost a bitmap on the way.
    b->SwitchBitmaps(other.get());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*b->GetShapes())[i]->bitmap, shapeBefore[i]);
        EXPECT_EQ(other->sprites[i]->bitmap, ownerBefore[i]);
    }
}

TEST_F(FPFPlay, DrawSwitchesOnlyForSharedBuffers)
{
    const std::string pdcless = "*shared";
    auto b = Make(Stream().Code(0x0E).Count(1).Pos(0, 0).Shape(1).bytes);
    std::unique_ptr<Animation> other(MakeOwner({{4, 4}, {2, 6}, {8, 2}}, "*other"));
    // Switching depends on this call, so it is asserted before drawing.
    ASSERT_TRUE(b->RegisterSprites(other.get())); // equal sizes: switching on
    ASSERT_TRUE(b->GetSwitchBitmaps());
    Draws().clear();
    b->Draw(0, 0, other.get());
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].bitmap, owner->GetSprite(1)->bitmap); // count 1: no switch
    // A second reference makes the buffer count as shared, and from now on Draw uses the bitmaps
    // of the animation it is given.
    b->AddRef();
    Draws().clear();
    b->Draw(0, 0, other.get());
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].bitmap, other->GetSprite(1)->bitmap);
    // Draw switches back before it returns, so the next user finds the shapes unchanged.
    EXPECT_EQ((*b->GetShapes())[1]->bitmap, owner->GetSprite(1)->bitmap); // restored
    // Gives back the extra reference; the unique_ptr still holds the buffer and deletes it.
    b->Release();
}

TEST_F(FPFPlay, BoundingRectCoversEveryDrawnParticle)
{
    // The last particle takes its shape from a state group.
    auto b = Make(Stream().Code(0x0E).Count(2).Pos(10, 0).Shape(0).Pos(-10, 3).Shape(2).Code(0x08).Shape(0)
                      .Code(0x06).Count(1).Pos(0, 20).bytes);
    Rect r;
    // Traced by particle: (10, 0) with shape 0 covers x 8 to 12 and y -2 to 2; (-10, 3) with shape
    // 2 covers x -14 to -6 and y 2 to 4; (0, 20) with shape 0 covers y 18 to 22. The union is the
    // rectangle below.
    ASSERT_TRUE(b->GetBoundingRect(r));
    // shape 0: 4x4 at (-2,-2); shape 2: 8x2 at (-4,-1).
    EXPECT_EQ(r, (Rect{-14, -2, 12, 22}));
    EXPECT_EQ(b->GetCachedRect(), r);
    FPFBuffer noShapes(nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(noShapes.GetBoundingRect(r));

    // A shape without a bitmap contributes nothing, even with explicit corners.
    auto c = Make(Stream().Code(0x0E).Count(2).Pos(10, 0).Shape(0).Pos(50, 50).Shape(2).bytes);
    Sprite* bare = (*c->GetShapes())[2];
    bare->Rotate(0.5);
    // Makes sure the case is a real one: the shape has corners that could be measured before its
    // bitmap is taken away.
    ASSERT_TRUE(bare->HasExplicitCorners());
    bare->SetBitmap(nullptr);
    ASSERT_TRUE(c->GetBoundingRect(r));
    // Just the first particle's area; counting the one at (50, 50) would have pushed the right and
    // bottom edges out to about 50.
    EXPECT_EQ(r, (Rect{8, -2, 12, 2}));
}

TEST_F(FPFPlay, ZoomPositionsInPlace)
{
    auto b = Make(Stream().Code(0x0E).Count(2).Pos(-3, 5).Shape(0).Pos(3, -3).Shape(0).bytes);
    ZoomPosVisitor twice(2.0f, 2.0f);
    // The visitor writes through the view into the stream itself, so GetData shows the new values.
    // The first x is at byte 5, after code and count, and its y at byte 7.
    b->VisitParticles(&twice);
    EXPECT_EQ(b->GetData()[5] | (b->GetData()[6] << 8), 0xFFFA); // -6
    EXPECT_EQ(b->GetData()[7], 10);
    auto c = Make(Stream().Code(0x06).Count(1).Pos(3, -3).bytes);
    ZoomPosVisitor half(0.5f, 0.5f);
    c->VisitParticles(&half);
    // 1.5 becomes 2 and -1.5 becomes -2: halves round away from zero, as in the encoder.
    EXPECT_EQ(int16_t(c->GetData()[5] | (c->GetData()[6] << 8)), 2);
    EXPECT_EQ(int16_t(c->GetData()[7] | (c->GetData()[8] << 8)), -2);

    CapturedLog log;
    // 0x0A is a count with shapes and no position, so there is nothing to scale and the visitor
    // reports it.
    auto d = Make(Stream().Code(0x0A).Count(2).Shape(0).Shape(1).bytes);
    ZoomPosVisitor z(2, 2);
    d->VisitParticles(&z);
    EXPECT_TRUE(log.Has("ERROR: no position information while zooming fpf particle system"));
}

TEST_F(FPFPlay, VisitorSeesRecordsAndState)
{
    // The first group sets colour alone as state; the 0x1E record has position, shape and alpha;
    // the 0x36 record has colour and alpha side by side.
    auto b = Make(Stream().Code(0x20).Color(0x010203).Code(0x1E).Count(1).Pos(1, 2).Shape(2).Alpha(7).Code(0x36)
                      .Count(1).Pos(0, 0).Color(0x0A0B0C).Alpha(0xDD).bytes);
    struct Check : FPFRWParticleVisitor {
        int n = 0;
        void Visit(FPFParticleView* p, FPFParticleView* s) override
        {
            // Counts the visits and picks the expectations for each. The check of `n` after the
            // walk matters, since with no visits none of these would run.
            if (n++ == 0) {
                EXPECT_TRUE(p->HasPosition());
                EXPECT_TRUE(p->shape);
                // A field the record does not carry is a null pointer; its value has to be looked
                // up in the state view `s`.
                EXPECT_FALSE(p->red);
                EXPECT_EQ(*p->alpha, 7);
                ASSERT_TRUE(s->red);
                EXPECT_EQ(*s->red, 1);
                EXPECT_EQ(*s->blue, 3);
                // The state has colour bytes but no alpha next to them, so the four-byte `color`
                // pointer stays null.
                EXPECT_FALSE(s->color);
            } else {
                ASSERT_TRUE(p->color);
                uint32_t c;
                // The colour starts at byte 25 of the stream (4 + 5 + 7 + 5 + 4), which is not
                // aligned for a uint32_t, so it is copied out instead of read through the pointer.
                std::memcpy(&c, p->color, 4);
                EXPECT_EQ(c, 0xDD0A0B0Cu);
                // `alpha` and `color` overlap: alpha is the fourth byte of the same value, so
                // writing one changes the other.
                EXPECT_EQ(p->alpha, reinterpret_cast<uint8_t*>(p->color) + 3);
            }
        }
    } check;
    b->VisitParticles(&check);
    EXPECT_EQ(check.n, 2);
}
