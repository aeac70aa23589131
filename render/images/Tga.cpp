/*
 * Reads and writes TGA pictures, and decodes PCX and run-length TGA data into top-down bitmaps
 * with an info header. The functions taking a file name open the file, hand the handle to a worker
 * that parses or writes it, and close it again on the normal return path. Saving goes through the
 * platform's file calls, loading through LHFS. Pixel blocks returned by the loaders belong to the
 * caller. A global colour table, when created, changes 16-bit pixels as LoadTGA rearranges them,
 * so it must exist before the load. A small search for words in a text stream is here too.
 */
#include "render/images/Tga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/files/Files.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"

namespace
{

// Null until CreateColourTable; then 65536 entries indexed by a whole 5-5-5 pixel including its
// top bit. It is owned here and released by FreeColourTable.
uint16_t* g_colourTable = nullptr;

// The name is spliced in as plain text instead of being formatted, so a percent sign in a file
// name does no harm. Only the first %s is replaced, and a null name becomes an empty one.
void ReportWithName(const char* format, const char* name)
{
    std::string text = format;
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name != nullptr ? name : "");
    Report(text.c_str(), true);
}

// A short write counts as a failure even when WriteFile itself reports success.
bool WriteAll(HANDLE file, const void* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// Reads exactly `size` bytes through the archive file interface.
bool ReadAll(HANDLE file, void* data, DWORD size)
{
    DWORD read = 0;
    return LHFS::ReadFile(file, data, size, &read) && read == size;
}

// Copying the top bits into the low ones spreads 0 to 31 over the full 0 to 255: 16 gives 128 | 4
// = 132, and 31 gives 255.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Bytes a pixel of the given size takes in a file or in memory.
uint32_t PixelBytes(uint32_t bits) { return (bits + 7) / 8; }

} // namespace

// Fields are stored byte by byte, low byte first, so the file layout depends neither on padding in
// the struct nor on the byte order of the machine.
void TGAHeaderToBytes(const TGAHeader& h, uint8_t b[kTGAHeaderSize])
{
    b[0] = h.idLength;
    b[1] = h.colorMapType;
    b[2] = h.imageType;
    b[3] = static_cast<uint8_t>(h.colorMapFirst);
    b[4] = static_cast<uint8_t>(h.colorMapFirst >> 8);
    b[5] = static_cast<uint8_t>(h.colorMapLength);
    b[6] = static_cast<uint8_t>(h.colorMapLength >> 8);
    b[7] = h.colorMapEntrySize;
    b[8] = static_cast<uint8_t>(h.xOrigin);
    b[9] = static_cast<uint8_t>(h.xOrigin >> 8);
    b[10] = static_cast<uint8_t>(h.yOrigin);
    b[11] = static_cast<uint8_t>(h.yOrigin >> 8);
    b[12] = static_cast<uint8_t>(h.width);
    b[13] = static_cast<uint8_t>(h.width >> 8);
    b[14] = static_cast<uint8_t>(h.height);
    b[15] = static_cast<uint8_t>(h.height >> 8);
    b[16] = h.bitsPerPixel;
    b[17] = h.descriptor;
}

// The exact inverse of TGAHeaderToBytes; the offsets in the two functions must stay in step.
// Values are taken as they come, and judging them is left to the callers.
TGAHeader TGAHeaderFromBytes(const uint8_t b[kTGAHeaderSize])
{
    auto le16 = [&](int i) { return static_cast<uint16_t>(b[i] | (b[i + 1] << 8)); };
    TGAHeader h;
    h.idLength = b[0];
    h.colorMapType = b[1];
    h.imageType = b[2];
    h.colorMapFirst = le16(3);
    h.colorMapLength = le16(5);
    h.colorMapEntrySize = b[7];
    h.xOrigin = le16(8);
    h.yOrigin = le16(10);
    h.width = le16(12);
    h.height = le16(14);
    h.bitsPerPixel = b[16];
    h.descriptor = b[17];
    return h;
}

// ---- writing -------------------------------------------------------------------

