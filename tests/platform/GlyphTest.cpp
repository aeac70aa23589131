// The glyph module: face lookup and registration, measures, and where text
// lands in a DIB section (layout, not glyph shapes).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/graphics/Glyphs.h"
#include "TestFolder.h"

namespace {

// The trailing slash matters, because the file name is appended to this string directly.
const char* const kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

// Returns a new font that the caller owns: either hand it to a Canvas or call DeleteObject. A
// positive height asks for a cell height and a negative one for an em size, which changes the
// measures the tests expect.
HFONT MakeFont(int height, const char* face, int weight = FW_NORMAL, bool italic = false)
{
    return CreateFontA(height, 0, 0, 0, weight, italic, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, face);
}

// A memory DC with a selected font and (optionally) a top-down DIB.
struct Canvas {
    // Takes ownership of the font. With the default width of 0 no bitmap is made, which is enough
    // for the measuring calls, but then pixels stays null and Ink() has nothing to scan.
    Canvas(HFONT f, int width = 0, int height = 0) : font(f)
    {
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, font);
        if (width > 0) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = width;
            // The negative height makes the first row in memory the top one, so y * w + x counts
            // down from the top edge like the text coordinates do.
            info.bmiHeader.biHeight = -height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            // At 32 bits per pixel the rows need no padding, so the width also serves as the row
            // stride.
            pixels = static_cast<uint32_t*>(bits);
            w = width;
            h = height;
            SelectObject(dc, bitmap);
        }
    }
    ~Canvas()
    {
        // The DC goes first: DeleteObject refuses a font that is still selected, so the reverse
        // order would leave the font alive.
        DeleteDC(dc);
        if (bitmap)
            DeleteObject(bitmap);
        DeleteObject(font);
    }
    // Bounding box of the pixels whose blue byte is not 0 (left, top, right, bottom exclusive).
    RECT Ink() const
    {
        // Starts inside out, so the first inked pixel sets all four edges. With no ink the result
        // stays left = w, right = 0, which is easy to tell from a real box.
        RECT r{w, h, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pixels[y * w + x] & 0xFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }

    HFONT font;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // Points into the memory of the DIB section, so it is valid only as long as the bitmap exists.
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
};

} // namespace

TEST(GlyphTest, MulDivRoundsHalfAwayFromZeroAndRefusesZeroDivisor)
{
    // Worked cases: 10*96/72 is 13.33 and gives 13, while 7*3/-2 is -10.5 and gives -11, away from
    // zero. A zero divisor and a result beyond 32 bits both give -1, the same value as the correct
    // answer for -1*1/2.
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {12, 96, 72, 16}, {10, 96, 72, 13}, {-12, 96, 72, -16}, {1, 1, 2, 1},
        {-1, 1, 2, -1},   {5, 1, 0, -1},    {0x7FFFFFFF, 2, 1, -1}, {7, 3, -2, -11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(GlyphTest, FacesAreFoundByNameOrFallBackToTheStandardFace)
{
    // Matching ignores letter case but reports the face's own spelling. An unknown, empty or null
    // name still yields a usable font in the fallback face.
    struct Case {
        const char* asked;
        const char* expected;
    } cases[] = {
        {"DejaVu Sans", "DejaVu Sans"},
        {"dejavu serif", "DejaVu Serif"},
        {"No Such Face At All", "DejaVu Sans"},
        {"", "DejaVu Sans"},
        {nullptr, "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        HFONT font = MakeFont(-16, c.asked);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(GetFontFaceName(font), c.expected) << (c.asked ? c.asked : "(null)");
        EXPECT_TRUE(DeleteObject(font));
    }
}

TEST(GlyphTest, RegisteredFontFilesComeFirstAndAreCountedPerAdd)
{
    TestFolder folder;
    // The copy gets an unrelated file name, so the face name found later must come from the font
    // data and not from the path.
    std::filesystem::copy_file(std::string(kDejaVuDir) + "DejaVuSansMono-Bold.ttf", folder / "Game.ttf");
    // This file exists but cannot be parsed, which is a different failure from the missing file
    // tried at the end.
    folder.MakeFile("broken.ttf", "not a font at all");

    // The full name "family style" is only known for registered files.
    const char* full = "DejaVu Sans Mono Bold";
    // Baseline before registration: the full name is unknown, so the lookup falls back. Without
    // this check the later match would prove nothing.
    HFONT before = MakeFont(-12, full);
    EXPECT_EQ(GetFontFaceName(before), "DejaVu Sans");
    DeleteObject(before);

    // A game path: backslashes, letter case that differs from the disk.
    std::string path = folder.Game("GAME.TTF");
    EXPECT_EQ(AddFontResourceA(path.c_str()), 1);
    EXPECT_EQ(AddFontResourceA(path.c_str()), 1); // counted again
    HFONT during = MakeFont(-12, full);
    EXPECT_EQ(GetFontFaceName(during), "DejaVu Sans Mono");
    DeleteObject(during);

    // Two adds need two removes. The first one only lowers the count, so the face can still be
    // found; the second drops it, and a third has nothing left to remove.
    EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
    HFONT stillThere = MakeFont(-12, full);
    EXPECT_EQ(GetFontFaceName(stillThere), "DejaVu Sans Mono");
    DeleteObject(stillThere);
    EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
    EXPECT_FALSE(RemoveFontResourceA(path.c_str()));

    HFONT after = MakeFont(-12, full);
    EXPECT_EQ(GetFontFaceName(after), "DejaVu Sans");
    DeleteObject(after);

    // A refused add returns 0 and must not leave a registration behind, which is why removing the
    // broken file fails as well.
    EXPECT_EQ(AddFontResourceA(folder.Game("broken.ttf").c_str()), 0);
    EXPECT_EQ(AddFontResourceA(folder.Game("missing.ttf").c_str()), 0);
    EXPECT_EQ(AddFontResourceA(nullptr), 0);
    EXPECT_FALSE(RemoveFontResourceA(folder.Game("broken.ttf").c_str()));
}

TEST(GlyphTest, CellHeightFollowsTheSignOfTheRequestedHeight)
{
    for (int height : {8, 13, 20, 33}) {
        Canvas c(MakeFont(height, "DejaVu Sans"));
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(c.dc, &tm));
        EXPECT_EQ(tm.tmHeight, height); // positive: the cell height
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "Ag", 2, &size));
        EXPECT_EQ(size.cy, height);
    }
    // Negative: the em size; the cell is taller by the internal leading.
    Canvas em(MakeFont(-16, "DejaVu Sans"));
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(em.dc, &tm));
    EXPECT_GT(tm.tmHeight, 16);
    // The leading is whatever the cell has beyond the em size: a 19-pixel cell for height -16
    // would have to report 3.
    EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 16);
    EXPECT_EQ(GetDeviceCaps(em.dc, LOGPIXELSY), 96);
}

