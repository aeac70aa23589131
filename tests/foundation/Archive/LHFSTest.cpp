#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveTestFolder.h"
#include "ArchiveTestWriter.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "foundation/TagReader.h"

namespace {

// Every LHFS test mounts from its own working folder and unmounts at the end.
class LHFSTest : public testing::Test
{
protected:
    LHFSTest() : dir(true) {}
    ~LHFSTest() override { LHFS::Close(); }

    void WriteArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
    {
        HarnelArchive archive;
        ASSERT_EQ(archive.OpenArchive(name.c_str(), GENERIC_WRITE), 0u);
        for (const auto& [path, data] : files)
        {
            HANDLE h = archive.OpenFile(path.c_str(), GENERIC_WRITE);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            DWORD n = 0;
            ASSERT_TRUE(archive.WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n));
            ASSERT_TRUE(archive.CloseFile(h));
        }
        archive.SortDirectory();
        ASSERT_TRUE(archive.CloseArchives());
    }

    ArchiveTestFolder dir;
};

std::string ReadAll(HANDLE h)
{
    std::string out;
    char buf[333];
    DWORD got = 0;
    while (LHFS::ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0)
        out.append(buf, got);
    return out;
}

} // namespace

TEST_F(LHFSTest, ArchivesFirstThenLooseFilesBesideThem)
{
    WriteArchive("main.dat", {{"Data\\main.itm", "archived"}, {"Data\\empty.txt", ""}});
    dir.Write("Data/main.itm", "loose copy");
    dir.Write("Data/Extra.txt", "only loose");
    ASSERT_TRUE(LHFS::Open("main.dat", 1));

    HANDLE h = LHFS::CreateFile("data\\MAIN.itm", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(LHFS::GetFileSize(h, nullptr), 8u);
    EXPECT_EQ(ReadAll(h), "archived");
    EXPECT_TRUE(LHFS::CloseHandle(h));

    HANDLE loose = LHFS::CreateFile("DATA\\extra.TXT", GENERIC_READ);
    ASSERT_NE(loose, INVALID_HANDLE_VALUE);
    EXPECT_EQ(LHFS::GetFileSize(loose, nullptr), 10u);
    EXPECT_EQ(LHFS::SetFilePointer(loose, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_EQ(ReadAll(loose), "loose");
    EXPECT_EQ(LHFS::SetFilePointer(loose, -2, nullptr, FILE_END), 8u);
    EXPECT_EQ(ReadAll(loose), "se");
    DWORD written = 7;
    EXPECT_FALSE(LHFS::WriteFile(loose, "x", 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(LHFS::CloseHandle(loose));
    EXPECT_FALSE(LHFS::CloseHandle(loose));
    EXPECT_EQ(dir.Read("Data/Extra.txt"), "only loose");

    // Read-only: write access is refused even for an existing loose file.
    EXPECT_EQ(LHFS::CreateFile("Data\\Extra.txt", GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LHFS::CreateFile("Data\\missing.txt", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(LHFS::CreateFile("", GENERIC_READ), INVALID_HANDLE_VALUE);
}

TEST_F(LHFSTest, LooseFilesStayInsideTheGameFolder)
{
    // A file outside the game folder, next to it.
    const std::string game = dir / "game";
    dir.Write("secret.txt", "outside");
    dir.Write("game/Data/inside.txt", "inside");
    std::filesystem::current_path(game);
    WriteArchive("main.dat", {{"Data\\main.itm", "archived"}});
    ASSERT_TRUE(LHFS::Open());
    const std::string absolute = dir / "secret.txt";
    std::string backslashed = absolute;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    for (const std::string& name : {std::string("..\\secret.txt"), std::string("Data\\..\\..\\secret.txt"),
                                    game + "/../secret.txt", game + "x/Data/inside.txt",
                                    std::string("../secret.txt"), absolute, backslashed,
                                    std::string("C:\\secret.txt"), std::string("c:secret.txt"),
                                    std::string("\\etc\\hostname"), std::string("/etc/hostname")})
    {
        EXPECT_EQ(LHFS::CreateFile(name.c_str(), GENERIC_READ), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
        void* data = nullptr;
        DWORD size = 0;
        EXPECT_FALSE(LHFS::LoadFile(name.c_str(), &data, &size)) << name;
    }
    // Names inside the folder still open, "." and names starting with dots
    // included, and absolute names that lie inside it.
    dir.Write("game/Data/..inside.txt", "inside");
    std::string inside = game + "/Data/inside.txt";
    std::replace(inside.begin(), inside.end(), '/', '\\');
    for (const std::string& name : {std::string("Data\\inside.txt"), std::string(".\\data\\INSIDE.txt"),
                                    std::string("Data\\..inside.txt"), inside, game + "/Data/inside.txt"})
    {
        HANDLE h = LHFS::CreateFile(name.c_str(), GENERIC_READ);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(ReadAll(h), "inside");
        LHFS::CloseHandle(h);
    }
    std::filesystem::current_path(dir.path);
}

TEST_F(LHFSTest, LoadFileGrowsTheSharedBufferWhenNeeded)
{
    WriteArchive("a.dat", {{"small.bin", "abc"}, {"empty.bin", ""}});
    std::string big(100000, 'b');
    dir.Write("big.bin", big);
    ASSERT_TRUE(LHFS::Open());
    void* data = nullptr;
    DWORD size = 99;
    ASSERT_TRUE(LHFS::LoadFile("empty.bin", &data, &size));
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(LHFS::LoadFile("small.bin", &data, &size));
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "abc");
    // Larger than any archived file: the buffer follows the file.
    ASSERT_TRUE(LHFS::LoadFile("big.bin", &data, &size));
    EXPECT_EQ(std::string(static_cast<char*>(data), size), big);
    EXPECT_FALSE(LHFS::LoadFile("missing.bin", &data, &size));
    EXPECT_FALSE(LHFS::LoadFile("small.bin", nullptr, &size));
}

TEST_F(LHFSTest, LyingLargestSizeDoesNotSizeTheWholeFileBuffer)
{
    // The trailer claims a largest size far above every entry; the archive is
    // accepted, and the buffer is sized by the entries themselves.
    archive_test::Layout layout = archive_test::BuildLayout({{"", "f.bin", std::string(3000, 'f'), {}}}, 0x7FFFFFFFu);
    dir.Write("claim.dat", archive_test::Finish(layout));
    ASSERT_TRUE(LHFS::Open());
    EXPECT_EQ(LHFS::GetArchive().GetLargestFileSize(), 3000u);
    void* data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(LHFS::LoadFile("f.bin", &data, &size));
    EXPECT_EQ(std::string(static_cast<char*>(data), size), std::string(3000, 'f'));
}

TEST_F(LHFSTest, OpenFailsWithoutArchivesOrData)
{
    const uint8_t flags = ErrorLog::GetFlags();
    ErrorLog::SetFlags(0);  // no boxes in tests
    EXPECT_FALSE(LHFS::Open());
    LHFS::Close();
    WriteArchive("empty.dat", {{"zero.bin", ""}});
    EXPECT_FALSE(LHFS::Open());  // the only file holds no data
    LHFS::Close();
    // Without archives, loose files are still found.
    dir.Write("note.txt", "n");
    void* data = nullptr;
    DWORD size = 0;
    EXPECT_TRUE(LHFS::LoadFile("note.txt", &data, &size));
    EXPECT_EQ(size, 1u);
    ErrorLog::SetFlags(flags);
}

TEST_F(LHFSTest, TheArchiveAskedForIsNamedWithTheFolderSearchedWhenMissing)
{
    const std::string log = dir / "log.txt";
    ErrorLog::SetLogFile(log.c_str());
    ErrorLog::SetFlags(ErrorLog::kWriteFile);
    EXPECT_FALSE(LHFS::Open("main.dat", 1)); // no archive at all
    LHFS::Close();
    WriteArchive("other.dat", {{"a.txt", "a"}});
    EXPECT_FALSE(LHFS::Open("main.dat", 1)); // the others still mount
    void* data = nullptr;
    DWORD size = 0;
    EXPECT_TRUE(LHFS::LoadFile("a.txt", &data, &size));
    LHFS::Close();
    WriteArchive("main.dat", {{"b.txt", "b"}});
    EXPECT_TRUE(LHFS::Open("main.dat", 1));
    ErrorLog::SetFlags(0);
    ErrorLog::CloseLogFile();

    const std::string written = archive_test::ReadBytes(log);
    const std::string line = "ERROR: The data archive \"main.dat\" is not in \"" +
                             std::filesystem::current_path().string() + "\", the folder the game was started in";
    size_t count = 0;
    for (size_t at = written.find(line); at != std::string::npos; at = written.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << written;
    // What follows from the missing archive is not said after it.
    EXPECT_EQ(written.find("Buffer doesn't contain any files with data."), std::string::npos) << written;
}

// The archive the data needs, damaged in each way a file is: its line comes
// first, names it, its folder, why and what restores it, and the answer is
// false; the other archives still mount, and one of them that is damaged is
// logged after it. A name that only begins like an archive's is no archive.
TEST_F(LHFSTest, ADamagedArchiveAskedForIsSaidFirstWithWhatRestoresIt)
{
    WriteArchive("main.dat", {{"b.txt", std::string(5000, 'b')}});
    const std::string whole = archive_test::ReadBytes(dir / "main.dat");
    WriteArchive("other.dat", {{"a.txt", "a"}});
    WriteArchive("OTHER2.DAT", {{"c.txt", "c"}});
    dir.Write("zz.dat", "not an archive");
    dir.Write("main.dat.damaged", "set aside");
    const std::string folder = std::filesystem::current_path().string();
    const std::pair<const char*, std::string> rows[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"emptied", ""},
        {"garbage", std::string(whole.size(), '\x5a')},
    };
    for (const auto& [kind, bytes] : rows)
    {
        SCOPED_TRACE(kind);
        dir.Write("main.dat", bytes);
        const std::string log = dir / "log.txt";
        ErrorLog::SetLogFile(log.c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
        EXPECT_FALSE(LHFS::Open("main.dat", 1));
        void* data = nullptr;
        DWORD size = 0;
        EXPECT_TRUE(LHFS::LoadFile("a.txt", &data, &size));
        EXPECT_TRUE(LHFS::LoadFile("c.txt", &data, &size));
        LHFS::Close();
        ErrorLog::SetFlags(0);
        ErrorLog::CloseLogFile();

        std::string written = archive_test::ReadBytes(log);
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = written.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(written.substr(at, end - at));
        // The banner, an empty line, then the reports.
        ASSERT_EQ(lines.size(), 4u) << written;
        EXPECT_NE(lines[2].find("ERROR: The data archive \"main.dat\" in \"" + folder +
                                "\", which the game cannot start without, cannot be read: it is damaged"),
                  std::string::npos)
            << written;
        EXPECT_NE(lines[2].find("./run.sh sets a damaged demo file aside and writes it anew"), std::string::npos)
            << written;
        EXPECT_NE(lines[3].find("Cannot read file \"zz.dat\": it is damaged"), std::string::npos) << written;
    }
}

TEST_F(LHFSTest, FolderReadsThroughTheFileInterface)
{
    WriteArchive("chars.dat", {{"chr\\a\\1.bin", "1"}, {"chr\\a\\2.bin", "22"}, {"chr\\b\\3.bin", "333"}});
    ASSERT_TRUE(LHFS::Open());
    struct Receiver : HACallback
    {
        std::vector<std::string> names;
        int finished = 0;
        int OnFile(const char* folder, const char* name, const BYTE* data, DWORD size, int, int) override
        {
            names.push_back(std::string(name) + ":" + std::to_string(size));
            return 0;
        }
        void OnFinished(int) override { ++finished; }
    } receiver;
    // Without bit 2 the folder is read at once.
    int key = 0;
    EXPECT_TRUE(LHFS::QueueBatchRead("CHR\\A", &receiver, 1, &key));
    EXPECT_EQ(receiver.names, (std::vector<std::string>{"1.bin:1", "2.bin:2"}));
    EXPECT_EQ(receiver.finished, 1);
    EXPECT_FALSE(LHFS::QueueBatchRead("chr\\none", &receiver, 4, &key));
    // With it the read is queued and delivered by a completion.
    receiver.names.clear();
    key = -1;
    EXPECT_FALSE(LHFS::QueueBatchRead("chr\\b", &receiver, 4, &key));
    EXPECT_NE(key, -1);
    EXPECT_TRUE(receiver.names.empty());
    EXPECT_TRUE(LHFS::CompleteBatchRead(key, nullptr));
    EXPECT_EQ(receiver.names, (std::vector<std::string>{"3.bin:3"}));
    EXPECT_EQ(receiver.finished, 2);
    EXPECT_FALSE(LHFS::PollBatchReads());  // nothing queued
    EXPECT_FALSE(LHFS::CompleteBatchRead(key, nullptr));
    EXPECT_FALSE(LHFS::CancelBatchRead(key));
}

TEST_F(LHFSTest, WholeFileReadersRefuseWhatTheyCannotUseWithALineNamingIt)
{
    // A mod's text table holding one string of a repeated character: packed
    // it takes little room, whole it is one character more than a table may
    // hold. Its size is known before a byte of it is unpacked.
    std::u16string table = u"\xFEFF<string id=\"a\">";
    const std::u16string end = u"</string>";
    table.append(TagReader::kMaxFileSize / 2 - table.size() - end.size() + 1, u'x');
    table += end;
    std::string bytes(reinterpret_cast<const char*>(table.data()), table.size() * 2);
    ASSERT_EQ(bytes.size(), TagReader::kMaxFileSize + 2);
    const std::u16string smallTable = u"\xFEFF<string id=\"b\">x</string>";
    const std::string small(reinterpret_cast<const char*>(smallTable.data()), smallTable.size() * 2);
    WriteArchive("mod.dat", {{"Local\\texts.txt", bytes}, {"Local\\small.txt", small}});
    bytes.clear();
    table.clear();
    // Loose files of the largest sizes the readers take, and one byte more
    // (sparse: nothing of them is written).
    for (const auto& [name, size] : {std::pair<std::string, uintmax_t>{"atlimit.txt", TagReader::kMaxFileSize},
                                     {"picture.tga", LHFS::kMaxLoadFileSize + 1}})
    {
        dir.Write(name, "");
        std::filesystem::resize_file(dir / name, size);
    }
    const std::string log = dir / "log.txt";
    ErrorLog::SetLogFile(log.c_str());
    ErrorLog::SetFlags(ErrorLog::kWriteFile);
    ASSERT_TRUE(LHFS::Open());

    LocalizedTexts texts;
    EXPECT_FALSE(texts.Load("Local\\texts.txt"));
    EXPECT_TRUE(texts.Load("Local\\small.txt"));
    TagReader largest;
    EXPECT_TRUE(largest.Open("atlimit.txt")) << "a table of the largest size is read";
    void* data = nullptr;
    DWORD size = 0;
    EXPECT_FALSE(LHFS::LoadFile("picture.tga", &data, &size));
    ErrorLog::SetFlags(0);

    const std::string written = archive_test::ReadBytes(log);
    EXPECT_NE(written.find("ERROR: Local\\texts.txt is larger than"), std::string::npos) << written;
    EXPECT_NE(written.find("ERROR: picture.tga is larger than"), std::string::npos) << written;
}
