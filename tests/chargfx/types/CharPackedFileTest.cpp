// The packed character file: both versions from the kit's independent
// writer, written back byte for byte, and damaged files refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "scene/Interactive.h"
#include "tests/chargfx/CharKit.h"
#include "tests/scene/KitLog.h"

using charkit::ReadPackedType;
using charkit::SmallChar;
using charkit::WritePackedType;

namespace {

class CharPackedFile : public charkit::CharTypeTest {};

// Where the event-frame list starts: after the header, the present bytes
// with their animations and the six step arrays.
size_t EventListOffset(const kit::CharDesc& c)
{
    size_t at = 10;
    for (int32_t m = 0; m < kit::CreatureMoveCount(c.creatureType); ++m) {
        at += 1;
        if (size_t(m) < c.animations.size() && c.animations[size_t(m)])
            at += kit::PackedAni(*c.animations[size_t(m)], 1).size();
    }
    return at + 6 * 32;
}

} // namespace

TEST_F(CharPackedFile, ReadsEveryFieldAndWritesVersionOneBack)
{
    const kit::CharDesc c = SmallChar();
    bool ok = false;
    auto type = ReadPackedType(kit::PackedChr(c, 1), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(type->GetCreatureType(), 5);
    ASSERT_EQ(type->GetMoveCount(), 24);
    for (int32_t m = 0; m < 24; ++m)
        EXPECT_EQ(type->GetMoveAnimation(m) != nullptr, m % 3 == 0) << m;
    EXPECT_EQ(type->GetMoveAnimation(3)->GetSprite(0)->GetBitmapName(), std::string("pics\\d3_0.tga"));
    EXPECT_EQ(type->stepX[0], -40);
    EXPECT_EQ(type->shortStepX[1], 5);
    EXPECT_EQ(type->fightStepY[7], -3);
    EXPECT_EQ(type->layerZ[7], 8);
    ASSERT_EQ(type->eventFrames.count, 2);
    EXPECT_EQ(type->eventFrames[1].move, 9);
    ASSERT_EQ(type->extraRecords.count, 3);
    EXPECT_EQ(type->extraRecords[1].count, 0);
    EXPECT_EQ(type->extraRecords[2][1].values[3], 12);
    ASSERT_NE(type->FindProperty(9), nullptr);
    EXPECT_EQ(*type->FindProperty(9), 90);
    EXPECT_EQ(type->defaultY, 200);
    EXPECT_GT(type->memorySize, 2400u);
    EXPECT_EQ(type->deathGraphic, nullptr);
    EXPECT_EQ(WritePackedType(*type), kit::PackedChr(c, 1));
}

TEST_F(CharPackedFile, TheMovesPlayStatesRoundTrip)
{
    kit::CharDesc c = SmallChar();
    int n = 0;
    for (auto& a : c.animations) {
        if (!a)
            continue;
        a->frames.push_back(a->frames[0]);
        a->state = (n % 2) ? 6 : 5, a->current = 1, a->first = 0, a->last = 1, a->step = 1;
        if (n++ % 3 == 0)
            a->colorKeys = {kit::AniColorKey{{0xFF112233u, 0xFF445566u, 0xFFFFFFFFu, 0x80808080u}, 40},
                            kit::AniColorKey{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF00FF00u, 0xFFFFFFFFu}, 60}};
    }
    bool ok = false;
    auto type = ReadPackedType(kit::PackedChr(c, 1), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(WritePackedType(*type), kit::PackedChr(c, 1));
}

// Particle pictures (".pdc") are left out when written: the frames of the
// pictures after them move down with them, so that what was written reads
// back to the same frames and is written again byte for byte. A particle
// system brings back the pictures of its frames after the written sprites
// (here no frame has particles to draw).
TEST_F(CharPackedFile, LeftOutParticlePicturesKeepTheFramesAcrossRoundTrips)
{
    struct Case {
        std::vector<std::string> pictures;
        std::vector<std::string> particleFrames; // none: no particle system
        int32_t current, first, last;
        int wantSprites;
        int32_t wantCurrent, wantFirst, wantLast;
    };
    const Case cases[] = {
        {{"fx\\spark.pdc"}, {}, 0, 0, 0, 0, -1, -1, -1},
        {{"pics\\a.tga", "fx\\SPARK.PDC", "pics\\b.tga"}, {}, 2, 0, 2, 2, 1, 0, 1},
        {{"fx\\spark.pdc", "pics\\a.tga", "pics\\b.tga"}, {}, 1, 0, 2, 2, 0, 0, 1},
        {{"pics\\a.tga", "pics\\b.tga", "fx\\spark.pdc"}, {}, 2, 1, 2, 2, 1, 1, 1},
        // The particle system's current frame is its own.
        {{"pics\\a.tga", "fx\\SPARK.PDC", "pics\\b.tga"}, {"fx\\spark.pdc"}, 2, 1, 2, 3, 2, 2, 1},
        {{"pics\\a.tga", "fx\\spark.pdc", "pics\\b.tga"}, {"fx\\burst.pdc", "fx\\spark.pdc"}, 0, 1, 2, 4, 0, 3, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.pictures.size() << " pictures, " << k.particleFrames.size()
                                        << " particle frames");
        kit::CharDesc c = SmallChar();
        kit::AniDesc& a = *c.animations[3];
        a.frames.clear();
        for (const std::string& picture : k.pictures)
            a.frames.push_back(kit::AniFrame{picture, 0, 0, {}, 100, 8, 8});
        a.current = k.current, a.first = k.first, a.last = k.last, a.state = 3;
        if (!k.particleFrames.empty()) {
            a.particles = kit::AniParticles{};
            for (const std::string& frame : k.particleFrames)
                a.particles->frames.push_back(kit::AniParticleFrame{40, frame});
        }
        bool ok = false;
        auto once = ReadPackedType(kit::PackedChr(c, 1), &ok);
        ASSERT_TRUE(ok);
        const std::vector<uint8_t> written = WritePackedType(*once);
        auto twice = ReadPackedType(written, &ok);
        ASSERT_TRUE(ok);
        const Animation* back = twice->GetMoveAnimation(3);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetSpriteCount(), k.wantSprites);
        EXPECT_EQ((std::vector<int32_t>{back->current, back->first, back->last}),
                  (std::vector<int32_t>{k.wantCurrent, k.wantFirst, k.wantLast}));
        EXPECT_EQ(WritePackedType(*twice), written);
    }
}

