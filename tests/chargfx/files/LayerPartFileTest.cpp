// Cached character containers: the loader, the chunk walk in every order the
// format allows, characters made from the character chunk with the event
// frames and properties of every container applied, and damaged containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/builder/LayerPartBuilder.h"
#include "chargfx/files/LayerPartFile.h"
#include "chargfx/types/FrameSource.h"
#include "tests/chargfx/CharKit.h"
#include "tools/kit/chargfx/LayerPartWriter.h"

using kit::ContainerChunk;

namespace {

class LayerParts : public charkit::CharTypeTest {
protected:
    // Goes through a real file, so the loader is tested along with the walk. The result is null
    // when the loader refuses the bytes. The default name matters, as a character made from the
    // container is named after its file.
    std::shared_ptr<LayerPartFile> Load(const std::vector<uint8_t>& bytes, const std::string& name = "part.lp2")
    {
        work.Write(name, bytes);
        return std::shared_ptr<LayerPartFile>(LoadLayerPartFile(name.c_str()));
    }

    charkit::WorkingFolder work;
};

// Three bytes put the first chunk at a known place: one type byte, four length bytes and these
// three make 8, so its length is at bytes 8 to 11 and its type at 12.
const std::vector<uint8_t> kFrames = {1, 2, 3};

// A frame source that names no pictures.
class NoFrames : public FrameSource {
public:
    Bitmap* GetBitmapById(int, Rect*) override { return nullptr; }
    bool UsesIds() override { return false; }
    int GetBitmapId(const char*) override { return -1; }
};

ContainerChunk CharacterChunk()
{
    // The record brings one event frame and one property of its own, which the chunks below partly
    // repeat.
    kit::CharDesc c = charkit::SmallChar();
    c.eventFrames = {{2, 1}};
    c.properties = {{3, 30}};
    return ContainerChunk{207, kit::PackedChr(c, 1)};
}
// (2, 1) repeats the pair in the character record and must not be added again; (5, 5) is new.
ContainerChunk EventChunk() { return ContainerChunk{11, kit::PairList({{2, 1}, {5, 5}})}; }
// Move 3 has the value 30 in the character record already. The second value, 31, shows that
// properties are appended without a check for duplicates.
ContainerChunk PropertyChunk() { return ContainerChunk{93, kit::PairList({{3, 31}, {7, 70}})}; }

// Keeps list order and duplicates, as both are what the tests compare.
std::vector<int32_t> PropertyMoves(const CharGfxType& type)
{
    std::vector<int32_t> moves;
    for (const MoveProperty& p : type.properties)
        moves.push_back(p.move);
    return moves;
}

} // namespace

