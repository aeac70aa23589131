// The arena of the textures' pixels (see PixelArena.h).
#include "platform/d3d8/PixelArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TM_POISON(p, n) ((void)(p), (void)(n))
#define TM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace d3d8sw {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every block is followed by a poisoned gap, so
// that writing past a texture's end is caught as it would be on the heap.
constexpr size_t kGap = PixelArena::kGrain;
#else
constexpr size_t kGap = 0;
#endif

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

} // namespace

PixelArena::PixelArena(size_t regionBytes) : _regionBytes(std::max(RoundUp(regionBytes, kHugePage), kHugePage)) {}

PixelArena::~PixelArena()
{
    for (Region& region : _regions)
        UnmapRegion(region, _regionBytes);
}

void* PixelArena::Allocate(size_t bytes)
{
    if (!Takes(bytes))
        return nullptr;
    const size_t length = RoundUp(bytes, kGrain) + kGap;
    std::lock_guard<std::mutex> lock(_mutex);
    Region* chosen = nullptr;
    std::map<size_t, size_t>::iterator run;
    for (Region& region : _regions) {
        run = std::find_if(region.free.begin(), region.free.end(), [&](const auto& r) { return r.second >= length; });
        if (run != region.free.end()) {
            chosen = &region;
            break;
        }
    }
    if (!chosen) {
        if (!AddRegion())
            return nullptr;
        chosen = &_regions.back();
        run = chosen->free.begin();
    }
    const size_t offset = run->first, left = run->second - length;
    chosen->free.erase(run);
    if (left)
        chosen->free.emplace(offset + length, left);
    chosen->blocks.emplace(offset, length);
    uint8_t* block = chosen->base + offset;
    TM_UNPOISON(block, bytes);
    return block;
}

bool PixelArena::Free(void* p)
{
    auto* at = static_cast<uint8_t*>(p);
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto region = _regions.begin(); region != _regions.end(); ++region) {
        if (at < region->base || at >= region->base + _regionBytes)
            continue;
        const auto block = region->blocks.find(size_t(at - region->base));
        if (block == region->blocks.end())
            return false;
        size_t offset = block->first, length = block->second;
        region->blocks.erase(block);
        TM_POISON(at, length);
        if (region->blocks.empty()) {
            UnmapRegion(*region, _regionBytes);
            _regions.erase(region);
            return true;
        }
        // Joined with the free runs on either side.
        auto next = region->free.lower_bound(offset);
        if (next != region->free.end() && next->first == offset + length) {
            length += next->second;
            next = region->free.erase(next);
        }
        if (next != region->free.begin()) {
            const auto before = std::prev(next);
            if (before->first + before->second == offset) {
                offset = before->first;
                length += before->second;
                region->free.erase(before);
            }
        }
        region->free.emplace(offset, length);
        GiveBack(*region, offset, length);
        // Memory made ahead at the region's end is not held while blocks are
        // given back rather than handed out.
        const auto last = std::prev(region->free.end());
        if (last->first != offset)
            GiveBack(*region, last->first, last->second);
        return true;
    }
    return false;
}

size_t PixelArena::RegionCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _regions.size();
}

size_t PixelArena::BlockBytes() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    size_t bytes = 0;
    for (const Region& region : _regions)
        for (const auto& [offset, length] : region.blocks)
            bytes += length;
    return bytes;
}

bool PixelArena::AddRegion()
{
    // Mapped a huge page larger than needed and cut to start on one.
    const size_t span = _regionBytes + kHugePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    auto* raw = static_cast<uint8_t*>(mapped);
    auto* base = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(raw), kHugePage));
    if (base > raw)
        munmap(raw, size_t(base - raw));
    if (raw + span > base + _regionBytes)
        munmap(base + _regionBytes, size_t(raw + span - (base + _regionBytes)));
    madvise(base, _regionBytes, MADV_HUGEPAGE); // a hint: without it, small pages
    TM_POISON(base, _regionBytes);
    Region region;
    region.base = base;
    region.free.emplace(0, _regionBytes);
    _regions.push_back(std::move(region));
    return true;
}

void PixelArena::GiveBack(Region& region, size_t offset, size_t length)
{
    // The run at the region's end from its first whole page on (the part of
    // a huge page past the last block included); any other run its whole
    // huge pages, so that the ends of a freed block keep their memory for
    // the next block in its place.
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const bool atEnd = offset + length == _regionBytes;
    const size_t from = RoundUp(offset, atEnd ? page : kHugePage), to = (offset + length) / kHugePage * kHugePage;
    if (to > from)
        madvise(region.base + from, to - from, MADV_DONTNEED);
}

void PixelArena::UnmapRegion(Region& region, size_t bytes)
{
    // The sanitizer's record of the range is cleared for whoever maps it next.
    TM_UNPOISON(region.base, bytes);
    munmap(region.base, bytes);
    region.base = nullptr;
}

PixelArena& SurfacePixelArena()
{
    static PixelArena* arena = new PixelArena;
    return *arena;
}

} // namespace d3d8sw
