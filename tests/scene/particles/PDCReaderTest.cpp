// The PDC particle-cache reader: header checks, attribute types and counts,
// conversions, unknown and over-long names, and lying sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scene/particles/PDCParticles.h"
#include "tests/scene/ParticleTestSupport.h"
#include "tools/kit/scene/PDCWriter.h"

using namespace particle_test;

namespace {

// Both overloads take ownership of the raw pointer that ReadPDC returns, so a test frees its
// system by leaving scope, and a refused input shows up as a null pointer.
std::unique_ptr<PDCParticleSystem> Read(const PDCWriter& w)
{
    // The local vector keeps the bytes alive until ReadPDC returns and makes the pointer and the
    // size come from the same buffer.
    const auto bytes = w.Bytes();
    return std::unique_ptr<PDCParticleSystem>(ReadPDC(bytes.data(), bytes.size()));
}

std::unique_ptr<PDCParticleSystem> Read(const std::vector<uint8_t>& bytes)
{
    return std::unique_ptr<PDCParticleSystem>(ReadPDC(bytes.data(), bytes.size()));
}

} // namespace

TEST(PDCReader, NoAttributesGivesEmptyFlags)
{
    auto sys = Read(PDCWriter(5));
    ASSERT_TRUE(sys);
    EXPECT_EQ(sys->GetCount(), 5);
    EXPECT_EQ(sys->particleFlags, 0u);
    EXPECT_EQ(sys->onceFlags, 0u);
    // Index 4 is the last of the five particles. No array was stored, so its position reads as
    // zero.
    EXPECT_EQ(sys->Particle(4).PositionX(), 0.0);
    // A negative attribute count also means no attributes.
    sys = Read(PDCWriter(2).Int("spriteNum", 3).SetAttributeCount(-4));
    // The spriteNum record is still in the bytes, but with a count of -4 the reader never gets to
    // it, so its flag stays clear below.
    ASSERT_TRUE(sys);
    EXPECT_EQ(sys->onceFlags, 0u);
}

TEST(PDCReader, StoresPerParticleAndOnceValues)
{
    // Names ending in PP, and position, carry one value per particle, so their arrays have two
    // entries to match the count of 2. The other three names carry a single value for the whole
    // frame.
    PDCWriter w(2);
    w.VectorArray("position", {{1.5, -2, 3}, {4, 5, 6}})
        .VectorArray("rgbPP", {{0.1, 0.2, 0.3}, {1, 1, 1}})
        .IntArray("opacityPP", {1, 0})
        .DoubleArray("spriteTwistPP", {90, 45})
        .Int("opacity", 3)
        .Double("spriteScaleX", 0.5)
        .Double("spriteNum", 7.99);
    auto sys = Read(w);
    ASSERT_TRUE(sys);
    // Each attribute read sets one bit, and the two flag words stay separate: opacityPP marks only
    // the per-particle word and opacity only the once word. Comparing whole words also proves that
    // no other bit was set.
    EXPECT_EQ(sys->particleFlags, PDC_PP_POSITION | PDC_PP_RGB | PDC_PP_OPACITY | PDC_PP_SPRITE_TWIST);
    EXPECT_EQ(sys->onceFlags, PDC_ONCE_OPACITY | PDC_ONCE_SPRITE_SCALE_X | PDC_ONCE_SPRITE_NUM);
    EXPECT_EQ(sys->Particle(0).PositionX(), 1.5);
    EXPECT_EQ(sys->Particle(0).PositionY(), -2.0);
    // A vector takes three consecutive slots, so POSITION + 2 is the z of the second particle, 6
    // from {4, 5, 6}.
    EXPECT_EQ(sys->Particle(1).slot[PDCParticle::POSITION + 2], 6.0);
    EXPECT_EQ(sys->Particle(0).Green(), 0.2);
    // The file holds opacityPP as integers and they are widened on reading, just as the single
    // opacity 3 becomes 3.0 below.
    EXPECT_EQ(sys->Particle(0).Opacity(), 1.0);
    EXPECT_EQ(sys->Particle(1).SpriteTwist(), 45.0);
    EXPECT_EQ(sys->opacity, 3.0);
    EXPECT_EQ(sys->spriteScaleX, 0.5);
    // 7.99 is cut to 7, not rounded to 8.
    EXPECT_EQ(sys->spriteNum, 7);
}

