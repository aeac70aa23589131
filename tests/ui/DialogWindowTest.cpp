// Text windows: layout of text parts in several fonts, removal with gap
// closing, the scroll range, smooth scrolling on game time, hit tests, the
// per-font draw passes and sub-trees that follow the scroll.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "scene/trees/TileGfx.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitLog.h"
#include "tests/ui/UIWindowKit.h"

namespace {

using uikit::kGlyphHeight;
using uikit::kGlyphWidth;

// A window whose client area is (100, 100) - (400, 300).
class TextWindow : public uikit::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        w.windowRect = w.clientRect = Rect{100, 100, 400, 300};
    }
    // A part of exactly that rectangle (client coordinates).
    void AddBlock(int top, int bottom, const char16_t* font = nullptr)
    {
        Rect r{0, top, 10, bottom};
        ASSERT_TRUE(w.AddTextPart(u"x", 0, 0, 0, 0, font, 1.0f, 1.0f, &r));
    }
    DialogWindow w;
};

TEST_F(TextWindow, PartsFollowEachOtherAndShareTheirFontRecords)
{
    ASSERT_TRUE(w.AddTextPart(u"abc", 0, 0, 0, 0, nullptr, 1.0f, 1.0f, nullptr));
    ASSERT_TRUE(w.AddTextPart(u"de", 0, 0, 0, 0, u"Small", 1.0f, 1.0f, nullptr));
    ASSERT_TRUE(w.AddTextPart(u"f", 0, 0, 0, 0, nullptr, 1.0f, 1.0f, nullptr));
    ASSERT_TRUE(w.AddTextPart(u"g", 0, 0, 0, 0, nullptr, 2.0f, 1.0f, nullptr));
    // The first part sits a top margin below the client top, each next one a
    // parts distance below the one before.
    EXPECT_EQ(w.GetTextPart(0)->rect, (Rect{100, 115, 100 + 3 * kGlyphWidth, 115 + kGlyphHeight}));
    EXPECT_EQ(w.GetTextPart(1)->rect.top, 115 + kGlyphHeight + 3);
    EXPECT_EQ(w.GetTextPart(2)->rect.top, 115 + 2 * (kGlyphHeight + 3));
    // (name, scales) records: the default font twice, then a new scale.
    ASSERT_EQ(w.fonts.size(), 3u);
    EXPECT_EQ(w.GetTextPart(0)->font, w.GetTextPart(2)->font);
    EXPECT_NE(w.GetTextPart(0)->font, w.GetTextPart(3)->font);
    EXPECT_EQ(w.GetTextPart(3)->rect.right - w.GetTextPart(3)->rect.left, 2 * kGlyphWidth);
    EXPECT_EQ(w.GetTextPart(0)->colour, DialogWindow::kDefaultTextColour);

    // Aligned parts: centred in the client area, or at its right edge.
    ASSERT_TRUE(w.AddTextPart(u"ab", 2, 2, 2, 2, nullptr, 1.0f, 1.0f, nullptr));
    EXPECT_EQ(w.GetTextPart(4)->rect, (Rect{250 - kGlyphWidth, 200 - 6, 250 + kGlyphWidth, 200 + 6}));
    ASSERT_TRUE(w.AddTextPart(u"ab", 3, 0, 3, 0, nullptr, 1.0f, 1.0f, nullptr));
    EXPECT_EQ(w.GetTextPart(5)->rect.right, 400);
}

TEST_F(TextWindow, GivenRectanglesComeBackInPageCoordinatesAndUnmeasurableTextsStillGetAPart)
{
    Rect r{5, 6, 50, 20};
    ASSERT_TRUE(w.AddTextPart(u"abc", 0, 0, 0, 0, nullptr, 1.0f, 1.0f, &r));
    EXPECT_EQ(r, (Rect{105, 106, 150, 120}));
    EXPECT_EQ(w.GetTextPart(0)->rect, r);

    scenekit::LogCapture log;
    ASSERT_TRUE(w.AddTextPart(u"four", 0, 0, 0, 0, u"NoSuchFont", 1.0f, 1.0f, nullptr));
    EXPECT_TRUE(log.Contains("Cannot get text rect in DialogWindow::AddTextPart"));
    EXPECT_EQ(w.GetTextPart(1)->rect, (Rect{100, 123, 400, 123 + 2 * 4}));

    w.defaultFontName.clear();
    EXPECT_FALSE(w.AddTextPart(u"x", 0, 0, 0, 0, nullptr, 1.0f, 1.0f, nullptr));
    EXPECT_TRUE(log.Contains("Error in DialogWindow::AddTextPart: couldn't find any font."));
    EXPECT_FALSE(w.AddTextPart(nullptr, 0, 0, 0, 0, u"Small", 1.0f, 1.0f, nullptr));
    EXPECT_EQ(w.GetTextPartCount(), 2);
}

