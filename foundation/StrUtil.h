// String, path and number utilities on zero-terminated 8-bit and UTF-16 texts.
//
// Paths use the backslash as separator. Functions that return a new text
// allocate it with new[]; the caller frees it with delete[].
#pragma once

#include <cstdint>

#include "platform/core/Types.h"

// ---- comparison and search ------------------------------------------------------

// Case-insensitive comparison of names: -1, 0 or 1. A null or empty text sorts
// before every non-empty one and equals another empty one. Letters compare
// without regard to case (also the accented letters of the game's code page);
// punctuation and symbols sort before digits, digits before letters, and
// accented letters after the unaccented ones. Every case-insensitive name
// lookup and every sorted name list uses this order.
int StrCmpI(const char* a, const char* b);
// StrCmpI for backslash paths compared one component at a time: a folder
// sorts directly before everything below it ("gfx" < "gfx\\sub" < "gfx-a" <
// "gfx.old"). Equal under this order exactly when equal under StrCmpI.
int StrCmpIPath(const char* a, const char* b);

// A name that may become one part of a file path: no folder separators ('\\',
// '/'), no "..", no drive colon and no control characters. The empty name is
// plain; null is not.
bool IsPlainName(const char* name);

// The first occurrence of the pattern in the text, or null.
const char* FindSubstring(const char* text, const char* pattern);
char* FindSubstring(char* text, const char* pattern);

// The first occurrence of the pattern in the text, ignoring the case of the
// letters A to Z; null when there is none or either argument is null.
const char* FindSubstringNoCase(const char* pattern, const char* text);

// True when the name starts with the prefix, ends with the suffix, contains the
// contained text and does not contain the excluded text; a null argument drops
// its test. False for a null name. Without caseSensitive every test ignores
// the case of the letters A to Z.
bool MatchName(const char* suffix, const char* prefix, const char* name, const char* contained, const char* excluded,
               bool caseSensitive);

bool IsDigitChar(char c);
// The number of digits at the start / at the end of the text; -1 for null.
int CountLeadingDigits(const char* text);
int CountTrailingDigits(const char* text);
// The decimal value of the digits at the start / at the end of the text
// (saturating at INT32_MAX); -1 when there are none (or for a null text).
int32_t GetPrefixNumberValue(const char* text);
int32_t GetSuffixNumberValue(const char* text);

// Sorts the texts in place, by unsigned byte order when caseSensitive is set,
// otherwise ignoring the case of the letters A to Z. False for a null array or
// a count below 1.
bool SortStrings(int count, const char** texts, bool caseSensitive);
bool SortStrings(int count, char** texts, bool caseSensitive);

// ---- copying and joining ----------------------------------------------------------

// Copies the source with its terminator (the two may overlap) and returns the
// address just after the source's terminator, to walk a packed list of texts.
const char* StrCopyNext(char* destination, const char* source);

// Copies at most size - 1 characters and terminates; size 1 writes only the
// terminator; a size below 1 writes nothing. A null text copies as empty.
char* SafeStrCopy(char* destination, int size, const char* text);
char16_t* SafeWcsCopy(char16_t* destination, int size, const char16_t* text);

// A new text of a followed by b (null counts as empty).
char* ConcatTwoStrings(const char* a, const char* b);
// A new text of the `count` given texts in order, null ones skipped; null when
// count is below 2 or the result would be empty.
char* ConcatStrings(int count, ...);
// A new text with the first occurrence of the pattern replaced; null when an
// argument is null, the pattern is empty or it does not occur.
char* ReplaceSubstring(const char* text, const char* pattern, const char* replacement);

// UTF-16 to the game's 8-bit code page: at most size - 1 characters, stopping
// at the terminator, then a terminator (nothing when size is below 1). Sixteen
// Central European letters take their code-page bytes; every other code unit
// keeps its low byte. Returns the destination.
char* WideToNarrow(char* destination, const char16_t* text, int size);
// The reverse: at most size - 1 units plus a terminating zero unit.
char16_t* NarrowToWide(char16_t* destination, const char* text, int size);

// ---- paths ---------------------------------------------------------------------------

// New text of the name after the last backslash without its extension; null
// for a null or empty path or when that name is empty.
char* ExtractFileName(const char* path);
// New text of everything up to and including the last backslash (empty when
// there is none); null for a null or empty path.
char* ExtractDirectory(const char* path);
// New text of everything after the last dot of the path; null when there is none.
char* ExtractExtension(const char* path);
// Whether the path's extension equals the given one (ignoring the case of A to
// Z unless caseSensitive); false when either is missing.
bool HasExtension(const char* path, const char* extension, bool caseSensitive);
// Stores the address just after the last backslash (the path itself when
// there is none).
void GetFileNamePart(const char** out, const char* path);
void GetFileNamePart(char** out, char* path);
// Copies the part after the last backslash and cuts it at its last dot; the
// destination must hold the name.
void CopyFileTitle(char* destination, const char* path);
// Copies the path and cuts it at its last dot, unless a backslash follows that
// dot; the destination must hold the path.
void StripExtension(char* destination, const char* path);
// Removes the last component of the path in place ("C:\a\b" becomes "C:\a",
// "name" becomes ""). False for a null or empty path, a drive or a root.
bool StripLastPathPart(char* path);
// Whether a file or folder matches the name (wildcards allowed).
bool DiskFileExists(const char* name);
// Reads a whole file into a buffer the module keeps and reuses (overwritten by
// the next call). Problems are reported through Report; false then.
bool LoadFileIntoMemoryWin32(const char* name, void** outBuffer, DWORD* outSize);

// ---- numbers ---------------------------------------------------------------------------

// The sum of `count` rolls of 1 .. sides with the game's generator; each roll
// is (GameRand() * sides) >> 15, plus 1, the product taken as unsigned 32-bit.
// 0 when sides is 0.
int RollDice(unsigned count, unsigned sides);
// Rolls 1 .. sides and adds further rolls for as long as each shows the
// maximum. One side gives 1 and no side 0 (no endless re-rolling).
int RollOpenEnded(unsigned sides);
// The largest of `count` open-ended rolls; 0 when count is 0.
int RollBestOpenEnded(unsigned count, unsigned sides);
// The direction of (-dx, -dy) in whole degrees 0 .. 359: 0 along negative x,
// 90 along negative y, 180 along positive x, 270 along positive y; (0, 0) is 270.
int AngleFromVector(int dx, int dy);
