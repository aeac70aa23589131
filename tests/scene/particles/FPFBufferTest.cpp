// FPFBuffer records: ".fpf" files, loading and conversion, the shared-buffer
// registry and the binding of shapes to an owner's bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "foundation/Stream/MemoryWriter.h"
#include "foundation/Stream/SerialReader.h"
#include "scene/particles/FPFBuffer.h"
#include "scene/GfxIni.h"
#include "scene/particles/PDCParticles.h"
#include "tests/scene/ParticleTestSupport.h"
#include "tools/kit/scene/PDCWriter.h"

using namespace particle_test;

namespace {

// Reads from a byte vector.
class VectorReader : public SerialReader {
public:
    // Only a reference is kept, so the vector must outlive the reader. The tests therefore always
    // pass a named vector, not a temporary.
    explicit VectorReader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
    bool Read(void* out, DWORD n) override
    {
        // pos never passes the end, because it moves only after this check, so the unsigned
        // subtraction can't wrap. A read that doesn't fit copies nothing and leaves pos where it
        // was.
        if (bytes.size() - pos < n)
            return false;
        std::memcpy(out, bytes.data() + pos, n);
        pos += n;
        return true;
    }

private:
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
};

std::vector<uint8_t> Bytes(FPFBuffer& b)
{
    MemoryWriter w;
    EXPECT_TRUE(b.Serialize(w));
    const ByteBuffer& buf = w.GetBuffer();
    // Copied out because the writer and its buffer end with this function.
    return std::vector<uint8_t>(buf.GetData(), buf.GetData() + buf.GetSize());
}

// Three particles using the sprite numbers 0, 1 and 1. They match the two bitmaps of the fixture's
// owner and lead to two shapes, one for each number and not one for each particle.
PDCWriter SmallFrame()
{
    return PDCWriter(3)
        .VectorArray("position", {{0, 0, 0}, {5, 5, 0}, {-5, 2, 0}})
        .IntArray("spriteNumPP", {0, 1, 1})
        .DoubleArray("opacityPP", {1, 0.5, 0.25});
}

class FPFBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGfxSettingsForTesting();
        // Two bitmaps of different sizes, so a shape bound to the wrong sprite can be noticed. The
        // context only points to the owner.
        owner.reset(MakeOwner({{8, 8}, {4, 6}}));
        context.owner = owner.get();
    }
    // Runs before the fixture's members are destroyed, so the global buffers are dropped while the
    // owner still exists. The settings go back too, since some tests turn on WriteFPF.
    void TearDown() override
    {
        ResetFPFBuffersForTesting();
        ResetGfxSettingsForTesting();
    }

    // A buffer converted from SmallFrame, not registered.
    std::unique_ptr<FPFBuffer> Converted()
    {
        const std::string pdc = dir.File("small.pdc");
        EXPECT_TRUE(SmallFrame().WriteFile(pdc));
        auto b = std::make_unique<FPFBuffer>(nullptr, nullptr, 0, nullptr);
        EXPECT_TRUE(b->LoadFromParticleFrame(pdc.c_str(), &context));
        return b;
    }

    TempDir dir{true};
    std::unique_ptr<Animation> owner;
    FPFLoadContext context;
};

} // namespace

