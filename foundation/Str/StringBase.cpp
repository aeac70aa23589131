#include "foundation/Str/StringBase.h"

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

// --- 8-bit traits ------------------------------------------------------------

int StringTraitsA::GetSize(const char* npString)
{
    if (!npString)
        return 0;
    size_t n = strlen(npString);
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

int StringTraitsA::Compare(const char* a, const char* b)
{
    return strcmp(a, b);
}

int StringTraitsA::FormatLength(const char* npFormat, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, npFormat, copy);
    va_end(copy);
    return n;
}

void StringTraitsA::FormatInto(char* dst, size_t room, const char* npFormat, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    vsnprintf(dst, room, npFormat, copy);
    va_end(copy);
}

// --- StringBaseT ---------------------------------------------------------------

namespace {

// Bytes of a block of the given capacity: the two counters, the text with its
// terminator and three bytes to spare.
constexpr size_t kBlockOverhead = 12;
// Largest capacity whose allocation still fits the 32-bit counters.
constexpr int kMaxCapacity = INT32_MAX - 32;

} // namespace

template <class TraitsT>
const typename StringBaseT<TraitsT>::CharT* StringBaseT<TraitsT>::EmptyText()
{
    static const CharT empty[1] = {0};
    return empty;
}

template <class TraitsT>
void StringBaseT<TraitsT>::FreeBlock(Block* block)
{
    block->~Block();
    delete[] reinterpret_cast<char*>(block);
}

namespace {

template <class Block>
Block* AllocateBlock(int capacity, size_t allocation)
{
    char* raw = new char[allocation];
    Block* block = new (raw) Block;
    block->_refCount = 1;
    block->_capacity = capacity;
    // The block is terminated within its capacity from the start.
    block->Text()[capacity] = 0;
    block->Text()[0] = 0;
    return block;
}

} // namespace

template <class TraitsT>
bool StringBaseT<TraitsT>::PointsIntoText(const CharT* p) const
{
    if (!_npData || !p)
        return false;
    // Compare as integers: the pointer may belong to an unrelated object.
    auto addr = reinterpret_cast<uintptr_t>(p);
    auto begin = reinterpret_cast<uintptr_t>(_npData->Text());
    auto end = begin + static_cast<uintptr_t>(_npData->_capacity) * sizeof(CharT);
    return addr >= begin && addr <= end;
}

template <class TraitsT>
StringBaseT<TraitsT>& StringBaseT<TraitsT>::operator=(const StringBaseT& other)
{
    if (other._npData == _npData)
        return *this; // same block (or both without one): nothing changes
    Block* incoming = other._npData;
    if (incoming)
        ++incoming->_refCount;
    Release();
    _npData = incoming;
    return *this;
}

template <class TraitsT>
StringBaseT<TraitsT>& StringBaseT<TraitsT>::operator=(StringBaseT&& other) noexcept
{
    if (this != &other)
    {
        Release();
        _npData = other._npData;
        other._npData = nullptr;
    }
    return *this;
}

template <class TraitsT>
void StringBaseT<TraitsT>::Release()
{
    if (!_npData)
        return;
    if (--_npData->_refCount <= 0)
        FreeBlock(_npData);
    _npData = nullptr;
}

template <class TraitsT>
void StringBaseT<TraitsT>::AssignText(const CharT* npText)
{
    // Keep the old block readable while the copy is made from it.
    StringBaseT keep;
    if (PointsIntoText(npText))
        keep = *this;
    Block* fresh = CreateBuffer(npText);
    Release();
    _npData = fresh;
}

template <class TraitsT>
typename StringBaseT<TraitsT>::Block* StringBaseT<TraitsT>::CreateBuffer(const CharT* npText)
{
    if (!npText)
        return nullptr;
    int n = TraitsT::GetSize(npText);
    if (n > kMaxCapacity)
        throw std::bad_alloc();
    // Allocation rounded down to a multiple of 16 after adding 27, so that the
    // capacity (allocation - 12) is at least n.
    size_t allocation = (static_cast<size_t>(n) * sizeof(CharT) + 27) & ~static_cast<size_t>(15);
    int capacity = static_cast<int>(allocation - kBlockOverhead) / static_cast<int>(sizeof(CharT));
    Block* block = AllocateBlock<Block>(capacity, allocation);
    memcpy(block->Text(), npText, (static_cast<size_t>(n) + 1) * sizeof(CharT));
    return block;
}

template <class TraitsT>
typename StringBaseT<TraitsT>::Block* StringBaseT<TraitsT>::NewBuffer(int length, bool copyText) const
{
    if (length <= 0)
        return nullptr;
    if (length > kMaxCapacity)
        throw std::bad_alloc();
    const int size = length;
    Block* block = AllocateBlock<Block>(size, static_cast<size_t>(size) * sizeof(CharT) + kBlockOverhead);
    if (copyText)
    {
        const CharT* npString = GetBegin();
        assert(size >= TraitsT::GetSize( npString ));
        int n = TraitsT::GetSize(npString);
        if (n > size)
            n = size; // never write past the new block
        memcpy(block->Text(), npString, static_cast<size_t>(n) * sizeof(CharT));
        block->Text()[n] = 0;
    }
    return block;
}

