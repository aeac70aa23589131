// The error log and reports.
//
// Conditions the program survives are reported with Report: the text goes to
// the log file (flag bit 1) and, while message boxes are on (flag bit 0), to an
// error box that lets the user continue, silence further boxes or end the
// program. Both bits are clear until InitLog runs, so early reports do nothing.
//
// A log file reads: "<tick>: T A R R O W M E R E  log file:", an empty line,
// then one line per report, "<tick>: <text>" with CR LF line ends. The tick is
// GetTickCount printed as a signed decimal. Lines are written unbuffered, one
// whole line at a time.
//
// The program's start keeps the lines written before the log file opens (the
// archives are mounted before the log is named), up to kMaxEarlyBytes, and
// they are written after the banner once it opens.
//
// The log is an input that peers and mods can drive, so what it takes in is
// bounded by rate, whoever writes the lines:
//  - each text, its numbers taken out ("pos [12, 40]" and "pos [3, 7]" are
//    one text), has its first kLinesPerTextAtOnce lines written, then
//    kLinesPerTextPerSecond a second; a line written after some of its text
//    were left out says how many;
//  - all lines together may take kBytesAtOnce bytes, then kBytesPerSecond a
//    second; of these, kReservedBytesAtOnce (then kReservedBytesPerSecond a
//    second) are kept for lines that begin with "error" and as many for
//    lines that begin with "warning" (in any case), which take their own
//    share first and then what the other lines take, so that a flood of
//    other lines leaves room for them and a flood of them stays bounded
//    too. The first line written after some were left out for this is
//    preceded by a line that says how many, and how many of each kind;
//  - a line longer than kMaxLineBytes is cut there;
//  - the line that says why a session or a load ended (WriteEndingLine,
//    ReportEnding) is always written: one line for each end, its bytes
//    taken from the other lines' budget.
// So no traffic adds more than kBytesAtOnce + 20 x kBytesPerSecond (under
// 1 MB) to the log in any 20 seconds, while the game's ordinary lines, a few
// kilobytes a session, pass untouched. The clock is GetTickCount64.
// The file itself is bounded too: a line that would take it past its size
// bound rolls it over (the file becomes "<name>.1", replacing an older one,
// and a new file is begun). Writers may thin their own lines further, as a
// count (RepeatedLine) or once per name (RepeatedNames).
//
// One log file belongs to one running game: the file is locked while it is
// open, and a game that finds its log's name locked by another (two games
// started in one folder) writes "<stem>.2<extension>" instead (the first of
// .2 ... .16 that nobody holds) and says so on standard error.
//
// The log is one process-wide object; its operations are static members.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "foundation/CriticalSection.h"

#include "platform/core/Types.h"

class ErrorLog
{
public:
    static constexpr uint8_t kShowBoxes = 1;   // bit 0
    static constexpr uint8_t kWriteFile = 2;   // bit 1
    static constexpr int kMaxFileName = 79;    // characters of the file name
    static constexpr uint64_t kDefaultMaxFileSize = 16u << 20; // bytes of one log file
    static constexpr size_t kMaxEarlyBytes = 8192; // lines kept before the log opens
    // Thinning by rate (see above).
    static constexpr uint32_t kLinesPerTextAtOnce = 100;
    static constexpr uint32_t kLinesPerTextPerSecond = 10;
    static constexpr uint64_t kBytesAtOnce = 256u << 10;
    static constexpr uint64_t kBytesPerSecond = 32u << 10;
    // Kept apart of those for ERROR lines, and as many for WARNING lines.
    static constexpr uint64_t kReservedBytesAtOnce = 32u << 10;
    static constexpr uint64_t kReservedBytesPerSecond = 4u << 10;
    static constexpr size_t kMaxLineBytes = 8192;
    // Texts whose budgets are kept apart; further texts share one.
    static constexpr size_t kMaxTexts = 4096;
    // Other names a game's log may take when its own is held.
    static constexpr int kMaxLogNames = 16;