TEST_F(LayerParts, EveryChunkOrderGivesTheCharacterAndItsLists)
{
    // next_permutation returns false after the last order, so the list has to start sorted for the
    // loop to reach all six.
    std::vector<int> order = {0, 1, 2};
    do {
        std::vector<ContainerChunk> chunks;
        for (int i : order)
            chunks.push_back(i == 0 ? EventChunk() : i == 1 ? CharacterChunk() : PropertyChunk());
        auto file = Load(kit::Container(kFrames, chunks));
        ASSERT_NE(file, nullptr);
        // data leaves out the leading type byte, so its index 0 is the low byte of the length.
        EXPECT_EQ(file->data[0], 3); // byte 1: the frame section's length
        std::unique_ptr<CharacterGfx> character(file->CreateCharacterGfx(nullptr));
        ASSERT_NE(character, nullptr) << order[0] << order[1] << order[2];
        ASSERT_NE(character->type, nullptr);
        EXPECT_STREQ(character->name, "part.lp2");
        EXPECT_EQ(character->type->GetCreatureType(), 5);
        // Creating the character does not apply the other chunks: it has just the event frame of
        // its record until ApplyChunks runs.
        EXPECT_EQ(character->type->eventFrames.count, 1);
        file->ApplyChunks(character.get());
        // (2, 1) is there already; the properties are appended.
        EXPECT_EQ(character->type->eventFrames.count, 2);
        EXPECT_TRUE(character->type->HasEventFrame(5, 5));
        EXPECT_EQ(PropertyMoves(*character->type), (std::vector<int32_t>{3, 3, 7}));
        // The search stops at the first match, so the value of the character record wins over the
        // appended 31.
        EXPECT_EQ(*character->type->FindProperty(3), 30);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(LayerParts, TheFirstContainerWithACharacterGivesItAndAllApplyTheirChunks)
{
    auto first = Load(kit::Container(kFrames, {PropertyChunk()}), "a.lp2");
    // The property chunk comes before the character chunk, so the walk has to pass it to find the
    // character.
    auto second = Load(kit::Container(kFrames, {ContainerChunk{93, kit::PairList({{9, 9}})}, CharacterChunk()}),
                       "b.lp2");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->CreateCharacterGfx(nullptr), nullptr);
    LayerPartBuilder builder;
    // The order of adding is the order in which the chunks are applied: 3 from the record, then 3
    // and 7 from the first container, then 9 from the second.
    builder.AddFile(first);
    builder.AddFile(second);
    Ptr<FrameSource> frames(new NoFrames);
    std::unique_ptr<CharacterGfx> character(builder.CreateCharacterGfx(frames));
    EXPECT_EQ(frames->refCount, 1); // held only while the builder ran
    ASSERT_NE(character, nullptr);
    EXPECT_STREQ(character->name, "b.lp2");
    EXPECT_EQ(PropertyMoves(*character->type), (std::vector<int32_t>{3, 3, 7, 9}));
    LayerPartBuilder none;
    none.AddFile(first);
    EXPECT_EQ(none.CreateCharacterGfx(nullptr), nullptr);
}

TEST_F(LayerParts, ContainersWithoutAUsableCharacterChunk)
{
    // Exactly five bytes: a container without chunks.
    auto tiny = Load({18, 0, 0, 0, 0});
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->CreateCharacterGfx(nullptr), nullptr);
    // Used by the cases to the end of the test, so its lists add up: no event frames at first, two
    // after the unknown chunk case, and no more than that afterwards.
    CharacterGfx holder;
    holder.type = new CharGfxType(uint16_t(5));
    holder.type->releaseMode = 1; // in no cache
    tiny->ApplyChunks(&holder);
    EXPECT_EQ(holder.type->properties.count, 0);

    // An unknown chunk before the character ends the walk; ApplyChunks stops there too.
    auto unknown = Load(kit::Container(kFrames, {EventChunk(), ContainerChunk{50, {1}}, CharacterChunk(), PropertyChunk()}));
    EXPECT_EQ(unknown->CreateCharacterGfx(nullptr), nullptr);
    unknown->ApplyChunks(&holder);
    // The event chunk stands before the unknown one, so its two pairs are applied; the property
    // chunk behind it is not reached.
    EXPECT_EQ(holder.type->eventFrames.count, 2);
    EXPECT_EQ(holder.type->properties.count, 0);
    unknown->ApplyChunks(nullptr);

    // Frames without chunks (garment layer parts): a closing chunk ends a
    // walk that trusts the lengths inside the file; a file written without
    // it still reads.
    const auto trustingWalkStaysInside = [](const std::vector<uint8_t>& bytes) {
        const auto u32 = [&](size_t at) {
            // Little-endian. The bytes are widened to unsigned before the shift, so a high byte of
            // 0x80 or more does not overflow a signed int.
            return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24;
        };
        size_t at = 5;
        for (uint32_t n = u32(1); n != 0;) {
            // A chunk length counts from its type byte, so adding it to that position lands on the
            // length of the next chunk.
            at += n;
            // Five bytes are a chunk header: four of length and one of type.
            if (at + 5 > bytes.size())
                return false;
            n = u32(at);
            at += 4;
            // The type 0 of the closing chunk is none of the three known ones, so the walk stops
            // there.
            if (bytes[at] != 11 && bytes[at] != 93 && bytes[at] != 207)
                break;
        }
        return true;
    };
    const kit::LayerPartDesc garment = kit::SyntheticLayerPart(0, 0, kit::SyntheticPartMoves(0), 2, 1, 0x07E0, false);
    for (const std::vector<uint8_t>& bytes : {kit::Container(kFrames, {}), kit::LayerPart(garment)}) {
        // Makes sure that the last five bytes compared next exist.
        ASSERT_GT(bytes.size(), 10u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 5, bytes.end()), std::vector<uint8_t>(5, 0));
        EXPECT_TRUE(trustingWalkStaysInside(bytes));
        auto file = Load(bytes);
        EXPECT_EQ(file->CreateCharacterGfx(nullptr), nullptr);
        file->ApplyChunks(&holder);
    }
    EXPECT_EQ(kit::Container(kFrames, {}).size(), 5 + kFrames.size() + 5);
    // The image ends right behind its three frame bytes, so there is no header to read at 8.
    auto unclosed = Load({18, 3, 0, 0, 0, 1, 2, 3});
    ASSERT_NE(unclosed, nullptr);
    EXPECT_EQ(unclosed->CreateCharacterGfx(nullptr), nullptr);
    unclosed->ApplyChunks(&holder);
    EXPECT_EQ(holder.type->properties.count, 0);

    // A frame section length of 0: the chunks are never reached.
    auto hidden = Load(kit::Container({}, {CharacterChunk()}));
    EXPECT_EQ(hidden->CreateCharacterGfx(nullptr), nullptr);

    // A damaged character record, or one with lists that lie.
    ContainerChunk cut = CharacterChunk();
    // Cut before the container is built around it, so the fault lies in the packed record and not
    // in the frame section.
    cut.payload.resize(cut.payload.size() / 2);
    auto damaged = Load(kit::Container(kFrames, {cut}));
    EXPECT_EQ(damaged->CreateCharacterGfx(nullptr), nullptr);
    // The last four bytes read as 0x7FFFFFFF, with no pairs behind them. Nothing may be added, so
    // the count stays at the two from before.
    auto lying = Load(kit::Container(kFrames, {ContainerChunk{11, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}}}));
    lying->ApplyChunks(&holder);
    EXPECT_EQ(holder.type->eventFrames.count, 2);
}