template <class TraitsT>
int StringBaseT<TraitsT>::Compare(const CharT* npOther) const
{
    const bool thisEmpty = IsEmpty();
    const bool otherEmpty = !npOther || npOther[0] == 0;
    if (thisEmpty)
        return otherEmpty ? 0 : -1;
    if (otherEmpty)
        return 1;
    return TraitsT::Compare(GetBegin(), npOther);
}

template <class TraitsT>
typename StringBaseT<TraitsT>::CharT* StringBaseT<TraitsT>::GetBuffer(int length, bool keepText)
{
    if (length < 0)
        length = 0;
    if (length != 0)
    {
        if (!_npData)
        {
            _npData = NewBuffer(length, false);
        }
        else if (_npData->_refCount < 2)
        {
            if (_npData->_capacity < length)
            {
                Block* bigger = NewBuffer(length, keepText);
                Release();
                _npData = bigger;
            }
        }
        else
        {
            Block* own = NewBuffer(length, keepText);
            --_npData->_refCount;
            _npData = own;
        }
    }
    else
    {
        if (IsEmpty())
            return nullptr;
        if (_npData->_refCount >= 2)
        {
            Block* own = NewBuffer(GetLength(), true);
            --_npData->_refCount;
            _npData = own;
        }
    }
    assert(_npData && _npData->_refCount == 1);
    return _npData->Text();
}

template <class TraitsT>
void StringBaseT<TraitsT>::SetCharAt(const CharT* position, CharT character)
{
    assert(!IsEmpty());
    if (IsEmpty())
        return;
    const CharT* begin = GetBegin();
    const auto addr = reinterpret_cast<uintptr_t>(position);
    const auto first = reinterpret_cast<uintptr_t>(begin);
    const int length = GetLength();
    const bool inside = addr >= first && addr < first + static_cast<uintptr_t>(length) * sizeof(CharT);
    assert(inside && "SetCharAt position outside the text");
    if (!inside)
        return;
    const size_t offset = (addr - first) / sizeof(CharT);
    if (_npData->_refCount >= 2)
    {
        Block* own = NewBuffer(length, true);
        --_npData->_refCount;
        _npData = own;
    }
    assert(_npData && _npData->_refCount == 1);
    _npData->Text()[offset] = character;
}

template <class TraitsT>
void StringBaseT<TraitsT>::Append(const CharT* npText)
{
    if (!npText || npText[0] == 0)
        return;
    // The extra reference makes the block count as shared, so the text is
    // written into a new block while the source stays readable.
    StringBaseT keep(*this);
    const int p = GetLength();
    const int n = TraitsT::GetSize(npText);
    if (n > kMaxCapacity - p)
        throw std::bad_alloc();
    CharT* buffer = GetBuffer(p + n, true);
    memcpy(buffer + p, npText, (static_cast<size_t>(n) + 1) * sizeof(CharT));
}

template <class TraitsT>
int StringBaseT<TraitsT>::AppendChar(CharT character)
{
    const int p = GetLength();
    if (p >= kMaxCapacity)
        throw std::bad_alloc();
    CharT* buffer = GetBuffer(p + 1, true);
    buffer[p] = character;
    buffer[p + 1] = 0;
    return p;
}

template <class TraitsT>
StringBaseT<TraitsT> StringBaseT<TraitsT>::operator+(const CharT* npText) const
{
    StringBaseT result(*this);
    result.Append(npText);
    return result;
}

template <class TraitsT>
StringBaseT<TraitsT> StringBaseT<TraitsT>::Format(const CharT* npFormat, ...)
{
    StringBaseT result;
    va_list args;
    va_start(args, npFormat);
    result.FormatAt(result.GetBegin(), npFormat, args);
    va_end(args);
    return result;
}

template <class TraitsT>
void StringBaseT<TraitsT>::FormatAt(const CharT* pos, const CharT* npFormat, va_list args)
{
    assert(npFormat && pos >= GetBegin());
    if (!npFormat)
        return;
    const CharT* begin = GetBegin();
    const int length = GetLength();
    const auto addr = reinterpret_cast<uintptr_t>(pos);
    const auto first = reinterpret_cast<uintptr_t>(begin);
    int k = 0;
    if (addr > first)
    {
        const uintptr_t offset = (addr - first) / sizeof(CharT);
        k = offset < static_cast<uintptr_t>(length) ? static_cast<int>(offset) : length;
    }
    const int n = TraitsT::FormatLength(npFormat, args);
    if (n < 0)
        return; // the format cannot be formatted: the value stays as it was
    if (n > kMaxCapacity - k)
        throw std::bad_alloc();
    if (k + n == 0)
    {
        Release();
        return;
    }
    // The result always goes into a new block of exactly k + n characters
    // that keeps the first k characters; the old block stays alive until the
    // formatting is done, so a format or an argument that points into this
    // string is read intact.
    StringBaseT keep(*this);
    Block* fresh = AllocateBlock<Block>(k + n, static_cast<size_t>(k + n) * sizeof(CharT) + kBlockOverhead);
    if (k > 0)
        memcpy(fresh->Text(), begin, static_cast<size_t>(k) * sizeof(CharT));
    TraitsT::FormatInto(fresh->Text() + k, static_cast<size_t>(n) + 1, npFormat, args);
    Release();
    _npData = fresh;
}

template class StringBaseT<StringTraitsA>;
