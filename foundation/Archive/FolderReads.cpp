// Folder reads: every file of an archive folder, expanded, handed to a receiver.
//
// A folder read runs either at once (ReadBatchNow: every file is read,
// delivered and followed by OnFinished(-1) before the call returns) or in the
// background: QueueBatchRead appends a request, and requests are advanced one
// read at a time. Each read covers neighbouring entries of the request's
// folder that lie back to back in one archive file, up to 32 KB (the last one
// may pass it), and runs on the reader thread while the game goes on. The
// next request to read is chosen in sweep order: the one whose next entry
// lies at or after the directory index where the last read ended, else the
// one with the smallest next entry, so the reads move forward through the
// archive and then start again from the front.
//
// Deliveries of queued requests are made on the thread that polls
// (PollBatchReads, once per frame by the game) or completes a request
// (CompleteBatchRead); the reader thread only fills the raw buffer. A request
// ends when its folder is exhausted, its receiver answers 1, or it is
// cancelled, and each ending calls OnFinished(key) once. Requests end also
// when the archives are closed, and no archive is merged while one is queued
// (merging renumbers the directory).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/Archive/FolderReadState.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Report.h"

namespace {

// Collecting for one read stops once this many stored bytes are covered.
constexpr DWORD kBatchReadBytes = 32768;

std::string LowerPath(const char* npPath)
{
    std::string s = npPath ? npPath : "";
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

uint16_t GetU16(const BYTE* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// ---- the reader thread ---------------------------------------------------------------------

bool BackgroundReader::Start(HANDLE file, uint64_t offset, BYTE* npBuffer, DWORD count)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (!_finished || _stop)
        return false;
    if (!_thread.joinable())
    {
        try
        {
            _thread = std::thread(&BackgroundReader::Run, this);
        }
        catch (...)
        {
            return false;
        }
    }
    _file = file;
    _offset = offset;
    _npBuffer = npBuffer;
    _count = count;
    _got = 0;
    _ok = false;
    _error = 0;
    _finished = false;
    _hasJob = true;
    _wake.notify_one();
    return true;
}

bool BackgroundReader::Finished(bool wait)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (wait)
        _done.wait(lock, [this] { return _finished; });
    return _finished;
}

void BackgroundReader::Stop()
{
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_thread.joinable())
            return;
        _stop = true;
        _wake.notify_one();
    }
    _thread.join();
    std::unique_lock<std::mutex> lock(_mutex);
    _stop = false;
}

void BackgroundReader::Run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;)
    {
        _wake.wait(lock, [this] { return _hasJob || _stop; });
        // A job that was handed over is always finished, even when a stop
        // request arrived meanwhile: its owner may be waiting for it.
        if (_hasJob)
        {
            _hasJob = false;
            HANDLE file = _file;
            const uint64_t offset = _offset;
            BYTE* buffer = _npBuffer;
            const DWORD count = _count;
            lock.unlock();
            DWORD got = 0;
            const bool ok = ReadFileAt(file, offset, buffer, count, &got) != FALSE;
            const DWORD error = ok ? 0 : GetLastError();
            lock.lock();
            _got = got;
            _ok = ok;
            _error = error;
            _finished = true;
            _done.notify_all();
        }
        if (_stop)
            return;
    }
}

// ---- requests --------------------------------------------------------------------------------

bool HarnelArchive::SetAsynchronous(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_folderReads->requests.empty())
        return false;
    _folderReads->asynchronous = on;
    return true;
}

bool HarnelArchive::IsAsynchronous() const
{
    return _folderReads->asynchronous;
}