TEST(MakeFPFName, Cases)
{
    // The ending ".pdc" is replaced only if at least two characters come before it: "ab.pdc"
    // becomes "ab.fpf", but "a.pdc" becomes "a.pdc.fpf". With another ending, or none, ".fpf" is
    // simply added.
    const std::pair<const char*, const char*> cases[] = {
        {"x\\fire01.pdc", "x\\fire01.fpf"}, {"frame_12", "frame_12.fpf"}, {"ab.x", "ab.x.fpf"},
        {"a.pdcx", "a.pdcx.fpf"},           {"a.pdc", "a.pdc.fpf"},       {"ab.pdc", "ab.fpf"},
        {"", ".fpf"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(MakeFPFName(in), out) << in;
}

TEST_F(FPFBufferTest, FileRoundTripKeepsStreamShapesAndSpriteNumbers)
{
    auto b = Converted();
    ASSERT_GT(b->GetSize(), 0u);
    ASSERT_EQ(b->GetShapeCount(), 2);
    Rect r;
    ASSERT_TRUE(b->GetBoundingRect(r));
    const auto bytes = Bytes(*b);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FPFB");

    FPFBuffer copy(nullptr, nullptr, 0, nullptr);
    VectorReader reader(bytes);
    ASSERT_TRUE(copy.Deserialize(reader));
    ASSERT_EQ(copy.GetSize(), b->GetSize());
    EXPECT_EQ(std::memcmp(copy.GetData(), b->GetData(), b->GetSize()), 0);
    EXPECT_EQ(copy.GetCachedRect(), r);
    // A cached rectangle out of the shapes' range is not trusted.
    auto farRect = bytes;
    // The header takes 12 bytes, with the version at 4 and the stream size at 8; the stream
    // follows and then the rectangle.
    const size_t rectAt = 12 + b->GetSize();
    for (int i = 0; i < 4; ++i)
        farRect[rectAt + size_t(i)] = uint8_t(0x80000001u >> (8 * i));
    FPFBuffer distrusted(nullptr, nullptr, 0, nullptr);
    VectorReader farReader(farRect);
    ASSERT_TRUE(distrusted.Deserialize(farReader));
    EXPECT_FALSE(distrusted.GetCachedRect().IsValid());
    ASSERT_EQ(copy.GetShapeCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const Sprite* a = (*b->GetShapes())[size_t(i)];
        const Sprite* c = (*copy.GetShapes())[size_t(i)];
        EXPECT_EQ(c->bitmap, nullptr); // stored without bitmap
        EXPECT_EQ(c->bitmapId, a->bitmapId);
        EXPECT_EQ(c->x1, a->x1);
        EXPECT_EQ(c->y1, a->y1);
    }
    // The owner's bitmaps come back through the sprite numbers.
    ASSERT_TRUE(copy.RegisterSprites(owner.get()));
    // The sprite number stored with each shape is the index of the owner's sprite whose bitmap it
    // gets.
    for (Sprite* s : *copy.GetShapes())
        EXPECT_EQ(s->bitmap, owner->GetSprite(s->bitmapId)->bitmap);
}

TEST_F(FPFBufferTest, DamagedFilesAreRefusedAndChangeNothing)
{
    auto b = Converted();
    const auto good = Bytes(*b);
    CapturedLog log;
    FPFBuffer target(nullptr, nullptr, 0, nullptr);

    auto wrongMagic = good;
    wrongMagic[0] = 'X';
    VectorReader r1(wrongMagic);
    EXPECT_FALSE(target.Deserialize(r1));
    // Without the right magic the file isn't taken for an FPF file of another version, so that
    // message must not appear.
    EXPECT_FALSE(log.Has("Unknown version"));

    auto version = good;
    version[4] = 1;
    VectorReader r2(version);
    EXPECT_FALSE(target.Deserialize(r2));
    EXPECT_TRUE(log.Has("Unknown version of .FPF file"));

    auto lyingSize = good;
    // The size field becomes 0x7FFFFFFF, about 2 GB, while the file holds only a few bytes of
    // stream.
    lyingSize[8] = lyingSize[9] = lyingSize[10] = 0xFF;
    lyingSize[11] = 0x7F;
    VectorReader r3(lyingSize);
    EXPECT_FALSE(target.Deserialize(r3));

    // Every cut before the shape table fails.
    const size_t tableStart = good.size() - 4 - 4 * 2;
    // Steps of three shorten the loop and still reach every position within a four-byte field.
    for (size_t cut = 0; cut < tableStart; cut += 3) {
        std::vector<uint8_t> part(good.begin(), good.begin() + ptrdiff_t(cut));
        VectorReader r(part);
        EXPECT_FALSE(target.Deserialize(r)) << cut;
    }
    // One target went through all the refusals, so anything a failed read had stored would be
    // visible here.
    EXPECT_EQ(target.GetSize(), 0u);
    EXPECT_EQ(target.GetShapes(), nullptr);

    // A file of the older layout, without the shape table, still reads.
    std::vector<uint8_t> older(good.begin(), good.begin() + ptrdiff_t(tableStart));
    VectorReader r4(older);
    ASSERT_TRUE(target.Deserialize(r4));
    EXPECT_EQ(target.GetShapeCount(), 2);
    // -1 means that no sprite number was stored. Binding then falls back to the owner's last
    // sprite, here number 1.
    EXPECT_EQ((*target.GetShapes())[0]->bitmapId, -1);
    // Bound to an owner of several sprites, it warns once that every shape
    // shows the last sprite; an owner of one sprite is what such files suit.
    ASSERT_TRUE(target.RegisterSprites(owner.get()));
    EXPECT_EQ((*target.GetShapes())[0]->bitmap, owner->GetSprite(1)->bitmap);
    // The second binding is there for the count: the warning must be in the log once, so the
    // search that starts behind the first find must fail.
    ASSERT_TRUE(target.RegisterSprites(owner.get()));
    const std::string text = log.Text();
    const std::string warning = "The .FPF file has no sprite numbers";
    ASSERT_NE(text.find(warning), std::string::npos);
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos);
    std::unique_ptr<Animation> single(MakeOwner({{8, 8}}));
    FPFBuffer other(nullptr, nullptr, 0, nullptr);
    VectorReader r5(older);
    ASSERT_TRUE(other.Deserialize(r5));
    // A new capture, because the earlier log already holds the warning.
    CapturedLog quiet;
    ASSERT_TRUE(other.RegisterSprites(single.get()));
    EXPECT_FALSE(quiet.Has(warning));
}

TEST_F(FPFBufferTest, UnknownShapeArrayVersionLeavesNoShapes)
{
    FPFBuffer b(nullptr, new uint8_t[1]{0x10}, 1, nullptr);
    std::vector<uint8_t> bytes = Bytes(b);
    // 12 bytes of header, 1 of stream, 16 of rectangle and the presence byte make 30, so the
    // presence byte is at index 29.
    ASSERT_EQ(bytes.size(), 30u);
    bytes[29] = 1; // the presence byte after stream and rectangle
    for (int v : {7, 0, 0, 0}) // shape array version 7
        bytes.push_back(uint8_t(v));
    VectorReader r(bytes);
    FPFBuffer target(nullptr, nullptr, 0, nullptr);
    // An unknown version of the shape array doesn't fail the load: the stream is kept and the
    // array exists but is empty, which differs from the null of a buffer without shapes.
    ASSERT_TRUE(target.Deserialize(r));
    ASSERT_NE(target.GetShapes(), nullptr);
    EXPECT_EQ(target.GetShapeCount(), 0);
    EXPECT_EQ(target.GetSize(), 1u);
}

TEST_F(FPFBufferTest, CreateConvertsOnceAndThenReadsTheFpfFile)
{
    const std::string pdc = dir.File("fire01.pdc");
    ASSERT_TRUE(SmallFrame().WriteFile(pdc));
    g_GfxSettings.WriteFPF = true;
    std::unique_ptr<FPFBuffer> first(FPFBuffer::Create(pdc.c_str(), &context));
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->GetName(), pdc.c_str());
    EXPECT_EQ(first->GetRefCount(), 1);
    ASSERT_GT(first->GetSize(), 0u);
    ASSERT_FALSE(ReadBytes(dir.File("fire01.fpf")).empty());

    // With the frame gone, the second Create can succeed only by reading the .fpf file written by
    // the first. The buffer still carries the .pdc name, which is what callers ask for.
    std::remove(pdc.c_str());
    std::unique_ptr<FPFBuffer> second(FPFBuffer::Create(pdc.c_str(), &context));
    ASSERT_TRUE(second);
    EXPECT_STREQ(second->GetName(), pdc.c_str());
    ASSERT_EQ(second->GetSize(), first->GetSize());
    EXPECT_EQ(std::memcmp(second->GetData(), first->GetData(), first->GetSize()), 0);
    EXPECT_TRUE(second->RegisterSprites(owner.get()));
}

