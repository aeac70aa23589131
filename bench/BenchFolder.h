// Scratch folders for benchmarks that write their own files.
//
// A BenchFolder is a fresh folder under the temporary directory, made when
// the object is built and removed with everything in it when the object
// goes (a function-local static goes when the process ends), so a run
// leaves nothing behind and no two benchmarks share files.
//
// The game's file layer opens loose files only inside the working folder
// (the game folder). A benchmark that loads its files through it enters its
// folder for the load (EnteredFolder) and names the files relative to it;
// that way it runs from whatever folder it was started in.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

class BenchFolder {
public:
    explicit BenchFolder(const std::string& prefix)
    {
        std::error_code error;
        std::string pattern = std::filesystem::temp_directory_path(error).string();
        if (error || pattern.empty())
            pattern = "/tmp";
        if (pattern.back() != '/')
            pattern += '/';
        pattern += prefix + "XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            _path = pattern;
        else
            std::perror(("cannot make a scratch folder " + pattern).c_str());
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!_path.empty())
            std::filesystem::remove_all(_path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    bool Made() const { return !_path.empty(); }
    const std::string& Path() const { return _path; }
    // The absolute name of a file or folder inside it.
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// The working folder while the object lives; the previous one afterwards.
class EnteredFolder {
public:
    explicit EnteredFolder(const std::string& folder)
    {
        std::error_code error;
        _previous = std::filesystem::current_path(error);
        if (folder.empty())
            return;
        std::error_code entering;
        std::filesystem::current_path(folder, entering);
        _entered = !entering;
        _goBack = _entered && !error;
    }
    ~EnteredFolder()
    {
        std::error_code ignored;
        if (_goBack)
            std::filesystem::current_path(_previous, ignored);
    }
    EnteredFolder(const EnteredFolder&) = delete;
    EnteredFolder& operator=(const EnteredFolder&) = delete;

    bool Entered() const { return _entered; }

private:
    std::filesystem::path _previous;
    bool _entered = false, _goBack = false;
};
