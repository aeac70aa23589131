/*
 * Saves small images made in memory, reads them back from a temporary folder, and compares
 * headers, pixels, palettes and logged messages byte by byte. It covers whole TGA files,
 * rectangles and regions, TGA and PCX files read into bitmap info blocks, the colour table for
 * 16-bit pixels, and a word search in an open file. The fixture's load helper copies the loader's
 * buffers into vectors and frees them, while the bitmap tests call the loaders directly and free
 * the pixels themselves. Log flags and the colour table live outside the fixture, so its teardown
 * resets them after each test.
 */
#include <gtest/gtest.h>

#include "foundation/Report.h"
#include "platform/files/Files.h"
#include "platform/threads/Handle.h"
#include "render/images/Tga.h"
#include "tests/common/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using Bytes = std::vector<uint8_t>;
using testkit::ReadFileBytes;
using testkit::WriteFileBytes;

class TgaFiles : public testing::Test
{
protected:
    // Runs even when an ASSERT ends the test early. A colour table left in place would change the
    // pixels that a later test loads with keep16 off, and a log flag left on would keep sending
    // reports to a log file in a finished test's folder.
    void TearDown() override
    {
        ErrorLog::SetFlags(0);
        FreeColourTable();
    }
    std::string Path(const char* name) const { return dir_ / name; }

    // Routes reports to a log file so that their texts can be checked.
    std::string StartLog()
    {
        // Tests that check report texts must call this before the failing calls, since only
        // reports made after it reach the file.
        std::string log = dir_.path + "/log.txt";
        ErrorLog::SetLogFile(log.c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
        return log;
    }
    std::string LogText(const std::string& log)
    {
        Bytes b = ReadFileBytes(log);
        return std::string(b.begin(), b.end());
    }

    // Result of one load, holding copies of the pixels and palette. After a failed load both
    // vectors are empty; after a good one an empty palette means that the loader returned none.
    struct Loaded
    {
        bool ok = false;
        int width = 0, height = 0, bits = 0;
        Bytes pixels, palette;
    };
    // Turns the loader's raw out pointers into vectors, so tests need not free anything. With
    // keep16 on, 16-bit pixels come back as stored; with it off they are converted to 5-6-5.
    Loaded Load(const std::string& path, bool keep16 = true)
    {
        Loaded r;
        uint8_t* pixels = nullptr;
        uint8_t* palette = nullptr;
        r.ok = LoadTGAFile(path.c_str(), &r.width, &r.height, &r.bits, &pixels, &palette, keep16);
        if (r.ok)
        {
            // The loaded rows are tightly packed, so the size is width times height times whole
            // bytes per pixel. Rounding up makes 15 bits take (15 + 7) / 8 = 2 bytes.
            r.pixels.assign(pixels, pixels + size_t(r.width) * r.height * ((r.bits + 7) / 8));
            // Palettes come back as 256 entries of four bytes, whatever entry size the file used.
            if (palette != nullptr)
                r.palette.assign(palette, palette + 1024);
        }
        // Reached after failed loads too, which is why both pointers start as null instead of
        // uninitialised.
        FreeTGAMemory(pixels);
        FreeTGAMemory(palette);
        return r;
    }

    testkit::TempFolder dir_{"tm_tga_", true};
};

// Header of an uncompressed true-colour image. The default descriptor 0x20 marks rows as top-down;
// 0 means bottom-up and 0x30 adds right-to-left. The depth is not checked, so tests can also build
// headers that must be refused, such as 1 or 12 bits, and some change imageType afterwards.
TGAHeader TrueColour(uint16_t w, uint16_t h, uint8_t bits, uint8_t descriptor = 0x20)
{
    TGAHeader header;
    header.imageType = 2;
    header.width = w;
    header.height = h;
    header.bitsPerPixel = bits;
    header.descriptor = descriptor;
    return header;
}

} // namespace