TEST_F(TextWindow, RemovingPartsTakesFontRecordsAlongOnlyWithTheirLastUser)
{
    w.AddTextPart(u"a", 0, 0, 0, 0, nullptr, 1.0f, 1.0f, nullptr);
    w.AddTextPart(u"b", 0, 0, 0, 0, u"Small", 1.0f, 1.0f, nullptr);
    w.AddTextPart(u"c", 0, 0, 0, 0, nullptr, 1.0f, 1.0f, nullptr);
    EXPECT_FALSE(w.RemoveTextPart(3, true));
    EXPECT_FALSE(w.RemoveTextPart(-1, true));
    ASSERT_TRUE(w.RemoveTextPart(1, false));
    EXPECT_EQ(w.fonts.size(), 1u) << "the last user of \"Small\" took its record";
    ASSERT_TRUE(w.RemoveTextPart(0, false));
    EXPECT_EQ(w.fonts.size(), 1u) << "a single record stays";

    // The only part takes every record, and nothing else changes.
    auto* tree = new TileGfx;
    tree->y = 500;
    w.AddTileGfxPart(tree);
    w.scrollOffset = 40;
    ASSERT_TRUE(w.RemoveTextPart(0, true));
    EXPECT_TRUE(w.fonts.empty());
    EXPECT_EQ(w.GetTextPartCount(), 0);
    EXPECT_EQ(w.scrollOffset, 40);
    EXPECT_EQ(w.treeParts.size(), 1u);
    EXPECT_FALSE(w.RemoveTextPart(0, true)) << "no part left";
}

TEST_F(TextWindow, ClosingAGapMovesTheContentBelowAndKeepsTheVisibleTextInPlace)
{
    // Parts at client y 0-20, 30-50, 60-80, ..., 570-590 (page 100-120, ...).
    for (int i = 0; i < 20; ++i)
        AddBlock(i * 30, i * 30 + 20);
    auto* icon = new Animation;
    icon->SetPos(0, 0);
    ASSERT_FALSE(w.AlignAnimation(icon, 0, 0, 0, 0, 0, 0)) << "no bounds";
    delete icon;

    // A part wholly above the visible area: the offset and target drop by the gap.
    w.SetScrollPos(200);
    ASSERT_EQ(w.scrollOffset, 200);
    const Rect fifthBefore = w.GetTextPart(5)->rect;
    ASSERT_TRUE(w.RemoveTextPart(2, true)); // page 160-180, gap 30 to the part before
    EXPECT_EQ(w.scrollOffset, 170);
    EXPECT_EQ(w.scrollTarget, 170);
    EXPECT_EQ(w.GetTextPart(4)->rect.top, fifthBefore.top - 30) << "the parts below moved up";
    EXPECT_EQ(w.GetTextPart(4)->rect.top - w.scrollOffset, fifthBefore.top - 200) << "not on screen";
    EXPECT_EQ(w.GetTextPart(1)->rect.top, 130) << "the parts above stay";

    // The first part: the gap is to the second part's top.
    w.SetScrollPos(0);
    ASSERT_TRUE(w.RemoveTextPart(0, true));
    EXPECT_EQ(w.GetTextPart(0)->rect.top, 100);
    EXPECT_EQ(w.scrollOffset, 0);
}

TEST_F(TextWindow, AnAlignedAnimationStandsInTheClientAreaAndTheTextFollowsIt)
{
    // A 30 x 30 icon at the client's top-left corner, a top margin and five
    // pixels lower, as the spell book's right page puts its spell's icon.
    auto* icon = new Animation;
    auto* bitmap = new scenekit::FakeBitmap("icon", 30, 30);
    auto* sprite = new Sprite(100);
    sprite->SetBitmap(bitmap);
    bitmap->Release();
    icon->AddSprite(sprite);
    icon->ShowFrame(0);
    ASSERT_TRUE(w.AlignAnimation(icon, 1, 1, 1, 1, 0, 5));
    Rect r{};
    ASSERT_TRUE(icon->GetBoundingRect(r));
    EXPECT_EQ(r, (Rect{0, 20, 30, 50})) << "client coordinates";
    EXPECT_EQ(w.GetAnimationAt(110, 125, 0), icon) << "shown where it was aligned";
    ASSERT_TRUE(w.AddTextPart(u"name", 0, 0, 0, 0, nullptr, 1.0f, 1.0f, nullptr));
    EXPECT_EQ(w.GetTextPart(0)->rect.top, 100 + 50 + 3) << "below the icon";

    // Aligned at the bottom right, within the client area too.
    DialogWindow other;
    other.windowRect = other.clientRect = Rect{100, 100, 400, 300};
    auto* corner = new Animation(*icon);
    ASSERT_TRUE(other.AlignAnimation(corner, 3, 3, 3, 3, 0, 0));
    ASSERT_TRUE(corner->GetBoundingRect(r));
    EXPECT_EQ(r, (Rect{270, 155, 300, 185})) << "a bottom margin above the client bottom";
}

