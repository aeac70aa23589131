// The close box of a window on a real X server: the window is sent the
// window manager's request to close it (WM_DELETE_WINDOW), which SDL's x11
// driver takes as a player's click on the close box.
#pragma once

struct SDL_Window;

namespace apptest {

// False when the window is not on an X server or the request cannot be
// sent. The request has reached the window's connection when this returns:
// the next pump of window events takes it.
bool CloseAsTheWindowManagerDoes(SDL_Window* window);

} // namespace apptest
