// Growable array with constructed spare elements.
//
// Five public fields: granularity, capacity, constructed, data, count.
// Elements 0 .. count-1 are in use; count .. constructed-1 are constructed
// spares that a later Grow reuses without constructing again; constructed ..
// capacity-1 is raw storage. Storage comes from malloc and grows in multiples
// of the granularity, and by at least half its size each time it grows, so
// that appending costs constant amortised time. Operations report allocation
// failure as false and leave the array as it was before the failing step.
//
// Appending, everywhere:
//     uint32_t i = a.count;
//     if (!a.Grow(1)) return false;
//     ++a.count;
//     a.data[i] = ...;
//
// Relocation: trivially copyable elements move as bytes; all others are
// move-constructed into their new place and the old one destroyed, so element
// types that point into themselves (standard-library strings) stay valid.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class DynArray
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc storage must suit the element type");

public:
    uint32_t granularity;
    uint32_t capacity;
    uint32_t constructed;
    T* data;
    uint32_t count;

    explicit DynArray(uint32_t granularityIn = 1)
        : granularity(granularityIn ? granularityIn : 1), capacity(0), constructed(0), data(nullptr), count(0)
    {
    }

    // Copies take the other's granularity and a copy of its elements (Assign).
    DynArray(const DynArray& other)
        : granularity(other.granularity), capacity(0), constructed(0), data(nullptr), count(0)
    {
        Assign(other);
    }
    DynArray& operator=(const DynArray& other)
    {
        Assign(other);
        return *this;
    }
    DynArray(DynArray&& other) noexcept
        : granularity(other.granularity), capacity(other.capacity), constructed(other.constructed),
          data(other.data), count(other.count)
    {
        other.capacity = other.constructed = other.count = 0;
        other.data = nullptr;
    }
    DynArray& operator=(DynArray&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            granularity = other.granularity;
            capacity = other.capacity;
            constructed = other.constructed;
            data = other.data;
            count = other.count;
            other.capacity = other.constructed = other.count = 0;
            other.data = nullptr;
        }
        return *this;
    }

    ~DynArray() { Free(); }

    // Makes count + n elements constructed; count is not changed.
    bool Grow(uint32_t n)
    {
        if (n > UINT32_MAX - count)
            return false;
        const uint32_t t = count + n;
        if (constructed >= t)
            return true;
        if (capacity < t)
        {
            // The block grows by half its size at least, so that appending
            // one element at a time copies each element a bounded number of
            // times; when that much cannot be had, exactly what is needed.
            const uint64_t needed = RoundUp(t);
            const uint64_t wanted = RoundUp(std::max<uint64_t>(t, static_cast<uint64_t>(capacity) +
                                                                      capacity / 2));
            T* block = nullptr;
            uint64_t rounded = wanted;
            if (Fits(wanted))
                block = static_cast<T*>(malloc(static_cast<size_t>(wanted) * sizeof(T)));
            if (!block && wanted != needed)
            {
                rounded = needed;
                if (Fits(needed))
                    block = static_cast<T*>(malloc(static_cast<size_t>(needed) * sizeof(T)));
            }
            if (!block)
                return false;
            if (data)
            {
                Relocate(block, data, constructed);
                free(data);
            }
            data = block;
            capacity = static_cast<uint32_t>(rounded);
        }
        while (constructed < t)
        {
            new (data + constructed) T();
            ++constructed;
        }
        return true;
    }

    // Opens n default-constructed elements at position and adds n to count.
    // A position at or past count only raises count.
    bool InsertRange(uint32_t position, uint32_t n)
    {
        if (n == 0)
            return true;
        if (!Grow(n))
            return false;
        if (position >= count)
        {
            count += n;
            return true;
        }
        // Park the n spares from count on, shift the tail up, drop the spares
        // into the gap.
        T* spare = static_cast<T*>(malloc(static_cast<size_t>(n) * sizeof(T)));
        if (!spare)
            return false;
        Relocate(spare, data + count, n);
        RelocateUp(data + position + n, data + position, count - position);
        count += n;
        Relocate(data + position, spare, n);
        free(spare);
        return true;
    }

    // Destroys up to n constructed elements from start and closes the gap.
    bool RemoveRange(uint32_t start, uint32_t n)
    {
        if (start >= capacity || start >= constructed || n == 0)
            return true;
        if (n > constructed - start)
            n = constructed - start;
        for (uint32_t i = start; i < start + n; ++i)
            data[i].~T();
        RelocateDown(data + start, data + start + n, constructed - start - n);
        constructed -= n;
        if (start < count)
            count = (start + n < count) ? count - n : start;
        return true;
    }

    // Becomes a copy of other: a block of exactly other.count elements, each
    // copy-constructed. An empty other leaves this array empty without a block.
    bool Assign(const DynArray& other)
    {
        if (&other == this)
            return true;
        Free();
        if (other.count == 0 || !other.data)
            return true;
        if (other.count > SIZE_MAX / sizeof(T))
            return false;
        T* block = static_cast<T*>(malloc(static_cast<size_t>(other.count) * sizeof(T)));
        if (!block)
            return false;
        data = block;
        capacity = other.count;
        for (uint32_t i = 0; i < other.count; ++i)
        {
            new (data + i) T(other.data[i]);
            ++constructed;
        }
        count = other.count;
        return true;
    }

    // Exchanges elements i and j; true for i == j, false when either is not
    // below constructed.
    bool Swap(uint32_t i, uint32_t j)
    {
        if (i == j)
            return true;
        if (i >= constructed || j >= constructed)
            return false;
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            unsigned char* a = reinterpret_cast<unsigned char*>(data + i);
            unsigned char* b = reinterpret_cast<unsigned char*>(data + j);
            for (size_t k = 0; k < sizeof(T); ++k)
            {
                unsigned char c = a[k];
                a[k] = b[k];
                b[k] = c;
            }
        }
        else
        {
            alignas(T) unsigned char temp[sizeof(T)];
            T* t = reinterpret_cast<T*>(temp);
            Relocate(t, data + i, 1);
            Relocate(data + i, data + j, 1);
            Relocate(data + j, t, 1);
        }
        return true;
    }

    // Trims the storage to exactly count elements, destroying the spares.
    bool Compact()
    {
        if (capacity == count)
            return true;
        RemoveRange(count, capacity - count);
        if (count == 0)
        {
            free(data);
            data = nullptr;
            capacity = constructed = 0;
            return true;
        }
        T* block = static_cast<T*>(malloc(static_cast<size_t>(count) * sizeof(T)));
        if (!block)
            return false;
        Relocate(block, data, count);
        free(data);
        data = block;
        capacity = constructed = count;
        return true;
    }

    // Destroys every constructed element and frees the block; the granularity stays.
    bool Free()
    {
        RemoveRange(0, capacity);
        free(data);
        data = nullptr;
        capacity = constructed = count = 0;
        return true;
    }

    // Element access (index below constructed).
    T& operator[](uint32_t i)
    {
        assert(i < constructed);
        return data[i];
    }
    const T& operator[](uint32_t i) const
    {
        assert(i < constructed);
        return data[i];
    }

    // The elements in use, for range-for.
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    // n rounded up to a multiple of the granularity.
    uint64_t RoundUp(uint64_t n) const { return (n + granularity - 1) - (n + granularity - 1) % granularity; }
    // A block of n elements can be asked for.
    static bool Fits(uint64_t n) { return n <= UINT32_MAX && n <= SIZE_MAX / sizeof(T); }

    // Moves n elements into raw, non-overlapping storage; the sources end destroyed.
    static void Relocate(T* dst, T* src, uint32_t n)
    {
        if (n == 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            memcpy(static_cast<void*>(dst), static_cast<const void*>(src), static_cast<size_t>(n) * sizeof(T));
        }
        else
        {
            for (uint32_t i = 0; i < n; ++i)
            {
                new (dst + i) T(std::move(src[i]));
                src[i].~T();
            }
        }
    }
    // Moves n elements to a lower address (the ranges may overlap).
    static void RelocateDown(T* dst, T* src, uint32_t n)
    {
        if (n == 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            memmove(static_cast<void*>(dst), static_cast<const void*>(src), static_cast<size_t>(n) * sizeof(T));
        }
        else
        {
            for (uint32_t i = 0; i < n; ++i)
            {
                new (dst + i) T(std::move(src[i]));
                src[i].~T();
            }
        }
    }
    // Moves n elements to a higher address (the ranges may overlap), last first.
    static void RelocateUp(T* dst, T* src, uint32_t n)
    {
        if (n == 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            memmove(static_cast<void*>(dst), static_cast<const void*>(src), static_cast<size_t>(n) * sizeof(T));
        }
        else
        {
            for (uint32_t i = n; i-- > 0;)
            {
                new (dst + i) T(std::move(src[i]));
                src[i].~T();
            }
        }
    }
};
