// The state of the background folder reads of a HarnelArchive (private to the
// archive's sources): the queued requests, the one read in flight with its
// buffers, and the reader thread that performs that read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Archive/HarnelArchive.h"

// Performs one positioned read at a time on its own thread. The thread is
// started with the first read and asked to stop and joined by Stop (or the
// destructor). The caller keeps the buffer alive and untouched until
// Finished answers true.
class BackgroundReader
{
public:
    BackgroundReader() = default;
    ~BackgroundReader() { Stop(); }
    BackgroundReader(const BackgroundReader&) = delete;
    BackgroundReader& operator=(const BackgroundReader&) = delete;

    // Starts a read of `count` bytes at `offset` of the file; false (nothing
    // started) while a read is running or when the thread cannot start.
    bool Start(HANDLE file, uint64_t offset, BYTE* npBuffer, DWORD count);
    // True once the last read has ended; with wait, blocks until then.
    bool Finished(bool wait);
    // The outcome of the last finished read: all bytes came.
    bool Succeeded() const { return _ok && _got == _count; }
    DWORD Error() const { return _error; }
    void Stop();

private:
    void Run();

    std::mutex _mutex;
    std::condition_variable _wake;   // a job or a stop request for the thread
    std::condition_variable _done;   // the job has ended
    std::thread _thread;
    bool _stop = false;
    bool _hasJob = false;
    bool _finished = true;
    HANDLE _file = INVALID_HANDLE_VALUE;
    uint64_t _offset = 0;
    BYTE* _npBuffer = nullptr;
    DWORD _count = 0;
    DWORD _got = 0;
    bool _ok = false;
    DWORD _error = 0;
};

struct HarnelArchive::FolderReads
{
    struct Request
    {
        int next;                   // directory index of the next entry; -1 nothing left
        int stopAt;                 // entry a caller waits for; -1 none
        DWORD flags;                // bit 0 sub-folders, bit 2 asynchronous
        int key;                    // unique among queued requests, never -1
        HACallback* receiver;
        std::string path;           // lower-cased folder path
        const char* currentFolder;  // folder of the entries being read
        int delivered;              // files handed over so far
    };

    std::vector<Request> requests;
    int inFlight = -1;        // request index of the read in flight; -1 none
    bool readDone = false;    // the read in flight has completed (or failed)
    bool readFailed = false;  // it failed
    std::vector<DWORD> inFlightEntries;
    std::vector<BYTE> rawBuffer;
    std::vector<BYTE> fileBuffer;
    int nextKey = 1;
    DWORD scanPosition = 0;
    bool asynchronous = true;
    BackgroundReader reader;
};
