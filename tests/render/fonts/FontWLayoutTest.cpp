// D3D8FontW layout: text rectangles, wrapping, the default character, and
// where DrawTextToRect puts its glyph boxes on the screen.
#include <gtest/gtest.h>

#include <vector>

#include "render/fonts/D3D8FontW.h"
#include "tests/render/RenderFixture.h"

namespace {

// Letters: A 1, B 5, C 1, box {0, 0, 5, 10}; the space: B 4, not drawn.
void FillFont(D3D8FontW& font, const char16_t* letters = u"abcdefgh?")
{
    for (const char16_t* p = letters; *p; ++p) {
        FontGlyphW g;
        g.u1 = 0;
        g.v1 = 0;
        g.u2 = 1;
        g.v2 = 1;
        g.widthA = 1;
        g.widthB = 5;
        g.widthC = 1;
        g.screenRight = 5;
        g.screenBottom = 10;
        font.glyphs[*p] = g;
    }
    FontGlyphW space;
    space.u1 = -1;
    space.widthB = 4;
    space.screenRight = 4;
    space.screenBottom = 10;
    font.glyphs[u' '] = space;
    font.lineGap = 12;
    font.textScaleX = 1.0f;
    font.textScaleY = 1.0f;
    font.breakChar = u' ';
    font.defaultChar = u'?';
}

Rect Measure(D3D8FontW& font, const char16_t* text, Rect in, bool* ok = nullptr)
{
    bool result = font.GetTextRect(text, 0, &in);
    if (ok)
        *ok = result;
    return in;
}

} // namespace

TEST(FontWLayoutTest, TextRectanglesFollowTheWidthArithmetic)
{
    D3D8FontW font;
    FillFont(font);
    struct Case {
        const char* what;
        const char16_t* text;
        Rect in, expected;
    } cases[] = {
        // Pen 0: box 0..5, pen 6; then pen + A = 7: box 7..12.
        {"two letters", u"ab", {0, 0, 0, 0}, {0, 0, 12, 10}},
        {"origin and indent", u"ab", {100, 50, 0, 3}, {103, 50, 115, 60}},
        {"newline", u"a\nbc", {0, 0, 0, 0}, {0, 0, 12, 22}},
        {"no limit never wraps", u"ab cd ef", {0, 0, 0, 0}, {0, 0, 48, 10}},
        // Limit 14: the space passes it; the line breaks there and the
        // space is not part of the next line.
        {"wrap at the break", u"ab cd", {0, 0, 14, 0}, {0, 0, 12, 22}},
        {"wrap without a break", u"abcd", {0, 0, 14, 0}, {0, 0, 12, 22}},
        {"default character", u"zz", {0, 0, 0, 0}, {0, 0, 12, 10}},
        {"empty text", u"", {0, 0, 0, 0}, Rect::Empty()},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Measure(font, c.text, c.in, &ok), c.expected) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }

    // The break in "ab cd" wraps so that "cd" starts the second line at x 0.
    Rect second = Measure(font, u"ab cd", {0, 0, 14, 0});
    EXPECT_EQ(second.bottom, 22);

    // Counts: a count larger than the text fails; a smaller one is honoured.
    Rect r{0, 0, 0, 0};
    EXPECT_FALSE(font.GetTextRect(u"ab", 3, &r));
    r = Rect{0, 0, 0, 0};
    EXPECT_TRUE(font.GetTextRect(u"abcd", 1, &r));
    EXPECT_EQ(r, (Rect{0, 0, 5, 10}));
    EXPECT_FALSE(font.GetTextRect(nullptr, 0, &r));
}

TEST(FontWLayoutTest, GlyphsWiderThanALineFailUnlessOnAnIndentedFirstLine)
{
    D3D8FontW font;
    FillFont(font);
    bool ok = true;
    Measure(font, u"ab", {0, 0, 4, 0}, &ok);
    EXPECT_FALSE(ok);
    // Indented first line: the glyph moves to the next line and fits there.
    Rect r = Measure(font, u"a", {0, 0, 6, 3}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r, (Rect{0, 12, 5, 22}));
}