int HarnelArchive::BatchRead(const char* npPath, HACallback* npReceiver, DWORD flags, int* npKey)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (_folderReads->asynchronous && (flags & 4))
        return QueueBatchRead(npPath, npReceiver, flags, npKey);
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
    const std::string lowerPath = LowerPath(npPath);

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
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    if (!reads.asynchronous || !npReceiver || _writing)
        return 0;
    const int first = FindFolder(npPath, (flags & 1) != 0);
    if (first < 0)
        return 0;
    // The first key from nextKey upwards that no queued request uses.
    int key = reads.nextKey;
    for (;;)
    {
        if (key == -1)
            key = 0;
        if (FindBatchRequest(key) < 0)
            break;
        ++key;
    }
    reads.nextKey = key + 1 == -1 ? 0 : key + 1;
    try
    {
        reads.requests.push_back(FolderReads::Request{first, -1, flags, key, npReceiver, LowerPath(npPath),
                                                      FolderText(_directory[static_cast<size_t>(first)]), 0});
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    if (npKey)
        *npKey = key;
    return 3;
}

int HarnelArchive::FindBatchRequest(int key) const
{
    const auto& requests = _folderReads->requests;
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i].key == key)
            return static_cast<int>(i);
    return -1;
}

bool HarnelArchive::HasBatchRead(int key) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return FindBatchRequest(key) >= 0;
}

bool HarnelArchive::HasQueuedBatchReads() const
{
    return !_folderReads->requests.empty();
}

// ---- the read in flight ------------------------------------------------------------------------

bool HarnelArchive::StartNextBatchRead()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    if (!reads.asynchronous || reads.requests.empty())
        return false;
    int ahead = -1, lowest = -1;
    for (size_t i = 0; i < reads.requests.size(); ++i)
    {
        const int next = reads.requests[i].next;
        if (next < 0)
            continue;
        if (lowest < 0 || next < reads.requests[static_cast<size_t>(lowest)].next)
            lowest = static_cast<int>(i);
        if (static_cast<DWORD>(next) >= reads.scanPosition &&
            (ahead < 0 || next < reads.requests[static_cast<size_t>(ahead)].next))
            ahead = static_cast<int>(i);
    }
    const int chosen = ahead >= 0 ? ahead : lowest;
    if (chosen < 0)
        return false;
    return StartBatchRead(chosen);
}

bool HarnelArchive::StartBatchRead(int requestIndex)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    if (!reads.asynchronous || reads.inFlight >= 0 || requestIndex < 0 ||
        static_cast<size_t>(requestIndex) >= reads.requests.size())
        return false;
    FolderReads::Request& request = reads.requests[static_cast<size_t>(requestIndex)];
    if (request.next < 0 || static_cast<size_t>(request.next) >= _directory.size())
        return false;
    reads.readDone = false;
    reads.readFailed = false;

    // Collect neighbouring entries of the folder.
    reads.inFlightEntries.clear();
    uint64_t total = 0;
    const bool subFolders = (request.flags & 1) != 0;
    DWORD index = static_cast<DWORD>(request.next);
    for (;;)
    {
        const DirEntry& entry = _directory[index];
        total += entry.storedSize;
        reads.inFlightEntries.push_back(index);
        const DWORD next = index + 1;
        request.next = static_cast<int>(next);
        if (next >= _directory.size() || !BelongsToFolder(next, request.path, subFolders))
        {
            request.next = -1;
            break;
        }
        const char* nextFolder = FolderText(_directory[next]);
        if (nextFolder != request.currentFolder)
            request.currentFolder = nextFolder;
        if (static_cast<int>(index) == request.stopAt)
        {
            request.stopAt = -1;
            break;
        }
        if (_archiveOf[next] != _archiveOf[index] ||
            uint64_t(_directory[next].dataOffset) != uint64_t(entry.dataOffset) + entry.storedSize)
            break;
        if (total >= kBatchReadBytes)
            break;
        index = next;
    }
    reads.scanPosition = static_cast<DWORD>(reads.inFlightEntries.back() + 1);

    const DWORD first = reads.inFlightEntries.front();
    const DWORD archive = _archiveOf[first];
    // Covered entries lie back to back inside one archive file, which is
    // below 4 GB, so the total fits in 32 bits.
    bool started = false;
    try
    {
        reads.rawBuffer.resize(static_cast<size_t>(total));
        started = archive < _files.size() && _files[archive] != INVALID_HANDLE_VALUE &&
                  reads.reader.Start(_files[archive], _directory[first].dataOffset, reads.rawBuffer.data(),
                                     static_cast<DWORD>(total));
    }
    catch (const std::bad_alloc&)
    {
        started = false;
    }
    if (!started)
    {
        // The covered entries are skipped like those of a failed read.
        DropFailedBatchRead(request.key);
        return false;
    }
    reads.inFlight = requestIndex;
    return true;
}

