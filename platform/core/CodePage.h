// The game's 8-bit code page and its conversion to and from UTF-16.
//
// Bytes and code units convert one to one (byte b <-> code point b), except
// for sixteen Central European letters that take their Windows-1250 bytes:
// C, D, E, R, S, T, Z with caron and U with ring above, capital and small.
// A code unit with no byte keeps its low byte. UTF-16 text is char16_t.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

char16_t CodePageToWideChar(unsigned char byte);
unsigned char WideCharToCodePage(char16_t unit);

// Converts up to size - 1 characters, stopping at the source's terminator, and
// always terminates the destination (nothing is written when size is 0).
// Return the number of characters written, terminator not counted.
size_t CodePageToWide(char16_t* destination, const char* text, size_t size);
size_t WideToCodePage(char* destination, const char16_t* text, size_t size);

std::u16string CodePageToWide(std::string_view text);
std::string WideToCodePage(std::u16string_view text);

// UTF-8 for the operating system's interfaces (window titles, message boxes,
// text input). Characters the code page lacks become '?' on the way back;
// malformed UTF-8 sequences become '?' too.
std::string CodePageToUtf8(std::string_view text);
std::string Utf8ToCodePage(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);