bool SaveTGA(const TGAHeader& header, HANDLE file, const void* npPixels, uint32_t pitch, const uint8_t* npPalette)
{
    if (npPixels == nullptr || pitch == 0 || file == INVALID_HANDLE_VALUE || file == nullptr)
    {
        Report("Spatne vstupni parametry funkce SaveTGA", true);
        return false;
    }
    // This test comes before the header is written, so a refused 1-bit picture adds nothing to the
    // file.
    if (header.bitsPerPixel == 1)
    {
        Report("Monochrome bitmap saving not supported in SaveTGA(2)", true);
        return false;
    }
    uint8_t bytes[kTGAHeaderSize];
    TGAHeaderToBytes(header, bytes);
    if (!WriteAll(file, bytes, kTGAHeaderSize))
    {
        Report("Chyba pri zapisovani do souboru v SaveTGA(2).", true);
        return false;
    }
    if (header.colorMapType != 0)
    {
        if (npPalette == nullptr)
        {
            Report("No palette in SaveTGA", true);
            return false;
        }
        // The whole map is gathered in memory first, so an unknown entry size is found before any
        // map byte is written; the header is already out by then.
        std::string map;
        for (uint32_t i = 0; i < header.colorMapLength; ++i)
        {
            const uint8_t* c = npPalette + size_t(i) * 4; // blue, green, red, reserved
            switch (header.colorMapEntrySize)
            {
            case 15:
            case 16: {
                // Each channel keeps its top five bits, with red highest. Blue 255, green 128, red
                // 0 gives (16 << 5) | 31 = 0x021F, stored as 1F 02.
                uint16_t v = static_cast<uint16_t>(((c[2] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[0] >> 3));
                map.push_back(static_cast<char>(v & 0xFF));
                map.push_back(static_cast<char>(v >> 8));
                break;
            }
            case 24:
                map.append(reinterpret_cast<const char*>(c), 3);
                break;
            case 32:
                map.append(reinterpret_cast<const char*>(c), 4);
                break;
            default:
                Report("Unknown palette bit depth in SaveTGA", true);
                return false;
            }
        }
        if (!map.empty() && !WriteAll(file, map.data(), static_cast<DWORD>(map.size())))
        {
            Report("Chyba pri zapisovani do souboru v SaveTGA(2).", true);
            return false;
        }
    }
    // Rows go out in memory order; 15-bit pixels take two bytes like 16-bit ones.
    const DWORD rowBytes = static_cast<DWORD>(header.width) * PixelBytes(header.bitsPerPixel);
    const uint8_t* row = static_cast<const uint8_t*>(npPixels);
    // The source moves on by pitch but only rowBytes are written, so padding at the end of memory
    // rows never reaches the file.
    for (uint32_t y = 0; y < header.height; ++y, row += pitch)
    {
        if (rowBytes != 0 && !WriteAll(file, row, rowBytes))
        {
            Report("Chyba pri zapisovani do souboru v SaveTGA(2).", true);
            return false;
        }
    }
    return true;
}

// CREATE_ALWAYS empties an existing file before SaveTGA looks at the header and pixels. When
// SaveTGA fails, the file stays on disk with whatever was written up to then.
bool SaveTGAFile(const char* npFileName, const TGAHeader& header, const void* npPixels, uint32_t pitch,
                 const uint8_t* npPalette)
{
    if (npFileName == nullptr)
        return false;
    HANDLE file = CreateFileA(npFileName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        ReportWithName("ERROR: Can't save file: %s", npFileName);
        return false;
    }
    bool ok = SaveTGA(header, file, npPixels, pitch, npPalette);
    CloseHandle(file);
    return ok;
}

// The rectangle's corners may come in either order, and its right and bottom edges are exclusive:
// left 30 and right 10 save 20 columns starting at 10. Nothing here knows the size of the picture,
// so the caller must keep the rectangle inside it.
bool SaveTGARect(const char* npFileName, const RECT* npRect, uint32_t bitsPerPixel, const void* npPixels,
                 uint32_t pitch)
{
    if (npPixels == nullptr || npRect == nullptr)
        return false;
    const LONG left = npRect->left < npRect->right ? npRect->left : npRect->right;
    const LONG top = npRect->top < npRect->bottom ? npRect->top : npRect->bottom;
    const LONG width = npRect->right > npRect->left ? npRect->right - npRect->left : npRect->left - npRect->right;
    const LONG height = npRect->bottom > npRect->top ? npRect->bottom - npRect->top : npRect->top - npRect->bottom;
    // Sizes are stored in 16-bit header fields, so a larger one has to be refused before the casts
    // below cut it down.
    if (left < 0 || top < 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    TGAHeader header;
    header.imageType = 2;
    header.width = static_cast<uint16_t>(width);
    header.height = static_cast<uint16_t>(height);
    header.bitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
    // Bit 0x20 says that the first row is the top one, which matches the order in which SaveTGA
    // writes memory rows. LoadTGA tests the same bit.
    header.descriptor = 0x20;
    const uint8_t* first = static_cast<const uint8_t*>(npPixels) + size_t(top) * pitch +
                           size_t(left) * (bitsPerPixel / 8);
    return SaveTGAFile(npFileName, header, first, pitch, nullptr);
}

// Here the header describes the whole picture in memory, and its origin selects where the saved
// region starts. The caller's header is not changed; a copy with the reduced size goes to the
// file.
int WriteTGARegion(const TGAHeader* npHeader, DWORD flags, HANDLE file, const void* npPixels)
{
    if (npHeader == nullptr || npPixels == nullptr || file == INVALID_HANDLE_VALUE || file == nullptr)
        return kTGABadArguments;
    const uint32_t bits = npHeader->bitsPerPixel;
    const uint32_t bytes = PixelBytes(bits);
    const bool known = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;

    // The picture in memory is the header's width x height pixels in rows of
    // whole 4-byte units; the region runs from the header's origin to the
    // picture's right and bottom edges, never past them.
    const uint32_t width = npHeader->width;
    const uint32_t height = npHeader->height;
    // Clamping the origin keeps the subtractions below from wrapping. With width 100, an origin of
    // 30 leaves 70 columns, and an origin of 120 leaves none.
    const uint32_t left = std::min<uint32_t>(npHeader->xOrigin, width);
    const uint32_t top = std::min<uint32_t>(npHeader->yOrigin, height);
    TGAHeader written = *npHeader;
    written.width = static_cast<uint16_t>(width - left);
    written.height = static_cast<uint16_t>(height - top);
    // No colour map is written, so the file says there is none.
    written.colorMapType = 0;
    written.colorMapFirst = 0;
    written.colorMapLength = 0;
    written.colorMapEntrySize = 0;
    uint8_t header[kTGAHeaderSize];
    TGAHeaderToBytes(written, header);
    // Shared by the header and row writes. With kTGAFatalFailure set the process ends here, so the
    // caller gets no chance to close the file or clean up.
    auto failed = [&]() {
        if (flags & kTGAFatalFailure)
            ExitProcess(2);
        return kTGAReadFailed;
    };
    if (!WriteAll(file, header, kTGAHeaderSize))
        return failed();
    // The depth is judged after the header has been written, so this result goes with a file that
    // holds the header alone.
    if (!known)
        return kTGAUnsupportedPixels;

    // The pitch comes from the full picture width, not from the region: 5 pixels of 24 bits take
    // 15 bytes, rounded up to 16.
    const size_t pitch = (size_t(width) * bytes + 3) & ~size_t(3);
    const uint8_t* row = static_cast<const uint8_t*>(npPixels) + size_t(top) * pitch + size_t(left) * bytes;
    const DWORD rowBytes = static_cast<DWORD>(written.width * bytes);
    for (uint32_t y = 0; y < written.height; ++y, row += pitch)
        if (rowBytes != 0 && !WriteAll(file, row, rowBytes))
            return failed();
    return kTGAOk;
}

// A null name takes the same path as a file that cannot be opened and returns 1. PostQuitMessage
// only queues the quit request, so this function still returns, unlike the ExitProcess path of a
// failed write.
int SaveTGARegion(const char* npFileName, DWORD flags, const TGAHeader* npHeader, const void* npPixels)
{
    HANDLE file = npFileName != nullptr
                      ? CreateFileA(npFileName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
    {
        if (flags & kTGAReportOpenFailure)
            ReportWithName("ERROR: Can't save file: %s", npFileName);
        if (flags & kTGAFatalFailure)
            PostQuitMessage(0);
        return 1;
    }
    const int result = WriteTGARegion(npHeader, flags, file, npPixels);
    CloseHandle(file);
    return result;
}

// ---- reading -------------------------------------------------------------------

void FreeTGAMemory(void* npBlock)
{
    // The loaders allocate their blocks as uint8_t arrays, so they must be released with the
    // matching delete[], which accepts null as well.
    delete[] static_cast<uint8_t*>(npBlock);
}

bool LoadTGA(uint8_t** npOutPalette, uint8_t** npOutPixels, HANDLE file, int* npOutWidth, int* npOutHeight,
             int* npOutBits, bool keep16Bit)
{
    // Reading starts at the handle's current position. On success the caller owns the pixels, rows
    // top to bottom and packed without padding, and the palette if it asked for one; both are
    // freed with FreeTGAMemory. The width, height, depth and palette outputs may be null.
    if (npOutPixels == nullptr || file == INVALID_HANDLE_VALUE)
        return false;
    *npOutPixels = nullptr;
    if (npOutPalette != nullptr)
        *npOutPalette = nullptr;

    uint8_t bytes[kTGAHeaderSize];
    if (!ReadAll(file, bytes, kTGAHeaderSize))
        return false;
    const TGAHeader h = TGAHeaderFromBytes(bytes);
    const uint32_t bits = h.bitsPerPixel;
    // Image types above 3 include the run-length ones, which this reader does not unpack;
    // LoadTGAIntoDIB sends those to LoadRleTGAIntoDIB before getting here.
    if (h.imageType > 3 || !(bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32))
    {
        Report("Unsupported version of TGA file.", true);
        return false;
    }
    if (h.idLength != 0 && LHFS::SetFilePointer(file, h.idLength, nullptr, FILE_CURRENT) == 0xFFFFFFFFu)
        return false;

    // The colour map: entries go to a zeroed 256-entry palette of blue,
    // green, red, alpha. Entries past 256 are read and dropped.
    uint8_t* palette = nullptr;
    // Entry sizes round up to whole bytes, so 15-bit entries take 2. Sizes of 0 or above 4 bytes
    // are refused below because each entry is read into a 4-byte buffer.
    const uint32_t entryBytes = PixelBytes(h.colorMapEntrySize);
    if (h.colorMapType != 0 && h.colorMapLength != 0)
    {
        if (entryBytes == 0 || entryBytes > 4)
            return false;
        // Only 8-bit pixels index a palette. For other depths the map is still read entry by
        // entry, since that is what moves the file on to the pixels.
        if (bits == 8)
        {
            palette = new (std::nothrow) uint8_t[1024]();
            if (palette == nullptr)
            {
                Report("Unable to allocate memory for TGA load.", true);
                return false;
            }
        }
        for (uint32_t i = 0; i < h.colorMapLength; ++i)
        {
            uint8_t e[4] = {0, 0, 0, 0};
            if (!ReadAll(file, e, entryBytes))
            {
                delete[] palette;
                return false;
            }
            if (palette == nullptr || i >= 256)
                continue;
            uint8_t* c = palette + i * 4;
            if (entryBytes == 2)
            {
                // Two-byte entries hold blue in the low five bits, then green, then red: 0x7C00
                // becomes blue 0, green 0, red 255. The alpha byte keeps its zero.
                uint32_t v = e[0] | (e[1] << 8);
                c[0] = Expand5(v & 31);
                c[1] = Expand5((v >> 5) & 31);
                c[2] = Expand5((v >> 10) & 31);
            }
            else
            {
                std::memcpy(c, e, entryBytes); // 24 bits: blue, green, red; 32 bits with alpha
            }
        }
    }

    const uint32_t w = h.width, ht = h.height, pb = PixelBytes(bits);
    // The product is taken in 64 bits because 65535 x 65535 pixels of 4 bytes do not fit in 32.
    const uint64_t total = uint64_t(w) * ht * pb;
    // The pixels must be in the file before any memory is given to them.
    const DWORD size = LHFS::GetFileSize(file);
    const DWORD pos = LHFS::SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    // Once this passes, total is no larger than a DWORD file size, so the narrowing cast in the
    // read below loses nothing.
    if (size == 0xFFFFFFFFu || pos == 0xFFFFFFFFu || pos > size || total > uint64_t(size - pos))
    {
        delete[] palette;
        return false;
    }
    // An empty picture still gets one byte, so a successful load always returns a block of its
    // own.
    uint8_t* raw = new (std::nothrow) uint8_t[total != 0 ? total : 1];
    if (raw == nullptr)
    {
        delete[] palette;
        Report("Unable to allocate memory for TGA load.", true);
        return false;
    }
    if (total != 0 && !ReadAll(file, raw, static_cast<DWORD>(total)))
    {
        delete[] raw;
        delete[] palette;
        return false;
    }

    // Descriptor bit 0x20 means rows run from the top, bit 0x10 that columns run from the right.
    // When the file's order already fits and no 16-bit conversion is wanted, the raw block is
    // returned without a second copy.
    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    const bool sixteen = bits == 15 || bits == 16;
    uint8_t* result = raw;
    if (!topDown || rightToLeft || (sixteen && !keep16Bit))
    {
        result = new (std::nothrow) uint8_t[total != 0 ? total : 1];
        if (result == nullptr)
        {
            delete[] raw;
            delete[] palette;
            Report("Unable to allocate memory for TGA load.", true);
            return false;
        }
        for (uint32_t y = 0; y < ht; ++y)
        {
            // For a bottom-up file of 4 rows, output row 0 comes from file row 3 and output row 3
            // from file row 0.
            const uint32_t srcRow = topDown ? y : ht - 1 - y;
            for (uint32_t x = 0; x < w; ++x)
            {
                const uint32_t srcCol = rightToLeft ? w - 1 - x : x;
                const uint8_t* s = raw + (size_t(srcRow) * w + srcCol) * pb;
                uint8_t* d = result + (size_t(y) * w + x) * pb;
                if (!sixteen)
                {
                    std::memcpy(d, s, pb);
                    continue;
                }
                uint16_t v = static_cast<uint16_t>(s[0] | (s[1] << 8));
                // The lookup has to come before the conversion below, because the table is indexed
                // by 5-5-5 values.
                if (g_colourTable != nullptr)
                    v = g_colourTable[v];
                // Turns 5-5-5 into 5-6-5: red and green move up one bit, blue stays, the old top
                // bit is lost and the new lowest green bit is 0. So 0x7FFF becomes 0xFFDF.
                if (!keep16Bit)
                    v = static_cast<uint16_t>(((v & 0x7FE0) << 1) | (v & 0x1F));
                d[0] = static_cast<uint8_t>(v);
                d[1] = static_cast<uint8_t>(v >> 8);
            }
        }
        delete[] raw;
    }

    if (npOutWidth != nullptr)
        *npOutWidth = static_cast<int>(w);
    if (npOutHeight != nullptr)
        *npOutHeight = static_cast<int>(ht);
    // This is the depth from the file header: a 15-bit picture still reports 15, also after its
    // pixels were turned into 5-6-5.
    if (npOutBits != nullptr)
        *npOutBits = static_cast<int>(bits);
    *npOutPixels = result;
    // The palette passes to the caller, or is freed here when nobody asked for it. It is null for
    // pictures that are not 8-bit or have no colour map.
    if (npOutPalette != nullptr)
        *npOutPalette = palette;
    else
        delete[] palette;
    return true;
}

// The outputs come in a different order from LoadTGA's, with pixels before palette, so take care
// when swapping one call for the other. When the file cannot be opened, the outputs are left
// untouched.
bool LoadTGAFile(const char* npFileName, int* npOutWidth, int* npOutHeight, int* npOutBits, uint8_t** npOutPixels,
                 uint8_t** npOutPalette, bool keep16Bit)
{
    HANDLE file = npFileName != nullptr ? LHFS::CreateFile(npFileName, GENERIC_READ, FILE_SHARE_READ)
                                        : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
    {
        ReportWithName("ERROR: Can't open file: %s", npFileName);
        return false;
    }
    bool ok = LoadTGA(npOutPalette, npOutPixels, file, npOutWidth, npOutHeight, npOutBits, keep16Bit);
    LHFS::CloseHandle(file);
    return ok;
}

// ---- bitmaps ------------------------------------------------------------------------

namespace
{

void FillInfo(TGADIBInfo* info, uint32_t width, uint32_t height, uint32_t bits)
{
    // Zeroing the whole struct also clears the colour entries, so a picture without a palette
    // carries black entries rather than leftovers.
    std::memset(info, 0, sizeof(*info));
    info->header.biSize = 40;
    info->header.biWidth = static_cast<LONG>(width);
    info->header.biHeight = -static_cast<LONG>(height); // rows top to bottom
    info->header.biPlanes = 1;
    info->header.biBitCount = static_cast<WORD>(bits);
}

// A failed read ends the program when the caller asks for it.
int ReadFailure(DWORD flags)
{
    if (flags & kTGAFatalFailure)
        ExitProcess(2);
    return kTGAReadFailed;
}

} // namespace

// Decodes from the current position into rows pitch bytes apart; the caller provides pitch x
// height bytes. The first row in the data is taken as the bottom one and lands last in memory.
// Input is read in chunks, so afterwards the file position may lie beyond the picture data.
bool DecodeTGARle16(HANDLE file, uint8_t* npPixels, uint32_t width, uint32_t height, uint32_t pitch)
{
    if (npPixels == nullptr || width == 0 || height == 0 || pitch < width * 2)
        return false;
    constexpr DWORD kChunk = 65536;
    uint8_t* buffer = new (std::nothrow) uint8_t[kChunk];
    if (buffer == nullptr)
        return false;
    DWORD have = 0, at = 0;
    // The next byte of the data, refilling the buffer as needed.
    auto next = [&](uint8_t* out) -> bool {
        // Both counters start at 0, so the first call fills the buffer. A read that gives no bytes
        // counts as failure, as the decoder asks only for bytes it still needs.
        if (at == have)
        {
            at = 0;
            if (!LHFS::ReadFile(file, buffer, kChunk, &have) || have == 0)
                return false;
        }
        *out = buffer[at++];
        return true;
    };
    const uint64_t total = uint64_t(width) * height;
    uint64_t done = 0;
    bool ok = true;
    while (ok && done < total)
    {
        uint8_t packet = 0, lo = 0, hi = 0;
        if (!next(&packet))
        {
            ok = false;
            break;
        }
        // The low seven bits hold the count less one and the top bit marks a run: 0x83 is one
        // pixel repeated 4 times, 0x02 is 3 pixels stored one by one.
        const uint32_t count = (packet & 0x7F) + 1u;
        // Checked before anything is stored, since done reaching total within a packet would make
        // the row index below wrap under zero.
        if (count > total - done)
        {
            ok = false; // a run past the image
            break;
        }
        const bool repeat = (packet & 0x80) != 0;
        for (uint32_t k = 0; k < count; ++k, ++done)
        {
            // A run reads its pixel only once, at k == 0, and lo and hi keep it for the rest. A
            // literal packet reads two bytes for every pixel.
            if ((k == 0 || !repeat) && (!next(&lo) || !next(&hi)))
            {
                ok = false;
                break;
            }
            // The place is derived from the running pixel count, so a packet may cross rows. With
            // width 10 and height 5, pixel 23 is column 3 of file row 2, which is also memory row
            // 2.
            const uint32_t fileRow = static_cast<uint32_t>(done / width);
            const uint32_t x = static_cast<uint32_t>(done % width);
            uint8_t* p = npPixels + size_t(height - 1 - fileRow) * pitch + size_t(x) * 2;
            p[0] = lo;
            p[1] = hi;
        }
    }
    delete[] buffer;
    return ok;
}

// Accepts only type 10 with 16-bit pixels and no colour map, and goes back to the start of the
// file by itself. It returns 0 or 1 instead of the kTGA codes, so LoadTGAIntoDIB translates the
// result. The pixel values are kept as stored.
int LoadRleTGAIntoDIB(TGADIBInfo* npOutInfo, HANDLE file, uint8_t** npOutPixels)
{
    if (npOutInfo == nullptr || npOutPixels == nullptr || file == INVALID_HANDLE_VALUE)
        return 1;
    *npOutPixels = nullptr;
    uint8_t bytes[kTGAHeaderSize];
    if (LHFS::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0xFFFFFFFFu || !ReadAll(file, bytes, kTGAHeaderSize))
        return 1;
    const TGAHeader h = TGAHeaderFromBytes(bytes);
    if (h.imageType != 10 || h.bitsPerPixel != 16 || h.colorMapType != 0 || h.width == 0 || h.height == 0)
        return 1;
    if (h.idLength != 0 && LHFS::SetFilePointer(file, h.idLength, nullptr, FILE_CURRENT) == 0xFFFFFFFFu)
        return 1;
    // Every packet holds at least one pixel of 3 bytes for up to 128 pixels:
    // refuse sizes the file cannot hold before allocating for them.
    const uint64_t pixels = uint64_t(h.width) * h.height;
    const DWORD size = LHFS::GetFileSize(file);
    // A 256 x 256 picture needs at least 512 packets, so a file below 1536 bytes is refused.
    if (size == 0xFFFFFFFFu || (pixels + 127) / 128 * 3 > size)
        return 1;
    // Rows are padded to 4 bytes: width 5 takes 10 bytes and gets a pitch of 12. The block is
    // zeroed, so the padding is defined.
    const uint32_t pitch = (uint32_t(h.width) * 2 + 3) & ~3u;
    uint8_t* block = new (std::nothrow) uint8_t[size_t(pitch) * h.height]();
    if (block == nullptr)
        return 1;
    if (!DecodeTGARle16(file, block, h.width, h.height, pitch))
    {
        delete[] block;
        return 1;
    }
    FillInfo(npOutInfo, h.width, h.height, 16);
    *npOutPixels = block;
    return 0;
}

int LoadTGAIntoDIB(TGADIBInfo* npOutInfo, HANDLE file, uint8_t** npOutPixels, DWORD flags, bool keep16Bit)
{
    if (npOutInfo == nullptr || npOutPixels == nullptr || file == INVALID_HANDLE_VALUE)
        return kTGABadArguments;
    *npOutPixels = nullptr;
    uint8_t bytes[kTGAHeaderSize];
    // The position is remembered because the header is read here just to choose a decoder; LoadTGA
    // will read it again from the same place.
    const DWORD start = LHFS::SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (start == 0xFFFFFFFFu || !ReadAll(file, bytes, kTGAHeaderSize))
        return ReadFailure(flags);
    const TGAHeader h = TGAHeaderFromBytes(bytes);
    if (h.imageType > 3)
        return LoadRleTGAIntoDIB(npOutInfo, file, npOutPixels) == 0 ? kTGAOk : kTGAReadFailed;
    if (LHFS::SetFilePointer(file, static_cast<LONG>(start), nullptr, FILE_BEGIN) == 0xFFFFFFFFu)
        return ReadFailure(flags);
    uint8_t* palette = nullptr;
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, bits = 0;
    if (!LoadTGA(&palette, &pixels, file, &width, &height, &bits, keep16Bit))
        return ReadFailure(flags);
    FillInfo(npOutInfo, uint32_t(width), uint32_t(height), uint32_t(bits));
    // The palette is copied into the info struct and freed at once, so the caller has only the
    // pixel block to release. The alpha of each entry is replaced by 0.
    if (palette != nullptr)
    {
        for (int i = 0; i < 256; ++i)
        {
            npOutInfo->colors[i].rgbBlue = palette[i * 4];
            npOutInfo->colors[i].rgbGreen = palette[i * 4 + 1];
            npOutInfo->colors[i].rgbRed = palette[i * 4 + 2];
            npOutInfo->colors[i].rgbReserved = 0;
        }
        delete[] palette;
    }
    *npOutPixels = pixels;
    return kTGAOk;
}

// Returns 1 when the file cannot be opened, otherwise the result of LoadTGAIntoDIB. Whether an
// open failure is reported, and whether it also posts a quit message, depends on two separate
// flags.
int LoadTGAFileIntoDIB(const char* npFileName, DWORD flags, TGADIBInfo* npOutInfo, uint8_t** npOutPixels,
                       bool keep16Bit)
{
    HANDLE file = npFileName != nullptr ? LHFS::CreateFile(npFileName, GENERIC_READ, FILE_SHARE_READ)
                                        : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
    {
        if (flags & kTGAReportOpenFailure)
            ReportWithName("ERROR: Can't open file: %s", npFileName);
        if (flags & kTGAFatalFailure)
            PostQuitMessage(0);
        return 1;
    }
    int result = LoadTGAIntoDIB(npOutInfo, file, npOutPixels, flags, keep16Bit);
    LHFS::CloseHandle(file);
    return result;
}

// ---- PCX ------------------------------------------------------------------------------

int LoadPCXIntoDIB(TGADIBInfo* npOutInfo, uint8_t** npOutPixels, HANDLE file, DWORD flags)
{
    if (npOutInfo == nullptr || npOutPixels == nullptr || file == INVALID_HANDLE_VALUE)
        return kTGABadArguments;
    *npOutPixels = nullptr;
    uint8_t h[128];
    if (!ReadAll(file, h, sizeof(h)))
        return ReadFailure(flags);
    // A PCX file begins with the byte 10. A wrong mark gets its own result, so a caller can tell a
    // different format from a failed read.
    if (h[0] != 10)
        return kPCXNotPCX;
    auto le16 = [&](int i) { return int(h[i] | (h[i + 1] << 8)); };
    // The header stores the first and last column, both inclusive, hence the + 1: 0 to 319 is 320
    // pixels.
    const int width = le16(8) - le16(4) + 1;
    const int height = le16(10) - le16(6) + 1;
    const uint32_t bits = h[3], planes = h[65], bytesPerLine = uint32_t(le16(66));
    // One decoded scan line covers all planes one after another. The limits below hold the whole
    // picture to 16384 x 65536 bytes, which is 1 GiB before the rows are padded.
    const uint64_t lineBytes = uint64_t(bytesPerLine) * planes;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || lineBytes == 0 || lineBytes > 65536)
        return kPCXNotPCX;

    FillInfo(npOutInfo, uint32_t(width), uint32_t(height), bits);
    npOutInfo->header.biClrUsed = 256;
    npOutInfo->header.biClrImportant = 256;

    const DWORD fileSize = LHFS::GetFileSize(file);
    if (fileSize == 0xFFFFFFFFu)
        return kPCXDataReadFailed;
    // Version 5 files may carry 256 colours in their last 769 bytes: a mark byte, then 768 colour
    // bytes. Here they are required, and such a file without them is refused. For other versions
    // the colours stay zero from FillInfo.
    if (h[1] == 5)
    {
        uint8_t palette[769];
        // The file must hold at least 897 bytes, so that the palette block cannot overlap the
        // 128-byte header.
        if (fileSize < 128 + 769 || LHFS::SetFilePointer(file, LONG(fileSize - 769), nullptr, FILE_BEGIN) == 0xFFFFFFFFu)
            return kPCXShortPalette;
        if (!ReadAll(file, palette, 1))
            return kPCXShortPalette;
        // The mark is read by itself so that a missing palette and a cut-off one give different
        // results.
        if (palette[0] != 12)
            return kPCXNoPaletteMark;
        if (!ReadAll(file, palette + 1, 768))
            return kPCXShortPalette;
        for (int i = 0; i < 256; ++i)
        {
            // Entries are stored red, green, blue, while the struct's fields are set by name, so
            // the order in memory does not matter here.
            npOutInfo->colors[i].rgbRed = palette[1 + i * 3];
            npOutInfo->colors[i].rgbGreen = palette[2 + i * 3];
            npOutInfo->colors[i].rgbBlue = palette[3 + i * 3];
            npOutInfo->colors[i].rgbReserved = 0;
        }
    }

    // A run byte repeats one byte at most 63 times: refuse sizes the file
    // cannot hold before allocating for them.
    const uint64_t total = lineBytes * uint64_t(height);
    // Two file bytes give at most 63 picture bytes. A file of 1128 bytes has 1000 bytes after the
    // header and so can fill at most 500 x 63 + 1 = 31501.
    if (total > (uint64_t(fileSize) - 128) / 2 * 63 + 1)
        return kPCXDataReadFailed;
    // Decoded lines are padded to a multiple of 4 bytes: 321 becomes 324.
    const uint32_t pitch = static_cast<uint32_t>((lineBytes + 3) & ~uint64_t(3));
    uint8_t* pixels = new (std::nothrow) uint8_t[size_t(pitch) * uint32_t(height)]();
    if (pixels == nullptr)
        return kTGANoMemory;
    // Reading the palette left the position at the end of the file, so it must go back to the
    // first byte after the header.
    if (LHFS::SetFilePointer(file, 128, nullptr, FILE_BEGIN) == 0xFFFFFFFFu)
    {
        delete[] pixels;
        return kPCXDataReadFailed;
    }
    uint8_t chunk[4096];
    DWORD have = 0, at = 0;
    auto next = [&](uint8_t* out) -> bool {
        if (at == have)
        {
            at = 0;
            if (!LHFS::ReadFile(file, chunk, sizeof(chunk), &have) || have == 0)
                return false;
        }
        *out = chunk[at++];
        return true;
    };
    uint64_t done = 0;
    while (done < total)
    {
        uint8_t b = 0, count = 1;
        if (!next(&b))
        {
            delete[] pixels;
            return kPCXDataReadFailed;
        }
        // A byte with both top bits set is a run count, and the next byte is the value: 0xC5 0x07
        // stores 7 five times. A value of 192 or more therefore has to be written as a run itself,
        // such as 0xC1 0xFF. 0xC0 uses up its value byte and stores nothing.
        if (b >= 192)
        {
            count = b & 63;
            if (!next(&b))
            {
                delete[] pixels;
                return kPCXDataReadFailed;
            }
        }
        // A run may cross scan lines but never the end of the image.
        for (uint32_t k = 0; k < count && done < total; ++k, ++done)
            pixels[size_t(done / lineBytes) * pitch + size_t(done % lineBytes)] = b;
    }
    *npOutPixels = pixels;
    return kTGAOk;
}

// Handles the open failure flags just like LoadTGAFileIntoDIB and returns 1 in that case;
// otherwise the result comes from LoadPCXIntoDIB.
int LoadPCXFileIntoDIB(const char* npFileName, DWORD flags, TGADIBInfo* npOutInfo, uint8_t** npOutPixels)
{
    HANDLE file = npFileName != nullptr ? LHFS::CreateFile(npFileName, GENERIC_READ, FILE_SHARE_READ)
                                        : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
    {
        if (flags & kTGAReportOpenFailure)
            ReportWithName("ERROR: Can't open file: %s", npFileName);
        if (flags & kTGAFatalFailure)
            PostQuitMessage(0);
        return 1;
    }
    int result = LoadPCXIntoDIB(npOutInfo, npOutPixels, file, flags);
    LHFS::CloseHandle(file);
    return result;
}

// ---- words in a text stream ----------------------------------------------------------

int FindWordInFile(const char* npWord, FILE* npStream)
{
    // Searches from the current position for a word that begins with npWord and leaves the stream
    // just behind the matched part. Looking for TEX also stops at TEXTURE, with TURE still to be
    // read. An npWord that contains white space is never found.
    if (npWord == nullptr || *npWord == 0 || npStream == nullptr)
        return 0;
    const size_t length = std::strlen(npWord);
    for (;;)
    {
        int c = std::fgetc(npStream);
        while (c != EOF && (c == ' ' || (c >= '\t' && c <= '\r')))
            c = std::fgetc(npStream);
        if (c == EOF)
            return 0;
        // The first character has already been read, so its own position is one less than what
        // ftell gives.
        const long start = std::ftell(npStream) - 1;
        // Compare the word's characters as they come; read on to the word's end.
        size_t matched = 0;
        bool prefix = true;
        while (c != EOF && !(c == ' ' || (c >= '\t' && c <= '\r')))
        {
            if (prefix && matched < length)
            {
                if (static_cast<char>(c) == npWord[matched])
                    ++matched;
                else
                    prefix = false;
            }
            // The word is read to its end even after a mismatch, so that the next search begins at
            // a word boundary and not in the middle of this one.
            c = std::fgetc(npStream);
        }
        if (prefix && matched == length)
        {
            // The loop has read past the match, so the position is set again: a word at offset 10
            // with a length of 3 leaves the stream at 13.
            std::fseek(npStream, start + static_cast<long>(length), SEEK_SET);
            return 1;
        }
    }
}

// ---- colour translation table ----------------------------------------------------

const uint16_t* GetColourTable()
{
    // Null while no table exists. The pointer stays good when the brightness is changed, but not
    // after FreeColourTable.
    return g_colourTable;
}

// Refills an existing table in place and does nothing without one; CreateColourTable does the
// allocation.
void BuildColourTable(int brightness)
{
    if (g_colourTable == nullptr)
        return;
    uint16_t level[32];
    for (int v = 0; v < 32; ++v)
    {
        const int x = 8 * v;
        // Positive brightness moves a level towards 255, negative scales it towards 0, and 0
        // leaves it alone. For v = 16, x is 128: brightness 128 gives 191 / 8 = 23, and -128 gives
        // 64 / 8 = 8.
        int l = brightness < 0 ? (x - (-brightness * x) / 256) / 8 : (x + brightness * (255 - x) / 256) / 8;
        // Brightness beyond 256 either way can leave the range: 512 takes level 31 to 32 and -512
        // takes it below 0. Without the clamp such a level would spill into the neighbouring
        // channel's bits.
        level[v] = static_cast<uint16_t>(l < 0 ? 0 : (l > 31 ? 31 : l));
    }
    for (uint32_t i = 0; i < 32768; ++i)
    {
        const uint16_t v = static_cast<uint16_t>((level[(i >> 10) & 31] << 10) | (level[(i >> 5) & 31] << 5) |
                                                 level[i & 31]);
        g_colourTable[i] = v;
        // The upper half holds the same colours with the top bit set, so a lookup keeps that bit
        // of the pixel as it was.
        g_colourTable[i + 32768] = static_cast<uint16_t>(v | 0x8000);
    }
}

// May be called again to change the brightness, as an existing table is reused and filled anew.
// False means that the memory could not be had, and then there is no table.
bool CreateColourTable(int brightness)
{
    if (g_colourTable == nullptr)
        g_colourTable = new (std::nothrow) uint16_t[65536];
    if (g_colourTable == nullptr)
        return false;
    BuildColourTable(brightness);
    return true;
}

void FreeColourTable()
{
    delete[] g_colourTable;
    // Setting null makes LoadTGA stop translating, lets CreateColourTable allocate again, and
    // makes a second call here do nothing.
    g_colourTable = nullptr;
}