TEST(PDCReader, DoublesIntoIntegerSlotsRoundTowardZero)
{
    // The values cover both signs, a number beyond the int range and a negative fraction. Rounding
    // down would give -2 for -1.5 and -1 for -0.7, where the reader must give -1 and 0.
    auto sys = Read(PDCWriter(4).DoubleArray("spriteNumPP", {2.9, -1.5, 1e30, -0.7}));
    ASSERT_TRUE(sys);
    EXPECT_EQ(sys->Particle(0).SpriteNum(), 2);
    EXPECT_EQ(sys->Particle(1).SpriteNum(), -1);
    EXPECT_EQ(sys->Particle(2).SpriteNum(), 2147483647); // saturated, not undefined
    EXPECT_EQ(sys->Particle(3).SpriteNum(), 0);
}

TEST(PDCReader, RepeatedAttributeOverwrites)
{
    // Two records with the same name are legal, and the later one wins: 0.25 is stored first and
    // then replaced by 0.75.
    auto sys = Read(PDCWriter(1).Double("opacity", 0.25).Double("opacity", 0.75));
    ASSERT_TRUE(sys);
    EXPECT_EQ(sys->opacity, 0.75);
}

TEST(PDCReader, UnknownNameIsSkippedAndNextRead)
{
    // The log is captured before the read starts, because the messages are written while the
    // attributes are parsed.
    CapturedLog log;
    auto sys = Read(PDCWriter(2)
                        .DoubleArray("userScalar1PP", {1, 2})
                        .Vector("someVector", {1, 2, 3})
                        .IntArray("spriteNumPP", {4, 5}));
    ASSERT_TRUE(sys);
    // Only the known name sets a flag. To reach it the reader has to step over exactly two doubles
    // and then one vector, by their types, or the next name would be read from the middle of the
    // data.
    EXPECT_EQ(sys->particleFlags, PDC_PP_SPRITE_NUM);
    EXPECT_EQ(sys->Particle(1).SpriteNum(), 5);
    EXPECT_TRUE(log.Has("PDC Parser input: unsupported or invalid attribute name:"));
    EXPECT_TRUE(log.Has("userScalar1PP"));
}

// Each case is refused with its message, without a system.
struct RefusedCase {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* message;
};

