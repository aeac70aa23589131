// The ".bfi" description: header and version cases, line checks, glyph
// lines, and loading of the glyph sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/textures/Bitmap.h"
#include "render/fonts/D3D8FontW.h"
#include "render/textures/TextureLoad.h"
#include "platform/graphics/Glyphs.h"
#include "tests/render/RenderFixture.h"
#include "tests/render/TextureTestSupport.h"
#include "tools/kit/render/BfiWriter.h"

namespace {

// Builds ".bfi" texts in memory, feeds them to D3D8FontW and checks the three ways a load can end:
// false, a thrown message, or true with the font filled. The BfiTest cases have no device, so even
// a good text ends in the throw about the sheet, and that message serves as proof that parsing got
// to the end. BfiSheetTest runs on the render fixture, where textures can be created, and follows
// a font from builder to disk and back to a texture. The bitmap registry and the font list outlive
// a single font object, so they are emptied between uses.
BfiGlyphLine Glyph(char16_t c, int a = 1, int b = 5, int cw = 1)
{
    BfiGlyphLine g;
    g.ch = c;
    g.u1 = 0.0f;
    g.v1 = 0.0f;
    g.u2 = 0.5f;
    g.v2 = 0.5f;
    g.widthA = a;
    g.widthB = b;
    g.widthC = cw;
    g.screenRight = b;
    g.screenBottom = 10;
    g.charAscent = 8;
    return g;
}

// Five glyphs, 'a' to 'e'. The glyph counts expected further down (5, and 6 with a space added)
// rest on this number.
std::vector<BfiGlyphLine> SomeGlyphs()
{
    std::vector<BfiGlyphLine> glyphs;
    for (char16_t c = u'a'; c <= u'e'; ++c)
        glyphs.push_back(Glyph(c));
    return glyphs;
}

std::u16string Text(const BfiHeader& header = BfiHeader(), const std::vector<BfiGlyphLine>& glyphs = SomeGlyphs())
{
    return MakeBfiText(header, glyphs);
}

// Replaces the first occurrence of a line's text.
std::u16string Replace(std::u16string text, const std::u16string& from, const std::u16string& to)
{
    size_t at = text.find(from);
    // This check does not stop the test, but it is needed: for a case such as "version 1.0", which
    // expects the same message as the unchanged text, a replacement that found nothing would
    // otherwise pass unnoticed.
    EXPECT_NE(at, std::u16string::npos);
    if (at != std::u16string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Parses the text; the thrown message, or "" when it loaded, or "false".
std::string LoadMessage(const std::u16string& text, const char* sheet = "no-such-sheet.bmp")
{
    D3D8FontW font;
    try {
        // The size is passed in UTF-16 units, not bytes. Only a thrown const char* is turned into
        // a result; an exception of another type would leave this function and fail the test.
        return font.LoadFromMemory(text.data(), unsigned(text.size()), sheet) ? "" : "false";
    } catch (const char* message) {
        return message;
    }
}

class BfiTest : public ::testing::Test {
protected:
    void TearDown() override { ResetBitmapRegistryForTesting(); }
};

} // namespace

TEST_F(BfiTest, ShortOrMissingArgumentsAnswerFalseWithoutThrowing)
{
    std::u16string text = Text();
    // Makes sure the text really is longer than 360 units, so the refusal below comes from the
    // count passed in and not from the text running out.
    ASSERT_GE(text.size(), 361u);
    D3D8FontW font;
    EXPECT_FALSE(font.LoadFromMemory(text.data(), 360, "sheet.bmp"));
    // The count is large enough here, so the null pointer alone must cause the refusal. The next
    // call likewise leaves just the sheet name null.
    EXPECT_FALSE(font.LoadFromMemory(nullptr, 1000, "sheet.bmp"));
    EXPECT_FALSE(font.LoadFromMemory(text.data(), unsigned(text.size()), nullptr));
    // The same font went through all three refused calls, so empty fields show that none of them
    // had begun to fill it.
    EXPECT_TRUE(font.glyphs.empty());
    EXPECT_TRUE(font.name.empty());
}

TEST_F(BfiTest, HeaderProblemsThrowTheirMessages)
{
    // Without a device no sheet can load: a text that parses fully ends at
    // the sheet message.
    const std::string sheet = "Error loading image with font character table.";
    std::u16string text = Text();
    // Each case changes one thing in a good text. Where the sheet message is expected, the change
    // was accepted. The case without a byte-order mark drops the first unit and adds ten spaces,
    // so the text does not get shorter and the length check cannot answer first.
    struct Case {
        const char* what;
        std::u16string text;
        std::string message;
    } cases[] = {
        {"well formed", text, sheet},
        {"no byte-order mark", text.substr(1) + u"          ",
         "Error reading initial byte order mark. File not in Unicodeor encoding is not UTF-16LE."},
        {"version 1.0", Replace(text, u"FileVersion=1.000000", u"FileVersion=1.0"), sheet},
        {"version 2", Replace(text, u"FileVersion=1.000000", u"FileVersion=2"),
         "Invalid or unsupported FileVersion of .bfi."},
        {"version unreadable", Replace(text, u"FileVersion=1.000000", u"FileVersion=one"),
         "Error reading FileVersion of .bfi."},
        {"version key misspelt", Replace(text, u"FileVersion=", u"FileVersoin="),
         "Error reading FileVersion of .bfi."},
        {"font size unreadable", Replace(text, u"FontSize=12", u"FontSize=big"), "Error reading FontSize."},
        {"break char missing", Replace(text, u"BreakChar=' '", u"BreakChar="), "Error reading BreakChar."},
        {"scale unreadable", Replace(text, u"TextScaleY=1.000000", u"TextScaleY=."), "Error reading TextScaleY."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadMessage(c.text), c.message) << c.what;
}

TEST_F(BfiTest, EveryHeaderLineMustEndInsideTheText)
{
    // A long font name keeps the cut texts above the minimum length.
    BfiHeader header;
    header.fontName = std::u16string(400, u'N');
    std::u16string text = Text(header, {});
    // Cut right before the line feed of line 17: line 17 has no end.
    size_t lf17 = text.find(u"TextScaleY=1.000000\r\n") + 20;
    // "TextScaleY=" is 11 units and "1.000000" is 8, so the carriage return is at offset 19 and
    // the line feed at 20. Cutting at lf17 keeps the carriage return, which shows that it does not
    // end a line by itself.
    ASSERT_EQ(text[lf17], u'\n');
    EXPECT_EQ(LoadMessage(text.substr(0, lf17)), "Error reading line (17) in .bfi.");
    // Cut within line 3.
    size_t lf3 = text.find(u"FontSize=12\r\n") + 12;
    EXPECT_EQ(LoadMessage(text.substr(0, lf3)), "Error reading line (3) in .bfi.");
    // All 17 lines but no glyph line with its end: line 18.
    EXPECT_EQ(LoadMessage(text), "Error reading line (18) in .bfi.");
    // A glyph line that has started but has no line end counts the same as no glyph line at all.
    EXPECT_EQ(LoadMessage(text + u"Character='a' u1=0"), "Error reading line (18) in .bfi.");
}

TEST_F(BfiTest, HeaderValuesArePackedIntoTheDrawingStates)
{
    testing_render::TempFolder folder; // an empty folder: no sheet
    BfiHeader header;
    header.fontName = u"NosferatuS";
    header.fontSize = 14;
    header.lineGap = 19;
    header.defaultChar = u'#';
    header.breakChar = u'-';
    header.writeAlpha = 1;
    header.writeRed = 1;
    header.writeGreen = 0;
    header.writeBlue = 0;
    header.blendOp = 1;
    header.srcBlendFactor = 5;
    header.destBlendFactor = 6;
    header.colorOp = 0x104; // only the low byte is kept
    header.textScaleX = 1.5f;
    header.textScaleY = 0.75f;
    std::u16string text = Text(header);
    D3D8FontW font;
    EXPECT_THROW(font.LoadFromMemory(text.data(), unsigned(text.size()), "none.bmp"), const char*);
    // The throw comes after parsing: the font is partly filled.
    EXPECT_EQ(font.name, u"NosferatuS");
    EXPECT_EQ(font.fontSize, 14);
    EXPECT_EQ(font.lineGap, 19);
    EXPECT_EQ(font.defaultChar, u'#');
    EXPECT_EQ(font.breakChar, u'-');
    // The low half holds the write mask in Direct3D's bit order, red 1, green 2, blue 4, alpha 8:
    // alpha and red give 9. The blend operation 1 fills the high half, which makes 0x19.
    EXPECT_EQ(font.writeAndBlendOp, 0x19);
    // The source factor 5 is the low half and the destination factor 6 the high half. They differ
    // so that a swap would show.
    EXPECT_EQ(font.blendState, 0x65);
    EXPECT_EQ(font.colorOp, 0x04);
    EXPECT_FLOAT_EQ(font.textScaleX, 1.5f);
    EXPECT_FLOAT_EQ(font.textScaleY, 0.75f);
    EXPECT_EQ(font.glyphs.size(), 5u);
}

TEST_F(BfiTest, GlyphLinesEndAtTheFirstIncompleteOne)
{
    std::vector<BfiGlyphLine> glyphs = SomeGlyphs();
    // A negative u1 marks a glyph that has no picture on the sheet. It must still be stored,
    // because its widths move the pen.
    BfiGlyphLine space = Glyph(u' ', 0, 4, 0);
    space.u1 = -1;
    glyphs.push_back(space);
    BfiGlyphLine again = Glyph(u'a', 9, 9, 9); // listed twice: the first stays
    glyphs.push_back(again);
    std::u16string text = Text(BfiHeader(), glyphs);
    // A line with 12 values, then a line that would be fine.
    text += u"Character='x' u1=0 v1=0 u2=1 v2=1 WidthA=1 WidthB=1 WidthC=1 ScreenRectLeft=0 ScreenRectTop=0 "
            u"ScreenRectRight=1 ScreenRectBottom=1\r\n";
    // Both texts begin with the same default header, so the offset of the first "Character" in one
    // is also where the glyph line starts in the other. Only the line for 'y' is appended.
    text += MakeBfiText(BfiHeader(), {Glyph(u'y')}).substr(text.find(u"Character"));
    D3D8FontW font;
    EXPECT_THROW(font.LoadFromMemory(text.data(), unsigned(text.size()), "none.bmp"), const char*);
    // Seven complete lines were given, 'a' to 'e', the space and the second 'a', which leave six
    // entries. The short line for 'x' ends the reading, so 'y' is not reached although its own
    // line is complete.
    EXPECT_EQ(font.glyphs.size(), 6u);
    ASSERT_NE(font.FindGlyph(u' '), nullptr);
    EXPECT_FLOAT_EQ(font.FindGlyph(u' ')->u1, -1.0f);
    EXPECT_EQ(font.FindGlyph(u'a')->widthA, 1);
    EXPECT_EQ(font.FindGlyph(u'e')->screenBottom, 10);
    EXPECT_FLOAT_EQ(font.FindGlyph(u'e')->u2, 0.5f);
    EXPECT_EQ(font.FindGlyph(u'x'), nullptr);
    EXPECT_EQ(font.FindGlyph(u'y'), nullptr);
}

TEST_F(BfiTest, FontListFindsNamesCaseSensitively)
{
    // The test has no delete of its own: once added, the pointer is left to the list. The checks
    // in between do not abort the test, so DeleteAllFontsW is reached even when one of them fails.
    D3D8FontW* font = new D3D8FontW;
    font->name = u"NosferatuS";
    AddFontW(font);
    EXPECT_EQ(FindFontW(u"NosferatuS"), font);
    EXPECT_EQ(FindFontW(u"nosferatuS"), nullptr);
    EXPECT_EQ(GetFontCountW(), 1);
    DeleteAllFontsW();
    EXPECT_EQ(GetFontCountW(), 0);
    EXPECT_EQ(FindFontW(u"NosferatuS"), nullptr);
}

class BfiSheetTest : public testing_render::RenderFixture {
protected:
    // Overriding TearDown replaces the fixture's own, so it has to be called here. It comes last,
    // after the bitmaps are gone.
    void TearDown() override
    {
        ResetBitmapRegistryForTesting();
        RenderFixture::TearDown();
    }
};

TEST_F(BfiSheetTest, WrittenFontsLoadWithTheirSheets)
{
    BitmapFontOptions options;
    options.points = 12;
    options.fontName = u"dejavu12";
    BitmapFont written;
    ASSERT_TRUE(BuildBitmapFont(options, written));
    EXPECT_EQ(written.missing, 0);
    // The factors of 256 further down turn texture coordinates back into texels and hold only for
    // this sheet size.
    EXPECT_EQ(written.sheetSize, 256);

    testing_render::TempFolder folder;
    std::string error;
    ASSERT_TRUE(WriteBitmapFont(written, folder / "dv.bfi", folder / "dv.bmp", &error)) << error;
    std::vector<uint8_t> bytes = testing_render::ReadFileBytes(folder / "dv.bfi");
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1], 0xFE);
    std::u16string text(bytes.size() / 2, u'\0');
    // Puts the units together low byte first: FF FE becomes 0xFEFF. The byte-order mark stays in
    // the text as its first unit, because the loader insists on finding it.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));

    D3D8FontW font;
    std::string sheet = folder / "dv.bmp";
    ASSERT_TRUE(font.LoadFromMemory(text.data(), unsigned(text.size()), sheet.c_str()));
    EXPECT_EQ(font.name, u"dejavu12");
    EXPECT_EQ(font.glyphs.size(), written.glyphs.size());
    ASSERT_NE(font.texture, nullptr);
    D3DSURFACE_DESC desc{};
    font.texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    // The font holds its own reference; the sheet bitmap went back.
    EXPECT_EQ(GetGlobalBitmapCount(), 0);
    // The space is not on the sheet; letters are, with their box width.
    EXPECT_LT(font.FindGlyph(u' ')->u1, 0.0f);
    const FontGlyphW* h = font.FindGlyph(u'H');
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->screenRight - h->screenLeft, h->widthB);
    // Multiplying by the sheet size gives the box width in texels, which must match B, or the
    // glyph would be drawn stretched.
    EXPECT_NEAR((h->u2 - h->u1) * 256.0f, float(h->widthB), 1e-3);

