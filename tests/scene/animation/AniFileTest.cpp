// The animation files: the packed record in both versions and the loose tool
// files A000 to A006, read from the kit's independent writer, written back by
// the game byte for byte, and their damaged forms refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/sprites/TransparencyMap.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/KitLooseFile.h"
#include "tools/kit/scene/AniWriter.h"

using kit::AniDesc;
using kit::AniFrame;
using scenekit::SpanReader;

namespace {

class AniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LoadBitmapsAtOnce = false; // names without a registered picture stay unloaded
        for (const char* name : {"pics\\a.tga", "pics\\b.tga", "Graphics\\Common\\Trees\\oak.tga"}) {
            auto* b = new scenekit::FakeBitmap(name, 16, 8);
            RegisterBitmap(b);
        }
    }
    void TearDown() override
    {
        g_LoadBitmapsAtOnce = true;
        ResetGfxSettingsForTesting();
        ResetBitmapRegistryForTesting();
    }

    // Two frames (the second with explicit, mirrored corners), a map and two
    // colour keys.
    static AniDesc Sample()
    {
        AniDesc d = kit::LoopAni({"pics\\a.tga", "pics\\b.tga"}, 80);
        d.x = 10, d.y = -4, d.width = 16, d.height = 8, d.step = -1, d.state = 5, d.current = 1, d.first = 1;
        d.last = 0;
        d.frames[0].width = d.frames[1].width = 16;
        d.frames[0].height = d.frames[1].height = 8;
        d.frames[1].x = 15;
        d.frames[1].corners = {0, 0, 15, 7, 0, 7};
        d.blend = 0x65, d.write = 0x17;
        d.map = kit::AniMap{2, -1, 2, 1, 8, 8, {0x2004, 0xFFFF}};
        d.colorKeys = {kit::AniColorKey{{0xFF112233u, 0xFF445566u, 0xFFFFFFFFu, 0x80808080u}, 40},
                       kit::AniColorKey{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF00FF00u, 0xFFFFFFFFu}, 60}};
        return d;
    }

    static std::vector<uint8_t> Packed(const Animation& a)
    {
        MemoryWriter w;
        EXPECT_TRUE(a.Serialize(w, nullptr));
        return scenekit::BytesOf(w);
    }

    std::vector<uint8_t> Loose(const Animation& a)
    {
        scenekit::LooseFile out;
        EXPECT_TRUE(a.WriteAni(out.Create()));
        return out.Bytes();
    }

    bool ReadPacked(Animation& a, const std::vector<uint8_t>& bytes)
    {
        SpanReader r(bytes);
        return a.Deserialize(r, nullptr);
    }

    bool ReadLoose(Animation& a, const std::vector<uint8_t>& bytes)
    {
        file.Write(bytes);
        return a.LoadAni(file.Open());
    }

    scenekit::TestClock clock{50000000};
    scenekit::LooseFile file;
};

TEST_F(AniFileTest, PackedRecordsReadAndWriteBackByteForByte)
{
    const std::vector<uint8_t> bytes = kit::PackedAni(Sample());
    Animation a;
    ASSERT_TRUE(ReadPacked(a, bytes));
    ASSERT_EQ(a.GetSpriteCount(), 2);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.step, -1);     // stored as 0xFF, read sign-extended
    EXPECT_EQ(a.GetState(), 5);
    EXPECT_EQ(a.first, 1);
    EXPECT_EQ(a.sprites[1]->flags & kSpriteMirrorX, kSpriteMirrorX);
    ASSERT_NE(a.GetTransparencyMap(), nullptr);
    EXPECT_EQ(uint16_t(a.GetTransparencyMap()->GetCell(0, 0)), 0x2004);
    EXPECT_EQ(a.GetColorKeyCount(), 2);
    EXPECT_EQ(a.GetColorKey(1)->colors[2], 0xFF00FF00u);
    EXPECT_EQ(a.blend, 0x65);
    EXPECT_EQ(Packed(a), bytes);

    // Version 0 records read to the same animation, which writes version 1.
    Animation old;
    ASSERT_TRUE(ReadPacked(old, kit::PackedAni(Sample(), 0)));
    EXPECT_EQ(Packed(old), bytes);
}

