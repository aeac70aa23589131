// The error log and reports. See Report.h.
#include "foundation/Report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include <strings.h>

#include "platform/files/Files.h"
#include "platform/threads/Handle.h"
#include "platform/window/MessageBox.h"
#include "platform/threads/Time.h"

namespace {

const char kBoxSuffix[] =
    "\n( YES: continue to display messages\n  NO: don't display messages, but continue to load\n  CANCEL: exit program )";
const char kBanner[] = "T A R R O W M E R E  log file:\r\n";

// What the log may still take, by rate (see Report.h): a budget of lines
// (in thousandths) per text, and one of bytes for all lines.
struct TextBudget
{
    uint64_t lastMs = 0;
    uint64_t milliLines = uint64_t(ErrorLog::kLinesPerTextAtOnce) * 1000;
    uint64_t leftOut = 0; // lines of the text left out since its last written one

    // The budget refilled up to the time; a clock that went back refills
    // nothing until it passes the last time again.
    void Refill(uint64_t now)
    {
        constexpr uint64_t kFull = uint64_t(ErrorLog::kLinesPerTextAtOnce) * 1000;
        if (now <= lastMs)
            return;
        milliLines =
            std::min(kFull, milliLines + std::min<uint64_t>(now - lastMs, kFull) * ErrorLog::kLinesPerTextPerSecond);
        lastMs = now;
    }
    bool Full() const { return milliLines == uint64_t(ErrorLog::kLinesPerTextAtOnce) * 1000; }
};

struct Thinning
{
    bool on = true;
    std::unordered_map<uint64_t, TextBudget> texts;
    TextBudget shared; // the texts past kMaxTexts
    uint64_t lastSweepMs = 0;
    bool swept = false;
    uint64_t bytes = ErrorLog::kBytesAtOnce;
    uint64_t bytesMs = 0;
    bool bytesStarted = false;
    uint64_t leftOut = 0; // lines left out for the byte budget since the last note

    void Reset()
    {
        texts.clear();
        shared = TextBudget();
        swept = false;
        bytes = ErrorLog::kBytesAtOnce;
        bytesStarted = false;
        leftOut = 0;
    }

    // The budget of a text. A full table forgets the texts whose budgets are
    // full again with nothing left out (they are as new), at most once a
    // second; texts that still find no room share one budget.
    TextBudget& Of(uint64_t key, uint64_t now)
    {
        if (const auto found = texts.find(key); found != texts.end())
            return found->second;
        if (texts.size() >= ErrorLog::kMaxTexts && (!swept || now - lastSweepMs >= 1000 || now < lastSweepMs)) {
            swept = true;
            lastSweepMs = now;
            for (auto it = texts.begin(); it != texts.end();) {
                it->second.Refill(now);
                it = it->second.Full() && it->second.leftOut == 0 ? texts.erase(it) : std::next(it);
            }
        }
        if (texts.size() >= ErrorLog::kMaxTexts)
            return shared;
        TextBudget& budget = texts[key];
        budget.lastMs = now;
        return budget;
    }

    void RefillBytes(uint64_t now)
    {
        if (!bytesStarted) {
            bytesStarted = true;
            bytesMs = now;
        }
        if (now <= bytesMs)
            return;
        const uint64_t gained = std::min<uint64_t>(now - bytesMs, 1000000) * ErrorLog::kBytesPerSecond / 1000;
        bytes = std::min<uint64_t>(ErrorLog::kBytesAtOnce, bytes + gained);
        bytesMs = now;
    }
};

struct LogState
{
    uint8_t flags = 0;
    uint8_t savedFlags = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    // The name asked for, and the name of the file taken for it (another
    // when a running game holds that one).
    char askedName[ErrorLog::kMaxFileName + 1] = {};
    char fileName[ErrorLog::kMaxFileName + 1] = {};
    // The open file's name (fileName may be forgotten while it stays open),
    // its size and the bound past which it rolls over.
    char openName[ErrorLog::kMaxFileName + 1] = {};
    uint64_t size = 0;
    uint64_t maxSize = ErrorLog::kDefaultMaxFileSize;
    // Lines written while no log file is open, kept for the next one after
    // KeepLinesUntilOpen.
    std::atomic<bool> keeping{false};
    bool echo = false;
    bool say = false; // the next line goes to standard error whatever it is
    char early[ErrorLog::kMaxEarlyBytes] = {};
    size_t earlyUsed = 0;
    uint32_t earlyDropped = 0;
    Thinning thinning;

