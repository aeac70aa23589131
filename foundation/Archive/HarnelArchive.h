// The archive engine: file-like access to the entries of "HNPK" archives.
//
// An instance either reads or writes for its whole life between OpenArchive
// and CloseArchives:
//  - reading: any number of archive files are opened one after another and
//    their directories merged into one sorted directory; an entry of a later
//    archive replaces an entry of an earlier one with the same path. Paths use
//    backslashes and are compared without regard to case. Within one
//    archive a path names one entry: a directory that names a path twice
//    makes the archive refused (ERROR_BAD_FORMAT).
//  - writing: one new archive file; entries are appended one at a time and the
//    directory, name tables and trailer are written by CloseArchives (call
//    SortDirectory first, readers need the directory sorted).
// A reading instance holds its merged directory sorted with folders compared
// one path component at a time (CompareFolders), so that everything below a
// folder follows it directly; GetEntry's indices follow that order.
//
// Entries are opened by path and give handles used like Win32 file handles.
// Errors answer -1 or false and leave a Win32 error code in GetLastError
// (ERROR_FILE_NOT_FOUND, ERROR_BAD_FORMAT, ERROR_NEGATIVE_SEEK,
// ERROR_WRITE_FAULT, or the code of a failed system call).
//
// Every archive read is checked against the file: a trailer, name offset,
// data range or block length that lies makes the archive refused
// (ERROR_BAD_FORMAT) or the read of that entry fail; nothing is read or
// written outside its buffer.
//
// Threads: opening, reading, seeking and closing entries and the folder reads
// are serialised by a recursive lock. Mounting, closing the archives, the
// directory queries and all writing happen while no other thread uses the
// instance.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Archive/ArchiveFormat.h"
#include "foundation/Archive/HACallback.h"
#include "platform/files/Files.h"
#include "platform/core/Types.h"

class SerialWriter;
class BufferedFile;

class HarnelArchive
{
public:
    // One directory entry; the fields of the 24-byte entry on disk. The name
    // fields are offsets into the instance's folder- and file-name tables
    // (kArchiveNoFolder: no folder); dataOffset is a position in the archive
    // file that holds the entry.
    struct DirEntry
    {
        DWORD folder;
        DWORD name;
        DWORD size;             // uncompressed size
        DWORD storedSize;       // bytes the entry's data takes in the file
        DWORD dataOffset;       // file position of the entry's data
        WORD firstBlockLength;  // stored length of the first block; 0 for an empty entry
        WORD reserved;
    };

    // One open entry handle.
    struct OpenRecord
    {
        HANDLE handle;
        DWORD archive;     // index in _files
        DWORD entry;       // directory index
        DWORD nextOffset;  // reading: file position of the next stored block
        BYTE block[kArchiveBlockBufferSize];   // reading: expanded block; writing: block being filled
        BYTE stored[kArchiveBlockBufferSize];  // reading: stored block + next length; writing: length + stored block
        WORD nextLength;   // reading: stored length of the next block, 0 none left
        WORD blockLength;  // reading: bytes in the expanded block; writing: capacity
        WORD cursor;       // reading: position in the block; writing: bytes in the block
        DWORD blockStart;  // reading: entry position of the block's first byte
        // Reading: stored bytes of the entry (unscrambled), read ahead in one
        // positioned read of up to 64 KB.
        std::unique_ptr<BYTE[]> window;
        DWORD windowCapacity = 0;
        DWORD windowStart = 0;  // file position of window[0]
        DWORD windowValid = 0;  // bytes held
        // Reading: the next blocks are expected to be stored raw, so they are
        // read straight into the caller's buffer; set when the entry is opened
        // (it takes more stored bytes than it holds) and from each block read.
        bool rawBlocks = false;
        // Reading: the stored bytes just past a caller's buffer filled with raw blocks.
        BYTE tail[1024];
    };

    // Most stored bytes read into a caller's buffer at once.
    static constexpr DWORD kRawRunBytes = 1u << 20;

    HarnelArchive();
    ~HarnelArchive();
    HarnelArchive(const HarnelArchive&) = delete;
    HarnelArchive& operator=(const HarnelArchive&) = delete;

    // GENERIC_WRITE creates a new archive and makes the instance a writing one;
    // any other access opens an archive for reading and merges it. 0 on
    // success, else a Win32 error code. A refused archive leaves the archives
    // merged before it mounted. No archive is merged while an entry is open
    // (ERROR_SHARING_VIOLATION).
    DWORD OpenArchive(const char* npFileName, DWORD access);
    // An archive that could not be mounted and the error code why.
    struct MountFailure
    {
        std::string name;
        DWORD error;
    };
    // Opens every file of the working folder that IsMountedName takes, in
    // byte order of their names; failures are skipped and logged or, with
    // npFailed, handed back for the caller to say. Returns the result of the
    // last one.
    DWORD MountAll(std::vector<MountFailure>* npFailed = nullptr);
    // Whether MountAll mounts a file of this name: every "*.dat" (letter case
    // ignored).
    static bool IsMountedName(const char* npName);
    // Closes every entry and archive file (a writing instance writes its tables
    // first); false when a write failed.
    bool CloseArchives();

