/*
 * Writes, lists, checks and unpacks archives on top of HarnelArchive. PackFolder reads a folder
 * into memory and hands the files to WriteArchive, which sorts them and refuses duplicates before
 * it creates the archive. The reading functions each open the archive anew and keep no state
 * between calls; those that go through it whole walk its directory by index. Failure is a false
 * result with a text in the optional error string. ExtractArchive alone goes on after a bad entry,
 * and reports the first failure.
 */
#include "tools/kit/foundation/ArchiveKit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/Archive/HarnelArchive.h"

namespace kit {

namespace {

// npError may be null for callers that want the result alone; npOut in the functions below may
// not.
void SetError(std::string* npError, const std::string& text)
{
    if (npError)
        *npError = text;
}

std::string CannotRead(const std::string& archivePath, DWORD err)
{
    if (err == ERROR_BAD_FORMAT)
        return "\"" + archivePath + "\" is not an archive or is damaged";
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
        return "\"" + archivePath + "\" does not exist";
    return "cannot read \"" + archivePath + "\" (error " + std::to_string(err) + ")";
}

// Splits an entry path into its components at backslashes.
std::vector<std::string> Components(const std::string& path)
{
    // A leading, trailing or doubled backslash yields an empty component, and an empty path yields
    // a single one. IsSafeEntryPath relies on this to refuse such paths.
    std::vector<std::string> parts;
    std::string current;
    for (char c : path)
    {
        if (c == '\\')
        {
            parts.push_back(current);
            current.clear();
        }
        else
            current.push_back(c);
    }
    parts.push_back(current);
    return parts;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // write may take fewer bytes than asked, so the loop goes on with the rest, and a call
        // broken off by a signal is repeated. A result of 0 counts as failure, since the loop
        // might otherwise not end.
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Accepts "Data\main.itm" and refuses "..\x", "\x" and "a/b". ExtractArchive joins the components
// with slashes, so a slash inside one would add a folder level, and a zero byte would cut the path
// short in the system calls.
bool IsSafeEntryPath(const std::string& entryPath)
{
    if (entryPath.empty())
        return false;
    for (const std::string& part : Components(entryPath))
    {
        if (part.empty() || part == "." || part == "..")
            return false;
        if (part.find('/') != std::string::npos || part.find('\0') != std::string::npos)
            return false;
    }
    return true;
}

bool WriteArchive(const std::string& archivePath, const std::vector<ArchiveFile>& files, std::string* npError)
{
    struct Item
    {
        std::string folder;
        std::string name;
        const ArchiveFile* file;
    };
    std::vector<Item> items;
    items.reserve(files.size());
    for (const ArchiveFile& f : files)
    {
        std::string folder;
        const char* name = HarnelArchive::SplitPath(f.path.c_str(), folder);
        if (!*name)
        {
            SetError(npError, "entry path without a file name: \"" + f.path + "\"");
            return false;
        }
        // The size is cast to a 32-bit DWORD when the entry is written; the limit keeps that cast
        // from losing bits.
        if (f.data.size() > 0xFFFFFFF0ull)
        {
            SetError(npError, "file too large for an archive: \"" + f.path + "\"");
            return false;
        }
        items.push_back({folder, name, &f});
    }
    // Orders by folder, then by name. Entries without a folder come first, so "z.txt" stands
    // before "Data\a.txt"; CompareNames is asked about folders only when both have one.
    auto compare = [](const Item& a, const Item& b) {
        int c;
        if (a.folder.empty() || b.folder.empty())
            c = a.folder.empty() == b.folder.empty() ? 0 : (a.folder.empty() ? -1 : 1);
        else
            c = HarnelArchive::CompareNames(a.folder.c_str(), b.folder.c_str());
        return c != 0 ? c : HarnelArchive::CompareNames(a.name.c_str(), b.name.c_str());
    };
    // Sorting brings equal paths side by side, so comparing neighbours finds a clash. Being
    // stable, it keeps the caller's order for equal paths, and the message names them in that
    // order.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return compare(a, b) < 0; });
    for (size_t i = 1; i < items.size(); ++i)
        if (compare(items[i - 1], items[i]) == 0)
        {
            SetError(npError, "two entries with the same path (letter case is ignored): \"" + items[i - 1].file->path +
                                  "\" and \"" + items[i].file->path + "\"");
            return false;
        }

    HarnelArchive archive;
    // Opened only once the whole list has passed, so a refused list leaves a file already at this
    // path as it was.
    DWORD err = archive.OpenArchive(archivePath.c_str(), GENERIC_WRITE);
    if (err != 0)
    {
        SetError(npError, "cannot create \"" + archivePath + "\" (error " + std::to_string(err) + ")");
        return false;
    }
    for (const Item& item : items)
    {
        HANDLE h = archive.OpenEntry(item.folder.c_str(), item.name.c_str(), GENERIC_WRITE);
        if (h == INVALID_HANDLE_VALUE)
        {
            SetError(npError, "cannot add \"" + item.file->path + "\"");
            archive.CloseArchives();
            return false;
        }
        const std::string& data = item.file->data;
        DWORD written = 0;
        bool ok = archive.WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written) &&
                  written == data.size();
        // CloseFile stands first so that it runs even after a failed write.
        ok = archive.CloseFile(h) && ok;
        if (!ok)
        {
            SetError(npError, "cannot write \"" + item.file->path + "\" into \"" + archivePath + "\"");
            archive.CloseArchives();
            return false;
        }
    }
    archive.SortDirectory();
    // A failure to write the directory shows up only here, so the archive counts as written only
    // when closing succeeds.
    if (!archive.CloseArchives())
    {
        SetError(npError, "cannot write the directory of \"" + archivePath + "\"");
        return false;
    }
    return true;
}

bool PackFolder(const std::string& folder, const std::string& archivePath, std::string* npError)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
    {
        SetError(npError, "not a folder: \"" + folder + "\"");
        return false;
    }
    std::vector<ArchiveFile> files;
    const fs::path root = fs::path(folder);
    // The archive being written may lie inside the folder; it is not packed.
    const fs::path out = fs::weakly_canonical(fs::path(archivePath), ec);
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec))
    {
        if (ec)
            break;
        // Folders get no entry of their own, so an empty one is lost. A link to a file is packed
        // as that file, while the iterator does not enter linked folders.
        if (!it->is_regular_file(ec))
            continue;
        if (fs::weakly_canonical(it->path(), ec) == out)
            continue;
        std::string relative = fs::relative(it->path(), root, ec).generic_string();
        // A backslash is allowed in file names here but separates folders in an archive: a file
        // "a\b" could not be told from "b" in a folder "a".
        if (relative.find('\\') != std::string::npos)
        {
            SetError(npError, "a file name holds a backslash: \"" + relative + "\"");
            return false;
        }
        std::replace(relative.begin(), relative.end(), '/', '\\');
        std::ifstream in(it->path(), std::ios::binary);
        if (!in)
        {
            SetError(npError, "cannot read \"" + it->path().string() + "\"");
            return false;
        }
        files.push_back({relative, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
    }
    // An iterator that fails turns into the end iterator, so a listing cut short leaves the loop
    // like a complete one; only ec tells them apart.
    if (ec)
    {
        SetError(npError, "cannot list \"" + folder + "\": " + ec.message());
        return false;
    }
    return WriteArchive(archivePath, files, npError);
}

bool ListArchive(const std::string& archivePath, std::vector<ArchiveListing>* npOut, std::string* npError)
{
    HarnelArchive archive;
    DWORD err = archive.OpenArchive(archivePath.c_str(), GENERIC_READ);
    if (err != 0)
    {
        SetError(npError, CannotRead(archivePath, err));
        return false;
    }
    // Cleared only after the archive has opened; a failed call leaves the caller's list as it was.
    npOut->clear();
    for (DWORD i = 0; i < archive.CountFolderEntries(nullptr); ++i)
    {
        const HarnelArchive::DirEntry* e = archive.GetEntry(i);
        const char* folder = archive.GetEntryFolder(i);
        ArchiveListing item;
        item.path = folder ? std::string(folder) + "\\" + archive.GetEntryName(i) : archive.GetEntryName(i);
        item.size = e->size;
        item.storedSize = e->storedSize;
        npOut->push_back(item);
    }
    return true;
}

bool CheckArchive(const std::string& archivePath, std::string* npError)
{
    HarnelArchive archive;
    DWORD err = archive.OpenArchive(archivePath.c_str(), GENERIC_READ);
    if (err != 0)
    {
        SetError(npError, CannotRead(archivePath, err));
        return false;
    }
    std::vector<BYTE> bytes;
    const DWORD count = archive.CountFolderEntries(nullptr);
    for (DWORD i = 0; i < count; ++i)
    {
        const char* folder = archive.GetEntryFolder(i);
        const std::string path =
            folder ? std::string(folder) + "\\" + archive.GetEntryName(i) : std::string(archive.GetEntryName(i));
        const DWORD size = archive.GetEntry(i)->size;
        HANDLE h = archive.OpenByIndex(static_cast<int>(i));
        bool whole = h != INVALID_HANDLE_VALUE;
        if (whole)
        {
            bytes.clear();
            // A successful read is not enough: the length must also match the size in the
            // directory.
            whole = archive.ReadWhole(h, bytes) && bytes.size() == size;
            archive.CloseFile(h);
        }
        if (!whole)
        {
            SetError(npError, "\"" + archivePath + "\" is damaged: its entry \"" + path + "\" cannot be read");
            return false;
        }
    }
    return true;
}

bool ReadArchiveEntry(const std::string& archivePath, const std::string& entryPath, std::string* npOut,
                      std::string* npError)
{
    HarnelArchive archive;
    DWORD err = archive.OpenArchive(archivePath.c_str(), GENERIC_READ);
    if (err != 0)
    {
        SetError(npError, CannotRead(archivePath, err));
        return false;
    }
    HANDLE h = archive.OpenFile(entryPath.c_str(), GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE)
    {
        SetError(npError, "no entry \"" + entryPath + "\"");
        return false;
    }
    std::vector<BYTE> bytes;
    bool ok = archive.ReadWhole(h, bytes);
    archive.CloseFile(h);
    // Filled even when the read failed, so the content counts only if the result is true.
    npOut->assign(bytes.begin(), bytes.end());
    if (!ok)
        SetError(npError, "entry \"" + entryPath + "\" is damaged");
    return ok;
}

bool ExtractArchive(const std::string& archivePath, const std::string& folder, std::string* npError)
{
    HarnelArchive archive;
    DWORD err = archive.OpenArchive(archivePath.c_str(), GENERIC_READ);
    if (err != 0)
    {
        SetError(npError, CannotRead(archivePath, err));
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat info;
    // The result of create_directories is not looked at; this test decides. stat follows links, so
    // the target folder itself may be one, unlike the folders below it.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        SetError(npError, "cannot create the folder \"" + folder + "\"");
        return false;
    }

    bool allOk = true;
    std::string firstError;
    auto fail = [&](const std::string& text) {
        if (allOk)
            firstError = text;
        allOk = false;
    };
    std::vector<BYTE> buffer;
    for (DWORD i = 0; i < archive.CountFolderEntries(nullptr); ++i)
    {
        const char* entryFolder = archive.GetEntryFolder(i);
        const std::string path =
            entryFolder ? std::string(entryFolder) + "\\" + archive.GetEntryName(i) : archive.GetEntryName(i);
        if (!IsSafeEntryPath(path))
        {
            fail("refused entry \"" + path + "\": its path leaves the folder");
            continue;
        }
        // Make the folders one by one, never through a link.
        std::vector<std::string> parts = Components(path);
        std::string target = folder;
        bool placed = true;
        // Stops before the last component, the file name: "Data\Maps\a.bin" makes "Data", then
        // "Data/Maps".
        for (size_t p = 0; p + 1 < parts.size(); ++p)
        {
            target += "/" + parts[p];
            // lstat looks at the link itself, so a link to a folder is no folder here and the
            // entry is refused.
            if (::lstat(target.c_str(), &info) == 0)
            {
                if (!S_ISDIR(info.st_mode))
                {
                    placed = false;
                    break;
                }
            }
            else if (::mkdir(target.c_str(), 0777) != 0)
            {
                placed = false;
                break;
            }
        }
        if (!placed)
        {
            fail("refused entry \"" + path + "\": cannot make its folder inside \"" + folder + "\"");
            continue;
        }
        target += "/" + parts.back();

        // Read in full before the target is opened, because O_TRUNC would empty an existing file
        // even for a damaged entry.
        HANDLE h = archive.OpenByIndex(static_cast<int>(i));
        bool read = h != INVALID_HANDLE_VALUE && archive.ReadWhole(h, buffer);
        if (h != INVALID_HANDLE_VALUE)
            archive.CloseFile(h);
        if (!read)
        {
            fail("entry \"" + path + "\" is damaged");
            continue;
        }
        // O_NOFOLLOW makes the open fail if the last component is a link, which the loop above has
        // not looked at.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            fail("cannot write \"" + target + "\": " + std::strerror(errno));
            continue;
        }
        bool written = WriteAll(fd, reinterpret_cast<const char*>(buffer.data()), buffer.size());
        // close can report a write error that came late, and it stands first so that the
        // descriptor is closed after a failed write too.
        written = ::close(fd) == 0 && written;
        if (!written)
            fail("cannot write \"" + target + "\"");
    }
    if (!allOk)
        SetError(npError, firstError);
    return allOk;
}

} // namespace kit
