// String, path and number utilities. See StrUtil.h.
#include "foundation/StrUtil.h"
#include "foundation/Str/CollationKey.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/Report.h"
#include "platform/core/CodePage.h"
#include "platform/files/Files.h"
#include "platform/threads/Handle.h"
#include "platform/core/Random.h"

namespace {

// Text need not be terminated at length, so callers can pass the front part of a longer text.
// ExtractFileName uses this to leave out the extension. The copy gets its own terminator here.
char* NewText(const char* text, size_t length)
{
    char* result = new char[length + 1];
    std::memcpy(result, text, length);
    result[length] = 0;
    return result;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// A copy with the letters A to Z lowered.
char* LowerCopy(const char* text)
{
    size_t length = std::strlen(text);
    // A failed allocation gives null instead of an exception, and FindSubstringNoCase then answers
    // as if nothing was found.
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy)
        return nullptr;
    // The bound includes the terminator, which LowerAscii passes through unchanged.
    for (size_t i = 0; i <= length; ++i)
        copy[i] = LowerAscii(text[i]);
    return copy;
}

// Case-insensitive comparison of the letters A to Z (like the C runtime's
// _stricmp and _strnicmp in the "C" locale): negative, 0 or positive.
int CompareNoCaseAscii(const char* a, const char* b, size_t limit = SIZE_MAX)
{
    // Running out of limit counts as equal. MatchName relies on this to compare just the prefix
    // length of a longer name.
    for (size_t i = 0; i < limit; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where plain char is
        // signed.
        unsigned char ca = static_cast<unsigned char>(LowerAscii(a[i]));
        unsigned char cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both bytes are equal at this point, so testing one finds the common end before either
        // text is read past its terminator.
        if (ca == 0)
            return 0;
    }
    return 0;
}

// Collation weight of one byte of the game's code page for StrCmpI:
// symbols (class 0) < digits (class 1) < letters (class 2); letters are
// folded to their small form, so capital and small letters weigh the same.
uint32_t CollationWeight(unsigned char byte)
{
    // The class sits above bit 15 and the character code below it, so the class decides first and
    // the code only within a class. For example '9' weighs 0x10039 and 'a' 0x20061.
    uint32_t u = CodePageToWideChar(byte);
    if (u >= '0' && u <= '9')
        return (1u << 16) | u;
    if (u >= 'A' && u <= 'Z')
        return (2u << 16) | (u + 32);
    if (u >= 'a' && u <= 'z')
        return (2u << 16) | u;
    // 0xD7 and 0xF7 are the multiplication and division signs in the middle of the Latin-1
    // letters. They fall through to the symbols.
    if (u >= 0xC0 && u <= 0xFF && u != 0xD7 && u != 0xF7) {
        // Capitals up to 0xDE lie 0x20 below their small forms, so 0xC0 becomes 0xE0. Codes from
        // 0xDF up are left as they are.
        if (u <= 0xDE)
            u += 0x20;
        return (2u << 16) | u;
    }
    if (u >= 0x100 && u <= 0x17F) {
        // Latin Extended-A: capital and small letters come in pairs, the
        // capital first; from U+0139 to U+0148 and U+0179 to U+017E the
        // capital is the odd one.
        bool oddCapital = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        if (oddCapital) {
            // The small letter is the next even code: 0x141 becomes 0x142, and 0x142 stays.
            if (u & 1)
                u += 1;
        } else {
            // The small letter is the odd code of the pair: 0x104 becomes 0x105, and 0x105 stays.
            u |= 1;
        }
        return (2u << 16) | u;
    }
    // Everything else keeps class 0 and is ordered by its bare character code.
    return u;
}

// Shared body of SafeStrCopy and SafeWcsCopy; size counts characters of CharT, not bytes.
template <class CharT>
CharT* SafeCopy(CharT* destination, int size, const CharT* text)
{
    if (!destination || size < 1)
        return destination;
    // The index outlives the loop because it marks where the terminator goes. The loop ends at
    // size - 1 at the latest, so that place is inside the buffer: size 4 and "abcdef" give "abc".
    int i = 0;
    if (text)
        for (; i < size - 1 && text[i]; ++i)
            destination[i] = text[i];
    destination[i] = 0;
    return destination;
}

// The module's file buffer of LoadFileIntoMemoryWin32; it only grows.
unsigned char* g_fileBuffer = nullptr;
// The allocated capacity in bytes, not the length of the file last loaded. It must be 0 whenever
// g_fileBuffer is null, because the loader decides by this number alone whether to allocate.
DWORD g_fileBufferSize = 0;

} // namespace

