// TGA image files.
//
// Writers: SaveTGAFile / SaveTGA write a caller-made 18-byte header, an
// optional colour map converted to the header's entry size, and the pixel
// rows as they lie in memory (the caller sets descriptor bit 5 to match);
// SaveTGARect builds the header for a rectangle of an image.
//
// Readers: LoadTGAFile / LoadTGA read uncompressed images (types 1 to 3)
// through the archive file interface into memory ordered top to bottom, left
// to right. 15- and 16-bit pixels pass through the colour translation table
// when one exists and, unless asked to keep them, turn from 5-5-5 into 5-6-5.
//
// The colour translation table maps 16-bit 5-5-5 pixels to brightened or
// darkened ones (bit 15 passes through).
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/graphics/Glyphs.h"
#include "platform/core/Types.h"

// The 18-byte TGA header in file order (read and written field by field).
struct TGAHeader
{
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    uint16_t colorMapFirst = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapEntrySize = 0; // bits
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t descriptor = 0; // bit 5: rows top to bottom; bit 4: pixels right to left
};

constexpr uint32_t kTGAHeaderSize = 18;

// Header <-> the 18 bytes of the file.
void TGAHeaderToBytes(const TGAHeader& header, uint8_t out[kTGAHeaderSize]);
TGAHeader TGAHeaderFromBytes(const uint8_t bytes[kTGAHeaderSize]);

// Writes a TGA file: false for a null name; "ERROR: Can't save file: %s"
// when the file cannot be created. The palette (null when the header has no
// colour map) holds 4 bytes per colour: blue, green, red, reserved.
bool SaveTGAFile(const char* npFileName, const TGAHeader& header, const void* npPixels, uint32_t pitch,
                 const uint8_t* npPalette);
// Writes header, colour map and rows to an open file handle.
bool SaveTGA(const TGAHeader& header, HANDLE file, const void* npPixels, uint32_t pitch, const uint8_t* npPalette);
// Saves the rectangle of an image as a top-to-bottom true-colour TGA. The
// rectangle may be given in either direction; its top-left corner is the
// first pixel saved.
bool SaveTGARect(const char* npFileName, const RECT* npRect, uint32_t bitsPerPixel, const void* npPixels,
                 uint32_t pitch);

// Reads an uncompressed TGA image (types 1 to 3) from an archive file handle.
// Out: width, height, bits per pixel, the pixels (top to bottom, left to
// right; free with FreeTGAMemory) and, for 8-bit colour-mapped images, a
// 256-entry palette of blue, green, red, alpha (free with FreeTGAMemory;
// null otherwise). False for any other type ("Unsupported version of TGA
// file."), a pixel size other than 8, 15, 16, 24 or 32, a file shorter than
// its header says, or no memory ("Unable to allocate memory for TGA load.").
bool LoadTGA(uint8_t** npOutPalette, uint8_t** npOutPixels, HANDLE file, int* npOutWidth, int* npOutHeight,
             int* npOutBits, bool keep16Bit);
// Opens the file through the archive file interface and calls LoadTGA;
// "ERROR: Can't open file: %s" when it cannot be opened.
bool LoadTGAFile(const char* npFileName, int* npOutWidth, int* npOutHeight, int* npOutBits, uint8_t** npOutPixels,
                 uint8_t** npOutPalette, bool keep16Bit);
void FreeTGAMemory(void* npBlock);