TEST_F(FPFBufferTest, MissingFrameGivesEmptyBufferUnderRequestedName)
{
    CapturedLog log;
    const std::string path = dir.File("nothing.pdc");
    // A frame that can't be found gives an empty buffer under the requested name, not null. Null
    // is kept for a missing path or context, so callers have to check the size as well.
    std::unique_ptr<FPFBuffer> b(FPFBuffer::Create(path.c_str(), &context));
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->GetName(), path.c_str());
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_EQ(b->GetShapes(), nullptr);
    EXPECT_TRUE(log.Has("Can't load particle system frame or no particles in the frame:"));
    EXPECT_TRUE(log.Has("Trying secondary path...."));
    EXPECT_TRUE(log.Has("Last try ended: Can't load particle system frame:"));
    EXPECT_EQ(FPFBuffer::Create(nullptr, &context), nullptr);
    EXPECT_EQ(FPFBuffer::Create(path.c_str(), nullptr), nullptr);

    // A frame that converts badly logs why.
    const std::string bad = dir.File("nopos.pdc");
    // This frame can be read but has no positions, so it fails in the conversion and not in the
    // lookup, and the log says so.
    ASSERT_TRUE(PDCWriter(1).Int("spriteNum", 0).WriteFile(bad));
    std::unique_ptr<FPFBuffer> c(FPFBuffer::Create(bad.c_str(), &context));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetSize(), 0u);
    EXPECT_TRUE(log.Has("Can't create FPF buffer"));
}

