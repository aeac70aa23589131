// Temporary folders and whole-file reads and writes for the tests of every
// library. Header-only: this folder holds no test program of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace testkit {

// Makes a fresh folder "<test temp dir>/<prefix>XXXXXX"; empty on failure.
inline std::string MakeTempFolder(const std::string& prefix)
{
    std::string pattern = testing::TempDir();
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += prefix + "XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Removes a folder and everything in it; quiet when it is already gone.
inline void RemoveFolder(const std::string& path)
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

// The whole file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file with the bytes; false when it cannot be written.
inline bool WriteFileBytes(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}
template <class Container>
bool WriteFileBytes(const std::string& path, const Container& bytes)
{
    return WriteFileBytes(path, std::data(bytes), std::size(bytes) * sizeof(*std::data(bytes)));
}

// A fresh temporary folder for one test (or one suite), removed with
// everything in it when the object goes. Made with `enter`, it is also the
// working folder (the game folder) while the object lives, and the names
// inside it are given relative to it, as the game names its data files: the
// file interface opens loose files only inside the game folder.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tm_test_", bool enter = false) : path(MakeTempFolder(prefix))
    {
        EXPECT_FALSE(path.empty()) << "no temporary folder for " << prefix;
        if (enter && !path.empty()) {
            std::error_code error;
            previous = std::filesystem::current_path(error);
            std::filesystem::current_path(path, error);
            entered = !error;
            EXPECT_TRUE(entered) << "cannot enter " << path;
        }
    }
    ~TempFolder()
    {
        if (entered) {
            std::error_code ignored;
            std::filesystem::current_path(previous, ignored);
        }
        RemoveFolder(path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Path of a name inside the folder, with '/' separators (relative to the
    // folder when it was entered).
    std::string operator/(const std::string& name) const { return entered ? name : path + "/" + name; }

    bool Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        return WriteFileBytes(*this / name, bytes);
    }
    std::vector<uint8_t> Read(const std::string& name) const { return ReadFileBytes(*this / name); }

    std::string path;

private:
    std::filesystem::path previous;
    bool entered = false;
};

} // namespace testkit