// A Windows bitmap header followed by the colours of an 8-bit image.
struct TGADIBInfo
{
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

// Result codes of the DIB readers.
constexpr int kTGAOk = 0;
constexpr int kTGAReadFailed = 2;
constexpr int kTGABadArguments = 8;
constexpr int kTGANoMemory = 9;
constexpr int kTGAUnsupportedPixels = 9; // the region writer's answer for a pixel size it cannot write
// Flag bits of the DIB readers.
constexpr DWORD kTGAReportOpenFailure = 1; // report a file that cannot be opened
constexpr DWORD kTGAFatalFailure = 2;      // end the program (quit message, exit code 2) on failure

// Writes the region of a picture that runs from the header's x and y origin
// to the picture's right and bottom edges. The picture is the header's width
// x height pixels (8, 15, 16, 24 or 32 bits) in rows of whole 4-byte units,
// as bitmaps lie in memory; the rows go out in memory order. The header
// written is the caller's with the region's width and height and without a
// colour map (none is written). 0 on success; kTGABadArguments for a null
// header or pixels or an invalid handle; kTGAReadFailed when a write fails
// (with kTGAFatalFailure in the flags the process ends with exit code 2
// instead); kTGAUnsupportedPixels for another pixel size (after the header).
int WriteTGARegion(const TGAHeader* npHeader, DWORD flags, HANDLE file, const void* npPixels);
// Creates the file and writes the region into it; 1 when the file cannot be
// created ("ERROR: Can't save file: %s" with kTGAReportOpenFailure, the quit
// message with kTGAFatalFailure).
int SaveTGARegion(const char* npFileName, DWORD flags, const TGAHeader* npHeader, const void* npPixels);

// Reads a TGA image as a top-down bitmap: types 0 to 3 as LoadTGA does
// (colour-mapped 8-bit images get their colours in the info), any other type
// through LoadRleTGAIntoDIB. The pixels are freed with FreeTGAMemory.
int LoadTGAIntoDIB(TGADIBInfo* npOutInfo, HANDLE file, uint8_t** npOutPixels, DWORD flags, bool keep16Bit);
// Opens the file through the archive file interface first; 1 when it cannot
// be opened.
int LoadTGAFileIntoDIB(const char* npFileName, DWORD flags, TGADIBInfo* npOutInfo, uint8_t** npOutPixels,
                       bool keep16Bit);
// Reads a run-length 16-bit true-colour TGA (type 10, no colour map) from the
// file's start into a top-down 16-bit bitmap with rows padded to 4 bytes;
// 0 on success, 1 on failure (nothing is kept).
int LoadRleTGAIntoDIB(TGADIBInfo* npOutInfo, HANDLE file, uint8_t** npOutPixels);
// Decodes the run-length packets of a 16-bit image from the file's current
// position; the file's first row becomes the bitmap's last row. False for
// data that is cut short or whose runs reach past the image.
bool DecodeTGARle16(HANDLE file, uint8_t* npPixels, uint32_t width, uint32_t height, uint32_t pitch);

// Result codes of the PCX reader besides those above.
constexpr int kPCXNotPCX = 3;         // the first byte is not 10
constexpr int kPCXNoPaletteMark = 4;  // no 12 before the 256-colour palette
constexpr int kPCXShortPalette = 5;   // the palette is cut short
constexpr int kPCXDataReadFailed = 7; // the pixel data is cut short

// Reads an 8-bit run-length PCX image into a top-down bitmap whose rows are
// the file's scan lines (bytes per line x planes, padded to 4 bytes); a
// version-5 file's 256-colour palette goes to the info. The pixels are freed
// with FreeTGAMemory.
int LoadPCXIntoDIB(TGADIBInfo* npOutInfo, uint8_t** npOutPixels, HANDLE file, DWORD flags);
// Opens the file through the archive file interface first; 1 when it cannot
// be opened (reported and/or fatal as the flags say).
int LoadPCXFileIntoDIB(const char* npFileName, DWORD flags, TGADIBInfo* npOutInfo, uint8_t** npOutPixels);

// Reads blank-separated words from the stream until one begins with the
// word, then puts the stream right after the word's characters; 1 when
// found, 0 at the end of the stream (or for a null or empty word).
int FindWordInFile(const char* npWord, FILE* npStream);

// The colour translation table (65536 entries), or null when none exists.
const uint16_t* GetColourTable();
// Allocates the table when it does not exist and builds it.
bool CreateColourTable(int brightness);
// Fills the table for a brightness (negative: darker in proportion;
// positive: towards white by brightness / 256 of the distance).
void BuildColourTable(int brightness);
void FreeColourTable();
