// Shared pieces of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzz {

// A scratch file for targets whose code under test reads from a path. It is
// made once per process under /tmp (named after the target's tag) and removed
// when the process ends; each input overwrites it.
class ScratchFile
{
public:
    explicit ScratchFile(const char* tag) : path_(std::string("/tmp/tm_fuzz_") + tag + "_XXXXXX")
    {
        int fd = mkstemp(path_.data());
        if (fd >= 0)
            close(fd);
    }
    ~ScratchFile() { unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return path_; }
    const char* CPath() const { return path_.c_str(); }

    // Replaces the file's contents with the input; false when it cannot be written.
    bool Write(const uint8_t* data, size_t size) const
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr)
            return false;
        if (size != 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
        return true;
    }

private:
    std::string path_;
};

} // namespace fuzz