    // The disk-file entry reads the same.
    D3D8FontW fromFile;
    ASSERT_TRUE(fromFile.LoadFromFile((folder / "dv.bfi").c_str(), sheet.c_str()));
    EXPECT_EQ(fromFile.glyphs.size(), font.glyphs.size());
    EXPECT_EQ(fromFile.lineGap, font.lineGap);
    D3D8FontW none;
    // A missing description file throws; it does not answer false as missing arguments do.
    EXPECT_THROW(none.LoadFromFile((folder / "none.bfi").c_str(), sheet.c_str()), const char*);
}

TEST_F(BfiSheetTest, WrittenGlyphBoxesAreFencedByClearTexels)
{
    // Text is drawn filtered: a box's edge samples the texels just past it,
    // which must be clear, or a glyph of the next row shows as marks under
    // the line (the tops of accents and superscripts).
    BitmapFontOptions options;
    options.points = 12;
    BitmapFont font;
    ASSERT_TRUE(BuildBitmapFont(options, font));
    EXPECT_EQ(font.missing, 0);
    const int size = font.sheetSize;
    // The top byte of a texel is its alpha. Positions past the sheet's right or bottom edge count
    // as clear, since a box may end exactly there and has no neighbour to fence off.
    auto alpha = [&](int x, int y) { return x < size && y < size ? font.sheet[size_t(y) * size + x] >> 24 : 0u; };
    int boxes = 0;
    for (const BfiGlyphLine& g : font.glyphs) {
        if (g.u1 < 0)
            continue; // not on the sheet
        ++boxes;
        // Rounds because the product may come out just under a whole number: 36.9999 must give 37,
        // where a plain cast would give 36.
        const int left = int(std::lround(g.u1 * size)), top = int(std::lround(g.v1 * size));
        const int right = int(std::lround(g.u2 * size)), bottom = int(std::lround(g.v2 * size));
        // Right and bottom are the first texels outside the box. Both loops include their end
        // value, so the corner texel where the two fences meet is checked as well.
        for (int x = left; x <= right; ++x)
            ASSERT_EQ(alpha(x, bottom), 0u) << "below " << int(g.ch) << " at " << x;
        for (int y = top; y <= bottom; ++y)
            ASSERT_EQ(alpha(right, y), 0u) << "right of " << int(g.ch) << " at " << y;
    }
    // Without this, a font whose glyphs were all skipped above would pass with nothing tested.
    EXPECT_GT(boxes, 150);
}

