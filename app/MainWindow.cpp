// The main window: see MainWindow.h.
#include "app/MainWindow.h"

#include <algorithm>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/Input.h"
#include "media/Sound/SoundManager.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "scene/level/LevelGfx.h"
#include "ui/UI.h"
#include "world/level/Level.h"

namespace {

// This and TheInput give null while there is no application object. Windows already sends messages
// to WndProc from inside CreateWindowExA, so every use in the message handlers tests the pointer
// first.
Game* TheGame() { return theApplication ? theApplication->game : nullptr; }
Input* TheInput() { return theApplication ? theApplication->input : nullptr; }

void ForgetBackground() { std::fill(std::begin(g_BackgroundValidRect), std::end(g_BackgroundValidRect), 0); }

// The game follows a new screen size.
LRESULT ExitSizeMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The framework gets the message first; the screen and back buffer sizes below are read only
    // after its call, and its result is the one returned.
    const LRESULT result = D3DFrameworkMsgProc(window, message, wParam, lParam);
    if (Game* game = TheGame()) {
        // The index is checked against both ends before it is used, then the slot and its scene
        // for null, because a resize can arrive with no level loaded.
        const int32_t slot = game->GetLocalPlayerLevelIndex();
        if (slot >= 0 && slot < Game::kLevelSlots && game->levels[slot] && game->levels[slot]->scene)
            game->levels[slot]->scene->SetViewSize(int(g_ScreenWidth), int(g_ScreenHeight));
    }
    if (Input* input = TheInput()) {
        const int width = int(g_PresentParams.BackBufferWidth), height = int(g_PresentParams.BackBufferHeight);
        input->SetCursorArea(0, 0, width, height);
        // Each size change also recentres the cursor: a back buffer of 800 by 600 puts it at 400,
        // 300.
        input->SetCursorPos(width / 2, height / 2);
    }
    if (Game* game = TheGame(); game && game->ui)
        game->ui->UpdateScreenSize();
    ForgetBackground();
    return result;
}

} // namespace

int CreateMainWindow(HINSTANCE instance, int clientWidth, int clientHeight)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, nullptr);
    wc.lpszClassName = kMainWindowClass;
    // Cleared before registration, so that a failure there leaves null behind. The function
    // returns 0 on every path, so a caller can tell success only by this handle.
    g_hMainWindow = nullptr;
    if (!RegisterClassExA(&wc))
        return 0;
    RECT r{0, 0, clientWidth, clientHeight};
    // Grows the client rectangle by borders and caption, which moves left and top below 0. With
    // borders of 8 pixels a client width of 800 becomes -8 to 808, hence the width of 816 taken as
    // right - left.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    g_hMainWindow = CreateWindowExA(0, kMainWindowClass, kMainWindowClass, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                    CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance,
                                    nullptr);
    if (g_hMainWindow && g_D3DSettings.StartWindowed)
        ShowWindow(g_hMainWindow, SW_SHOWDEFAULT);
    return 0;
}

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        g_DeviceReady = (wParam == SIZE_MINIMIZED || wParam == SIZE_MAXHIDE) ? FALSE : TRUE;
        return ExitSizeMove(window, message, wParam, lParam);
    case WM_EXITSIZEMOVE:
        return ExitSizeMove(window, message, wParam, lParam);
    case WM_ACTIVATE:
        // Only the low word holds the activation state; the high word tells whether the window is
        // minimized.
        if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) {
            ForgetBackground();
            g_DeviceReady = TRUE;
            if (theApplication && theApplication->sound)
                theApplication->sound->SetVolume(0, theApplication->sound->GetVolume(0), true);
            if (Game* game = TheGame())
                game->Resume(2);
            if (Input* input = TheInput())
                input->AcquireAll();
        } else if (LOWORD(wParam) == WA_INACTIVE) {
            // Pause(2) here and Resume(2) above carry the same argument and belong together.
            if (Input* input = TheInput())
                input->UnacquireAll();
            if (Game* game = TheGame())
                game->Pause(2);
            g_DeviceReady = FALSE;
        }
        return D3DFrameworkMsgProc(window, message, wParam, lParam);
    case WM_SETCURSOR:
        SetCursor(nullptr);
        return 1;
    // Every point counts as client area, so the caption and borders do not answer the mouse.
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_KEYUP:
        if (Input* input = TheInput())
            input->PostChar(uint32_t(wParam & 0xFF), kInputRelease);
        return D3DFrameworkMsgProc(window, message, wParam, lParam);
    case WM_CHAR:
        // The low word of lParam is the repeat count: 1 posts kInputPress, 3 posts 0.
        if (Input* input = TheInput())
            input->PostChar(uint32_t(wParam & 0xFF), LOWORD(uintptr_t(lParam)) <= 1 ? kInputPress : 0);
        return D3DFrameworkMsgProc(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam itself, so they are masked off: 0xF063 still
        // matches SC_CLOSE (0xF060). Swallowing SC_KEYMENU keeps Alt from entering the menu loop.
        if ((wParam & 0xFFF0) == SC_KEYMENU)
            return 0;
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            // Closing only queues the message whose case above posts the quit; nothing is torn
            // down inside this call.
            PostMessageA(window, WM_DESTROY, 0, 0);
            return 0;
        }
        return D3DFrameworkMsgProc(window, message, wParam, lParam);
    case WM_INITMENU:
    case WM_MENUSELECT:
    case WM_MENUCHAR:
    case WM_ENTERMENULOOP:
        return 0;
    default:
        return D3DFrameworkMsgProc(window, message, wParam, lParam);
    }
}
