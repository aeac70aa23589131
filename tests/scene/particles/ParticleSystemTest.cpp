// Sampled particle systems: frame timing against the game clock, the play
// states, drawing with culling, scaling, copying and the stored forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "foundation/Archive/LHFS.h"
#include "foundation/GameClock.h"
#include "foundation/Stream/MemoryWriter.h"
#include "platform/files/Files.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/particles/SampledParticleSystem.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/ParticleTestSupport.h"

using namespace particle_test;

namespace {

using scenekit::SpanReader;

// The game clock counts microseconds while frame durations and start times are in milliseconds,
// hence the factor of 1000.
void SetNowMs(int64_t ms) { GameClock::gameTime = ms * 1000; }

// A system of frames without buffers.
void AddFrames(SampledParticleSystem& s, std::initializer_list<int64_t> durations)
{
    // A frame without a name or context has no buffer, so the timing tests need no particle data.
    // The tests never delete these frames; they belong to the system once added.
    for (int64_t d : durations)
        s.AddFrame(new SPSFrame(nullptr, nullptr, d));
}

// The clock, the graphics settings, the list of draws and the registered buffers are global, so
// each test starts from reset values and puts the clock back afterwards. Buffers are registered in
// memory under a name, which lets frames find them without any particle file on disk.
class ParticleSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGfxSettingsForTesting();
        savedTime = GameClock::gameTime;
        owner.reset(MakeOwner({{4, 4}, {2, 2}}));
        Draws().clear();
    }
    void TearDown() override
    {
        ResetFPFBuffersForTesting();
        GameClock::gameTime = savedTime;
        Draws().clear();
    }

    // Registers a buffer under the name: a header naming shape 0, then one
    // particle at (x, y).
    FPFBuffer* Register(const char* name, int16_t x, int16_t y)
    {
        // Both coordinates are stored low byte first, x in bytes 8 and 9 and y in bytes 10 and 11;
        // the scaling test reads them back from there. For example, -4 is stored as 0xFC, 0xFF.
        const uint8_t stream[] = {0x08, 0, 0, 0x06, 1, 0, 0, 0, uint8_t(uint16_t(x)), uint8_t(uint16_t(x) >> 8),
                                  uint8_t(uint16_t(y)), uint8_t(uint16_t(y) >> 8)};
        // The buffer outlives this function, so it gets a heap copy instead of the local array.
        auto* data = new uint8_t[sizeof stream];
        std::memcpy(data, stream, sizeof stream);
        auto* shape = new Sprite(static_cast<const char*>(nullptr));
        // The shape is drawn two units left of and above its particle, which centres a 4 by 4
        // sprite on it. This is the -2 in the expected draw positions.
        shape->Move(-2, -2);
        // Index 0 selects the first sprite of the owner as the picture to draw.
        shape->bitmapId = 0;
        auto* b = new FPFBuffer(name, data, sizeof stream, new std::vector<Sprite*>{shape});
        // Frames created later with this name share the listed buffer. The list holds a reference
        // of its own, which the test has to release at its end.
        FPFBuffer::AddToGlobalList(b);
        return b;
    }

    int64_t savedTime = 0;
    std::unique_ptr<Animation> owner;
    TempDir dir{true};
};

} // namespace

TEST_F(ParticleSystem, LoopCatchesUpAtRatesOneAndTwo)
{
    const int64_t t = 1000000;
    struct Case {
        float rate;
        int64_t later;
        int frame;
        // The start time moves only by the frames that were passed, not up to the present, so the
        // time left over counts towards the next frame.
        int64_t start;
    };
    // In the first case 250 ms cover three frames of 80, so playback wraps to frame 0 with 10 ms
    // left over. At rate 2 a frame lasts 40 ms, so 100 ms cover two of them and the start moves by
    // 80.
    const Case cases[] = {
        {1.0f, 250, 0, t + 240}, // three frames passed
        {1.0f, 79, 0, t},
        {1.0f, 80, 1, t + 80},
        {2.0f, 100, 2, t + 80}, // 40 ms per frame
        {2.0f, 39, 0, t},
        {0.0f, 500, 0, t}, // rate 0: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " +" << c.later);
        SampledParticleSystem s;
        AddFrames(s, {80, 80, 80});
        // State 6 repeats the frames. State 5 plays them once and then changes to 3, which holds
        // the last frame.
        s.state = 6;
        s.startTime = t;
        SetNowMs(t + c.later);
        s.Update(c.rate);
        EXPECT_EQ(s.current, c.frame);
        EXPECT_EQ(s.startTime, c.start);
    }
}