TEST_F(BfiSheetTest, SheetsAreGeneratedFromInstalledFonts)
{
    D3D8FontW font;
    ASSERT_TRUE(font.CreateFromWindowsFont(12, u"DejaVu Sans", 0, 0, FW_NORMAL, false, false, false, VARIABLE_PITCH,
                                           0xFFFFFFFF, 0xFF000000, TRANSPARENT));
    ASSERT_NE(font.texture, nullptr);
    D3DSURFACE_DESC desc{};
    font.texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_GT(font.lineGap, 12);
    const FontGlyphW* a = font.FindGlyph(u'A');
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR((a->u2 - a->u1) * 256.0f, float(a->widthB), 1e-3);
    // The height is compared with the line gap and not with a glyph's own height: a cell is as
    // tall as a line, give or take one texel.
    EXPECT_NEAR((a->v2 - a->v1) * 256.0f, float(font.lineGap), 1.0f);
    // Glyphs that found no room are left out; the sheet never overflows.
    for (const auto& [c, g] : font.glyphs)
        ASSERT_LE(g.v2, 1.0f) << int(c);

    D3D8FontW tooBig;
    // The first call passed 0 for this width and got a 256 sheet. Twice the device's largest
    // texture width cannot be created, so the answer is false and no texture is left behind.
    EXPECT_FALSE(tooBig.CreateFromWindowsFont(12, u"DejaVu Sans", int(MaxTextureWidth()) * 2, 0, FW_NORMAL, false,
                                              false, false, VARIABLE_PITCH, 0xFFFFFFFF, 0xFF000000, TRANSPARENT));
    EXPECT_EQ(tooBig.texture, nullptr);
}