TEST(GlyphTest, AbcWidthsAddUpToTheTextExtent)
{
    Canvas c(MakeFont(-18, "DejaVu Sans"));
    // Codes 32 to 255 inclusive make 224 entries, so the entry for a code is at code - 32; 'H'
    // (72) is at index 40.
    ABC abc[224];
    ASSERT_TRUE(GetCharABCWidthsA(c.dc, 32, 255, abc));
    // The space has no black box: all of its advance is B.
    EXPECT_EQ(abc[0].abcA, 0);
    EXPECT_EQ(abc[0].abcC, 0);
    EXPECT_GT(abc[0].abcB, 0u);

    const char* text = "Hello, World! jy";
    int sum = 0;
    for (const char* p = text; *p; ++p) {
        // The cast keeps a code above 127 from turning into a negative index where char is signed.
        const ABC& a = abc[static_cast<unsigned char>(*p) - 32];
        SIZE one{};
        ASSERT_TRUE(GetTextExtentPoint32A(c.dc, p, 1, &one));
        // abcA and abcC may be negative while abcB is unsigned, so B is converted first to keep
        // the sum signed.
        EXPECT_EQ(a.abcA + int(a.abcB) + a.abcC, one.cx) << *p;
        sum += one.cx;
    }
    SIZE all{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, text, int(strlen(text)), &all));
    // The extent of the string equals the sum of its single advances, so no kerning may be applied
    // between characters.
    EXPECT_EQ(all.cx, sum);

    // The wide form agrees, and 8-bit codes go through the game's code page
    // (0x8A is S with caron).
    ABC wide[2];
    // Both ends of the range are included, so 'H' to 'I' fills exactly the two entries of the
    // array.
    ASSERT_TRUE(GetCharABCWidthsW(c.dc, 'H', 'I', wide));
    EXPECT_EQ(wide[0].abcB, abc['H' - 32].abcB);
    ABC caron{};
    ASSERT_TRUE(GetCharABCWidthsW(c.dc, 0x160, 0x160, &caron));
    EXPECT_EQ(caron.abcB, abc[0x8A - 32].abcB);
    EXPECT_EQ(caron.abcA, abc[0x8A - 32].abcA);

    // Refused ranges: one whose last code is below its first, and one that leaves the 8-bit codes.
    EXPECT_FALSE(GetCharABCWidthsA(c.dc, 66, 65, abc));
    EXPECT_FALSE(GetCharABCWidthsA(c.dc, 65, 256, abc));
}

