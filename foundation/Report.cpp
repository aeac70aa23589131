// The error log and reports. See Report.h.
#include "foundation/Report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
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

// The kinds of lines the log keeps apart: a flood of one kind does not take
// what the others may write. A line's kind is its first word.
enum LineKind { kErrorLine, kWarningLine, kOtherLine, kLineKinds };

LineKind KindOf(const char* text)
{
    if (strncasecmp(text, "error", 5) == 0)
        return kErrorLine;
    if (strncasecmp(text, "warning", 7) == 0)
        return kWarningLine;
    return kOtherLine;
}

// Bytes the log may still take, refilled by rate.
struct ByteBudget
{
    uint64_t atOnce = 0;
    uint64_t perSecond = 0;
    uint64_t bytes = 0;
    uint64_t lastMs = 0;
    bool started = false;

    void Reset(uint64_t full, uint64_t rate)
    {
        atOnce = bytes = full;
        perSecond = rate;
        started = false;
    }
    void Refill(uint64_t now)
    {
        if (!started) {
            started = true;
            lastMs = now;
        }
        if (now <= lastMs)
            return;
        const uint64_t gained = std::min<uint64_t>(now - lastMs, 1000000) * perSecond / 1000;
        bytes = std::min<uint64_t>(atOnce, bytes + gained);
        lastMs = now;
    }
};

struct Thinning
{
    bool on = true;
    std::unordered_map<uint64_t, TextBudget> texts;
    TextBudget shared[kLineKinds]; // the texts past kMaxTexts, by kind
    uint64_t lastSweepMs = 0;
    bool swept = false;
    // The bytes all kinds share, and those kept for ERROR and for WARNING
    // lines alone (taken first by their own kind).
    ByteBudget common;
    ByteBudget reserved[kOtherLine];
    // Lines left out for the bytes (or a shared text budget) since the last
    // note, by kind.
    uint64_t leftOut[kLineKinds] = {};

    Thinning() { Reset(); }

    void Reset()
    {
        texts.clear();
        for (TextBudget& budget : shared)
            budget = TextBudget();
        swept = false;
        constexpr uint64_t kReservedAtOnce = ErrorLog::kReservedBytesAtOnce;
        constexpr uint64_t kReservedPerSecond = ErrorLog::kReservedBytesPerSecond;
        common.Reset(ErrorLog::kBytesAtOnce - kOtherLine * kReservedAtOnce,
                     ErrorLog::kBytesPerSecond - kOtherLine * kReservedPerSecond);
        for (ByteBudget& budget : reserved)
            budget.Reset(kReservedAtOnce, kReservedPerSecond);
        std::fill(std::begin(leftOut), std::end(leftOut), 0);
    }

    // The budget of a text. A full table forgets the texts whose budgets are
    // full again with nothing left out (they are as new), at most once a
    // second; texts that still find no room share one budget per kind.
    TextBudget& Of(uint64_t key, LineKind kind, uint64_t now)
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
            return shared[kind];
        TextBudget& budget = texts[key];
        budget.lastMs = now;
        return budget;
    }
    bool Shared(const TextBudget& budget) const { return &budget >= shared && &budget < shared + kLineKinds; }

    // Takes the bytes of a line of the kind: from its kind's own share
    // first, then from the common one; false when neither holds them.
    bool TakeBytes(LineKind kind, uint64_t bytes, uint64_t now)
    {
        common.Refill(now);
        for (ByteBudget& budget : reserved)
            budget.Refill(now);
        if (kind != kOtherLine && reserved[kind].bytes >= bytes) {
            reserved[kind].bytes -= bytes;
            return true;
        }
        if (common.bytes < bytes)
            return false;
        common.bytes -= bytes;
        return true;
    }
    // Bytes taken whatever is left (down to none), for the lines that are
    // always written.
    void ChargeBytes(uint64_t bytes, uint64_t now)
    {
        common.Refill(now);
        common.bytes -= std::min(common.bytes, bytes);
    }

    uint64_t LeftOut() const { return leftOut[kErrorLine] + leftOut[kWarningLine] + leftOut[kOtherLine]; }
    // "INFO: <n> lines left out of the log here: too many at once (<n>
    // errors, <n> warnings, <n> other lines)", the kinds with none left out
    // unnamed; empty when nothing was left out.
    std::string Note() const
    {
        const uint64_t total = LeftOut();
        if (total == 0)
            return std::string();
        std::string note = "INFO: " + std::to_string(total) + " lines left out of the log here: too many at once (";
        const char* const names[kLineKinds][2] = {
            {"error", "errors"}, {"warning", "warnings"}, {"other line", "other lines"}};
        bool first = true;
        for (int kind = 0; kind < kLineKinds; ++kind) {
            if (leftOut[kind] == 0)
                continue;
            note += first ? "" : ", ";
            note += std::to_string(leftOut[kind]) + " " + names[kind][leftOut[kind] == 1 ? 0 : 1];
            first = false;
        }
        return note + ")";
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
        SetLastError(ERROR_LOCK_VIOLATION);
        return false;
    }
    // Emptied only once it is this game's, and never under another name of
    // the file: a log file that shares its contents with another name is
    // replaced by a file of its own, which this game then locks.
    HANDLE own = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             TRUNCATE_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    const DWORD truncateError = GetLastError();
    CloseHandle(file);
    if (own == INVALID_HANDLE_VALUE) {
        SetLastError(truncateError);
        return false;
    }
    if (!LockFileEx(own, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, ~DWORD(0), ~DWORD(0), nullptr) &&
        GetLastError() == ERROR_LOCK_VIOLATION) {
        // Another game took it in between.
        CloseHandle(own);
        *npHeld = true;
        SetLastError(ERROR_LOCK_VIOLATION);
        return false;
    }
    file = own;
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
        if (name.size() > size_t(ErrorLog::kMaxFileName)) {
            SetLastError(ERROR_LOCK_VIOLATION); // the names before were held
            return false;
        }
        bool held = false;
        if (OpenLog(name, &held)) {
            std::memcpy(g_log.fileName, name.c_str(), name.size() + 1);
            return true;
        }
        if (!held)
            return false;
    }
    SetLastError(ERROR_LOCK_VIOLATION);
    return false;
}