TEST(PDCReader, RefusedFiles)
{
    std::vector<RefusedCase> cases;
    // The header is 28 bytes long, so 27 is the longest input that still falls short of it.
    cases.push_back({"short header", std::vector<uint8_t>(27, 0), "couldn't read file header."});
    {
        auto b = PDCWriter(1).Bytes();
        // Only the fourth byte is changed, so the whole magic has to be compared, not just its
        // first three letters.
        b[3] = 'X';
        cases.push_back({"magic", b, "the file is not in PDC format."});
    }
    cases.push_back({"zero count", PDCWriter(0).Bytes(), "the file contains no particles."});
    cases.push_back({"negative count", PDCWriter(-5).Bytes(), "the file contains no particles."});
    // With one particle, a single vector and an array of one vector hold the same amount of data,
    // so only the type can tell them apart. The refusal must not depend on the size.
    cases.push_back({"position as one vector", PDCWriter(1).Vector("position", {1, 2, 3}).Bytes(),
                     "attribute \"position\" should exist for all particles"});
    // Here the value is an array as required, but of doubles where vectors are needed; the wrong
    // element type gets the same message.
    cases.push_back({"position as doubles", PDCWriter(1).DoubleArray("position", {1}).Bytes(),
                     "attribute \"position\" should exist for all particles"});
    cases.push_back({"mass as int", PDCWriter(1).Int("mass", 1).Bytes(),
                     "attribute \"mass\" should exist for all particles"});
    // The reverse rule: a frame-wide attribute may not come as an array, even one with a single
    // element.
    cases.push_back({"opacity as array", PDCWriter(1).DoubleArray("opacity", {0.5}).Bytes(),
                     "attribute \"opacity\" should exist only once"});
    cases.push_back({"spriteNum as vector", PDCWriter(1).Vector("spriteNum", {1, 1, 1}).Bytes(),
                     "attribute \"spriteNum\" should exist only once"});
    // One past the highest type used here, the 5 of the vector array in the huge count case.
    cases.push_back({"bad type", PDCWriter(1).Raw("age", 6, {0, 0, 0, 0}).Bytes(), "invalid attribute data type."});
    // The count promises three doubles and the data ends after two.
    cases.push_back({"array shorter than count", PDCWriter(3).DoubleArray("age", {1, 2}).Bytes(),
                     "error reading attribute data from file."});
    // The count announces a second attribute, but the data ends where its name length should
    // start.
    cases.push_back({"attributes missing", PDCWriter(1).Int("spriteNum", 1).SetAttributeCount(2).Bytes(),
                     "error reading length of attribute name from file."});
    // 32 characters are one more than the limit, and they really are in the file, so the length
    // limit itself is what refuses them.
    cases.push_back({"long name", PDCWriter(1).Int(std::string(32, 'a'), 1).Bytes(),
                     "attribute name longer than 31 characters."});
    {
        auto b = PDCWriter(1).Int("spriteNum", 1).Bytes();
        // Byte 28 is the first after the header and the high byte of the big-endian name length.
        // The 9 of "spriteNum" becomes 0x7F000009, or 2130706441.
        b[28] = 0x7F; // name length far beyond the file
        // The message is the read error and not the one about 31 characters, so the length must be
        // compared with the remaining bytes before it is compared with the name limit.
        cases.push_back({"name length lies", b, "error reading attribute name from file."});
        b[28] = 0xFF; // negative name length
        // The earlier case holds its own copy of the vector, so changing the byte again doesn't
        // disturb it.
        cases.push_back({"negative name length", b, "error reading attribute name from file."});
    }
    {
        auto b = PDCWriter(1).Int("spriteNum", 1).Bytes();
        // The record ends with a four-byte type id and a four-byte value. Dropping six bytes
        // leaves only half of the id.
        b.resize(b.size() - 6); // the type id cut off
        cases.push_back({"type cut off", b, "error reading data type id from file."});
    }
    {
        // A huge particle count with an array that cannot be in the file.
        auto b = PDCWriter(0x7FFFFFFF).Raw("position", 5, {1, 2, 3}).Bytes();
        // 2147483647 vectors of 24 bytes would take about 51 GB, a product that overflows 32 bits,
        // while three bytes are present. The size has to be worked out in a wider type and checked
        // against the data.
        cases.push_back({"huge count", b, "error reading attribute data from file."});
    }
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.label);
        CapturedLog log;
        EXPECT_EQ(Read(c.bytes), nullptr);
        EXPECT_TRUE(log.Has(c.message)) << log.Text();
    }
}

TEST(PDCReader, AttributeErrorAlsoLogsSummary)
{
    CapturedLog log;
    // The opacity record is valid and read first, but the bad position after it still discards the
    // whole system; no partly filled one is returned.
    EXPECT_EQ(Read(PDCWriter(2).Double("opacity", 1).Vector("position", {1, 2, 3})), nullptr);
    EXPECT_TRUE(log.Has("Load PDC failed: error reading attributes from file"));
}

TEST(PDCReader, HugeCountWithoutArraysAllocatesNothing)
{
    // A frame that claims two billion particles but holds only once-only
    // values is read without allocating the particle records.
    auto sys = Read(PDCWriter(0x7FFFFFFF).Int("spriteNum", 2));
    ASSERT_TRUE(sys);
    EXPECT_FALSE(sys->HasRecords());
    // The index lies within the claimed count though no records exist, so the accessor has to give
    // zeros instead of indexing storage.
    EXPECT_EQ(sys->Particle(123456789).PositionX(), 0.0);
}

TEST(PDCReader, LoadFromFile)
{
    TempDir dir{true}; // the game folder
    ASSERT_TRUE(PDCWriter(3).VectorArray("position", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}).WriteFile("frame01.pdc"));
    std::unique_ptr<PDCParticleSystem> sys(LoadPDC("frame01.pdc"));
    ASSERT_TRUE(sys);
    EXPECT_EQ(sys->Particle(2).PositionY(), 8.0);
    // Named from the current folder, as the second try of a frame does.
    sys.reset(LoadPDC((std::filesystem::current_path() / "frame01.pdc").c_str()));
    // An absolute path is accepted as long as it leads into the game folder; the next test refuses
    // one that leads elsewhere.
    EXPECT_TRUE(sys);

    CapturedLog log;
    EXPECT_EQ(LoadPDC("missing.pdc"), nullptr);
    EXPECT_TRUE(log.Has("LoadPDC failed: couldn't open file:"));
    EXPECT_TRUE(log.Has("missing.pdc"));
}

