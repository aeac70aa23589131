// Folder reads in the background: requests queued, one read of neighbouring
// entries in flight, deliveries from polls and completions.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveTestFolder.h"
#include "ArchiveTestWriter.h"
#include "foundation/Archive/HarnelArchive.h"
#include "tests/scene/KitLog.h"

using archive_test::Entry;

namespace {

// Records every delivery as "folder\name:size" and counts the endings.
struct Receiver : HACallback
{
    std::vector<std::string> got;
    // Every ending is appended, so comparing this with a one-element vector checks both the key
    // and that the request ended exactly once.
    std::vector<int> finishedKeys;
    int stopAfter = -1;  // answer 1 at this delivery (1-based)
    std::vector<std::string>* order = nullptr;  // deliveries of several receivers in turn
    // Runs after the delivery is recorded and before OnFile answers, so a test can call back into
    // the archive from inside a delivery.
    std::function<void(Receiver&)> onFile;

    int OnFile(const char* folder, const char* name, const BYTE* data, DWORD size, int delivered, int key) override
    {
        // The archive counts deliveries per request, while got grows over the receiver's whole
        // life. One receiver can therefore take deliveries from only one request before this check
        // fails.
        EXPECT_EQ(delivered, static_cast<int>(got.size()));
        got.push_back(std::string(folder) + "\\" + name + ":" + std::to_string(size));
        if (order)
            order->push_back(got.back());
        if (onFile)
            onFile(*this);
        return static_cast<int>(got.size()) == stopAfter ? 1 : 0;
    }
    void OnFinished(int key) override { finishedKeys.push_back(key); }
};

// An entry whose stored form takes exactly `stored` bytes (one raw block).
Entry Sized(const std::string& folder, const std::string& name, size_t stored)
{
    // Five of the stored bytes are not content, so Sized(..., 10240) arrives with size 10235. A
    // stored size below 5 would wrap around, as size_t is unsigned.
    return Entry{folder, name, std::string(stored - 5, 'x'), {}};
}

class FolderReads : public ::testing::Test
{
protected:
    void Mount(const std::vector<Entry>& entries)
    {
        dir.Write("a.dat", archive_test::BuildArchive(entries));
        ASSERT_EQ(archive.OpenArchive((dir / "a.dat").c_str(), GENERIC_READ), 0u);
    }
    // One poll after the read in flight has surely ended.
    bool PollWhenDone()
    {
        // Waiting first makes the number of deliveries per poll predictable; a bare poll could
        // find the read still running. The poll then delivers what was read and starts the next
        // read, and its result is false once nothing is left to do.
        archive.CheckBatchRead(true);
        return archive.PollBatchReads();
    }
    // Expects 3, the answer for a request that was queued. The key starts at -1 so that a call
    // which leaves it unset is noticed.
    int Queue(const char* folder, Receiver& receiver, DWORD flags = 5)
    {
        int key = -1;
        EXPECT_EQ(archive.BatchRead(folder, &receiver, flags, &key), 3);
        EXPECT_NE(key, -1);
        return key;
    }

    // Members are destroyed in reverse order, so the archive goes before the folder that holds its
    // files.
    ArchiveTestFolder dir;
    HarnelArchive archive;
};

} // namespace

TEST_F(FolderReads, OneReadCoversNeighboursUpTo32KB)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(Sized("chr\\orc", "f" + std::to_string(i) + ".tga", 10240));
    Mount(entries);
    Receiver r;
    // The folder is asked for in capitals, but deliveries carry the spelling stored in the
    // archive.
    const int key = Queue("CHR\\ORC", r);
    EXPECT_TRUE(r.got.empty());
    EXPECT_TRUE(archive.PollBatchReads());  // starts the first read
    EXPECT_TRUE(r.got.empty());
    // Collecting stops once 32768 bytes are reached: four entries, 40960 bytes.
    EXPECT_TRUE(PollWhenDone());
    // Three entries make 30720 bytes, still below the limit, so a fourth is taken whole.
    EXPECT_EQ(r.got.size(), 4u);
    EXPECT_EQ(r.got[0], "chr\\orc\\f0.tga:10235");
    EXPECT_TRUE(archive.HasBatchRead(key));
    EXPECT_FALSE(PollWhenDone());  // the last two delivered; nothing left to start
    EXPECT_EQ(r.got.size(), 6u);
    EXPECT_EQ(r.finishedKeys, std::vector<int>{key});
    EXPECT_FALSE(archive.HasBatchRead(key));
}