    // Writes "<tick>: ", the text and "\r\n". Nothing when the text is null or
    // no log file is open, unless lines are kept for it (KeepLinesUntilOpen).
    static void WriteLine(const char* npText);
    // Writes the line as WriteLine does, never thinned: the line that says
    // why a session or a load ended, which one end writes once.
    static void WriteEndingLine(const char* npText);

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

    // Names the log file and creates it (replacing an existing one that no
    // running game holds; see above for one that is held). A null name only
    // forgets the name (an open file stays open); the current name again
    // changes nothing. Names longer than 79 characters are cut to 79. When
    // the file cannot be created the program ends after an error box,
    // "Can't create log file." with the file, its folder and the system's
    // reason on a line of their own, said on standard error too first when
    // the box waits for an answer.
    static void SetLogFile(const char* npName);
    // The log file's name (the one taken, when the name asked for was
    // held); empty when none.
    static const char* GetFileName();

    // Closes the log file and forgets its name (done at process exit); kept
    // lines are dropped.
    static void CloseLogFile();

    // While no log file is open: from now on reports and lines are kept (up to
    // kMaxEarlyBytes; what does not fit is counted) and written after the
    // banner of the next log file that opens.
    static void KeepLinesUntilOpen();

    // While on, lines that begin with "error" (in any case) are printed on
    // standard error as well: the program's start-up turns it on, so that
    // what stops the game from setting up is seen where it was started.
    static void SetTerminalEcho(bool on);
    // Writes the line as WriteLine does and prints it on standard error too
    // (once, whether or not the echo is on): what the player must learn where
    // the game was started.
    static void WriteLineAndSay(const char* npText);

    // The size in bytes past which the log file rolls over (at least 4096;
    // kDefaultMaxFileSize at the start).
    static void SetMaxFileSize(uint64_t bytes);

    // The text a line is thinned by: the line with its numbers (runs of
    // digits, and hexadecimal ones after "0x") taken out.
    static std::string ThinningKey(const char* npText);
    // Thinning on (the start) or off, and every budget full again; for
    // tests and measurements.
    static void SetThinning(bool on);
};

// Thins a log line that an input (a peer, a mod, a damaged file) can make the
// game repeat without bound: of its occurrences the 1st, 10th, 100th, ... are
// logged, so a flood costs a few lines. Safe from any thread.
class RepeatedLine
{
public:
    // Counts one occurrence: its number when it is to be logged, else 0.
    uint64_t Count();
    // True for the occurrences that are logged: 1, 10, 100, ...
    static bool Logged(uint64_t n);
    // The text to log for occurrence n: the text, with the count after the first.
    static std::string Text(const char* npText, uint64_t n);

private:
    std::atomic<uint64_t> total{0};
};

// Thins a log line per name (a file, a character type): the first occurrence
// for each name is logged. At most kMaxNames names are remembered; the lines of
// further names are thinned together as one RepeatedLine. Safe from any thread.
class RepeatedNames
{
public:
    static constexpr size_t kMaxNames = 256;
    // Counts one occurrence for the name: its number when it is to be logged, else 0.
    uint64_t Count(const char* npName);

private:
    CriticalSection lock;
    std::set<std::string> names;
    RepeatedLine others;
};

// Logs the message and, with boxes on, shows it; see ErrorLog::ShowErrorBox.
// Never throws. True unless the user chose CANCEL in a box and exitOnCancel
// was false.
bool Report(const char* npMessage, bool exitOnCancel = true);

// Report for the line that says why a session or a load ended: written
// whatever the log's budgets (ErrorLog::WriteEndingLine).
bool ReportEnding(const char* npMessage, bool exitOnCancel = true);

// Reports the text of a result code. No texts are known for any code, so this
// writes and shows nothing and returns true.
bool ReportCode(HRESULT code);

// Names the log file (null: none), turns on boxes and the file, and saves
// those flags.
void InitLog(const char* npName);
// Nothing to do: the log file stays open until the process ends.
void ShutdownLog();