TEST_F(TextWindow, TheScrollRangeEndsAtTheContentAndEmptyWindowsClampToZero)
{
    int offset = 50;
    EXPECT_TRUE(w.ClampScrollPos(&offset));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(w.GetMaxScrollPos(), 0);
    AddBlock(0, 150); // shorter than the client area
    offset = 30;
    EXPECT_TRUE(w.ClampScrollPos(&offset));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(w.GetMaxScrollPos(), 0);
    AddBlock(160, 485); // content bottom 585, + margin 15 - client bottom 300
    EXPECT_EQ(w.GetMaxScrollPos(), 300);
    offset = 1000;
    EXPECT_FALSE(w.ClampScrollPos(&offset));
    EXPECT_EQ(offset, 300);
    offset = -4;
    EXPECT_TRUE(w.ClampScrollPos(&offset));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(w.GetTextPartScrollPos(1), 160 + 100 - 15 - 100);
    EXPECT_EQ(w.GetTextPartScrollPos(7), 0) << "the current offset for a bad index";
}

TEST_F(TextWindow, SmoothScrollsMoveLinearlyOnGameTimeAndStandStillWhilePaused)
{
    AddBlock(0, 1885); // maximum offset 1700
    w.ScrollTo(60, FLT_MIN); // the default speed, 30 pixels a second
    EXPECT_EQ(w.scrollSpeed, 0.00003f);
    EXPECT_TRUE(w.IsScrolling());
    Advance(1000);
    w.UpdateScroll();
    EXPECT_EQ(w.scrollOffset, 30);
    GameClock::Pause();
    Advance(500);
    w.UpdateScroll();
    EXPECT_EQ(w.scrollOffset, 30) << "paused";
    GameClock::Resume();
    Advance(1000);
    w.UpdateScroll();
    EXPECT_EQ(w.scrollOffset, 60);
    EXPECT_FALSE(w.IsScrolling());

    // Refused speeds; a target past the content is clamped before the time is set.
    w.ScrollTo(500, 0.0f);
    w.ScrollTo(500, -1.0f);
    EXPECT_FALSE(w.IsScrolling());
    w.ScrollTo(5000, 0.001f); // 1640 pixels at a pixel a millisecond
    EXPECT_EQ(w.scrollTarget, 1700);
    EXPECT_EQ(w.scrollEndTime - GameClock::gameTime, 1640000);
    Advance(1640);
    w.UpdateScroll();
    EXPECT_EQ(w.scrollOffset, 1700);

    // Up by lines; a duration of 0 arrives at the next update.
    w.ScrollLineUp(FLT_MIN);
    EXPECT_EQ(w.scrollTarget, 1700 - uikit::kLineGap);
    EXPECT_EQ(w.scrollSpeed, w.lineScrollSpeed);
    w.ScrollToInTime(100, 0);
    w.UpdateScroll();
    EXPECT_EQ(w.scrollOffset, 100);
    w.ScrollToInTime(400, 2000000);
    Advance(500);
    w.UpdateScroll();
    EXPECT_EQ(w.scrollOffset, 175);
}

