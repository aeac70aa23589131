// The save root, held open while the game changes its folders.
//
// Its folders are reached by their one name right under it (openat,
// renameat, unlinkat), never through a path built from a name, so that no
// name listed there (one holding a backslash or "..", which a received save
// folder unpacked into the root may bring) and no link leads anywhere else.
// A name that is no plain name (empty, ".", "..", or holding "/" or "\")
// is refused. Names are found as the file layer finds them: the exact name
// when it is there, otherwise the smallest name in byte order that matches
// it without regard to case.
#pragma once

#include <string>
#include <vector>

struct stat;

class SaveRootFolder {
public:
    // The folder of that game path (followed, as the player may have put
    // the save root elsewhere); not open when it cannot be opened.
    explicit SaveRootFolder(const std::string& root);
    ~SaveRootFolder();
    SaveRootFolder(const SaveRootFolder&) = delete;
    SaveRootFolder& operator=(const SaveRootFolder&) = delete;

    bool IsOpen() const { return fd >= 0; }
    // The game path it was opened with.
    const std::string& Path() const { return path; }

    // Whether the name is there (a link too).
    bool Exists(const std::string& name) const;
    // Whether the name is a folder, not a link to one.
    bool IsRealFolder(const std::string& name) const;
    // Renames a folder of the root; errno tells why it could not.
    bool Move(const std::string& from, const std::string& to) const;
    // Exchanges two folders in one step. False with `unsupported` set when
    // the file system cannot do it (nothing changed).
    bool Exchange(const std::string& a, const std::string& b, bool* npUnsupported) const;
    // Deletes what a folder holds but its sub-folders, then the folder
    // (when that leaves it empty). Only a real folder: a link is never
    // followed, and a link inside goes as a link.
    void RemoveFolder(const std::string& name) const;
    // Removes what is left of an old save folder: its sub-folders (which a
    // save leaves alone) move into the save that replaced it, then its files
    // and the folder itself go.
    void RetireOldSaveFolder(const std::string& old, const std::string& save) const;
    // The real folders of the root (no links) whose names start with the
    // prefix, without it.
    std::vector<std::string> LeftoverNames(const char* npPrefix) const;

private:
    bool Stat(const std::string& name, struct stat* npInfo) const;
    // A real folder of the root, opened; -1 when it is none.
    int OpenFolder(const std::string& name) const;

    std::string path;
    int fd;
};
