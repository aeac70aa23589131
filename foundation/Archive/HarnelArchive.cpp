// The archive engine: mounting, merged directory, entry reads and seeks, and
// the writing side (entries appended block by block, tables on close).
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/FolderReadState.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"

namespace {

constexpr DWORD kInvalidPosition = 0xFFFFFFFFu;

uint32_t GetU32(const BYTE* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t GetU16(const BYTE* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void PutU32(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}
void PutU16(BYTE* p, uint16_t v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

std::string LowerCopy(const char* npText)
{
    std::string s = npText ? npText : "";
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The most bytes one stored block of `length` bytes can expand to: raw, its
// bytes after the tag; compressed, a control word and then as many runs as fit
// (4 bytes repeat a byte up to 4111 times), with a literal and a
// back-reference (2 bytes, up to 18 bytes, never the first token) in the
// bytes left over; never more than the block buffer. The cap is reached at 35
// bytes (8 runs), before a second control word would be needed.
uint64_t BlockExpansionLimit(DWORD length)
{
    if (length == 0)
        return 0;
    const uint64_t raw = length - 1;
    uint64_t packed = 0;
    if (length >= 3)
    {
        const DWORD tokens = length - 3;
        const DWORD runs = tokens / 4;
        static const DWORD kRest[2][4] = {{0, 1, 2, 19}, {0, 1, 18, 19}};
        packed = uint64_t(runs) * 4111 + kRest[runs > 0][tokens % 4];
    }
    return std::min<uint64_t>(kArchiveBlockBufferSize, std::max(raw, packed));
}

} // namespace

uint64_t HarnelArchive::MaxExpandedSize(DWORD storedSize)
{
    // An entry is a 2-byte length, then blocks each followed by the next
    // length, the last one 0: blocks of lengths s1, s2 ... take 2 + sum(s + 2)
    // stored bytes. best[t] is the most that blocks taking at most t bytes
    // (with their lengths) can expand to. A block of 35 bytes (37 with its
    // length) already expands to the most a block can, so longer ones never
    // do better, and past a few hundred bytes the best choice always contains
    // one such block: best[t] = best[t - 37] + 32780.
    static constexpr DWORD kFull = 35 + 2;
    static constexpr DWORD kTable = 40 * kFull;
    static const std::vector<uint64_t> best = [] {
        std::vector<uint64_t> b(kTable + 1, 0);
        for (DWORD t = 1; t <= kTable; ++t)
        {
            b[t] = b[t - 1];
            for (DWORD cost = 3; cost <= std::min(t, kFull); ++cost)
                b[t] = std::max(b[t], b[t - cost] + BlockExpansionLimit(cost - 2));
        }
        return b;
    }();
    if (storedSize < 2)
        return 0;
    DWORD t = storedSize - 2;
    uint64_t whole = 0;
    if (t > kTable)
    {
        const DWORD blocks = (t - kTable) / kFull + 1;
        whole = uint64_t(blocks) * kArchiveBlockBufferSize;
        t -= blocks * kFull;
    }
    return whole + best[t];
}

// Entry handles: unique values that are never 0 or -1 (and never reused in a run).
HANDLE NewArchiveHandle()
{
    static std::atomic<uintptr_t> next{1};
    uintptr_t n = next.fetch_add(1);
    return reinterpret_cast<HANDLE>(uintptr_t(0x48000000u) + n * 8);
}

struct HarnelArchive::FolderIndex
{
    struct Less
    {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return StrCmpI(a.c_str(), b.c_str()) < 0;
        }
    };
    std::map<std::string, DWORD, Less> offsets;
};

HarnelArchive::HarnelArchive() : _folderReads(std::make_unique<FolderReads>()) {}

HarnelArchive::~HarnelArchive()
{
    CloseArchives();
}

int HarnelArchive::CompareNames(const char* a, const char* b)
{
    return StrCmpI(a, b);
}

const char* HarnelArchive::SplitPath(const char* npPath, std::string& folder)
{
    folder.clear();
    if (!npPath)
        return "";
    const char* slash = std::strrchr(npPath, '\\');
    if (!slash)
        return npPath;
    folder.assign(npPath, slash);
    return slash + 1;
}

const char* HarnelArchive::FolderText(const DirEntry& entry) const
{
    if (entry.folder == kArchiveNoFolder)
        return nullptr;
    return _folderNames.data() + entry.folder;
}

const char* HarnelArchive::NameText(const DirEntry& entry) const
{
    return _fileNames.data() + entry.name;
}

int HarnelArchive::CompareFolders(const char* a, const char* b)
{
    return StrCmpIPath(a, b);
}

int HarnelArchive::CompareEntries(const DirEntry& a, const DirEntry& b, bool written) const
{
    int c;
    if (a.folder == b.folder)
        c = 0;
    else if (a.folder == kArchiveNoFolder)
        c = -1;
    else if (b.folder == kArchiveNoFolder)
        c = 1;
    else if (written)
        c = CompareNames(FolderText(a), FolderText(b));
    else
        c = CompareFolders(FolderText(a), FolderText(b));
    if (c != 0)
        return c;
    return CompareNames(NameText(a), NameText(b));
}

// ---- mounting ------------------------------------------------------------------------------

DWORD HarnelArchive::OpenArchive(const char* npFileName, DWORD access)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    bool writing = access == GENERIC_WRITE;
    if (!npFileName || !*npFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    // One mode per instance: a writing instance holds exactly one file.
    if (!_files.empty() && (writing || _writing))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return ERROR_ACCESS_DENIED;
    }
    // Merging renumbers the directory, so it waits until no entry is open
    // and no folder read is queued.
    if (!writing && (!_openEntries.empty() || HasQueuedBatchReads()))
    {
        SetLastError(ERROR_SHARING_VIOLATION);
        return ERROR_SHARING_VIOLATION;
    }
    if (_files.size() >= 0xFFFF)
    {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return ERROR_TOO_MANY_OPEN_FILES;
    }

    HANDLE file = CreateFileA(npFileName, writing ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                              writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        DWORD err = GetLastError();
        return err ? err : ERROR_FILE_NOT_FOUND;
    }

    if (writing)
    {
        BYTE header[kArchiveHeaderSize] = {'H', 'N', 'P', 'K', 0, 0};
        DWORD written = 0;
        if (!::WriteFile(file, header, sizeof(header), &written, nullptr) || written != sizeof(header))
        {
            DWORD err = GetLastError();
            ::CloseHandle(file);
            err = err ? err : ERROR_WRITE_FAULT;
            SetLastError(err);
            return err;
        }
        _writing = true;
        _largest = 0;
        _writeEnd = kArchiveHeaderSize;
        _folderIndex = std::make_unique<FolderIndex>();
        _files.push_back(file);
        return 0;
    }

    DWORD index = static_cast<DWORD>(_files.size());
    DWORD err = LoadArchive(file, index);
    if (err != 0)
    {
        // The archive is refused as a whole; the ones merged before stay.
        ::CloseHandle(file);
        SetLastError(err);
        return err;
    }
    _writing = false;
    _files.push_back(file);
    return 0;
}

DWORD HarnelArchive::LoadArchive(HANDLE file, DWORD archiveIndex)
{
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file, &fileSize))
        return GetLastError() ? GetLastError() : ERROR_READ_FAULT;
    const uint64_t size = static_cast<uint64_t>(fileSize.QuadPart);
    // Offsets are 32-bit, so a larger file cannot be an archive.
    if (size < kArchiveHeaderSize + kArchiveTrailerSize || size > 0xFFFFFFFFull)
        return ERROR_BAD_FORMAT;

