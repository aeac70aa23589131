// A fresh temporary folder for an archive test, removed afterwards; it can be
// made the working folder for the test's duration (archives are mounted from
// the working folder).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ArchiveTestWriter.h"
#include "tests/common/TempFolder.h"

class ArchiveTestFolder
{
public:
    explicit ArchiveTestFolder(bool enter = false)
    {
        path = testkit::MakeTempFolder("tm_archive_");
        EXPECT_FALSE(path.empty());
        if (enter)
        {
            previous = std::filesystem::current_path();
            std::filesystem::current_path(path);
            entered = true;
        }
    }
    ~ArchiveTestFolder()
    {
        std::error_code ignored;
        if (entered)
            std::filesystem::current_path(previous, ignored);
        testkit::RemoveFolder(path);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
        ASSERT_TRUE(archive_test::WriteBytes(*this / name, bytes)) << name;
    }
    std::string Read(const std::string& name) const { return archive_test::ReadBytes(*this / name); }

    std::string path;

private:
    std::filesystem::path previous;
    bool entered = false;
};