bool HarnelArchive::CheckBatchRead(bool wait)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    if (reads.inFlight < 0 || reads.readDone)
        return !(reads.inFlight >= 0 && reads.readFailed);
    if (!reads.reader.Finished(wait))
        return true;  // still running
    reads.readDone = true;
    if (reads.reader.Succeeded())
        return true;
    reads.readFailed = true;
    return false;
}

bool HarnelArchive::FinishBatchRead()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    if (reads.inFlight < 0 || !reads.readDone || reads.readFailed)
        return false;
    const int key = reads.requests[static_cast<size_t>(reads.inFlight)].key;
    reads.inFlight = -1;

    // The receiver may queue, complete or cancel requests while it is called
    // (and so start another read), so this read's bytes and entries are taken
    // out of the shared state first, and the request is found by its key
    // after every delivery.
    std::vector<BYTE> raw;
    raw.swap(reads.rawBuffer);
    std::vector<DWORD> covered;
    covered.swap(reads.inFlightEntries);
    std::vector<BYTE> out;
    out.swap(reads.fileBuffer);
    ScrambleBytes(raw.data(), raw.size());

    BYTE block[kArchiveBlockBufferSize];
    size_t at = 0;
    bool ok = true;
    for (DWORD index : covered)
    {
        int r = FindBatchRequest(key);
        if (r < 0)
            break;
        if (static_cast<int>(index) == reads.requests[static_cast<size_t>(r)].stopAt)
            reads.requests[static_cast<size_t>(r)].stopAt = -1;
        const DirEntry entry = _directory[index];
        const size_t end = at + entry.storedSize;
        // Expand the entry's blocks: its first length is in the directory
        // (and in the two bytes the walk skips), each next length follows
        // its block, and a length of 0 ends the entry.
        out.clear();
        size_t p = at + 2;
        DWORD length = entry.firstBlockLength;
        bool entryOk = p <= end;
        while (entryOk && length != 0)
        {
            if (length + 2 > kArchiveBlockBufferSize || p + length + 2 > end)
            {
                entryOk = false;
                break;
            }
            const WORD produced = DecompressBlock(block, raw.data() + p, length);
            if (produced == kBlockCorrupt || out.size() + produced > entry.size)
            {
                entryOk = false;
                break;
            }
            try
            {
                out.insert(out.end(), block, block + produced);
            }
            catch (const std::bad_alloc&)
            {
                entryOk = false;
                break;
            }
            p += length;
            length = GetU16(raw.data() + p);
            p += 2;
        }
        if (!entryOk || out.size() != entry.size)
        {
            ok = false;
            break;
        }
        at = end;
        FolderReads::Request& request = reads.requests[static_cast<size_t>(r)];
        const char* folder = FolderText(entry);
        const int answer = request.receiver->OnFile(folder ? folder : "", NameText(entry), out.data(),
                                                    static_cast<DWORD>(out.size()), request.delivered, key);
        r = FindBatchRequest(key);
        if (r < 0)
            break;
        ++reads.requests[static_cast<size_t>(r)].delivered;
        if (answer == 1)
        {
            reads.requests[static_cast<size_t>(r)].next = -1;
            break;
        }
    }
    // Keep the buffers for the next read unless one started meanwhile.
    if (reads.inFlight < 0)
    {
        reads.rawBuffer.swap(raw);
        reads.inFlightEntries.swap(covered);
    }
    reads.fileBuffer.swap(out);
    if (!ok)
    {
        Report("ERROR: Damaged entry in an asynchronous folder read.");
        DropFailedBatchRead(key);
        return false;
    }
    const int r = FindBatchRequest(key);
    if (r >= 0 && reads.requests[static_cast<size_t>(r)].next < 0)
        return RemoveBatchRead(r);
    return true;
}

