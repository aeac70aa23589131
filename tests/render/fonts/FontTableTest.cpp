// CD3DFont and its tables: limits, duplicates, texture sizes, drawing and
// the width arithmetic of extents and wrapped heights.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Report.h"
#include "platform/graphics/Glyphs.h"
#include "render/fonts/CD3DFont.h"
#include "render/textures/TextureLoad.h"
#include "tests/render/RenderFixture.h"
#include "tests/render/TextureTestSupport.h"

namespace {

// Checks CD3DFont and the global tables of fonts and font files around it. The table and width
// tests need no device: they overwrite the font's widths and cell coordinates with round numbers,
// so the expected sizes can be worked out by hand. The device tests create real glyph textures and
// read back recorded draws through FontVertex, whose fields must match the layout of the vertices
// CD3DFont draws, or the positions read would be nonsense. The tables are global, so both fixtures
// empty them after each test.
struct FontVertex {
    float x, y, z, rhw;
    DWORD color;
    float tu, tv;
};

// Every character 5 wide (A 1, B 3, C 1), lines 10 high.
void UniformWidths(CD3DFont& font)
{
    for (auto& w : font.abc)
        w = CD3DFont::Widths{1, 3, 1};
    font.lineHeight = 10;
}

class FontTableTest : public ::testing::Test {
protected:
    // This clears the font files as well as the fonts, so entries left by a test that stopped
    // early do not use up the next one's room.
    void TearDown() override { DeleteAllD3DFonts(); }
};

} // namespace

TEST_F(FontTableTest, TableHoldsThirtyTwoFontsAndShiftsOnRemoval)
{
    // Sizes 10 to 41 make every entry different. The value returned is the index of the new entry,
    // which counts up from 0 in an empty table.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(AddD3DFont("DejaVu Sans", 10 + unsigned(i), 0, nullptr), i);
    EXPECT_EQ(AddD3DFont("DejaVu Sans", 12, 0, nullptr), -1);
    DeleteAllD3DFonts();
    EXPECT_EQ(GetD3DFontCount(), 0);

    AddD3DFont("A", 10, 0, nullptr);
    AddD3DFont("B", 11, 0, nullptr);
    AddD3DFont("C", 12, 0, nullptr);
    // Taken before the removal to show that the entries move while the font objects stay where
    // they are: a pointer remains good, but an index kept by a caller now means another font.
    CD3DFont* b = GetD3DFont(1);
    CD3DFont* c = GetD3DFont(2);
    EXPECT_TRUE(RemoveD3DFont(0));
    EXPECT_EQ(GetD3DFont(0), b);
    EXPECT_EQ(GetD3DFont(1), c);
    // Two fonts are left, at 0 and 1, so index 2 has just become invalid.
    EXPECT_FALSE(RemoveD3DFont(2));
    EXPECT_FALSE(RemoveD3DFont(-1));
}

TEST_F(FontTableTest, ConstructorKeepsOnlyPlausibleTextureFileNames)
{
    // Four characters are too few and, below, 128 are too many. In both cases the name is dropped
    // and left empty, not cut to fit.
    CD3DFont shortName("DejaVu Sans", 12, 3, "a.tg");
    EXPECT_STREQ(shortName.textureFile, "");
    CD3DFont good("DejaVu Sans", 12, 3, "fonts\\sheet.tga");
    EXPECT_STREQ(good.textureFile, "fonts\\sheet.tga");
    std::string longName(128, 'x');
    CD3DFont tooLong("DejaVu Sans", 12, 0, longName.c_str());
    EXPECT_STREQ(tooLong.textureFile, "");
    EXPECT_EQ(good.flags, 3u);
    // The line height is not known at construction; InitDeviceObjects sets it.
    EXPECT_EQ(good.lineHeight, 0);
}