TEST_F(LayerParts, ChunkLengthsThatLeaveTheImageEndTheWalk)
{
    std::vector<uint8_t> bytes = kit::Container(kFrames, {EventChunk(), CharacterChunk()});
    // Two values that are negative as signed numbers, one far past the end, and 2, which stays
    // inside the image but puts the next header into the middle of the event list.
    for (uint32_t n : {0xFFFFFFFFu, 0x80000000u, 100000u, 2u}) {
        std::vector<uint8_t> damaged = bytes;
        for (int i = 0; i < 4; ++i)
            damaged[8 + size_t(i)] = uint8_t(n >> (8 * i)); // the first chunk's length
        auto file = Load(damaged);
        ASSERT_NE(file, nullptr);
        std::unique_ptr<CharacterGfx> character(file->CreateCharacterGfx(nullptr));
        EXPECT_EQ(character, nullptr) << n;
    }
    std::vector<uint8_t> section = bytes;
    // Just the low byte of the length changes.
    section[1] = 0xF0; // the frame section runs past the end
    EXPECT_EQ(Load(section)->CreateCharacterGfx(nullptr), nullptr);
}

TEST_F(LayerParts, LoaderRefusesWhatIsNotAContainer)
{
    EXPECT_EQ(LoadLayerPartFile("missing.lp2"), nullptr);
    EXPECT_EQ(LoadLayerPartFile(nullptr), nullptr);
    EXPECT_EQ(Load({}), nullptr);
    // Four bytes are one short of the smallest container; the next case has the right size but the
    // wrong type byte.
    EXPECT_EQ(Load({18, 0, 0, 0}), nullptr);
    EXPECT_EQ(Load({17, 0, 0, 0, 0}), nullptr);
    work.Write("inner/x.lp2", {18, 0, 0, 0, 0});
    // The path leads to a file that exists, so the refusal is due to the parent folder step in the
    // name.
    EXPECT_EQ(LoadLayerPartFile("inner\\..\\inner\\x.lp2"), nullptr);
    std::unique_ptr<LayerPartFile> file(LoadLayerPartFile("inner\\x.lp2"));
    ASSERT_NE(file, nullptr);
    // The size counts the type byte, unlike data.
    EXPECT_EQ(file->GetSize(), 5u);
    EXPECT_EQ(file->refCount, 1);
}