    BYTE header[kArchiveHeaderSize];
    DWORD got = 0;
    if (!ReadFileAt(file, 0, header, sizeof(header), &got) || got != sizeof(header))
        return ERROR_BAD_FORMAT;
    if (std::memcmp(header, "HNPK", 4) != 0 || GetU16(header + 4) != kArchiveVersion)
        return ERROR_BAD_FORMAT;

    BYTE trailer[kArchiveTrailerSize];
    if (!ReadFileAt(file, size - kArchiveTrailerSize, trailer, sizeof(trailer), &got) || got != sizeof(trailer))
        return ERROR_BAD_FORMAT;
    ScrambleBytes(trailer, sizeof(trailer));
    const uint32_t count = GetU32(trailer);
    const uint32_t folderSize = GetU32(trailer + 4);
    const uint32_t nameSize = GetU32(trailer + 8);
    const uint32_t largestClaim = GetU32(trailer + 12);

    const uint64_t tables = uint64_t(count) * kArchiveDirEntrySize + folderSize + nameSize;
    if (kArchiveHeaderSize + tables + kArchiveTrailerSize > size)
        return ERROR_BAD_FORMAT;
    const uint64_t dirStart = size - kArchiveTrailerSize - tables;
    // The name tables of all mounted archives are addressed with 32-bit offsets.
    if (uint64_t(_folderNames.size()) + folderSize >= kArchiveNoFolder ||
        uint64_t(_fileNames.size()) + nameSize >= kArchiveNoFolder)
        return ERROR_NOT_ENOUGH_MEMORY;

    std::vector<BYTE> dir, folders, names;
    try
    {
        dir.resize(size_t(count) * kArchiveDirEntrySize);
        folders.resize(folderSize);
        names.resize(nameSize);
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    uint64_t at = dirStart;
    for (std::vector<BYTE>* part : {&dir, &folders, &names})
    {
        // ReadFileAt takes a 32-bit count; the parts are bounded by the file size.
        size_t done = 0;
        while (done < part->size())
        {
            DWORD want = static_cast<DWORD>(std::min<size_t>(part->size() - done, 1u << 30));
            if (!ReadFileAt(file, at + done, part->data() + done, want, &got) || got != want)
                return ERROR_BAD_FORMAT;
            done += want;
        }
        ScrambleBytes(part->data(), part->size());
        at += part->size();
    }
    // Every name must end with its zero inside its table.
    if ((folderSize && folders[folderSize - 1] != 0) || (nameSize && names[nameSize - 1] != 0))
        return ERROR_BAD_FORMAT;

    const uint32_t folderBase = static_cast<uint32_t>(_folderNames.size());
    const uint32_t nameBase = static_cast<uint32_t>(_fileNames.size());
    std::vector<DirEntry> added(count);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BYTE* p = dir.data() + size_t(i) * kArchiveDirEntrySize;
        DirEntry e;
        e.folder = GetU32(p);
        e.name = GetU32(p + 4);
        e.size = GetU32(p + 8);
        e.storedSize = GetU32(p + 12);
        e.dataOffset = GetU32(p + 16);
        e.firstBlockLength = GetU16(p + 20);
        e.reserved = 0;
        if (e.folder != kArchiveNoFolder && e.folder >= folderSize)
            return ERROR_BAD_FORMAT;
        if (e.name >= nameSize)
            return ERROR_BAD_FORMAT;
        // The data must lie between the header and the directory.
        if (e.storedSize < 2 || e.dataOffset < kArchiveHeaderSize ||
            uint64_t(e.dataOffset) + e.storedSize > dirStart)
            return ERROR_BAD_FORMAT;
        // The size cannot pass what the stored blocks can expand to (readers
        // size buffers by it); the trailer's largest size covers every entry.
        if (uint64_t(e.size) > MaxExpandedSize(e.storedSize) || e.size > largestClaim)
            return ERROR_BAD_FORMAT;
        if (e.folder != kArchiveNoFolder)
            e.folder += folderBase;
        e.name += nameBase;
        largest = std::max(largest, e.size);
        added[i] = e;
    }