TEST_F(ParticleSystem, OnceEndsHeldOnTheLastFrame)
{
    SampledParticleSystem s;
    AddFrames(s, {100, 100, 100, 100});
    s.state = 5;
    s.startTime = 0;
    // Reaching the last of the four frames takes 300 ms. The other 700 must not wrap round to the
    // start but end the playback there.
    SetNowMs(1000);
    s.Update(1.0f);
    EXPECT_EQ(s.state, 3);
    EXPECT_EQ(s.current, 3);
    const int64_t start = s.startTime;
    SetNowMs(5000);
    s.Update(1.0f);
    EXPECT_EQ(s.state, 3);
    EXPECT_EQ(s.current, 3);
    // Once held, the start time stays put as well, however far the clock moves on.
    EXPECT_EQ(s.startTime, start);
}

TEST_F(ParticleSystem, ZeroDurationFrameEndsTheCatchUp)
{
    SampledParticleSystem s;
    AddFrames(s, {80, 0, 80, 80});
    s.state = 6;
    s.startTime = 0;
    SetNowMs(500);
    s.Update(1.0f);
    EXPECT_EQ(s.current, 1); // stopped on the zero frame
    // Only the first frame's 80 ms have been used; the other 420 stay as the distance between the
    // start time and the clock, for the next update.
    EXPECT_EQ(s.startTime, 80);
    s.Update(1.0f); // passes over it at once and catches up
    // 420 ms left: over the zero frame, then 2, 3, 0 (80 ms each) and onto
    // the zero frame again.
    EXPECT_EQ(s.current, 1);
    // Three frames of 80 ms were added to 80. The zero frame stops the loop again with 180 ms
    // still to catch up, so a list of nothing but zero frames couldn't keep an update running for
    // ever.
    EXPECT_EQ(s.startTime, 320);
}

TEST_F(ParticleSystem, StatesAndSizesThatNeverAdvance)
{
    SampledParticleSystem one;
    AddFrames(one, {80});
    one.state = 6;
    SetNowMs(10000);
    one.Update(1.0f);
    EXPECT_EQ(one.current, 0);
    // With a single frame there is nothing to advance to, and the update leaves even the start
    // time unset.
    EXPECT_EQ(one.startTime, kSPSUnsetTime);

    SampledParticleSystem held;
    AddFrames(held, {80, 80});
    held.state = 3;
    held.Update(1.0f);
    EXPECT_EQ(held.current, 0);

    // A current frame beyond the end restarts at 0 with the start time now.
    SampledParticleSystem beyond;
    AddFrames(beyond, {80, 80});
    beyond.state = 6;
    // Two frames allow the indexes 0 and 1, so 2 is the first one outside. The clock still stands
    // at the 10000 ms set above.
    beyond.current = 2;
    beyond.Update(1.0f);
    EXPECT_EQ(beyond.current, 0);
    EXPECT_EQ(beyond.startTime, 10000);
}

