/*
 * Checks a Win32-style file API running on a POSIX file system: path lookup without regard to
 * case, opening and reading, searching, whole-file replacement, locks, attributes and the
 * documents folder. A test lays out files in its own TestFolder, calls the API and compares the
 * result, GetLastError and what is then on disk. GetLastError has to be read straight after the
 * call under test, because a later API call may replace it. The fixture compares the number of
 * open handles before and after the test body, so a test has to close what it opens. Some tests
 * also change the current folder or environment variables, which belong to the whole process, and
 * put them back at the end.
 */
#include "platform/files/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/files/ShellFolder.h"
#include "platform/threads/Sync.h"
#include "tests/platform/TestFolder.h"

namespace {

// Reads from the handle's current position to the end in pieces of at most 7 bytes: "0123456789"
// comes as 7 bytes, then 3, and a read of 0 bytes ends the loop. A failing read ends it as well,
// so the caller then gets only the text read so far. The handle stays open and belongs to the
// caller.
std::string ReadAll(HANDLE file)
{
    std::string text;
    char chunk[7];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    return text;
}

// A failed open comes back as text such as "<error 5>". A comparison with the expected contents
// then fails with the code visible, and a test can also expect the failure itself. The handle is
// closed here, so a call leaves the fixture's count unchanged.
std::string ReadByPath(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<error " + std::to_string(GetLastError()) + ">";
    std::string text = ReadAll(file);
    CloseHandle(file);
    return text;
}

// gtest builds a new fixture object for each test, so the folder and the count are never shared
// between tests.
class FilesTest : public testing::Test {
protected:
    // Runs after dir is constructed, and TearDown runs before dir is destroyed, so only handles
    // opened between the two and not closed upset the count.
    void SetUp() override { handlesBefore = OpenHandleCount(); }
    // This also runs when an ASSERT ends the body early. Such a test may therefore report an open
    // handle as a consequence of its first failure.
    void TearDown() override { EXPECT_EQ(OpenHandleCount(), handlesBefore) << "a handle was left open"; }