TEST(FontWLayoutTest, MissingCharactersWithoutADefaultAreSkipped)
{
    D3D8FontW font;
    FillFont(font, u"ab");
    font.defaultChar = u'?'; // not in the font
    Rect r = Measure(font, u"azb", {0, 0, 0, 0});
    EXPECT_EQ(r, (Rect{0, 0, 12, 10})); // z moved nothing
}

TEST(FontWLayoutTest, ScalesMultiplyEveryMeasure)
{
    D3D8FontW font;
    FillFont(font);
    font.textScaleX = 2.0f;
    font.textScaleY = 0.5f;
    Rect r = Measure(font, u"ab\na", {0, 0, 0, 0});
    // x: box 0..10, pen 12, + 2 = 14: box 14..24. y: line advance 6, box height 5.
    EXPECT_EQ(r, (Rect{0, 0, 24, 11}));
}

class FontWDrawTest : public testing_render::RenderFixture {};

TEST_F(FontWDrawTest, DrawTextToRectPlacesEachLineInsideTheRectangle)
{
    D3D8FontW font;
    FillFont(font);
    font.blendState = 0x65;
    font.writeAndBlendOp = 0x1F;
    font.colorOp = D3DTOP_MODULATE;
    font.alphaOp = D3DTOP_MODULATE;
    font.texture = SolidTexture(8, 8, 0xFFFFFFFF);
    ASSERT_NE(font.texture, nullptr);

    ClearTarget(0xFF000000);
    font.SetRenderStates();
    // 14 wide: "ab" on the first line, "cd" on the second.
    ASSERT_TRUE(font.DrawTextToRect(Rect{10, 20, 24, 200}, 0xFFFFFFFF, u"ab cd", 0, 0));
    EndDrawSpritesD3D8();
    EndSceneD3D8();

    UINT w = 0, h = 0;
    std::vector<DWORD> pixels = ReadBackBuffer(&w, &h);
    auto lit = [&](int x, int y) { return (pixels[size_t(y) * w + x] & 0x00FFFFFF) != 0; };
    // Boxes: line 1 at y 20..29, x 10..14 and 17..21; line 2 at y 32..41.
    for (int y = 18; y < 45; ++y)
        for (int x = 8; x < 26; ++x) {
            bool inLine1 = y >= 20 && y < 30 && ((x >= 10 && x < 15) || (x >= 17 && x < 22));
            bool inLine2 = y >= 32 && y < 42 && ((x >= 10 && x < 15) || (x >= 17 && x < 22));
            EXPECT_EQ(lit(x, y), inLine1 || inLine2) << x << "," << y;
        }
    BeginSceneD3D8();

    // A word wider than the rectangle at the start of a line draws nothing.
    EXPECT_FALSE(font.DrawTextToRect(Rect{0, 0, 4, 100}, 0xFFFFFFFF, u"a", 0, 0));
    EXPECT_FALSE(font.DrawTextToRect(Rect{0, 0, 10, 100}, 0xFFFFFFFF, u"a", 0, 10)); // indent too large
    EXPECT_FALSE(font.DrawTextToRect(Rect{0, 0, 0, 100}, 0xFFFFFFFF, u"a", 0, 0));
}

TEST_F(FontWDrawTest, DrawTextLineSkipsUndrawnGlyphsAndStopsBelowTheRectangle)
{
    D3D8FontW font;
    FillFont(font);
    font.blendState = 0x65;
    font.writeAndBlendOp = 0x1F;
    font.colorOp = D3DTOP_MODULATE;
    font.alphaOp = D3DTOP_MODULATE;
    font.texture = SolidTexture(8, 8, 0xFFFFFFFF);

    font.SetRenderStates();
    rec->Clear();
    font.DrawTextLine(0, 0, 0xFFFFFFFF, u"a b", 3); // the space draws nothing
    font.DrawTextLine(0, 0, 0xFFFFFFFF, u"ab", 3);   // count beyond the text: nothing
    // Three lines of text in a rectangle one line high: only the first draws.
    font.DrawTextToRect(Rect{0, 100, 14, 105}, 0xFFFFFFFF, u"ab cd ef", 0, 0);
    ASSERT_EQ(EndDrawSpritesD3D8(), S_OK);
    ASSERT_EQ(rec->draws.size(), 1u); // one batch, one texture
    EXPECT_EQ(rec->draws[0].primitives, 2u * 4u);
}