TEST_F(ParticleSystem, ExtremeRatesStayBounded)
{
    SampledParticleSystem s;
    AddFrames(s, {80, 80, 80});
    s.state = 6;
    s.startTime = 0;
    SetNowMs(1000);
    // 80 ms divided by 1e12 comes to 0 ms, so the frame acts like one of zero duration and ends
    // the catch-up after one step.
    s.Update(1e12f); // frames last no whole millisecond: one step per update
    EXPECT_EQ(s.current, 1);
    // 80 divided by 1e-30 is 8e31 ms, far above the 64-bit maximum of about 9.2e18. The frame must
    // simply hold, without converting that number to an integer.
    s.Update(1e-30f); // a frame would last longer than the clock can count
    EXPECT_EQ(s.current, 1);

    // Durations from a file far below zero: the start time moves back once,
    // then stays where the 64-bit range ends it.
    SampledParticleSystem far;
    AddFrames(far, {-9000000000000000000, -3000000000000000000, 80});
    far.state = 6;
    far.startTime = 0;
    far.Update(1.0f);
    // The first step, to -9e18, still fits above the 64-bit minimum of about -9.22e18. The second
    // would need -1.2e19, so playback stays on frame 1 instead of wrapping to a huge positive
    // time.
    EXPECT_EQ(far.startTime, -9000000000000000000);
    EXPECT_EQ(far.current, 1);
    far.Update(1.0f);
    EXPECT_EQ(far.startTime, -9000000000000000000);
    EXPECT_EQ(far.current, 1);

    // A start time given long before the clock (by a play command) would
    // take ~10^14 frames to catch up: each update takes a bounded share.
    SampledParticleSystem behind;
    AddFrames(behind, {80, 80, 80});
    behind.state = 6;
    behind.startTime = -9000000000000000;
    SetNowMs(0);
    behind.Update(1.0f);
    // The milliseconds caught up in one update. The exact limit is left open: the checks ask for
    // some progress, less than 1e9 ms, in whole frames of 80.
    const int64_t moved = behind.startTime + 9000000000000000;
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 1000000000);
    EXPECT_EQ(moved % 80, 0);
    // The frame index has to agree with the distance moved: four frames, for example, would be 320
    // ms and end on index 1 of three.
    EXPECT_EQ(behind.current, moved / 80 % 3);
    behind.Update(1.0f);
    EXPECT_EQ(behind.startTime + 9000000000000000, 2 * moved); // as many frames again
}

TEST_F(ParticleSystem, FramesDurationAndSetFrame)
{
    SampledParticleSystem s;
    // Without frames the duration is the unset value, not zero.
    EXPECT_EQ(s.GetDuration(false), kSPSUnsetTime);
    AddFrames(s, {80, 40, 20});
    s.state = 6;
    // With true, a looping system has no duration because it never ends; with false the result is
    // the length of one pass, 80 + 40 + 20 = 140.
    EXPECT_EQ(s.GetDuration(true), kSPSUnsetTime);
    EXPECT_EQ(s.GetDuration(false), 140);
    s.state = 5;
    EXPECT_EQ(s.GetDuration(true), 140);
    // Durations read from a file may sum past the 64-bit range.
    SampledParticleSystem huge;
    AddFrames(huge, {80, INT64_MAX, 80});
    // 80 + INT64_MAX doesn't fit, so the result stops at the maximum.
    EXPECT_EQ(huge.GetDuration(false), INT64_MAX);
    SampledParticleSystem negative;
    AddFrames(negative, {INT64_MIN + 1, -80});
    EXPECT_EQ(negative.GetDuration(false), INT64_MIN + 1);
    // The sum is exact whatever the order, and never the unset value.
    SampledParticleSystem back;
    AddFrames(back, {INT64_MAX, 80, -80});
    // Limiting each partial sum would give INT64_MAX - 80 here. The expected value shows that only
    // the final sum may be limited.
    EXPECT_EQ(back.GetDuration(false), INT64_MAX);
    SampledParticleSystem unset;
    AddFrames(unset, {INT64_MIN + 1, -1});
    // The true sum is INT64_MIN, and the result stops one above it.
    EXPECT_EQ(unset.GetDuration(false), INT64_MIN + 1);
    // Negative indexes count from the end, so -1 is frame 2 of three. The valid range is -3 to 2,
    // and a refused index leaves the current frame alone.
    EXPECT_TRUE(s.SetFrame(-1));
    EXPECT_EQ(s.current, 2);
    EXPECT_FALSE(s.SetFrame(3));
    EXPECT_FALSE(s.SetFrame(-4));
    EXPECT_EQ(s.current, 2);
    EXPECT_FALSE(s.Advance()); // once, at the end
    EXPECT_EQ(s.state, 3);
}

