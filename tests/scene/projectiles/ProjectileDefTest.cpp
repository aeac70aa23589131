// Projectile graphics definitions: the .PRO reader on good, odd and hostile
// files, writing back what was read, the files on disk, and which
// animations a layer set draws behind and above the projectile.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/projectiles/ProjectileDef.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/scene/ProWriter.h"

using scenekit::FakeBitmap;
using scenekit::SpanReader;

namespace {

// Feeds ProjectileDef with .PRO images built in memory by the kit writers and compares what comes
// out with the description that went in. The fixture registers the 16 x 8 pictures the animations
// name and supplies TwoSets, the base description for the read, write and disk tests: a flight set
// of two animations with back count 1 and a hit set of one. Read turns bytes into a definition,
// while Cut and Patched derive damaged files from a good one. The fake pictures record draws,
// which the last test counts to see how a set is split around the projectile.
class ProjectileDefTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGfxSettingsForTesting();
        g_GfxSettings.TimeBiasAnimationsOnLoad = false; // files read back unchanged
        for (const char* n : {"p\\fly1.tga", "p\\fly2.tga", "p\\hit.tga"}) {
            auto* b = new FakeBitmap(n, 16, 8);
            RegisterBitmap(b);
            pictures.push_back(b);
        }
    }
    void TearDown() override { ResetBitmapRegistryForTesting(); }

    // Every picture is 16 x 8, as the packed records store it.
    static kit::AniDesc Sized(kit::AniDesc a)
    {
        for (kit::AniFrame& f : a.frames)
            f.width = 16, f.height = 8;
        return a;
    }
    static kit::AniDesc Ani(std::vector<std::string> frames) { return Sized(kit::LoopAni(frames, 100)); }

    static kit::ProDesc TwoSets()
    {
        kit::ProDesc pro = kit::FlyAndHitPro({"p\\fly1.tga", "p\\fly2.tga"}, {"p\\hit.tga"}, 100, 6);
        // Set and animation slots are optionals. They are dereferenced here without a test, which
        // relies on FlyAndHitPro leaving no slot empty.
        for (auto& set : pro.layerSets)
            for (auto& a : set->animations)
                a = Sized(*a);
        // With back count 1, slot 0 lies behind the projectile and this new slot 1 above it, so
        // the back count and a set of several animations both matter to the tests.
        pro.layerSets[0]->animations.push_back(Ani({"p\\fly2.tga"}));
        pro.layerSets[0]->backCount = 1;
        return pro;
    }

    // Borrowed pointers in SetUp's order: 0 is fly1, 1 is fly2, 2 is hit. The back count test
    // indexes them by these positions.
    std::vector<FakeBitmap*> pictures;
};

// Starts a fresh reader at the first byte. Bytes left over behind what the definition consumes are
// not checked.
bool Read(const std::vector<uint8_t>& bytes, ProjectileDef& def)
{
    SpanReader reader(bytes);
    return def.Read(reader);
}

// Works on its own copy, so one good file serves many cases. A keep above the size would pad with
// zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

// Overwrites four bytes at the byte offset and leaves the length alone. Negative values go in as
// two's complement, so -4 is stored as 0xFFFFFFFC. The caller's vector stays as it was.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, int32_t value)
{
    kit::ByteBuilder b;
    b.bytes = std::move(bytes);
    b.PatchU32(at, uint32_t(value));
    return b.bytes;
}