    HANDLE OpenFile(const char* npPath, DWORD access);
    HANDLE OpenEntry(const char* npFolder, const char* npName, DWORD access);
    HANDLE OpenByIndex(int index);
    // True also when the entry ended before `count` bytes; *npRead tells.
    // Bytes of the buffer past those read may be overwritten.
    bool ReadFile(HANDLE handle, void* npBuffer, DWORD count, DWORD* npRead);
    // Reads the rest of an entry into `out`, which grows as the bytes arrive;
    // true when the whole size was delivered (else `out` holds what came).
    // An entry claiming more than `limit` bytes is refused before any is read
    // (ERROR_NOT_ENOUGH_MEMORY).
    static constexpr DWORD kMaxWholeRead = 256u << 20;
    bool ReadWhole(HANDLE handle, std::vector<BYTE>& out, DWORD limit = kMaxWholeRead);
    bool WriteFile(HANDLE handle, const void* npData, DWORD count, DWORD* npWritten);
    // method FILE_BEGIN / FILE_CURRENT / FILE_END; the new position or 0xFFFFFFFF.
    DWORD Seek(HANDLE handle, LONG distance, DWORD method);
    DWORD GetFileSize(HANDLE handle);
    bool CloseFile(HANDLE handle);

    // Directory queries.
    int FindEntry(const char* npFolder, const char* npName) const;
    int FindPath(const char* npPath) const;
    int FindFolder(const char* npPath, bool allowSubFolders) const;
    DWORD CountFolderEntries(const char* npPath) const;
    const DirEntry* GetEntry(DWORD index) const;
    // Names of a directory entry: the folder (null without one) and the file name.
    const char* GetEntryFolder(DWORD index) const;
    const char* GetEntryName(DWORD index) const;
    DWORD GetLargestFileSize() const { return _largest; }
    bool IsWriting() const { return _writing; }

    // Writing: sorts the directory by folder, then file name (no folder first).
    void SortDirectory();

    // Folder reads: every file of a folder (bit 0 of flags: with sub-folders)
    // expanded and handed to the receiver (see FolderReads.cpp). BatchRead
    // answers 0 failure, 1 read completely, 2 stopped at the file limit, 3
    // queued (with bit 2 of flags while the instance reads in the background).
    // Deliveries of queued requests happen in PollBatchReads and in
    // CompleteBatchRead, on the thread that calls them.
    struct BatchPosition
    {
        int next;
        const char* npFolder;
    };
    int BatchRead(const char* npPath, HACallback* npReceiver, DWORD flags, int* npKey);
    int ReadBatchNow(const char* npPath, HACallback* npReceiver, DWORD flags, BatchPosition* npPosition,
                     DWORD limit);
    int QueueBatchRead(const char* npPath, HACallback* npReceiver, DWORD flags, int* npKey);
    bool PollBatchReads();
    bool CompleteBatchRead(int key, const char* npFolder, const char* npName);
    bool CompleteBatchReadByPath(int key, const char* npPath);
    bool CancelBatchRead(int key);
    bool RemoveBatchRead(int requestIndex);
    bool HasBatchRead(int key) const;
    // True when nothing is in flight or the read in flight is done or still
    // running (wait: until it is done); false when it failed.
    bool CheckBatchRead(bool wait);
    // Whether folder reads with bit 2 are queued and read in the background
    // (on by default). Switched only while no request is queued.
    bool SetAsynchronous(bool on);
    bool IsAsynchronous() const;

    // Splits a path at its last backslash: the folder before it (empty without
    // one) goes to `folder`; returns the name after it.
    static const char* SplitPath(const char* npPath, std::string& folder);
    // Name comparison of the written directory order (case-insensitive, whole
    // names).
    static int CompareNames(const char* a, const char* b);
    // Folder comparison of the directory held in memory by a reading
    // instance: case-insensitive, one path component at a time, so a folder's
    // sub-folders follow it directly.
    static int CompareFolders(const char* a, const char* b);

