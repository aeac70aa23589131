#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/foundation/Archive/ArchiveTestFolder.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Exception.h"
#include "foundation/Stream/ByteBuffer.h"
#include "foundation/Stream/FileStreams.h"
#include "foundation/Stream/MemoryWriter.h"

namespace {
std::string Bytes(const ByteBuffer& b)
{
    return b.GetData() ? std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize()) : std::string();
}
} // namespace

TEST(ByteBuffer, CopiesShareUntilOneWrites)
{
    ByteBuffer a;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.GetData(), nullptr);
    ASSERT_TRUE(a.Append("hello", 5));
    ByteBuffer b(a);
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetRefCount(), 2);

    // Writing through one copy gives it a private block with the same bytes.
    BYTE* p = b.GetBuffer(2, true, 5);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "!!", 2);
    EXPECT_NE(a.GetData(), b.GetData());
    EXPECT_EQ(Bytes(a), "hello");
    EXPECT_EQ(Bytes(b), "hello!!");
    EXPECT_EQ(a.GetRefCount(), 1);

    // A write at a lower offset cuts the buffer there.
    ASSERT_TRUE(b.WriteAt("J", 1, 0));
    EXPECT_EQ(Bytes(b), "J");

    // Count 0 asks only for an address inside the present bytes.
    EXPECT_EQ(a.GetBuffer(0, true, 5), nullptr);
    EXPECT_EQ(a.GetBuffer(0, true, 9), nullptr);
    EXPECT_EQ(a.GetBuffer(0, true, 4), a.GetData() + 4);
    EXPECT_EQ(a.GetSize(), 5u);
    EXPECT_EQ(ByteBuffer().GetBuffer(0, true, 0), nullptr);

    // Without keep, a new block holds none of the old bytes.
    ByteBuffer c(a);
    BYTE* fresh = c.GetBuffer(3, false, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(c.GetSize(), 3u);
    EXPECT_EQ(Bytes(a), "hello");

    a.Assign(b);
    EXPECT_EQ(a.GetData(), b.GetData());
    a.Release();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(Bytes(b), "J");

    ByteBuffer reserved(64);
    EXPECT_TRUE(reserved.IsEmpty());
    EXPECT_EQ(reserved.GetCapacity(), 64u);
}

TEST(MemoryWriter, CollectsBytesAndIgnoresEmptyWrites)
{
    MemoryWriter writer;
    EXPECT_TRUE(writer.Write(nullptr, 5));
    EXPECT_TRUE(writer.Write("abc", 0));
    EXPECT_TRUE(writer.GetBuffer().IsEmpty());
    SerialWriter& sink = writer;
    EXPECT_TRUE(sink.Write("abc", 3));
    EXPECT_TRUE(sink.Write("de", 2));
    EXPECT_EQ(Bytes(writer.GetBuffer()), "abcde");
}

TEST(FileStreams, WriterReplacesFilesAndReaderReadsThroughTheFileInterface)
{
    ArchiveTestFolder dir(true);
    {
        FileWriterWin32 writer("out.bin");
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_TRUE(writer.Write("0123456789", 10));
        writer.Close();
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_FALSE(writer.Write("x", 1));  // closed
    }
    EXPECT_EQ(dir.Read("out.bin"), "0123456789");
    {
        FileWriterWin32 writer("out.bin");
        EXPECT_TRUE(writer.Write("new", 3));
    }
    EXPECT_EQ(dir.Read("out.bin"), "new");

    FileReaderWin32 reader;
    EXPECT_THROW(
        {
            try
            {
                reader.GetSize();
            }
            catch (const Orvel::InternalError& e)
            {
                EXPECT_STREQ(e.GetMessage().GetBegin(), "fr-gs-v");
                throw;
            }
        },
        Orvel::InternalError);
    // No archive holds it: the loose file beside them is read.
    dir.Write("Data/Ten.bin", "abcdefghij");
    ASSERT_TRUE(reader.Open(StringBase("data\\TEN.BIN")));
    EXPECT_EQ(reader.GetSize(), 10u);
    char buf[10];
    EXPECT_TRUE(reader.Read(buf, 6));
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_FALSE(reader.Read(buf, 10));  // only 4 left
    // An empty name is refused and keeps the open file.
    EXPECT_FALSE(reader.Open(StringBase("")));
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_FALSE(reader.Open(StringBase("missing.bin")));
    EXPECT_FALSE(reader.IsOpen());
    LHFS::Close();
}