TEST(GlyphTest, BoldWidensTextAndItalicPicksTheObliqueFace)
{
    Canvas regular(MakeFont(-20, "DejaVu Sans"));
    Canvas bold(MakeFont(-20, "DejaVu Sans", FW_BOLD));
    SIZE r{}, b{};
    GetTextExtentPoint32A(regular.dc, "Mountains", 9, &r);
    GetTextExtentPoint32A(bold.dc, "Mountains", 9, &b);
    // Both fonts ask for the same height, so the weight alone has to account for the extra width.
    EXPECT_GT(b.cx, r.cx);
    TEXTMETRICA tm{};
    GetTextMetricsA(bold.dc, &tm);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);

    HFONT italic = MakeFont(-20, "DejaVu Sans", FW_NORMAL, true);
    // The reported name is that of the family, which an italic request leaves unchanged.
    EXPECT_EQ(GetFontFaceName(italic), "DejaVu Sans");
    DeleteObject(italic);
}

TEST(GlyphTest, TextLandsInTheBlackBoxOfEachCharacter)
{
    Canvas c(MakeFont(-20, "DejaVu Sans"), 96, 40);
    SetTextColor(c.dc, RGB(255, 255, 255));
    SetBkColor(c.dc, RGB(0, 0, 0));
    SetBkMode(c.dc, TRANSPARENT);
    SetTextAlign(c.dc, TA_TOP | TA_LEFT);
    ABC abc{};
    ASSERT_TRUE(GetCharABCWidthsA(c.dc, 'H', 'H', &abc));
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc, &tm);

    // Subtracting abcA cancels the left bearing, so the ink itself starts at x = 10. With a
    // bearing of 2 the pen would start at 8.
    ASSERT_TRUE(ExtTextOutA(c.dc, 10 - abc.abcA, 5, ETO_OPAQUE, nullptr, "H", 1, nullptr));
    RECT ink = c.Ink();
    EXPECT_EQ(ink.left, 10);
    // The right edge is exclusive, so it lies exactly one black box width after the left one.
    EXPECT_EQ(ink.right, 10 + LONG(abc.abcB));
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + tm.tmAscent); // H sits on the baseline
    EXPECT_GT(ink.bottom - ink.top, tm.tmAscent / 2);
    // Text never writes the fourth byte; white on black makes grey levels.
    for (int i = 0; i < c.w * c.h; ++i) {
        ASSERT_EQ(c.pixels[i] & 0xFF000000u, 0u);
        uint32_t p = c.pixels[i];
        ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    }

    // Baseline alignment puts the same glyph's bottom at y.
    std::fill(c.pixels, c.pixels + c.w * c.h, 0u);
    // The pen's y now names the baseline instead of the cell top. H has no descender, so its last
    // inked row is 29 and the exclusive bottom is 30.
    SetTextAlign(c.dc, TA_BASELINE);
    ExtTextOutA(c.dc, 10 - abc.abcA, 30, 0, nullptr, "H", 1, nullptr);
    EXPECT_EQ(c.Ink().bottom, 30);

    // Clipping keeps everything inside the rectangle.
    std::fill(c.pixels, c.pixels + c.w * c.h, 0u);
    SetTextAlign(c.dc, TA_TOP);
    // The first H starts at x = 10 and the string runs well past 14. An ink edge of exactly 14
    // shows that glyphs are cut at the rectangle, not dropped whole.
    RECT clip{0, 0, 14, 40};
    ExtTextOutA(c.dc, 10 - abc.abcA, 5, ETO_CLIPPED, &clip, "HHH", 3, nullptr);
    EXPECT_EQ(c.Ink().right, 14);
}