TEST_F(FPFBufferTest, SaveToFileReportsUnwritablePath)
{
    CapturedLog log;
    FPFBuffer b(nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(b.SaveToFile(dir.File("no/such/folder/x.fpf").c_str()));
    EXPECT_TRUE(log.Has("ERROR: Can't open .fpf file for writing. The filename:"));
}

TEST_F(FPFBufferTest, GlobalRegistrySharesByNameAndCountsReferences)
{
    const std::string pdc = dir.File("Shared.pdc");
    ASSERT_TRUE(SmallFrame().WriteFile(pdc));
    FPFBuffer* a = FPFBuffer::GetOrCreate(pdc.c_str(), &context);
    ASSERT_TRUE(a);
    std::string upper = pdc;
    // "Shared.pdc" is 10 characters long, so only the file name changes case. The lookup ignores
    // case and gives the same buffer with a second reference.
    upper.replace(upper.size() - 10, 10, "SHARED.PDC");
    FPFBuffer* b = FPFBuffer::GetOrCreate(upper.c_str(), &context);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(FPFBuffer::Find(upper.c_str()), a);
    EXPECT_EQ(FPFBuffer::Find(nullptr), nullptr);
    ASSERT_EQ(GetFPFBufferList().size(), 1u);
    a->Release();
    EXPECT_EQ(GetFPFBufferList().size(), 1u);
    // The last Release also takes the buffer out of the list, so neither a nor b may be used after
    // it.
    b->Release();
    EXPECT_TRUE(GetFPFBufferList().empty());
    EXPECT_EQ(FPFBuffer::Find(pdc.c_str()), nullptr);
}

TEST_F(FPFBufferTest, SortedRegistry)
{
    FPFBufferRegistry registry;
    auto* b1 = new FPFBuffer("b", nullptr, 0, nullptr);
    auto* a1 = new FPFBuffer("A", nullptr, 0, nullptr);
    auto* a2 = new FPFBuffer("a", nullptr, 0, nullptr);
    // Added out of order on purpose: the registry sorts by name without regard to case, and among
    // equal names the one added first stays first. Null is ignored.
    registry.Add(b1);
    registry.Add(a1);
    registry.Add(a2);
    registry.Add(nullptr);
    EXPECT_EQ(registry.GetCount(), 3u);
    EXPECT_EQ(registry.Find("a"), a1); // the first of equal names
    EXPECT_EQ(FPFBuffer::Find("B", &registry), b1);
    a1->AddRef();
    a1->Release(&registry); // still referenced
    EXPECT_EQ(registry.GetCount(), 3u);
    // The count goes 1, 2, 1 and now 0. Only this call removes the entry, and since the registry
    // is a local one it must be passed in; a1 is dead afterwards, and "A" now finds a2.
    a1->Release(&registry);
    EXPECT_EQ(registry.GetCount(), 2u);
    EXPECT_EQ(registry.Find("A"), a2);
    FPFBuffer stray("x", nullptr, 0, nullptr);
    EXPECT_FALSE(registry.Erase(&stray));
}

TEST_F(FPFBufferTest, RegisterSpritesWithSecondOwner)
{
    auto b = Converted();
    // This second reference is given back by the Release near the end of the test.
    b->AddRef();
    ASSERT_TRUE(b->RegisterSprites(owner.get()));
    EXPECT_FALSE(b->GetSwitchBitmaps());
    ASSERT_TRUE(b->RegisterSprites(owner.get())); // the same bitmaps again: nothing
    EXPECT_FALSE(b->GetSwitchBitmaps());

    // Other bitmaps of the same sizes: shared through switching.
    std::unique_ptr<Animation> same(MakeOwner({{8, 8}, {4, 6}}, "*other"));
    // Equal sizes let two owners share the buffer, but the shapes can hold only one set of
    // bitmaps, so the buffer notes that they have to be switched.
    ASSERT_TRUE(b->RegisterSprites(same.get()));
    EXPECT_TRUE(b->GetSwitchBitmaps());

    CapturedLog log;
    // Only the second bitmap differs, 5 by 6 against 4 by 6, so the comparison has to go through
    // all shapes; the log names that bitmap, "*big1".
    std::unique_ptr<Animation> bigger(MakeOwner({{8, 8}, {5, 6}}, "*big"));
    EXPECT_FALSE(b->RegisterSprites(bigger.get()));
    EXPECT_TRUE(log.Has("The same FPFBuffer used with sprites with different dimensions."));
    EXPECT_TRUE(log.Has("The already registred bitmap:"));
    EXPECT_TRUE(log.Has("The bitmap we are trying to registed:"));
    EXPECT_TRUE(log.Has("*big1"));

    // One sprite isn't enough, because a shape asks for number 1.
    std::unique_ptr<Animation> tooFew(MakeOwner({{8, 8}}, "*few"));
    EXPECT_FALSE(b->RegisterSprites(tooFew.get()));
    EXPECT_TRUE(log.Has("Invalid auxilary sprites in FPFBuffer::RegisterSprites. The FPFBuffer name:"));

    // No shape array at all is a failure, while an array with nothing in it has nothing to bind
    // and succeeds.
    FPFBuffer none(nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(none.RegisterSprites(owner.get()));
    FPFBuffer empty(nullptr, nullptr, 0, new std::vector<Sprite*>());
    EXPECT_TRUE(empty.RegisterSprites(owner.get()));
    b->Release();
    // The last reference goes through Release, so the smart pointer has to let go first or it
    // would delete the buffer again.
    b.release()->Release();
}

TEST_F(FPFBufferTest, SecondaryPathInTheCurrentFolder)
{
    // With IgnoreSpritePaths the frame's folder is not used: the file is
    // looked for in the current folder under its own name.
    // Without WriteFPF the converted buffer is named by the requested path,
    // so that its users find it again instead of converting it anew.
    ASSERT_TRUE(SmallFrame().WriteFile(dir.File("fire02.pdc")));
    const std::filesystem::path saved = std::filesystem::current_path();
    // The requested folder effects\fire doesn't exist here, so the frame can be found only by its
    // bare file name.
    std::filesystem::current_path(dir.path);
    g_GfxSettings.IgnoreSpritePaths = true;
    FPFBuffer* b = FPFBuffer::Create("effects\\fire\\fire02.pdc", &context);
    ASSERT_TRUE(b);
    EXPECT_GT(b->GetSize(), 0u);
    EXPECT_STREQ(b->GetName(), "effects\\fire\\fire02.pdc");
    // Create doesn't enter the buffer in the global list, so it is added before the lookup by the
    // requested name, again in another case.
    FPFBuffer::AddToGlobalList(b);
    EXPECT_EQ(FPFBuffer::Find("EFFECTS\\fire\\fire02.pdc"), b);

    // With WriteFPF it keeps the path it was read from, where its .fpf file
    // now lies.
    g_GfxSettings.WriteFPF = true;
    std::unique_ptr<FPFBuffer> written(FPFBuffer::Create("effects\\fire\\fire02.pdc", &context));
    g_GfxSettings.IgnoreSpritePaths = false;
    std::filesystem::current_path(saved);
    ASSERT_TRUE(written);
    const std::string name = written->GetName();
    EXPECT_NE(name.find("fire02.pdc"), std::string::npos);
    // The requested folder must be missing from the name, since the name is now the path the file
    // was read from.
    EXPECT_EQ(name.find("effects"), std::string::npos);
    EXPECT_FALSE(ReadBytes(dir.File("fire02.fpf")).empty());

    // A path too long for the secondary lookup is simply not found there.
    CapturedLog log;
    // 604 characters in all. The request still ends as an ordinary missing frame: an empty buffer
    // that carries the full name, not a shortened one.
    const std::string longPath = std::string(600, 'a') + ".pdc";
    std::unique_ptr<FPFBuffer> c(FPFBuffer::Create(longPath.c_str(), &context));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetSize(), 0u);
    EXPECT_STREQ(c->GetName(), longPath.c_str());
}