TEST_F(ProjectileDefTest, ReaderTable)
{
    // The fields before it take 4 + 4 + 16 + 4 bytes. The cuts below rely on the same layout: 14
    // ends six bytes into the footprint, 24 right behind it.
    constexpr size_t kSetCount = 28; // after magic, version, footprint and list marker
    const std::vector<uint8_t> good = kit::ProFile(TwoSets());
    kit::ProDesc version1 = TwoSets();
    version1.version = 1;
    kit::ProDesc noList = TwoSets();
    noList.listMarker = 1;
    kit::ProDesc gap = TwoSets();
    gap.layerSets.emplace_back();
    std::rotate(gap.layerSets.begin(), gap.layerSets.end() - 1, gap.layerSets.end()); // the empty slot first
    kit::ProDesc bare;
    // Back count 3 and list marker 1. The description does hold an animation, yet the marker makes
    // the reader take the set as having none.
    bare.layerSets.push_back(kit::ProLayerSet{{Ani({"p\\hit.tga"})}, 3, 1});
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 'X';
    // The second flight animation follows the set count, the set's present
    // byte, its two counts and the first animation with its present byte.
    const size_t secondAnimation =
        kSetCount + 4 + 1 + 4 + 4 + 1 + kit::PackedAni(Ani({"p\\fly1.tga", "p\\fly2.tga"})).size() + 1;

    // The sets and firstSetAnimations fields also apply to refused files: a failed read keeps what
    // it had finished, such as one set with one animation when the cut falls inside the second.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        int sets;
        int firstSetAnimations; // -1: the first slot is empty or missing
        const char* logged;
    };
    // The animation count is patched at offset 9 from the set count: 4 bytes of set count, 1
    // present byte and 4 of the set's first count come before it.
    const Case cases[] = {
        {"whole file", good, true, 2, 2, nullptr},
        {"another magic", wrongMagic, false, 0, -1, nullptr},
        {"version 1", kit::ProFile(version1), false, 0, -1, "Unknown version of .PRO file"},
        {"cut in the footprint", Cut(good, 14), false, 0, -1, nullptr},
        {"cut before the list marker", Cut(good, 24), false, 0, -1, nullptr},
        {"list marker 1", kit::ProFile(noList), true, 0, -1, nullptr},
        {"negative set count", Patched(good, kSetCount, -4), true, 0, -1, nullptr},
        {"an empty slot keeps its index", kit::ProFile(gap), true, 3, -1, nullptr},
        {"a set without an animation list", kit::ProFile(bare), true, 1, 0, nullptr},
        {"set count larger than the file", Patched(good, kSetCount, 1000000), false, 2, 2, nullptr},
        {"animation count larger than the file", Patched(good, kSetCount + 9, 0x7FFFFFFF), false, 1, 2, nullptr},
        {"cut inside an animation", Cut(good, secondAnimation + 10), false, 1, 1, nullptr},
    };
    // Log and definition are new for each case, so the version message of one case cannot satisfy
    // or spoil the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scenekit::LogCapture log;
        ProjectileDef def("x.pro");
        EXPECT_EQ(Read(c.bytes, def), c.ok);
        EXPECT_EQ(def.GetLayerSetCount(), c.sets);
        LayerSet* first = def.GetLayerSet(0);
        EXPECT_EQ(first ? first->GetCount() : -1, c.firstSetAnimations);
        if (c.logged)
            EXPECT_TRUE(log.Contains(c.logged));
        else
            EXPECT_FALSE(log.Contains("Unknown version"));
    }

    // The file holds an empty slot, the flight set and the hit set, so valid indexes are 0 to 2.
    // Indexes 3 and -1 must give null rather than reach outside the list.
    ProjectileDef def("gap.pro");
    ASSERT_TRUE(Read(kit::ProFile(gap), def));
    ASSERT_NE(def.GetLayerSet(1), nullptr) << "the set after an empty slot is found at index 1";
    EXPECT_EQ(def.GetLayerSet(1)->GetCount(), 2);
    EXPECT_EQ(def.GetLayerSet(3), nullptr);
    EXPECT_EQ(def.GetLayerSet(-1), nullptr);
    EXPECT_EQ(def.GetFootprint(), (Rect{-6, -6, 6, 6}));

    ProjectileDef lone("bare.pro");
    ASSERT_TRUE(Read(kit::ProFile(bare), lone));
    // The back count is taken from the file even though no animation list follows it.
    EXPECT_EQ(lone.GetLayerSet(0)->backCount, 3);
}

TEST_F(ProjectileDefTest, WritingWhatWasReadGivesTheSameFile)
{
    kit::ProDesc pro = TwoSets();
    // An empty set at the end and an empty animation at the front of the hit set must both survive
    // as empty slots. The byte comparison also needs the described frame sizes to match the
    // registered pictures and time bias to be off.
    pro.layerSets.push_back(std::nullopt);
    pro.layerSets[1]->animations.insert(pro.layerSets[1]->animations.begin(), std::nullopt);
    const std::vector<uint8_t> bytes = kit::ProFile(pro);
    ProjectileDef def("x.pro");
    ASSERT_TRUE(Read(bytes, def));
    MemoryWriter w;
    ASSERT_TRUE(def.Write(w));
    EXPECT_EQ(scenekit::BytesOf(w), bytes);

    // The tool readers of one set or of a whole list insist on marker 0.
    kit::ByteBuilder list;
    // Marker 1 with count 0. Inside a .PRO file the same marker is accepted and means no sets, as
    // the reader table shows.
    list.I32(1).I32(0);
    SpanReader refused(list.bytes);
    ProjectileDef other("y.pro");
    EXPECT_FALSE(other.ReadLayerSetList(refused));
    MemoryWriter listOut;
    ASSERT_TRUE(def.WriteLayerSetList(listOut));
    const std::vector<uint8_t> listBytes = scenekit::BytesOf(listOut);
    SpanReader accepted(listBytes);
    // The definition that refused the first list is used again, so a refusal must not stop a later
    // read. The three slots are flight, hit and the empty one.
    EXPECT_TRUE(other.ReadLayerSetList(accepted));
    EXPECT_EQ(other.GetLayerSetCount(), 3);
    kit::ByteBuilder setWithoutList;
    setWithoutList.I32(1).I32(0);
    SpanReader setReader(setWithoutList.bytes);
    LayerSet set;
    EXPECT_FALSE(set.Read(setReader));
}

