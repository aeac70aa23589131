#include "app/game/saves/SaveRootLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/Files.h"

namespace {

constexpr const char* kLockName = ".lock";
constexpr off_t kUseByte = 0;
constexpr off_t kChangeByte = 1;

// The root's lock file, opened for locking; -1 when it cannot be made or is
// not a plain file (a link is never followed).
int OpenLockFile(const std::string& root)
{
    const std::string path = ResolvePath((root + kLockName).c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sets the lock of one byte (F_RDLCK, F_WRLCK or F_UNLCK); the errno of the
// failure, or 0.
int LockByte(int fd, off_t byte, short type, bool wait)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

bool IsHeldByAnother(int error) { return error == EAGAIN || error == EACCES; }

} // namespace

bool SaveRootLock::Use(const std::string& npRoot)
{
    if (fd >= 0 && npRoot == root)
        return true;
    Release();
    fd = OpenLockFile(npRoot);
    if (fd < 0)
        return false;
    // Another game holds the byte alone only while it looks whether it is
    // alone, and waits for nothing meanwhile.
    if (LockByte(fd, kUseByte, F_RDLCK, true) != 0) {
        Release();
        return false;
    }
    root = npRoot;
    return true;
}

bool SaveRootLock::HoldAlone() { return fd >= 0 && LockByte(fd, kUseByte, F_WRLCK, false) == 0; }

void SaveRootLock::Share()
{
    if (fd >= 0)
        LockByte(fd, kUseByte, F_RDLCK, false); // always granted to the only holder
}

void SaveRootLock::Release()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
    root.clear();
}

SaveRootChange::SaveRootChange(const std::string& root, bool wait)
{
    fd = OpenLockFile(root);
    if (fd < 0) {
        granted = true; // nothing to lock with
        return;
    }
    const int error = LockByte(fd, kChangeByte, F_WRLCK, wait);
    if (error != 0) {
        close(fd);
        fd = -1;
        granted = !IsHeldByAnother(error); // a file system without locks
        return;
    }
    granted = true;
}

SaveRootChange::~SaveRootChange()
{
    if (fd >= 0)
        close(fd);
}