TEST_F(TgaFiles, ColourMappedImageRoundTripsWithItsGreyPalette)
{
    TGAHeader header;
    header.colorMapType = 1;
    header.imageType = 1;
    header.colorMapLength = 256;
    header.colorMapEntrySize = 24;
    header.width = 5;
    header.height = 3;
    header.bitsPerPixel = 8;
    header.descriptor = 0x20;
    Bytes palette(1024);
    // Entry i is grey level i in its first three bytes; the fourth stays 0.
    for (int i = 0; i < 256; ++i)
        palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = uint8_t(i);
    // Rows of 5 indices in a buffer with a pitch of 8.
    Bytes pixels(8 * 3, 0xEE);
    // The largest index is 2 * 50 + 4 = 104, so none equals the 0xEE filler, and padding copied
    // into the file by mistake would show up.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            pixels[y * 8 + x] = uint8_t(y * 50 + x);

    std::string path = Path("grey.tga");
    ASSERT_TRUE(SaveTGAFile(path.c_str(), header, pixels.data(), 8, palette.data()));
    // An 18-byte header, 256 palette entries of three bytes, and 3 rows of 5 indices. Neither the
    // fourth palette byte nor the three padding bytes of each row are written.
    EXPECT_EQ(ReadFileBytes(path).size(), 18u + 768u + 15u);

    Loaded r = Load(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 3);
    EXPECT_EQ(r.bits, 8);
    // The source had a pitch of 8, but the loaded rows follow each other every 5 bytes.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(r.pixels[y * 5 + x], y * 50 + x);
    // The file stored three bytes per entry; the loader widens them to four again, so colour 77
    // starts at byte 308.
    ASSERT_EQ(r.palette.size(), 1024u);
    EXPECT_EQ(r.palette[77 * 4], 77);
    EXPECT_EQ(r.palette[77 * 4 + 2], 77);
}

TEST_F(TgaFiles, PaletteEntrySizesAreConverted)
{
    Bytes palette = {0xF8, 0x00, 0x08, 0, 0x10, 0x20, 0x30, 0x40}; // blue, green, red, reserved
    TGAHeader header;
    header.colorMapType = 1;
    header.imageType = 1;
    header.colorMapLength = 2;
    header.width = 1;
    header.height = 1;
    header.bitsPerPixel = 8;
    // A one-pixel image keeps the file short: the palette starts at byte 18 and the single index
    // follows it.
    const uint8_t index = 1;

    header.colorMapEntrySize = 16;
    ASSERT_TRUE(SaveTGAFile(Path("p16.tga").c_str(), header, &index, 1, palette.data()));
    Bytes file = ReadFileBytes(Path("p16.tga"));
    // Two palette entries of two bytes each, then the one pixel.
    ASSERT_EQ(file.size(), 18u + 4u + 1u);
    // (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3): 0x041F for the first colour.
    EXPECT_EQ(file[18] | file[19] << 8, (1 << 10) | 31);

    header.colorMapEntrySize = 32;
    ASSERT_TRUE(SaveTGAFile(Path("p32.tga").c_str(), header, &index, 1, palette.data()));
    file = ReadFileBytes(Path("p32.tga"));
    // With 32-bit entries the reserved byte is kept too, so the stored map equals the source
    // palette, 0x40 included.
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 26), palette);

    std::string log = StartLog();
    header.colorMapEntrySize = 8;
    EXPECT_FALSE(SaveTGAFile(Path("p8.tga").c_str(), header, &index, 1, palette.data()));
    // The entry size is still the refused 8 here, yet the log must also name the missing palette.
    EXPECT_FALSE(SaveTGAFile(Path("none.tga").c_str(), header, &index, 1, nullptr));
    std::string text = LogText(log);
    EXPECT_NE(text.find("Unknown palette bit depth in SaveTGA"), std::string::npos);
    EXPECT_NE(text.find("No palette in SaveTGA"), std::string::npos);
}

