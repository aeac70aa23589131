/*
 * Works on the entries of one folder through a descriptor opened in the constructor and closed in
 * the destructor. Each public method that takes a name first refuses one that is not plain, then
 * resolves its letter case with EntryName and hands the result to an *at system call. Retiring an
 * old folder builds on the same helpers: its sub-folders are moved out first, then RemoveFolder
 * deletes the files and tries to delete the folder itself.
 */
#include "app/game/saves/SaveRootFolder.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/StrUtil.h"
#include "platform/files/Files.h"

namespace {

// A name that stands for itself right under a folder: no path to parse.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The names a folder (held open) lists, but "." and "..".
std::vector<std::string> ListEntries(int folder)
{
    std::vector<std::string> names;
    // Opened anew: a copy of the descriptor would share its place in the
    // listing.
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    // On success the stream owns the descriptor and closedir closes it; only a failure leaves it
    // to be closed here.
    DIR* entries = fdopendir(listing);
    if (!entries) {
        close(listing);
        return names;
    }
    while (const dirent* entry = readdir(entries))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(entries);
    return names;
}

// The entry of a folder (held open) that a plain name finds (see the top of
// the header); the name itself when none does.
std::string EntryName(int folder, const std::string& name)
{
    struct stat info;
    // Links are not followed, so even a link whose target is gone counts as an exact match.
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    std::string best;
    // With "SAVE" and "save" listed, asking for "Save" gives "SAVE", whatever order the listing
    // has, because "A" sorts before "a".
    for (const std::string& entry : ListEntries(folder))
        if (StrCmpI(entry.c_str(), name.c_str()) == 0 && (best.empty() || entry < best))
            best = entry;
    // Falling back to the name itself lets a rename use it as a new target, and makes a lookup
    // fail with ENOENT.
    return best.empty() ? name : best;
}

// Deletes what a folder (held open) holds but its sub-folders.
void EmptyFolder(int folder)
{
    for (const std::string& name : ListEntries(folder)) {
        struct stat info;
        // A link to a folder is not a directory here, so the link is unlinked and its target keeps
        // its contents.
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
            unlinkat(folder, name.c_str(), 0);
    }
}

} // namespace

SaveRootFolder::SaveRootFolder(const std::string& root)
    : path(root), fd(open(ResolvePath(root.c_str()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

SaveRootFolder::~SaveRootFolder()
{
    if (fd >= 0)
        close(fd);
}

bool SaveRootFolder::Stat(const std::string& name, struct stat* npInfo) const
{
    return IsOpen() && IsPlainName(name) && fstatat(fd, EntryName(fd, name).c_str(), npInfo, AT_SYMLINK_NOFOLLOW) == 0;
}

int SaveRootFolder::OpenFolder(const std::string& name) const
{
    if (!IsOpen() || !IsPlainName(name))
        return -1;
    // O_NOFOLLOW together with O_DIRECTORY makes the open fail on a link, so callers only ever
    // empty a folder that lies in the root itself.
    return openat(fd, EntryName(fd, name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool SaveRootFolder::Exists(const std::string& name) const
{
    struct stat info;
    return Stat(name, &info);
}

bool SaveRootFolder::IsRealFolder(const std::string& name) const
{
    struct stat info;
    return Stat(name, &info) && S_ISDIR(info.st_mode);
}

bool SaveRootFolder::Move(const std::string& from, const std::string& to) const
{
    if (!IsOpen() || !IsPlainName(from) || !IsPlainName(to))
        return false;
    // The target is resolved too: moving to "auto" while "Auto" exists aims at "Auto" instead of
    // making a second folder that differs only in case. renameat replaces an existing folder only
    // when that one is empty.
    const std::string source = EntryName(fd, from), target = EntryName(fd, to);
    return renameat(fd, source.c_str(), fd, target.c_str()) == 0;
}

bool SaveRootFolder::Exchange(const std::string& a, const std::string& b, bool* npUnsupported) const
{
    *npUnsupported = false;
    if (!IsOpen() || !IsPlainName(a) || !IsPlainName(b))
        return false;
    const std::string first = EntryName(fd, a), second = EntryName(fd, b);
    // RENAME_EXCHANGE needs both names to exist, and neither is missing at any moment in between.
    if (renameat2(fd, first.c_str(), fd, second.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    *npUnsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOTSUP;
    return false;
}

void SaveRootFolder::RemoveFolder(const std::string& name) const
{
    const int folder = OpenFolder(name);
    if (folder < 0)
        return;
    EmptyFolder(folder);
    close(folder);
    // Fails without harm while sub-folders remain, so a folder that still holds some stays in the
    // root with them.
    unlinkat(fd, EntryName(fd, name).c_str(), AT_REMOVEDIR);
}

void SaveRootFolder::RetireOldSaveFolder(const std::string& old, const std::string& save) const
{
    const int from = OpenFolder(old);
    if (from < 0)
        return;
    if (const int to = OpenFolder(save); to >= 0) {
        for (const std::string& name : ListEntries(from)) {
            // A sub-folder, or a link to one (which moves as a link).
            struct stat info;
            // Flags of 0 follow links, so a link to a folder passes as well. Files and links
            // without a target are skipped and go with RemoveFolder below.
            if (fstatat(from, name.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
                continue;
            // Moves only when the new save has no entry of that name in any letter case: an old
            // "Mods" stays behind when the save holds "mods". Any error but ENOENT also leaves it,
            // since the name may then be taken.
            if (fstatat(to, EntryName(to, name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                renameat(from, name.c_str(), to, name.c_str());
        }
        close(to);
    }
    close(from);
    // Runs even when the save could not be opened; real sub-folders that were not moved then keep
    // the old folder in place.
    RemoveFolder(old);
}

std::vector<std::string> SaveRootFolder::LeftoverNames(const char* npPrefix) const
{
    std::vector<std::string> names;
    if (!IsOpen())
        return names;
    const size_t length = std::strlen(npPrefix);
    // The prefix is compared with letter case, unlike lookups by name. With the prefix "tmp_", a
    // folder "tmp_Auto" gives "Auto", and one named exactly "tmp_" gives an empty string.
    for (const std::string& name : ListEntries(fd))
        if (name.compare(0, length, npPrefix) == 0 && IsRealFolder(name))
            names.push_back(name.substr(length));
    return names;
}