TEST_F(AniFileTest, PlayStatesRoundTripWithoutTheTimeBias)
{
    // The reader's time bias moves a playing animation on (its frame, its
    // state, its colour key); without it a round trip keeps the bytes.
    ApplyGfxSetting("TimeBiasAnimationsOnLoad", 0);
    for (int state : {3, 5, 6, 7}) {
        AniDesc d = Sample();
        d.state = state, d.step = 1, d.current = 1, d.first = 0, d.last = 1;
        const std::vector<uint8_t> bytes = kit::PackedAni(d);
        Animation a;
        ASSERT_TRUE(ReadPacked(a, bytes)) << state;
        EXPECT_EQ(Packed(a), bytes) << state;
    }

    // A picture named by the id -1 is no picture: written without an id
    // table it takes the form of a record without a name.
    AniDesc byId = Sample();
    byId.frames[1].bitmapId = -1;
    AniDesc byName = Sample();
    byName.frames[1].bitmap.clear();
    Animation a;
    ASSERT_TRUE(ReadPacked(a, kit::PackedAni(byId)));
    EXPECT_EQ(a.GetSprite(1)->bitmap, nullptr);
    EXPECT_EQ(Packed(a), kit::PackedAni(byName));
}

TEST_F(AniFileTest, LooseA006ReadsAndWritesBackByteForByte)
{
    const std::vector<uint8_t> bytes = kit::LooseAni(Sample(), 6);
    Animation a;
    ASSERT_TRUE(ReadLoose(a, bytes));
    EXPECT_EQ(a.GetSpriteCount(), 2);
    EXPECT_EQ(a.step, -1);
    EXPECT_EQ(a.blend, 0x65);
    EXPECT_EQ(a.write, 0x17);
    EXPECT_EQ(a.GetTransparencyMap()->originColumn, 2);
    EXPECT_EQ(a.GetColorKeyCount(), 2);
    EXPECT_EQ(Loose(a), bytes);

    // The path constructor finds either form.
    testkit::TempFolder folder{"tm_test_", true};
    ASSERT_TRUE(folder.Write("loose.ani", bytes));
    ASSERT_TRUE(folder.Write("packed.ani", kit::PackedAni(Sample())));
    Animation fromLoose((folder / "loose.ani").c_str()), fromPacked((folder / "packed.ani").c_str());
    EXPECT_EQ(Packed(fromLoose), Packed(fromPacked));
    ASSERT_TRUE(fromPacked.Save((folder / "saved.ani").c_str()));
    EXPECT_EQ(folder.Read("saved.ani"), kit::PackedAni(Sample()));
}

