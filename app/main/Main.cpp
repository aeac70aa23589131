// The game program: tarrowmere START_CONFIGURATION
//
// The whole command line is the start-configuration file's name (the
// arguments are joined with blanks, as one command line). The exit code is
// that of WinMain: 0 after a normal end, 255 (-1) after an error that ended
// the game.
#include <string>

#include "app/WinMain.h"
#include "platform/window/Window.h"

namespace {
char g_instanceToken;
} // namespace

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(reinterpret_cast<HINSTANCE>(&g_instanceToken), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