TEST_F(ProjectileDefTest, FilesOnDisk)
{
    testkit::TempFolder folder("pro_", true);
    ASSERT_TRUE(folder.Write("bolt.pro", kit::ProFile(TwoSets())));
    // The unique_ptr deletes the definition directly, whatever its reference count says. Create
    // hands it over with a count of 1.
    std::unique_ptr<ProjectileDef> def(ProjectileDef::Create((folder / "bolt.pro").c_str()));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->refCount, 1);
    EXPECT_STREQ(def->GetName(), (folder / "bolt.pro").c_str());
    ASSERT_TRUE(def->SaveToFile((folder / "copy.pro").c_str()));
    EXPECT_EQ(folder.Read("copy.pro"), folder.Read("bolt.pro"));

    EXPECT_EQ(ProjectileDef::Create((folder / "none.pro").c_str()), nullptr);
    EXPECT_EQ(ProjectileDef::Create(nullptr), nullptr);
    EXPECT_FALSE(def->SaveToFile(nullptr));
    EXPECT_FALSE(def->SaveToFile((folder / "no/such/folder.pro").c_str()));
    ProjectileDef fresh(nullptr);
    EXPECT_EQ(fresh.GetName(), nullptr);
    EXPECT_TRUE(fresh.GetFootprint().IsEmpty());
    EXPECT_EQ(fresh.GetLayerSetCount(), 0);
}

TEST_F(ProjectileDefTest, TheBackCountSplitsTheDraws)
{
    struct Case {
        int32_t backCount;
        size_t back, front;
    };
    // The file below has three slots with the middle one empty. The back count counts slots, not
    // animations: 3 puts all slots behind but gives two draws, and 1 leaves the empty slot and the
    // last animation in front. Negative values act like 0 and values past the end like 3.
    const Case cases[] = {{0, 0, 2}, {1, 1, 1}, {3, 2, 0}, {-3, 0, 2}, {9, 2, 0}};
    kit::ProDesc pro;
    pro.layerSets.push_back(kit::ProLayerSet{{Ani({"p\\fly1.tga"}), std::nullopt, Ani({"p\\hit.tga"})}, 0, 0});
    ProjectileDef def("x.pro");
    ASSERT_TRUE(Read(kit::ProFile(pro), def));
    LayerSet* set = def.GetLayerSet(0);
    ASSERT_EQ(set->GetCount(), 3);
    MovableGfx owner;
    // Returns the draws since the last call and clears them, so back and front can be counted
    // separately. Pictures 0 and 2 suffice because the file does not use fly2.
    auto drawn = [&] {
        const size_t n = pictures[0]->draws.size() + pictures[2]->draws.size();
        pictures[0]->draws.clear();
        pictures[2]->draws.clear();
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backCount);
        set->backCount = c.backCount;
        set->DrawBack(10, 10, &owner, nullptr);
        EXPECT_EQ(drawn(), c.back);
        set->DrawFront(10, 10, &owner, nullptr);
        EXPECT_EQ(drawn(), c.front);
    }
    // The loop's last call of drawn left the lists empty, so one draw here comes from
    // DrawLayerSetBack alone.
    set->backCount = 1;
    def.DrawLayerSetBack(0, 0, 0, &owner);
    EXPECT_EQ(pictures[0]->draws.size(), 1u);
    def.DrawLayerSetFront(0, 0, 5, &owner); // no such set
    EXPECT_TRUE(pictures[2]->draws.empty());
}

} // namespace