TEST_F(FolderReads, ReadsSweepForwardThenWrapAround)
{
    std::vector<Entry> entries{Sized("a", "1", 100), Sized("a", "2", 100)};
    for (int i = 0; i < 6; ++i)
        entries.push_back(Sized("m", std::to_string(i), 10240));
    entries.push_back(Sized("z", "1", 100));
    Mount(entries);
    std::vector<std::string> order;
    Receiver rm, ra, rz;
    for (Receiver* r : {&rm, &ra, &rz})
        r->order = &order;
    // This must be the only request at the first poll, so that the sweep already stands in the
    // middle of m when a and z are queued.
    Queue("m", rm);
    EXPECT_TRUE(archive.PollBatchReads());  // m0..m3 in flight
    Queue("a", ra);
    Queue("z", rz);
    while (PollWhenDone())
    {
    }
    // After the middle of m the sweep goes on forward (the rest of m, then
    // z) before it starts again at the front.
    EXPECT_EQ(order, (std::vector<std::string>{"m\\0:10235", "m\\1:10235", "m\\2:10235", "m\\3:10235",
                                               "m\\4:10235", "m\\5:10235", "z\\1:95", "a\\1:95", "a\\2:95"}));
    EXPECT_EQ(rm.finishedKeys.size() + ra.finishedKeys.size() + rz.finishedKeys.size(), 3u);
}

TEST_F(FolderReads, SubFoldersFollowWithBitZero)
{
    // The name c\heroine starts with c\hero but is a different folder, so neither request may
    // receive its file.
    Mount({Sized("c\\hero", "a", 50), Sized("c\\hero\\arm", "b", 50), Sized("c\\heroine", "c", 50)});
    Receiver withSub, flat;
    const int k1 = Queue("c\\hero", withSub, 5);
    const int k2 = Queue("c\\hero", flat, 4);
    EXPECT_NE(k1, k2);
    EXPECT_TRUE(archive.CompleteBatchRead(k1, nullptr, nullptr));
    // Both requests want c\hero\a. Completing the first must leave the second queued with its own
    // delivery still to come.
    EXPECT_TRUE(archive.CompleteBatchRead(k2, nullptr, nullptr));
    EXPECT_EQ(withSub.got, (std::vector<std::string>{"c\\hero\\a:45", "c\\hero\\arm\\b:45"}));
    EXPECT_EQ(flat.got, (std::vector<std::string>{"c\\hero\\a:45"}));
    Receiver none;
    int key = 7;
    EXPECT_EQ(archive.BatchRead("c\\her", &none, 5, &key), 0);  // only up to a backslash
    EXPECT_EQ(key, 7);
}

TEST_F(FolderReads, CompletionUpToANamedFileLeavesTheRestQueued)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back(Sized("chr\\orc", "f" + std::to_string(i), 10240));
    Mount(entries);
    Receiver r;
    const int key = Queue("chr\\orc", r);
    // The name matches regardless of case. The first read takes f0 to f3; the second stops after
    // f5 at 20480 bytes, although the size limit would have let it go on to f6.
    EXPECT_TRUE(archive.CompleteBatchRead(key, "chr\\orc", "F5"));
    // The second read ends at the named file.
    EXPECT_EQ(r.got.size(), 6u);
    EXPECT_EQ(r.got.back(), "chr\\orc\\f5:10235");
    EXPECT_TRUE(archive.HasBatchRead(key));
    EXPECT_TRUE(r.finishedKeys.empty());
    EXPECT_TRUE(archive.CompleteBatchReadByPath(key, nullptr));
    EXPECT_EQ(r.got.size(), 8u);
    EXPECT_EQ(r.finishedKeys, std::vector<int>{key});
    // A key that has ended is no longer known, so completing it again answers false.
    EXPECT_FALSE(archive.CompleteBatchRead(key, nullptr, nullptr));
}

TEST_F(FolderReads, CancelWithAReadInFlightNeverDeliversIt)
{
    Mount({Sized("x", "1", 100), Sized("x", "2", 100), Sized("y", "1", 100)});
    Receiver rx, ry;
    const int kx = Queue("x", rx);
    const int ky = Queue("y", ry);
    EXPECT_TRUE(archive.PollBatchReads());  // x in flight
    EXPECT_TRUE(archive.CancelBatchRead(kx));
    // Cancelling reports the ending at once, without waiting for the read that is still in flight.
    EXPECT_EQ(rx.finishedKeys, std::vector<int>{kx});
    EXPECT_FALSE(archive.CancelBatchRead(kx));
    while (PollWhenDone())
    {
    }
    EXPECT_TRUE(rx.got.empty());
    EXPECT_EQ(ry.got, std::vector<std::string>{"y\\1:95"});
    EXPECT_EQ(ry.finishedKeys, std::vector<int>{ky});
}

