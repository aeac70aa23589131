// The loose character files "C000" to "C003" and their type records "T000"
// to "T004": read from the kit's independent writer, "C003" written back byte
// for byte, the old layout converted, damaged files refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/types/AnimationTypes.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "scene/LooseIO.h"
#include "tests/chargfx/CharKit.h"
#include "tests/scene/KitLog.h"

using charkit::SmallChar;

namespace {

// Both helpers store the bytes as a real file and read it through a handle, then hand back the
// final file position, which lets a test check how many bytes a reader consumed.
class CharLooseFile : public charkit::CharTypeTest {
protected:
    // Writes the bytes and reads them into the type through the archive file interface.
    bool Read(CharGfxType& type, const std::vector<uint8_t>& bytes, DWORD* end = nullptr)
    {
        work.Write("c.chr", bytes);
        HANDLE file = LHFS::CreateFile("c.chr", GENERIC_READ);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const bool ok = type.ReadLoose(file);
        // The position has to be taken while the handle is still open.
        if (end)
            *end = loose::Tell(file);
        LHFS::CloseHandle(file);
        return ok;
    }
    // Reads a type record by itself, with no character file around it, so the end position equals
    // the size of the record.
    bool ReadRecord(CharGfxType& type, const std::vector<uint8_t>& bytes, DWORD* end)
    {
        work.Write("t.rec", bytes);
        HANDLE file = LHFS::CreateFile("t.rec", GENERIC_READ);
        const bool ok = type.ReadTypeRecord(file);
        *end = loose::Tell(file);
        LHFS::CloseHandle(file);
        return ok;
    }

    charkit::WorkingFolder work;
};

// The old table: 120 one-frame animations, entry i at x = i.
kit::CharDesc OldLayout(size_t entries)
{
    kit::CharDesc c;
    // The position x = i marks each entry with its old index. After the conversion, the x of a
    // move tells which old entry it came from.
    for (size_t i = 0; i < entries; ++i) {
        kit::AniDesc a = kit::LoopAni({"pics\\old.tga", "pics\\old.tga", "pics\\old.tga"}, 10);
        a.x = int32_t(i);
        // The three sprites stand at (0, 0), (10, 1) and (20, 2), so a reversed copy can be
        // recognised by its first sprite, and the distance from first to last is 20.
        for (int f = 0; f < 3; ++f)
            a.frames[size_t(f)].x = f * 10, a.frames[size_t(f)].y = f;
        c.animations.push_back(a);
    }
    c.defaultX = 3;
    // Left and right are swapped on purpose, to tell a reader that puts the rect in order from one
    // that keeps it as stored.
    c.baseRect = {10, 0, 0, 5};
    c.stepX[2] = 6;
    return c;
}

} // namespace

