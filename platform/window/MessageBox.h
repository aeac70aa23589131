// Message boxes and ending the process.
//
// With a display, MessageBoxA shows a modal SDL message box with the buttons
// its type asks for, in a process of its own that never outlives the
// program: a request to end the program (SIGINT, SIGTERM) that no message
// loop takes within a second while a box is up ends the program and its
// boxes (see Window.h). Without one (no video driver, or SDL's dummy driver), the
// caption and text go to standard error and the box gives its default answer
// (the button chosen by MB_DEFBUTTONn, the first button by default). Tests
// install an answer instead, and can read back what was shown.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"

// Buttons.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
// Icons.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0xF0;
// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
// Modality and placement (accepted).
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows the box and returns the button chosen (0 when the box cannot be
// shown at all). Text and caption are in the game's 8-bit code page; a null
// text or caption counts as empty. The owner window is not used.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Whether a box is put before somebody who can answer it: on a display, or
// answered by a test hook; false when it would go to standard error with its
// default answer.
bool MessageBoxAnswerable();

// Test hook: every following box answers with this value without showing
// anything; 0 removes the answer.
void SetMessageBoxAnswerForTesting(int answer);

// Test hook: every following box is shown by running this command (found
// on PATH) in the box's process, display or not, as a stand-in for the
// window system's box; an empty command removes it.
void SetMessageBoxCommandForTesting(const std::vector<std::string>& command);

// What the last box was asked to show, and how many boxes were asked for
// since the process started (installed answers included).
struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT type = 0;
};
MessageBoxRecord LastMessageBoxForTesting();
unsigned MessageBoxCountForTesting();

// Closes every box that is up, ending its process; safe in a signal handler.
// The program's own ends (ExitProcess, a request to end) call it.
void EndMessageBoxes();

// Exit code of the fatal ends of the process (a log file that cannot be
// created, CANCEL in an error box): never 0, so scripts see the failure.
constexpr UINT FATAL_EXIT_CODE = 1;

// Ends the process at once with this exit code: standard streams are flushed,
// no destructors of static objects run and other threads are not waited for.
[[noreturn]] void ExitProcess(UINT exitCode);
