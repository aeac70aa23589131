// The user interface: pages, panels, buttons and the mouse cursor.
//
// Only what the game's start-up, window and input use is declared so far.
#pragma once

#include "app/LoadingScreen.h"
#include "ui/UICursors.h"

class UI {
public:
    UI() = default;
    ~UI() = default;
    UI(const UI&) = delete;
    UI& operator=(const UI&) = delete;

    // Lays the interface out again for a changed back-buffer size.
    void UpdateScreenSize();

    UICursors cursors;
    LoadingScreen loadingScreen;
};