TEST(PDCReader, NamesOutsideTheGameFolderAreRefused)
{
    // Frame files that exist, but outside the game folder.
    TempDir outside;
    const std::string elsewhere = outside.File("frame.pdc");
    ASSERT_TRUE(PDCWriter(1).WriteFile(elsewhere));
    TempDir dir{true};
    const std::string up = "../" + std::filesystem::path(outside.path).filename().string() + "/frame.pdc";
    // This proves that the relative path really reaches the file, so the refusals below can't be
    // mistaken for a file that is merely missing.
    ASSERT_TRUE(std::filesystem::exists(up));
    std::string backslashes = up;
    // The same way out written with backslashes, which are ordinary name characters on a POSIX
    // system. The check must treat them as separators all the same.
    std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
    for (const std::string& name : {elsewhere, up, backslashes, std::string("C:frame.pdc")}) {
        CapturedLog log;
        EXPECT_EQ(LoadPDC(name.c_str()), nullptr) << name;
        EXPECT_TRUE(log.Has("LoadPDC failed: the path leaves the game folder:")) << name;
    }
}

TEST(PDCReader, OnlyRegularFilesOfUpTo64MBAreRead)
{
    // Frame names inside the game folder that lead to a device that never
    // ends, to a named pipe (an open would wait for a writer for ever), and
    // to a file past the limit (sparse: it costs no disk).
    TempDir dir{true};
    std::error_code error;
    std::filesystem::create_symlink("/dev/zero", "endless.pdc", error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(mkfifo("pipe.pdc", 0600), 0);
    ASSERT_TRUE(PDCWriter(1).WriteFile("large.pdc"));
    // The limit is 67108864 bytes and the file gets one more. It begins as a valid frame, so its
    // size is the only reason to refuse it.
    std::filesystem::resize_file("large.pdc", (uint64_t(64) << 20) + 1);
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"endless.pdc", "LoadPDC failed: couldn't open file:"},
        {"pipe.pdc", "LoadPDC failed: couldn't open file:"},
        {"large.pdc", "Load PDC failed: the file is larger than 64 MB:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        // The load runs on its own thread so that an open that never returns becomes a failure
        // after 20 seconds instead of hanging the test run.
        auto load = std::async(std::launch::async, [&] { return LoadPDC(c.name); });
        if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the blocked open (and the read after it) go before failing.
            do {
                // Opening the pipe for both reading and writing doesn't wait for a partner and
                // releases a reader blocked in open. The close then lets its read see the end. The
                // future's destructor waits for the thread, so it has to be freed before this
                // scope ends.
                const int other = open("pipe.pdc", O_RDWR | O_NONBLOCK);
                if (other >= 0)
                    close(other);
            } while (load.wait_for(std::chrono::seconds(1)) != std::future_status::ready);
            ADD_FAILURE() << "the open waited for the other end of the pipe";
        }
        // The pointer is owned even though null is expected, so a system returned by mistake is
        // still freed.
        std::unique_ptr<PDCParticleSystem> system(load.get());
        EXPECT_EQ(system, nullptr);
        EXPECT_TRUE(log.Has(c.line));
        EXPECT_TRUE(log.Has(c.name));
    }
}

TEST(PDCReader, ResizeKeepsAndZeroFills)
{
    PDCParticleSystem sys(2);
    ASSERT_TRUE(sys.AllocateRecords());
    sys.Record(1).slot[PDCParticle::AGE] = 5;
    // Growing from two to four keeps the age written to record 1 and gives the new records zeros,
    // as index 3 shows.
    ASSERT_TRUE(sys.Resize(4));
    EXPECT_EQ(sys.GetCount(), 4);
    EXPECT_EQ(sys.Particle(1).slot[PDCParticle::AGE], 5.0);
    EXPECT_EQ(sys.Particle(3).slot[PDCParticle::AGE], 0.0);
    // A negative size is refused, while zero is a valid size that leaves an empty system.
    EXPECT_FALSE(sys.Resize(-1));
    ASSERT_TRUE(sys.Resize(0));
    EXPECT_EQ(sys.GetCount(), 0);
}
