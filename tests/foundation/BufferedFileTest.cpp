/*
 * Exercises buffered reading and writing over plain disk files, single archives and the LHFS file
 * layer. Most tests write a small file with known bytes into an ArchiveTestFolder, open it through
 * BufferedFile and compare text, positions and return values; WriteArchive builds archives by way
 * of BufferedFileWrite, so reading them back covers both classes. Line reads take the room in the
 * length argument and return the used length in it, so callers set it again before each call.
 * Tests that mount archives in LHFS close it at their end, since it is reached through static
 * calls and not owned by the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/Archive/ArchiveTestFolder.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/BufferedFileWrite.h"

namespace {

// Relies on ReadChar returning false at the end of the text; a mark at the start is not part of
// the result.
std::u16string ReadAllChars(BufferedFile& file)
{
    std::u16string out;
    char16_t c;
    while (file.ReadChar(&c))
        out.push_back(c);
    return out;
}

// An archive holding the given files, written through BufferedFileWrite.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files)
{
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its own
    // checks. Each entry is closed before the next is opened, and the directory is sorted once all
    // entries are in.
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive(path.c_str(), GENERIC_WRITE), 0u);
    for (const auto& [name, data] : files)
    {
        BufferedFileWrite writer;
        ASSERT_TRUE(writer.Open(name.c_str(), &archive));
        ASSERT_TRUE(writer.Write(data.data(), static_cast<DWORD>(data.size())));
        ASSERT_TRUE(writer.Close());
    }
    archive.SortDirectory();
    ASSERT_TRUE(archive.CloseArchives());
}

} // namespace

// Without a mark the encoding follows from the first bytes: '<' beside a zero byte means wide
// text, and the side of the zero gives the byte order. Such text starts at 0, marked text at 2.
TEST(BufferedFile, ByteOrderMarksAndEncodings)
{
    struct Case
    {
        std::string bytes;
        bool wide, swap;
        DWORD textStart;
        std::u16string text;
    };
    // The explicit lengths are needed because the bytes contain zeros, at which a plain C string
    // would end.
    const Case cases[] = {
        {std::string("\xFF\xFE<\0a\0", 6), true, false, 2, u"<a"},
        {std::string("\xFE\xFF\0<\0a", 6), true, true, 2, u"<a"},
        {std::string("<\0a\0", 4), true, false, 0, u"<a"},
        {std::string("\0<\0a", 4), true, true, 0, u"<a"},
        {std::string("<?", 2), false, false, 0, u"<?"},
        {std::string("x", 1), false, false, 0, u"x"},
        {std::string(), false, false, 0, u""},
    };
    ArchiveTestFolder dir;
    WriteArchive(dir / "enc.dat", {{"enc\\0.txt", cases[0].bytes}});
    for (const Case& c : cases)
    {
        dir.Write("t.txt", c.bytes);
        BufferedFile file;
        ASSERT_TRUE(file.Open((dir / "t.txt").c_str(), nullptr, true));
        EXPECT_EQ(file.IsWide(), c.wide) << c.bytes.size();
        EXPECT_EQ(file.IsSwapped(), c.swap);
        EXPECT_EQ(file.GetTextStart(), c.textStart);
        // The size counts stored bytes, mark included, not characters.
        EXPECT_EQ(file.GetSize(), c.bytes.size());
        EXPECT_EQ(ReadAllChars(file), c.text);
    }
    // The same detection through an archive door.
    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "enc.dat").c_str(), GENERIC_READ), 0u);
    BufferedFile file;
    // The entry was written in lower case, so this also checks that archive names match regardless
    // of case.
    ASSERT_TRUE(file.Open("ENC\\0.TXT", &archive));
    EXPECT_TRUE(file.IsWide());
    EXPECT_EQ(ReadAllChars(file), u"<a");
}

TEST(BufferedFile, SeekingBeforeTheTextAndInWholeFileMode)
{
    ArchiveTestFolder dir;
    dir.Write("bom.txt", std::string("\xFF\xFEh\0i\0", 6));
    BufferedFile file;
    file.SetFlags(BufferedFile::kNoSeekBeforeText);
    ASSERT_TRUE(file.Open((dir / "bom.txt").c_str(), nullptr, true));
    // With kNoSeekBeforeText a seek to 0 succeeds but lands behind the two mark bytes.
    ASSERT_TRUE(file.Seek(0));
    EXPECT_EQ(file.GetPosition(), 2u);

    BufferedFile whole;
    EXPECT_TRUE(whole.SetFlags(BufferedFile::kWholeFile));
    ASSERT_TRUE(whole.Open((dir / "bom.txt").c_str(), nullptr, true));
    EXPECT_FALSE(whole.SetFlags(BufferedFile::kWholeFile));  // a buffer exists
    // Without kNoSeekBeforeText the two mark bytes are ordinary positions, so all six offsets can
    // be reached.
    for (DWORD p = 0; p < 6; ++p)
        EXPECT_TRUE(whole.Seek(p)) << p;
    EXPECT_FALSE(whole.Seek(6));  // outside the buffer, and no handle is left
    // The refused seek leaves the reader usable. Offset 4 is two mark bytes plus the two bytes of
    // 'h', so 'i' comes next and is the last character.
    EXPECT_TRUE(whole.Seek(4));
    char16_t c;
    ASSERT_TRUE(whole.ReadChar(&c));
    EXPECT_EQ(c, u'i');
    EXPECT_FALSE(whole.ReadChar(&c));
    // ReadByte has no failure value: at the end it gives 0, just as for a stored zero byte.
    EXPECT_EQ(whole.ReadByte(), 0);
}

TEST(BufferedFile, ZeroLengthFileOpensAndReadsNothing)
{
    ArchiveTestFolder dir;
    dir.Write("zero.bin", "");
    // Both the ordinary and the whole-file mode must cope with having nothing to load.
    for (DWORD flags : {0u, BufferedFile::kWholeFile})
    {
        BufferedFile file;
        file.SetFlags(flags);
        ASSERT_TRUE(file.Open((dir / "zero.bin").c_str(), nullptr, true));
        EXPECT_FALSE(file.IsWide());
        char buf[4];
        // Starts at a wrong value, so the 0 below proves that Read stored its count.
        DWORD got = 9;
        EXPECT_TRUE(file.Read(buf, 4, &got));
        EXPECT_EQ(got, 0u);
        // Without a place for the count a short read could go unnoticed, so it is reported as
        // failure; with one, the same read succeeds.
        EXPECT_FALSE(file.Read(buf, 4, nullptr));
        EXPECT_EQ(file.ReadByte(), 0);
        int length = 10;
        EXPECT_FALSE(file.ReadLine(buf, &length));
        EXPECT_EQ(length, 0);
    }
    BufferedFile missing;
    EXPECT_FALSE(missing.Open((dir / "nothing.bin").c_str(), nullptr, true));
    EXPECT_FALSE(missing.IsOpen());
}

TEST(BufferedFile, ReadLineCases)
{
    ArchiveTestFolder dir;
    struct Case
    {
        std::string bytes;
        int room;
        std::vector<std::pair<std::string, bool>> lines;  // text and answer, until the end
    };
    // The answer is true when a line end or the end of the file finishes the piece, false when the
    // room ran out first. With room 3, "abcdef" comes as three pieces of two characters, and its
    // line end is still unread, which gives the empty true line. "xy" fills the same room but ends
    // the file, so it is true. A closing line end adds no further empty line.
    const Case cases[] = {
        {"ab\r\ncd", 100, {{"ab", true}, {"cd", true}}},
        {"abcdef\r\n", 3, {{"ab", false}, {"cd", false}, {"ef", false}, {"", true}}},
        {"a\nb\r\n", 100, {{"a\nb", true}}},  // a lone LF is text
        {"a\rb\rc", 100, {{"a", true}, {"b", true}, {"c", true}}},
        {"\r\n\r\nx", 100, {{"", true}, {"", true}, {"x", true}}},
        {"xy", 3, {{"xy", true}}},
    };
    for (const Case& c : cases)
    {
        dir.Write("l.txt", c.bytes);
        BufferedFile file;
        ASSERT_TRUE(file.Open((dir / "l.txt").c_str(), nullptr, true));
        for (const auto& [text, answer] : c.lines)
        {
            char buf[100];
            // Goes in as the room with the terminator counted, and comes out as the text length
            // plus one.
            int length = c.room;
            EXPECT_EQ(file.ReadLine(buf, &length), answer) << c.bytes << " / " << text;
            EXPECT_EQ(std::string(buf), text) << c.bytes;
            EXPECT_EQ(length, static_cast<int>(text.size()) + 1);
        }
        char buf[100];
        int length = c.room;
        EXPECT_FALSE(file.ReadLine(buf, &length)) << c.bytes;
        EXPECT_EQ(length, 0);
        length = 0;
        EXPECT_FALSE(file.ReadLine(buf, &length));
    }
}

TEST(BufferedFile, ReadWideLineTakesEitherLineEndAndItsPartner)
{
    ArchiveTestFolder dir;
    // CR LF and LF CR each count as one line end. LF LF is two, because a character is no partner
    // to itself, so an empty line stands between "three" and "four".
    std::u16string text = u"one\r\ntwo\n\rthree\n\nfour";
    std::string bytes("\xFF\xFE", 2);
    for (char16_t c : text)
    {
        // Low byte first, to match the FF FE mark.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    dir.Write("w.txt", bytes);
    BufferedFile file;
    ASSERT_TRUE(file.Open((dir / "w.txt").c_str(), nullptr, true));
    std::vector<std::u16string> lines;
    char16_t buf[64];
    int length = 64;
    while (file.ReadWideLine(buf, &length))
    {
        lines.push_back(buf);
        EXPECT_EQ(length, static_cast<int>(lines.back().size()) + 1);
        // The call has overwritten the length with that of the line, which would otherwise become
        // the room for the next one.
        length = 64;
    }
    EXPECT_EQ(length, 0);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"one", u"two", u"three", u"", u"four"}));
}

TEST(BufferedFile, LargeFilesRefillTheBufferThroughEveryDoor)
{
    ArchiveTestFolder dir(true);
    // Larger than three buffers of 64 KB, so reading must refill several times.
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7919) >> 3);
    dir.Write("big.bin", data);
    WriteArchive(dir / "big.dat", {{"arc\\big.bin", data}});

    HarnelArchive archive;
    ASSERT_EQ(archive.OpenArchive((dir / "big.dat").c_str(), GENERIC_READ), 0u);
    ASSERT_EQ(LHFS::GetArchive().MountAll(), 0u);
    struct Door
    {
        const char* name;
        HarnelArchive* archive;
        bool direct;
    };
    // Four ways to the same bytes: the disk directly, a given archive, and LHFS finding first the
    // archived entry, then the loose file. The last two names differ in case from what was
    // written.
    const Door doors[] = {{"big.bin", nullptr, true}, {"arc\\big.bin", &archive, false},
                          {"ARC\\BIG.BIN", nullptr, false}, {"BIG.bin", nullptr, false}};
    for (const Door& door : doors)
    {
        BufferedFile file;
        ASSERT_TRUE(file.Open(door.name, door.archive, door.direct)) << door.name;
        EXPECT_EQ(file.GetSize(), data.size());
        std::string got(data.size(), '\0');
        DWORD n = 0;
        // Uneven pieces cross the 64 KB buffer.
        size_t at = 0;
        // Pieces grow as 1, 4, 13, 40 and so on. The eleventh is 88573 bytes, more than the whole
        // buffer, and the twelfth is cut to the 67146 that remain.
        for (DWORD piece = 1; at < data.size(); piece = piece * 3 + 1)
        {
            piece = std::min<DWORD>(piece, static_cast<DWORD>(data.size() - at));
            ASSERT_TRUE(file.Read(&got[at], piece, &n));
            ASSERT_EQ(n, piece);
            at += piece;
        }
        EXPECT_EQ(got, data) << door.name;
        // Back to a position far before the buffer, and shrinking the buffer.
        ASSERT_TRUE(file.Seek(1000));
        EXPECT_TRUE(file.SetBufferSize(20000));
        char buf[5];
        ASSERT_TRUE(file.Read(buf, 5));
        EXPECT_EQ(std::string(buf, 5), data.substr(1000, 5)) << door.name;
        // Far outside a buffer of 20000 bytes around position 1000, so this read needs a refill at
        // the new size.
        ASSERT_TRUE(file.Seek(150000));
        ASSERT_TRUE(file.Read(buf, 5));
        EXPECT_EQ(std::string(buf, 5), data.substr(150000, 5)) << door.name;
    }
    EXPECT_TRUE(FileExists("arc\\big.bin"));
    EXPECT_TRUE(FileExists("big.bin"));  // loose
    EXPECT_FALSE(FileExists("nothing.bin"));
    LHFS::Close();
}

TEST(BufferedFile, AttachReadsFromAHandleAndPutsItBack)
{
    ArchiveTestFolder dir(true);
    WriteArchive(dir / "a.dat", {{"x\\f.bin", "0123456789"}});
    ASSERT_EQ(LHFS::GetArchive().MountAll(), 0u);
    HANDLE h = LHFS::CreateFile("x\\f.bin", GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Moves the handle off the start, to show that Attach takes over the current position.
    ASSERT_EQ(LHFS::SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    {
        // The inner scope matters: the handle's position is checked only after the reader is
        // destroyed. Three skipped bytes and four read ones make 7, even though the file is short
        // enough to be buffered whole.
        BufferedFile file;
        ASSERT_TRUE(file.Attach(h, true));
        EXPECT_EQ(file.GetPosition(), 3u);
        char buf[4];
        ASSERT_TRUE(file.Read(buf, 4));
        EXPECT_EQ(std::string(buf, 4), "3456");
    }
    // The handle stays open, positioned where the reader stopped.
    EXPECT_EQ(LHFS::SetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u);
    // Succeeds only if the reader has left the handle open.
    EXPECT_TRUE(LHFS::CloseHandle(h));
    BufferedFile file;
    EXPECT_FALSE(file.Attach(INVALID_HANDLE_VALUE, false));
    LHFS::Close();
}

TEST(BufferedFileWrite, DiskFileKeepsTheRestWaitingUntilFlush)
{
    ArchiveTestFolder dir;
    std::string data(70000, 'q');
    BufferedFileWrite writer;
    ASSERT_TRUE(writer.Open((dir / "out.bin").c_str()));
    ASSERT_TRUE(writer.Write(data.data(), 70000));
    // Only the full 64 KB buffer has reached the disk; the other 70000 - 65536 = 4464 bytes wait
    // in memory.
    EXPECT_EQ(dir.Read("out.bin").size(), 65536u);
    EXPECT_EQ(writer.GetPending(), 4464u);
    EXPECT_TRUE(writer.Write(nullptr, 0));
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(dir.Read("out.bin").size(), 70000u);
    ASSERT_TRUE(writer.Write("end", 3));
    ASSERT_TRUE(writer.Close());
    // Closing a writer that is already closed counts as success.
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(dir.Read("out.bin"), data + "end");
    // Opening another file first finishes the open one: its waiting bytes stay its own.
    BufferedFileWrite two;
    ASSERT_TRUE(two.Open((dir / "a.bin").c_str()));
    ASSERT_TRUE(two.Write("abc", 3));
    ASSERT_TRUE(two.Open((dir / "b.bin").c_str()));
    ASSERT_TRUE(two.Write("x", 1));
    ASSERT_TRUE(two.Close());
    EXPECT_EQ(dir.Read("a.bin"), "abc");
    EXPECT_EQ(dir.Read("b.bin"), "x");
    // Not a writing archive: no entry can be made.
    HarnelArchive reading;
    BufferedFileWrite entry;
    EXPECT_FALSE(entry.Open("a.bin", &reading));
}