    // Commit: the tables first (the merge compares names through them).
    _folderNames.insert(_folderNames.end(), folders.begin(), folders.end());
    _fileNames.insert(_fileNames.end(), names.begin(), names.end());

    // The directory on disk is sorted by whole folder names, where "gfx-a" and
    // "gfx.old" fall between "gfx" and "gfx\\sub". In memory the folders are
    // compared one path component at a time, so that everything below a
    // folder follows it directly and the folder queries find it in one run.
    // (An archive not sorted at all is put in order the same way.)
    auto less = [this](const DirEntry& a, const DirEntry& b) { return CompareEntries(a, b, false) < 0; };
    if (!std::is_sorted(added.begin(), added.end(), less))
        std::stable_sort(added.begin(), added.end(), less);
    // A path names one entry of an archive: a directory that names one twice
    // is damaged (one of them could never be read, and the other might be
    // read any number of times over).
    if (HasRepeatedPath(added))
    {
        _folderNames.resize(folderBase);
        _fileNames.resize(nameBase);
        return ERROR_BAD_FORMAT;
    }

    std::vector<DirEntry> merged;
    std::vector<uint16_t> mergedOf;
    merged.reserve(_directory.size() + added.size());
    mergedOf.reserve(_directory.size() + added.size());
    size_t i = 0, j = 0;
    while (i < _directory.size() || j < added.size())
    {
        if (j == added.size())
        {
            merged.push_back(_directory[i]);
            mergedOf.push_back(_archiveOf[i]);
            ++i;
            continue;
        }
        if (i == _directory.size())
        {
            merged.push_back(added[j]);
            mergedOf.push_back(static_cast<uint16_t>(archiveIndex));
            ++j;
            continue;
        }
        DirEntry& o = _directory[i];
        DirEntry& n = added[j];
        int c;
        if (o.folder == kArchiveNoFolder || n.folder == kArchiveNoFolder)
            c = (o.folder == n.folder) ? 0 : (o.folder == kArchiveNoFolder ? -1 : 1);
        else
            c = CompareFolders(FolderText(o), FolderText(n));
        if (c == 0)
        {
            n.folder = o.folder;  // equal folders share one text
            c = CompareNames(NameText(o), NameText(n));
        }
        if (c < 0)
        {
            merged.push_back(o);
            mergedOf.push_back(_archiveOf[i]);
            ++i;
        }
        else if (c > 0)
        {
            merged.push_back(n);
            mergedOf.push_back(static_cast<uint16_t>(archiveIndex));
            ++j;
        }
        else
        {
            // Same path: the later archive wins.
            merged.push_back(n);
            mergedOf.push_back(static_cast<uint16_t>(archiveIndex));
            ++i;
            ++j;
        }
    }
    _directory.swap(merged);
    _archiveOf.swap(mergedOf);
    _largest = std::max(_largest, largest);
    return 0;
}

bool HarnelArchive::HasRepeatedPath(const std::vector<DirEntry>& sorted) const
{
    for (size_t i = 1; i < sorted.size(); ++i)
        if (CompareEntries(sorted[i - 1], sorted[i], false) == 0)
            return true;
    // An empty folder name is no folder ("\\a.txt" is "a.txt"): the entries
    // with one follow those without a folder, both runs in name order.
    size_t without = 0;
    while (without < sorted.size() && sorted[without].folder == kArchiveNoFolder)
        ++without;
    size_t empty = without;
    while (empty < sorted.size() && *FolderText(sorted[empty]) == 0)
        ++empty;
    for (size_t i = 0, j = without; i < without && j < empty;)
    {
        const int c = CompareNames(NameText(sorted[i]), NameText(sorted[j]));
        if (c == 0)
            return true;
        if (c < 0)
            ++i;
        else
            ++j;
    }
    return false;
}

bool HarnelArchive::IsMountedName(const char* npName)
{
    static constexpr char kSuffix[] = ".dat";
    const size_t n = npName ? std::strlen(npName) : 0;
    if (n < sizeof(kSuffix) - 1)
        return false;
    const char* end = npName + n - (sizeof(kSuffix) - 1);
    for (size_t i = 0; i + 1 < sizeof(kSuffix); ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != kSuffix[i])
            return false;
    return true;
}

DWORD HarnelArchive::MountAll(std::vector<MountFailure>* npFailed)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA("*", &data);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsMountedName(data.cFileName))
                names.emplace_back(data.cFileName);
        } while (FindNextFileA(search, &data));
        FindClose(search);
    }
    // Plain byte order: upper-case letters before lower-case ones.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    DWORD result = 0;
    for (const std::string& name : names)
    {
        result = OpenArchive(name.c_str(), GENERIC_READ);
        if (result == 0)
            continue;
        if (npFailed)
            npFailed->push_back({name, result});
        else
            LogFormat("ERROR/WARNING: HarnelArchive: Cannot read file \"%s\"", name.c_str());
    }
    return result;
}

