// The cache of .lp2 layer parts of the layered character builder, shared by
// name without regard to case. An entry holds the file's bytes in a shared
// buffer and a second shared buffer that the builder fills; it counts the
// first buffer's length plus 36 bytes (36 without a buffer) against a fixed
// budget of 64 MiB. Users hold entries through LayerPartRef.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Ptr.h"
#include "scene/caches/ResourceCache.h"

// A block of bytes shared through Ptr; freed when its last holder lets go.
class SharedBuffer : public PtrReferenced {
public:
    SharedBuffer() = default;
    explicit SharedBuffer(std::vector<uint8_t> data) : bytes(std::move(data)) {}
    uint32_t Length() const { return uint32_t(bytes.size()); }

    std::vector<uint8_t> bytes;
};

class LayerPartEntry : public CachedResource {
public:
    static constexpr uint32_t kEntrySize = 36;

    explicit LayerPartEntry(const char* name) : CachedResource(name) {}

    uint32_t GetByteSize() const { return kEntrySize + (data ? data->Length() : 0); }

    Ptr<SharedBuffer> data;  // the file's bytes
    Ptr<SharedBuffer> extra; // filled by the builder
};

class LayerPartCache {
public:
    static constexpr uint32_t kBudget = 64u << 20;

    // The entry of the file (one more reference), loaded through the
    // character graphics on first use; null for a null name or a failed load.
    static LayerPartEntry* Get(const char* name);
    static LayerPartEntry* Find(const char* name, ResourcePool* pool = nullptr);
    static bool Add(LayerPartEntry* entry);
    // Lowers the count when it is above 0; at 0 the cache may trim (see
    // ResourceCache::Release).
    static void Release(LayerPartEntry* entry);
    static void Trim();

    static ResourceCache& Cache();
};

// A counted hold on an entry, released when the hold ends.
class LayerPartRef {
public:
    LayerPartRef() = default;
    // Takes over one reference (as Get gives it).
    explicit LayerPartRef(LayerPartEntry* entry) : held(entry) {}
    ~LayerPartRef() { Reset(); }
    LayerPartRef(LayerPartRef&& other) noexcept : held(other.held) { other.held = nullptr; }
    LayerPartRef& operator=(LayerPartRef&& other) noexcept
    {
        if (this != &other) {
            Reset();
            held = other.held;
            other.held = nullptr;
        }
        return *this;
    }
    LayerPartRef(const LayerPartRef&) = delete;
    LayerPartRef& operator=(const LayerPartRef&) = delete;

    void Reset()
    {
        if (held)
            LayerPartCache::Release(held);
        held = nullptr;
    }
    LayerPartEntry* Get() const { return held; }
    LayerPartEntry* operator->() const { return held; }
    explicit operator bool() const { return held != nullptr; }

private:
    LayerPartEntry* held = nullptr;
};
