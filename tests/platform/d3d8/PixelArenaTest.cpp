// The textures' pixel arena: blocks end to end, freed blocks joined and
// handed out again, the whole huge pages of a free run given back, a region
// without blocks unmapped, and only the arena's sizes and blocks taken.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d8/PixelArena.h"

namespace {

using d3d8sw::PixelArena;

constexpr size_t kMB = size_t(1) << 20;
constexpr size_t kBlock = kMB + kMB / 2; // 1.5 MB

// The resident bytes of the mapping that holds p (its "Rss" in
// /proc/self/smaps); 0 when no mapping holds it.
size_t ResidentBytesAround(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const auto at = reinterpret_cast<uintptr_t>(p);
    while (std::getline(smaps, line)) {
        unsigned long long a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find(':') > line.find(' '))
            inside = at >= a && at < b;
        else if (inside && line.rfind("Rss:", 0) == 0)
            return size_t(std::stoull(line.substr(4))) * 1024;
    }
    return 0;
}

uint8_t* Block(PixelArena& arena, size_t bytes) { return static_cast<uint8_t*>(arena.Allocate(bytes)); }

TEST(PixelArena, BlocksLieEndToEndAndFreedOnesAreHandedOutAgain)
{
    PixelArena arena(4 * kMB);
    uint8_t* a = Block(arena, kBlock);
    uint8_t* b = Block(arena, kBlock);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % PixelArena::kHugePage, 0u);
    EXPECT_GE(b - a, ptrdiff_t(kBlock));
    EXPECT_LE(b - a, ptrdiff_t(kBlock + 2 * PixelArena::kGrain)) << "end to end";
    EXPECT_EQ(a[0], 0);
    std::memset(a, 0x5A, kBlock);
    std::memset(b, 0xA5, kBlock);
    uint8_t* f = Block(arena, PixelArena::kMinBytes); // in the last megabyte
    ASSERT_NE(f, nullptr);

    // A freed block is handed out again, with what was written in it; a
    // block that fits nowhere opens a second region.
    ASSERT_TRUE(arena.Free(a));
    uint8_t* c = Block(arena, kMB);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c[0], 0x5A);
    uint8_t* d = Block(arena, kBlock);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(arena.RegionCount(), 2u);

    // Freed neighbours join: the run left by b and c takes a block as large
    // as both.
    ASSERT_TRUE(arena.Free(c));
    ASSERT_TRUE(arena.Free(b));
    uint8_t* e = Block(arena, 2 * kBlock);
    EXPECT_EQ(e, nullptr) << "3 MB is not the arena's";
    e = Block(arena, PixelArena::kHugePage - PixelArena::kGrain);
    EXPECT_EQ(e, a);

    // A region without blocks is unmapped.
    ASSERT_TRUE(arena.Free(e));
    ASSERT_TRUE(arena.Free(f));
    EXPECT_EQ(arena.RegionCount(), 1u);
    ASSERT_TRUE(arena.Free(d));
    EXPECT_EQ(arena.RegionCount(), 0u);
    EXPECT_EQ(arena.BlockBytes(), 0u);
}

TEST(PixelArena, TakesOnlyItsSizesAndItsBlocks)
{
    PixelArena arena(4 * kMB);
    EXPECT_EQ(arena.Allocate(PixelArena::kMinBytes - 1), nullptr);
    EXPECT_EQ(arena.Allocate(PixelArena::kHugePage), nullptr);
    EXPECT_EQ(arena.RegionCount(), 0u);
    uint8_t* a = Block(arena, PixelArena::kMinBytes);
    ASSERT_NE(a, nullptr);
    int local = 0;
    EXPECT_FALSE(arena.Free(&local));
    EXPECT_FALSE(arena.Free(a + PixelArena::kGrain)) << "inside a block, not its start";
    EXPECT_FALSE(arena.Free(a + PixelArena::kMinBytes + PixelArena::kGrain)) << "free space";
    EXPECT_GE(arena.BlockBytes(), PixelArena::kMinBytes);
    EXPECT_TRUE(arena.Free(a));
    EXPECT_FALSE(arena.Free(a)) << "given back twice";
}

// The whole huge pages inside a free run go back to the system; the rest of
// the run keeps its memory for the next block.
TEST(PixelArena, AFreeRunGivesItsWholeHugePagesBack)
{
    PixelArena arena(8 * kMB);
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 5; ++i) {
        blocks.push_back(Block(arena, kBlock));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 1, kBlock);
    }
    const size_t before = ResidentBytesAround(blocks[0]);
    EXPECT_GE(before, 5 * kBlock);
    // Blocks 1 to 3: a run from 1.5 MB to 6 MB, which holds the huge pages
    // from 2 MB to 6 MB.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(arena.Free(blocks[size_t(i)]));
    const size_t after = ResidentBytesAround(blocks[0]);
    EXPECT_LE(after, before - 4 * kMB);
    EXPECT_EQ(blocks[0][kBlock - 1], 1) << "the blocks beside the run keep their pixels";
    EXPECT_EQ(blocks[4][0], 1);
    for (int i : {0, 4})
        ASSERT_TRUE(arena.Free(blocks[size_t(i)]));
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer sees a write past a block's end, and into a block
// given back, as it would on the heap.
TEST(PixelArenaDeathTest, TheSanitizerSeesWritesOutsideBlocks)
{
    PixelArena arena(4 * kMB);
    uint8_t* a = Block(arena, PixelArena::kMinBytes);
    uint8_t* b = Block(arena, PixelArena::kMinBytes);
    ASSERT_TRUE(a && b);
    volatile uint8_t* past = a + PixelArena::kMinBytes;
    EXPECT_DEATH(*past = 1, "use-after-poison");
    ASSERT_TRUE(arena.Free(b));
    volatile uint8_t* freed = b;
    EXPECT_DEATH(*freed = 1, "use-after-poison");
    ASSERT_TRUE(arena.Free(a));
}
#endif

// Freeing a block also gives back the memory made ahead at the region's
// end: the unfilled part of the last huge page written.
TEST(PixelArena, AFreedBlockGivesBackWhatWasMadeAheadAtTheEnd)
{
    PixelArena arena(4 * kMB);
    uint8_t* a = Block(arena, kBlock);
    uint8_t* b = Block(arena, PixelArena::kMinBytes);
    ASSERT_TRUE(a && b);
    std::memset(a, 1, kBlock);
    std::memset(b, 1, PixelArena::kMinBytes);
    ASSERT_TRUE(arena.Free(b));
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    EXPECT_LE(ResidentBytesAround(a), kBlock + 2 * page);
    EXPECT_EQ(a[kBlock - 1], 1);
    ASSERT_TRUE(arena.Free(a));
}

} // namespace
