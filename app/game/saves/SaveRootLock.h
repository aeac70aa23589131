// The save root is shared by every game the player runs at once (a server
// and its client, two windows): one may be writing a save into it while
// another starts. What a game leaves in the root is removed or settled only
// when it is provably abandoned, through a lock file in the root (".lock",
// a name no save can have):
//   - byte 0 is held shared by each game that uses the root, from its start
//     (or its first save) to its end. A game that finds no other holder
//     holds it alone while it removes the folders saves were written into
//     but never handed on: no running game is writing them.
//   - byte 1 is held alone while a game changes the save folders: a save's
//     commit, and the settling of an interrupted one. A temporary or
//     set-aside folder seen while holding it belongs to no commit that runs.
// The locks are the system's open-file-description locks: they end with the
// game, even a killed one, and two games in one process exclude each other
// as two processes do. Where the root cannot be locked (a file system
// without locks, a lock file that is not a plain file), no game is ever
// known to be alone, and commits and their settling run unguarded.
#pragma once

#include <string>

class SaveRootLock {
public:
    SaveRootLock() = default;
    ~SaveRootLock() { Release(); }
    SaveRootLock(const SaveRootLock&) = delete;
    SaveRootLock& operator=(const SaveRootLock&) = delete;

    // Holds the root (a path ending in a separator) as used by this game; a
    // hold on another root ends. False when the root cannot be locked.
    bool Use(const std::string& root);
    // When no other game uses the held root, makes the hold exclusive until
    // Share (a game that starts meanwhile waits) and returns true.
    bool HoldAlone();
    void Share();
    void Release();

private:
    std::string root;
    int fd = -1;
};

// The lock of the save folders' changes, held from construction to
// destruction when it was granted.
class SaveRootChange {
public:
    // With wait, waits for another game's change to end; without, is not
    // granted while one runs.
    SaveRootChange(const std::string& root, bool wait);
    ~SaveRootChange();
    SaveRootChange(const SaveRootChange&) = delete;
    SaveRootChange& operator=(const SaveRootChange&) = delete;

    // Whether the change may go ahead: the lock is held, or the root cannot
    // be locked at all.
    bool Granted() const { return granted; }

private:
    int fd = -1;
    bool granted = false;
};
