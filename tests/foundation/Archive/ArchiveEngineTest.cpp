/*
 * Drives the archive engine through files on disk: writing entries, mounting, lookups, reads,
 * seeks and whole-folder reads. Archives come either from WriteWithEngine or from the separate
 * writer in archive_test, whose Layout lets a test change single fields before the file is
 * finished. Results are checked through ReadEntry or directly in the unscrambled bytes. An archive
 * whose tables contradict each other must be refused when it is opened, while damage inside the
 * blocks may only fail reads of the entry concerned.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ArchiveTestFolder.h"
#include "ArchiveTestWriter.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/SerialWriter.h"

using archive_test::Entry;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// The same length and seed always give the same bytes. The compressible kind moves through eight
// letters, one step every five bytes, shifted by two generator bits; the other kind takes bytes
// from the generator and is stored raw.
std::string Pattern(size_t n, uint32_t seed, bool compressible)
{
    std::string s(n, '\0');
    uint32_t x = seed + 1;
    for (size_t i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        s[i] = compressible ? static_cast<char>("abcdefgh"[(i / 5 + (x >> 30)) % 8]) : static_cast<char>(x >> 16);
    }
    return s;
}

// Entries are written one after the other, each closed before the next is opened, because a
// writing archive allows only one open entry. Sorting has to come before CloseArchives, which
// completes the file. A failed ASSERT leaves only this helper, not the test that called it.
void WriteWithEngine(const std::string& path, const Files& files, bool sort = true)
{
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive(path.c_str(), GENERIC_WRITE), 0u);
    for (const auto& [name, data] : files)
    {
        HANDLE h = archive.OpenFile(name.c_str(), GENERIC_WRITE);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        DWORD written = 0;
        ASSERT_TRUE(archive.WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written));
        ASSERT_EQ(written, data.size());
        ASSERT_TRUE(archive.CloseFile(h));
    }
    if (sort)
        archive.SortDirectory();
    ASSERT_TRUE(archive.CloseArchives());
}

// Reads in pieces of 1000 bytes, so a long entry takes many calls and crosses block ends inside a
// piece. A read that succeeds with 0 bytes is the end. After a failed read the pieces before it
// are returned and `ok` is false; bytes delivered by the failing call itself are dropped.
std::string ReadEntry(HarnelArchive& archive, const char* path, bool* ok = nullptr)
{
    HANDLE h = archive.OpenFile(path, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE)
    {
        if (ok)
            *ok = false;
        return "<missing>";
    }
    std::string out;
    char piece[1000];
    bool good = true;
    for (;;)
    {
        DWORD got = 0;
        if (!archive.ReadFile(h, piece, sizeof(piece), &got))
        {
            good = false;
            break;
        }
        if (got == 0)
            break;
        out.append(piece, got);
    }
    archive.CloseFile(h);
    if (ok)
        *ok = good;
    return out;
}

// Plain (unscrambled) copy of an archive file.
std::string Plain(const std::string& bytes)
{
    std::string s = bytes;
    // Scrambling is its own inverse, so applying it to the stored file gives the plain bytes. 6 is
    // the length of the header.
    archive_test::Scramble(s, 6);
    return s;
}

} // namespace

TEST(ArchiveFormat, EmptyArchiveIsHeaderAndZeroTrailer)
{
    ArchiveTestFolder dir;
    WriteWithEngine(dir / "empty.dat", {});
    std::string plain = Plain(dir.Read("empty.dat"));
    ASSERT_EQ(plain.size(), 22u);
    // The length is given because the text holds zero bytes and would otherwise end at the first
    // one.
    EXPECT_EQ(plain.substr(0, 6), std::string("HNPK\0\0", 6));
    EXPECT_EQ(plain.substr(6), std::string(16, '\0'));

    HarnelArchive archive;
    EXPECT_EQ(archive.OpenArchive((dir / "empty.dat").c_str(), GENERIC_READ), 0u);
    // A null folder counts the entries of the whole archive.
    EXPECT_EQ(archive.CountFolderEntries(nullptr), 0u);
    EXPECT_EQ(archive.GetLargestFileSize(), 0u);
    EXPECT_EQ(archive.OpenFile("a.txt", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(ArchiveFormat, OneByteEntryTakesSixStoredBytes)
{
    ArchiveTestFolder dir;
    WriteWithEngine(dir / "one.dat", {{"x.bin", "Z"}});
    std::string plain = Plain(dir.Read("one.dat"));
    // header, {len 2, 0x80 'Z'}, end marker, one directory entry, names, trailer
    ASSERT_EQ(plain.size(), 6u + 6 + 24 + 0 + 6 + 16);
    EXPECT_EQ(plain.substr(6, 6), std::string("\x02\x00\x80Z\x00\x00", 6));
    // The header takes 6 bytes and the stored entry 6 more: a two-byte length, the raw tag, the
    // byte itself and a two-byte end marker. The directory therefore starts at 12.
    const size_t d = 12;
    EXPECT_EQ(archive_test::Get32(plain, d), 0xFFFFFFFFu);  // no folder
    EXPECT_EQ(archive_test::Get32(plain, d + 8), 1u);       // size
    EXPECT_EQ(archive_test::Get32(plain, d + 12), 6u);      // stored size
    EXPECT_EQ(archive_test::Get32(plain, d + 16), 6u);      // data offset
    EXPECT_EQ(uint8_t(plain[d + 20]), 2);                   // first block length
    EXPECT_EQ(plain.substr(d + 24, 6), std::string("x.bin\0", 6));
}

TEST(ArchiveFormat, FoldersAreStoredOnceAndFolderlessEntriesComeFirst)
{
    ArchiveTestFolder dir;
    WriteWithEngine(dir / "f.dat", {{"Data\\b.txt", "b"}, {"a.txt", "a"}, {"data\\c.txt", "c"}, {"Gfx\\items\\s.tga", "s"}});
    std::string plain = Plain(dir.Read("f.dat"));
    // The last 16 bytes hold four numbers: entry count, size of the folder table, size of the name
    // table and the largest entry size. The tables lie right before them, so the directory is
    // found by counting back from the end.
    const size_t trailer = plain.size() - 16;
    const uint32_t count = archive_test::Get32(plain, trailer);
    const uint32_t folderSize = archive_test::Get32(plain, trailer + 4);
    const uint32_t nameSize = archive_test::Get32(plain, trailer + 8);
    ASSERT_EQ(count, 4u);
    const size_t dirStart = trailer - nameSize - folderSize - count * 24;
    const std::string folders = plain.substr(dirStart + count * 24, folderSize);
    EXPECT_EQ(folders, std::string("Data\0Gfx\\items\0", 15));  // "data" shares the first spelling
    const std::string names = plain.substr(dirStart + count * 24 + folderSize, nameSize);
    std::vector<std::string> order;
    // The second field of a directory entry is the offset of its name inside the name table.
    for (uint32_t i = 0; i < count; ++i)
        order.push_back(names.c_str() + archive_test::Get32(plain, dirStart + i * 24 + 4));
    EXPECT_EQ(order, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "s.tga"}));
    EXPECT_EQ(archive_test::Get32(plain, dirStart), 0xFFFFFFFFu);
    // b.txt and c.txt point at the same folder text, although one was written under "Data" and the
    // other under "data".
    EXPECT_EQ(archive_test::Get32(plain, dirStart + 24), archive_test::Get32(plain, dirStart + 48));
    // Entries follow each other in the order written.
    EXPECT_EQ(archive_test::Get32(plain, dirStart + 24 + 16), 6u);  // Data\b.txt was written first
}

TEST(ArchiveFormat, WithoutSortingTheDirectoryKeepsCreationOrder)
{
    ArchiveTestFolder dir;
    WriteWithEngine(dir / "u.dat", {{"z.txt", "1"}, {"a.txt", "2"}}, false);
    std::string plain = Plain(dir.Read("u.dat"));
    const size_t trailer = plain.size() - 16;
    // Two entries of 24 bytes. Neither has a folder, so there is no folder table to subtract.
    const size_t dirStart = trailer - archive_test::Get32(plain, trailer + 8) - 48;
    EXPECT_EQ(archive_test::Get32(plain, dirStart + 4), 0u);  // z.txt's name is first in the table
    EXPECT_EQ(archive_test::Get32(plain, dirStart + 16), 6u);

    // Such an archive is still readable: the reader puts it in order.
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "u.dat").c_str(), GENERIC_READ), 0u);
    EXPECT_EQ(ReadEntry(archive, "a.txt"), "2");
    EXPECT_EQ(ReadEntry(archive, "Z.TXT"), "1");
}

TEST(ArchiveWriting, BlockIsWrittenWhenTheByteAfterItArrives)
{
    ArchiveTestFolder dir;
    const std::string path = dir / "w.dat";
    // One full block of 32750 bytes and a single byte more.
    const std::string data = Pattern(32751, 5, false);
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive(path.c_str(), GENERIC_WRITE), 0u);
    HANDLE h = archive.OpenFile("big.bin", GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A second entry cannot be opened while one is being written.
    EXPECT_EQ(archive.OpenFile("other.bin", GENERIC_WRITE), INVALID_HANDLE_VALUE);
    // Reads are refused by a writing instance.
    char c;
    // Set to a value other than 0 before a call that is expected to fail.
    DWORD got = 7;
    EXPECT_FALSE(archive.ReadFile(h, &c, 1, &got));
    EXPECT_EQ(archive.OpenFile("big.bin", GENERIC_READ), INVALID_HANDLE_VALUE);

    DWORD written = 0;
    // Exactly one full block is handed over. The file must still hold only its 6-byte header
    // afterwards, and the next byte makes the engine write the block.
    ASSERT_TRUE(archive.WriteFile(h, data.data(), 32750, &written));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 6);  // the full block waits for the next byte
    ASSERT_TRUE(archive.WriteFile(h, data.data() + 32750, 1, &written));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 6 + 2 + 32751);  // random data: one raw block
    ASSERT_TRUE(archive.CloseFile(h));
    // An entry closed without data is only its end marker.
    HANDLE e = archive.OpenFile("dir\\empty.bin", GENERIC_WRITE);
    ASSERT_NE(e, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(archive.CloseFile(e));
    archive.SortDirectory();
    ASSERT_TRUE(archive.CloseArchives());

    HarnelArchive reader;
    ASSERT_EQ(reader.OpenArchive(path.c_str(), GENERIC_READ), 0u);
    const HarnelArchive::DirEntry* big = reader.GetEntry(static_cast<DWORD>(reader.FindPath("big.bin")));
    ASSERT_NE(big, nullptr);
    // Sizes recorded in the directory: two bytes of length and 32751 of raw block, then two of
    // length and two of raw block for the last byte, then the end marker. firstBlockLength counts
    // the tag but not the length field before it.
    EXPECT_EQ(big->size, 32751u);
    EXPECT_EQ(big->storedSize, 2u + 32751 + 2 + 2 + 2);  // two blocks and the end marker
    EXPECT_EQ(big->firstBlockLength, 32751u);
    const HarnelArchive::DirEntry* empty = reader.GetEntry(static_cast<DWORD>(reader.FindPath("DIR\\Empty.bin")));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->storedSize, 2u);
    EXPECT_EQ(empty->firstBlockLength, 0u);
    EXPECT_EQ(reader.GetLargestFileSize(), 32751u);
    EXPECT_EQ(ReadEntry(reader, "big.bin"), data);
    EXPECT_EQ(ReadEntry(reader, "dir\\empty.bin"), "");
}

TEST(ArchiveEngine, SeeksWithinAndAcrossBlocks)
{
    ArchiveTestFolder dir;
    // 150000 bytes make five blocks, the compressible part first, so the seeks cross blocks of
    // both kinds.
    const std::string data = Pattern(100000, 9, true) + Pattern(50000, 3, false);
    WriteWithEngine(dir / "s.dat", {{"Data\\long.bin", data}});
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "s.dat").c_str(), GENERIC_READ), 0u);
    HANDLE h = archive.OpenFile("data\\LONG.bin", GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(archive.GetFileSize(h), data.size());
    // No archive is merged while an entry is open (the directory would be renumbered).
    EXPECT_EQ(archive.OpenArchive((dir / "s.dat").c_str(), GENERIC_READ), ERROR_SHARING_VIOLATION);

    // Does not seek: it reads from wherever the handle stands, and `expectPos` only says which
    // part of the data should come. Near the end both the buffer and the expected text are cut to
    // what is left.
    auto readAt = [&](DWORD expectPos, size_t n) {
        std::string buf(n, '\0');
        DWORD got = 0;
        EXPECT_TRUE(archive.ReadFile(h, buf.data(), static_cast<DWORD>(n), &got));
        buf.resize(got);
        EXPECT_EQ(buf, data.substr(expectPos, n)) << expectPos;
    };
    // Forward across several blocks, then backwards across blocks.
    EXPECT_EQ(archive.Seek(h, 70000, FILE_BEGIN), 70000u);
    readAt(70000, 40000);
    // The read before ended at 110000, in the fourth block, so going back 100000 lands at 10000 in
    // the first.
    EXPECT_EQ(archive.Seek(h, -100000, FILE_CURRENT), 10000u);
    readAt(10000, 5);
    EXPECT_EQ(archive.Seek(h, 20, FILE_CURRENT), 10025u);  // inside the current block
    readAt(10025, 3);
    // FILE_END past the end gives the size; a read then copies nothing.
    EXPECT_EQ(archive.Seek(h, 10, FILE_END), data.size());
    char c;
    DWORD got = 9;
    EXPECT_TRUE(archive.ReadFile(h, &c, 1, &got));
    EXPECT_EQ(got, 0u);
    // One byte before the end. The read asks for 10 bytes and gets 1.
    EXPECT_EQ(archive.Seek(h, -1, FILE_END), data.size() - 1);
    readAt(static_cast<DWORD>(data.size() - 1), 10);
    // Back to the start re-reads the first block.
    EXPECT_EQ(archive.Seek(h, 0, FILE_BEGIN), 0u);
    readAt(0, 100);
    // A position before the start is refused with 0xFFFFFFFF and an error code, whereas a position
    // past the end is moved back to the end.
    EXPECT_EQ(archive.Seek(h, -1, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(archive.CloseFile(h));
    // A closed handle is refused everywhere.
    EXPECT_FALSE(archive.CloseFile(h));
    EXPECT_FALSE(archive.ReadFile(h, &c, 1, &got));
    EXPECT_EQ(archive.Seek(h, 0, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(archive.GetFileSize(h), 0xFFFFFFFFu);
}

TEST(ArchiveEngine, LaterArchivesOverrideEarlierOnesWhateverTheCase)
{
    ArchiveTestFolder dir(true);
    // Both this archive and a.dat hold Data\Main.itm, each spelled in its own way. The five
    // entries written in all make four paths once merged.
    WriteWithEngine(dir / "B.dat", {{"data\\main.itm", "from B"}, {"only\\b.txt", "b"}});
    // Written by the independent writer, with a folder in other letters.
    dir.Write("a.dat", archive_test::BuildArchive({{"DATA", "Main.ITM", "from a", {}}, {"", "root.txt", "r", {}}}));
    WriteWithEngine(dir / "C.dat", {{"zz\\c.txt", "c"}});

    HarnelArchive archive;
    EXPECT_EQ(archive.MountAll(), 0u);
    // Byte order: "B.dat" < "C.dat" < "a.dat", so a.dat provides the shared path.
    EXPECT_EQ(ReadEntry(archive, "Data\\Main.itm"), "from a");
    // Paths that only one archive holds stay reachable after the merge.
    EXPECT_EQ(ReadEntry(archive, "only\\B.TXT"), "b");
    EXPECT_EQ(ReadEntry(archive, "root.txt"), "r");
    EXPECT_EQ(ReadEntry(archive, "zz\\c.txt"), "c");
    EXPECT_EQ(archive.CountFolderEntries(nullptr), 4u);
    EXPECT_EQ(archive.FindPath("root.txt"), 0);  // no folder sorts first
    EXPECT_EQ(archive.FindPath("data\\nothing"), -1);
}

TEST(ArchiveEngine, BrokenArchiveAmongGoodOnesIsSkipped)
{
    ArchiveTestFolder dir(true);
    WriteWithEngine(dir / "a.dat", {{"a.txt", "A"}});
    dir.Write("b.dat", "HNPK\0\0 not an archive at all");
    WriteWithEngine(dir / "c.dat", {{"c.txt", "C"}});
    HarnelArchive archive;
    // The mount goes on past b.dat and answers 0, because the last archive could be opened.
    EXPECT_EQ(archive.MountAll(), 0u);
    EXPECT_EQ(ReadEntry(archive, "a.txt"), "A");
    EXPECT_EQ(ReadEntry(archive, "c.txt"), "C");
    ASSERT_TRUE(archive.CloseArchives());

    // When the last one fails, the mount answers its error.
    dir.Write("d.dat", "short");
    // d.dat comes last, so its error is the answer, though the archives before it are mounted and
    // readable.
    EXPECT_EQ(archive.MountAll(), ERROR_BAD_FORMAT);
    EXPECT_EQ(ReadEntry(archive, "c.txt"), "C");
}

TEST(ArchiveEngine, HostileArchivesAreRefused)
{
    using archive_test::Layout;
    // A well-formed pair of entries from which most of the cases start, one without a folder and
    // one in "sub".
    const std::vector<Entry> good = {{"", "a.txt", "hello", {}}, {"sub", "b.txt", "world!", {}}};
    struct Case
    {
        const char* what;
        std::function<std::string()> make;
    };
    // Turns one change to the layout into a function that builds the file. The inner function
    // takes copies, because it runs long after this call has returned and references to `change`
    // would then be invalid.
    auto patched = [&](std::function<void(Layout&)> change) {
        return [=]() {
            Layout layout = archive_test::BuildLayout(good);
            change(layout);
            return archive_test::Finish(layout);
        };
    };
    // A directory entry is 24 bytes: folder offset, name offset, size, stored size, data offset
    // and first block length, at 0, 4, 8, 12, 16 and 20. In "count wraps", 0x0AAAAAAB * 24 is 2^32
    // + 8, so a product kept in 32 bits would be 8 and look harmless. The folder offset 4 is just
    // past the table "sub" with its zero, and a largest size of 5 is below the 6 bytes of
    // "world!".
    const Case cases[] = {
        {"ten bytes", [] { return std::string("HNPK\0\0abcd", 10); }},
        {"fifteen bytes", [] { return std::string("HNPK\0\0abcdefghi", 15); }},
        {"wrong magic", patched([](Layout& l) { l.bytes[0] = 'X'; })},
        {"version 1", patched([](Layout& l) { l.bytes[4] = 1; })},
        {"count too large", patched([](Layout& l) { archive_test::Set32(l.bytes, l.trailerOffset, 1000); })},
        {"count wraps", patched([](Layout& l) { archive_test::Set32(l.bytes, l.trailerOffset, 0x0AAAAAAB); })},
        {"folder table too large", patched([](Layout& l) { archive_test::Set32(l.bytes, l.trailerOffset + 4, 0xFFFFFFF0u); })},
        {"name table too large", patched([](Layout& l) { archive_test::Set32(l.bytes, l.trailerOffset + 8, 5000); })},
        {"name offset outside", patched([](Layout& l) { archive_test::Set32(l.bytes, l.directoryOffset + 4, 400); })},
        {"folder offset outside", patched([](Layout& l) { archive_test::Set32(l.bytes, l.directoryOffset + 24, 4); })},
        {"name without zero", patched([](Layout& l) { l.bytes[l.trailerOffset - 1] = 'x'; })},
        {"data past the directory", patched([](Layout& l) { archive_test::Set32(l.bytes, l.directoryOffset + 16, l.directoryOffset - 4); })},
        {"data inside the header", patched([](Layout& l) { archive_test::Set32(l.bytes, l.directoryOffset + 16, 2); })},
        {"stored size too large", patched([](Layout& l) { archive_test::Set32(l.bytes, l.directoryOffset + 12, 0xFFFFFFF0u); })},
        {"stored size below the end marker", patched([](Layout& l) { archive_test::Set32(l.bytes, l.directoryOffset + 12, 1); })},
        {"size beyond what the blocks can hold", patched([](Layout& l) { archive_test::Set32(l.bytes, l.directoryOffset + 8, 1u << 30); })},
        {"largest size smaller than an entry", patched([](Layout& l) { archive_test::Set32(l.bytes, l.trailerOffset + 12, 5); })},
        // A path named twice, compared as the directory compares paths.
        {"one path twice in other letters",
         [&] { return archive_test::BuildArchive({good[0], good[1], {"", "A.TXT", "again", {}}}); }},
        {"a path in a folder twice, the folder in other letters",
         [&] { return archive_test::BuildArchive({good[0], good[1], {"SUB", "B.txt", "again", {}}}); }},
        {"one path twice over the same stored data",
         [&] {
             Layout l = archive_test::BuildLayout({good[0], good[1], good[1]});
             // The third entry is given the data offset of the second, so both have the same path
             // and the same stored bytes.
             archive_test::Set32(l.bytes, l.directoryOffset + 2 * 24 + 16, l.dataOffsets[1]);
             return archive_test::Finish(l);
         }},
        {"an empty folder name beside no folder",
         [&] {
             // The folder table holds "sub" and "x"; the "x" becomes empty.
             Layout l = archive_test::BuildLayout({good[0], good[1], {"x", "a.txt", "again", {}}});
             // Behind three entries of 24 bytes the folder table starts with "sub" and its zero,
             // so "x" is at 4. Once it is empty, the third entry has the same path as the a.txt
             // that has no folder.
             l.bytes[l.directoryOffset + 3 * 24 + 4] = '\0';
             return archive_test::Finish(l);
         }},
    };
    ArchiveTestFolder dir;
    for (const Case& c : cases)
    {
        // bad.dat is written anew for each case, and each case gets its own archive object, so
        // nothing carries over from one to the next.
        dir.Write("bad.dat", c.make());
        HarnelArchive archive;
        // A good archive mounted before stays mounted.
        dir.Write("good.dat", archive_test::BuildArchive(good));
        ASSERT_EQ(archive.OpenArchive((dir / "good.dat").c_str(), GENERIC_READ), 0u);
        EXPECT_EQ(archive.OpenArchive((dir / "bad.dat").c_str(), GENERIC_READ), ERROR_BAD_FORMAT) << c.what;
        // The refused archive must leave no trace: its neighbour can still be read, and the entry
        // count stays at 2.
        EXPECT_EQ(ReadEntry(archive, "sub\\b.txt"), "world!") << c.what;
        EXPECT_EQ(archive.CountFolderEntries(nullptr), 2u) << c.what;
    }
    // The unchanged layout is accepted (the cases above fail for their own
    // reason), and so is one name in several folders.
    dir.Write("fine.dat", archive_test::BuildArchive(good));
    HarnelArchive archive;
    EXPECT_EQ(archive.OpenArchive((dir / "fine.dat").c_str(), GENERIC_READ), 0u);
    dir.Write("names.dat", archive_test::BuildArchive({{"", "b.txt", "1", {}},
                                                       {"sub", "b.txt", "2", {}},
                                                       {"sub\\deeper", "B.TXT", "3", {}},
                                                       {"sub2", "b.txt", "4", {}}}));
    HarnelArchive names;
    ASSERT_EQ(names.OpenArchive((dir / "names.dat").c_str(), GENERIC_READ), 0u);
    // The folder belongs to the path, so b.txt may occur once in each folder, and "sub" is not
    // confused with "sub2".
    EXPECT_EQ(ReadEntry(names, "b.txt"), "1");
    EXPECT_EQ(ReadEntry(names, "sub\\deeper\\b.txt"), "3");
    EXPECT_EQ(ReadEntry(names, "sub2\\b.txt"), "4");
}

namespace {

// A compressed block of runs of one byte: tag, one control word, the runs.
std::string RunBlock(const std::vector<uint32_t>& runs, char byte)
{
    // Each run must be 16 to 4111 bytes long, and there may be at most 16 of them, as only one
    // control word is written.
    std::string b(1, '\x40');
    // Moves one set bit into the lower 16 for each run: for eight runs, 0xFFFF0000 >> 8 is
    // 0x00FFFF00, whose lower half is 0xFF00.
    const uint16_t control = static_cast<uint16_t>(0xFFFF0000u >> runs.size());
    b.push_back(static_cast<char>(control >> 8));
    b.push_back(static_cast<char>(control & 0xFF));
    for (uint32_t n : runs)
    {
        // The token of a run: a zero byte, the length less 16 in two bytes, and the byte to
        // repeat.
        b.push_back('\0');
        b.push_back(static_cast<char>((n - 16) >> 8));
        b.push_back(static_cast<char>((n - 16) & 0xFF));
        b.push_back(byte);
    }
    return b;
}

} // namespace

TEST(ArchiveEngine, SizeClaimsAreBoundByWhatTheBlocksCanExpandTo)
{
    // Three 35-byte blocks of eight runs each expand to a full block buffer
    // (32780 bytes): the most 113 stored bytes can ever give.
    const std::string full = RunBlock({4111, 4111, 4111, 4111, 4111, 4111, 4111, 4003}, 'q');
    // 3 bytes of tag and control word and 8 * 4 of runs. The runs add up to 7 * 4111 + 4003 =
    // 32780.
    ASSERT_EQ(full.size(), 35u);
    const std::string most(3 * 32780, 'q');
    // The same stored size holding blocks of short runs: 384 bytes.
    const std::string thin = RunBlock({16, 16, 16, 16, 16, 16, 16, 16}, 't');
    // The first two entries take the same stored space but expand to 98340 and 384 bytes. The
    // directory alone cannot tell them apart, so both must be allowed to claim the larger size.
    const std::vector<Entry> entries = {
        {"", "most.bin", most, {full, full, full}},
        {"", "thin.bin", std::string(384, 't'), {thin, thin, thin}},
        {"", "abc.txt", "abc", {}},
    };
    // Each block is stored as 35 bytes and a two-byte length, and the end marker adds 2: 113 bytes
    // in all.
    ASSERT_EQ(HarnelArchive::MaxExpandedSize(2 + 3 * 37), most.size());
    struct Case
    {
        const char* what;
        size_t entry;
        uint32_t size;
        bool accepted;
    };
    // Accepted up to the bound and refused one byte beyond it. The raw entry shows that the bound
    // follows the stored size: its block has 4 bytes, one of them the tag, and so can give no more
    // than three.
    const Case cases[] = {
        {"full blocks at their true size", 0, 3 * 32780, true},
        {"full blocks one byte more", 0, 3 * 32780 + 1, false},
        {"short runs claiming the bound", 1, 3 * 32780, true},
        {"short runs past the bound", 1, 3 * 32780 + 1, false},
        {"a raw block of three bytes claiming four", 2, 4, false},
    };
    ArchiveTestFolder dir;
    for (const Case& c : cases)
    {
        // The second argument is the largest size any case claims, so that a claim one byte too
        // high is not refused merely for exceeding the largest size in the trailer.
        archive_test::Layout layout = archive_test::BuildLayout(entries, 3 * 32780 + 1);
        // Overwrites only the size field, at 8 within the entry. The blocks stay as built.
        archive_test::Set32(layout.bytes, layout.directoryOffset + c.entry * 24 + 8, c.size);
        dir.Write("c.dat", archive_test::Finish(layout));
        HarnelArchive archive;
        const DWORD result = archive.OpenArchive((dir / "c.dat").c_str(), GENERIC_READ);
        EXPECT_EQ(result, c.accepted ? 0u : DWORD(ERROR_BAD_FORMAT)) << c.what;
        if (result != 0)
            continue;
        // The trailer says one byte more, so the engine must not simply hand on its figure.
        EXPECT_LE(archive.GetLargestFileSize(), 3u * 32780) << c.what;
        bool ok = false;
        if (c.entry == 0)
            EXPECT_TRUE(ReadEntry(archive, "most.bin", &ok) == most) << c.what;
        else
        {
            // Accepted, but the blocks end early: whole reads fail and
            // nothing larger than the data that came is kept.
            EXPECT_EQ(ReadEntry(archive, "thin.bin", &ok), std::string(384, 't')) << c.what;
            HANDLE h = archive.OpenFile("thin.bin", GENERIC_READ);
            std::vector<BYTE> bytes;
            // ReadWhole compares what came with the size in the directory, so the 384 bytes count
            // as a failure here, while reading in pieces just ends early.
            EXPECT_FALSE(archive.ReadWhole(h, bytes));
            EXPECT_EQ(bytes.size(), 384u);
            archive.CloseFile(h);
            struct Receiver : HACallback
            {
                int files = 0;
                // Counts the file and answers 0, which lets the folder read go on.
                int OnFile(const char*, const char*, const BYTE*, DWORD, int, int) override { return ++files, 0; }
                void OnFinished(int) override {}
            } receiver;
            EXPECT_EQ(archive.BatchRead("", &receiver, 1, nullptr), 0);
        }
        EXPECT_TRUE(ok) << c.what;
    }
}

TEST(ArchiveEngine, LyingBlocksFailOnThatEntryOnly)
{
    std::string big = Pattern(40000, 1, false);
    // A compressed first block that refers before its start.
    std::string badTokens = std::string("\x40\x80\x00\x00\x10", 5);
    // One entry in order and three with different damage: a token that refers back before any
    // output, a single block of 100 bytes for a size of 40000, and a first block length that is
    // falsified below.
    std::vector<Entry> entries = {
        {"", "good.txt", "fine", {}},
        {"", "tokens.bin", "abcd", {badTokens}},
        {"", "short.bin", big, {archive_test::RawBlock(big.substr(0, 100))}},  // blocks end early
        {"", "huge.bin", "abc", {archive_test::RawBlock("abc")}},
    };
    archive_test::Layout layout = archive_test::BuildLayout(entries);
    // huge.bin: its first block length claims more than its stored range holds.
    archive_test::Set32(layout.bytes, layout.directoryOffset + 3 * 24 + 20, 0x7000);
    ArchiveTestFolder dir;
    dir.Write("l.dat", archive_test::Finish(layout));
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "l.dat").c_str(), GENERIC_READ), 0u);
    bool ok = true;
    EXPECT_EQ(ReadEntry(archive, "good.txt", &ok), "fine");
    EXPECT_TRUE(ok);
    ReadEntry(archive, "tokens.bin", &ok);
    EXPECT_FALSE(ok);
    // ReadEntry closes the handle before this check, so CloseFile must leave the read's error code
    // in place.
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
    ReadEntry(archive, "huge.bin", &ok);
    EXPECT_FALSE(ok);
    // The blocks end before the size: the read stops short, a seek past them fails.
    EXPECT_EQ(ReadEntry(archive, "short.bin", &ok), big.substr(0, 100));
    EXPECT_TRUE(ok);
    HANDLE h = archive.OpenFile("short.bin", GENERIC_READ);
    // A seek has to walk through the blocks, and 30000 lies beyond the 100 bytes they hold. The
    // position is within the size the directory gives, so this is reported as bad data and not
    // moved to the end.
    EXPECT_EQ(archive.Seek(h, 30000, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
    archive.CloseFile(h);
    // A failed entry does not disturb the others.
    EXPECT_EQ(ReadEntry(archive, "good.txt"), "fine");
}

TEST(ArchiveEngine, FolderQueriesAndFolderReads)
{
    ArchiveTestFolder dir;
    WriteWithEngine(dir / "f.dat", {{"top.txt", "t"},
                                    {"chr\\hero\\a.ani", "A"},
                                    {"chr\\hero\\B.ani", "BB"},
                                    {"chr\\hero\\arm\\c.ani", "CCC"},
                                    {"chr\\heroine\\d.ani", "D"},
                                    {"chr\\x.txt", "X"}});
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "f.dat").c_str(), GENERIC_READ), 0u);
    ASSERT_TRUE(archive.SetAsynchronous(false));  // every folder read at once
    // Sub-folders are counted, but "heroine" is not, although its name begins with "hero": the
    // comparison has to stop at a folder boundary.
    EXPECT_EQ(archive.CountFolderEntries("CHR\\HERO"), 3u);  // hero and hero\arm
    EXPECT_EQ(archive.CountFolderEntries("chr"), 5u);
    EXPECT_EQ(archive.CountFolderEntries("nothing"), 0u);
    // FindFolder answers the index of the folder's first entry, which is the index FindPath gives
    // for that entry.
    EXPECT_EQ(archive.FindFolder("chr\\hero\\arm", false), archive.FindPath("chr\\hero\\arm\\c.ani"));
    EXPECT_EQ(archive.FindFolder("chr\\her", true), -1);

    struct Receiver : HACallback
    {
        std::vector<std::string> got;
        // The number of files never equals -1, so a receiver goes on to the end unless the test
        // sets a limit.
        int finished = 0, stopAfter = -1;
        int OnFile(const char* folder, const char* name, const BYTE* data, DWORD size, int delivered,
                   int key) override
        {
            // `delivered` is the number of files handed over before this one, so it starts at 0.
            // The key is -1 for a read that was not queued.
            EXPECT_EQ(delivered, static_cast<int>(got.size()));
            EXPECT_EQ(key, -1);
            got.push_back(std::string(folder) + "\\" + name + "=" +
                          std::string(reinterpret_cast<const char*>(data), size));
            // Any answer other than 0 ends the folder read.
            return static_cast<int>(got.size()) == stopAfter ? 1 : 0;
        }
        void OnFinished(int key) override { ++finished; }
    };
    Receiver all;
    // The 1 includes sub-folders; without it, as in the next read, c.ani in "arm" is left out. As
    // the archive reads synchronously, the files and the call to OnFinished have arrived by the
    // time BatchRead returns.
    EXPECT_EQ(archive.BatchRead("chr\\hero", &all, 1 | 4, nullptr), 1);
    EXPECT_EQ(all.got, (std::vector<std::string>{"chr\\hero\\a.ani=A", "chr\\hero\\B.ani=BB",
                                                 "chr\\hero\\arm\\c.ani=CCC"}));
    EXPECT_EQ(all.finished, 1);

    Receiver flat;
    EXPECT_EQ(archive.BatchRead("chr\\hero", &flat, 0, nullptr), 1);
    EXPECT_EQ(flat.got.size(), 2u);

    Receiver limited;
    HarnelArchive::BatchPosition position{};
    // Stops after two files and leaves in `position` the index of the next one. The folder is not
    // finished, so OnFinished is not called.
    EXPECT_EQ(archive.ReadBatchNow("chr\\hero", &limited, 1, &position, 2), 2);
    EXPECT_EQ(limited.got.size(), 2u);
    EXPECT_EQ(limited.finished, 0);
    EXPECT_EQ(position.next, archive.FindPath("chr\\hero\\arm\\c.ani"));

    Receiver stopper;
    stopper.stopAfter = 1;
    // The receiver stops after its first file, yet the read counts as done: it answers 1 and
    // OnFinished still comes once.
    EXPECT_EQ(archive.BatchRead("chr", &stopper, 1, nullptr), 1);
    EXPECT_EQ(stopper.got.size(), 1u);
    EXPECT_EQ(stopper.finished, 1);

    Receiver none;
    // Without a matching folder or a receiver the answer is 0, and OnFinished is not called
    // either.
    EXPECT_EQ(archive.BatchRead("missing", &none, 1, nullptr), 0);
    EXPECT_EQ(archive.BatchRead("chr", nullptr, 1, nullptr), 0);
    EXPECT_EQ(none.finished, 0);
    // Background requests are not queued while the archive reads synchronously.
    int key = 0;
    // The request is refused with 0, so there is nothing left to poll for and no request 1 to
    // cancel.
    EXPECT_EQ(archive.QueueBatchRead("chr", &none, 4, &key), 0);
    EXPECT_TRUE(archive.PollBatchReads());
    EXPECT_FALSE(archive.CancelBatchRead(1));
}

TEST(ArchiveEngine, SiblingFoldersWithPunctuationDoNotSplitAFolder)
{
    // On disk "gfx-a" and "gfx.old" sort between "gfx" and "gfx\\sub" (whole
    // names); the folder queries must still see gfx and gfx\\sub as one run.
    ArchiveTestFolder dir;
    // Space, '-' and '.' all sort before the backslash, so by plain comparison these three folders
    // fall between gfx and gfx\Sub.
    WriteWithEngine(dir / "g.dat", {{"gfx\\a.txt", "a"},
                                    {"GFX-A\\x.txt", "x"},
                                    {"gfx.old\\y.txt", "y"},
                                    {"gfx a\\z.txt", "z"},
                                    {"gfx\\Sub\\b.txt", "b"}});
    std::string plain = Plain(dir.Read("g.dat"));
    const size_t trailer = plain.size() - 16;
    const uint32_t folderSize = archive_test::Get32(plain, trailer + 4);
    const uint32_t nameSize = archive_test::Get32(plain, trailer + 8);
    const size_t dirStart = trailer - nameSize - folderSize - 5 * 24;
    const std::string names = plain.substr(dirStart + 5 * 24 + folderSize, nameSize);
    std::vector<std::string> written;
    for (uint32_t i = 0; i < 5; ++i)
        written.push_back(names.c_str() + archive_test::Get32(plain, dirStart + i * 24 + 4));
    // The written order compares whole folder names.
    EXPECT_EQ(written, (std::vector<std::string>{"a.txt", "z.txt", "x.txt", "y.txt", "b.txt"}));

    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "g.dat").c_str(), GENERIC_READ), 0u);
    // Found after mounting, when the reader has put the entries into its own order, in which a
    // folder and its sub-folders are neighbours.
    EXPECT_EQ(archive.CountFolderEntries("gfx"), 2u);
    EXPECT_EQ(archive.CountFolderEntries("GFX\\sub"), 1u);
    EXPECT_EQ(archive.CountFolderEntries("gfx-a"), 1u);
    for (const char* path : {"gfx\\a.txt", "gfx-a\\x.txt", "GFX.OLD\\y.txt", "gfx a\\z.txt", "gfx\\sub\\B.txt"})
        EXPECT_NE(archive.FindPath(path), -1) << path;
    EXPECT_EQ(ReadEntry(archive, "gfx\\sub\\b.txt"), "b");

    struct Receiver : HACallback
    {
        std::vector<std::string> got;
        int OnFile(const char* folder, const char* name, const BYTE*, DWORD, int, int) override
        {
            got.push_back(std::string(folder) + "\\" + name);
            return 0;
        }
        void OnFinished(int) override {}
    } receiver;
    EXPECT_EQ(archive.BatchRead("gfx", &receiver, 1, nullptr), 1);
    // Names are handed over as they were spelled when written, not as they were asked for.
    EXPECT_EQ(receiver.got, (std::vector<std::string>{"gfx\\a.txt", "gfx\\Sub\\b.txt"}));
    ASSERT_TRUE(archive.CloseArchives());

    // A folder with only a sub-folder, its sibling in another archive.
    WriteWithEngine(dir / "h1.dat", {{"gfx\\sub\\b.txt", "b"}});
    WriteWithEngine(dir / "h2.dat", {{"gfx.old\\c.txt", "c"}, {"gfx-a\\d.txt", "d"}});
    ASSERT_EQ(archive.OpenArchive((dir / "h1.dat").c_str(), GENERIC_READ), 0u);
    ASSERT_EQ(archive.OpenArchive((dir / "h2.dat").c_str(), GENERIC_READ), 0u);
    // gfx has no entry of its own here. With `true` a folder counts as found through its
    // sub-folders; with `false` it needs an entry directly in it.
    EXPECT_EQ(archive.FindFolder("gfx", true), archive.FindPath("gfx\\sub\\b.txt"));
    EXPECT_EQ(archive.FindFolder("gfx", false), -1);
    EXPECT_EQ(archive.CountFolderEntries("gfx"), 1u);
    EXPECT_EQ(ReadEntry(archive, "gfx.old\\c.txt"), "c");
    EXPECT_EQ(ReadEntry(archive, "gfx-a\\d.txt"), "d");
}

TEST(ArchiveEngine, ThreadsReadEntriesAtTheSameTime)
{
    ArchiveTestFolder dir;
    Files files;
    // Eight entries of more than two blocks each, raw and compressed in turn, so that the threads
    // keep switching blocks in one shared archive.
    for (int i = 0; i < 8; ++i)
        files.push_back({"t\\file" + std::to_string(i), Pattern(70000 + i * 1000, i, i % 2 == 0)});
    WriteWithEngine(dir / "t.dat", files);
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "t.dat").c_str(), GENERIC_READ), 0u);
    std::vector<std::thread> threads;
    // Each thread writes only its own element. These are ints because the elements of a
    // vector<bool> share bytes, and writing them from several threads would be a data race.
    std::vector<int> good(files.size(), 0);
    for (size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round)
                good[i] += ReadEntry(archive, files[i].first.c_str()) == files[i].second;
        });
    // The results may be read only after every thread has ended.
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(good[i], 3) << i;
}

TEST(ArchiveEngine, CopiesBetweenEntriesAndStreams)
{
    ArchiveTestFolder dir;
    // The data starts with the two bytes of a UTF-16 byte order mark, which must arrive in the
    // copy like any others.
    const std::string data = std::string("\xFF\xFE", 2) + Pattern(80000, 4, true);
    dir.Write("loose.bin", data);
    {
        // The writer and the loose file live in a block of their own, so both are gone before the
        // archive is opened for reading.
        HarnelArchive writer;
        ASSERT_EQ(writer.OpenArchive((dir / "c.dat").c_str(), GENERIC_WRITE), 0u);
        BufferedFile file;
        ASSERT_TRUE(file.Open((dir / "loose.bin").c_str(), nullptr, true));
        // Back to the first byte after opening, so that the copy takes in the two leading bytes.
        ASSERT_TRUE(file.Seek(0));
        ASSERT_TRUE(CopyFileIntoArchive(writer, file, "copy\\loose.bin"));
        writer.SortDirectory();
        ASSERT_TRUE(writer.CloseArchives());
    }
    HarnelArchive reader;
    ASSERT_EQ(reader.OpenArchive((dir / "c.dat").c_str(), GENERIC_READ), 0u);
    struct Sink : SerialWriter
    {
        // Collects everything it is given, however many pieces the copy is made in.
        std::string bytes;
        bool Write(const void* data, DWORD size) override
        {
            bytes.append(static_cast<const char*>(data), size);
            return true;
        }
    } sink;
    ASSERT_TRUE(CopyArchiveFileTo(reader, "copy\\loose.bin", sink));
    EXPECT_EQ(sink.bytes, data);
    EXPECT_FALSE(CopyArchiveFileTo(reader, "copy\\missing.bin", sink));
}

TEST(ArchiveEngine, OneLargeReadMatchesSmallPieces)
{
    const std::string raw = Pattern(100000, 11, false);
    // Ends of the compressible and random parts fall inside blocks, so a single read meets blocks
    // of both kinds.
    const std::string mixed = Pattern(40000, 12, true) + Pattern(70000, 13, false) + Pattern(30000, 14, true);
    const std::string blocks = Pattern(40000, 15, false);
    ArchiveTestFolder dir;
    WriteWithEngine(dir / "m.dat", {{"raw.bin", raw}, {"mixed.bin", mixed}});
    // Independent writer: the directory says 10 bytes, the raw blocks hold more;
    // and an entry whose second block is cut short by a lying length.
    std::vector<Entry> entries = {
        {"", "capped.bin", blocks.substr(0, 10), {archive_test::RawBlock(blocks.substr(0, 32750)),
                                                  archive_test::RawBlock(blocks.substr(32750))}},
        {"", "cut.bin", blocks, {archive_test::RawBlock(blocks.substr(0, 32750)),
                                 archive_test::RawBlock(blocks.substr(32750))}},
    };
    archive_test::Layout layout = archive_test::BuildLayout(entries);
    // cut.bin: the second block's length claims 2 bytes more than the entry holds.
    const size_t second = layout.dataOffsets[1] + 2 + 32751;
    // The second block is 7250 bytes and a tag, 7251 or 0x1C53, so adding 2 to the low byte gives
    // 0x55 and carries nothing into the high one.
    layout.bytes[second] = static_cast<char>(layout.bytes[second] + 2);
    dir.Write("l.dat", archive_test::Finish(layout));

    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "m.dat").c_str(), GENERIC_READ), 0u);
    ASSERT_EQ(archive.OpenArchive((dir / "l.dat").c_str(), GENERIC_READ), 0u);
    for (const auto& [name, expected] : Files{{"raw.bin", raw}, {"mixed.bin", mixed}, {"capped.bin", blocks.substr(0, 10)}})
    {
        // The large read starts at the beginning, one byte in, one byte before the end of the
        // first full block, and inside a later block.
        for (DWORD first : {0u, 1u, 32749u, 40001u})
        {
            HANDLE h = archive.OpenFile(name.c_str(), GENERIC_READ);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            // 100 bytes larger than the entry. The read must stop at the size in the directory,
            // which for capped.bin is 10 although its blocks hold 40000.
            std::string got(expected.size() + 100, '#');
            DWORD n1 = 0, n2 = 0;
            ASSERT_TRUE(archive.ReadFile(h, got.data(), std::min<DWORD>(first, static_cast<DWORD>(expected.size())), &n1));
            ASSERT_TRUE(archive.ReadFile(h, got.data() + n1, static_cast<DWORD>(got.size() - n1), &n2));
            EXPECT_EQ(got.substr(0, n1 + n2), expected) << name << " after " << first;
            // Reading went on from where it stopped.
            EXPECT_EQ(archive.Seek(h, 0, FILE_CURRENT), expected.size());
            EXPECT_EQ(archive.Seek(h, 5, FILE_BEGIN), std::min<DWORD>(5, static_cast<DWORD>(expected.size())));
            archive.CloseFile(h);
        }
        EXPECT_EQ(ReadEntry(archive, name.c_str()), expected) << name;
    }
    HANDLE h = archive.OpenFile("cut.bin", GENERIC_READ);
    std::string got(blocks.size() + 10, '\0');
    DWORD n = 0;
    // The damaged block fails the call, but the first block had already been copied, and `n` says
    // how much of the buffer is valid.
    EXPECT_FALSE(archive.ReadFile(h, got.data(), static_cast<DWORD>(got.size()), &n));
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
    EXPECT_EQ(got.substr(0, n), blocks.substr(0, 32750));
    archive.CloseFile(h);
}

TEST(ArchiveEngine, ReadsOfAnyLengthOverRawAndCompressedBlocks)
{
    // Raw blocks of uneven lengths with a compressed one among them, written
    // by the independent writer; and the same bytes in an entry that starts
    // with the compressed block.
    const std::string text = Pattern(20000, 21, true);
    // The same eight spare bytes as any compressed block needs at most.
    std::string packed(text.size() + 8, '\0');
    const WORD packedLength = HarnelArchive::CompressBytes(reinterpret_cast<const BYTE*>(text.data()),
                                                           static_cast<DWORD>(text.size()),
                                                           reinterpret_cast<BYTE*>(packed.data()));
    packed.resize(packedLength);
    // The test needs a compressed block in the middle; if this text were stored raw, the cases
    // would no longer mix both kinds.
    ASSERT_NE(static_cast<uint8_t>(packed[0]), kBlockTagRaw);
    // The blocks end at 100, 32850, 52850, 52855, 85605 and 85606. The last ones are very short,
    // so a long read has to pass over several block heads.
    const std::vector<std::string> pieces = {Pattern(100, 22, false), Pattern(32750, 23, false), text,
                                             Pattern(5, 24, false), Pattern(32750, 25, false), Pattern(1, 26, false)};
    std::string mixed, compressedFirst;
    std::vector<std::string> mixedBlocks, compressedFirstBlocks;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        mixed += pieces[i];
        mixedBlocks.push_back(i == 2 ? packed : archive_test::RawBlock(pieces[i]));
    }
    // The same pieces in another order, so that the entry's first block is the compressed one.
    compressedFirst = text + pieces[0] + pieces[1];
    compressedFirstBlocks = {packed, archive_test::RawBlock(pieces[0]), archive_test::RawBlock(pieces[1])};
    archive_test::Layout layout = archive_test::BuildLayout({
        {"", "compressedfirst.bin", compressedFirst, compressedFirstBlocks},
        {"", "mixed.bin", mixed, mixedBlocks},
    });
    // The first entry claims more stored bytes than its blocks take (still
    // inside the file), so that it looks like an entry of raw blocks.
    archive_test::Set32(layout.bytes, layout.directoryOffset + 12, static_cast<uint32_t>(compressedFirst.size() + 1000));
    ArchiveTestFolder dir;
    dir.Write("r.dat", archive_test::Finish(layout));
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "r.dat").c_str(), GENERIC_READ), 0u);
    for (const auto& [name, expected] : Files{{"mixed.bin", mixed}, {"compressedfirst.bin", compressedFirst}})
    {
        const DWORD total = static_cast<DWORD>(expected.size());
        // Piece sizes chosen around block ends: 99 to 104 around the first block of mixed.bin and
        // the few bytes of head behind it, then just before, at and after 32850 and 52850. The
        // last three are one less than the entry, exactly its size, and more than it.
        for (DWORD piece : {1u, 2u, 3u, 99u, 100u, 101u, 102u, 103u, 104u, 32849u, 32850u, 32851u, 32853u, 40000u,
                            52850u, 52851u, 100000u, total - 1, total, total + 10})
        {
            HANDLE h = archive.OpenFile(name.c_str(), GENERIC_READ);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            std::string got;
            // Filled with '#' so that bytes the read did not write would show in the comparison.
            std::string buffer(piece, '#');
            for (;;)
            {
                DWORD n = 0;
                ASSERT_TRUE(archive.ReadFile(h, buffer.data(), piece, &n)) << name << " in pieces of " << piece;
                if (n == 0)
                    break;
                got.append(buffer, 0, n);
            }
            // Compared inside EXPECT_TRUE, so that a failure does not print tens of thousands of
            // bytes.
            EXPECT_TRUE(got == expected) << name << " in pieces of " << piece;
            EXPECT_EQ(archive.Seek(h, 0, FILE_CURRENT), total);
            // Back to a block read before, then on to the end.
            EXPECT_EQ(archive.Seek(h, 150, FILE_BEGIN), 150u);
            std::string rest(total, '\0');
            DWORD n = 0;
            // Asks for the full size from position 150 and so gets 150 bytes less; `n` cuts the
            // comparison accordingly.
            ASSERT_TRUE(archive.ReadFile(h, rest.data(), total, &n));
            EXPECT_TRUE(rest.substr(0, n) == expected.substr(150)) << name << " after seeking back";
            archive.CloseFile(h);
        }
    }
}

TEST(ArchiveEngine, ArchiveCutShortAfterMountingFailsTheRead)
{
    const std::string data = Pattern(100000, 31, false);
    ArchiveTestFolder dir;
    WriteWithEngine(dir / "c.dat", {{"big.bin", data}});
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "c.dat").c_str(), GENERIC_READ), 0u);
    // The header and the first stored block take 6 + 2 + 32751 = 32759 bytes, and the second would
    // end at 65512, so cutting at 50000 goes through the second. The directory is gone from the
    // disk as well, but it was read when mounting, which is why the entry can still be opened.
    std::filesystem::resize_file(dir / "c.dat", 50000);
    HANDLE h = archive.OpenFile("big.bin", GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string got(data.size(), '\0');
    DWORD n = 0;
    // The stored range passed the checks at mounting, so only the read itself can notice the
    // missing bytes. It reports the end of the file and not a bad format.
    EXPECT_FALSE(archive.ReadFile(h, got.data(), static_cast<DWORD>(got.size()), &n));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    // The whole blocks before the cut were delivered.
    EXPECT_EQ(n, 32750u);
    EXPECT_TRUE(got.substr(0, n) == data.substr(0, n));
    archive.CloseFile(h);
}