TEST_F(TgaFiles, BottomUpTrueColourIsReadTopDown)
{
    // Three rows of two 24-bit pixels, written in memory order with the
    // descriptor saying bottom-up: the file's first row is the image's last.
    Bytes rows = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
    ASSERT_TRUE(SaveTGAFile(Path("up.tga").c_str(), TrueColour(2, 3, 24, 0), rows.data(), 6, nullptr));
    Loaded r = Load(Path("up.tga"));
    ASSERT_TRUE(r.ok);
    // Loading reverses the order of the rows but not of the pixels in them: the file's third row,
    // 5 and 6, comes first.
    EXPECT_EQ(r.pixels, (Bytes{5, 5, 5, 6, 6, 6, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));

    // Right-to-left rows are mirrored; top-down 32-bit rows come back as written.
    ASSERT_TRUE(SaveTGAFile(Path("rl.tga").c_str(), TrueColour(2, 3, 24, 0x30), rows.data(), 6, nullptr));
    // Descriptor 0x30 is top-down and right-to-left, so the rows keep their places while the two
    // pixels in each swap.
    EXPECT_EQ(Load(Path("rl.tga")).pixels, (Bytes{2, 2, 2, 1, 1, 1, 4, 4, 4, 3, 3, 3, 6, 6, 6, 5, 5, 5}));
    // One pixel per row, with a different value in each byte, so a lost fourth channel or swapped
    // rows would be noticed.
    Bytes argb = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(SaveTGAFile(Path("td.tga").c_str(), TrueColour(1, 2, 32), argb.data(), 4, nullptr));
    EXPECT_EQ(Load(Path("td.tga")).pixels, argb);
}

TEST_F(TgaFiles, SixteenBitPixelsKeepOrBecome565AndPassTheColourTable)
{
    // 0x8421 is 0x8000 for alpha plus 1 << 10, 1 << 5 and 1, so each channel can be followed
    // through the conversions below.
    const uint16_t words[2] = {0x7FFF, 0x8421}; // white; alpha bit with 1,1,1
    ASSERT_TRUE(SaveTGAFile(Path("w.tga").c_str(), TrueColour(2, 1, 16), words, 4, nullptr));

    Loaded kept = Load(Path("w.tga"), true);
    ASSERT_TRUE(kept.ok);
    // Kept pixels are the same words, low byte first.
    EXPECT_EQ(kept.pixels, (Bytes{0xFF, 0x7F, 0x21, 0x84}));

    // 5-5-5 to 5-6-5: red and green move up one bit, the alpha bit drops.
    Loaded wide = Load(Path("w.tga"), false);
    // White becomes 31 << 11 | 31 << 6 | 31 = 0xFFDF, not 0xFFFF: green gains a sixth bit, but
    // that lowest bit stays 0. No colour table exists yet, so these two values show the plain
    // conversion.
    EXPECT_EQ(wide.pixels[0] | wide.pixels[1] << 8, 0xFFDF);
    EXPECT_EQ(wide.pixels[2] | wide.pixels[3] << 8, (1 << 11) | (1 << 6) | 1);

    // Full brightness turns every colour white and keeps the alpha bit.
    ASSERT_TRUE(CreateColourTable(256));
    // The table is indexed by a whole 5-5-5 word with its alpha bit. 0x0421 is the colour 1,1,1
    // without alpha, and 0x8000 is black with alpha.
    EXPECT_EQ(GetColourTable()[0x0421], 0x7FFF);
    EXPECT_EQ(GetColourTable()[0x8000], 0xFFFF);
    Loaded bright = Load(Path("w.tga"), false);
    // The pixel 0x8421 first becomes white through the table and then 5-6-5, which drops alpha.
    // Without a table the same pixel gave 1,1,1 above.
    EXPECT_EQ(bright.pixels[2] | bright.pixels[3] << 8, 0xFFDF);
    // Brightness 0 maps a word to itself. The table made above is refilled here and freed in
    // TearDown.
    BuildColourTable(0);
    EXPECT_EQ(GetColourTable()[0x1234], 0x1234);
    BuildColourTable(-128);
    // The remaining 124 / 8 is 15.5 and is cut down to 15.
    EXPECT_EQ(GetColourTable()[31], 15); // 31 -> (248 - 124) / 8
}

TEST_F(TgaFiles, SaveTGARectAcceptsEitherDirection)
{
    // A 4x3 image of 8-bit pixels; save the 2x2 block at (1, 1).
    Bytes image = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
    // The right and bottom edges are exclusive, so 1 to 3 covers columns and rows 1 and 2.
    RECT forward = {1, 1, 3, 3};
    RECT backward = {3, 3, 1, 1};
    ASSERT_TRUE(SaveTGARect(Path("f.tga").c_str(), &forward, 8, image.data(), 4));
    ASSERT_TRUE(SaveTGARect(Path("b.tga").c_str(), &backward, 8, image.data(), 4));
    Bytes f = ReadFileBytes(Path("f.tga"));
    // Swapped corners must give the same file, not a mirrored or flipped one.
    EXPECT_EQ(f, ReadFileBytes(Path("b.tga")));
    ASSERT_EQ(f.size(), 18u + 4u);
    // Byte 12 is the low byte of the width and byte 17 the descriptor, which marks the block as
    // top-down.
    EXPECT_EQ(f[12], 2);
    EXPECT_EQ(f[17], 0x20);
    // The block starts at byte 1 * 4 + 1 = 5 of the image, and its next row lies one pitch of 4
    // further on.
    EXPECT_EQ(Bytes(f.begin() + 18, f.end()), (Bytes{11, 12, 21, 22}));
    EXPECT_FALSE(SaveTGARect(Path("n.tga").c_str(), nullptr, 8, image.data(), 4));
}

TEST_F(TgaFiles, RegionsRunFromTheOriginToThePictureEdges)
{
    // Width, height and pitch describe the whole picture in memory; x and y are the corner where
    // the saved region begins.
    struct Case
    {
        const char* what;
        uint8_t bits;
        uint16_t width, height, x, y;
        uint32_t pitch; // bytes per row in memory
    };
    // Rows of whole 4-byte units: 8-bit 5 wide takes 8 bytes, 16-bit 3 wide
    // takes 8, 24-bit 3 wide takes 12.
    const Case cases[] = {
        {"8-bit from (2, 1)", 8, 5, 3, 2, 1, 8},     {"16-bit from (1, 0)", 16, 3, 2, 1, 0, 8},
        {"15-bit from (0, 1)", 15, 3, 2, 0, 1, 8},   {"24-bit from (1, 2)", 24, 3, 4, 1, 2, 12},
        {"32-bit whole", 32, 2, 2, 0, 0, 8},         {"origin past the picture", 24, 3, 2, 9, 7, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The largest picture is 12 * 4 = 48 bytes, so each byte can hold its own offset and a
        // pixel taken from the wrong place is visible.
        Bytes picture(size_t(c.pitch) * c.height);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<uint8_t>(i);
        TGAHeader header = TrueColour(c.width, c.height, c.bits);
        // The origin fields select the region's first pixel. The region then runs to the right and
        // bottom edges, so no separate size is passed.
        header.xOrigin = c.x;
        header.yOrigin = c.y;
        ASSERT_EQ(SaveTGARegion(Path("r.tga").c_str(), 0, &header, picture.data()), kTGAOk);
        const Bytes file = ReadFileBytes(Path("r.tga"));
        ASSERT_GE(file.size(), 18u);
        const TGAHeader written = TGAHeaderFromBytes(file.data());
        // The test for an origin past the edge comes before the subtraction, since 3 - 9 stored in
        // a uint32_t would be a huge width. Such a region is 0 by 0.
        const uint32_t w = c.x < c.width ? c.width - c.x : 0, h = c.y < c.height ? c.height - c.y : 0;
        EXPECT_EQ(written.width, w);
        EXPECT_EQ(written.height, h);
        EXPECT_EQ(written.xOrigin, c.x);
        EXPECT_EQ(written.bitsPerPixel, c.bits);
        // 15-bit pixels take two bytes, although the written header keeps the depth of 15.
        const uint32_t bytes = (c.bits + 7) / 8;
        Bytes expected;
        for (uint32_t y = c.y; y < c.height; ++y)
            for (uint32_t x = c.x; x < c.width; ++x)
                for (uint32_t b = 0; b < bytes; ++b)
                    expected.push_back(picture[size_t(y) * c.pitch + size_t(x) * bytes + b]);
        // Region rows are stored without padding. For the origin past the picture this compares
        // two empty ranges, so the file is the header alone.
        EXPECT_EQ(Bytes(file.begin() + 18, file.end()), expected);
    }
    // The written file reads back as the region.
    Bytes picture = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    TGAHeader header = TrueColour(3, 2, 24);
    // Leaves out the first pixel of both rows: bytes 4 to 9 and 14 to 19 remain, and the padding
    // zeros are skipped.
    header.xOrigin = 1;
    ASSERT_EQ(SaveTGARegion(Path("back.tga").c_str(), 0, &header, picture.data()), kTGAOk);
    Loaded r = Load(Path("back.tga"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.pixels, (Bytes{4, 5, 6, 7, 8, 9, 14, 15, 16, 17, 18, 19}));

    // Refusals.
    HANDLE file = CreateFileA(Path("bad.tga").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A real open handle is needed so that the refusals below come from the other arguments and
    // not from the handle.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteTGARegion(nullptr, 0, file, picture.data()), kTGABadArguments);
    EXPECT_EQ(WriteTGARegion(&header, 0, file, nullptr), kTGABadArguments);
    EXPECT_EQ(WriteTGARegion(&header, 0, INVALID_HANDLE_VALUE, picture.data()), kTGABadArguments);
    for (uint8_t bits : {1, 4, 12, 48})
    {
        // This changes the shared header, which still says 48 bits after the loop.
        header.bitsPerPixel = bits;
        EXPECT_EQ(WriteTGARegion(&header, 0, file, picture.data()), kTGAUnsupportedPixels) << int(bits);
    }
    CloseHandle(file);
    std::string log = StartLog();
    // The folder does not exist. The result is the open failure, although the header's 48 bits
    // would be refused as well, so opening is tried first. The flag asks for the report that the
    // next line looks for.
    EXPECT_EQ(SaveTGARegion(Path("missing/r.tga").c_str(), kTGAReportOpenFailure, &header, picture.data()), 1);
    EXPECT_NE(LogText(log).find("ERROR: Can't save file: " + Path("missing/r.tga")), std::string::npos);
}

TEST_F(TgaFiles, DibReadersForPlainAndRunLengthImages)
{
    // An 8-bit colour-mapped image: the colours go to the bitmap info.
    TGAHeader mapped;
    mapped.colorMapType = 1;
    mapped.imageType = 1;
    mapped.colorMapLength = 2;
    mapped.colorMapEntrySize = 24;
    mapped.width = 2;
    mapped.height = 1;
    mapped.bitsPerPixel = 8;
    mapped.descriptor = 0x20;
    // Entries are blue, green, red and a reserved byte, so colour 1 has red 60.
    Bytes palette = {10, 20, 30, 0, 40, 50, 60, 0};
    const uint8_t indices[2] = {1, 0};
    ASSERT_TRUE(SaveTGAFile(Path("m.tga").c_str(), mapped, indices, 2, palette.data()));
    TGADIBInfo info;
    uint8_t* pixels = nullptr;
    ASSERT_EQ(LoadTGAFileIntoDIB(Path("m.tga").c_str(), 0, &info, &pixels, true), kTGAOk);
    EXPECT_EQ(info.header.biSize, 40u);
    EXPECT_EQ(info.header.biWidth, 2);
    // A negative height marks a bitmap whose first row in memory is the top one.
    EXPECT_EQ(info.header.biHeight, -1);
    EXPECT_EQ(info.header.biBitCount, 8);
    EXPECT_EQ(info.colors[1].rgbRed, 60);
    EXPECT_EQ(pixels[0], 1);
    // The same pointer receives the next image, so this buffer has to be freed first.
    FreeTGAMemory(pixels);

    // A run-length 16-bit image of 3x2 pixels: a run crossing the row end,
    // then literals. The file's first row is the bitmap's last.
    TGAHeader rle = TrueColour(3, 2, 16, 0);
    // Type 10 is the run-length form of true colour. Descriptor 0 makes the file bottom-up.
    rle.imageType = 10;
    uint8_t header[18];
    TGAHeaderToBytes(rle, header);
    Bytes file(header, header + 18);
    // The high bit of 0x83 marks a run, and its low seven bits plus one give the length 4. 0x01
    // starts a literal block of two pixels. Together they fill the 3 * 2 = 6 pixels.
    file.insert(file.end(), {0x83, 0x11, 0x22});                   // 4 x 0x2211
    file.insert(file.end(), {0x01, 0x33, 0x44, 0x55, 0x66});       // 0x4433, 0x6655
    WriteFileBytes(Path("rle.tga"), file);
    ASSERT_EQ(LoadTGAFileIntoDIB(Path("rle.tga").c_str(), 0, &info, &pixels, true), kTGAOk);
    EXPECT_EQ(info.header.biBitCount, 16);
    EXPECT_EQ(info.header.biHeight, -2);
    // Three 16-bit pixels take 6 bytes, and bitmap rows are padded to a multiple of 4. The padding
    // values are not compared.
    const Bytes rows(pixels, pixels + 16); // pitch 8: 6 bytes and 2 of padding
    // In file order the rows are 2211 2211 2211 and 2211 4433 6655. The second is the top row, so
    // it comes first in memory.
    EXPECT_EQ(Bytes(rows.begin(), rows.begin() + 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(Bytes(rows.begin() + 8, rows.begin() + 14), (Bytes{0x11, 0x22, 0x11, 0x22, 0x11, 0x22}));
    FreeTGAMemory(pixels);

    // Runs that lie about the image or stop short are refused.
    Bytes past(header, header + 18);
    past.insert(past.end(), {0xFF, 0x11, 0x22}); // 128 pixels into 6
    WriteFileBytes(Path("past.tga"), past);
    EXPECT_EQ(LoadTGAFileIntoDIB(Path("past.tga").c_str(), 0, &info, &pixels, true), kTGAReadFailed);
    // Before the failed load the pointer still held the address freed above, so null shows that
    // the loader resets it and the caller has nothing to free.
    EXPECT_EQ(pixels, nullptr);
    Bytes cut(header, header + 18);
    // 0x05 announces six literal pixels, or 12 bytes, but only three bytes follow.
    cut.insert(cut.end(), {0x05, 0x11, 0x22, 0x33});
    WriteFileBytes(Path("cut.tga"), cut);
    EXPECT_EQ(LoadTGAFileIntoDIB(Path("cut.tga").c_str(), 0, &info, &pixels, true), kTGAReadFailed);
    TGAHeader huge = rle;
    // About 8.6 GB of pixels are claimed, while the single run supplies 128 pixels.
    huge.width = huge.height = 65535;
    TGAHeaderToBytes(huge, header);
    Bytes hugeFile(header, header + 18);
    hugeFile.insert(hugeFile.end(), {0xFF, 0, 0});
    WriteFileBytes(Path("huge.tga"), hugeFile);
    EXPECT_EQ(LoadTGAFileIntoDIB(Path("huge.tga").c_str(), 0, &info, &pixels, true), kTGAReadFailed);

    std::string log = StartLog();
    // With the report flag set, a file that cannot be opened gives 1 and also an entry in the log.
    EXPECT_EQ(LoadTGAFileIntoDIB(Path("none.tga").c_str(), kTGAReportOpenFailure, &info, &pixels, true), 1);
    EXPECT_NE(LogText(log).find("ERROR: Can't open file: " + Path("none.tga")), std::string::npos);
}

TEST_F(TgaFiles, PcxRunLengthImageWithItsPalette)
{
    // 3x2 pixels, 8 bits, one plane of 4 bytes per line, version 5.
    Bytes header(128, 0);
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    // The maximum coordinates are inclusive, so 2 and 1 mean 3 columns and 2 rows. The minimum
    // coordinates stay 0.
    header[8] = 2;  // xmax
    header[10] = 1; // ymax
    // One plane, and 4 bytes per line in the 16-bit field at byte 66: 3 pixels and one byte of
    // padding.
    header[65] = 1;
    header[66] = 4;
    // A byte with its top two bits set is a run whose low six bits are the length, so 0xC3, 7 is
    // three sevens. The colour 0xC1 looks like a run byte itself and can only be stored after a
    // run prefix.
    Bytes data = {0xC3, 7, 9, 0xC4, 0xC1}; // 7 7 7 9 | C1 C1 C1 C1
    Bytes palette(769, 0);
    // The palette block is this mark byte followed by 256 red, green, blue triples, 769 bytes in
    // all. That is why colour 7 begins at 1 + 7 * 3.
    palette[0] = 12;
    palette[1 + 7 * 3] = 200; // red of colour 7
    palette[3 + 7 * 3] = 100; // blue of colour 7
    Bytes file = header;
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), palette.begin(), palette.end());
    WriteFileBytes(Path("p.pcx"), file);

    TGADIBInfo info;
    uint8_t* pixels = nullptr;
    ASSERT_EQ(LoadPCXFileIntoDIB(Path("p.pcx").c_str(), 0, &info, &pixels), kTGAOk);
    EXPECT_EQ(info.header.biWidth, 3);
    EXPECT_EQ(info.header.biHeight, -2);
    EXPECT_EQ(info.header.biClrUsed, 256u);
    EXPECT_EQ(info.colors[7].rgbRed, 200);
    EXPECT_EQ(info.colors[7].rgbBlue, 100);
    // The padding byte of each line is kept, because the bitmap pitch for 3 pixels is also 4.
    EXPECT_EQ(Bytes(pixels, pixels + 8), (Bytes{7, 7, 7, 9, 0xC1, 0xC1, 0xC1, 0xC1}));
    FreeTGAMemory(pixels);

    Bytes notPcx = file;
    notPcx[0] = 11;
    WriteFileBytes(Path("n.pcx"), notPcx);
    EXPECT_EQ(LoadPCXFileIntoDIB(Path("n.pcx").c_str(), 0, &info, &pixels), kPCXNotPCX);
    Bytes noMark = file;
    // The mark lies right after the 128-byte header and the pixel data.
    noMark[128 + data.size()] = 13;
    WriteFileBytes(Path("m.pcx"), noMark);
    EXPECT_EQ(LoadPCXFileIntoDIB(Path("m.pcx").c_str(), 0, &info, &pixels), kPCXNoPaletteMark);
    Bytes cut = header;
    // With version 3 the missing palette is not an error, so the load gets as far as the pixel
    // data: three bytes instead of the 8 needed.
    cut[1] = 3; // no palette at the end
    cut.insert(cut.end(), {0xC3, 7});
    WriteFileBytes(Path("c.pcx"), cut);
    EXPECT_EQ(LoadPCXFileIntoDIB(Path("c.pcx").c_str(), 0, &info, &pixels), kPCXDataReadFailed);
    EXPECT_EQ(pixels, nullptr);
    Bytes huge = cut;
    // The maxima are 0x3F3F = 16191, which gives 16192 pixels each way. The bytes per line,
    // 0x3F40, agree with that, so the header is consistent and only the amount of data is wrong.
    huge[8] = huge[9] = huge[10] = huge[11] = 0x3F; // 16192 x 16192 from two bytes of data
    huge[66] = 0x40;
    huge[67] = 0x3F;
    WriteFileBytes(Path("h.pcx"), huge);
    EXPECT_EQ(LoadPCXFileIntoDIB(Path("h.pcx").c_str(), 0, &info, &pixels), kPCXDataReadFailed);
}

TEST_F(TgaFiles, FindWordInFileStopsRightAfterTheWord)
{
    std::string path = Path("words.txt");
    {
        // Binary mode keeps the \r\n pair as written, which the check after "beta" depends on.
        std::ofstream out(path, std::ios::binary);
        out << "alpha  beta\r\n\tgammaray delta";
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FindWordInFile("gamma", f), 1); // a word that begins with it
    // The position is just behind the matched letters, not at the end of the whole word
    // "gammaray".
    EXPECT_EQ(std::fgetc(f), 'r');
    // The search starts at the current position and "alpha" lies behind it, so the file is rewound
    // before the next search.
    EXPECT_EQ(FindWordInFile("alpha", f), 0); // only forward
    std::rewind(f);
    EXPECT_EQ(FindWordInFile("beta", f), 1);
    EXPECT_EQ(std::fgetc(f), '\r');
    EXPECT_EQ(FindWordInFile("", f), 0);
    std::fclose(f);
}

TEST_F(TgaFiles, BadArgumentsAndHostileFilesAreRefused)
{
    std::string log = StartLog();
    uint8_t px[4] = {};
    // One bit per pixel has its own message, separate from the bad-argument one.
    EXPECT_FALSE(SaveTGAFile(Path("mono.tga").c_str(), TrueColour(1, 1, 1), px, 1, nullptr));
    EXPECT_FALSE(SaveTGAFile(nullptr, TrueColour(1, 1, 8), px, 1, nullptr));
    EXPECT_FALSE(SaveTGAFile(Path("nopix.tga").c_str(), TrueColour(1, 1, 8), nullptr, 1, nullptr));
    EXPECT_FALSE(SaveTGAFile(Path("missing/x.tga").c_str(), TrueColour(1, 1, 8), px, 1, nullptr));

    // Run-length images are not read here; sizes that lie are refused.
    uint8_t header[18];
    TGAHeader rle = TrueColour(1, 1, 24);
    // LoadTGAFileIntoDIB decodes type 10, but LoadTGAFile, which Load calls, refuses it.
    rle.imageType = 10;
    TGAHeaderToBytes(rle, header);
    WriteFileBytes(Path("rle.tga"), Bytes(header, header + 18));
    EXPECT_FALSE(Load(Path("rle.tga")).ok);

    // 60000 * 60000 * 4 is 14.4 billion bytes, more than 32 bits can hold, while the file has 64
    // bytes of pixels.
    TGAHeader big = TrueColour(60000, 60000, 32);
    TGAHeaderToBytes(big, header);
    Bytes lying(header, header + 18);
    lying.resize(18 + 64);
    WriteFileBytes(Path("big.tga"), lying);
    EXPECT_FALSE(Load(Path("big.tga")).ok);

    // At 12 bits a pixel would round up to two bytes. Both are supplied, so the refusal is due to
    // the depth and not to a short file.
    TGAHeader odd = TrueColour(1, 1, 12);
    TGAHeaderToBytes(odd, header);
    Bytes oddFile(header, header + 18);
    oddFile.insert(oddFile.end(), {1, 2});
    WriteFileBytes(Path("odd.tga"), oddFile);
    EXPECT_FALSE(Load(Path("odd.tga")).ok);

    // Only 10 of the 18 header bytes.
    WriteFileBytes(Path("short.tga"), Bytes(header, header + 10));
    EXPECT_FALSE(Load(Path("short.tga")).ok);
    EXPECT_FALSE(Load(Path("absent.tga")).ok);

    // A colour map longer than 256 entries fills the palette and no more.
    TGAHeader mapped = TrueColour(1, 1, 8);
    mapped.imageType = 1;
    mapped.colorMapType = 1;
    // The map takes 300 * 3 = 900 bytes, of which the palette has room for the first 256 entries.
    mapped.colorMapLength = 300;
    mapped.colorMapEntrySize = 24;
    TGAHeaderToBytes(mapped, header);
    Bytes longMap(header, header + 18);
    for (int i = 0; i < 300; ++i)
        longMap.insert(longMap.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    // The only pixel follows the complete map. A loader that skipped just 768 bytes would read
    // entry 256 instead, whose bytes wrapped to 0, so reading 255 shows that the extra 44 entries
    // were passed over.
    longMap.push_back(255);
    WriteFileBytes(Path("long.tga"), longMap);
    Loaded r = Load(Path("long.tga"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, Bytes{255});
    EXPECT_EQ(r.palette[255 * 4], 255);

    // The log is read once at the end, after the failing calls have added their messages to the
    // same file.
    std::string text = LogText(log);
    EXPECT_NE(text.find("Monochrome bitmap saving not supported in SaveTGA(2)"), std::string::npos);
    EXPECT_NE(text.find("Spatne vstupni parametry funkce SaveTGA"), std::string::npos);
    EXPECT_NE(text.find("ERROR: Can't save file: " + Path("missing/x.tga")), std::string::npos);
    EXPECT_NE(text.find("Unsupported version of TGA file."), std::string::npos);
    EXPECT_NE(text.find("ERROR: Can't open file: " + Path("absent.tga")), std::string::npos);
}