TEST(GlyphTest, OpaqueModeFillsEachCellWithTheBackground)
{
    Canvas c(MakeFont(16, "DejaVu Sans"), 64, 24);
    SetTextColor(c.dc, RGB(255, 255, 255));
    // The background must not be black: a filled pixel could not be told from an untouched one,
    // since the DIB starts out zeroed.
    SetBkColor(c.dc, RGB(0, 0, 200));
    SetBkMode(c.dc, OPAQUE);
    SIZE extent{};
    GetTextExtentPoint32A(c.dc, "ab", 2, &extent);
    ExtTextOutA(c.dc, 3, 2, 0, nullptr, "ab", 2, nullptr);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // The cell starts at the pen position (3, 2), is as wide as the measured extent and 16
            // rows high, the positive height the font was made with.
            bool inCell = x >= 3 && x < 3 + extent.cx && y >= 2 && y < 2 + 16;
            uint32_t p = c.pixels[y * c.w + x];
            if (!inCell)
                ASSERT_EQ(p, 0u) << x << "," << y;
            else
                ASSERT_NE(p, 0u) << x << "," << y;
        }
    // Explicit advances move the pen by the given amounts.
    std::fill(c.pixels, c.pixels + c.w * c.h, 0u);
    // Two advances of 20 make the filled cells cover columns 0 to 39, so in the top row pixel 39
    // is set and pixel 40 is not.
    int dx[2] = {20, 20};
    ExtTextOutA(c.dc, 0, 0, 0, nullptr, "ii", 2, dx);
    EXPECT_NE(c.pixels[39], 0u);
    EXPECT_EQ(c.pixels[40], 0u);
}

TEST(GlyphTest, UnicodeRangesListTheMappedCharacters)
{
    Canvas c(MakeFont(-12, "DejaVu Sans"));
    std::vector<WCRANGE> ranges;
    ASSERT_TRUE(GetFontUnicodeRangeList(c.dc, ranges));
    // A range covers cGlyphs codes from wcLow on, so its end is exclusive.
    auto has = [&](char16_t ch) {
        for (const WCRANGE& r : ranges)
            if (ch >= r.wcLow && ch < r.wcLow + r.cGlyphs)
                return true;
        return false;
    };
    EXPECT_TRUE(has(u'A'));
    EXPECT_TRUE(has(u'\u0160'));
    EXPECT_TRUE(has(u'\u0416')); // Cyrillic
    EXPECT_FALSE(has(u'\u4E00')); // no CJK in this face
    // Ranges must ascend without overlapping: each one starts after the last code of the one
    // before. Direct neighbours are allowed.
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_GT(ranges[i].wcLow, ranges[i - 1].wcLow + ranges[i - 1].cGlyphs - 1);

    // A null buffer asks for the size in bytes. GLYPHSET already holds one range, so a larger size
    // means the face has at least two.
    DWORD needed = GetFontUnicodeRanges(c.dc, nullptr);
    ASSERT_GT(needed, sizeof(GLYPHSET));
    std::vector<uint8_t> buffer(needed);
    GLYPHSET* set = reinterpret_cast<GLYPHSET*>(buffer.data());
    set->cbThis = needed - 1; // too small: refused, nothing written past it
    EXPECT_EQ(GetFontUnicodeRanges(c.dc, set), 0u);
    // cbThis tells the call how large the buffer is, so it has to be set before the call.
    set->cbThis = needed;
    EXPECT_EQ(GetFontUnicodeRanges(c.dc, set), needed);
    EXPECT_EQ(set->cRanges, ranges.size());
    EXPECT_EQ(set->ranges[0].wcLow, ranges[0].wcLow);
}

TEST(GlyphTest, HandlesAreChecked)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = MakeFont(-12, "DejaVu Sans");
    // Its address is readable memory that no GDI call handed out, so the calls below have to
    // recognise a foreign pointer instead of just testing for null.
    int notAnObject = 0;
    EXPECT_EQ(SelectObject(dc, &notAnObject), nullptr);
    EXPECT_FALSE(DeleteObject(&notAnObject));
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(dc))); // a DC is not an object
    // SelectObject returns the font selected before, and a new DC has none, so null is the success
    // result here. The next check confirms that the font really was selected.
    EXPECT_EQ(SelectObject(dc, font), nullptr);
    EXPECT_FALSE(DeleteObject(font)); // still selected
    SIZE size{};
    EXPECT_FALSE(GetTextExtentPoint32A(reinterpret_cast<HDC>(&notAnObject), "a", 1, &size));
    EXPECT_FALSE(ExtTextOutA(dc, 0, 0, 0, nullptr, "a", 1, nullptr)); // no DIB selected

    BITMAPINFO info{};
    info.bmiHeader.biWidth = 8;
    info.bmiHeader.biHeight = 8;
    info.bmiHeader.biBitCount = 24;
    // Preset to a non-null value so that the check below proves a failed call clears the pointer.
    void* bits = &notAnObject;
    EXPECT_EQ(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    // The pixel size is now acceptable, which leaves the excessive width as the reason for the
    // refusal.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biWidth = 100000;
    EXPECT_EQ(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);

    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    // Deleting the DC released its selection, so the deletion refused above now succeeds.
    EXPECT_TRUE(DeleteObject(font)); // no longer selected anywhere
}