    // Block compression. DecompressBlock expands a stored block of `length`
    // bytes into a destination of kArchiveBlockBufferSize bytes and returns the
    // count produced, or kBlockCorrupt for a block that is malformed (tokens
    // past its end, a copy from before the output's start, output past the
    // buffer). CompressBlock compresses a writing record's block of n bytes
    // (1 to kArchiveBlockCapacity) into its stored area after the 2-byte length
    // and returns the stored length; CompressBytes does the same between plain
    // buffers (output room: n + 8 bytes).
    // The most bytes an entry taking `storedSize` stored bytes can expand to;
    // an archive whose directory claims more for an entry is refused.
    static uint64_t MaxExpandedSize(DWORD storedSize);
    static WORD DecompressBlock(BYTE* npDestination, const BYTE* npSource, DWORD length);
    // The same decoder without byte shuffles: the one DecompressBlock takes
    // on a processor that has none.
    static WORD DecompressBlockPortable(BYTE* npDestination, const BYTE* npSource, DWORD length);
    static WORD CompressBlock(OpenRecord& record, DWORD n);
    static WORD CompressBytes(const BYTE* npInput, DWORD n, BYTE* npOutput);
    static bool FindMatch(const BYTE* npInput, WORD* npTable, DWORD p, DWORD n, DWORD* npLength,
                          DWORD* npMatch);

private:
    struct CompareEntriesLess;

    const char* FolderText(const DirEntry& entry) const;
    const char* NameText(const DirEntry& entry) const;
    // `written`: the order of the directory on disk; else the in-memory order.
    int CompareEntries(const DirEntry& a, const DirEntry& b, bool written) const;
    // Whether two entries of a directory sorted in the in-memory order name
    // one path (folder and name equal without regard to case; an empty
    // folder name is no folder).
    bool HasRepeatedPath(const std::vector<DirEntry>& sorted) const;

    OpenRecord* FindOpenRecord(HANDLE handle);
    OpenRecord* AddOpenRecord(DWORD entry, DWORD archive);
    void RemoveOpenRecord(HANDLE handle);
    bool ReadAt(DWORD archive, void* npBuffer, uint64_t offset, DWORD count, DWORD* npRead);
    bool ReadNextBlock(OpenRecord& record, BYTE* npOut = nullptr);
    bool ExpandStoredBlock(OpenRecord& record, const BYTE* npStored, DWORD length, BYTE* npOut);
    bool ReadRawRun(OpenRecord& record, BYTE* npOut, DWORD room, DWORD* npTook);
    const BYTE* StoredBytes(OpenRecord& record, DWORD offset, DWORD count);
    bool StartFirstBlock(OpenRecord& record);
    DWORD LoadArchive(HANDLE file, DWORD archiveIndex);
    bool FlushBlock(OpenRecord& record);
    bool FinishWrittenEntry(OpenRecord& record);
    bool WriteTables();
    bool WriteScrambled(const void* npData, DWORD size);
    bool BelongsToFolder(DWORD index, const std::string& lowerPath, bool allowSubFolders) const;
    // Folder reads in the background (FolderReads.cpp).
    bool StartNextBatchRead();
    bool StartBatchRead(int requestIndex);
    bool FinishBatchRead();
    // The read in flight failed (or its data was damaged): it is dropped,
    // and its request ends when nothing of it is left to read.
    void DropFailedBatchRead(int key);
    int FindBatchRequest(int key) const;
    bool HasQueuedBatchReads() const;
    // Waits for the read in flight and ends every queued request.
    void EndFolderReads();

    mutable std::recursive_mutex _mutex;
    std::vector<HANDLE> _files;
    bool _writing = false;
    DWORD _largest = 0;
    std::vector<uint16_t> _archiveOf;
    std::vector<DirEntry> _directory;
    std::vector<char> _folderNames;
    std::vector<char> _fileNames;
    std::vector<std::unique_ptr<OpenRecord>> _openEntries;
    std::vector<std::unique_ptr<OpenRecord>> _spareRecords;  // closed records kept for reuse
    HANDLE _writingHandle = INVALID_HANDLE_VALUE;
    uint64_t _writeEnd = 0;  // writing: size of the archive file so far
    struct FolderIndex;
    std::unique_ptr<FolderIndex> _folderIndex;  // writing: folder name -> table offset
    struct FolderReads;
    std::unique_ptr<FolderReads> _folderReads;
};

// A fresh handle value for an open archived (or LHFS) file: never 0 or -1 and
// never handed out twice in a run.
HANDLE NewArchiveHandle();

// Copies an archived entry to a writer in pieces of up to 32780 bytes.
bool CopyArchiveFileTo(HarnelArchive& archive, const char* npEntryName, SerialWriter& writer);
// Copies the rest of an open file into a new entry of a writing archive.
bool CopyFileIntoArchive(HarnelArchive& archive, BufferedFile& file, const char* npEntryName);

// A printf-style line written to the log.
void LogFormat(const char* npFormat, ...);
