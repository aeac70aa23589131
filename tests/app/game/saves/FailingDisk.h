// A disk that refuses what is written below one folder, as a full or a
// failing disk does: write and pwrite fail with one error number, fsync and
// fdatasync with another, for the files and folders below it. The test
// program's own definitions of those calls stand in front of the C library
// (as a preloaded library's would) and pass every other call through.
#pragma once

#include <string>

namespace savekit {

class FailingDisk {
public:
    // An error number of 0 lets those calls through.
    FailingDisk(const std::string& folder, int writeError, int syncError);
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // The calls refused so far.
    static int Refused();
};

} // namespace savekit