TEST_F(AniFileTest, EveryLooseVersionReadsItsBlocks)
{
    AniDesc d = Sample();
    d.frames[0].delay = 99; // old records store it as a double
    struct Case {
        int version;
        int keys;           // colour keys after loading
        bool explicitCorners;
        bool map;
    };
    const Case cases[] = {{0, 0, false, true}, {1, 0, false, true}, {2, 1, false, true}, {3, 2, true, true},
                          {4, 2, true, true},  {5, 2, true, true},  {6, 2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Animation a;
        ASSERT_TRUE(ReadLoose(a, kit::LooseAni(d, c.version)));
        ASSERT_EQ(a.GetSpriteCount(), 2);
        EXPECT_EQ(a.sprites[0]->delay, 99);
        EXPECT_EQ(a.sprites[0]->GetBitmapName(), std::string("pics\\a.tga"));
        EXPECT_EQ(a.sprites[1]->x1, 15);
        EXPECT_EQ(a.sprites[1]->HasExplicitCorners(), c.explicitCorners);
        EXPECT_EQ(a.GetColorKeyCount(), c.keys);
        EXPECT_EQ(a.GetTransparencyMap() != nullptr, c.map);
        EXPECT_EQ(a.GetTransparencyMap()->cellWidth, 8);
        // A000 has no blend byte; the others blend, so they write colour without alpha.
        EXPECT_EQ(a.blend, c.version == 0 ? 0 : 0x65);
        EXPECT_EQ(a.write, c.version == 0 ? 0x1F : 0x17);
    }
    Animation corners;
    ASSERT_TRUE(ReadLoose(corners, kit::LooseAni(d, 2)));
    EXPECT_EQ(corners.GetColorKey(0)->colors[0], 0xFF112233u);
    EXPECT_EQ(corners.GetColorKey(0)->colors[3], 0x80808080u);
    EXPECT_EQ(corners.GetColorKey(0)->durationMs, 0);
}

TEST_F(AniFileTest, OldBlendFactorsAndColourKeysAreConverted)
{
    AniDesc d = kit::LoopAni({"pics\\a.tga"}, 50);
    d.blend = 0x78; // destination factor 7, source factor 8
    d.write = 0x1F;
    for (int version : {1, 4, 6}) {
        Animation a;
        ASSERT_TRUE(ReadLoose(a, kit::LooseAni(d, version)));
        EXPECT_EQ(a.blend, version == 6 ? 0x78 : 0x21) << version;
        EXPECT_EQ(a.write, version == 6 ? 0x1F : 0x17) << version;
    }

    // Keys that colour nothing are dropped; a first key of default colours
    // and no duration is left out without splitting the next key.
    d.blend = 0;
    d.colorKeys = {kit::AniColorKey{}, kit::AniColorKey{}};
    Animation plain;
    ASSERT_TRUE(ReadLoose(plain, kit::LooseAni(d, 3)));
    EXPECT_EQ(plain.GetVertexColors(), nullptr);
    EXPECT_EQ(plain.write, 0x1F);
    d.colorKeys = {kit::AniColorKey{}, kit::AniColorKey{{0xFF0000FFu, 0xFF00FF00u, 0xFFFFFFFFu, 0xFFFFFFFFu}, 30}};
    Animation keyed;
    ASSERT_TRUE(ReadLoose(keyed, kit::LooseAni(d, 5)));
    ASSERT_EQ(keyed.GetColorKeyCount(), 1);
    EXPECT_EQ(keyed.GetColorKey(0)->colors[1], 0xFF00FF00u);
    EXPECT_EQ(keyed.GetColorKey(0)->durationMs, 30);
    EXPECT_EQ(keyed.write, 0x17);
}

TEST_F(AniFileTest, FrameRangesAreClampedToTheSprites)
{
    struct Case {
        int sprites, current, first, last;
        int wantFirst, wantLast, wantCurrent;
    };
    const Case cases[] = {
        {4, 2, 1, 7, 1, 3, 2},
        {4, 9, -5, 2, 0, 2, 3},
        {0, 3, 0, 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        AniDesc d;
        for (int i = 0; i < c.sprites; ++i)
            d.frames.push_back(AniFrame{"pics\\a.tga"});
        d.current = c.current, d.first = c.first, d.last = c.last, d.state = 3;
        for (int version : {-1, 0, 4, 6}) {
            SCOPED_TRACE(testing::Message() << c.sprites << " sprites, version " << version);
            Animation a;
            ASSERT_TRUE(version < 0 ? ReadPacked(a, kit::PackedAni(d)) : ReadLoose(a, kit::LooseAni(d, version)));
            EXPECT_EQ(a.first, c.wantFirst);
            EXPECT_EQ(a.last, c.wantLast);
            EXPECT_EQ(a.current, c.wantCurrent);
        }
    }
}

TEST_F(AniFileTest, ParticlePicturesAreLeftOutAndParticleFramesRestored)
{
    scenekit::LogCapture log;
    Animation fx;
    fx.AddSprite(new Sprite("pics\\a.tga"));
    fx.AddSprite(new Sprite("fx\\SPARK.PDC"));
    fx.AddSprite(new Sprite("pics\\b.tga"));
    fx.CreateSampledParticleSystem(false);
    fx.AddSPSFrame("fx\\spark.pdc", 1.0f);
    fx.state = Animation::PLAY_LOOP;
    const std::vector<uint8_t> packed = Packed(fx);
    EXPECT_EQ(int8_t(packed[37]), Animation::SAMPLED_PARTICLE_SYSTEM);
    EXPECT_EQ(packed[38], 2); // the sprite count
    Animation back;
    ASSERT_TRUE(ReadPacked(back, packed));
    EXPECT_EQ(back.GetState(), Animation::SAMPLED_PARTICLE_SYSTEM);
    ASSERT_NE(back.GetParticleSystem(), nullptr);
    EXPECT_EQ(back.GetParticleSystem()->GetFrameCount(), 1);

    // A loose particle effect written at particle frame 12 comes back there.
    AniDesc d;
    d.state = Animation::SAMPLED_PARTICLE_SYSTEM;
    d.current = 12;
    d.particles = kit::AniParticles{};
    for (int i = 0; i < 14; ++i)
        d.particles->frames.push_back(kit::AniParticleFrame{40, "fx\\burst" + std::to_string(i) + ".pdc"});
    Animation effect;
    ASSERT_TRUE(ReadLoose(effect, kit::LooseAni(d, 6)));
    ASSERT_NE(effect.GetParticleSystem(), nullptr);
    EXPECT_EQ(effect.GetParticleSystem()->GetFrameCount(), 14);
    EXPECT_EQ(effect.GetParticleSystem()->current, 12);
    EXPECT_EQ(effect.current, 0);
    Animation again;
    ASSERT_TRUE(ReadLoose(again, Loose(effect)));
    EXPECT_EQ(again.GetParticleSystem()->current, 12);
    EXPECT_EQ(Loose(again), Loose(effect));

    // A record with a particle system in another state plays the system, as
    // the writer writes every such animation: it reads back as it was read.
    d.state = Animation::PLAY_LOOP;
    d.current = 3;
    Animation playing;
    ASSERT_TRUE(ReadLoose(playing, kit::LooseAni(d, 6)));
    EXPECT_EQ(playing.GetState(), Animation::SAMPLED_PARTICLE_SYSTEM);
    EXPECT_EQ(playing.GetParticleSystem()->current, 3);
    EXPECT_EQ(playing.current, 0);
    Animation playingAgain;
    ASSERT_TRUE(ReadLoose(playingAgain, Loose(playing)));
    EXPECT_EQ(Packed(playingAgain), Packed(playing));

    // So does a packed record with a particle system in another state (the
    // writer writes state 8 for every one), read at a time-biased phase.
    for (const int8_t state : {int8_t(Animation::PLAY_LOOP), int8_t(Animation::STOPPED), int8_t(-3)}) {
        SCOPED_TRACE(int(state));
        std::vector<uint8_t> other = Packed(effect);
        other[37] = uint8_t(state);
        Animation packed;
        ASSERT_TRUE(ReadPacked(packed, other));
        EXPECT_EQ(packed.GetState(), Animation::SAMPLED_PARTICLE_SYSTEM);
        Animation packedAgain;
        ASSERT_TRUE(ReadPacked(packedAgain, Packed(packed)));
        EXPECT_EQ(Packed(packedAgain), Packed(packed));
    }
}

TEST_F(AniFileTest, AnUnloadableParticleFrameKeepsOnePictureAcrossRoundTrips)
{
    scenekit::LogCapture log;
    Animation fx;
    fx.AddSprite(new Sprite("pics\\a.tga"));
    fx.CreateSampledParticleSystem(false);
    fx.AddSPSFrame("fx\\missing.fpf", 1.0f);
    fx.state = Animation::SAMPLED_PARTICLE_SYSTEM;
    const std::vector<uint8_t> first = Packed(fx);
    Animation once, twice;
    ASSERT_TRUE(ReadPacked(once, first));
    const std::vector<uint8_t> second = Packed(once);
    ASSERT_TRUE(ReadPacked(twice, second));
    // The frame is shown as its file's picture: one sprite, however often
    // the animation is written and read again.
    EXPECT_EQ(twice.GetSpriteCount(), once.GetSpriteCount());
    EXPECT_EQ(Packed(twice), second);
}

TEST_F(AniFileTest, AParticleStartTimeFarOffSaturatesInsteadOfWrapping)
{
    Animation fx;
    fx.CreateSampledParticleSystem(false);
    fx.AddSPSFrame("fx\\spark.pdc", 1.0f);
    fx.state = Animation::SAMPLED_PARTICLE_SYSTEM;
    ASSERT_NE(fx.GetParticleSystem(), nullptr);
    fx.GetParticleSystem()->startTime = INT64_MAX - 1;
    EXPECT_EQ(fx.GetStartTime(), INT64_MAX / 1000 * 1000);
    fx.GetParticleSystem()->startTime = INT64_MIN + 1;
    EXPECT_EQ(fx.GetStartTime(), -(INT64_MAX / 1000) * 1000);
    fx.GetParticleSystem()->startTime = 1234;
    EXPECT_EQ(fx.GetStartTime(), 1234000);
}

TEST_F(AniFileTest, OneTreePictureSwingsWhateverTheLetterCase)
{
    Animation tree, pair;
    ASSERT_TRUE(ReadPacked(tree, kit::PackedAni(kit::LoopAni({"Graphics\\Common\\Trees\\oak.tga"}, 100))));
    EXPECT_NE(tree.GetTreeSwing(), nullptr);
    ASSERT_TRUE(ReadPacked(pair, kit::PackedAni(kit::LoopAni({"Graphics\\Common\\Trees\\oak.tga", "pics\\a.tga"}, 100))));
    EXPECT_EQ(pair.GetTreeSwing(), nullptr);
}

TEST_F(AniFileTest, TimeBiasMovesTheStartBackWithinOnePlay)
{
    scenekit::SeededRandom seed(7);
    Animation a;
    ASSERT_TRUE(ReadPacked(a, kit::PackedAni(kit::LoopAni({"pics\\a.tga", "pics\\b.tga"}, 100))));
    EXPECT_LE(a.GetStartTime(), clock.Now());
    EXPECT_GE(a.GetStartTime(), clock.Now() - 200000);
    ApplyGfxSetting("TimeBiasAnimationsOnLoad", 0);
    Animation b;
    ASSERT_TRUE(ReadPacked(b, kit::PackedAni(kit::LoopAni({"pics\\a.tga"}, 100))));
    EXPECT_EQ(b.GetStartTime(), kUnsetTime);
}

TEST_F(AniFileTest, PictureNamesOfTheUnlistedKindLeaveTheRegistrySound)
{
    // A file may name a picture with a leading '*' (the names kept out of the
    // bitmap registry); reading and dropping it must not leave a stale entry.
    for (int i = 0; i < 2; ++i) {
        Animation a;
        ASSERT_TRUE(ReadPacked(a, kit::PackedAni(kit::LoopAni({"*odd.tga"}, 50))));
        ASSERT_EQ(a.GetSpriteCount(), 1);
    }
    Animation b;
    ASSERT_TRUE(ReadPacked(b, kit::PackedAni(kit::LoopAni({"pics\\fresh.tga"}, 50))));
    EXPECT_NE(FindBitmap("pics\\fresh.tga", nullptr), nullptr);
    EXPECT_EQ(FindBitmap("*odd.tga", nullptr), nullptr);
}

TEST_F(AniFileTest, UnknownVersionsAndTagsAreRefused)
{
    scenekit::LogCapture log;
    Animation a;
    ASSERT_TRUE(ReadPacked(a, kit::PackedAni(Sample())));
    const std::vector<uint8_t> before = Packed(a);

    EXPECT_FALSE(ReadPacked(a, kit::PackedAni(Sample(), 2)));
    EXPECT_TRUE(log.Contains("Unknown version of .ANI file"));
    EXPECT_FALSE(ReadPacked(a, scenekit::ByteBuilder().Tag("MINA").I32(1).bytes));
    EXPECT_FALSE(ReadLoose(a, kit::LooseAni(Sample(), 7)));
    EXPECT_TRUE(log.Contains("Unknown version of ANI file"));
    EXPECT_EQ(Packed(a), before);

    testkit::TempFolder folder{"tm_test_", true};
    ASSERT_TRUE(folder.Write("v2.ani", kit::PackedAni(Sample(), 2)));
    EXPECT_FALSE(a.Load((folder / "v2.ani").c_str()));
    EXPECT_FALSE(a.Load((folder / "missing.ani").c_str()));
    EXPECT_TRUE(log.Contains("ERROR: Can't open file: " + (folder / "missing.ani")));
    EXPECT_FALSE(a.Load(nullptr));
    EXPECT_EQ(Packed(a), before);
}

TEST_F(AniFileTest, DamagedRecordsAreRefusedWithoutHarm)
{
    scenekit::LogCapture log;
    AniDesc d = Sample();
    d.particles = kit::AniParticles{};
    d.particles->frames.push_back(kit::AniParticleFrame{30, "fx\\spark.pdc"});
    for (const std::vector<uint8_t>& good : {kit::PackedAni(d), kit::PackedAni(d, 0)}) {
        for (size_t n = 0; n < good.size(); ++n) {
            Animation a;
            EXPECT_FALSE(ReadPacked(a, std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)))) << n;
            if (n > 8) { // the body was read as far as it went: its ranges fit what it holds
                EXPECT_LE(a.first, a.GetSpriteCount() - 1);
                EXPECT_LE(a.last, a.GetSpriteCount() - 1);
            }
        }
    }
    EXPECT_TRUE(log.Contains("ERROR: Damaged .ANI record."));
    for (int version = 0; version <= 6; ++version) {
        const std::vector<uint8_t> good = kit::LooseAni(Sample(), version);
        for (size_t n = 4; n < good.size(); ++n) {
            Animation a;
            EXPECT_FALSE(ReadLoose(a, std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n))))
                << "A00" << version << " cut at " << n;
            EXPECT_LE(a.current, a.GetSpriteCount() - 1);
        }
    }
    EXPECT_TRUE(log.Contains("ERROR: Damaged ANI file."));

    // Lying counts and offsets.
    std::vector<uint8_t> lying = kit::PackedAni(Sample());
    lying[38] = 0xFF, lying[39] = 0xFF, lying[40] = 0xFF, lying[41] = 0x7F;
    Animation a;
    EXPECT_FALSE(ReadPacked(a, lying));
    std::vector<uint8_t> looseLying = kit::LooseAni(Sample(), 6);
    looseLying[40] = 0xFF, looseLying[41] = 0xFF, looseLying[42] = 0xFF, looseLying[43] = 0x7F;
    EXPECT_FALSE(ReadLoose(a, looseLying));
    AniDesc wide = Sample();
    wide.step = -0x40000000; // only a byte of it is kept
    ASSERT_TRUE(ReadLoose(a, kit::LooseAni(wide, 6)));
    EXPECT_EQ(a.step, -128);
    std::vector<uint8_t> farOffset = kit::LooseAni(Sample(), 6);
    farOffset[44] = 0xFF, farOffset[45] = 0xFF, farOffset[46] = 0xFF, farOffset[47] = 0x0F;
    EXPECT_FALSE(ReadLoose(a, farOffset));
}

TEST_F(AniFileTest, AFailedNestedRecordEndsTheBodyAndKeepsWhatWasRead)
{
    scenekit::LogCapture log;
    AniDesc bare = Sample();
    bare.map.reset();
    bare.colorKeys.clear();
    // The map's flag comes after the sprites, followed by the four render
    // bytes and the two flags of the colours and the particles.
    const size_t mapFlag = kit::PackedAni(bare).size() - 7;
    std::vector<uint8_t> broken = kit::PackedAni(Sample());
    ASSERT_EQ(broken[mapFlag], 1);
    broken[mapFlag + 1] = 3; // the map's version
    Animation a;
    EXPECT_TRUE(ReadPacked(a, broken));
    EXPECT_TRUE(log.Contains("Unknown version of transparency map"));
    EXPECT_EQ(a.GetSpriteCount(), 2);
    EXPECT_EQ(a.GetTransparencyMap(), nullptr);
    EXPECT_EQ(a.GetVertexColors(), nullptr);
    EXPECT_EQ(a.blend, 0); // the render bytes after the map were not read
}

} // namespace
