/*
 * Runs the archive kit against real files: packing a folder, listing, reading one entry,
 * extracting, and refusing paths that clash or lead out of the target folder. Each test works in
 * its own ArchiveTestFolder, which takes its files with it when it is destroyed. The round trip
 * feeds the kit its own output, while the extraction test gets its archive from
 * archive_test::BuildArchive, which stores folder and name strings unchecked.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveTestFolder.h"
#include "ArchiveTestWriter.h"
#include "tools/kit/foundation/ArchiveKit.h"

TEST(ArchiveKit, PackListAndExtractRoundTrip)
{
    ArchiveTestFolder dir;
    dir.Write("src/Data/main.itm", "items");
    dir.Write("src/Data/Sub/deep.bin", std::string(50000, 'd'));
    dir.Write("src/readme.txt", "");
    std::string error;
    ASSERT_TRUE(kit::PackFolder(dir / "src", dir / "out.dat", &error)) << error;

    std::vector<kit::ArchiveListing> list;
    ASSERT_TRUE(kit::ListArchive(dir / "out.dat", &list, &error)) << error;
    ASSERT_EQ(list.size(), 3u);
    // The listing order is fixed here: the entry without a folder comes before those in folders,
    // although "readme.txt" sorts after "Data" by letter.
    EXPECT_EQ(list[0].path, "readme.txt");
    EXPECT_EQ(list[1].path, "Data\\main.itm");
    EXPECT_EQ(list[2].path, "Data\\Sub\\deep.bin");
    EXPECT_EQ(list[2].size, 50000u);
    // 50000 equal bytes must be stored in under 1000, so this fails if packing stops compressing.
    EXPECT_LT(list[2].storedSize, 1000u);

    std::string data;
    ASSERT_TRUE(kit::ReadArchiveEntry(dir / "out.dat", "data\\MAIN.ITM", &data, &error));
    EXPECT_EQ(data, "items");

    ASSERT_TRUE(kit::ExtractArchive(dir / "out.dat", dir / "x", &error)) << error;
    EXPECT_EQ(dir.Read("x/Data/main.itm"), "items");
    EXPECT_EQ(dir.Read("x/Data/Sub/deep.bin"), std::string(50000, 'd'));
    EXPECT_TRUE(std::filesystem::exists(dir / "x/readme.txt"));
}

TEST(ArchiveKit, PathsEqualWithoutCaseAreRefused)
{
    ArchiveTestFolder dir;
    std::string error;
    EXPECT_FALSE(kit::WriteArchive(dir / "d.dat", {{"Data\\A.txt", "1"}, {"data\\a.TXT", "2"}}, &error));
    EXPECT_NE(error.find("same path"), std::string::npos);
    // A path ending in a backslash has a folder but no file name.
    EXPECT_FALSE(kit::WriteArchive(dir / "d.dat", {{"Data\\", "1"}}, &error));
    EXPECT_FALSE(kit::PackFolder(dir / "missing", dir / "d.dat", &error));
}

TEST(ArchiveKit, ExtractNeverWritesOutsideTheFolder)
{
    ArchiveTestFolder dir;
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directories(dir / "x");
    // If extraction followed this link, the entry "link\through.txt" would land in "outside".
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "x/link").c_str()), 0);
    using archive_test::Entry;
    const std::vector<Entry> entries = {
        {"", "ok.txt", "fine", {}},
        {"..", "up.txt", "evil", {}},
        {"a\\..\\..", "up2.txt", "evil", {}},
        {"", "..", "evil", {}},
        {"", "/tmp/abs.txt", "evil", {}},
        {"sub/../..", "slash.txt", "evil", {}},
        {"link", "through.txt", "evil", {}},
        {"", "link", "evil", {}},
        {"\\", "root.txt", "evil", {}},
        {"good", "fine.txt", "fine", {}},
    };
    dir.Write("evil.dat", archive_test::BuildArchive(entries));
    std::string error;
    EXPECT_FALSE(kit::ExtractArchive(dir / "evil.dat", dir / "x", &error));
    EXPECT_FALSE(error.empty());
    // The safe entries were written, nothing else anywhere.
    EXPECT_EQ(dir.Read("x/ok.txt"), "fine");
    // This entry comes last, after the refused ones, so extraction must carry on past them and
    // still return false.
    EXPECT_EQ(dir.Read("x/good/fine.txt"), "fine");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    EXPECT_FALSE(std::filesystem::exists(dir / "up.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "up2.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/abs.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "x/link"));
    // The literal holds two backslashes in a row, which leaves an empty part between them.
    EXPECT_FALSE(kit::IsSafeEntryPath("a\\\\b"));
    // Dots within a longer name are allowed.
    EXPECT_TRUE(kit::IsSafeEntryPath("a\\b..c\\.d"));
}