// "Can't create log file.", then the file, its folder and the system's
// reason for the error of the last try.
std::string CannotCreateLogText(const char* npName, DWORD error)
{
    std::error_code failed;
    const std::filesystem::path path(npName);
    std::filesystem::path folder = std::filesystem::absolute(path, failed).parent_path();
    if (failed)
        folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::string reason;
    switch (error) {
    case ERROR_ACCESS_DENIED: reason = "access is denied (the folder is read-only or not yours)"; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: reason = "the folder does not exist"; break;
    case ERROR_DISK_FULL: reason = "the disk is full"; break;
    case ERROR_TOO_MANY_OPEN_FILES: reason = "too many files are open"; break;
    case ERROR_FILENAME_EXCED_RANGE: reason = "the name is too long"; break;
    case ERROR_LOCK_VIOLATION: reason = "other running games hold it and every other name it may take"; break;
    default: reason = "system error " + std::to_string(error); break;
    }
    return "Can't create log file.\nThe file \"" + path.filename().string() + "\" cannot be created in the folder \"" +
           folder.lexically_normal().string() + "\": " + reason + ".";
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

// A line cut to kMaxLineBytes, saying so.
std::string CutLine(const char* npText, size_t* npLength)
{
    const size_t length = strnlen(npText, ErrorLog::kMaxLineBytes + 1);
    std::string line(npText, std::min(length, ErrorLog::kMaxLineBytes));
    if (length > ErrorLog::kMaxLineBytes)
        line += " ... (the rest of the line left out of the log)";
    *npLength = std::min(length, ErrorLog::kMaxLineBytes);
    return line;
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
    size_t length = 0;
    std::string line = CutLine(npText, &length);

    const uint64_t now = GetTickCount64();
    const LineKind kind = KindOf(npText);
    TextBudget& text = thinning.Of(ThinningHash(npText, length), kind, now);
    text.Refill(now);
    if (text.milliLines < 1000) {
        // The texts that share a budget are counted with the lines left out
        // for the bytes: the next line is not like them.
        ++(thinning.Shared(text) ? thinning.leftOut[kind] : text.leftOut);
        return;
    }
    if (text.leftOut > 0)
        line += " (and " + std::to_string(text.leftOut) + " more like it left out of the log)";
    const std::string note = thinning.Note();
    // Each line with its tick and line end.
    const uint64_t bytes = line.size() + 16 + (note.empty() ? 0 : note.size() + 16);
    if (!thinning.TakeBytes(kind, bytes, now)) {
        ++thinning.leftOut[kind];
        return;
    }
    std::fill(std::begin(thinning.leftOut), std::end(thinning.leftOut), 0);
    text.milliLines -= 1000;
    text.leftOut = 0;
    if (!note.empty())
        WriteRaw(note.c_str());
    WriteRaw(line.c_str());
}

void ErrorLog::WriteEndingLine(const char* npText)
{
    if (!npText)
        return;
    CriticalSectionLock lock(LogLock());
    Thinning& thinning = g_log.thinning;
    if (!thinning.on) {
        WriteRaw(npText);
        return;
    }
    size_t length = 0;
    const std::string line = CutLine(npText, &length);
    const std::string note = thinning.Note();
    thinning.ChargeBytes(line.size() + 16 + (note.empty() ? 0 : note.size() + 16), GetTickCount64());
    std::fill(std::begin(thinning.leftOut), std::end(thinning.leftOut), 0);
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
        const std::string text = CannotCreateLogText(name, GetLastError());
        // Said where the game was started before a box waits for an answer.
        if (MessageBoxAnswerable()) {
            std::fprintf(stderr, "tarrowmere: Error.: %s\n", text.c_str());
            std::fflush(stderr);
        }
        MessageBoxA(nullptr, text.c_str(), "Error.", MB_TASKMODAL | MB_ICONERROR);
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

bool ReportEnding(const char* npMessage, bool exitOnCancel)
{
    if ((g_log.flags & ErrorLog::kWriteFile) || g_log.keeping)
        ErrorLog::WriteEndingLine(npMessage);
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