TEST_F(CharPackedFile, VersionZeroEndsAfterTheDefaultPositionVersionOneAlwaysHasTheDeathByte)
{
    kit::CharDesc c = SmallChar();
    const std::vector<uint8_t> v0 = kit::PackedChr(c, 0), v1 = kit::PackedChr(c, 1);
    EXPECT_EQ(v1.size(), v0.size() + 1);
    EXPECT_EQ(v1.back(), 0);
    bool ok = false;
    ReadPackedType(v0, &ok);
    EXPECT_TRUE(ok);
    // A version-0 file followed by more bytes leaves them unread.
    std::vector<uint8_t> longer = v0;
    longer.push_back(0x55);
    kit::SpanReader reader(longer);
    CharGfxType type(uint16_t(0));
    EXPECT_TRUE(type.ReadPacked(reader, nullptr));
    EXPECT_EQ(reader.Remaining(), 1u);

    // Version 1 with a death animation: a graphic of the animation and a light.
    c.death = kit::LoopAni({"pics\\dead.tga", "pics\\dead2.tga"}, 50);
    auto dying = ReadPackedType(kit::PackedChr(c, 1), &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(dying->deathGraphic, nullptr);
    EXPECT_EQ(dying->deathGraphic->GetAnimationCount(), 2);
    EXPECT_EQ(dying->deathGraphic->GetAnimation(0)->GetSpriteCount(), 2);
    EXPECT_EQ(WritePackedType(*dying), kit::PackedChr(c, 1));
}

TEST_F(CharPackedFile, BaseRectIsPutInOrder)
{
    kit::CharDesc c = SmallChar();
    c.baseRect = {10, 20, 0, 5};
    auto type = ReadPackedType(kit::PackedChr(c, 1));
    EXPECT_EQ((std::vector<int32_t>{type->baseLeft, type->baseTop, type->baseRight, type->baseBottom}),
              (std::vector<int32_t>{0, 5, 10, 20}));
}

TEST_F(CharPackedFile, TypeFiveWritesTwentyFourPresentBytesWhateverItHolds)
{
    CharGfxType bare(uint16_t(5)); // no animation table at all
    const std::vector<uint8_t> bytes = WritePackedType(bare);
    ASSERT_GE(bytes.size(), 10u + 24 + 4);
    for (size_t i = 10; i < 34; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes, kit::PackedChr(kit::CharDesc{}, 1));
}

TEST_F(CharPackedFile, ListOfAnotherVersionIsSkippedAndTheRestRead)
{
    kit::CharDesc c = SmallChar();
    c.eventFramesVersion = 1; // the list stops after its version
    c.propertiesVersion = 7;
    CharGfxType type(uint16_t(0));
    type.AddEventFrame(40, 4);
    type.SetProperty(1, 11);
    const std::vector<uint8_t> bytes = kit::PackedChr(c, 1);
    kit::SpanReader reader(bytes);
    ASSERT_TRUE(type.ReadPacked(reader, nullptr));
    ASSERT_EQ(type.eventFrames.count, 1);
    EXPECT_EQ(type.eventFrames[0].move, 40);
    ASSERT_EQ(type.properties.count, 1);
    EXPECT_EQ(type.properties[0].value, 11);
    EXPECT_EQ(type.layerZ[0], 1); // read right after the short list
    EXPECT_EQ(type.defaultX, 100);
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST_F(CharPackedFile, RefusalsLeaveTheTypeAsItWas)
{
    scenekit::LogCapture log;
    const kit::CharDesc c = SmallChar();
    const std::vector<uint8_t> good = kit::PackedChr(c, 1);
    auto expectUnchanged = [](const std::vector<uint8_t>& bytes, const char* what) {
        CharGfxType type(uint16_t(1));
        type.defaultX = 7;
        type.AddEventFrame(1, 1);
        kit::SpanReader reader(bytes);
        EXPECT_FALSE(type.ReadPacked(reader, nullptr)) << what;
        EXPECT_EQ(type.GetCreatureType(), 1) << what;
        EXPECT_EQ(type.animations.count, 0) << what;
        EXPECT_EQ(type.defaultX, 7) << what;
        EXPECT_EQ(type.eventFrames.count, 1) << what;
        EXPECT_EQ(type.memorySize, CharGfxType::kBareMemorySize) << what;
    };
    std::vector<uint8_t> magic = good;
    magic[0] = 'X';
    expectUnchanged(magic, "magic");
    EXPECT_FALSE(log.Contains("CHR")); // a foreign file is refused silently

    std::vector<uint8_t> version = good;
    version[4] = 2;
    expectUnchanged(version, "version");
    EXPECT_TRUE(log.Contains("Unknown version of .CHR file"));

    kit::CharDesc odd = c;
    odd.creatureType = 20;
    expectUnchanged(kit::PackedChr(odd, 1, 0), "creature type");

    // Cut anywhere, the file is refused whole.
    for (size_t n = 4; n < good.size(); n += 7)
        expectUnchanged(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)), "cut");
    EXPECT_TRUE(log.Contains("ERROR: Damaged .CHR file."));

    // Counts that claim more than the file holds.
    const size_t at = EventListOffset(c);
    ASSERT_EQ(good[at + 4], 2); // the count of two event frames
    for (uint32_t huge : {0x7FFFFFFFu, 0x80000000u, 1000000u}) {
        std::vector<uint8_t> damaged = good;
        for (int i = 0; i < 4; ++i)
            damaged[at + 4 + size_t(i)] = uint8_t(huge >> (8 * i));
        expectUnchanged(damaged, "event count");
    }
}