// ---- comparison and search ------------------------------------------------------

int StrCmpI(const char* a, const char* b)
{
    bool emptyA = !a || !*a;
    bool emptyB = !b || !*b;
    if (emptyA || emptyB)
        return emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
    for (size_t i = 0;; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        // Tested on the raw bytes before weighing them: when one text is the beginning of the
        // other, the shorter sorts first.
        if (ca == 0 || cb == 0)
            return ca == cb ? 0 : (ca == 0 ? -1 : 1);
        uint32_t wa = CollationWeight(ca);
        uint32_t wb = CollationWeight(cb);
        // Only a difference in weight ends the loop, so two different bytes of one letter, such as
        // 'A' and 'a', count as a match and the next pair decides.
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
}

// Holds one weight per byte, so comparing two keys with the string's own operators gives the order
// of StrCmpI without weighing the bytes again. Null and empty both give the empty key. A change to
// the order in StrCmpI must keep the two in step.
std::u32string CollationKey(const char* text)
{
    std::u32string key;
    if (text)
        for (const char* p = text; *p; ++p)
            key.push_back(char32_t(CollationWeight(static_cast<unsigned char>(*p))));
    return key;
}

int StrCmpIPath(const char* a, const char* b)
{
    bool emptyA = !a || !*a;
    bool emptyB = !b || !*b;
    if (emptyA || emptyB)
        return emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
    for (size_t i = 0;; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca == 0 || cb == 0)
            return ca == cb ? 0 : (ca == 0 ? -1 : 1);
        // The separator weighs less than any character, so a shorter
        // component sorts first whatever follows it in the longer one.
        if (ca == '\\' || cb == '\\') {
            // Both texts end a component here, so the comparison moves on into the next one. With
            // only one separator, the text that has it sorts first: "gfx\sub" comes before
            // "gfx-a".
            if (ca == cb)
                continue;
            return ca == '\\' ? -1 : 1;
        }
        uint32_t wa = CollationWeight(ca);
        uint32_t wb = CollationWeight(cb);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
}

const char* FindSubstring(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return nullptr;
    // An empty pattern is found at the start, so the result is then the text itself and not null.
    return std::strstr(text, pattern);
}

char* FindSubstring(char* text, const char* pattern)
{
    // The cast to const char* selects the other overload; without it this function would call
    // itself forever.
    return const_cast<char*>(FindSubstring(static_cast<const char*>(text), pattern));
}

// The pattern comes first here, the reverse of FindSubstring. Both parameters have the same type,
// so the compiler does not notice swapped arguments.
const char* FindSubstringNoCase(const char* pattern, const char* text)
{
    if (!pattern || !text)
        return nullptr;
    char* lowPattern = LowerCopy(pattern);
    char* lowText = LowerCopy(text);
    const char* result = nullptr;
    if (lowPattern && lowText) {
        const char* found = std::strstr(lowText, lowPattern);
        // Lowering keeps the length, so an offset in the lowered copy is valid in the caller's
        // text, and the result points there and not into the temporary copy.
        if (found)
            result = text + (found - lowText);
    }
    // Either copy may be null after a failed allocation, which delete[] accepts.
    delete[] lowPattern;
    delete[] lowText;
    return result;
}

bool MatchName(const char* suffix, const char* prefix, const char* name, const char* contained, const char* excluded,
               bool caseSensitive)
{
    if (!name)
        return false;
    size_t nameLength = std::strlen(name);
    if (prefix) {
        size_t n = std::strlen(prefix);
        // Checked first so that a prefix longer than the name is refused without comparing. Prefix
        // and suffix are tested independently and may overlap: "aba" passes with prefix "ab" and
        // suffix "ba".
        if (n > nameLength)
            return false;
        int diff = caseSensitive ? std::strncmp(name, prefix, n) : CompareNoCaseAscii(name, prefix, n);
        if (diff != 0)
            return false;
    }
    if (suffix) {
        size_t n = std::strlen(suffix);
        if (n > nameLength)
            return false;
        // Both texts end together from here, so a whole comparison tests the ending. For
        // "unit12.bmp" and ".bmp" the tail starts at 10 - 4 = 6. The length test above keeps it
        // from starting before the name.
        const char* tail = name + nameLength - n;
        int diff = caseSensitive ? std::strcmp(tail, suffix) : CompareNoCaseAscii(tail, suffix);
        if (diff != 0)
            return false;
    }
    if (contained) {
        bool found = caseSensitive ? std::strstr(name, contained) != nullptr
                                   : FindSubstringNoCase(contained, name) != nullptr;
        if (!found)
            return false;
    }
    // An empty excluded text occurs in every name and so refuses them; pass null to drop the test.
    if (excluded) {
        bool found = caseSensitive ? std::strstr(name, excluded) != nullptr
                                   : FindSubstringNoCase(excluded, name) != nullptr;
        if (found)
            return false;
    }
    return true;
}

bool IsDigitChar(char c)
{
    // A plain range test works for negative char values too, for which the C library's isdigit is
    // undefined.
    return c >= '0' && c <= '9';
}

int CountLeadingDigits(const char* text)
{
    if (!text)
        return -1;
    int n = 0;
    // The terminator is not a digit, so the loop needs no length.
    while (IsDigitChar(text[n]))
        ++n;
    return n;
}

int CountTrailingDigits(const char* text)
{
    if (!text)
        return -1;
    size_t length = std::strlen(text);
    int n = 0;
    // The length bound matters for texts made only of digits: with "123" the loop would otherwise
    // read in front of the text.
    while (static_cast<size_t>(n) < length && IsDigitChar(text[length - 1 - n]))
        ++n;
    return n;
}

static int32_t DigitsValue(const char* digits, int n)
{
    // With 64 bits the next step cannot overflow, since value is at most INT32_MAX before it is
    // multiplied by 10. So 2147483647 is returned as it is, and 2147483648 gives INT32_MAX.
    int64_t value = 0;
    for (int i = 0; i < n; ++i) {
        value = value * 10 + (digits[i] - '0');
        if (value > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

int32_t GetPrefixNumberValue(const char* text)
{
    int n = CountLeadingDigits(text);
    // Covers both -1 for a null text and 0 for no digits. A real number is never negative, so -1
    // stays unambiguous.
    if (n <= 0)
        return -1;
    return DigitsValue(text, n);
}

int32_t GetSuffixNumberValue(const char* text)
{
    int n = CountTrailingDigits(text);
    if (n <= 0)
        return -1;
    // Starts at the first of the trailing digits: "unit12" has length 6 and n is 2, so reading
    // begins at index 4 and gives 12.
    return DigitsValue(text + std::strlen(text) - n, n);
}

// Called by qsort with the addresses of two array elements, which are themselves pointers, hence
// the extra dereference. Null entries are allowed and sort to the front.
static int CompareBytes(const void* a, const void* b)
{
    const char* sa = *static_cast<const char* const*>(a);
    const char* sb = *static_cast<const char* const*>(b);
    if (!sa || !sb)
        return sa == sb ? 0 : (sa ? 1 : -1);
    return std::strcmp(sa, sb); // compares as unsigned char
}

// Texts that differ only in case compare equal, and qsort leaves the order of equal elements
// unspecified.
static int CompareNoCase(const void* a, const void* b)
{
    const char* sa = *static_cast<const char* const*>(a);
    const char* sb = *static_cast<const char* const*>(b);
    if (!sa || !sb)
        return sa == sb ? 0 : (sa ? 1 : -1);
    return CompareNoCaseAscii(sa, sb);
}

bool SortStrings(int count, const char** texts, bool caseSensitive)
{
    if (!texts || count < 1)
        return false;
    // Only the pointers are rearranged; the texts are neither copied nor changed.
    std::qsort(texts, static_cast<size_t>(count), sizeof *texts, caseSensitive ? CompareBytes : CompareNoCase);
    return true;
}

bool SortStrings(int count, char** texts, bool caseSensitive)
{
    return SortStrings(count, const_cast<const char**>(texts), caseSensitive);
}

// ---- copying and joining ----------------------------------------------------------

const char* StrCopyNext(char* destination, const char* source)
{
    // Measured before the move, because an overlapping destination may overwrite the source and
    // its terminator.
    size_t size = std::strlen(source) + 1;
    std::memmove(destination, source, size);
    // The address lies in the source, not the destination. With "ab" and "cd" packed together, the
    // first call returns source + 3, where "cd" starts. The caller must know where the list ends.
    return source + size;
}

char* SafeStrCopy(char* destination, int size, const char* text)
{
    return SafeCopy(destination, size, text);
}

char16_t* SafeWcsCopy(char16_t* destination, int size, const char16_t* text)
{
    return SafeCopy(destination, size, text);
}

char* ConcatTwoStrings(const char* a, const char* b)
{
    size_t la = a ? std::strlen(a) : 0;
    size_t lb = b ? std::strlen(b) : 0;
    // Allocated even when both parts are empty, so the caller always gets a text to free, whereas
    // ConcatStrings returns null in that case.
    char* result = new char[la + lb + 1];
    if (la)
        std::memcpy(result, a, la);
    if (lb)
        std::memcpy(result + la, b, lb);
    result[la + lb] = 0;
    return result;
}

char* ConcatStrings(int count, ...)
{
    if (count < 2)
        return nullptr;
    size_t total = 0;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        // Each argument is read as a pointer, so a null one must be passed as a pointer and not as
        // a bare 0, which would travel as an int. The count must not exceed the arguments given.
        const char* text = va_arg(args, const char*);
        if (text)
            total += std::strlen(text);
    }
    va_end(args);
    if (total == 0)
        return nullptr;

    char* result = new char[total + 1];
    char* out = result;
    // The first pass used up the argument list, so it has to be started again for the copying
    // pass.
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const char* text = va_arg(args, const char*);
        if (!text)
            continue;
        size_t length = std::strlen(text);
        std::memcpy(out, text, length);
        out += length;
    }
    va_end(args);
    *out = 0;
    return result;
}

char* ReplaceSubstring(const char* text, const char* pattern, const char* replacement)
{
    if (!text || !pattern || !replacement || !*pattern)
        return nullptr;
    const char* found = std::strstr(text, pattern);
    if (!found)
        return nullptr;
    size_t before = static_cast<size_t>(found - text);
    size_t patternLength = std::strlen(pattern);
    size_t replacementLength = std::strlen(replacement);
    size_t after = std::strlen(found + patternLength);
    // Example: replacing "." by "--" in "a.b.c" has 1 character before, 2 new and 3 after, so 7
    // bytes with the terminator hold "a--b.c".
    char* result = new char[before + replacementLength + after + 1];
    std::memcpy(result, text, before);
    std::memcpy(result + before, replacement, replacementLength);
    // The extra byte brings the terminator along from the original text.
    std::memcpy(result + before + replacementLength, found + patternLength, after + 1);
    return result;
}

char* WideToNarrow(char* destination, const char16_t* text, int size)
{
    if (!destination || size < 1)
        return destination;
    if (!text) {
        destination[0] = 0;
        return destination;
    }
    // The size is at least 1 here, so the cast cannot turn a negative count into a huge one.
    WideToCodePage(destination, text, static_cast<size_t>(size));
    return destination;
}

char16_t* NarrowToWide(char16_t* destination, const char* text, int size)
{
    if (!destination || size < 1)
        return destination;
    if (!text) {
        destination[0] = 0;
        return destination;
    }
    CodePageToWide(destination, text, static_cast<size_t>(size));
    return destination;
}

// ---- paths ---------------------------------------------------------------------------

char* ExtractFileName(const char* path)
{
    if (!path || !*path)
        return nullptr;
    const char* start = std::strrchr(path, '\\');
    start = start ? start + 1 : path;
    // Searched from the start of the name, so a dot in a folder is ignored: "C:\a.b\name" gives
    // "name". The last dot counts, so "a.tar.gz" gives "a.tar".
    const char* dot = std::strrchr(start, '.');
    size_t length = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
    // Reached by a path that ends in a backslash and by a name like ".cfg", which has nothing
    // before its dot.
    if (length == 0)
        return nullptr;
    return NewText(start, length);
}

char* ExtractDirectory(const char* path)
{
    if (!path || !*path)
        return nullptr;
    const char* slash = std::strrchr(path, '\\');
    size_t length = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    return NewText(path, length);
}

char* ExtractExtension(const char* path)
{
    if (!path)
        return nullptr;
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return nullptr;
    // A path that ends in a dot gives a new empty text, not null.
    return NewText(dot + 1, std::strlen(dot + 1));
}

bool HasExtension(const char* path, const char* extension, bool caseSensitive)
{
    if (!path || !extension)
        return false;
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return false;
    // The dot is skipped, so the extension must be given without one: "bmp", not ".bmp".
    const char* own = dot + 1;
    return caseSensitive ? std::strcmp(own, extension) == 0 : CompareNoCaseAscii(own, extension) == 0;
}

// Nothing is allocated: the result points into the path, is valid only as long as the path is, and
// must not be freed.
void GetFileNamePart(const char** out, const char* path)
{
    if (!out)
        return;
    if (!path) {
        *out = nullptr;
        return;
    }
    const char* slash = std::strrchr(path, '\\');
    *out = slash ? slash + 1 : path;
}

void GetFileNamePart(char** out, char* path)
{
    // A char** does not convert to const char**, so the result goes through a local pointer of the
    // const type.
    const char* part = nullptr;
    GetFileNamePart(&part, path);
    if (out)
        *out = const_cast<char*>(part);
}

void CopyFileTitle(char* destination, const char* path)
{
    const char* name = nullptr;
    GetFileNamePart(&name, path);
    if (!destination)
        return;
    if (!name) {
        destination[0] = 0;
        return;
    }
    // memmove lets the destination be the buffer that holds the path, where name and destination
    // overlap.
    std::memmove(destination, name, std::strlen(name) + 1);
    char* dot = std::strrchr(destination, '.');
    if (dot)
        *dot = 0;
}

void StripExtension(char* destination, const char* path)
{
    if (!destination)
        return;
    if (!path) {
        destination[0] = 0;
        return;
    }
    size_t length = std::strlen(path);
    std::memmove(destination, path, length + 1);
    // The index runs one above the character it looks at, so the unsigned counter can stop at 0.
    // Whichever comes first from the end decides: "a\b.c" becomes "a\b", while "a.b\c" stays
    // whole.
    for (size_t i = length; i > 0; --i) {
        char c = destination[i - 1];
        if (c == '\\')
            break;
        if (c == '.') {
            destination[i - 1] = 0;
            break;
        }
    }
}

bool StripLastPathPart(char* path)
{
    if (!path || !*path)
        return false;
    size_t i = std::strlen(path) - 1;
    // One trailing backslash is passed over, so "C:\a\" is treated like "C:\a" and becomes "C:".
    if (path[i] == '\\') {
        if (i == 0)
            return false;
        --i;
    }
    // Stops at "C:" and "C:\". A caller that strips in a loop gets "C:\a", then "C:" from
    // "C:\a\b", and then false.
    if (path[i] == ':' || path[i] == '\\')
        return false;
    // Stays 0 when no separator is found, which empties the text. Index 0 needs no look, since a
    // separator there gives the same cut.
    size_t cut = 0;
    for (size_t j = i; j >= 1; --j) {
        if (path[j] == '\\' || path[j] == ':') {
            cut = j;
            break;
        }
    }
    path[cut] = 0;
    return true;
}

bool DiskFileExists(const char* name)
{
    if (!name)
        return false;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(name, &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    // A search handle is closed with FindClose, not with CloseHandle.
    FindClose(search);
    return true;
}

bool LoadFileIntoMemoryWin32(const char* name, void** outBuffer, DWORD* outSize)
{
    if (!name || !outBuffer || !outSize)
        return false;
    // Sharing for reading only: the open fails while another handle has the file open for writing.
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    // Common exit for failures that name the file. It closes the handle if there is one, reports
    // the message and then the name, and returns false. The two outputs are written only on
    // success.
    auto fail = [&](const char* message) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        Report(message, true);
        Report(name, true);
        return false;
    };
    if (file == INVALID_HANDLE_VALUE)
        return fail("Error in LoadFileIntoMemoryWin32: can't open file:");
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // The size must fit one DWORD, so files of 4 GB and more are refused.
    if (size == INVALID_FILE_SIZE || high != 0)
        return fail("LoadFileIntoMemoryWin32: cannot get file size. The filename:");
    if (size == 0)
        return fail("LoadFileIntoMemoryWin32: file is empty. The filename:");

    // Growing frees the old buffer, so pointers from earlier calls become invalid; without growth
    // the same buffer is overwritten. A caller must finish with or copy the data before the next
    // call.
    if (g_fileBufferSize < size) {
        delete[] g_fileBuffer;
        // Cleared before allocating, so after a failure the capacity 0 matches the null buffer and
        // the next call allocates again.
        g_fileBufferSize = 0;
        g_fileBuffer = new (std::nothrow) unsigned char[size];
        if (!g_fileBuffer) {
            CloseHandle(file);
            Report("Can't alloc memory in LoadFileIntoMemoryWin32", true);
            return false;
        }
        g_fileBufferSize = size;
    }
    DWORD read = 0;
    // A short read counts as a failure, but by then the data of the previous call may already be
    // overwritten.
    if (!ReadFile(file, g_fileBuffer, size, &read, nullptr) || read != size)
        return fail("LoadFileIntoMemoryWin32: cannot read file. The filename:");
    // The buffer may be larger than the file and gets no terminator, so readers must keep to the
    // returned size.
    CloseHandle(file);
    *outBuffer = g_fileBuffer;
    *outSize = size;
    return true;
}

// ---- numbers ---------------------------------------------------------------------------

static int RollOne(unsigned sides)
{
    uint32_t product = static_cast<uint32_t>(GameRand()) * sides;
    // The shift divides by 32768, which scales a 15-bit random number to 0 .. sides - 1. With 6
    // sides, 16384 gives 98304 >> 15 = 3, so the roll is 4.
    return static_cast<int>(product >> 15) + 1;
}

int RollDice(unsigned count, unsigned sides)
{
    if (sides == 0)
        return 0;
    uint32_t sum = 0; // wraps rather than overflowing for absurd counts
    for (unsigned i = 0; i < count; ++i)
        sum += static_cast<uint32_t>(RollOne(sides));
    return static_cast<int>(sum);
}

int RollOpenEnded(unsigned sides)
{
    if (sides < 2)
        return sides == 0 ? 0 : 1;
    uint32_t sum = 0;
    for (;;) {
        int roll = RollOne(sides);
        sum += static_cast<uint32_t>(roll);
        // A roll below the maximum ends the series and is still counted: 6, 6, 3 on six sides
        // gives 15. A total of exactly 12 cannot come out, since the second 6 calls for another
        // roll.
        if (static_cast<unsigned>(roll) != sides)
            return static_cast<int>(sum);
    }
}

int RollBestOpenEnded(unsigned count, unsigned sides)
{
    int best = 0;
    for (unsigned i = 0; i < count; ++i) {
        int roll = RollOpenEnded(sides);
        // The first roll is taken whatever its value, so the starting 0 never competes with a real
        // result.
        if (i == 0 || roll > best)
            best = roll;
    }
    return best;
}

int AngleFromVector(int dx, int dy)
{
    const double k = 57.29577951308232;
    // As doubles, the coordinates can be negated below without overflow, even for the smallest
    // int.
    const double x = dx;
    const double y = dy;
    int angle;
    // atan alone cannot tell opposite directions apart, so the signs pick the quadrant and each
    // branch passes it a ratio that is not negative. The cast drops the fraction before the offset
    // is applied: (-2, 1) gives 26.56, cut to 26, and so 334.
    if (dx < 0) {
        if (dy < 0)
            angle = static_cast<int>(std::atan(y / x) * k);
        else
            angle = 360 - static_cast<int>(std::atan(y / -x) * k);
    } else if (dx > 0) {
        if (dy < 0)
            angle = 180 - static_cast<int>(std::atan(-y / x) * k);
        else
            angle = static_cast<int>(std::atan(y / x) * k) + 180;
    } else {
        // Vertical vectors are handled apart, because the ratio would divide by zero.
        angle = dy < 0 ? 90 : 270;
    }
    if (angle < 0)
        angle += 360;
    else if (angle >= 360)
        angle -= 360;
    return angle;
}

bool IsPlainName(const char* name)
{
    // Two dots in a row are refused anywhere in the name, so "a..b" fails as well.
    if (!name || std::strstr(name, ".."))
        return false;
    for (const char* c = name; *c; ++c) {
        // Unsigned, so the accented letters from 0x80 up are not negative and do not count as
        // control characters.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F || *c == '\\' || *c == '/' || *c == ':')
            return false;
    }
    return true;
}
