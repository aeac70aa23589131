// The window manager's close request: see WindowManagerClose.h. Apart from
// the tests themselves, which must not see the X headers' names.
#include "tests/app/game/input/WindowManagerClose.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace apptest {

bool CloseAsTheWindowManagerDoes(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    // SDL loads the X library itself; its calls are found the same way.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11)
        return false;
    auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(x11, "XInternAtom"));
    auto sendEvent = reinterpret_cast<int (*)(Display*, ::Window, int, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto sync = reinterpret_cast<int (*)(Display*, int)>(dlsym(x11, "XSync"));
    bool sent = false;
    if (internAtom && sendEvent && sync) {
        Display* display = info.info.x11.display;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = info.info.x11.window;
        event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", 0);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(internAtom(display, "WM_DELETE_WINDOW", 0));
        event.xclient.data.l[1] = CurrentTime;
        // Sent through the window's own connection and synced: the server
        // has queued the event for it when the sync returns.
        sent = sendEvent(display, info.info.x11.window, 0, NoEventMask, &event) != 0;
        sync(display, 0);
    }
    dlclose(x11);
    return sent;
}

} // namespace apptest
