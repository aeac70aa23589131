// The demo's new game driven by left clicks and keys: SDL button events at
// screen points, clicks in the middle of a named object of the page that
// takes the input, and key strokes.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/Input.h"
#include "render/device/D3DFramework.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "ui/windows/UIDialogWindow.h"
#include "ui/windows/UIDlgWndManager.h"

namespace apptest {

class ClickFixture : public DemoNewGameFixture {
protected:
    // Presses or releases the (left) button at the point; two frames see it.
    void Button(bool down, int x, int y, uint8_t button = SDL_BUTTON_LEFT)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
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
    // Runs drawn frames until the local player stands in the named level.
    Level* RunUntilIn(const char* npLevel, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            Level* now = game->GetLevel(game->GetLocalPlayerLevelIndex());
            if (game->state == Game::kRunning && now && std::strcmp(now->name, npLevel) == 0 &&
                game->GetLocalPlayerBeingIndex() >= 0)
                return now;
            Frame();
            app->Render();
        }
        return nullptr;
    }
    // Clicks the middle of the named object of the page that takes the input
    // where the screen shows it: the menu pages are drawn from 1024 x 768
    // stretched to the screen, the HUD at the screen's size.
    void Click(const char* name)
    {
        TileGfx* root = game->ui->GetCurrentPageRoot();
        ASSERT_NE(root, nullptr);
        Interactive* object = root->FindAnyInteractive(name);
        ASSERT_NE(object, nullptr) << name;
        Rect box;
        ASSERT_TRUE(object->GetBoundingRect(box));
        int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
        if (root != game->ui->GetMainPageRoot()) {
            x = int(int64_t(x) * g_BackBufferDesc.Width / 1024);
            y = int(int64_t(y) * g_BackBufferDesc.Height / 768);
        }
        ClickAt(x, y);
    }
    // A left click at the screen point, the cursor brought there first.
    void ClickAt(int x, int y)
    {
        app->input->SetCursorPos(x, y);
        Frame();
        Button(true, x, y);
        Button(false, x, y);
    }
};

} // namespace apptest