bool HarnelArchive::CloseArchives()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    EndFolderReads();
    bool result = true;
    for (HANDLE& file : _files)
    {
        if (file == INVALID_HANDLE_VALUE)
            continue;
        // Close every open entry, the most recent first; a writing instance
        // finishes its entry here (the outcome is not looked at).
        while (!_openEntries.empty())
        {
            HANDLE h = _openEntries.back()->handle;
            CloseFile(h);
            RemoveOpenRecord(h);
        }
        if (_writing && !WriteTables())
            result = false;
        ::CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    _openEntries.clear();
    _spareRecords.clear();
    _files.clear();
    _directory.clear();
    _archiveOf.clear();
    _folderNames.clear();
    _fileNames.clear();
    _folderNames.shrink_to_fit();
    _fileNames.shrink_to_fit();
    _directory.shrink_to_fit();
    _archiveOf.shrink_to_fit();
    _largest = 0;
    _writing = false;
    _writingHandle = INVALID_HANDLE_VALUE;
    _writeEnd = 0;
    _folderIndex.reset();
    return result;
}

// ---- open records ----------------------------------------------------------------------------

HarnelArchive::OpenRecord* HarnelArchive::FindOpenRecord(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return nullptr;
    for (size_t i = _openEntries.size(); i-- > 0;)
        if (_openEntries[i]->handle == handle)
            return _openEntries[i].get();
    return nullptr;
}

HarnelArchive::OpenRecord* HarnelArchive::AddOpenRecord(DWORD entry, DWORD archive)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    std::unique_ptr<OpenRecord> record;
    if (!_spareRecords.empty())
    {
        record = std::move(_spareRecords.back());
        _spareRecords.pop_back();
    }
    else
        record.reset(new (std::nothrow) OpenRecord);
    if (!record)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    record->handle = NewArchiveHandle();
    record->archive = archive;
    record->entry = entry;
    record->nextOffset = 0;
    record->nextLength = 0;
    record->blockLength = 0;
    record->cursor = 0;
    record->blockStart = 0;
    record->windowStart = 0;
    record->windowValid = 0;
    record->rawBlocks = false;
    OpenRecord* raw = record.get();
    try
    {
        _openEntries.push_back(std::move(record));
    }
    catch (const std::bad_alloc&)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return raw;
}

void HarnelArchive::RemoveOpenRecord(HANDLE handle)
{
    for (size_t i = _openEntries.size(); i-- > 0;)
        if (_openEntries[i]->handle == handle)
        {
            // A few closed records (with their buffers) are kept: opening
            // entry after entry then allocates nothing.
            if (_spareRecords.size() < 4)
            {
                _openEntries[i]->handle = INVALID_HANDLE_VALUE;
                _spareRecords.push_back(std::move(_openEntries[i]));
            }
            _openEntries.erase(_openEntries.begin() + static_cast<ptrdiff_t>(i));
            return;
        }
}

// ---- reading entries -----------------------------------------------------------------------

HANDLE HarnelArchive::OpenFile(const char* npPath, DWORD access)
{
    if (!npPath || !*npPath)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder;
    const char* name = SplitPath(npPath, folder);
    return OpenEntry(folder.c_str(), name, access);
}

