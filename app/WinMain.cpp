// The program entry: see WinMain.h.
#include "app/WinMain.h"

#include <string>

#include "app/Application.h"
#include "app/ScriptedRun.h"
#include "app/script/InputScriptRun.h"
#include "app/StartConfig.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Exception.h"
#include "foundation/Report.h"
#include "platform/files/Files.h"
#include "platform/threads/Handle.h"
#include "platform/window/MessageBox.h"
#include "platform/threads/Time.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"

bool startConfigAccepted = false;
HINSTANCE appInstance = nullptr;

namespace {

// The longest wait of a pass while a single-player window is inactive.
constexpr DWORD kInactiveWaitMs = 10;

constexpr HRESULT kOutOfVideoMemory = static_cast<HRESULT>(0x8876017Cu);
constexpr const char* kOutOfVideoMemoryText =
    "Out of video memory.\n\nIf you have a video card with shared video memory you may want to increase the "
    "memory size in BIOS. Also you may want to try playing at lower screen resolution.";

int EndWithMessage(const std::string& text, const std::string& caption)
{
    if (theApplication) {
        Application* application = theApplication;
        theApplication = nullptr;
        delete application;
    }
    if (text.empty() && caption.empty())
        return -1;
    Report(caption.c_str(), true);
    Report(text.c_str(), true);
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
    return -1;
}

std::string MessageOf(const Orvel::Exception& e)
{
    return e.GetMessage().GetBegin();
}

} // namespace

int RunGuarded(const std::function<int()>& body)
{
    std::string text, caption;
    try {
        return body();
    } catch (const Orvel::SystemError& e) {
        if (e.GetCode() == kOutOfVideoMemory) {
            text = kOutOfVideoMemoryText;
            caption = "Error";
        } else {
            text = MessageOf(e);
            caption = "Internal Error";
        }
    } catch (const Orvel::GeneralError& e) {
        text = MessageOf(e);
        caption = "General Error";
    } catch (const Orvel::InternalError& e) {
        text = MessageOf(e);
        caption = "Internal Error";
    } catch (const Orvel::Error& e) {
        text = MessageOf(e);
        caption = "Error";
    } catch (const Orvel::Interrupt& e) {
        text = MessageOf(e);
        caption = "Tarrowmere was interrupted";
    } catch (const Orvel::Exception& e) {
        text = MessageOf(e);
        caption = "General Exception";
    } catch (const char* thrown) {
        text = thrown ? thrown : "";
        caption = "Exception";
    }
    return EndWithMessage(text, caption);
}

bool MainLoopPass(int& exitCode)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            Application* application = theApplication;
            theApplication = nullptr;
            delete application;
            exitCode = InputScriptExitCode(int(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    InputScriptPass();
    theApplication->Update();
    if (StartConfig::gametype != StartConfig::kSingle) {
        theApplication->Render();
        Sleep(10);
    } else if (g_WindowActive && (g_DeviceReady || ScriptedRunFramesLeft() > 0)) {
        // A run that ends after its frames draws them whatever the focus:
        // a window that lost it (its world stands still) still presents.
        theApplication->Render();
    } else {
        // An inactive or minimised single-player game: its world stands
        // still, so the pass waits for the next window message, a short
        // time at most, rather than turning again at once.
        WaitForWindowMessage(kInactiveWaitMs);
    }
    return true;
}

int RunMessageLoop()
{
    int exitCode = 0;
    while (MainLoopPass(exitCode)) {
    }
    return exitCode;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunGuarded([&]() -> int {
        // Ctrl-C and SIGTERM end the game from its start on, also when it was
        // started with them ignored (a script's job in the background).
        InstallQuitSignalHandlers();
        // What goes wrong before the log opens (an archive that cannot be
        // read, a missing start configuration) is written to it once it
        // opens; errors of the start-up show on the terminal too.
        ErrorLog::KeepLinesUntilOpen();
        ErrorLog::SetTerminalEcho(true);
        InstallInputScriptClock();
        nvidiaWorkaround = false;
        HANDLE marker = CreateFileA("02_nvidia_workaround.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
        if (marker != INVALID_HANDLE_VALUE) {
            CloseHandle(marker);
            nvidiaWorkaround = true;
        }
        const bool dataMounted = LHFS::Open("main.dat", 1);
        startConfigAccepted = true;
        if (!ReadStartConfig(commandLine))
            startConfigAccepted = false;
        appInstance = instance;
        if (!dataMounted) {
            // The archives could not be mounted (main.dat missing or
            // damaged, or the last one in name order damaged): said first,
            // with what restores it. Without its data the game has nothing
            // to show, and each of its parts would only say again what is
            // missing. The log (gfx.ini is not read: it is written)
            // receives what was said.
            Application::OpenLog();
            ErrorLog::SetTerminalEcho(false);
            LHFS::Close();
            return int(FATAL_EXIT_CODE);
        }
        SetScriptedRun(ReadScriptedRunFromEnvironment());
        theApplication = new Application;
        theApplication->Init(instance);
        ErrorLog::SetTerminalEcho(false);
        return RunMessageLoop();
    });
}
