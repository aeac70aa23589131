#include "platform/window/MessageBox.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "platform/core/CodePage.h"

namespace {

std::atomic<int> g_testAnswer{0};
std::mutex g_recordMutex;
MessageBoxRecord g_lastBox;
unsigned g_boxCount = 0;

struct Button {
    int id;
    const char* label;
};

// The buttons of a box type, left to right, and the index of the one that
// Escape (or closing the box) chooses, -1 when there is none.
int ButtonsOf(UINT type, Button (&buttons)[3], int& escape)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons[0] = {IDOK, "OK"};
        buttons[1] = {IDCANCEL, "Cancel"};
        escape = 1;
        return 2;
    case MB_ABORTRETRYIGNORE:
        buttons[0] = {IDABORT, "Abort"};
        buttons[1] = {IDRETRY, "Retry"};
        buttons[2] = {IDIGNORE, "Ignore"};
        escape = -1;
        return 3;
    case MB_YESNOCANCEL:
        buttons[0] = {IDYES, "Yes"};
        buttons[1] = {IDNO, "No"};
        buttons[2] = {IDCANCEL, "Cancel"};
        escape = 2;
        return 3;
    case MB_YESNO:
        buttons[0] = {IDYES, "Yes"};
        buttons[1] = {IDNO, "No"};
        escape = -1;
        return 2;
    case MB_RETRYCANCEL:
        buttons[0] = {IDRETRY, "Retry"};
        buttons[1] = {IDCANCEL, "Cancel"};
        escape = 1;
        return 2;
    default:
        buttons[0] = {IDOK, "OK"};
        escape = 0;
        return 1;
    }
}

int DefaultIndex(UINT type, int buttonCount)
{
    int index = static_cast<int>((type & MB_DEFMASK) >> 8);
    return index < buttonCount ? index : 0;
}

// A display is there to show a box on: not when the video driver is one that
// draws nowhere, nor when no window system is reachable.
bool DisplayAvailable()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

} // namespace

bool MessageBoxAnswerable()
{
    return g_testAnswer.load() != 0 || DisplayAvailable();
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const char* shownText = text ? text : "";
    const char* shownCaption = caption ? caption : "";
    {
        std::lock_guard<std::mutex> guard(g_recordMutex);
        g_lastBox.text = shownText;
        g_lastBox.caption = shownCaption;
        g_lastBox.type = type;
        ++g_boxCount;
    }
    if (int answer = g_testAnswer.load())
        return answer;

    Button buttons[3];
    int escape = -1;
    int count = ButtonsOf(type, buttons, escape);
    int defaultIndex = DefaultIndex(type, count);

    if (DisplayAvailable()) {
        std::string utf8Text = CodePageToUtf8(shownText);
        std::string utf8Caption = CodePageToUtf8(shownCaption);
        SDL_MessageBoxButtonData data[3];
        for (int i = 0; i < count; ++i) {
            data[i].flags = 0;
            if (i == defaultIndex)
                data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (i == escape)
                data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data[i].buttonid = buttons[i].id;
            data[i].text = buttons[i].label;
        }
        SDL_MessageBoxData box{};
        switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            box.flags = SDL_MESSAGEBOX_ERROR;
            break;
        case MB_ICONWARNING:
            box.flags = SDL_MESSAGEBOX_WARNING;
            break;
        default:
            box.flags = SDL_MESSAGEBOX_INFORMATION;
            break;
        }
#if SDL_VERSION_ATLEAST(2, 0, 12)
        box.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
#endif
        box.title = utf8Caption.c_str();
        box.message = utf8Text.c_str();
        box.numbuttons = count;
        box.buttons = data;
        int chosen = -1;
        if (SDL_ShowMessageBox(&box, &chosen) == 0) {
            if (chosen >= 0)
                return chosen;
            // Closed without a button: what Escape would have chosen.
            return escape >= 0 ? buttons[escape].id : buttons[defaultIndex].id;
        }
    }

    // No display: the text goes to standard error and the box gives its
    // default answer.
    std::string line = CodePageToUtf8(shownCaption) + ": " + CodePageToUtf8(shownText) + "\n";
    fputs(line.c_str(), stderr);
    fflush(stderr);
    return buttons[defaultIndex].id;
}

void SetMessageBoxAnswerForTesting(int answer)
{
    g_testAnswer = answer;
}

MessageBoxRecord LastMessageBoxForTesting()
{
    std::lock_guard<std::mutex> guard(g_recordMutex);
    return g_lastBox;
}

unsigned MessageBoxCountForTesting()
{
    std::lock_guard<std::mutex> guard(g_recordMutex);
    return g_boxCount;
}

void ExitProcess(UINT exitCode)
{
    fflush(nullptr);
    _exit(static_cast<int>(exitCode));
}
