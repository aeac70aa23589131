// Making, listing and unpacking archives with the engine's own writer and
// reader. Used by the hnpk tool and by tests that need data archives.
//
// Entry paths use backslashes ("Data\main.itm"); a path without one has no
// folder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit {

struct ArchiveFile
{
    std::string path;  // entry path with backslashes
    std::string data;
};

struct ArchiveListing
{
    std::string path;
    uint32_t size = 0;
    uint32_t storedSize = 0;
};

// Writes an archive of the files (replacing `archivePath`), sorted as readers
// need it; the data is laid out in directory order so a folder's files are
// neighbours. Two paths equal without regard to case are refused.
bool WriteArchive(const std::string& archivePath, const std::vector<ArchiveFile>& files, std::string* npError = nullptr);

// Packs every regular file below `folder` (recursively) into an archive; the
// entry paths are relative to the folder, with backslashes.
bool PackFolder(const std::string& folder, const std::string& archivePath, std::string* npError = nullptr);

// The directory of an archive, in its (sorted) order.
bool ListArchive(const std::string& archivePath, std::vector<ArchiveListing>* npOut, std::string* npError = nullptr);

// Whether an archive file opens and the engine's reader reads every entry
// to its end (a directory that reads is not enough: a block of an entry may
// be damaged). False with what failed in *npError.
bool CheckArchive(const std::string& archivePath, std::string* npError = nullptr);

// Reads one entry of an archive file.
bool ReadArchiveEntry(const std::string& archivePath, const std::string& entryPath, std::string* npOut,
                      std::string* npError = nullptr);

// Writes every entry below `folder` (created when missing). An entry whose
// path would leave the folder (empty, "." or ".." components, slashes, a
// component that is a link or not a folder on disk) is refused and nothing is
// written for it; the result is then false, the other entries are written.
bool ExtractArchive(const std::string& archivePath, const std::string& folder, std::string* npError = nullptr);

// Whether an entry path is safe to turn into a relative file path.
bool IsSafeEntryPath(const std::string& entryPath);

} // namespace kit