TEST_F(FontTableTest, FontFilesAreRegisteredOncePerPathUpToSixteen)
{
    testing_render::TempFolder folder;
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", folder / "game.ttf");
    const std::string path = folder / "game.ttf";
    // The results to tell apart are 1 for a font added, 0 for a file that gave no font, -1 for a
    // full table and -2 for a path already listed.
    EXPECT_EQ(AddFontFile(path.c_str()), 1);
    EXPECT_EQ(AddFontFile(path.c_str()), -2);
    EXPECT_TRUE(RemoveFontFile(path.c_str()));
    // Registered once: the module has nothing left to remove.
    EXPECT_FALSE(RemoveFontResourceA(path.c_str()));
    EXPECT_FALSE(RemoveFontFile(path.c_str()));

    // A file that is not a font still takes an entry.
    for (int i = 0; i < 16; ++i) {
        // The names must differ, because a repeated path would be answered with -2 and take no
        // entry.
        std::string fake = folder / ("missing" + std::to_string(i) + ".ttf");
        EXPECT_EQ(AddFontFile(fake.c_str()), 0);
    }
    // The path was removed above, so it is no duplicate: the 16 useless entries alone keep this
    // real font out.
    EXPECT_EQ(AddFontFile(path.c_str()), -1);
    EXPECT_EQ(GetFontFileCount(), 16);
    DeleteAllD3DFonts();
    EXPECT_EQ(GetFontFileCount(), 0);
}