    ~LogState()
    {
        keeping = false;
        Close();
    }

    void Close()
    {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
        askedName[0] = 0;
        fileName[0] = 0;
        openName[0] = 0;
    }
};

LogState g_log;

// One line is written at a time; recursive, as a rollover writes lines. Never
// destroyed, so that reports from other globals' clean-up still find it.
CriticalSection& LogLock()
{
    static CriticalSection* section = new CriticalSection;
    return *section;
}

void WriteBytes(const char* data, size_t length)
{
    DWORD written = 0;
    // Write errors are ignored: the log is best effort.
    WriteFile(g_log.file, data, static_cast<DWORD>(length), &written, nullptr);
    g_log.size += length;
}

// Keeps a line written before the log opened, as "<tick>: <text>\r\n".
void KeepEarly(const char* prefix, const char* text)
{
    const size_t a = std::strlen(prefix), b = std::strlen(text);
    if (a + b + 2 > sizeof g_log.early - g_log.earlyUsed) {
        ++g_log.earlyDropped;
        return;
    }
    char* at = g_log.early + g_log.earlyUsed;
    std::memcpy(at, prefix, a);
    std::memcpy(at + a, text, b);
    std::memcpy(at + a + b, "\r\n", 2);
    g_log.earlyUsed += a + b + 2;
}

// Opens the file of that name for the log, emptied, and locks it; false
// (*npHeld set when another open handle holds its lock) when it cannot.
// Where the system has no locks for the file, it is used without one.
bool OpenLog(const std::string& name, bool* npHeld)
{
    *npHeld = false;
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, ~DWORD(0), ~DWORD(0), nullptr) &&
        GetLastError() == ERROR_LOCK_VIOLATION) {
        CloseHandle(file);
        *npHeld = true;
        return false;
    }
    // Emptied only once it is this game's.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!SetEndOfFile(file)) {
        CloseHandle(file);
        return false;
    }
    g_log.file = file;
    g_log.size = 0;
    std::memcpy(g_log.openName, name.c_str(), name.size() + 1);
    return true;
}

// The n-th name a log may take instead of the one asked for: "log.txt"
// becomes "log.2.txt" (a name without an extension gets ".2").
std::string OtherLogName(const std::string& name, int n)
{
    const size_t folder = name.find_last_of("\\/");
    const size_t dot = name.rfind('.');
    const bool extension = dot != std::string::npos && (folder == std::string::npos || dot > folder + 1);
    // Built by appending: a string inserted in front is what GCC 12's
    // overlap check cannot follow through the library's inline code.
    std::string other = extension ? name.substr(0, dot) : name;
    other += '.';
    other += std::to_string(n);
    if (extension)
        other.append(name, dot);
    return other;
}

// Opens the log under its name or, while another running game holds that,
// under the first other name nobody holds; the name taken is fileName.
bool CreateLog(const char* npName)
{
    g_log.size = 0;
    g_log.openName[0] = 0;
    for (int n = 1; n <= ErrorLog::kMaxLogNames; ++n) {
        const std::string name = n == 1 ? std::string(npName) : OtherLogName(npName, n);
        if (name.size() > size_t(ErrorLog::kMaxFileName))
            return false;
        bool held = false;
        if (OpenLog(name, &held)) {
            std::memcpy(g_log.fileName, name.c_str(), name.size() + 1);
            return true;
        }
        if (!held)
            return false;
    }
    return false;
}

