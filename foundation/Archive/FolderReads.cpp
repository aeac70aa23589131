// Folder reads: every file of an archive folder, expanded, handed to a receiver.
//
// The files are read with positioned reads that complete at once, so every
// folder read is synchronous: nothing is ever queued, BatchRead answers 1
// (or 2 at a file limit, 0 on failure), and the queue operations find no
// request.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/Archive/HarnelArchive.h"

int HarnelArchive::BatchRead(const char* npPath, HACallback* npReceiver, DWORD flags, int* npKey)
{
    return ReadBatchNow(npPath, npReceiver, flags, nullptr, 0);
}

int HarnelArchive::ReadBatchNow(const char* npPath, HACallback* npReceiver, DWORD flags, BatchPosition* npPosition,
                                DWORD limit)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!npReceiver || _writing)
        return 0;
    const bool subFolders = (flags & 1) != 0;
    int first = FindFolder(npPath, subFolders);
    if (first < 0)
        return 0;
    std::string lowerPath = npPath ? npPath : "";
    for (char& c : lowerPath)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');

    std::vector<BYTE> fileBuffer;
    DWORD delivered = 0;
    for (DWORD index = static_cast<DWORD>(first);; ++index)
    {
        const DirEntry& entry = _directory[index];
        HANDLE handle = OpenByIndex(static_cast<int>(index));
        if (handle == INVALID_HANDLE_VALUE)
            return 0;
        bool ok = ReadWhole(handle, fileBuffer);
        CloseFile(handle);
        if (!ok)
            return 0;

        const char* folder = FolderText(entry);
        int answer = npReceiver->OnFile(folder ? folder : "", NameText(entry), fileBuffer.data(), entry.size,
                                        static_cast<int>(delivered), -1);
        if (answer == 1)
            break;
        ++delivered;
        const DWORD next = index + 1;
        if (next >= _directory.size() || !BelongsToFolder(next, lowerPath, subFolders))
            break;
        if (limit && delivered == limit)
        {
            if (npPosition)
            {
                npPosition->next = static_cast<int>(next);
                npPosition->npFolder = FolderText(_directory[next]);
            }
            return 2;
        }
    }
    npReceiver->OnFinished(-1);
    if (npPosition)
    {
        npPosition->next = 0;
        npPosition->npFolder = nullptr;
    }
    return 1;
}

int HarnelArchive::QueueBatchRead(const char* npPath, HACallback* npReceiver, DWORD flags, int* npKey)
{
    // Requests are queued only for background reads, which this build does not do.
    return 0;
}

bool HarnelArchive::PollBatchReads()
{
    return true;
}

bool HarnelArchive::CompleteBatchRead(int key, const char* npFolder, const char* npName)
{
    return false;
}

bool HarnelArchive::CompleteBatchReadByPath(int key, const char* npPath)
{
    std::string folder;
    const char* name = npPath ? SplitPath(npPath, folder) : nullptr;
    return CompleteBatchRead(key, folder.c_str(), name);
}

bool HarnelArchive::CancelBatchRead(int key)
{
    return false;
}

bool HarnelArchive::HasBatchRead(int key) const
{
    return false;
}