TEST_F(ParticleSystem, DrawCullsWholeFramesAgainstTheClip)
{
    FPFBuffer* b = Register("fx\\spark01.pdc", 10, 0);
    FPFLoadContext context{owner.get(), 0, 0, 1, 1};
    SampledParticleSystem s;
    // The name differs from the registered one in case only and still finds the same buffer. The
    // count of 2 below is the registration plus this frame.
    s.AddFrame(new SPSFrame("FX\\SPARK01.PDC", &context, 80));
    EXPECT_EQ(b->GetRefCount(), 2);
    s.offsetX = 5;
    s.Draw(100, 100, owner.get(), nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    // The draw position 100, the system's offset 5, the particle's x of 10 and the shape's -2 add
    // up to 113.
    EXPECT_EQ(Draws()[0].quad.x1, 100 + 5 + 10 - 2);
    Draws().clear();
    const Rect far{0, 0, 50, 50};
    // The frame covers x from 113 to 117, beyond this clip's right edge at 50, so nothing at all
    // is drawn. The next clip, from 110 to 120, contains it.
    s.Draw(100, 100, owner.get(), &far);
    EXPECT_TRUE(Draws().empty());
    const Rect near{110, 95, 120, 105};
    s.Draw(100, 100, owner.get(), &near);
    EXPECT_EQ(Draws().size(), 1u);

    Rect r;
    ASSERT_TRUE(s.GetBoundingRect(r));
    // The bounds are relative to the draw position but include the offset: 5 + 10 - 2 = 13 on the
    // left and 17 on the right.
    EXPECT_EQ(r, (Rect{13, -2, 17, 2}));
    // A null frame or a current frame outside draws nothing.
    s.current = 4;
    Draws().clear();
    s.Draw(0, 0, owner.get(), nullptr);
    EXPECT_TRUE(Draws().empty());
    b->Release(); // the registration's own reference
}

TEST_F(ParticleSystem, ScaleZoomsSharedBuffers)
{
    FPFBuffer* b = Register("fx\\z.pdc", 10, -4);
    FPFLoadContext context{owner.get(), 0, 0, 1, 1};
    SampledParticleSystem s;
    s.AddFrame(new SPSFrame("fx\\z.pdc", &context, 80));
    Rect before;
    s.GetBoundingRect(before);
    s.Scale(0.5f, 2.0f);
    EXPECT_EQ(s.zoomX, 0.5f);
    EXPECT_EQ(s.zoomY, 2.0f);
    // Scaling rewrites the coordinates inside the buffer: x goes from 10 to 5 and y from -4 to -8.
    // Since buffers are shared by name, every other system using this one sees the change too.
    EXPECT_EQ(int16_t(b->GetData()[8] | (b->GetData()[9] << 8)), 5);
    EXPECT_EQ(int16_t(b->GetData()[10] | (b->GetData()[11] << 8)), -8);
    Rect after;
    s.GetBoundingRect(after);
    // Only the particle's position is scaled. The sprite keeps its 4 by 4 size, so the box runs
    // from 5 - 2 to 5 + 2 across and from -8 - 2 to -8 + 2 down.
    EXPECT_EQ(after, (Rect{3, -10, 7, -6}));
    b->Release();
}

TEST_F(ParticleSystem, CopySharesBuffersByName)
{
    FPFBuffer* b = Register("fx\\c.pdc", 0, 0);
    FPFLoadContext context{owner.get(), 0, 0, 1, 1};
    SampledParticleSystem s;
    s.AddFrame(new SPSFrame("fx\\c.pdc", &context, 50));
    s.AddFrame(new SPSFrame(nullptr, &context, 70));
    s.state = 6;
    s.current = 1;
    s.startTime = 5;
    s.offsetY = 3;
    {
        // The copy has a scope of its own so that its destruction, and the reference it gives
        // back, can be checked afterwards.
        SampledParticleSystem copy(s, owner.get());
        // One reference each for the registration, the original and the copy.
        EXPECT_EQ(b->GetRefCount(), 3);
        ASSERT_EQ(copy.GetFrameCount(), 2);
        EXPECT_EQ(copy.frames[0]->buffer, b);
        EXPECT_EQ(copy.frames[0]->duration, 50);
        EXPECT_EQ(copy.frames[1]->buffer, nullptr);
        EXPECT_EQ(copy.current, 1);
        EXPECT_EQ(copy.state, 6);
        EXPECT_EQ(copy.offsetY, 3);
        // The play position and state are copied but the start time of 5 is not, so the copy times
        // its current frame afresh.
        EXPECT_EQ(copy.startTime, kSPSUnsetTime);
    }
    EXPECT_EQ(b->GetRefCount(), 2);
    b->Release();
}

TEST_F(ParticleSystem, PackedRecordRoundTripAndVersions)
{
    FPFBuffer* b = Register("fx\\p.pdc", 1, 1);
    FPFLoadContext context{owner.get(), 0, 0, 1, 1};
    SampledParticleSystem s;
    s.AddFrame(new SPSFrame("fx\\p.pdc", &context, 60));
    // A null frame is a legal entry. It is counted, stored and restored as null, which keeps the
    // indexes of the other frames unchanged.
    s.AddFrame(nullptr);
    s.current = 1;
    s.state = 5;
    s.step = -1;
    s.offsetX = -7;
    s.offsetY = 9;
    s.zoomX = 0.75f;
    MemoryWriter w;
    ASSERT_TRUE(s.Serialize(w));
    const std::vector<uint8_t> bytes = scenekit::BytesOf(w);

    SampledParticleSystem back;
    SpanReader r(bytes);
    ASSERT_TRUE(back.Deserialize(r, owner.get()));
    // The global load context is in use only while a record is read and must be null again
    // afterwards, also after a failed read, as the end of this test checks.
    EXPECT_EQ(g_pCurrentSPSLoadContext, nullptr);
    ASSERT_EQ(back.GetFrameCount(), 2);
    EXPECT_EQ(back.frames[0]->buffer, b);
    EXPECT_EQ(back.frames[0]->duration, 60);
    EXPECT_EQ(back.frames[1], nullptr);
    EXPECT_EQ(back.current, 1);
    EXPECT_EQ(back.state, 5);
    EXPECT_EQ(back.step, -1);
    EXPECT_EQ(back.offsetX, -7);
    EXPECT_EQ(back.offsetY, 9);
    EXPECT_EQ(back.zoomX, 0.75f);
    // The start time belongs to the running clock and isn't part of the stored record.
    EXPECT_EQ(back.startTime, kSPSUnsetTime);

    // Version 0 has no offsets.
    std::vector<uint8_t> v0(bytes.begin(), bytes.end() - 8);
    // The version is stored low byte first at the very beginning, so changing one byte is enough.
    // The eight bytes cut from the end are the two 32-bit offsets.
    v0[0] = 0;
    SampledParticleSystem old;
    SpanReader r0(v0);
    ASSERT_TRUE(old.Deserialize(r0, owner.get()));
    EXPECT_EQ(old.offsetX, 0);
    EXPECT_EQ(old.offsetY, 0);
    EXPECT_EQ(old.current, 1);

    CapturedLog log;
    auto v2 = bytes;
    v2[0] = 2;
    SpanReader r2(v2);
    SampledParticleSystem bad;
    EXPECT_FALSE(bad.Deserialize(r2, owner.get()));
    EXPECT_TRUE(log.Has("SampledParticleSystem::Deserialize: Unknown version of sampled particle system"));
    // Offsets far outside any picture (they would overflow the bounds) are refused.
    for (uint32_t offset : {0x80000001u, 0x00100001u}) {
        auto far = bytes;
        for (int i = 0; i < 4; ++i)
            far[far.size() - 8 + size_t(i)] = uint8_t(offset >> (8 * i));
        SpanReader rf(far);
        SampledParticleSystem farOff;
        EXPECT_FALSE(farOff.Deserialize(rf, owner.get())) << offset;
        // A refused offset must not be left behind in the system.
        EXPECT_EQ(farOff.offsetX, 0);
    }
    EXPECT_TRUE(log.Has("SampledParticleSystem::Deserialize: the offset lies out of range"));
    // Each length tried is at least two bytes short of the full record, and each must fail
    // cleanly, whichever field the cut falls in.
    for (size_t cut = 0; cut + 1 < bytes.size(); cut += 5) {
        SampledParticleSystem partial;
        SpanReader rc(bytes.data(), cut);
        EXPECT_FALSE(partial.Deserialize(rc, owner.get())) << cut;
    }
    EXPECT_EQ(g_pCurrentSPSLoadContext, nullptr);
    b->Release();
}

TEST_F(ParticleSystem, LooseRecordAndMissingFrameFallback)
{
    FPFBuffer* b = Register("fx\\l.pdc", 2, 2);
    FPFLoadContext context{owner.get(), 0, 0, 1, 1};
    const std::string missing = dir.File("gone.pdc");
    SampledParticleSystem s;
    s.AddFrame(new SPSFrame("fx\\l.pdc", &context, 30));
    s.AddFrame(new SPSFrame(nullptr, &context, 40));
    s.zoomY = 2.0f;
    const std::string path = dir.File("sys.bin");
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(s.Save(out));
    CloseHandle(out);
    auto bytes = ReadBytes(path);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "P000");

    {
        HANDLE in = LHFS::CreateFile(path.c_str(), GENERIC_READ);
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        SampledParticleSystem back;
        ASSERT_TRUE(back.Load(in, owner.get()));
        LHFS::CloseHandle(in);
        ASSERT_EQ(back.GetFrameCount(), 2);
        EXPECT_EQ(back.frames[0]->buffer, b);
        EXPECT_EQ(back.frames[0]->duration, 30);
        EXPECT_EQ(back.frames[1]->buffer, nullptr);
        EXPECT_EQ(back.frames[1]->duration, 40);
        EXPECT_EQ(back.zoomY, 2.0f);
    }

    // Point the first frame at a frame file that exists nowhere: the frame
    // is kept without particles and the path becomes a sprite of the owner.
    const uint32_t frame0 = uint32_t(bytes[16] | (bytes[17] << 8) | (bytes[18] << 16) | (bytes[19] << 24));
    // A frame record has 16 fixed bytes followed by its name. This keeps everything up to the
    // name, so that a path of another length can take its place.
    std::vector<uint8_t> edited(bytes.begin(), bytes.begin() + ptrdiff_t(frame0 + 16));
    edited.insert(edited.end(), missing.begin(), missing.end());
    edited.push_back(0);
    // The new name moves the second record, so its new position is noted here and written to its
    // table entry below. Otherwise the loader would look for it in the middle of the path.
    const uint32_t frame1 = uint32_t(edited.size());
    const auto rest = std::vector<uint8_t>(bytes.begin() + ptrdiff_t(frame0 + 16 + 9), bytes.end()); // past "fx\\l.pdc" and its terminator
    edited.insert(edited.end(), rest.begin(), rest.end());
    for (int i = 0; i < 4; ++i)
        edited[20 + size_t(i)] = uint8_t(frame1 >> (8 * i));
    ASSERT_TRUE(WriteBytes(path, edited));

    const bool savedAtOnce = g_LoadBitmapsAtOnce;
    g_LoadBitmapsAtOnce = false; // no device here: bitmaps load on first use
    {
        CapturedLog log;
        HANDLE in = LHFS::CreateFile(path.c_str(), GENERIC_READ);
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        SampledParticleSystem back;
        const int spritesBefore = owner->GetSpriteCount();
        // A missing particle file doesn't fail the load, unlike the unreadable records further
        // down.
        ASSERT_TRUE(back.Load(in, owner.get()));
        LHFS::CloseHandle(in);
        ASSERT_EQ(back.GetFrameCount(), 2);
        ASSERT_NE(back.frames[0]->buffer, nullptr);
        // The frame gets a buffer of size 0 instead of a null one, so code that draws it has to
        // ask HasUsableBuffer rather than test the pointer alone.
        EXPECT_EQ(back.frames[0]->buffer->GetSize(), 0u);
        EXPECT_FALSE(back.frames[0]->HasUsableBuffer());
        EXPECT_EQ(back.frames[1]->duration, 40);
        ASSERT_EQ(owner->GetSpriteCount(), spritesBefore + 1);
        // The index -1 is the last sprite, the one just added, and its bitmap name is the path
        // that couldn't be loaded as particles.
        EXPECT_STREQ(owner->GetSprite(-1)->GetBitmapName(), missing.c_str());
        EXPECT_TRUE(log.Has("Last try ended: Can't load particle system frame:"));
        // Drawing the empty frame does nothing.
        back.Draw(0, 0, owner.get(), nullptr);
        EXPECT_TRUE(Draws().empty());
    }
    g_LoadBitmapsAtOnce = savedAtOnce;
    owner.reset();

    // A wrong magic and a frame table longer than the file are refused.
    CapturedLog log;
    auto wrong = bytes;
    wrong[3] = '1';
    ASSERT_TRUE(WriteBytes(path, wrong));
    HANDLE in = LHFS::CreateFile(path.c_str(), GENERIC_READ);
    SampledParticleSystem bad;
    EXPECT_FALSE(bad.Load(in, nullptr));
    LHFS::CloseHandle(in);
    EXPECT_TRUE(log.Has("SampledParticleSystem::Load: Unknown version of sampled particle system"));
    auto lying = bytes;
    // Byte 15 is the high byte of the frame count just before the table, so this adds 268435456
    // frames, whose offsets alone would need over a gigabyte.
    lying[15] = 0x10;
    ASSERT_TRUE(WriteBytes(path, lying));
    in = LHFS::CreateFile(path.c_str(), GENERIC_READ);
    EXPECT_FALSE(bad.Load(in, nullptr));
    LHFS::CloseHandle(in);

    // A frame record that cannot be read fails the whole record: cut short,
    // at an offset outside the file, or of another version.
    const size_t second = bytes.size() - 16; // the second frame has no name
    auto atOffset = [&](uint32_t offset) {
        auto edited = bytes;
        for (int i = 0; i < 4; ++i)
            edited[20 + size_t(i)] = uint8_t(offset >> (8 * i));
        return edited;
    };
    auto otherVersion = bytes;
    otherVersion[second + 3] = '1';
    // The first cuts four bytes off the last record; the next two point its table entry past the
    // end, once at 65536 and once at the largest 32-bit value, which must not wrap round in the
    // range check.
    const std::vector<uint8_t> broken[] = {
        std::vector<uint8_t>(bytes.begin(), bytes.end() - 4), atOffset(0x10000), atOffset(0xFFFFFFFFu),
        otherVersion};
    for (const auto& file : broken) {
        CapturedLog frameLog;
        ASSERT_TRUE(WriteBytes(path, file));
        in = LHFS::CreateFile(path.c_str(), GENERIC_READ);
        SampledParticleSystem cut;
        EXPECT_FALSE(cut.Load(in, nullptr)) << file.size() << " bytes";
        LHFS::CloseHandle(in);
        EXPECT_TRUE(frameLog.Has("SampledParticleSystem::Load: a particle frame record cannot be read"));
    }
    b->Release();
}

