/*
 * Links the running game to a separate tool process over a Unix stream socket, reporting the
 * beings of level slot 0 and carrying out the tool's commands on them. FindToolWindow makes the
 * connection and has to come before Open, whose greeting is otherwise lost. Messages in both
 * directions are an eight-byte header, code then payload size, followed by the payload. Send
 * blocks until the tool acknowledges, and commands are read only during that wait. When an
 * exchange fails the socket is closed, and sending does nothing until a new connection is made.
 */
#include "app/DebugLink.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Report.h"
#include "world/level/Level.h"

namespace DebugLink {
namespace {

// Milliseconds of silence accepted at each poll while waiting for the tool.
constexpr int kAckWaitMs = 2000;
// Counts the terminating zero, so the longest path sent has 299 characters.
constexpr size_t kPathBuffer = 300;
constexpr int kBeingSlots = 216;

// Process-wide state: the connection to the tool (-1 none) and the
// application whose level of slot 0 it is shown.
int g_socket = -1;
Application* g_application = nullptr;
std::string g_folderForTesting;
// Negative means no override: the peer must then run under the game's own effective user.
long g_peerUserForTesting = -1;

// Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void Drop()
{
    if (g_socket != -1)
        close(g_socket);
    g_socket = -1;
}

// send may take only part of the data, so the loop continues from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error return; without it SIGPIPE would by default end the game.
bool WriteAll(const uint8_t* npData, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(g_socket, npData, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        npData += n;
        size -= size_t(n);
    }
    return true;
}

// Reads exactly size bytes, waiting at most until the deadline.
bool ReadAll(uint8_t* npData, size_t size, int timeoutMs)
{
    while (size > 0) {
        pollfd p{g_socket, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = recv(g_socket, npData, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        npData += n;
        size -= size_t(n);
    }
    return true;
}

// Waits for the acknowledgement of the message just sent, carrying out the
// commands that come first. False drops the link.
bool AwaitAcknowledgement()
{
    // Tested again after each command, so a link dropped meanwhile ends the wait with false.
    while (g_socket != -1) {
        uint8_t header[8];
        if (!ReadAll(header, sizeof header, kAckWaitMs))
            return false;
        const uint32_t code = Get32(header);
        const uint32_t size = Get32(header + 4);
        // Checked before the buffer is allocated, as the size comes from the other side.
        if (size > kMaxFrame)
            return false;
        std::vector<uint8_t> data(size);
        if (size && !ReadAll(data.data(), size, kAckWaitMs))
            return false;
        // Decided only after the payload is read, so that the next read starts at a header.
        if (code == kAcknowledge)
            return true;
        HandleCommand(code, data.data(), data.size());
    }
    return false;
}

// lstat does not follow a symbolic link, so a link to a folder is refused too. Group and others
// may have no permission bits at all: mode 0700 passes, 0750 does not.
bool IsPrivateFolder(const std::string& folder)
{
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

// The kernel supplies the peer's user id, so the answer does not depend on anything the peer
// sends.
bool IsSameUser(int socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    const long expected = g_peerUserForTesting >= 0 ? g_peerUserForTesting : long(geteuid());
    return long(peer.uid) == expected;
}

// Only while the application given to Open is the running one.
Game* TheGame() { return g_application && g_application == theApplication ? g_application->game : nullptr; }

// Level slot 0 and its being at the index; null when either is missing.
Level* BeingLevel(int index)
{
    Game* game = TheGame();
    Level* level = game ? game->levels[0] : nullptr;
    if (!level || index < 0 || index >= kBeingSlots || !game->World().HasBeing(*level, index))
        return nullptr;
    return level;
}

} // namespace

// The testing folder wins, then an absolute XDG_RUNTIME_DIR. Otherwise the user id keeps users
// apart in /tmp, as in /tmp/tarrowmere-debugger-1000.
std::string GetToolFolder()
{
    if (!g_folderForTesting.empty())
        return g_folderForTesting;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/tarrowmere-debugger";
    return "/tmp/tarrowmere-debugger-" + std::to_string(geteuid());
}

void FindToolWindow()
{
    if (g_socket != -1)
        return;
    const std::string folder = GetToolFolder();
    const std::string path = folder + "/link";
    sockaddr_un address{};
    // The path must leave room for its terminating zero in sun_path, which the memcpy below copies
    // along.
    if (path.size() >= sizeof address.sun_path || !IsPrivateFolder(folder))
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s == -1)
        return;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return;
    }
    if (!IsSameUser(s)) {
        Report("WARNING: DebugLink: the tool's socket belongs to another user and was not used");
        close(s);
        return;
    }
    // Stored only after every check has passed, so no message can go to a refused peer.
    g_socket = s;
}

// Header and payload go out as one buffer. After a failed write or a missing acknowledgement the
// position in the stream is unknown, so the link is dropped rather than reused.
void Send(uint32_t code, uint32_t size, const void* npData)
{
    if (g_socket == -1)
        return;
    std::vector<uint8_t> frame(8 + size_t(size));
    Put32(frame.data(), code);
    Put32(frame.data() + 4, size);
    // An empty snapshot arrives here with size 0 and possibly a null pointer, which memcpy must
    // not be given.
    if (size)
        std::memcpy(frame.data() + 8, npData, size);
    if (!WriteAll(frame.data(), frame.size()) || !AwaitAcknowledgement())
        Drop();
}

void Open(Application* npApplication)
{
    // Remembered even without a tool, so that a later connection finds the game.
    g_application = npApplication;
    uint8_t record[4];
    Put32(record, uint32_t(getpid()));
    Send(0, sizeof record, record);
}

void SendCurrentDirectory()
{
    char folder[kPathBuffer];
    if (g_socket == -1 || !getcwd(folder, sizeof folder))
        return;
    Send(1, uint32_t(std::strlen(folder) + 1), folder);
}

// A relative name is put behind the current directory without being normalised: a/b in /games is
// sent as /games/a/b. Names that do not fit are skipped silently.
void SendFullPath(const char* npFileName)
{
    if (g_socket == -1 || !npFileName)
        return;
    std::string path = npFileName;
    if (path.empty() || path[0] != '/') {
        char folder[kPathBuffer];
        if (!getcwd(folder, sizeof folder))
            return;
        path = std::string(folder) + "/" + path;
    }
    if (path.size() >= kPathBuffer)
        return;
    Send(2, uint32_t(path.size() + 1), path.c_str());
}

// npPath[0] is the number of pairs that follow it. Three pairs give 4 + 4 + 24 = 32 bytes; a count
// of zero or less gives 8 bytes, and a null path just the 4 of the being's index.
void SendPath(int being, const int32_t* npPath)
{
    if (g_socket == -1)
        return;
    const int32_t count = npPath && npPath[0] > 0 ? npPath[0] : 0;
    std::vector<uint8_t> record(4 + (npPath ? 4 + 8 * size_t(count) : 0));
    Put32(record.data(), uint32_t(being));
    if (npPath) {
        Put32(record.data() + 4, uint32_t(count));
        for (size_t i = 1; i < 1 + 2 * size_t(count); ++i)
            Put32(record.data() + 4 + 4 * i, uint32_t(npPath[i]));
    }
    Send(5, uint32_t(record.size()), record.data());
}

void SendFootprintTopLeft(int being, int left, int top)
{
    uint8_t record[12];
    Put32(record, uint32_t(being));
    Put32(record + 4, uint32_t(left));
    Put32(record + 8, uint32_t(top));
    Send(6, sizeof record, record);
}

void SendFootprintBottomRight(int being, int right, int bottom)
{
    uint8_t record[12];
    Put32(record, uint32_t(being));
    Put32(record + 4, uint32_t(right));
    Put32(record + 8, uint32_t(bottom));
    Send(7, sizeof record, record);
}

void SendBeings()
{
    // Nobody to show it to: the snapshot is not built.
    if (g_socket == -1)
        return;
    Game* game = TheGame();
    Level* level = game ? game->levels[0] : nullptr;
    if (!level)
        return;
    GameWorld& world = game->World();
    std::vector<uint8_t> records;
    for (int i = 0; i < kBeingSlots; ++i) {
        BeingToolSnapshot being;
        if (!world.HasBeing(*level, i) || !world.GetToolSnapshot(*level, i, &being))
            continue;
        // Zeroed first, so a being without graphics sends 0 in the fields skipped below.
        uint8_t record[kBeingRecordSize] = {};
        Put32(record, uint32_t(i));
        if (being.hasGfx) {
            Put32(record + 4, being.displacement[0]);
            Put32(record + 8, being.displacement[1]);
            Put32(record + 12, uint32_t(being.x));
            Put32(record + 16, uint32_t(being.y));
            // -1 is kept as it is; other values are cut to their low three bits, so 13 is sent as
            // 5.
            Put32(record + 32, uint32_t(being.automatState == -1 ? -1 : being.automatState & 7));
        }
        Put32(record + 20, being.strategy);
        Put32(record + 24, being.behaviourState);
        Put32(record + 28, uint32_t(being.pathPosition));
        Put32(record + 36, uint32_t(being.health));
        Put32(record + 40, uint32_t(being.pathPlanning));
        records.insert(records.end(), record, record + sizeof record);
    }
    // Sent even when no being was found, with an empty payload.
    Send(3, uint32_t(records.size()), records.data());
}

// The payload is three 32-bit numbers: being index, x and y. Unknown codes, wrong sizes and absent
// beings are ignored, and the link stays open.
void HandleCommand(uint32_t command, const uint8_t* npData, size_t size)
{
    if ((command != 1 && command != 2) || size != kCommandSize || !npData)
        return;
    const int index = int32_t(Get32(npData));
    const int x = int32_t(Get32(npData + 4));
    const int y = int32_t(Get32(npData + 8));
    Level* level = BeingLevel(index);
    if (!level)
        return;
    // Not null here: BeingLevel found its level through the same game.
    Game& game = *TheGame();
    if (command == 1) {
        game.Services().PlanPath(0, index, -1, x, y);
        // Straight into following the new path: a change of behaviour state
        // would drop it.
        game.World().FollowNewPath(*level, index);
    } else {
        game.World().SetGfxPosition(*level, index, x, y);
    }
}

bool HasTool() { return g_socket != -1; }

void SetToolFolderForTesting(const std::string& folder) { g_folderForTesting = folder; }
void SetPeerUserForTesting(long uid) { g_peerUserForTesting = uid; }
// Takes over the socket, which Drop later closes, and bypasses the folder and user checks.
void AttachForTesting(int socket)
{
    Drop();
    g_socket = socket;
}
// The testing folder and user stay set.
void CloseForTesting()
{
    Drop();
    g_application = nullptr;
}

} // namespace DebugLink
