// Text-window fixtures: a bitmap font in the global list whose glyphs are
// 8 x 12 pixels with lines 16 pixels apart, so that laid-out rectangles can
// be told in advance, on the stepped clock of the UI kit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device/SpriteDraw.h"
#include "render/fonts/D3D8FontW.h"
#include "tests/ui/UIKit.h"
#include "ui/windows/DialogWindow.h"

namespace uikit {

constexpr int kGlyphWidth = 8, kGlyphHeight = 12, kLineGap = 16;

// A font of the printable ASCII characters, named `name`, added to the list.
inline D3D8FontW* AddTestFont(const char16_t* name)
{
    auto* font = new D3D8FontW;
    font->name = name;
    font->lineGap = kLineGap;
    font->fontSize = kGlyphHeight;
    font->textScaleX = font->textScaleY = 1.0f;
    font->breakChar = u' ';
    font->defaultChar = u'?';
    for (char16_t c = u' '; c <= u'~'; ++c) {
        FontGlyphW g;
        g.widthB = kGlyphWidth;
        g.screenRight = kGlyphWidth;
        g.screenBottom = kGlyphHeight;
        font->glyphs[c] = g;
    }
    AddFontW(font);
    return font;
}

class WindowFixture : public ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        AddTestFont(u"NosferatuS");
        AddTestFont(u"Nosferatu");
        AddTestFont(u"Small");
        // Drawing clips against a 1024 x 768 viewport of the same scale.
        savedViewport = g_Viewport;
        savedView = g_ViewRect;
        g_Viewport.X = g_Viewport.Y = 0;
        g_Viewport.Width = 1024;
        g_Viewport.Height = 768;
        g_ViewRect = Rect{0, 0, 1024, 768};
        g_ViewScaleX = g_ViewScaleY = 1.0f;
    }
    void TearDown() override
    {
        DialogWindow::SetTextDrawHookForTesting(nullptr);
        g_Viewport = savedViewport;
        g_ViewRect = savedView;
        DeleteAllFontsW();
        ClockFixture::TearDown();
    }

    D3DVIEWPORT8 savedViewport{};
    Rect savedView{};
};

} // namespace uikit