TEST_F(ParticleSystem, AnimationInStateEightPlaysItsParticleFrames)
{
    const char* names[] = {"fx\\a0.pdc", "fx\\a1.pdc", "fx\\a2.pdc"};
    FPFBuffer* buffers[3];
    for (int i = 0; i < 3; ++i)
        buffers[i] = Register(names[i], int16_t(10 * i), 0);
    // The clock is set before the system is created, because its start time of 2000 is taken from
    // it.
    SetNowMs(2000);
    owner->CreateSampledParticleSystem(true);
    ASSERT_EQ(owner->GetState(), Animation::SAMPLED_PARTICLE_SYSTEM);
    for (const char* name : names)
        ASSERT_TRUE(owner->AddSPSFrame(name, 1.0f));
    SampledParticleSystem* s = owner->GetParticleSystem();
    ASSERT_TRUE(s);
    EXPECT_EQ(owner->GetFrameCount(), 3);
    EXPECT_EQ(s->state, 6);
    EXPECT_EQ(s->startTime, 2000);

    // Two frames use 160 of the 170 ms, so the start time becomes 2160 and 10 ms are left.
    SetNowMs(2000 + 170); // two frames of 80 ms passed
    owner->Update();
    EXPECT_EQ(s->current, 2);
    // At double rate a frame lasts 40 ms, and only 10 have passed since 2160.
    owner->UpdateByFactor(2.0f); // 10 ms left over count double: not yet
    EXPECT_EQ(s->current, 2);
    SetNowMs(2000 + 200);
    owner->UpdateByFactor(2.0f); // 40 ms at double rate: the next frame
    // 2200 - 2160 is exactly 40 ms, which is enough for one step, and after the last frame the
    // loop returns to 0.
    EXPECT_EQ(s->current, 0);

    Draws().clear();
    owner->Draw(0, 0, nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].bitmap, owner->GetSprite(0)->bitmap);

    owner.reset(); // releases the frames' references
    for (FPFBuffer* b : buffers) {
        // Destroying the animation destroys its system and frames, so only the registration's
        // reference is left. Releasing that one takes the buffer off the global list, which must
        // end up empty.
        EXPECT_EQ(b->GetRefCount(), 1);
        b->Release();
    }
    EXPECT_TRUE(GetFPFBufferList().empty());
}