    TestFolder dir;
    size_t handlesBefore = 0;
};

// ---------------------------------------------------------------------------
// Path resolution

TEST_F(FilesTest, ResolvesEveryComponentWithoutRegardToCase)
{
    dir.MakeFolder("Data");
    dir.MakeFolder("Data/Maps");
    dir.MakeFile("Data/Maps/Town.DAT", "town");

    // All three components are spelled differently from the disk. The result has the spelling
    // found on disk and forward slashes, ready for POSIX calls.
    EXPECT_EQ(ResolvePath(dir.Game("data\\MAPS\\town.dat").c_str()), dir / "Data/Maps/Town.DAT");
    EXPECT_EQ(ReadByPath(dir.Game("DATA\\maps\\TOWN.dat")), "town");
    // Mixed separators and repeated ones are fine.
    EXPECT_EQ(ReadByPath(dir / "data\\\\Maps//town.DAT"), "town");
    // Missing components keep the case given, after the existing ones resolve.
    EXPECT_EQ(ResolvePath(dir.Game("data\\NEW\\File.Txt").c_str()), dir / "Data/NEW/File.Txt");
}

TEST_F(FilesTest, NamesThatDifferOnlyByCaseResolveTheSameWayEveryTime)
{
    // The three names can exist side by side only on a case-sensitive file system, which this test
    // therefore needs.
    dir.MakeFile("ab.txt", "lower");
    dir.MakeFile("AB.txt", "upper");
    dir.MakeFile("Ab.txt", "mixed");
    dir.MakeFolder("sub");
    dir.MakeFolder("SUB");
    dir.MakeFile("sub/x", "in lower");
    dir.MakeFile("SUB/x", "in upper");

    // An exact match wins.
    EXPECT_EQ(ReadByPath(dir / "ab.txt"), "lower");
    // Two other names match when case is ignored, and "AB.txt" is smaller, so the exact match has
    // to be tried before the smallest one is taken.
    EXPECT_EQ(ReadByPath(dir / "Ab.txt"), "mixed");
    // Otherwise the smallest name in byte order ("AB.txt" < "Ab.txt" < "ab.txt").
    EXPECT_EQ(ReadByPath(dir / "aB.txt"), "upper");
    // The extension rules out an exact match, so all three files are candidates. 'A' and 'B' come
    // before 'a' and 'b' in byte order, which leaves "AB.txt" as the smallest.
    EXPECT_EQ(ReadByPath(dir / "AB.TXT"), "upper");
    // "Sub" matches both folders inexactly and "SUB" is the smaller. The choice is made for one
    // component at a time, and "X" is then looked up inside that folder.
    EXPECT_EQ(ReadByPath(dir / "Sub/X"), "in upper");
    // The exact match on the folder decides, even though the file name after it matches only
    // without regard to case.
    EXPECT_EQ(ReadByPath(dir / "sub/X"), "in lower");
}

TEST_F(FilesTest, NewFilesAndFoldersKeepTheCaseGiven)
{
    dir.MakeFolder("Saves");
    // The parent is found as "Saves", while the last component is new and so is created as
    // "MyGame", exactly as given.
    ASSERT_TRUE(CreateDirectoryA(dir.Game("SAVES\\MyGame").c_str(), nullptr));
    HANDLE file = CreateFileA(dir.Game("saves\\mygame\\Info.Dat").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(dir.Exists("Saves/MyGame/Info.Dat"));
    // Had the lookup been case-sensitive, the create calls could have made a second folder beside
    // "Saves".
    EXPECT_FALSE(dir.Exists("saves"));
    // Opening it again under another case finds the same file rather than a new one.
    file = CreateFileA(dir.Game("SAVES\\MYGAME\\INFO.DAT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                       nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

// ---------------------------------------------------------------------------
// Opening, reading, writing, seeking

TEST_F(FilesTest, CreationDispositionsAndTheirErrors)
{
    dir.MakeFile("old.bin", "0123456789");
    dir.MakeFolder("folder");
    // One row of the table: a call and what it has to produce. contents may be null only where
    // opens is false, since the loop skips the comparison for those rows.
    struct Case {
        const char* name;
        DWORD access;
        DWORD disposition;
        bool opens;
        DWORD error;          // GetLastError after the call
        const char* contents; // of the file afterwards, when it opened
    };
    // The rows share one folder and their order matters. "new1.bin" is created by one row and
    // reused by later ones, and "old.bin" has to keep its ten digits until the "OLD.BIN" row
    // empties it. A missing last component gives ERROR_FILE_NOT_FOUND and a missing folder before
    // it ERROR_PATH_NOT_FOUND. ERROR_ALREADY_EXISTS accompanies a successful open and tells the
    // caller that the file was there before.
    const Case cases[] = {
        {"old.bin", GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, "0123456789"},
        {"missing.bin", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"nofolder\\x.bin", GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, nullptr},
        {"nofolder\\x.bin", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, nullptr},
        {"old.bin", GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, nullptr},
        {"new1.bin", GENERIC_WRITE, CREATE_NEW, true, ERROR_SUCCESS, ""},
        {"old.bin", GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "0123456789"},
        {"new2.bin", GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
        {"new3.bin", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
        {"OLD.BIN", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {"missing.bin", GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"new1.bin", GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, nullptr},
        {"new1.bin", GENERIC_READ, 0, false, ERROR_INVALID_PARAMETER, nullptr},
        {"folder", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, nullptr},
        {"folder\\", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " disposition " + std::to_string(c.disposition));
        // No row expects this value, so a call that succeeds has to set ERROR_SUCCESS itself and
        // cannot leave the old error standing.
        SetLastError(12345);
        HANDLE file = CreateFileA(dir.Game(c.name).c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        if (!c.opens) {
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            continue;
        }
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        // The handle is closed first, and the file is then read back by path to show whether the
        // open kept or emptied the contents.
        EXPECT_EQ(ReadByPath(dir.Game(c.name)), c.contents);
    }
    HANDLE none = CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(none, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FilesTest, ReadWriteSeekAndSize)
{
    HANDLE file = CreateFileA((dir / "rw.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "abcdefghij", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(GetFileSize(file, nullptr), 10u);

    char buffer[8] = {};
    // The write left the position at 10. From here it goes to 2, to 5 after three bytes are read,
    // back to 4, and then to 8, counted from the end of the ten bytes.
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
    ASSERT_TRUE(ReadFile(file, buffer, 3, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "cde");
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_CURRENT), 4u);
    EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 8u);
    // Eight bytes are asked for at position 8 of 10, so only two arrive. A short read is still a
    // success, and done is the only sign of it.
    ASSERT_TRUE(ReadFile(file, buffer, 8, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "ij");
    // At the end a read succeeds with nothing read.
    done = 99;
    // done was set to 99 first, so the 0 checked next must have been written by the call.
    EXPECT_TRUE(ReadFile(file, buffer, 8, &done, nullptr));
    EXPECT_EQ(done, 0u);

    // A seek before the start fails and leaves the position where it was.
    EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
    // 3 - 4 would be -1. The position is queried afterwards with a move of 0 from FILE_CURRENT,
    // which returns it without changing it.
    EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 3u);
    // 7 is none of FILE_BEGIN, FILE_CURRENT and FILE_END.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Writing past the end grows the file.
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_END), 12u);
    // The file has 10 bytes and the position is 12, so one byte makes it 13 long. Bytes 10 and 11
    // become a gap that was never written.
    ASSERT_TRUE(WriteFile(file, "Z", 1, &done, nullptr));
    EXPECT_EQ(GetFileSize(file, nullptr), 13u);
    CloseHandle(file);
}

TEST_F(FilesTest, SixtyFourBitPositionsGoThroughTheHighPart)
{
    HANDLE file = CreateFileA((dir / "big.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 4 GiB + 16, reached through the high part; the file stays sparse.
    LONG high = 1;
    // The high part is both input and output: 1 * 2^32 + 16 goes in, and the new position comes
    // back as 16 in the return value and 1 in high.
    EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    // A valid low part can equal INVALID_SET_FILE_POINTER, so callers passing a high part tell
    // failure by the last error. A successful seek therefore has to clear it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "x", 1, &done, nullptr));
    DWORD sizeHigh = 0;
    // One byte at 2^32 + 16 makes the size 2^32 + 17, returned as low part 17 and high part 1.
    EXPECT_EQ(GetFileSize(file, &sizeHigh), 17u);
    EXPECT_EQ(sizeHigh, 1u);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, (1LL << 32) + 17);
    // Without a high part a position past 32 bits cannot be given back.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Negative 64-bit distances.
    high = -1;
    // The two halves form a single signed number: high -1 with the low bits of -17 is -17 in 64
    // bits. The end is at 2^32 + 17, so the new position is 2^32, which is low part 0 and high
    // part 1.
    EXPECT_EQ(SetFilePointer(file, -17, &high, FILE_END), 0u);
    EXPECT_EQ(high, 1);
    char c = 0;
    // The position now stands at 2^32, while the byte written is 16 further on. ReadFileAt takes
    // the whole offset as one 64-bit argument and does not read from the position.
    ASSERT_TRUE(ReadFileAt(file, (1ull << 32) + 16, &c, 1, &done));
    EXPECT_EQ(c, 'x');
    CloseHandle(file);
}

TEST_F(FilesTest, AccessRightsAndBadHandles)
{
    dir.MakeFile("f.bin", "data");
    // The two opens name different share modes for one file, and the test needs both to succeed.
    // Share modes must therefore not refuse a second handle here.
    HANDLE reader = CreateFileA((dir / "f.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    HANDLE writer = CreateFileA((dir / "f.bin").c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buffer[4];
    // Starts at a value other than 0, so the check after the refused write shows that the call
    // itself resets the count.
    DWORD done = 7;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // An event is not a file.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ReadFile(event, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(event));

    EXPECT_TRUE(CloseHandle(reader));
    // No handle is created between the first close and the calls that follow, so the old value
    // cannot happen to name a new object.
    EXPECT_FALSE(CloseHandle(reader));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(reader, buffer, 1, &done, nullptr));
    EXPECT_TRUE(CloseHandle(writer));
}

TEST_F(FilesTest, OnlyRegularFilesOpenAndNothingWaitsForAPipe)
{
    // A save folder received from someone else can hold a named pipe or a
    // link to a device under any of the game's file names.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0666), 0);
    // Reading /dev/zero never reaches an end, so ReadAll would loop forever if such a link were
    // opened.
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
    dir.MakeFolder("folder");
    // Opening a pipe for reading normally blocks until a writer comes, and opening it for writing
    // blocks until a reader comes. Both directions are tried, as are the dispositions that may
    // create or empty a file.
    const struct {
        const char* name;
        DWORD access;
        DWORD disposition;
    } cases[] = {
        {"pipe", GENERIC_READ, OPEN_EXISTING},
        {"pipe", GENERIC_WRITE, OPEN_EXISTING},
        {"pipe", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
        {"pipe", GENERIC_WRITE, CREATE_ALWAYS},
        {"zero", GENERIC_READ, OPEN_EXISTING},
        {"folder", GENERIC_READ, OPEN_EXISTING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.access) + " " + std::to_string(c.disposition));
        // The open runs on its own thread so that a blocked one can be timed out. GetLastError is
        // called inside the lambda because Win32 keeps the last error per thread.
        auto open = std::async(std::launch::async, [&] {
            HANDLE file = CreateFileA((dir / c.name).c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr);
            return std::make_pair(file, GetLastError());
        });
        if (open.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the blocked open go before failing.
            const int other = ::open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);
            // The extra descriptor is open for reading and writing, so it acts as the missing
            // other end and lets the blocked call return. It has to stay open until this wait is
            // over.
            open.wait();
            if (other >= 0)
                ::close(other);
            ADD_FAILURE() << "the open waited for the other end of the pipe";
        }
        // If the open had to be released, its result is still checked here, and any handle it
        // returned is closed.
        const auto [file, error] = open.get();
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        else
            EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    }
    // Error 5 is ERROR_ACCESS_DENIED, the code the cases above expect, seen here through the
    // helper.
    EXPECT_EQ(ReadByPath(dir / "zero"), "<error 5>");
    // A regular file reached through a link still opens.
    dir.MakeFile("real", "data");
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(ReadByPath(dir / "link"), "data");
}

// A save folder received from someone else can hold a link (or a second
// name of another file) under any of the game's file names: whatever may
// create or empty a file there puts a new plain file in its place, and what
// the link points to stays as it was.
TEST_F(FilesTest, CreatingOrEmptyingNeverGoesThroughALink)
{
    dir.MakeFolder("outside");
    const std::string precious = dir / "outside/precious", absent = dir / "outside/absent";
    const struct {
        const char* what;
        // Puts the object at the given path and returns 0 on success, as symlink and link do.
        std::function<int(const std::string&)> make;
    } places[] = {
        {"a link to a file", [&](const std::string& at) { return symlink(precious.c_str(), at.c_str()); }},
        {"a link to nothing", [&](const std::string& at) { return symlink(absent.c_str(), at.c_str()); }},
        {"a link to a folder", [&](const std::string& at) { return symlink((dir / "outside").c_str(), at.c_str()); }},
        {"a link to a device", [&](const std::string& at) { return symlink("/dev/null", at.c_str()); }},
        {"a second name of a file", [&](const std::string& at) { return link(precious.c_str(), at.c_str()); }},
    };
    // Five kinds of object times four dispositions make 20 rounds, each rebuilding the name and
    // the file it points to.
    for (const auto& place : places)
        for (const DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING, CREATE_NEW}) {
            SCOPED_TRACE(std::string(place.what) + ", disposition " + std::to_string(disposition));
            const std::string name = dir / "settings.ini";
            // Removes the name itself: std::filesystem::remove does not follow a link to its
            // target.
            std::filesystem::remove(name);
            dir.MakeFile("outside/precious", "precious");
            ASSERT_EQ(place.make(name), 0);
            struct stat before{};
            // lstat describes the link and not its target, which is what the later comparison of
            // inodes and file types needs.
            ASSERT_EQ(lstat(name.c_str(), &before), 0);
            // Of the five places only the hard link is a regular file to lstat, so this flag
            // singles out the "second name" rounds.
            const bool secondName = S_ISREG(before.st_mode);
            HANDLE file = CreateFileA(dir.Game("settings.ini").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      disposition, 0, nullptr);
            const DWORD error = GetLastError();
            struct stat after{};
            // The name is taken even when it is a link to nothing, so CREATE_NEW has to fail and
            // leave the same inode in place.
            if (disposition == CREATE_NEW) {
                EXPECT_EQ(file, INVALID_HANDLE_VALUE);
                EXPECT_EQ(error, ERROR_FILE_EXISTS);
                ASSERT_EQ(lstat(name.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
            } else if (secondName && disposition == OPEN_ALWAYS) {
                // Opened as it is, to be read or added to: nothing is emptied.
                ASSERT_NE(file, INVALID_HANDLE_VALUE);
                EXPECT_EQ(ReadAll(file), "precious");
                CloseHandle(file);
            } else {
                // These rounds have to succeed for links to a folder, a device or nothing too,
                // TRUNCATE_EXISTING included, because what counts is that the name exists.
                ASSERT_NE(file, INVALID_HANDLE_VALUE) << error;
                if (disposition != TRUNCATE_EXISTING)
                    EXPECT_EQ(error, ERROR_ALREADY_EXISTS);
                // The empty read shows that nothing from behind the link is visible through the
                // new handle. "mine" is then written to show where writes go.
                EXPECT_EQ(ReadAll(file), "");
                DWORD written = 0;
                EXPECT_TRUE(WriteFile(file, "mine", 4, &written, nullptr));
                CloseHandle(file);
                ASSERT_EQ(lstat(name.c_str(), &after), 0);
                // A link count of 1 matters for the hard link: the new file must no longer share
                // its inode with "outside/precious".
                EXPECT_TRUE(S_ISREG(after.st_mode) && after.st_nlink == 1) << "a plain file of its own";
                EXPECT_EQ(ReadByPath(name), "mine");
            }
            // Checked in every round. Emptying the file through the link or the second name would
            // show up as "" or "mine" here.
            EXPECT_EQ(ReadByPath(precious), "precious");
            EXPECT_FALSE(std::filesystem::exists(absent));
            // The folder is listed to catch a leftover working file under some other name, which
            // the checks by path would miss.
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"outside", "settings.ini"})) << "nothing left beside it";
        }
}

TEST_F(FilesTest, OverlappedReadsCompleteAtTheirOffsetAndSignalTheEvent)
{
    dir.MakeFile("a.dat", "0123456789");
    HANDLE file = CreateFileA((dir / "a.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The event resets itself and starts unsignalled, so the wait below can succeed only if the
    // read has signalled it.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.Offset = 6;
    overlapped.hEvent = event;
    char buffer[8] = {};
    DWORD done = 0;
    // The call returns TRUE, which means the read is complete on return. From offset 6 of ten
    // bytes, 4 of the 8 asked for are there.
    ASSERT_TRUE(ReadFile(file, buffer, 8, &done, &overlapped));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    DWORD transferred = 0;
    ASSERT_TRUE(GetOverlappedResult(file, &overlapped, &transferred, TRUE));
    EXPECT_EQ(transferred, 4u);
    EXPECT_EQ(std::string(buffer, transferred), "6789");
    // The file position was not used or moved.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 0u);

    // Offset 10 is exactly the file's size. A plain read there succeeds with 0 bytes, but an
    // overlapped one fails with ERROR_HANDLE_EOF, and GetOverlappedResult has to report the same
    // error again from the structure.
    overlapped.Offset = 10;
    EXPECT_FALSE(ReadFile(file, buffer, 8, &done, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &transferred, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    EXPECT_EQ(transferred, 0u);
    CloseHandle(event);
    CloseHandle(file);
}

TEST_F(FilesTest, PositionedReadsFromSeveralThreadsShareOneHandle)
{
    std::string contents;
    for (int i = 0; i < 4096; ++i)
        contents += static_cast<char>('a' + i % 26);
    dir.MakeFile("shared.dat", contents);
    HANDLE file = CreateFileA((dir / "shared.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<std::thread> readers;
    // The threads only count mismatches, and the one expectation on the total is made after they
    // have been joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Offsets stay below 4000, so the furthest read ends at 3999 + 64 = 4063 of 4096
                // bytes and each read must fill the buffer. The t * 11 term makes the threads read
                // at different places, so a position shared through the handle would give wrong
                // text.
                uint64_t offset = static_cast<uint64_t>((i * 37 + t * 11) % 4000);
                char buffer[64];
                DWORD got = 0;
                if (!ReadFileAt(file, offset, buffer, sizeof buffer, &got) || got != sizeof buffer ||
                    std::string(buffer, got) != contents.substr(offset, got))
                    ++wrong;
            }
        });
    // The joins have to come before the handle is closed and before the total is read, since the
    // threads use both by reference.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
    DWORD got = 5;
    char c;
    // 5000 is past the 4096 bytes. Unlike the overlapped read above, this succeeds, and got goes
    // from 5 to 0.
    EXPECT_TRUE(ReadFileAt(file, 5000, &c, 1, &got));
    EXPECT_EQ(got, 0u);
    CloseHandle(file);
}

// ---------------------------------------------------------------------------
// Searching

std::vector<std::string> FindAll(const std::string& pattern, DWORD* error = nullptr)
{
    // Collects the names that match a pattern, in the order the search returns them. When error is
    // given it receives the code that ended the search: that of the first call if nothing was
    // found, else that of the last FindNextFileA.
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return names;
    }
    // FindFirstFileA has already filled in the first match, so it is recorded before FindNextFileA
    // asks for another.
    do {
        std::string name = data.cFileName;
        // The added slash lets a plain list of strings also say which results are folders.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            name += "/";
        names.push_back(name);
    } while (FindNextFileA(search, &data));
    // Read before FindClose, which could replace it.
    if (error)
        *error = GetLastError();
    EXPECT_TRUE(FindClose(search));
    return names;
}

TEST_F(FilesTest, FindFirstFileMatchesWildcardsWithoutRegardToCase)
{
    dir.MakeFolder("Levels");
    for (const char* name : {"a.dat", "B.DAT", "c.dat.bak", "notes.txt", "Level_Town.sta", "level_cave.STA", "x",
                             "ab.dat"})
        dir.MakeFile(std::string("Levels/") + name, "12345");
    // A folder whose name fits "*.dat", to show that searches return folders together with files.
    dir.MakeFolder("Levels/Sub.dat");

    using Names = std::vector<std::string>;
    struct Case {
        const char* pattern;
        Names expected;
    };
    // "*.*" also finds "x", which has no dot, and "x.*" finds it too. "*.dat" has to match to the
    // end of the name, which leaves out "c.dat.bak", and "?" stands for one character, which
    // leaves out "ab.dat". An empty folder still yields "." and "..".
    const Case cases[] = {
        {"levels\\*.dat", {"a.dat", "ab.dat", "B.DAT", "Sub.dat/"}},
        {"LEVELS\\?.DAT", {"a.dat", "B.DAT"}},
        {"Levels\\Level_*.sta", {"level_cave.STA", "Level_Town.sta"}},
        {"Levels\\*.*", {"./", "../", "a.dat", "ab.dat", "B.DAT", "c.dat.bak", "Level_Town.sta", "level_cave.STA",
                         "notes.txt", "Sub.dat/", "x"}},
        {"Levels\\x.*", {"x"}},
        {"Levels\\*T", {"a.dat", "ab.dat", "B.DAT", "notes.txt", "Sub.dat/"}},
        {"Levels\\NOTES.TXT", {"notes.txt"}},
        {"Levels\\sub.DAT\\*", {"./", "../"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Names found = FindAll(dir.Game(c.pattern));
        Names expected = c.expected;
        // Compare as sets; the order is checked below.
        EXPECT_EQ(std::multiset<std::string>(found.begin(), found.end()),
                  std::multiset<std::string>(expected.begin(), expected.end()));
    }
    // Results come in a stable order, without regard to case.
    EXPECT_EQ(FindAll(dir.Game("levels\\*.dat")), (Names{"a.dat", "ab.dat", "B.DAT", "Sub.dat/"}));

    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(dir.Game("levels\\notes.txt").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // FILE_ATTRIBUTE_NORMAL is reported only when no other attribute applies, so it is compared
    // for equality and not as a bit.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    // FILETIME counts 100 ns steps from 1601 and its high half grows by one about every 429
    // seconds, so it is not 0 for a present-day file.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    // A pattern without wildcards gives a single match, and the search handle still has to be
    // closed after the last result.
    EXPECT_FALSE(FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    DWORD error = 0;
    EXPECT_TRUE(FindAll(dir.Game("Levels\\*.zzz"), &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(FindAll(dir.Game("Missing\\*.dat"), &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    // A trailing separator leaves no name to look for, so the folder exists but nothing is found.
    // That is why the error is not ERROR_PATH_NOT_FOUND.
    EXPECT_TRUE(FindAll(dir.Game("Levels\\"), &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

// A link is listed as what it points to, marked as a link: a folder reached
// through one is no folder of the searched one's own.
TEST_F(FilesTest, FindFirstFileMarksLinks)
{
    dir.MakeFolder("Saves");
    dir.MakeFolder("Elsewhere");
    dir.MakeFile("Elsewhere/plan.txt", "x");
    dir.MakeFolder("Saves/real");
    dir.MakeFile("Saves/file", "x");
    ASSERT_EQ(symlink((dir / "Elsewhere").c_str(), (dir / "Saves/folderlink").c_str()), 0);
    ASSERT_EQ(symlink((dir / "Elsewhere/plan.txt").c_str(), (dir / "Saves/filelink").c_str()), 0);
    // Attributes are compared as a whole: a link to a file carries only the link mark, without
    // FILE_ATTRIBUTE_NORMAL, and a link to a folder carries both the folder and the link mark.
    const struct {
        const char* name;
        DWORD attributes;
    } cases[] = {
        {"real", FILE_ATTRIBUTE_DIRECTORY},
        {"file", FILE_ATTRIBUTE_NORMAL},
        {"folderlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"filelink", FILE_ATTRIBUTE_REPARSE_POINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA(dir.Game(std::string("saves\\") + c.name).c_str(), &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        EXPECT_EQ(data.dwFileAttributes, c.attributes);
        FindClose(search);
    }
}

// A name holding a backslash (a folder unpacked from an archive may bring
// one) is one name, which no path of the game's can name: it is not listed,
// so that no caller joins it to the folder's path as more components.
TEST_F(FilesTest, NamesHoldingABackslashAreNotListed)
{
    dir.MakeFolder("Saves");
    dir.MakeFolder("Saves/.saving-x");
    // On POSIX a backslash is an ordinary character, so this is one folder directly inside
    // "Saves". Joined to the path and split again, it would go up twice from ".saving-x" and name
    // "Victim" beside "Saves". ".saving-x" is a real folder, so that such a path could resolve.
    dir.MakeFolder("Saves/.saving-x\\..\\..\\Victim");
    dir.MakeFile("Saves/a\\b.txt", "x");
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(dir.Game("Saves\\*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        names.emplace_back(data.cFileName);
    while (FindNextFileA(search, &data));
    FindClose(search);
    // Neither of the two names with a backslash appears, while the ordinary folder does, so the
    // search skips those entries and does not stop at them.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".saving-x"}));
}

// ---------------------------------------------------------------------------
// Files written whole

// The names in the test's folder, sorted.
std::vector<std::string> Names(const TestFolder& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting is needed before comparing with a fixed
    // list. It also leaves out "." and "..".
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FilesTest, WriteWholeFileReplacesTheFileInOneStep)
{
    dir.MakeFolder("outside");
    dir.MakeFile("outside/precious", "precious");
    EXPECT_TRUE(WriteWholeFile(dir.Game("new.ini").c_str(), "one", 3));
    EXPECT_EQ(ReadByPath(dir / "new.ini"), "one");
    EXPECT_TRUE(WriteWholeFile(dir.Game("NEW.ini").c_str(), "two!", 4)) << "found without regard to case";
    EXPECT_EQ(ReadByPath(dir / "new.ini"), "two!");
    // A null buffer is accepted when the length is 0, and the existing contents are replaced by
    // nothing.
    EXPECT_TRUE(WriteWholeFile(dir.Game("new.ini").c_str(), nullptr, 0));
    EXPECT_EQ(ReadByPath(dir / "new.ini"), "");
    // A link in its place becomes a plain file.
    ASSERT_EQ(symlink((dir / "outside/precious").c_str(), (dir / "linked.ini").c_str()), 0);
    EXPECT_TRUE(WriteWholeFile(dir.Game("linked.ini").c_str(), "mine", 4));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "linked.ini"));
    EXPECT_EQ(ReadByPath(dir / "linked.ini"), "mine");
    EXPECT_EQ(ReadByPath(dir / "outside/precious"), "precious");

    // What cannot be written leaves what was there, and nothing beside it.
    dir.MakeFolder("taken.ini");
    dir.MakeFile("taken.ini/inside", "x");
    // A folder that is not empty holds the name, so the new file cannot take its place and the
    // call has to fail without touching what is inside.
    EXPECT_FALSE(WriteWholeFile(dir.Game("taken.ini").c_str(), "x", 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadByPath(dir / "taken.ini/inside"), "x");
    EXPECT_FALSE(WriteWholeFile(dir.Game("missing\\x.ini").c_str(), "x", 1));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(WriteWholeFile(nullptr, "x", 1));
    // The exact listing shows that neither the successful nor the failed writes left a temporary
    // file behind.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"linked.ini", "new.ini", "outside", "taken.ini"}));
}

// A write killed before its new file took the name leaves that file beside
// it: the next start removes those whose writers are gone, and nothing else.
TEST_F(FilesTest, StaleCopiesOfKilledWritesAreRemoved)
{
    dir.MakeFolder("outside");
    dir.MakeFile("outside/precious", "precious");
    dir.MakeFile("settings.ini", "kept");
    // The child exits at once and is then reaped by waitpid. An unreaped child would still count
    // as an existing process, so only after the wait does its number stand for a writer that is
    // gone.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // Three kinds of process number: one that has ended, the test's own, and that of its parent,
    // which is still running.
    const std::string dead = std::to_string(gone), me = std::to_string(getpid()), alive = std::to_string(getppid());
    // A copy is named after the target, then ".tmp.", a process number, a dot and a counter. The
    // last four rows break that form or belong to another target, and so must stay even where the
    // number is that of a dead process.
    const struct {
        std::string name;
        bool stale;
    } copies[] = {
        {"settings.ini.tmp." + dead + ".0", true},
        {"settings.ini.tmp." + me + ".3", true}, // an earlier run numbered as this one
        {"settings.ini.tmp." + alive + ".1", false}, // being written by a running program
        {"settings.ini.tmp." + me + ".4", false},    // held by its writer
        {"other.ini.tmp." + dead + ".0", false},
        {"settings.ini.tmp.x.0", false},
        {"settings.ini.tmp." + dead, false},
        {"settings.ini.tmp." + dead + ".2x", false},
    };
    for (const auto& copy : copies)
        dir.MakeFile(copy.name, "part");
    // The name has the full form of a stale copy, but it is a link. It has to be left alone, and
    // its target too.
    ASSERT_EQ(symlink((dir / "outside/precious").c_str(), (dir / ("settings.ini.tmp." + dead + ".5")).c_str()), 0);
    const int held = open((dir / ("settings.ini.tmp." + me + ".4")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The ".3" and ".4" copies carry the same process number, so the lock alone tells them apart.
    // flock belongs to the open file and not to the process, so RemoveStaleFileCopies meets it
    // even when called from this same process.
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    RemoveStaleFileCopies(dir.Game("settings.ini").c_str());
    // Closing drops the lock, so it has to come after the removal. Closed earlier, the ".4" copy
    // would look abandoned.
    close(held);
    for (const auto& copy : copies)
        EXPECT_EQ(dir.Exists(copy.name), !copy.stale) << copy.name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ("settings.ini.tmp." + dead + ".5"))) << "no file of the game's";
    EXPECT_EQ(ReadByPath(dir / "outside/precious"), "precious");
    EXPECT_EQ(ReadByPath(dir / "settings.ini"), "kept");
}

// ---------------------------------------------------------------------------
// Folder and file management

TEST_F(FilesTest, DeleteCreateAndRemoveWithTheirErrors)
{
    dir.MakeFolder("Full");
    dir.MakeFile("Full/file", "x");

    EXPECT_FALSE(DeleteFileA(dir.Game("nothing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The name is found but is a folder, which gives a different error from the missing name
    // above.
    EXPECT_FALSE(DeleteFileA(dir.Game("Full").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CreateDirectoryA(dir.Game("FULL").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA(dir.Game("no\\such").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(RemoveDirectoryA(dir.Game("full").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // Here the last component is a file, so the answer is ERROR_DIRECTORY and the file stays for
    // the deletion below.
    EXPECT_FALSE(RemoveDirectoryA(dir.Game("full\\FILE").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(RemoveDirectoryA(dir.Game("gone").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The file has to go first, because the folder was refused above with ERROR_DIR_NOT_EMPTY.
    EXPECT_TRUE(DeleteFileA(dir.Game("FULL\\File").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(dir.Game("fuLL").c_str()));
    EXPECT_FALSE(dir.Exists("Full"));
}

TEST_F(FilesTest, AttributesAndFolderQueries)
{
    dir.MakeFolder("Folder");
    dir.MakeFile("Folder/ro.txt", "r");
    // With no write permission left in the mode, the file is reported as read-only.
    chmod((dir / "Folder/ro.txt").c_str(), 0444);
    // The read-only attribute applies to the new file, yet this handle is still opened for
    // writing. The chmod further down clears the attribute again, which shows that it is kept in
    // the file's mode.
    HANDLE made = CreateFileA((dir / "made.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);

    EXPECT_EQ(GetFileAttributesA(dir.Game("FOLDER").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(dir.Game("folder\\RO.txt").c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesA(dir.Game("made.txt").c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesA(dir.Game("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    chmod((dir / "made.txt").c_str(), 0644);
    EXPECT_EQ(GetFileAttributesA(dir.Game("made.txt").c_str()), FILE_ATTRIBUTE_NORMAL);

    // The current folder comes with backslashes; a short buffer gets the size needed.
    char before[1024];
    // On success the returned length leaves out the terminating null. With a buffer too small it
    // is the size needed, null included, hence length + 1 below.
    DWORD length = GetCurrentDirectoryA(sizeof before, before);
    ASSERT_GT(length, 0u);
    ASSERT_EQ(chdir((dir / "Folder").c_str()), 0);
    char current[1024];
    length = GetCurrentDirectoryA(sizeof current, current);
    EXPECT_EQ(std::string(current, length), dir.Game("Folder"));
    char tiny[4] = "abc";
    EXPECT_EQ(GetCurrentDirectoryA(sizeof tiny, tiny), length + 1);
    // The short buffer must not be written to at all, not even in part.
    EXPECT_STREQ(tiny, "abc");
    // Relative paths resolve from the current folder.
    EXPECT_EQ(ReadByPath("RO.TXT"), "r");
    char full[1024];
    char* name = nullptr;
    // "." is dropped and ".." cancels "sub", leaving "x\file.txt" below the current folder. None
    // of these components exists, so the path is worked out from its text. name points at the last
    // component inside full.
    length = GetFullPathNameA("sub\\.\\..\\x\\file.txt", sizeof full, full, &name);
    EXPECT_EQ(std::string(full, length), dir.Game("Folder\\x\\file.txt"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "file.txt");
    // The first ".." removes "a" and the second has nothing left to remove, so the path stays at
    // the root and gives "\b\", 3 characters. It ends in a separator, so there is no file name and
    // name has to be reset to null.
    EXPECT_EQ(GetFullPathNameA("\\a\\..\\..\\b\\", sizeof full, full, &name), 3u);
    EXPECT_STREQ(full, "\\b\\");
    EXPECT_EQ(name, nullptr);
    // The saved path has backslashes, so ResolvePath turns it back into one that chdir accepts.
    ASSERT_EQ(chdir(ResolvePath(before).c_str()), 0);

    char temp[1024];
    length = GetTempPathA(sizeof temp, temp);
    ASSERT_GT(length, 0u);
    // Callers append a file name directly to this path, so the trailing separator is part of the
    // result.
    EXPECT_EQ(temp[length - 1], '\\');
    EXPECT_EQ(std::string(temp).find('/'), std::string::npos);
    EXPECT_EQ(GetFileAttributesA(temp) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

// A lock on a whole file keeps every other handle from locking it (two
// games' hold on one log), until its handle unlocks it or closes; a file
// is cut at its position.
TEST_F(FilesTest, LocksHoldAgainstOtherHandlesUntilTheyEnd)
{
    dir.MakeFile("log.txt", "older lines");
    // Each call opens the file anew, so two handles in one process can stand for two programs.
    auto open = [&] {
        return CreateFileA(dir.Game("log.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    };
    // Without the fail-immediately flag a refused lock would wait, and this one thread would then
    // wait for itself forever.
    constexpr DWORD kTry = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    HANDLE first = open(), second = open();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(LockFileEx(first, kTry, 0, 1, 0, nullptr));
    EXPECT_FALSE(LockFileEx(second, kTry, 0, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // Without the exclusive flag the request is for a shared lock, which an exclusive one also
    // keeps out.
    EXPECT_FALSE(LockFileEx(second, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, nullptr)) << "nor shares it";
    EXPECT_TRUE(UnlockFileEx(first, 0, 1, 0, nullptr));
    EXPECT_TRUE(LockFileEx(second, kTry, 0, 1, 0, nullptr));
    // Closed while it still holds the lock, so the next successful lock shows that closing alone
    // releases it.
    CloseHandle(second);
    EXPECT_TRUE(LockFileEx(first, kTry, 0, 1, 0, nullptr)) << "a closed handle holds nothing";

    // Position 5 of "older lines" leaves the first five bytes, "older", once the end is set there.
    EXPECT_EQ(SetFilePointer(first, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(first));
    CloseHandle(first);
    EXPECT_EQ(ReadByPath(dir.Game("log.txt")), "older");
    EXPECT_FALSE(LockFileEx(INVALID_HANDLE_VALUE, kTry, 0, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The documents folder: XDG_DOCUMENTS_DIR when it is an absolute path, else
// "Documents" in the home folder. A relative one names no folder (the game
// runs in its data folder, the veteran installer in the checkout), so
// neither uses it: the installer puts the demo's saves where the game
// looks for them.
TEST_F(FilesTest, ARelativeDocumentsFolderIsNotUsedByTheGameNorTheInstaller)
{
    dir.MakeFolder("home");
    dir.MakeFolder("data");
    dir.MakeFolder("checkout");
    dir.MakeFolder("demo");
    dir.MakeFolder("demo/saves");
    dir.MakeFolder("demo/saves/Veteran_Test");
    dir.MakeFile("demo/saves/Veteran_Test/Main.sav", "save");
    // Returns the value and whether the variable was set at all. Both are needed to restore it,
    // since an unset variable and an empty one are different.
    const auto remember = [](const char* name) {
        const char* value = std::getenv(name);
        return std::make_pair(std::string(value ? value : ""), value != nullptr);
    };
    const auto home = remember("HOME"), documents = remember("XDG_DOCUMENTS_DIR");
    char before[1024];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    setenv("HOME", (dir / "home").c_str(), 1);

    char path[MAX_PATH] = {};
    setenv("XDG_DOCUMENTS_DIR", (dir / "mine").c_str(), 1);
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(std::string(path), dir / "mine");

    // From here the folder variable is relative. The current folder is changed to "data" for the
    // game and to "checkout" for the installer, so a wrong reading of "docs" would show as a
    // folder in one of those two places.
    setenv("XDG_DOCUMENTS_DIR", "docs", 1);
    ASSERT_EQ(chdir((dir / "data").c_str()), 0);
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(std::string(path), dir / "home/Documents");
    ASSERT_EQ(chdir((dir / "checkout").c_str()), 0);
    // std::system passes on this process's environment and current folder, so the script sees the
    // same HOME and XDG_DOCUMENTS_DIR as the calls above.
    const std::string install =
        "bash " TM_SOURCE_DIR "/scripts/install-demo-saves.sh " + (dir / "demo") + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(install.c_str()), 0);
    EXPECT_EQ(ReadByPath(dir / "home/Documents/Tarrowmere_SaveGames/Veteran_Test/Main.sav"), "save");
    // Both places where a relative "docs" could have been made are checked, after the game's call
    // and the installer have both run.
    EXPECT_FALSE(std::filesystem::exists(dir / "checkout/docs"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data/docs"));

    EXPECT_EQ(chdir(before), 0);
    // A variable that was unset before is removed again and not left empty, so that later tests in
    // this process see the original environment.
    for (const auto& [name, value] : {std::make_pair("HOME", home), std::make_pair("XDG_DOCUMENTS_DIR", documents)}) {
        if (value.second)
            setenv(name, value.first.c_str(), 1);
        else
            unsetenv(name);
    }
}

// No documents folder: the game is told why in the player's words, and the
// veteran installer gives the same reason and puts the demo's saves where
// the game saves then, in the folder it runs in (the data folder).
TEST_F(FilesTest, WithoutADocumentsFolderTheGameAndTheInstallerSayWhyAlike)
{
    dir.MakeFolder("demo");
    dir.MakeFolder("demo/saves");
    dir.MakeFolder("demo/saves/Veteran_Test");
    dir.MakeFile("demo/saves/Veteran_Test/save.npk", "save");
    dir.MakeFile("file", "a file");
    const auto remember = [](const char* name) {
        const char* value = std::getenv(name);
        return std::make_pair(std::string(value ? value : ""), value != nullptr);
    };
    const auto home = remember("HOME"), documents = remember("XDG_DOCUMENTS_DIR");
    struct Case {
        const char* home;      // nullptr: unset
        std::string documents; // empty: unset
        std::string why;
    };
    // An empty HOME counts as unset. In the third row both values are relative, and the reason
    // names HOME, the last one tried. Only the last folder of a path may be made, so
    // "gone/Documents" fails because "gone" is missing. The trailing slash of "file/" does not
    // appear in the reason.
    const Case cases[] = {
        {nullptr, "", "HOME is not set"},
        {"", "", "HOME is not set"},
        {"home", "docs", "HOME (home) is not an absolute path"},
        {nullptr, dir / "gone/Documents", dir / "gone/Documents cannot be made: there is no folder " + (dir / "gone")},
        {nullptr, dir / "file/", dir / "file is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        if (c.documents.empty())
            unsetenv("XDG_DOCUMENTS_DIR");
        else
            setenv("XDG_DOCUMENTS_DIR", c.documents.c_str(), 1);
        // Starts with known text, to show that a failed call leaves the caller's buffer as it was.
        char path[MAX_PATH] = "unchanged";
        EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE));
        EXPECT_STREQ(path, "unchanged");
        EXPECT_EQ(std::string(DocumentsFolderProblem()), c.why);

        // Cleared in each round. A copy from the round before would otherwise satisfy the last
        // check even if the installer had done nothing.
        std::filesystem::remove_all(dir / "demo/Tarrowmere_SaveGames");
        const std::string said = dir / "said.txt";
        const std::string install =
            "bash " TM_SOURCE_DIR "/scripts/install-demo-saves.sh " + (dir / "demo") + " 2> " + said;
        // Having no documents folder is not a failure for the script: it still ends with 0 after
        // using the other place.
        EXPECT_EQ(std::system(install.c_str()), 0);
        // The script's message has to hold the very text the game reports, so the wording in both
        // must be changed together.
        EXPECT_NE(ReadByPath(said).find("there is no documents folder for saved games (" + c.why + ")"),
                  std::string::npos)
            << ReadByPath(said);
        EXPECT_EQ(ReadByPath(dir / "demo/Tarrowmere_SaveGames/Veteran_Test/save.npk"), "save");
    }
    // The failed attempts must not have made the missing parent folder or changed the file
    // standing in a folder's place.
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
    EXPECT_EQ(ReadByPath(dir / "file"), "a file");

    // A documents folder found clears the reason.
    setenv("XDG_DOCUMENTS_DIR", (dir / "documents").c_str(), 1);
    char path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE));
    // The reason belongs to the most recent lookup. The last failing case had left one, and the
    // successful call empties it.
    EXPECT_STREQ(DocumentsFolderProblem(), "");

    // The last case leaves HOME unset, so this is needed even though the final lookup succeeded.
    for (const auto& [name, value] : {std::make_pair("HOME", home), std::make_pair("XDG_DOCUMENTS_DIR", documents)}) {
        if (value.second)
            setenv(name, value.first.c_str(), 1);
        else
            unsetenv(name);
    }
}

} // namespace
