// What the sound manager reads of the running game. The game implements it
// and hands it to SoundManager::SetGameLink; without a link the window counts
// as active, there is no listener, DirectSound gets no window and the stored
// volumes stand.
#pragma once

#include "platform/core/Types.h"

class SoundGameLink {
public:
    virtual ~SoundGameLink() = default;

    // Clear while the main window is minimised, hidden or inactive: sounds
    // and track requests are then ignored.
    virtual bool IsWindowActive() = 0;
    // The listener's map position: the centre of the view rectangle of the
    // level of the local player's being ((left + right) / 2, (top + bottom) /
    // 2). False when there is no local player's being.
    virtual bool GetListenerPosition(int* x, int* y) = 0;
    // The game's main window, for the sound device's cooperative level.
    virtual HWND GetMainWindow() = 0;
    // The volume the start configuration gives a category (0..6), which
    // overrides the stored one at Init; false when it gives none. Any value
    // given is passed on as it stands.
    virtual bool GetStartVolume(int category, float* npVolume) = 0;
};