HANDLE HarnelArchive::OpenEntry(const char* npFolder, const char* npName, DWORD access)
{
    if (access == GENERIC_READ)
    {
        if (_writing)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return OpenByIndex(FindEntry(npFolder, npName));
    }

    // Writing a new entry.
    if (!_writing || _files.empty() || _writingHandle != INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!npName || !*npName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const char* folder = npFolder ? npFolder : "";
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(npName);
    if (uint64_t(_folderNames.size()) + folderLength + 1 >= kArchiveNoFolder ||
        uint64_t(_fileNames.size()) + nameLength + 1 >= kArchiveNoFolder ||
        _directory.size() >= 0xFFFFFFF0u / kArchiveDirEntrySize)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }

    const DWORD archive = static_cast<DWORD>(_files.size() - 1);
    OpenRecord* record = AddOpenRecord(static_cast<DWORD>(_directory.size()), archive);
    if (!record)
        return INVALID_HANDLE_VALUE;
    try
    {
        DirEntry e{};
        e.dataOffset = static_cast<DWORD>(_writeEnd);
        if (*folder)
        {
            auto found = _folderIndex->offsets.find(folder);
            if (found != _folderIndex->offsets.end())
                e.folder = found->second;
            else
            {
                e.folder = static_cast<DWORD>(_folderNames.size());
                _folderNames.insert(_folderNames.end(), folder, folder + folderLength + 1);
                _folderIndex->offsets.emplace(folder, e.folder);
            }
        }
        else
            e.folder = kArchiveNoFolder;
        e.name = static_cast<DWORD>(_fileNames.size());
        _fileNames.insert(_fileNames.end(), npName, npName + nameLength + 1);
        _directory.push_back(e);
    }
    catch (const std::bad_alloc&)
    {
        RemoveOpenRecord(record->handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    record->cursor = 0;
    record->blockLength = static_cast<WORD>(kArchiveBlockCapacity);
    _writingHandle = record->handle;
    return record->handle;
}

HANDLE HarnelArchive::OpenByIndex(int index)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (_writing || index < 0 || static_cast<size_t>(index) >= _directory.size())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    OpenRecord* record = AddOpenRecord(static_cast<DWORD>(index), _archiveOf[static_cast<size_t>(index)]);
    if (!record)
        return INVALID_HANDLE_VALUE;
    StartFirstBlock(*record);
    return record->handle;
}

bool HarnelArchive::StartFirstBlock(OpenRecord& record)
{
    const DirEntry& e = _directory[record.entry];
    record.nextOffset = e.dataOffset + 2;
    record.nextLength = e.firstBlockLength;
    record.blockLength = 0;
    record.cursor = 0;
    record.blockStart = 0;
    // An entry that takes more room than its bytes is most likely stored raw.
    record.rawBlocks = e.storedSize > e.size;
    return true;
}

bool HarnelArchive::ReadAt(DWORD archive, void* npBuffer, uint64_t offset, DWORD count, DWORD* npRead)
{
    *npRead = 0;
    if (archive >= _files.size() || _files[archive] == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return ReadFileAt(_files[archive], offset, npBuffer, count, npRead) != FALSE;
}

// The stored bytes [offset, offset + count) of the record's entry, unscrambled,
// from the read-ahead window (refilled with one positioned read when they are
// not all in it). The range must lie inside the entry's data.
const BYTE* HarnelArchive::StoredBytes(OpenRecord& record, DWORD offset, DWORD count)
{
    if (offset >= record.windowStart && uint64_t(offset) + count <= uint64_t(record.windowStart) + record.windowValid)
        return record.window.get() + (offset - record.windowStart);
    const DirEntry& e = _directory[record.entry];
    const uint64_t end = uint64_t(e.dataOffset) + e.storedSize;
    constexpr DWORD kWindowSize = 64 * 1024;
    if (!record.window || (record.windowCapacity < kWindowSize && e.storedSize > record.windowCapacity))
    {
        record.windowCapacity = static_cast<DWORD>(std::min<uint64_t>(kWindowSize, e.storedSize));
        record.windowCapacity = std::max<DWORD>(record.windowCapacity, kArchiveBlockBufferSize);
        record.window.reset(new (std::nothrow) BYTE[record.windowCapacity]);
        if (!record.window)
        {
            record.windowCapacity = 0;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(record.windowCapacity, end - offset));
    record.windowStart = offset;
    record.windowValid = 0;
    DWORD got = 0;
    if (!ReadAt(record.archive, record.window.get(), offset, want, &got))
        return nullptr;
    ScrambleBytes(record.window.get(), got);
    record.windowValid = got;
    if (got < count)
    {
        SetLastError(ERROR_HANDLE_EOF);
        return nullptr;
    }
    return record.window.get();
}

bool HarnelArchive::ReadNextBlock(OpenRecord& record, BYTE* npOut)
{
    const DirEntry& e = _directory[record.entry];
    const DWORD length = record.nextLength;
    const uint64_t end = uint64_t(e.dataOffset) + e.storedSize;
    // Position the reader after the current block whatever happens, so a
    // failure leaves a consistent position and a retry reads the same block.
    record.blockStart += record.blockLength;
    record.blockLength = 0;
    record.cursor = 0;
    if (length == 0 || length + 2 > kArchiveBlockBufferSize || uint64_t(record.nextOffset) + length + 2 > end)
    {
        SetLastError(ERROR_BAD_FORMAT);
        return false;
    }
    const BYTE* stored = StoredBytes(record, record.nextOffset, length + 2);
    if (!stored)
        return false;
    record.rawBlocks = stored[0] == kBlockTagRaw;
    return ExpandStoredBlock(record, stored, length, npOut);
}

// `stored` holds the next block (unscrambled) and the length after it. The
// block is expanded into the record, or with npOut straight into the caller's
// buffer (room for kArchiveBlockBufferSize bytes), where it counts as read.
bool HarnelArchive::ExpandStoredBlock(OpenRecord& record, const BYTE* stored, DWORD length, BYTE* npOut)
{
    WORD produced = DecompressBlock(npOut ? npOut : record.block, stored, length);
    if (produced == kBlockCorrupt)
    {
        SetLastError(ERROR_BAD_FORMAT);
        return false;
    }
    record.nextOffset += length + 2;
    record.nextLength = GetU16(stored + length);
    if (npOut)
        record.blockStart += produced;
    else
        record.blockLength = produced;
    return true;
}

// Raw blocks are read straight into the caller's buffer: the stored bytes
// from the next block on go to `out` with one positioned read (as many as it
// has room for, at most kRawRunBytes) and, where the room ends first, the few
// bytes after them to the record's tail buffer; the raw blocks found there are
// then unscrambled and moved down over their tags and lengths. The bytes
// delivered go to *npTook. A compressed block met on the way is expanded into
// the record (its blockLength tells). Nothing delivered and no block expanded:
// the next block does not fit into `room` or its length is refused; the caller
// reads it the ordinary way, which reports the error.
bool HarnelArchive::ReadRawRun(OpenRecord& record, BYTE* out, DWORD room, DWORD* npTook)
{
    *npTook = 0;
    // The current block is used up.
    record.blockStart += record.blockLength;
    record.blockLength = 0;
    record.cursor = 0;
    const DirEntry& e = _directory[record.entry];
    const uint64_t entryEnd = uint64_t(e.dataOffset) + e.storedSize;
    DWORD l = record.nextLength;
    if (l == 0 || l + 2 > kArchiveBlockBufferSize || uint64_t(record.nextOffset) + l + 2 > entryEnd || l - 1 > room)
        return true;

    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(entryEnd - record.nextOffset, kRawRunBytes));
    const DWORD head = std::min(want, room);
    const DWORD tail = std::min<DWORD>(want - head, sizeof(record.tail));
    DWORD headGot = 0, tailGot = 0;
    if (!ReadAt(record.archive, out, record.nextOffset, head, &headGot))
        return false;
    if (headGot == head && tail > 0 && !ReadAt(record.archive, record.tail, uint64_t(record.nextOffset) + head, tail, &tailGot))
        return false;
    // The stored bytes read: out[0, headGot) followed by tail[0, tailGot).
    const DWORD held = headGot + tailGot;
    auto plainAt = [&](DWORD i) {
        return static_cast<BYTE>((i < headGot ? out[i] : record.tail[i - headGot]) ^ kArchiveScrambleValue);
    };
    auto unscramble = [&](BYTE* to, DWORD from, DWORD count) {
        const DWORD inHead = from < headGot ? std::min(headGot - from, count) : 0;
        UnscrambleCopy(to, out + from, inHead);
        if (count > inHead)
            UnscrambleCopy(to + inHead, record.tail + (from + inHead - headGot), count - inHead);
    };

    // The block of stored length l at r; w bytes delivered before it.
    DWORD r = 0, w = 0;
    bool expanded = false;
    while (uint64_t(r) + l + 2 <= held)
    {
        if (plainAt(r) != kBlockTagRaw)
        {
            unscramble(record.stored, r, l + 2);
            record.rawBlocks = false;
            if (!ExpandStoredBlock(record, record.stored, l, nullptr))
                return false;
            expanded = true;
            break;
        }
        const DWORD payload = l - 1;
        if (payload > room - w)
            break;
        const BYTE next[2] = {plainAt(r + l), plainAt(r + l + 1)};
        // Writing below r + 1 never reaches bytes not yet moved.
        unscramble(out + w, r + 1, payload);
        w += payload;
        r += l + 2;
        record.nextOffset += l + 2;
        record.blockStart += payload;
        l = GetU16(next);
        record.nextLength = static_cast<WORD>(l);
        if (l == 0 || l + 2 > kArchiveBlockBufferSize)
            break;
    }
    if (r == 0 && !expanded && (headGot < head || tailGot < tail))
    {
        // The file ends before the entry's data does.
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    *npTook = w;
    return true;
}

bool HarnelArchive::ReadFile(HANDLE handle, void* npBuffer, DWORD count, DWORD* npRead)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (npRead)
        *npRead = 0;
    if (_writing)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    OpenRecord* record = FindOpenRecord(handle);
    if (!record)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (count && !npBuffer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const DWORD size = _directory[record->entry].size;
    BYTE* out = static_cast<BYTE*>(npBuffer);
    DWORD copied = 0;
    bool ok = true;
    while (copied < count)
    {
        const DWORD position = record->blockStart + record->cursor;
        if (position >= size)
            break;
        if (record->cursor >= record->blockLength)
        {
            if (record->nextLength == 0)
                break;
            // Blocks the caller takes whole skip the record's block buffer:
            // runs of raw blocks are read straight into its buffer, a
            // compressed block is expanded there.
            const DWORD room = std::min(count - copied, size - position);
            if (record->rawBlocks)
            {
                DWORD took = 0;
                if (!ReadRawRun(*record, out + copied, room, &took))
                {
                    ok = false;
                    break;
                }
                copied += took;
                if (took > 0 || record->blockLength > 0)
                    continue;
            }
            const DWORD before = record->blockStart + record->blockLength;
            if (!ReadNextBlock(*record, room >= kArchiveBlockBufferSize ? out + copied : nullptr))
            {
                ok = false;
                break;
            }
            copied += record->blockStart - before;
            continue;
        }
        DWORD n = std::min<DWORD>(record->blockLength - record->cursor, count - copied);
        n = std::min<DWORD>(n, size - position);
        std::memcpy(out + copied, record->block + record->cursor, n);
        record->cursor = static_cast<WORD>(record->cursor + n);
        copied += n;
    }
    if (npRead)
        *npRead = copied;
    return ok;
}

bool HarnelArchive::ReadWhole(HANDLE handle, std::vector<BYTE>& out, DWORD limit)
{
    out.clear();
    const DWORD size = GetFileSize(handle);
    if (size == kInvalidPosition)
        return false;
    if (size > limit)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // The buffer grows with the bytes that really arrive (at most doubling),
    // never to the size the directory claims before they do.
    constexpr size_t kFirstPiece = 64 * 1024;
    while (out.size() < size)
    {
        const size_t have = out.size();
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size - have, std::max(kFirstPiece, have)));
        try
        {
            out.resize(have + want);
        }
        catch (const std::bad_alloc&)
        {
            out.resize(have);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        DWORD got = 0;
        const bool ok = ReadFile(handle, out.data() + have, want, &got);
        out.resize(have + got);
        if (!ok)
            return false;
        if (got < want)
        {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
    }
    return true;
}

DWORD HarnelArchive::Seek(HANDLE handle, LONG distance, DWORD method)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (_writing)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return kInvalidPosition;
    }
    OpenRecord* record = FindOpenRecord(handle);
    if (!record)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return kInvalidPosition;
    }
    const DirEntry& e = _directory[record->entry];
    int64_t base;
    switch (method)
    {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = int64_t(record->blockStart) + record->cursor; break;
    case FILE_END: base = e.size; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return kInvalidPosition;
    }
    const int64_t target = base + distance;
    if (target < 0)
    {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return kInvalidPosition;
    }
    if (target >= int64_t(e.size))
    {
        record->blockStart = e.size;
        record->nextLength = 0;
        record->blockLength = 0;
        record->cursor = 0;
        return e.size;
    }
    if (target >= int64_t(record->blockStart) && target < int64_t(record->blockStart) + record->blockLength)
    {
        record->cursor = static_cast<WORD>(target - record->blockStart);
        return static_cast<DWORD>(target);
    }
    if (target < int64_t(record->blockStart))
        StartFirstBlock(*record);
    while (target >= int64_t(record->blockStart) + record->blockLength)
    {
        if (record->nextLength == 0)
        {
            // The blocks end before the size the directory gives.
            SetLastError(ERROR_BAD_FORMAT);
            return kInvalidPosition;
        }
        if (!ReadNextBlock(*record))
            return kInvalidPosition;
    }
    record->cursor = static_cast<WORD>(target - record->blockStart);
    return static_cast<DWORD>(target);
}

