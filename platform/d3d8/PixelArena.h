// Pixels of the textures from 128 KB to just under a huge page (2 MB), laid
// end to end in large regions that ask for huge pages.
//
// On its own such a texture takes either a huge page (up to twice its pixels
// in memory) or small pages (4 KB), each a fault of its own when first
// written. Laid end to end, the textures share huge pages: a region's memory
// is made where blocks begin to fill it, a fault for each 2 MB, and beyond
// the pixels it holds only the unfilled end of the last huge page written.
//
// Blocks are handed out first fit, in steps of kGrain bytes. A freed block
// joins its free neighbours and is handed out again with its memory already
// made; the whole huge pages inside a free run go back to the system, and so
// does, when a block is freed, the unfilled end of the last huge page
// written; a region left without blocks is unmapped. Any thread may call;
// one lock guards the arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace d3d8sw {

class PixelArena {
public:
    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr size_t kMinBytes = size_t(128) << 10;
    static constexpr size_t kGrain = 64;
    static constexpr size_t kDefaultRegionBytes = size_t(64) << 20;

    // regionBytes: the size of each region, a whole number of huge pages of
    // at least one.
    explicit PixelArena(size_t regionBytes = kDefaultRegionBytes);
    // Unmaps every region, blocks handed out or not.
    ~PixelArena();
    PixelArena(const PixelArena&) = delete;
    PixelArena& operator=(const PixelArena&) = delete;

    // Whether blocks of this size come from the arena.
    static bool Takes(size_t bytes) { return bytes >= kMinBytes && bytes < kHugePage; }
    // A block of `bytes`, aligned to kGrain: memory never handed out reads 0,
    // a block handed out again holds what was last written. Null when the
    // arena does not take the size or no region can be mapped.
    void* Allocate(size_t bytes);
    // Gives a block back; false (nothing done) when p is no block of this
    // arena.
    bool Free(void* p);

    // What the arena holds: its regions, and the bytes its blocks take.
    size_t RegionCount() const;
    size_t BlockBytes() const;

private:
    struct Region {
        uint8_t* base = nullptr;
        std::map<size_t, size_t> free;   // offset -> length of each free run
        std::map<size_t, size_t> blocks; // offset -> length of each block handed out
    };
    bool AddRegion();
    // Gives the memory of a free run back to the system.
    void GiveBack(Region& region, size_t offset, size_t length);
    static void UnmapRegion(Region& region, size_t bytes);

    const size_t _regionBytes;
    mutable std::mutex _mutex;
    std::vector<Region> _regions;
};

// The arena of the software device's surfaces. It is never destroyed, so
// that a surface released during the program's end can still give its
// pixels back.
PixelArena& SurfacePixelArena();

} // namespace d3d8sw