void WriteRaw(const char* npText);

// The open file becomes "<name>.1" and a new one is begun; without a new
// file the log stops. The old file is let go once the new one holds the name.
void RollOver()
{
    const std::string name = g_log.openName;
    const std::string older = name + ".1";
    HANDLE old = g_log.file;
    g_log.file = INVALID_HANDLE_VALUE;
    if (std::rename(name.c_str(), older.c_str()) != 0) {
        // Not moved aside: the file is begun again in place.
        CloseHandle(old);
        old = INVALID_HANDLE_VALUE;
    }
    bool held = false;
    const bool opened = OpenLog(name, &held);
    if (old != INVALID_HANDLE_VALUE)
        CloseHandle(old);
    if (!opened) {
        g_log.openName[0] = 0;
        return;
    }
    WriteRaw(kBanner);
    char line[ErrorLog::kMaxFileName + 96];
    std::snprintf(line, sizeof line, "INFO: The log passed %llu bytes; the lines before are in %s",
                  static_cast<unsigned long long>(g_log.maxSize), older.c_str());
    WriteRaw(line);
}

// "<tick>: <text>\r\n" in the log, unthinned (kept while no file is open).
void WriteRaw(const char* npText)
{
    char prefix[16];
    int n = std::snprintf(prefix, sizeof prefix, "%d: ", static_cast<int32_t>(GetTickCount()));
    if (g_log.say || (g_log.echo && strncasecmp(npText, "error", 5) == 0)) {
        std::fprintf(stderr, "tarrowmere: %s\n", npText);
        std::fflush(stderr);
    }
    if (g_log.file == INVALID_HANDLE_VALUE) {
        if (g_log.keeping)
            KeepEarly(prefix, npText);
        return;
    }
    const size_t length = std::strlen(npText);
    if (g_log.size > 0 && g_log.size + size_t(n) + length + 2 > g_log.maxSize) {
        RollOver();
        if (g_log.file == INVALID_HANDLE_VALUE)
            return;
    }
    WriteBytes(prefix, static_cast<size_t>(n));
    WriteBytes(npText, length);
    WriteBytes("\r\n", 2);
}

// Calls take(c) for each character of the text but its numbers: runs of
// digits, and after a lone "0x" the hexadecimal digits.
template <typename Take>
void WithoutNumbers(const char* text, size_t length, Take take)
{
    for (size_t i = 0; i < length;) {
        if (text[i] < '0' || text[i] > '9') {
            take(text[i++]);
            continue;
        }
        const size_t start = i;
        while (i < length && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i - start == 1 && text[start] == '0' && i + 1 < length && (text[i] == 'x' || text[i] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            ++i;
            while (i < length && std::isxdigit(static_cast<unsigned char>(text[i])))
                ++i;
        }
    }
}

// The key of a line's text: FNV-1a over the text without its numbers.
uint64_t ThinningHash(const char* text, size_t length)
{
    uint64_t hash = 14695981039346656037ull;
    WithoutNumbers(text, length, [&](char c) { hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull; });
    return hash;
}

} // namespace

