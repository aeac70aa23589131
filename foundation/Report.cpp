// The error log and reports. See Report.h.
#include "foundation/Report.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <strings.h>

#include "platform/files/Files.h"
#include "platform/threads/Handle.h"
#include "platform/window/MessageBox.h"
#include "platform/threads/Time.h"

namespace {

const char kBoxSuffix[] =
    "\n( YES: continue to display messages\n  NO: don't display messages, but continue to load\n  CANCEL: exit program )";
const char kBanner[] = "T A R R O W M E R E  log file:\r\n";

struct LogState
{
    uint8_t flags = 0;
    uint8_t savedFlags = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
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
    char early[ErrorLog::kMaxEarlyBytes] = {};
    size_t earlyUsed = 0;
    uint32_t earlyDropped = 0;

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

bool CreateLog(const char* npName)
{
    g_log.file = CreateFileA(npName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    g_log.size = 0;
    if (g_log.file == INVALID_HANDLE_VALUE) {
        g_log.openName[0] = 0;
        return false;
    }
    std::memcpy(g_log.openName, npName, std::strlen(npName) + 1);
    return true;
}

// The open file becomes "<name>.1" and a new one is begun; without a new
// file the log stops.
void RollOver()
{
    const std::string name = g_log.openName;
    const std::string older = name + ".1";
    CloseHandle(g_log.file);
    g_log.file = INVALID_HANDLE_VALUE;
    std::rename(name.c_str(), older.c_str());
    if (!CreateLog(name.c_str()))
        return;
    ErrorLog::WriteLine(kBanner);
    char line[ErrorLog::kMaxFileName + 96];
    std::snprintf(line, sizeof line, "INFO: The log passed %llu bytes; the lines before are in %s",
                  static_cast<unsigned long long>(g_log.maxSize), older.c_str());
    ErrorLog::WriteLine(line);
}

} // namespace

void ErrorLog::WriteLine(const char* npText)
{
    if (!npText)
        return;
    CriticalSectionLock lock(LogLock());
    char prefix[16];
    int n = std::snprintf(prefix, sizeof prefix, "%d: ", static_cast<int32_t>(GetTickCount()));
    if (g_log.echo && strncasecmp(npText, "error", 5) == 0) {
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
        g_log.fileName[0] = 0;
        return;
    }
    char name[kMaxFileName + 1];
    std::strncpy(name, npName, kMaxFileName);
    name[kMaxFileName] = 0;
    if (std::strcmp(name, g_log.fileName) == 0)
        return;

    std::memcpy(g_log.fileName, name, sizeof name);
    g_log.flags |= kWriteFile;
    if (g_log.fileName[0] == 0)
        return;

    CriticalSectionLock lock(LogLock());
    if (g_log.file != INVALID_HANDLE_VALUE) {
        CloseHandle(g_log.file);
        g_log.file = INVALID_HANDLE_VALUE;
    }
    if (!CreateLog(g_log.fileName)) {
        MessageBoxA(nullptr, "Can't create log file.", "Error.", MB_TASKMODAL | MB_ICONERROR);
        ExitProcess(FATAL_EXIT_CODE);
    }
    WriteLine(kBanner);
    if (g_log.keeping) {
        // The lines kept before the log opened follow the banner.
        g_log.keeping = false;
        WriteBytes(g_log.early, g_log.earlyUsed);
        if (g_log.earlyDropped > 0) {
            char line[96];
            std::snprintf(line, sizeof line, "WARNING: %u earlier lines did not fit before the log opened",
                          unsigned(g_log.earlyDropped));
            WriteLine(line);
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

void ErrorLog::SetMaxFileSize(uint64_t bytes)
{
    CriticalSectionLock lock(LogLock());
    g_log.maxSize = bytes < 4096 ? 4096 : bytes;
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
