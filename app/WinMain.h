// The program entry: process-wide settings made before anything else, the
// application object, the message loop that drives every frame, and the
// message box of an exception that ends the program.
#pragma once

#include <functional>

#include "platform/core/Types.h"

// The result of reading the start configuration.
extern bool startConfigAccepted;
extern HINSTANCE appInstance;

// The exit code: the wParam of WM_QUIT after a normal end, -1 after an
// exception. The command line is the start-configuration file's name.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// The guarded block of WinMain: runs the body, and turns an exception of the
// program's family (or a thrown text) into a log entry and a message box,
// deleting the application first; the result is then -1. Other exceptions
// pass.
int RunGuarded(const std::function<int()>& body);

// The message loop (after start-up), until WM_QUIT.
int RunMessageLoop();
// One pass of it: the waiting messages, the game's update, and its frame
// (or, for an inactive single-player window, a short wait for the next
// message). False after WM_QUIT, the application deleted and the exit
// code set.
bool MainLoopPass(int& exitCode);