void ErrorLog::WriteLine(const char* npText)
{
    if (!npText)
        return;
    CriticalSectionLock lock(LogLock());
    Thinning& thinning = g_log.thinning;
    if (!thinning.on) {
        WriteRaw(npText);
        return;
    }
    size_t length = strnlen(npText, kMaxLineBytes + 1);
    std::string line(npText, std::min(length, kMaxLineBytes));
    if (length > kMaxLineBytes)
        line += " ... (the rest of the line left out of the log)";
    length = std::min(length, kMaxLineBytes);

    const uint64_t now = GetTickCount64();
    TextBudget& text = thinning.Of(ThinningHash(npText, length), now);
    text.Refill(now);
    if (text.milliLines < 1000) {
        // The texts that share a budget are counted with the lines left out
        // for the bytes: the next line is not like them.
        ++(&text == &thinning.shared ? thinning.leftOut : text.leftOut);
        return;
    }
    if (text.leftOut > 0)
        line += " (and " + std::to_string(text.leftOut) + " more like it left out of the log)";
    std::string note;
    if (thinning.leftOut > 0)
        note = "INFO: " + std::to_string(thinning.leftOut) + " lines left out of the log here: too many at once";
    // Each line with its tick and line end.
    const uint64_t bytes = line.size() + 16 + (note.empty() ? 0 : note.size() + 16);
    thinning.RefillBytes(now);
    if (thinning.bytes < bytes) {
        ++thinning.leftOut;
        return;
    }
    thinning.bytes -= bytes;
    thinning.leftOut = 0;
    text.milliLines -= 1000;
    text.leftOut = 0;
    if (!note.empty())
        WriteRaw(note.c_str());
    WriteRaw(line.c_str());
}

bool ErrorLog::ShowErrorBox(const char* npMessage, bool exitOnCancel)
{
    if (!npMessage)
        return true;
    size_t length = std::strlen(npMessage);
    // Reports never throw: without memory for the box text, the message alone is shown.
    char* text = new (std::nothrow) char[length + sizeof kBoxSuffix];
    if (text) {
        std::memcpy(text, npMessage, length);
        std::memcpy(text + length, kBoxSuffix, sizeof kBoxSuffix);
    }
    int answer = MessageBoxA(nullptr, text ? text : npMessage, "Error Message",
                             MB_TASKMODAL | MB_ICONERROR | MB_YESNOCANCEL);
    delete[] text;

    switch (answer) {
    case IDYES:
        g_log.flags |= kShowBoxes;
        return true;
    case IDNO:
        g_log.flags &= static_cast<uint8_t>(~kShowBoxes);
        return true;
    case IDCANCEL:
        if (exitOnCancel)
            ExitProcess(FATAL_EXIT_CODE);
        return false;
    default:
        return true;
    }
}

void ErrorLog::SetFlags(uint8_t flags)
{
    if (g_log.fileName[0] == 0)
        flags &= static_cast<uint8_t>(~kWriteFile);
    g_log.flags = flags;
}

uint8_t ErrorLog::GetFlags()
{
    return g_log.flags;
}

void ErrorLog::SaveFlags()
{
    g_log.savedFlags = g_log.flags;
}

void ErrorLog::RestoreFlags()
{
    g_log.flags = g_log.savedFlags;
}

void ErrorLog::SetLogFile(const char* npName)
{
    if (!npName) {
        g_log.askedName[0] = 0;
        g_log.fileName[0] = 0;
        return;
    }
    char name[kMaxFileName + 1];
    std::strncpy(name, npName, kMaxFileName);
    name[kMaxFileName] = 0;
    if (std::strcmp(name, g_log.askedName) == 0)
        return;

    std::memcpy(g_log.askedName, name, sizeof name);
    std::memcpy(g_log.fileName, name, sizeof name);
    g_log.flags |= kWriteFile;
    if (g_log.fileName[0] == 0)
        return;

    CriticalSectionLock lock(LogLock());
    if (g_log.file != INVALID_HANDLE_VALUE) {
        CloseHandle(g_log.file);
        g_log.file = INVALID_HANDLE_VALUE;
    }
    if (!CreateLog(name)) {
        MessageBoxA(nullptr, "Can't create log file.", "Error.", MB_TASKMODAL | MB_ICONERROR);
        ExitProcess(FATAL_EXIT_CODE);
    }
    WriteRaw(kBanner);
    if (std::strcmp(g_log.fileName, name) != 0) {
        // Two games started in one folder: each keeps a log of its own.
        const std::string held = std::string(name) + " is the log of another game running in this folder";
        std::fprintf(stderr, "tarrowmere: %s; this game's log is %s\n", held.c_str(), g_log.fileName);
        std::fflush(stderr);
        WriteRaw(("INFO: " + held + "; this is this game's log").c_str());
    }
    if (g_log.keeping) {
        // The lines kept before the log opened follow the banner.
        g_log.keeping = false;
        WriteBytes(g_log.early, g_log.earlyUsed);
        if (g_log.earlyDropped > 0) {
            char line[96];
            std::snprintf(line, sizeof line, "WARNING: %u earlier lines did not fit before the log opened",
                          unsigned(g_log.earlyDropped));
            WriteRaw(line);
        }
        g_log.earlyUsed = 0;
        g_log.earlyDropped = 0;
    }
}