DWORD HarnelArchive::GetFileSize(HANDLE handle)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    OpenRecord* record = FindOpenRecord(handle);
    if (!record)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return kInvalidPosition;
    }
    const DirEntry& e = _directory[record->entry];
    if (_writing)
        return e.size + record->cursor;
    return e.size;
}

bool HarnelArchive::CloseFile(HANDLE handle)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    OpenRecord* record = FindOpenRecord(handle);
    if (!record)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (_writing)
    {
        if (handle != _writingHandle)
            return true;
        return FinishWrittenEntry(*record);
    }
    RemoveOpenRecord(handle);
    return true;
}

// ---- directory queries ---------------------------------------------------------------------

int HarnelArchive::FindEntry(const char* npFolder, const char* npName) const
{
    if (_directory.empty() || !npName)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    const bool noFolder = !npFolder || !*npFolder;
    int lo = 0, hi = static_cast<int>(_directory.size()) - 1;
    DWORD equalFolder = kInvalidPosition - 1;  // folder text already found equal
    while (lo <= hi)
    {
        int mid = lo + (hi - lo) / 2;
        const DirEntry& e = _directory[static_cast<size_t>(mid)];
        int c;
        if (e.folder == equalFolder)
            c = 0;
        else if (e.folder == kArchiveNoFolder)
            c = noFolder ? 0 : 1;
        else
            c = noFolder ? -1 : CompareFolders(npFolder, FolderText(e));
        if (c == 0)
        {
            equalFolder = e.folder;
            c = CompareNames(npName, NameText(e));
            if (c == 0)
                return mid;
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
}

int HarnelArchive::FindPath(const char* npPath) const
{
    if (!npPath || !*npPath)
        return -1;
    std::string folder;
    const char* name = SplitPath(npPath, folder);
    return FindEntry(folder.c_str(), name);
}

bool HarnelArchive::BelongsToFolder(DWORD index, const std::string& lowerPath, bool allowSubFolders) const
{
    const DirEntry& e = _directory[index];
    const char* folder = FolderText(e);
    if (CompareNames(folder ? folder : "", lowerPath.c_str()) == 0)
        return true;
    if (!allowSubFolders)
        return false;
    if (lowerPath.empty())
        return true;
    if (!folder)
        return false;
    std::string lower = LowerCopy(folder);
    return lower.size() > lowerPath.size() && lower.compare(0, lowerPath.size(), lowerPath) == 0 &&
           lower[lowerPath.size()] == '\\';
}

int HarnelArchive::FindFolder(const char* npPath, bool allowSubFolders) const
{
    const char* path = npPath ? npPath : "";
    // Lower bound on the folder name alone.
    size_t lo = 0, hi = _directory.size();
    while (lo < hi)
    {
        size_t mid = lo + (hi - lo) / 2;
        const char* folder = FolderText(_directory[mid]);
        int c;
        if (!folder)
            c = *path ? -1 : 0;
        else
            c = *path ? CompareFolders(folder, path) : 1;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= _directory.size())
        return -1;
    const char* folder = FolderText(_directory[lo]);
    if (CompareNames(folder ? folder : "", path) == 0)
        return static_cast<int>(lo);
    if (!allowSubFolders)
        return -1;
    std::string lowerPath = LowerCopy(path);
    if (lowerPath.size() > 259)
        lowerPath.resize(259);
    if (lowerPath.empty())
        return static_cast<int>(lo);
    if (!folder)
        return -1;
    std::string lower = LowerCopy(folder);
    if (lower.size() > 259)
        lower.resize(259);
    if (lower.size() > lowerPath.size() && lower.compare(0, lowerPath.size(), lowerPath) == 0 &&
        lower[lowerPath.size()] == '\\')
        return static_cast<int>(lo);
    return -1;
}

DWORD HarnelArchive::CountFolderEntries(const char* npPath) const
{
    if (!npPath)
        return static_cast<DWORD>(_directory.size());
    int first = FindFolder(npPath, true);
    if (first < 0)
        return 0;
    std::string lowerPath = LowerCopy(npPath);
    DWORD n = 0;
    for (size_t i = static_cast<size_t>(first); i < _directory.size(); ++i)
    {
        if (!BelongsToFolder(static_cast<DWORD>(i), lowerPath, true))
            break;
        ++n;
    }
    return n;
}

const HarnelArchive::DirEntry* HarnelArchive::GetEntry(DWORD index) const
{
    return index < _directory.size() ? &_directory[index] : nullptr;
}

const char* HarnelArchive::GetEntryFolder(DWORD index) const
{
    return index < _directory.size() ? FolderText(_directory[index]) : nullptr;
}

const char* HarnelArchive::GetEntryName(DWORD index) const
{
    return index < _directory.size() ? NameText(_directory[index]) : nullptr;
}

// ---- writing -------------------------------------------------------------------------------

void HarnelArchive::SortDirectory()
{
    // The entry being written (if any) is found again by its data offset,
    // which no other entry shares (every entry takes at least its end marker).
    OpenRecord* writing = FindOpenRecord(_writingHandle);
    const DWORD writingOffset = writing ? _directory[writing->entry].dataOffset : 0;
    std::stable_sort(_directory.begin(), _directory.end(),
                     [this](const DirEntry& a, const DirEntry& b) { return CompareEntries(a, b, true) < 0; });
    if (writing)
        for (size_t i = 0; i < _directory.size(); ++i)
            if (_directory[i].dataOffset == writingOffset)
                writing->entry = static_cast<DWORD>(i);
}

bool HarnelArchive::WriteScrambled(const void* npData, DWORD size)
{
    if (size == 0)
        return true;
    if (_writeEnd + size > 0xFFFFFFFFull)
    {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    std::vector<BYTE> copy(static_cast<const BYTE*>(npData), static_cast<const BYTE*>(npData) + size);
    ScrambleBytes(copy.data(), copy.size());
    DWORD written = 0;
    HANDLE file = _files.back();
    if (!::WriteFile(file, copy.data(), size, &written, nullptr) || written != size)
    {
        if (GetLastError() == 0)
            SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    _writeEnd += size;
    return true;
}

bool HarnelArchive::WriteFile(HANDLE handle, const void* npData, DWORD count, DWORD* npWritten)
{
    if (!_writing || handle == INVALID_HANDLE_VALUE || handle != _writingHandle)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    OpenRecord* record = FindOpenRecord(handle);
    if (!record)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (npWritten)
        *npWritten = 0;
    if (count && !npData)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const BYTE* in = static_cast<const BYTE*>(npData);
    DWORD taken = 0;
    while (taken < count)
    {
        if (record->cursor >= kArchiveBlockCapacity && !FlushBlock(*record))
            return false;
        DWORD n = std::min<DWORD>(kArchiveBlockCapacity - record->cursor, count - taken);
        std::memcpy(record->block + record->cursor, in + taken, n);
        record->cursor = static_cast<WORD>(record->cursor + n);
        taken += n;
        if (npWritten)
            *npWritten += n;
    }
    return true;
}

bool HarnelArchive::FlushBlock(OpenRecord& record)
{
    DirEntry& e = _directory[record.entry];
    const DWORD n = record.cursor;
    if (uint64_t(e.size) + n > 0xFFFFFFFFull)
    {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    const WORD length = CompressBlock(record, n);
    PutU16(record.stored, length);
    // Leave room for the end marker and the tables within 32-bit offsets.
    if (_writeEnd + length + 2 + 2 > 0xFFFFFFFFull)
    {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    ScrambleBytes(record.stored, length + 2u);
    DWORD written = 0;
    if (!::WriteFile(_files.back(), record.stored, length + 2u, &written, nullptr) || written != length + 2u)
    {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    _writeEnd += length + 2u;
    if (e.size == 0)
        e.firstBlockLength = length;
    e.size += n;
    e.storedSize += length + 2u;
    record.cursor = 0;
    return true;
}

bool HarnelArchive::FinishWrittenEntry(OpenRecord& record)
{
    if (record.cursor > 0 && !FlushBlock(record))
        return false;
    const BYTE marker[2] = {0, 0};
    if (!WriteScrambled(marker, 2))
    {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    DirEntry& e = _directory[record.entry];
    e.storedSize += 2;
    _largest = std::max(_largest, e.size);
    _writingHandle = INVALID_HANDLE_VALUE;
    RemoveOpenRecord(record.handle);
    return true;
}

bool HarnelArchive::WriteTables()
{
    bool ok = true;
    std::vector<BYTE> dir(_directory.size() * kArchiveDirEntrySize);
    for (size_t i = 0; i < _directory.size(); ++i)
    {
        const DirEntry& e = _directory[i];
        BYTE* p = dir.data() + i * kArchiveDirEntrySize;
        PutU32(p, e.folder);
        PutU32(p + 4, e.name);
        PutU32(p + 8, e.size);
        PutU32(p + 12, e.storedSize);
        PutU32(p + 16, e.dataOffset);
        PutU16(p + 20, e.firstBlockLength);
        PutU16(p + 22, 0);
    }
    ok = WriteScrambled(dir.data(), static_cast<DWORD>(dir.size())) && ok;
    ok = WriteScrambled(_folderNames.data(), static_cast<DWORD>(_folderNames.size())) && ok;
    ok = WriteScrambled(_fileNames.data(), static_cast<DWORD>(_fileNames.size())) && ok;
    BYTE trailer[kArchiveTrailerSize];
    PutU32(trailer, static_cast<uint32_t>(_directory.size()));
    PutU32(trailer + 4, static_cast<uint32_t>(_folderNames.size()));
    PutU32(trailer + 8, static_cast<uint32_t>(_fileNames.size()));
    PutU32(trailer + 12, _largest);
    ok = WriteScrambled(trailer, sizeof(trailer)) && ok;
    return ok;
}

// ---- logging -------------------------------------------------------------------------------

void LogFormat(const char* npFormat, ...)
{
    if (!npFormat)
        return;
    char line[1024];
    va_list args;
    va_start(args, npFormat);
    std::vsnprintf(line, sizeof(line), npFormat, args);
    va_end(args);
    ErrorLog::WriteLine(line);
}
