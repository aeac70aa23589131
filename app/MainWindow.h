// The main window: its class, its creation with a client area of a given
// size, and its window procedure, which reacts to the few messages that
// concern the game and hands everything else to the Direct3D framework.
#pragma once

#include "platform/window/Window.h"

constexpr const char* kMainWindowClass = "Tarrowmere";

// Registers the class and creates the window; the handle goes to the
// framework's main window (null when that failed). Returns 0.
int CreateMainWindow(HINSTANCE instance, int clientWidth, int clientHeight);

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