TEST_F(TextWindow, HitTestsAnswerTheBandsAndTheScrolledParts)
{
    AddBlock(0, 40);    // page 100-140
    AddBlock(50, 90);   // page 150-190
    AddBlock(100, 400); // page 200-500
    EXPECT_EQ(w.GetTextPartAt(120, 110), -2) << "the top band, over a part";
    EXPECT_EQ(w.GetTextPartAt(120, 290), -3) << "the bottom band";
    EXPECT_EQ(w.GetTextPartAt(105, 125), 0);
    EXPECT_EQ(w.GetTextPartAt(105, 160), 1);
    EXPECT_EQ(w.GetTextPartAt(300, 160), -1) << "beside the parts";
    EXPECT_EQ(w.GetTextPartAt(50, 160), -1) << "outside";
    w.SetScrollPos(50);
    EXPECT_EQ(w.GetTextPartAt(105, 125), 1) << "scrolled";
    EXPECT_TRUE(w.IsTextPartVisible(1, true));
    EXPECT_FALSE(w.IsTextPartVisible(0, false));
    EXPECT_TRUE(w.IsTextPartVisible(2, false));
    EXPECT_FALSE(w.IsTextPartVisible(2, true));
    w.Hide();
    EXPECT_EQ(w.GetTextPartAt(120, 110), -1) << "hidden";

    EXPECT_TRUE(w.HighlightTextPart(1, 0xff00ff00));
    EXPECT_EQ(w.selectedPart, 1);
    EXPECT_EQ(w.GetTextPart(1)->colour, 0xff00ff00u);
    EXPECT_FALSE(w.HighlightTextPart(3, 0xff00ff00));
    w.ResetTextColours();
    EXPECT_EQ(w.selectedPart, -1);
    EXPECT_EQ(w.GetTextPart(1)->colour, DialogWindow::kDefaultTextColour);
}

std::vector<std::string> g_draws;

TEST_F(TextWindow, EachPartIsDrawnOnceInItsOwnFontsPass)
{
    DialogWindow::SetTextDrawHookForTesting([](const DialogFont& font, const TextPart& part) {
        g_draws.push_back(std::string(font.name.begin(), font.name.end()) + ":" +
                          std::string(part.text.begin(), part.text.end()));
    });
    g_draws.clear();
    w.bottomMargin = 0;
    const char16_t* fonts[] = {u"NosferatuS", u"Small", u"NosferatuS", u"Nosferatu", u"Small"};
    const char16_t* texts[] = {u"1", u"2", u"3", u"4", u"5"};
    for (int i = 0; i < 5; ++i)
        w.AddTextPart(texts[i], 0, 0, 0, 0, fonts[i], 1.0f, 1.0f, nullptr);
    AddBlock(400, 420); // below the client area: never drawn
    w.Draw(0, 0);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"NosferatuS:1", "NosferatuS:3", "Small:2", "Small:5",
                                                  "Nosferatu:4"}));
    g_draws.clear();
    w.Hide();
    w.Draw(0, 0);
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(TextWindow, SubTreesFollowTheScrollAndKeepTheirPlaceAfterMoves)
{
    AddBlock(0, 885); // maximum offset 700
    auto* tree = new TileGfx;
    tree->x = 120, tree->y = 250, tree->width = 20, tree->height = 20;
    w.SetScrollPos(100);
    ASSERT_TRUE(w.AddTileGfxPart(tree));
    EXPECT_EQ(tree->y, 150) << "placed for the current offset";
    w.SetScrollPos(0);
    EXPECT_EQ(tree->y, 250);
    w.MoveBy(10, 40);
    EXPECT_EQ(tree->y, 290);
    EXPECT_EQ(w.clientRect, (Rect{110, 140, 410, 340}));
    w.SetScrollPos(30);
    EXPECT_EQ(tree->y, 260) << "the move counts from its new base";
    EXPECT_EQ(w.FindTileGfxPart(kNamelessTileGfx), 0);
    EXPECT_EQ(w.FindTileGfxPart("other"), -1);
    EXPECT_TRUE(w.RemoveTileGfxPart(0));
    EXPECT_FALSE(w.RemoveTileGfxPart(0));
}

TEST_F(TextWindow, LineHeightsAndPartDistancesComeFromTheFirstFont)
{
    scenekit::LogCapture log;
    EXPECT_EQ(w.GetLineHeight(nullptr), 0);
    EXPECT_TRUE(log.Contains("Error in DialogWindow::GetLineHeight: can't find any font"));
    w.SetTextPartsDist(-2.0f);
    EXPECT_TRUE(log.Contains("Error in DialogWindow::SetTextPartsDist: no font is set."));
    EXPECT_EQ(w.partsDistance, 24);
    w.AddTextPart(u"a", 0, 0, 0, 0, nullptr, 1.0f, 1.5f, nullptr);
    EXPECT_EQ(w.GetLineHeight(nullptr), 24);
    w.SetTextPartsDist(-2.0f);
    EXPECT_EQ(w.partsDistance, 2 * uikit::kLineGap) << "the unscaled line gap";
    w.SetTextPartsDist(2.5f);
    EXPECT_EQ(w.partsDistance, 3);
    EXPECT_EQ(w.GetTextWidth(), 300 - 30);
    w.clientRect = Rect{0, 0, 20, 20};
    EXPECT_EQ(w.GetTextWidth(), 0);
}

} // namespace
