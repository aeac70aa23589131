// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include <filesystem>

class TestFolder {
public:
    TestFolder()
    {
        std::string pattern = testing::TempDir() + "tm_platform_XXXXXX";
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path = pattern;
    }
    ~TestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Absolute path of a name inside the folder, with '/' separators.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // The same with backslashes, as game code writes paths.
    std::string Game(const std::string& name) const
    {
        std::string text = path + "/" + name;
        for (char& c : text)
            if (c == '/')
                c = '\\';
        return text;
    }
    void MakeFolder(const std::string& name) const { ASSERT_EQ(mkdir((*this / name).c_str(), 0777), 0) << name; }
    void MakeFile(const std::string& name, const std::string& contents) const
    {
        std::ofstream out(*this / name, std::ios::binary);
        out << contents;
        ASSERT_TRUE(out.good()) << name;
    }
    bool Exists(const std::string& name) const
    {
        struct stat info{};
        return lstat((*this / name).c_str(), &info) == 0;
    }

    std::string path;
};