TEST_F(CharLooseFile, C003ReadsEverythingAndIsWrittenBackByteForByte)
{
    const kit::CharDesc c = SmallChar();
    // The numbers are the version of the character file and that of its type record. The writer
    // produces this pair, "C003" with "T004", so no other source could compare equal byte for byte
    // at the end.
    const std::vector<uint8_t> bytes = kit::LooseChr(c, 3, 4);
    CharGfxType type(uint16_t(0xFFFF));
    ASSERT_TRUE(Read(type, bytes));
    EXPECT_EQ(type.GetCreatureType(), 5);
    ASSERT_EQ(type.GetMoveCount(), 24);
    EXPECT_NE(type.GetMoveAnimation(3), nullptr);
    EXPECT_EQ(type.GetMoveAnimation(4), nullptr);
    EXPECT_EQ(type.properties.count, 2);
    EXPECT_EQ(type.eventFrames.count, 2);
    EXPECT_EQ(type.layerZ[3], 4);
    EXPECT_EQ(type.shortStepX[1], 5);
    EXPECT_EQ(type.defaultY, 200);
    EXPECT_GT(type.memorySize, 2400u);

    work.Write("out.chr", {});
    HANDLE out = CreateFileA("out.chr", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_TRUE(type.WriteLoose(out));
    // The file was opened with share mode 0, so it has to be closed before it can be opened again
    // for the comparison.
    CloseHandle(out);
    EXPECT_EQ(testkit::ReadFileBytes("out.chr"), bytes);
}

// The "C003" writer leaves particle pictures (".pdc") out as the packed one
// does: the frames after them move down, and what was written reads back to
// the same frames.
TEST_F(CharLooseFile, LeftOutParticlePicturesKeepTheFrames)
{
    struct Case {
        std::vector<std::string> pictures;
        int32_t current, first, last, wantCurrent, wantFirst, wantLast;
    };
    // A frame becomes the number of kept pictures before it, but at most the last kept index. In
    // the first case frames 1, 0, 2 become 0, 0, 1. In the second, frame 2 has two kept pictures
    // before it and is limited to 1. The extension matches in either case.
    const Case cases[] = {
        {{"fx\\spark.pdc", "pics\\a.tga", "pics\\b.tga"}, 1, 0, 2, 0, 0, 1},
        {{"pics\\a.tga", "pics\\b.tga", "fx\\SPARK.PDC"}, 2, 1, 2, 1, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pictures.front());
        kit::CharDesc c = SmallChar();
        kit::AniDesc& a = *c.animations[3];
        a.frames.clear();
        for (const std::string& picture : k.pictures)
            a.frames.push_back(kit::AniFrame{picture});
        a.current = k.current, a.first = k.first, a.last = k.last, a.state = 3;
        CharGfxType once(uint16_t(0xFFFF)), twice(uint16_t(0xFFFF));
        ASSERT_TRUE(Read(once, kit::LooseChr(c, 3, 4)));
        work.Write("out.chr", {});
        // The same name serves both cases; CREATE_ALWAYS empties the file, so no tail of a longer
        // earlier result remains.
        HANDLE out = CreateFileA("out.chr", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_TRUE(once.WriteLoose(out));
        CloseHandle(out);
        const std::vector<uint8_t> written = testkit::ReadFileBytes("out.chr");
        ASSERT_TRUE(Read(twice, written));
        const Animation* back = twice.GetMoveAnimation(3);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetSpriteCount(), 2);
        EXPECT_EQ((std::vector<int32_t>{back->current, back->first, back->last}),
                  (std::vector<int32_t>{k.wantCurrent, k.wantFirst, k.wantLast}));
        // One type was read with the particle picture and the other without it. Their packed forms
        // agree because the packed writer leaves such pictures out too and moves the frames in the
        // same way.
        EXPECT_EQ(charkit::WritePackedType(twice), charkit::WritePackedType(once));
    }
}

TEST_F(CharLooseFile, WithoutATypeRecordTheTypeHasNoAutomaton)
{
    kit::CharDesc c = SmallChar();
    c.properties.clear();
    CharGfxType type(uint16_t(5));
    // This pair must be gone after the read: the empty list in the file replaces the list of the
    // type.
    type.SetProperty(1, 1);
    // A record version of -1 writes no type record. The automaton that type 5 was constructed with
    // is then dropped, while the 24 moves are still read, so the type is filled but not usable.
    ASSERT_TRUE(Read(type, kit::LooseChr(c, 3, -1)));
    EXPECT_EQ(type.properties.count, 0);
    EXPECT_EQ(type.automat, nullptr);
    EXPECT_EQ(type.animations.count, 24);
    EXPECT_NE(type.animations[3], nullptr);
    EXPECT_FALSE(type.IsUsable());

    CharGfxType plain(uint16_t(0xFFFF));
    ASSERT_TRUE(Read(plain, kit::LooseChr(SmallChar(), 2, 2)));
    EXPECT_EQ(plain.properties.count, 0); // "C002" has no properties
    EXPECT_EQ(plain.eventFrames.count, 0); // nor does "T002"
    EXPECT_EQ(plain.layerZ[7], 8);
}

TEST_F(CharLooseFile, TypeRecordVersionsTakeTheirBytes)
{
    kit::CharDesc c = SmallChar();
    c.baseRect = {10, 0, 0, 5};
    struct Case {
        int version;
        DWORD size;
        int32_t events;
        int32_t depth7;
    };
    // The sizes are summed by part: 192 is six step arrays of eight 4-byte values, and the 32 from
    // version 2 on holds the eight layer depths. An event frame takes 16 bytes in version 3 and 8
    // in version 4, so two of them make 288 against 272 bytes in total.
    for (const Case& k : {Case{0, 4 + 192 + 24, 0, 0}, Case{1, 4 + 96 + 192 + 24, 0, 8},
                          Case{2, 4 + 32 + 192 + 24, 0, 8}, Case{3, 4 + 4 + 2 * 16 + 32 + 192 + 24, 2, 8},
                          Case{4, 4 + 4 + 2 * 8 + 32 + 192 + 24, 2, 8}}) {
        CharGfxType type(uint16_t(5));
        type.AddEventFrame(2, 1); // the same pair again is dropped
        DWORD end = 0;
        ASSERT_TRUE(ReadRecord(type, kit::LooseTypeRecord(c, k.version), &end)) << k.version;
        EXPECT_EQ(end, k.size) << k.version;
        // Versions 0 to 2 store no event frames, so the pair added above remains and the count is
        // 1.
        EXPECT_EQ(type.eventFrames.count, k.events ? k.events : 1) << k.version;
        EXPECT_EQ(type.layerZ[7], k.depth7) << k.version;
        EXPECT_EQ(type.fightStepY[7], -3) << k.version;
        // The record's rect is put in order.
        EXPECT_EQ((std::vector<int32_t>{type.baseLeft, type.baseTop, type.baseRight, type.baseBottom}),
                  (std::vector<int32_t>{0, 0, 10, 5}))
            << k.version;
    }
}

TEST_F(CharLooseFile, OldLayoutBecomesCreatureTypeZero)
{
    CharGfxType type(uint16_t(0xFFFF));
    ASSERT_TRUE(Read(type, kit::LooseChr(OldLayout(120), 1)));
    EXPECT_EQ(type.GetCreatureType(), 0);
    // The result has 14 blocks of 8 directions, 112 moves, from an old table of 15 such blocks.
    ASSERT_EQ(type.GetMoveCount(), 112);
    // "C001" keeps its rect as stored.
    EXPECT_EQ((std::vector<int32_t>{type.baseLeft, type.baseTop, type.baseRight, type.baseBottom}),
              (std::vector<int32_t>{10, 0, 0, 5}));
    EXPECT_EQ(type.stepX[2], 6);
    EXPECT_EQ(type.defaultX, 3);
    // Each entry is the first old index for a new block. Move 83 is block 10, direction 3, and
    // comes from old entry 32 + 3 = 35. Old blocks 88 and 112 serve twice, once forward and once
    // reversed; the old blocks at 8, 40 and 104 are not taken over.
    const int32_t sources[14] = {0, 56, 64, 72, 80, 88, 88, 112, 112, 48, 32, 96, 16, 24};
    for (int block = 0; block < 14; ++block) {
        for (int d = 0; d < 8; ++d) {
            const Animation* a = type.GetMoveAnimation(block * 8 + d);
            ASSERT_NE(a, nullptr) << block << d;
            const bool reversed = block == 6 || block == 8;
            // Reversed copies are moved by the distance from the first to the last sprite.
            EXPECT_EQ(a->x, sources[block] + d + (reversed ? 20 : 0)) << block << d;
            // Reversing swaps the order of the sprites, not their coordinates: the first one now
            // has x 20 and the last one y 0. Move 51, in block 6, thus stands at 88 + 3 + 20 =
            // 111.
            EXPECT_EQ(a->GetSprite(0)->x1, reversed ? 20 : 0) << block << d;
            EXPECT_EQ(a->GetSprite(2)->y1, reversed ? 0 : 2) << block << d;
        }
    }
    // Sources past the file's count are absent; "C000" has no steps.
    CharGfxType shorter(uint16_t(0xFFFF));
    // A table shorter than 120 entries is accepted. Move 91 is block 11, direction 3, old entry 96
    // + 3 = 99 and the last one present; move 92 would need entry 100 and stays empty.
    ASSERT_TRUE(Read(shorter, kit::LooseChr(OldLayout(100), 0)));
    EXPECT_NE(shorter.GetMoveAnimation(80), nullptr); // old 32
    EXPECT_EQ(shorter.GetMoveAnimation(56), nullptr); // old 112
    EXPECT_EQ(shorter.GetMoveAnimation(64), nullptr); // reversed old 112
    EXPECT_NE(shorter.GetMoveAnimation(91), nullptr); // old 99
    EXPECT_EQ(shorter.GetMoveAnimation(92), nullptr); // old 100
    EXPECT_EQ(shorter.stepX[2], 0);
}

TEST_F(CharLooseFile, DamagedFilesAreRefusedAndChangeNothing)
{
    scenekit::LogCapture log;
    const std::vector<uint8_t> good = kit::LooseChr(SmallChar(), 3, 4);
    // The type starts with values that differ from those in the file, so a partly applied read
    // would show. The reader must therefore finish checking the file before it changes the type.
    auto refused = [&](const std::vector<uint8_t>& bytes, const char* what) {
        CharGfxType type(uint16_t(1));
        type.defaultX = 9;
        type.SetProperty(1, 1);
        EXPECT_FALSE(Read(type, bytes)) << what;
        EXPECT_EQ(type.GetCreatureType(), 1) << what;
        EXPECT_EQ(type.defaultX, 9) << what;
        EXPECT_EQ(type.properties.count, 1) << what;
        EXPECT_EQ(type.animations.count, 0) << what;
    };
    std::vector<uint8_t> tag = good;
    tag[3] = '4';
    refused(tag, "tag");
    EXPECT_TRUE(log.Contains("Unknown version of CHR file"));
    kit::CharDesc c = SmallChar();
    std::vector<uint8_t> record = kit::LooseChr(c, 2, 4);
    const std::vector<uint8_t> t = kit::LooseTypeRecord(c, 4);
    // The record is the last part of the file, so its start is the file size less the record size;
    // the fourth byte there is the version digit of its tag.
    record[record.size() - t.size() + 3] = '9';
    refused(record, "record tag");
    EXPECT_TRUE(log.Contains("Unknown version of CHARGFXTYPE record"));

    // The cuts start at 4 so that the tag stays whole and the refusal comes from the missing data.
    for (size_t n = 4; n < good.size(); n += 11)
        refused(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)), "cut");
    // Counts and offsets that lie.
    std::vector<uint8_t> count = kit::LooseChr(OldLayout(2), 0);
    // The count follows the tag in little-endian order, so these bytes make 0x7FFFFFFF, far more
    // entries than the file holds.
    count[4] = 0xFF, count[5] = 0xFF, count[6] = 0xFF, count[7] = 0x7F;
    refused(count, "old table count");
    std::vector<uint8_t> properties = good;
    // The count 2 becomes 0x40000002. At 8 bytes a pair that is 0x200000010, which in 32 bits
    // wraps to 16, exactly the size of the two real pairs, so a size check must not overflow.
    properties[7] = 0x40;
    refused(properties, "property count");
    std::vector<uint8_t> offset = good;
    // The first table entry (move 0) points past the end.
    const size_t table = 4 + 4 + 2 * 8 + 2 + 8 + 4;
    // This is the high byte of the little-endian entry, which puts the offset at 0x70000000 or
    // beyond.
    offset[table + 3] = 0x70;
    refused(offset, "animation offset");
    kit::CharDesc odd = SmallChar();
    // The layout of this file is intact; the creature type value alone causes the refusal.
    odd.creatureType = 25;
    refused(kit::LooseChr(odd, 2, 4), "creature type");
}
