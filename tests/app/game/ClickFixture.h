// The demo's new game driven by left clicks and keys: SDL button events at
// screen points, clicks in the middle of a named object of the page that
// takes the input, and key strokes.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/Input.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "ui/windows/UIDialogWindow.h"
#include "ui/windows/UIDlgWndManager.h"

namespace apptest {

class ClickFixture : public DemoNewGameFixture {
protected:
    // Presses or releases the left button at the point; two frames see it.
    void Button(bool down, int x, int y)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
        Frame();
        Frame();
    }
    // A key stroke as the window system delivers it; a frame sees each edge.
    void Key(SDL_Scancode key)
    {
        for (const bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = key;
            SDL_PushEvent(&e);
            Frame();
        }
    }
    // The text windows of the interface whose object's name contains the
    // part and that show a text part not wholly inside the window (wrapped
    // beyond its height or wider than it): what the player sees cut.
    std::vector<std::string> CutTexts(const char* npPart)
    {
        std::vector<std::string> cut;
        for (UIDlgWndWithoutScrollBar* w : game->ui->dialogWindows.windows) {
            const char* name = w && w->object ? w->object->GetName() : nullptr;
            if (!name || !std::strstr(name, npPart))
                continue;
            for (int i = 0; i < w->window.GetTextPartCount(); ++i)
                if (!w->window.IsTextPartVisible(i, true)) {
                    const std::u16string& text = w->window.GetTextPart(i)->text;
                    cut.push_back(std::string(name) + " \"" + std::string(text.begin(), text.end()) + "\"");
                }
        }
        return cut;
    }
    // Clicks the middle of the named object of the page that takes the input.
    void Click(const char* name)
    {
        TileGfx* root = game->ui->GetCurrentPageRoot();
        ASSERT_NE(root, nullptr);
        Interactive* object = root->FindAnyInteractive(name);
        ASSERT_NE(object, nullptr) << name;
        Rect box;
        ASSERT_TRUE(object->GetBoundingRect(box));
        const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
        app->input->SetCursorPos(x, y);
        Frame();
        Button(true, x, y);
        Button(false, x, y);
    }
};

} // namespace apptest