TEST_F(FolderReads, ReceiverMayStopOrCancelItself)
{
    Mount({Sized("x", "1", 10), Sized("x", "2", 10), Sized("x", "3", 10)});
    Receiver stopper;
    stopper.stopAfter = 1;
    const int k1 = Queue("x", stopper);
    // An answer of 1 from the receiver is a normal ending: the completion still succeeds, and the
    // other two files are dropped.
    EXPECT_TRUE(archive.CompleteBatchRead(k1, nullptr, nullptr));
    EXPECT_EQ(stopper.got.size(), 1u);
    EXPECT_EQ(stopper.finishedKeys, std::vector<int>{k1});

    Receiver canceller;
    int k2 = -1;
    // The lambda holds k2 by reference because the key exists only after Queue returns. That works
    // since queueing itself delivers nothing.
    canceller.onFile = [&](Receiver&) { EXPECT_TRUE(archive.CancelBatchRead(k2)); };
    k2 = Queue("x", canceller);
    EXPECT_TRUE(archive.CompleteBatchRead(k2, nullptr, nullptr));
    EXPECT_EQ(canceller.got.size(), 1u);
    // The cancel inside the delivery and the completion around it must not both report the ending.
    EXPECT_EQ(canceller.finishedKeys, std::vector<int>{k2});
}

TEST_F(FolderReads, WithoutBackgroundReadsEverythingIsSynchronous)
{
    Mount({Sized("x", "1", 10), Sized("x", "2", 10)});
    ASSERT_TRUE(archive.SetAsynchronous(false));
    Receiver r;
    int key = 5;
    // The answer 1 means that all files were delivered before the call returned.
    EXPECT_EQ(archive.BatchRead("x", &r, 5, &key), 1);
    EXPECT_EQ(r.got.size(), 2u);
    // No request was queued, so the ending is reported with -1 instead of a key.
    EXPECT_EQ(r.finishedKeys, std::vector<int>{-1});
    EXPECT_EQ(archive.QueueBatchRead("x", &r, 5, &key), 0);
    // With background reads off, a poll answers true even when idle, so polling until false suits
    // only the background mode.
    EXPECT_TRUE(archive.PollBatchReads());
    ASSERT_TRUE(archive.SetAsynchronous(true));
    const int queued = Queue("x", r);
    EXPECT_FALSE(archive.SetAsynchronous(false));  // not while a request is queued
    EXPECT_TRUE(archive.CancelBatchRead(queued));
}

TEST_F(FolderReads, FailedReadIsReportedAndItsFilesSkipped)
{
    scenekit::LogCapture log;
    std::vector<Entry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(Sized("x", std::to_string(i), 10240));
    Mount(entries);
    Receiver r;
    const int key = Queue("x", r);
    // The archive loses its second half after mounting: the second read fails.
    std::filesystem::resize_file(dir / "a.dat", 45000);
    // Four entries fill 40960 of the 61440 bytes of entry data. The cut at 45000 thus spares the
    // first read, with 4040 bytes to spare for anything stored ahead of them, and falls before the
    // fifth entry ends.
    EXPECT_TRUE(archive.PollBatchReads());
    EXPECT_TRUE(PollWhenDone());
    EXPECT_EQ(r.got.size(), 4u);
    EXPECT_FALSE(PollWhenDone());
    EXPECT_TRUE(log.Contains("Asynchronous read failed!"));
    // The request had nothing else to read, so it ended.
    EXPECT_EQ(r.got.size(), 4u);
    EXPECT_EQ(r.finishedKeys, std::vector<int>{key});
    EXPECT_FALSE(archive.PollBatchReads());
}

TEST_F(FolderReads, DamagedBlockEndsTheRequestWithoutDeliveringIt)
{
    scenekit::LogCapture log;
    // The explicit length keeps the zero bytes, at which a string built from the bare literal
    // would end.
    Entry bad{"x", "2", "abc", {std::string("\x40\x80\x00\x00\x10", 5)}};  // copies from before the start
    Mount({Sized("x", "1", 10), bad});
    Receiver r;
    const int key = Queue("x", r);
    // The completion answers false although the request has ended and the sound file ahead of the
    // damaged one was delivered.
    EXPECT_FALSE(archive.CompleteBatchRead(key, nullptr, nullptr));
    EXPECT_EQ(r.got, std::vector<std::string>{"x\\1:5"});
    EXPECT_EQ(r.finishedKeys, std::vector<int>{key});
    EXPECT_TRUE(log.Contains("Damaged entry"));
}

TEST_F(FolderReads, ClosingEndsRequestsAndMergingWaitsForThem)
{
    Mount({Sized("x", "1", 10)});
    Receiver r;
    const int key = Queue("x", r);
    EXPECT_TRUE(archive.PollBatchReads());
    dir.Write("b.dat", archive_test::BuildArchive({Sized("y", "1", 10)}));
    // An unfinished request blocks opening a further archive; the same call succeeds once closing
    // has ended the request.
    EXPECT_EQ(archive.OpenArchive((dir / "b.dat").c_str(), GENERIC_READ), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(archive.CloseArchives());
    EXPECT_EQ(r.finishedKeys, std::vector<int>{key});
    // The read was already started, but closing drops its data and reports only the ending.
    EXPECT_TRUE(r.got.empty());
    EXPECT_EQ(archive.OpenArchive((dir / "b.dat").c_str(), GENERIC_READ), 0u);
}