const char* ErrorLog::GetFileName()
{
    return g_log.fileName;
}

void ErrorLog::CloseLogFile()
{
    CriticalSectionLock lock(LogLock());
    g_log.Close();
    g_log.keeping = false;
    g_log.earlyUsed = 0;
    g_log.earlyDropped = 0;
}

void ErrorLog::KeepLinesUntilOpen()
{
    CriticalSectionLock lock(LogLock());
    if (g_log.file == INVALID_HANDLE_VALUE)
        g_log.keeping = true;
}

void ErrorLog::SetTerminalEcho(bool on)
{
    CriticalSectionLock lock(LogLock());
    g_log.echo = on;
}

void ErrorLog::WriteLineAndSay(const char* npText)
{
    CriticalSectionLock lock(LogLock());
    g_log.say = true;
    WriteLine(npText);
    g_log.say = false;
}

void ErrorLog::SetMaxFileSize(uint64_t bytes)
{
    CriticalSectionLock lock(LogLock());
    g_log.maxSize = bytes < 4096 ? 4096 : bytes;
}

std::string ErrorLog::ThinningKey(const char* npText)
{
    std::string key;
    if (npText)
        WithoutNumbers(npText, std::strlen(npText), [&](char c) { key += c; });
    return key;
}

void ErrorLog::SetThinning(bool on)
{
    CriticalSectionLock lock(LogLock());
    g_log.thinning.on = on;
    g_log.thinning.Reset();
}

uint64_t RepeatedLine::Count()
{
    const uint64_t n = ++total;
    return Logged(n) ? n : 0;
}

bool RepeatedLine::Logged(uint64_t n)
{
    while (n != 0 && n % 10 == 0)
        n /= 10;
    return n == 1;
}

std::string RepeatedLine::Text(const char* npText, uint64_t n)
{
    std::string text = npText ? npText : "";
    if (n > 1)
        text += " (" + std::to_string(n) + " times so far)";
    return text;
}

uint64_t RepeatedNames::Count(const char* npName)
{
    CriticalSectionLock guard(lock);
    const std::string name = npName ? npName : "";
    if (names.count(name))
        return 0;
    if (names.size() < kMaxNames) {
        names.insert(name);
        return 1;
    }
    return others.Count();
}

bool Report(const char* npMessage, bool exitOnCancel)
{
    // Before the log opens the line may be kept for it.
    if ((g_log.flags & ErrorLog::kWriteFile) || g_log.keeping)
        ErrorLog::WriteLine(npMessage);
    if (g_log.flags & ErrorLog::kShowBoxes)
        return ErrorLog::ShowErrorBox(npMessage, exitOnCancel);
    return true;
}

bool ReportCode(HRESULT code)
{
    // No tables of result-code texts exist, so no text is ever found.
    (void)code;
    return true;
}

void InitLog(const char* npName)
{
    ErrorLog::SetLogFile(npName);
    ErrorLog::SetFlags(ErrorLog::kShowBoxes | ErrorLog::kWriteFile);
    ErrorLog::SaveFlags();
}

void ShutdownLog()
{
}
