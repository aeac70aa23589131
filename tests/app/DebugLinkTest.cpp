// The developer-tool link: a tool listening in a private folder gets the
// records byte for byte, answers every message, and sends commands that are
// checked before they act; without the tool, in a folder others may enter, or
// with another user at the other end, nothing is sent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/DebugLink.h"
#include "chargfx/character/CharacterGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tests/app/game/InteractionKit.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "tests/common/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gamekit::FakeBeing;
using gamekit::FakeServices;
using gamekit::GameTest;

// Appends v with the least significant byte first, whatever the machine's own order: 0x01020304
// goes out as 04 03 02 01. Negative numbers come in through a cast to uint32_t and keep their
// bits, so -1 becomes four 0xFF bytes.
void Put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
// Reads back what Put32 writes; p must have four readable bytes. The top byte is widened to
// uint32_t before the shift, which keeps it out of the sign bit of an int, and the finished value
// is then turned signed: FF FF FF FF gives -1.
int32_t I32(const uint8_t* p) { return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// A message on the wire is the code, the payload's length and the payload. The length leaves out
// the 8 header bytes, so 12 bytes of data make a frame of 20. As the length is taken from data, a
// frame with a false length has to be put together by hand.
Bytes Frame(uint32_t code, const Bytes& data)
{
    Bytes out;
    Put32(out, code);
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
// Packs a 12-byte payload: being, x, y, each a signed 32-bit number sent by its bits. A y of -200
// travels as 38 FF FF FF.
Bytes Command(uint32_t code, int being, int x, int y)
{
    Bytes data;
    Put32(data, uint32_t(being));
    Put32(data, uint32_t(x));
    Put32(data, uint32_t(y));
    return Frame(code, data);
}

// The tool: listens on "link" in its folder, records every message and
// answers it; the frames queued in `before` go out ahead of the next answer.
class FakeTool {
public:
    // One received frame without its header; the length lives on as data.size().
    struct Message {
        uint32_t code;
        Bytes data;
    };

    // The socket is bound and listening before the thread starts, so a connection made right after
    // construction waits in the backlog even if Run has not reached accept yet.
    explicit FakeTool(const std::string& folder)
    {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/link";
        // The extra byte copies the terminating zero along with the path.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 4), 0);
        // Started in the body, not in the initialiser list: mutex, messages and before are
        // declared after worker and would not be constructed yet when Run used them.
        worker = std::thread([this] { Run(); });
    }
    // The order matters: the flag lets Run leave its loops at the next poll timeout, the join
    // waits for that, and the listener is closed last so the thread cannot poll a descriptor that
    // is gone.
    ~FakeTool()
    {
        stop = true;
        worker.join();
        close(listener);
    }
    // Hands out a copy made under the lock, so a test can walk it while Run goes on adding. Tests
    // read it right after a send without waiting; that works because Run stores a message before
    // it answers, and the sender waits for the answer.
    std::vector<Message> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    // Frames are appended, so several calls keep their order and all go out together with the next
    // answer. Run empties the queue when it takes it, so a frame is sent once.
    void QueueBeforeAnswer(const Bytes& frame)
    {
        std::lock_guard<std::mutex> lock(mutex);
        before.insert(before.end(), frame.begin(), frame.end());
    }
    // Atomic because the test reads it while Run counts; it goes up per accepted connection, not
    // per message.
    std::atomic<int> connections{0};
    std::atomic<bool> peerClosed{false};

private:
    // Fills exactly n bytes, over several recv calls if needed, since a stream keeps no message
    // borders. False means that the tool is stopping, the peer closed (recv gives 0) or the read
    // failed; p may then be partly filled.
    bool ReadAll(int s, uint8_t* p, size_t n)
    {
        while (n > 0) {
            pollfd fd{s, POLLIN, 0};
            // The 20 ms limit keeps the thread from blocking in recv for good: with a silent peer
            // it comes back here to look at stop.
            if (poll(&fd, 1, 20) <= 0) {
                if (stop)
                    return false;
                continue;
            }
            const ssize_t got = recv(s, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    // Serves one connection at a time until it ends; a second one would wait in the backlog
    // meanwhile. Both waits use a short poll so that the destructor's join returns soon.
    void Run()
    {
        while (!stop) {
            pollfd fd{listener, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0)
                continue;
            const int s = accept(listener, nullptr, nullptr);
            if (s < 0)
                continue;
            ++connections;
            uint8_t header[8];
            while (ReadAll(s, header, 8)) {
                // The code is at offset 0 and the payload length at offset 4. The buffer gets its
                // full size here, so the read below knows how much to wait for.
                Message m{uint32_t(I32(header)), Bytes(size_t(I32(header + 4)))};
                if (!m.data.empty() && !ReadAll(s, m.data.data(), m.data.size()))
                    break;
                Bytes out;
                {
                    // Storing the message and taking the queue happen under one lock; the send
                    // comes after it is released, so a slow peer cannot hold up a test that calls
                    // Messages.
                    std::lock_guard<std::mutex> lock(mutex);
                    messages.push_back(m);
                    out.swap(before);
                }
                // The acknowledgement goes last. The sender is still waiting for it when the
                // queued commands arrive, so they have been handled by the time its call returns
                // and the test can check their effect at once.
                const Bytes ack = Frame(DebugLink::kAcknowledge, {});
                out.insert(out.end(), ack.begin(), ack.end());
                // With MSG_NOSIGNAL a peer that has closed gives an error here; without it the
                // signal would end the whole test program. A partial send ends the connection too.
                if (send(s, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size()))
                    break;
            }
            if (!stop)
                peerClosed = true;
            close(s);
        }
    }

    int listener = -1;
    std::thread worker;
    std::atomic<bool> stop{false};
    // Guards messages and before, which the test's thread and Run both use while the worker is
    // running.
    std::mutex mutex;
    std::vector<Message> messages;
    Bytes before;
};

// The link is reached through static functions, so its settings outlive a test. SetUp points it at
// this test's own folder, and TearDown closes it and puts back folder and peer user, or the next
// test would inherit them.
class DebugLinkTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        services = new FakeServices;
        game->SetServices(services);
        DebugLink::SetToolFolderForTesting(folder.path);
    }
    void TearDown() override
    {
        DebugLink::CloseForTesting();
        DebugLink::SetToolFolderForTesting("");
        DebugLink::SetPeerUserForTesting(-1);
        GameTest::TearDown();
    }
    // Needs a FakeTool that is already listening. The ASSERT leaves this helper only; the calling
    // test carries on after a failure.
    void Connect()
    {
        DebugLink::FindToolWindow();
        DebugLink::Open(app);
        ASSERT_TRUE(DebugLink::HasTool());
    }
    // With no messages yet it answers code ~0u and no data, so a comparison with a real code fails
    // instead of back() being called on an empty list.
    FakeTool::Message Last(FakeTool& tool)
    {
        auto messages = tool.Messages();
        return messages.empty() ? FakeTool::Message{~0u, {}} : messages.back();
    }

    testkit::TempFolder folder{"tm_link_"};
    FakeServices* services = nullptr;
};

// The calls have to return quietly with a being in the level and no one at the other end.
TEST_F(DebugLinkTest, WithoutTheToolNothingIsSent)
{
    DebugLink::FindToolWindow(); // nobody listens
    DebugLink::Open(app);
    PutLevel(0, "village");
    world->Being(game->levels[0], 3).Health(5, 5);
    DebugLink::SendBeings();
    DebugLink::SendPath(3, nullptr);
    EXPECT_FALSE(DebugLink::HasTool());
}

// LoadLevel opens the link by itself, so Connect is not called. Each load sends code 0 with the
// process id and then code 1 with the working folder, so load i owns messages 2 * i and 2 * i + 1.
TEST_F(DebugLinkTest, EveryLevelLoadAnnouncesTheLinkOnTheOneConnection)
{
    FakeTool tool(folder.path);
    EXPECT_GE(game->LoadLevel("village", 0), 0);
    EXPECT_GE(game->LoadLevel("castle", 0), 0);
    const auto messages = tool.Messages();
    ASSERT_EQ(messages.size(), 4u);
    char cwd[300];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(messages[2 * i].code, 0u);
        ASSERT_EQ(messages[2 * i].data.size(), 4u);
        EXPECT_EQ(I32(messages[2 * i].data.data()), int32_t(getpid()));
        EXPECT_EQ(messages[2 * i + 1].code, 1u);
        EXPECT_EQ(messages[2 * i + 1].data, Bytes(cwd, cwd + std::strlen(cwd) + 1));
    }
    // Two loads but one accepted connection: the second load used the open link again.
    EXPECT_EQ(tool.connections, 1);
}

TEST_F(DebugLinkTest, TheSnapshotHas44BytesPerBeing)
{
    FakeTool tool(folder.path);
    Connect();
    Level* level = PutLevel(0, "village");
    DebugLink::SendBeings();
    EXPECT_EQ(Last(tool).code, 3u);
    EXPECT_TRUE(Last(tool).data.empty()) << "no beings";

    // The beings are put in as 7, 200, 12 but the records come in slot order 7, 12, 200, starting
    // at bytes 0, 44 and 88.
    FakeBeing& drawn = world->Being(level, 7);
    drawn.snapshot = {true, {0xFFFF, 2}, -30, 40, -1, 4, 2, 9, 77, 1};
    FakeBeing& facing = world->Being(level, 200);
    // The state 8 * 5 + 6 = 46 keeps its low three bits, 46 & 7 = 6. The first being's state of -1
    // is the exception: it is sent as -1, not as 7.
    facing.snapshot = {true, {1, 1}, 1, 2, 8 * 5 + 6, 0, 0, 0, 5, 0};
    FakeBeing& bare = world->Being(level, 12);
    bare.snapshot = {false, {3, 4}, 5, 6, 7, 1, 3, 8, 50, 1};
    DebugLink::SendBeings();
    const Bytes data = Last(tool).data;
    ASSERT_EQ(data.size(), 3 * DebugLink::kBeingRecordSize);
    // Field 1 shows that 0xFFFF is widened without a sign, to 65535. The last two snapshot values,
    // 77 and 1, appear in the record in the opposite order.
    const int32_t first[11] = {7, 65535, 2, -30, 40, 4, 2, 9, -1, 1, 77};
    // Without graphics, fields 1 to 4 and the state in field 8 are sent as 0 although the snapshot
    // holds 3, 4, 5, 6 and 7; the remaining fields keep their values.
    const int32_t second[11] = {12, 0, 0, 0, 0, 1, 3, 8, 0, 1, 50};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(I32(&data[4 * i]), first[i]) << "field " << i;
        EXPECT_EQ(I32(&data[44 + 4 * i]), second[i]) << "field " << i << " without graphics";
    }
    EXPECT_EQ(I32(&data[88]), 200);
    EXPECT_EQ(I32(&data[88 + 32]), 6) << "the direction bits of the state";
}

TEST_F(DebugLinkTest, PathsAndFootprints)
{
    FakeTool tool(folder.path);
    Connect();
    // A null path sends the being's index alone, 4 bytes.
    DebugLink::SendPath(21, nullptr);
    EXPECT_EQ(Last(tool).code, 5u);
    EXPECT_EQ(Last(tool).data, (Bytes{21, 0, 0, 0}));

    // The first number counts the points and an x, y pair follows for each: 3 points make 7
    // numbers. With the being's index in front that is 4 + 28 = 32 bytes.
    const int32_t path[] = {3, 10, -20, 30, 40, 50, 60};
    DebugLink::SendPath(22, path);
    const Bytes data = Last(tool).data;
    ASSERT_EQ(data.size(), 32u);
    EXPECT_EQ(I32(&data[0]), 22);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(I32(&data[4 + 4 * i]), path[i]);

    DebugLink::SendFootprintTopLeft(5, -1, 2);
    DebugLink::SendFootprintBottomRight(5, 3, 4);
    const auto messages = tool.Messages();
    // Checked from the end, as the earlier sends of this test are in the list too; the size check
    // keeps size() - 2 from wrapping round.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2].code, 6u);
    EXPECT_EQ(messages[messages.size() - 2].data, (Bytes{5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}));
    EXPECT_EQ(messages.back().code, 7u);
    EXPECT_EQ(messages.back().data, (Bytes{5, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));

    // The working folder and a slash are put in front, the backslash in the name stays as it is,
    // and the terminating zero is sent.
    DebugLink::SendFullPath("Graphics\\village");
    char cwd[300];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string full = std::string(cwd) + "/Graphics\\village";
    EXPECT_EQ(Last(tool).code, 2u);
    EXPECT_EQ(Last(tool).data, Bytes(full.c_str(), full.c_str() + full.size() + 1));
}

TEST_F(DebugLinkTest, CommandsAreCheckedBeforeTheyAct)
{
    FakeTool tool(folder.path);
    Connect();
    Level* level = PutLevel(0, "village");
    FakeBeing& walker = world->Being(level, 20);
    walker.snapshot.hasGfx = true;
    world->Being(level, 30); // without graphics

    // Being and x but no y: 8 bytes where a command needs 12.
    Bytes shortCommand = Frame(1, {20, 0, 0, 0, 1, 0, 0, 0});
    // Two of these eight act: code 1 and code 2 for being 20. The others name a slot without a
    // being (21, 300, -1), are too short, carry the unknown code 9, or ask to move being 30, which
    // has no graphics.
    for (const Bytes& frame : {Command(1, 20, 100, -200), Command(1, 21, 1, 1), Command(1, 300, 1, 1),
                               Command(1, -1, 1, 1), shortCommand, Command(9, 20, 1, 1), Command(2, 20, 7, 8),
                               Command(2, 30, 7, 8)})
        tool.QueueBeforeAnswer(frame);
    DebugLink::SendPath(0, nullptr); // the commands come in while the tool answers
    // The whole list is compared, so a second planned path from one of the refused commands would
    // show up here.
    EXPECT_EQ(services->calls, std::vector<std::string>{"PlanPath 0 20 -1 100 -200"});
    EXPECT_EQ(walker.followedPaths, 1);
    EXPECT_EQ(walker.x, 7);
    EXPECT_EQ(walker.y, 8);
    EXPECT_EQ(world->Being(level, 30).x, 0);
    // Refused commands are skipped without ending the link, unlike the oversized frame below.
    EXPECT_TRUE(DebugLink::HasTool());

    // A frame that claims too many bytes ends the link.
    Bytes huge;
    // A bare header, since Frame cannot claim a length its data does not have. No payload follows,
    // so the link must decide by the length alone.
    Put32(huge, 1);
    Put32(huge, DebugLink::kMaxFrame + 1);
    tool.QueueBeforeAnswer(huge);
    DebugLink::SendPath(0, nullptr);
    EXPECT_FALSE(DebugLink::HasTool());
    // Counted after the link has ended; the further send must leave the number as it is.
    const size_t sent = tool.Messages().size();
    DebugLink::SendPath(0, nullptr);
    EXPECT_EQ(tool.Messages().size(), sent);
}

// Each case breaks one condition and puts it right before the next, so a refusal can only come
// from the condition under test.
TEST_F(DebugLinkTest, AFolderOthersMayEnterOrAnotherUserIsRefused)
{
    FakeTool tool(folder.path);
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    DebugLink::FindToolWindow();
    EXPECT_FALSE(DebugLink::HasTool());
    // Private again, so the alias below is refused for being a link and not for the folder's mode.
    ASSERT_EQ(chmod(folder.path.c_str(), 0700), 0);

    // A link to the folder is not followed.
    const std::string alias = folder.path + "-alias";
    ASSERT_EQ(symlink(folder.path.c_str(), alias.c_str()), 0);
    DebugLink::SetToolFolderForTesting(alias);
    DebugLink::FindToolWindow();
    EXPECT_FALSE(DebugLink::HasTool());
    // Removes the link itself; the folder it points to stays.
    unlink(alias.c_str());
    DebugLink::SetToolFolderForTesting(folder.path);

    // The tool runs as the same user as the test, so another user is simulated by a number one
    // higher than the real one.
    DebugLink::SetPeerUserForTesting(long(geteuid()) + 1);
    DebugLink::FindToolWindow();
    EXPECT_FALSE(DebugLink::HasTool());
    DebugLink::Open(app);
    // The list covers the whole test: no refused attempt may have sent a message, nor may Open
    // afterwards.
    EXPECT_TRUE(tool.Messages().empty());
}

// The link on the demo's running game and level.
class DebugLinkOnTheDemo : public apptest::DemoNewGameFixture {
protected:
    // Puts back the static settings this fixture changes; the peer user is not among them.
    void TearDown() override
    {
        DebugLink::CloseForTesting();
        DebugLink::SetToolFolderForTesting("");
        apptest::DemoNewGameFixture::TearDown();
    }
    testkit::TempFolder folder{"tm_demolink_"};
};

TEST_F(DebugLinkOnTheDemo, TheToolSeesEveryBeingAndThePathsPlanned)
{
    // The folder and the listening tool must be ready before the game starts, because footprints
    // are sent while beings enter the level and a later tool would miss them.
    DebugLink::SetToolFolderForTesting(folder.path);
    FakeTool tool(folder.path);
    StartDemoGame();
    ASSERT_EQ(levelSlot, 0) << "the demo level is the link's level";
    ASSERT_TRUE(DebugLink::HasTool());

    // Each being that entered the level told its footprint.
    int footprints = 0;
    for (const FakeTool::Message& m : tool.Messages())
        footprints += m.code == 6 ? 1 : 0;
    EXPECT_GT(footprints, 1);

    DebugLink::SendBeings();
    FakeTool::Message snapshot = tool.Messages().back();
    ASSERT_EQ(snapshot.code, 3u);
    int occupied = 0;
    // Counts the filled slots independently of the link, to compare with the number of records.
    for (int i = 0; i < Level::kBeingSlots; ++i)
        occupied += level->GetBeing(i) ? 1 : 0;
    ASSERT_GT(occupied, 1);
    ASSERT_EQ(snapshot.data.size(), size_t(occupied) * DebugLink::kBeingRecordSize);
    const int me = game->localPlayerSlot;
    Being& player = *level->GetBeing(me);
    const uint8_t* record = snapshot.data.data();
    // Each record starts with its being's slot. The player's slot is filled and the size check
    // above asks for one record per filled slot, so the search finds it.
    while (I32(record) != me)
        record += DebugLink::kBeingRecordSize;
    auto& character = dynamic_cast<CharacterGfxLink&>(*player.gfx).Character();
    // Offsets 12, 16, 32 and 36 are fields 3, 4, 8 and 9 of the record: x, y, the direction bits
    // and health.
    EXPECT_EQ(I32(record + 12), character.x);
    EXPECT_EQ(I32(record + 16), character.y);
    EXPECT_EQ(I32(record + 32), character.automatState & 7);
    EXPECT_EQ(I32(record + 36), player.health);
    EXPECT_GT(player.health, 0);

    // A walk ordered by the tool: the rules plan the path and report it.
    Being* villager = FindBeing("villager");
    ASSERT_NE(villager, nullptr);
    int x = 0, y = 0;
    villager->gfx->GetBasePos(&x, &y);
    // The goal is relative to where the villager stands, so it does not depend on the map's spawn
    // point. The command travels with the answer to the next send, and the planned path is
    // reported before that send returns.
    tool.QueueBeforeAnswer(Command(1, villager->index, x + 96, y + 64));
    DebugLink::SendPath(0, nullptr);
    const auto messages = tool.Messages();
    bool reported = false;
    // The size test passes over messages that hold an index alone, such as the SendPath that
    // fetched the command, and makes sure there is a count to read at offset 4.
    for (const FakeTool::Message& m : messages)
        if (m.code == 5 && m.data.size() > 8 && I32(m.data.data()) == villager->index) {
            reported = true;
            const int32_t count = I32(m.data.data() + 4);
            // Index and count take 4 bytes each and every point 8, so 3 points give 32 bytes.
            EXPECT_EQ(m.data.size(), size_t(8 + 8 * count));
            EXPECT_EQ(count, int32_t(villager->behaviour.path.count));
        }
    EXPECT_TRUE(reported) << "the planned path reaches the tool";
    EXPECT_EQ(villager->behaviour.pathPlanning, 1);
    EXPECT_EQ(villager->behaviour.state, 2);
}

} // namespace