TEST_F(FontTableTest, ExtentAndWrappedHeightFollowTheWidths)
{
    CD3DFont font("DejaVu Sans", 12, 0, nullptr);
    UniformWidths(font);
    // The space's cell gives a line advance of 0.12 * 100 = 12, deliberately unlike the line
    // height of 10. GetTextExtent counts lines by the first, GetTextRectHeight by the second.
    font.textureHeight = 100;
    font.texCoords[0][1] = 0.0f; // the space's cell: the line advance
    font.texCoords[0][3] = 0.12f;
    SIZE size{};
    ASSERT_EQ(font.GetTextExtent("abc", 0, &size), S_OK);
    EXPECT_EQ(size.cx, 3 * 4 + 2); // A + B each, C for all but the last
    EXPECT_EQ(size.cy, 12);
    ASSERT_EQ(font.GetTextExtent("abcd\nab", 0, &size), S_OK);
    EXPECT_EQ(size.cx, 4 * 5); // the widest line; its last C counts (not the last counted character)
    EXPECT_EQ(size.cy, 24);
    // A count of 0 means the whole text; one larger than the text is refused.
    EXPECT_EQ(font.GetTextExtent("ab", 3, &size), E_FAIL);
    EXPECT_EQ(font.GetTextExtent(nullptr, 0, &size), E_FAIL);

    // In "aa bb cc dd" each word with its space is 15 wide and just fits, the next letter passes
    // the limit, and the four words take four lines: 40. At width 40, "aaa bbb" needs only 35 and
    // stays on one line.
    struct Case {
        const char* text;
        unsigned width;
        int expected;
    } cases[] = {
        {"aaa bbb", 20, 20}, // "aaa " is 20, the b passes: wrap after the space
        {"aaa bbb", 40, 10},
        {"a\nb", 100, 20},
        {"aaaaaaa", 20, 10}, // no space: the word stays (logged)
        {"aa bb cc dd", 15, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(font.GetTextRectHeight(c.width, c.text, 0), c.expected) << c.text << " in " << c.width;
    EXPECT_EQ(font.GetTextRectHeight(10, "", 0), -1);
    EXPECT_EQ(font.GetTextRectHeight(10, nullptr, 0), -1);
}

TEST_F(FontTableTest, DrawFontTextWithABadIndexLeavesTheLogFlags)
{
    // Compared with the earlier value and not with a constant, so the test holds whatever flags
    // are set when it starts.
    const uint8_t before = ErrorLog::GetFlags();
    DrawFontText("hello", 0, 0, 40, 0xFFFFFFFF);
    EXPECT_EQ(ErrorLog::GetFlags(), before);
}

class FontDeviceTest : public testing_render::RenderFixture {
protected:
    // The fonts hold textures of the device, so they go before the fixture is taken down.
    void TearDown() override
    {
        DeleteAllD3DFonts();
        RenderFixture::TearDown();
    }
};

TEST_F(FontDeviceTest, TextureSizeFollowsThePointSize)
{
    EXPECT_EQ(CD3DFont::TextureSizeForHeight(8), 128u);
    EXPECT_EQ(CD3DFont::TextureSizeForHeight(12), 256u);
    EXPECT_EQ(CD3DFont::TextureSizeForHeight(16), 512u);
    EXPECT_EQ(CD3DFont::TextureSizeForHeight(61), 2048u);

    int index = AddD3DFont("DejaVu Sans", 12, 0, nullptr);
    CD3DFont* font = GetD3DFont(index);
    ASSERT_EQ(font->InitDeviceObjects(), S_OK);
    EXPECT_EQ(font->textureWidth, 256u);
    EXPECT_FLOAT_EQ(font->textScale, 1.0f);
    D3DSURFACE_DESC desc{};
    font->texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    EXPECT_GT(font->lineHeight, 12);

    CD3DFont big("DejaVu Sans", 61, 0, nullptr);
    ASSERT_EQ(big.InitDeviceObjects(), S_OK);
    const uint32_t largest = MaxTextureWidth();
    // The wanted size is 2048, but the device's limit wins. With a limit of 1024 the text scale
    // would be 1024 / 2048 = 0.5.
    EXPECT_EQ(big.textureWidth, std::min<uint32_t>(2048, largest));
    if (largest < 2048) {
        EXPECT_FLOAT_EQ(big.textScale, float(largest) / 2048.0f);
    }

    // Glyph boxes: B wide, no gap, inside the texture.
    for (int c = 'A'; c <= 'Z'; ++c) {
        // The tables begin at the space, character 32, so 'A' (65) is entry 33.
        const float* tc = font->texCoords[c - 32];
        EXPECT_NEAR((tc[2] - tc[0]) * 256.0f, float(font->abc[c - 32].b), 1e-3) << char(c);
        EXPECT_LE(tc[3], 1.0f);
    }
}

TEST_F(FontDeviceTest, DrawTextMakesOneQuadPerCharacterAndFollowsNewlines)
{
    int index = AddD3DFont("DejaVu Sans", 12, 0, nullptr);
    CD3DFont* font = GetD3DFont(index);
    ASSERT_EQ(font->InitDeviceObjects(), S_OK);
    ASSERT_EQ(font->RestoreDeviceObjects(), S_OK);
    // Cleared after the set-up calls, so that only the draw made by DrawText is counted.
    rec->Clear();
    ASSERT_EQ(font->DrawText(20.0f, 30.0f, 0xFFFFFFFF, "ab\nc"), S_OK);
    ASSERT_EQ(rec->draws.size(), 1u);
    const auto& draw = rec->draws[0];
    // Three characters give three quads of two triangles, 18 vertices in all. The newline only
    // moves the pen and makes no quad.
    EXPECT_EQ(draw.primitives, 6u);
    ASSERT_EQ(draw.VertexCount(), 18u);
    // The third quad: its top-left vertex (the second of the quad).
    const FontVertex topLeft = draw.Vertex<FontVertex>(12 + 1);
    const float advance = (font->texCoords[0][3] - font->texCoords[0][1]) * float(font->textureHeight);
    // The newline takes x back to the start at 20. Half a pixel is subtracted because Direct3D 8
    // puts pixel centres at whole coordinates, and texels would otherwise fall between pixels.
    EXPECT_FLOAT_EQ(topLeft.x, 20.0f + float(font->abc['c' - 32].a) - 0.5f);
    EXPECT_FLOAT_EQ(topLeft.y, 30.0f + advance - 0.5f);
    // The second quad starts after the first's A + width + C.
    const FontVertex second = draw.Vertex<FontVertex>(6 + 1);
    const auto& a = font->abc['a' - 32];
    const float widthA = (font->texCoords['a' - 32][2] - font->texCoords['a' - 32][0]) * 256.0f;
    EXPECT_FLOAT_EQ(second.x, 20.0f + float(a.a) + widthA + float(a.c) + float(font->abc['b' - 32].a) - 0.5f);

    EXPECT_EQ(font->DrawText(0, 0, 0xFFFFFFFF, "ab", 0, 3), E_FAIL);
    EXPECT_EQ(font->DrawText(0, 0, 0xFFFFFFFF, nullptr), E_FAIL);

    // Remaining counts of DrawTextToRect: 0 when it ran out of room, -1 when done.
    UniformWidths(*font);
    int remaining = 0;
    Rect oneLine{0, 0, 20, 10};
    EXPECT_EQ(font->DrawTextToRect("aaa bbb ccc", &oneLine, 0xFFFFFFFF, &remaining), S_OK);
    EXPECT_EQ(remaining, 0);
    // Set back to 0 so that the -1 below must come from the second call.
    remaining = 0;
    // "aaa " fills the width of 20 exactly, so each word gets its own line, and a height of 100
    // has room for all three.
    Rect roomy{0, 0, 20, 100};
    EXPECT_EQ(font->DrawTextToRect("aaa bbb ccc", &roomy, 0xFFFFFFFF, &remaining), S_OK);
    EXPECT_EQ(remaining, -1);
    EXPECT_EQ(font->DrawTextToRect("", &roomy, 0xFFFFFFFF, &remaining), E_FAIL);
}
