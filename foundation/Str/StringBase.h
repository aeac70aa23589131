// Copy-on-write 8-bit text value.
//
// A StringBase is one pointer wide. Copies share a reference-counted block
// (count + capacity + terminated text); a holder copies the block only when it
// is about to change text that somebody else also holds. Reference counts are
// plain integers: strings that share a block must be copied and released on
// one thread at a time.
//
// The class is written over a character-traits parameter (TraitsT), which
// supplies the character type, the length of a terminated text, comparison and
// printf-style formatting. Only the 8-bit instance exists; everybody writes
// `StringBase`. Because StringBase is an alias of a template instance, it
// cannot be forward-declared with `class StringBase;` - include this header.
//
// Block layout: int32 _refCount, int32 _capacity, then _capacity + 1 bytes of
// text, in one array-new allocation of _capacity + 12 bytes. Blocks made from
// a text (CreateBuffer) are sized in 16-byte allocation steps; blocks made for
// a known size (NewBuffer, GetBuffer, Append, formatting) are exact.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Character traits of 8-bit text.
struct StringTraitsA
{
    using CharT = char;

    // Length of a terminated text (0 for null).
    static int GetSize(const char* npString);
    // Byte-wise, case-sensitive comparison of two terminated texts.
    static int Compare(const char* a, const char* b);
    // Length of the printf-style formatting of the arguments; negative when the
    // format cannot be formatted. The argument list is not consumed.
    static int FormatLength(const char* npFormat, va_list args);
    // Formats into dst, writing at most room bytes including the terminator.
    static void FormatInto(char* dst, size_t room, const char* npFormat, va_list args);
};

template <class TraitsT>
class StringBaseT
{
public:
    using CharT = typename TraitsT::CharT;

    // The shared block. The text follows the two counters directly.
    struct Block
    {
        int32_t _refCount;
        int32_t _capacity;

        CharT* Text() { return reinterpret_cast<CharT*>(this + 1); }
        const CharT* Text() const { return reinterpret_cast<const CharT*>(this + 1); }
    };
    static_assert(sizeof(Block) == 8, "block header must be two 32-bit counters");

    // --- construction, copy and release -----------------------------------

    StringBaseT() : _npData(nullptr) {}
    // A null text gives an empty string without a block; the empty text gives
    // a block of capacity 4 holding the empty text.
    StringBaseT(const CharT* npText) : _npData(CreateBuffer(npText)) {}
    StringBaseT(const StringBaseT& other) : _npData(other._npData)
    {
        if (_npData)
            ++_npData->_refCount;
    }
    StringBaseT(StringBaseT&& other) noexcept : _npData(other._npData) { other._npData = nullptr; }
    ~StringBaseT() { Release(); }

    StringBaseT& operator=(const StringBaseT& other);
    StringBaseT& operator=(StringBaseT&& other) noexcept;
    StringBaseT& operator=(const CharT* npText)
    {
        AssignText(npText);
        return *this;
    }

    // Drops this holder's reference; the block is freed with its last holder.
    void Release();

    // Replaces the value with a fresh block holding a copy of the text (null:
    // empty). The text may lie inside this string's own block.
    void AssignText(const CharT* npText);

    // A new block holding a copy of the text, capacity (n + 27) / 16 * 16 - 12;
    // reference count 1. Null for a null text.
    static Block* CreateBuffer(const CharT* npText);

    // A new block of exactly `length` characters' capacity, reference count 1,
    // holding the empty text or (copyText) a copy of this string's text. Null
    // for a length of 0. The string itself is not changed.
    Block* NewBuffer(int length, bool copyText) const;

    // --- reading ------------------------------------------------------------

    // The text; the shared empty text when the string is empty. Never null.
    const CharT* GetBegin() const { return _npData ? _npData->Text() : EmptyText(); }
    // Address of the terminating zero of GetBegin().
    const CharT* End() const { return GetBegin() + GetLength(); }
    bool IsEmpty() const { return !_npData || _npData->Text()[0] == 0; }
    int GetLength() const { return _npData ? TraitsT::GetSize(_npData->Text()) : 0; }
    // Capacity of the held block (characters, without the terminator); 0 without a block.
    int GetCapacity() const { return _npData ? _npData->_capacity : 0; }

    // 0 when both are empty (null counts as empty); -1 when only this one is
    // empty; 1 when only the other is; otherwise the byte-wise comparison.
    int Compare(const CharT* npOther) const;
    int Compare(const StringBaseT& other) const { return Compare(other.GetBegin()); }

    bool operator==(const StringBaseT& other) const { return Compare(other) == 0; }
    bool operator==(const CharT* npOther) const { return Compare(npOther) == 0; }

    // --- writing (each makes the block unique first) -------------------------

    // A writable text with room for at least `length` characters. With
    // keepText the current text is kept (the caller then asks for at least the
    // current length). Returns null only for length 0 on an empty string.
    CharT* GetBuffer(int length, bool keepText);

    // Stores a character at a position inside the current text (a pointer
    // obtained from GetBegin); a shared block is first replaced by an
    // exact-size copy. Storing 0 cuts the string. Positions outside the text
    // are refused.
    void SetCharAt(const CharT* position, CharT character);

    // Adds the text at the end in a new block of exactly the new length. The
    // text may lie inside this string's own block.
    void Append(const CharT* npText);
    void Append(const StringBaseT& other) { Append(other.GetBegin()); }

    // Adds one character, using spare capacity when the block is unique.
    // Returns the length before the call.
    int AppendChar(CharT character);

    // A new string: this one followed by the text. This string is unchanged.
    StringBaseT operator+(const CharT* npText) const;
    StringBaseT operator+(const StringBaseT& other) const { return *this + other.GetBegin(); }

    // A new string holding the printf-style formatting of the arguments.
    static StringBaseT Format(const CharT* npFormat, ...)
#if defined(__GNUC__) && !defined(__clang__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    // Keeps the text before `pos` and writes the formatted text from there on,
    // replacing whatever followed. A position past the end of the text formats
    // at the end. The format and the arguments may point into this string.
    void FormatAt(const CharT* pos, const CharT* npFormat, va_list args);

    // The whole value becomes the formatted text.
    void AssignFormat(const CharT* npFormat, va_list args) { FormatAt(GetBegin(), npFormat, args); }

private:
    static const CharT* EmptyText();
    static void FreeBlock(Block* block);
    bool PointsIntoText(const CharT* p) const;

    Block* _npData;
};

extern template class StringBaseT<StringTraitsA>;

using StringBase = StringBaseT<StringTraitsA>;
