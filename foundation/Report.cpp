// The error log and reports. See Report.h.
#include "foundation/Report.h"

#include <cstdio>
#include <cstring>
#include <new>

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

    ~LogState() { Close(); }

    void Close()
    {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
        fileName[0] = 0;
    }
};

LogState g_log;

void WriteBytes(const char* data, size_t length)
{
    DWORD written = 0;
    // Write errors are ignored: the log is best effort.
    WriteFile(g_log.file, data, static_cast<DWORD>(length), &written, nullptr);
}

} // namespace

void ErrorLog::WriteLine(const char* npText)
{
    if (g_log.file == INVALID_HANDLE_VALUE || !npText)
        return;
    char prefix[16];
    int n = std::snprintf(prefix, sizeof prefix, "%d: ", static_cast<int32_t>(GetTickCount()));
    WriteBytes(prefix, static_cast<size_t>(n));
    WriteBytes(npText, std::strlen(npText));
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

    if (g_log.file != INVALID_HANDLE_VALUE) {
        CloseHandle(g_log.file);
        g_log.file = INVALID_HANDLE_VALUE;
    }
    g_log.file = CreateFileA(g_log.fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (g_log.file == INVALID_HANDLE_VALUE) {
        MessageBoxA(nullptr, "Can't create log file.", "Error.", MB_TASKMODAL | MB_ICONERROR);
        ExitProcess(FATAL_EXIT_CODE);
    }
    WriteLine(kBanner);
}

const char* ErrorLog::GetFileName()
{
    return g_log.fileName;
}

void ErrorLog::CloseLogFile()
{
    g_log.Close();
}

bool Report(const char* npMessage, bool exitOnCancel)
{
    if (g_log.flags & ErrorLog::kWriteFile)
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
