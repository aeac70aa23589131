// The error log and reports.
//
// Conditions the program survives are reported with Report: the text goes to
// the log file (flag bit 1) and, while message boxes are on (flag bit 0), to an
// error box that lets the user continue, silence further boxes or end the
// program. Both bits are clear until InitLog runs, so early reports do nothing.
//
// A log file reads: "<tick>: T A R R O W M E R E  log file:", an empty line,
// then one line per report, "<tick>: <text>" with CR LF line ends. The tick is
// GetTickCount printed as a signed decimal. Every piece of a line is its own
// unbuffered write, so lines from two threads may interleave.
//
// The log is one process-wide object; its operations are static members.
#pragma once

#include <cstdint>

#include "platform/core/Types.h"

class ErrorLog
{
public:
    static constexpr uint8_t kShowBoxes = 1;   // bit 0
    static constexpr uint8_t kWriteFile = 2;   // bit 1
    static constexpr int kMaxFileName = 79;    // characters of the file name

    // Writes "<tick>: ", the text and "\r\n", each with its own write. Nothing
    // when no log file is open or the text is null.
    static void WriteLine(const char* npText);

    // Shows the message in an error box (YES: keep showing boxes; NO: no more
    // boxes, reports go only to the log; CANCEL: end the program when
    // exitOnCancel is set, otherwise return false). True for a null message,
    // YES, NO and any other answer.
    static bool ShowErrorBox(const char* npMessage, bool exitOnCancel);

    // Stores the flags; bit 1 is dropped while no file name is set.
    static void SetFlags(uint8_t flags);
    static uint8_t GetFlags();
    static void SaveFlags();
    static void RestoreFlags();

    // Names the log file and creates it (replacing an existing one). A null
    // name only forgets the name (an open file stays open); the current name
    // again changes nothing. Names longer than 79 characters are cut to 79.
    // When the file cannot be created the program ends after an error box.
    static void SetLogFile(const char* npName);
    // The log file's name; empty when none.
    static const char* GetFileName();

    // Closes the log file and forgets its name (done at process exit).
    static void CloseLogFile();
};

// Logs the message and, with boxes on, shows it; see ErrorLog::ShowErrorBox.
// Never throws. True unless the user chose CANCEL in a box and exitOnCancel
// was false.
bool Report(const char* npMessage, bool exitOnCancel = true);

// Reports the text of a result code. No texts are known for any code, so this
// writes and shows nothing and returns true.
bool ReportCode(HRESULT code);

// Names the log file (null: none), turns on boxes and the file, and saves
// those flags.
void InitLog(const char* npName);
// Nothing to do: the log file stays open until the process ends.
void ShutdownLog();
