// Exact-size array: a data pointer and a count.
//
// Every Append and RemoveAt reallocates (array-new) to exactly the new count
// and copies the whole array; there is never spare room. The destructor frees
// the block but does not destroy what pointer elements point to.
//
// Owning pointer arrays: a SimpleArray<T*> also offers DeleteAt, DeleteAll and
// DestroyOwned, which delete the pointed-to objects (through T's destructor;
// give records that own a block a destructor that frees it). OwningSimpleArray
// <T> is a SimpleArray<T*> whose destructor is DestroyOwned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class SimpleArray
{
public:
    T* data;
    int32_t count;

    SimpleArray() : data(nullptr), count(0) {}
    SimpleArray(const SimpleArray&) = delete;
    SimpleArray& operator=(const SimpleArray&) = delete;
    SimpleArray(SimpleArray&& other) noexcept : data(other.data), count(other.count)
    {
        other.data = nullptr;
        other.count = 0;
    }
    SimpleArray& operator=(SimpleArray&& other) noexcept
    {
        if (this != &other)
        {
            delete[] data;
            data = other.data;
            count = other.count;
            other.data = nullptr;
            other.count = 0;
        }
        return *this;
    }

    ~SimpleArray()
    {
        delete[] data;
        data = nullptr;
        count = 0;
    }

    // Reallocates to exactly count + 1 elements and stores the element last.
    void Append(const T& element)
    {
        T* block = Allocate(static_cast<size_t>(count) + 1);
        for (int32_t i = 0; i < count; ++i)
            block[i] = std::move(data[i]);
        block[count] = element;
        Retire();
        data = block;
        ++count;
    }

    // Removes the element at index (negative: counted from the end); an index
    // still outside the array changes nothing.
    void RemoveAt(int32_t index)
    {
        if (!Normalize(index))
            return;
        T* block = count > 1 ? Allocate(static_cast<size_t>(count) - 1) : nullptr;
        for (int32_t i = 0; i < index; ++i)
            block[i] = std::move(data[i]);
        for (int32_t i = index + 1; i < count; ++i)
            block[i - 1] = std::move(data[i]);
        Retire();
        data = block;
        --count;
    }

    // --- owning pointer arrays ------------------------------------------------

    // Deletes the object at index (when not null), clears the slot, then RemoveAt.
    template <class U = T>
        requires std::is_pointer_v<U>
    void DeleteAt(int32_t index)
    {
        if (!Normalize(index))
            return;
        delete data[index];
        data[index] = nullptr;
        RemoveAt(index);
    }

    // Deletes every non-null object, then frees the block; count becomes 0.
    template <class U = T>
        requires std::is_pointer_v<U>
    void DeleteAll()
    {
        for (int32_t i = 0; i < count; ++i)
        {
            if (data[i])
            {
                delete data[i];
                data[i] = nullptr;
            }
        }
        delete[] data;
        data = nullptr;
        count = 0;
    }

    // DeleteAll, then the block is freed and count set to 0.
    template <class U = T>
        requires std::is_pointer_v<U>
    void DestroyOwned()
    {
        DeleteAll();
        delete[] data;
        data = nullptr;
        count = 0;
    }

    T& operator[](int32_t i) { return data[i]; }
    const T& operator[](int32_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    // Array-new of n elements. The byte size saturates: a count whose size
    // would overflow asks for an impossible size rather than a small one.
    static T* Allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T) || n > static_cast<size_t>(INT32_MAX))
            throw std::bad_array_new_length();
        return new T[n];
    }

    bool Normalize(int32_t& index) const
    {
        if (index < 0)
            index += count;
        return index >= 0 && index < count;
    }

    // Frees the current block, clearing it first for plain element types.
    void Retire()
    {
        if (!data)
            return;
        if constexpr (std::is_trivially_copyable_v<T>)
            memset(static_cast<void*>(data), 0, static_cast<size_t>(count) * sizeof(T));
        delete[] data;
        data = nullptr;
    }
};

// A pointer array that owns its objects: destroying it deletes every one.
template <class T>
class OwningSimpleArray : public SimpleArray<T*>
{
public:
    OwningSimpleArray() = default;
    OwningSimpleArray(OwningSimpleArray&&) noexcept = default;
    OwningSimpleArray& operator=(OwningSimpleArray&& other) noexcept
    {
        if (this != &other)
        {
            this->DestroyOwned();
            SimpleArray<T*>::operator=(std::move(other));
        }
        return *this;
    }
    ~OwningSimpleArray() { this->DestroyOwned(); }
};