void HarnelArchive::DropFailedBatchRead(int key)
{
    FolderReads& reads = *_folderReads;
    reads.inFlight = -1;
    const int r = FindBatchRequest(key);
    if (r >= 0 && reads.requests[static_cast<size_t>(r)].next < 0)
        RemoveBatchRead(r);
}

bool HarnelArchive::PollBatchReads()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    if (!reads.asynchronous)
        return true;
    if (reads.inFlight >= 0)
    {
        const bool good = CheckBatchRead(false);
        if (good && !reads.readDone)
            return true;
        if (!good)
        {
            Report("Asynchronous read failed!");
            DropFailedBatchRead(reads.requests[static_cast<size_t>(reads.inFlight)].key);
            return false;
        }
        if (!FinishBatchRead())
            return false;
    }
    return StartNextBatchRead();
}

bool HarnelArchive::RemoveBatchRead(int requestIndex)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    if (requestIndex < 0 || static_cast<size_t>(requestIndex) >= reads.requests.size())
        return false;
    // The read in flight uses the raw buffer until it ends, whatever request it serves.
    if (reads.inFlight >= 0)
        reads.reader.Finished(true);
    const FolderReads::Request request = reads.requests[static_cast<size_t>(requestIndex)];
    reads.requests.erase(reads.requests.begin() + requestIndex);
    if (reads.inFlight == requestIndex)
        reads.inFlight = -1;  // its data is never delivered
    else if (reads.inFlight > requestIndex)
        --reads.inFlight;
    request.receiver->OnFinished(request.key);
    return true;
}

bool HarnelArchive::CancelBatchRead(int key)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const int r = FindBatchRequest(key);
    return r >= 0 && RemoveBatchRead(r);
}

bool HarnelArchive::CompleteBatchRead(int key, const char* npFolder, const char* npName)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    const bool named = npName != nullptr;
    const int stopAt = named ? FindEntry(npFolder, npName) : -1;
    int r = FindBatchRequest(key);
    if (r < 0)
        return false;
    reads.requests[static_cast<size_t>(r)].stopAt = stopAt;
    // Deliver the read in flight first, whichever request it serves.
    auto deliverInFlight = [&]() {
        if (reads.inFlight < 0)
            return true;
        if (!CheckBatchRead(true))
        {
            Report("Asynchronous read failed!");
            DropFailedBatchRead(reads.requests[static_cast<size_t>(reads.inFlight)].key);
            return false;
        }
        return FinishBatchRead();
    };
    if (!deliverInFlight())
        return false;
    for (;;)
    {
        r = FindBatchRequest(key);
        if (r < 0)
            return true;
        if (named && reads.requests[static_cast<size_t>(r)].stopAt < 0)
            return true;
        if (!StartBatchRead(r))
            return false;
        if (!deliverInFlight())
            return false;
    }
}

bool HarnelArchive::CompleteBatchReadByPath(int key, const char* npPath)
{
    std::string folder;
    const char* name = npPath ? SplitPath(npPath, folder) : nullptr;
    return CompleteBatchRead(key, folder.c_str(), name);
}

void HarnelArchive::EndFolderReads()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    FolderReads& reads = *_folderReads;
    if (reads.inFlight >= 0)
        reads.reader.Finished(true);
    reads.inFlight = -1;
    reads.readDone = false;
    reads.readFailed = false;
    while (!reads.requests.empty())
        RemoveBatchRead(static_cast<int>(reads.requests.size()) - 1);
    reads.scanPosition = 0;
}
