// Shared pieces of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fuzz {

// Replaces the contents of the file at npPath with the input; false when it
// cannot be written whole.
inline bool WriteInputFile(const char* npPath, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(npPath, "wb");
    if (f == nullptr)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The fuzz process's game folder: a fresh folder under $TMPDIR (or /tmp),
// made the working folder on first use and removed with everything in it
// when the process ends. The game opens its loose data files only inside its
// folder, so targets name their scratch files relative to it. (A process
// that crashes leaves it behind; scripts/fuzz.sh runs every target with a
// TMPDIR of its own that it removes afterwards.)
class GameFolder
{
public:
    // Its absolute path; empty when it could not be made.
    static const char* Path()
    {
        static const bool made = Make();
        (void)made;
        return path_;
    }

private:
    static bool Make()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(path_, sizeof path_, "%s/tm_fuzz_XXXXXX", tmp && *tmp ? tmp : "/tmp");
        if (mkdtemp(path_) == nullptr) {
            path_[0] = 0;
            return false;
        }
        std::error_code ignored;
        std::filesystem::current_path(path_, ignored);
        std::atexit(Remove);
        return true;
    }
    static void Remove()
    {
        std::error_code ignored;
        if (path_[0])
            std::filesystem::remove_all(path_, ignored);
    }

    static inline char path_[4096] = {};
};

// A scratch file for targets whose code under test reads from a path: a file
// of the game folder, named after the target's tag, that each input
// overwrites. Path() is its name relative to the game folder.
class ScratchFile
{
public:
    explicit ScratchFile(const char* tag) : path_(std::string(tag) + ".input") { GameFolder::Path(); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return path_; }
    const char* CPath() const { return path_.c_str(); }

    // Replaces the file's contents with the input; false when it cannot be written.
    bool Write(const uint8_t* data, size_t size) const { return WriteInputFile(path_.c_str(), data, size); }

private:
    std::string path_;
};

} // namespace fuzz
