// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "tests/common/TempFolder.h"

class TestFolder : public testkit::TempFolder {
public:
    TestFolder() : testkit::TempFolder("tm_platform_") {}

    // The path with backslashes, as game code writes paths.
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
};
