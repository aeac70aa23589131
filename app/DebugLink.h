// The link to the external developer tool ("Tarrowmere debugger"): free
// functions with process-wide state; without the tool every send does nothing
// and nothing else in the game depends on the link.
//
// The tool listens on the socket "link" in its private folder: the folder
// "tarrowmere-debugger" under $XDG_RUNTIME_DIR, else "/tmp/tarrowmere-debugger-
// <uid>". The game connects only when that folder is a real folder of this
// user that nobody else may enter (mode 0700), and keeps the connection only
// when the process at the other end runs as the same user. One connection
// serves the run; a tool that ends is looked for again at the next level
// load.
//
// Every message, both ways, is a frame: unsigned 32-bit code, unsigned 32-bit
// byte count, then that many bytes (integers little-endian). The game's
// messages (codes 0 to 3 and 5 to 7) are synchronous: after each one the game
// waits (at most 2 seconds, else the link is dropped) for the tool's
// acknowledgement, a frame of code 0xFFFFFFFF and no bytes, and carries out
// the tool's commands that arrive before it. A command is code 1 (walk to)
// or 2 (stand at) with 12 bytes: being index in level slot 0, x, y. Commands
// of another size, for a being index outside 0..215 or an empty slot are
// ignored; a frame longer than 64 KiB drops the link.
//
// Records the game sends:
//   0  4 bytes: the game's process id (the link to send commands to)
//   1  the current folder, zero-terminated
//   2  the full path of the level's graphics, zero-terminated
//   3  44 bytes per being of level slot 0, in slot order (see SendBeings)
//   5  being index, then its path (count, count x (x, y)); or the index alone
//   6  being index, footprint left, top
//   7  being index, footprint right, bottom
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Application;

namespace DebugLink {

// The tool's acknowledgement code.
constexpr uint32_t kAcknowledge = 0xFFFFFFFFu;
constexpr size_t kBeingRecordSize = 44;
constexpr size_t kCommandSize = 12;
constexpr uint32_t kMaxFrame = 65536;

// Sends one message and waits for the tool; nothing without the tool.
void Send(uint32_t code, uint32_t size, const void* npData);
// Looks for the tool: connects when no connection is open.
void FindToolWindow();
// Remembers the application whose level of slot 0 the tool is shown, and
// announces the link (code 0).
void Open(Application* npApplication);
// Sends the process's current folder.
void SendCurrentDirectory();
// Sends the full path of a file name.
void SendFullPath(const char* npFileName);
// A snapshot of every being of level slot 0, sent after each simulation pass.
void SendBeings();
// The path of a being of its level: a count, then that many points (x, y);
// null: the being has no path.
void SendPath(int being, const int32_t* npPath);
void SendFootprintTopLeft(int being, int left, int top);
void SendFootprintBottomRight(int being, int right, int bottom);
// Carries out one command of the tool.
void HandleCommand(uint32_t command, const uint8_t* npData, size_t size);

// Whether a tool is connected.
bool HasTool();
// The tool's folder as found from the environment.
std::string GetToolFolder();

// Tests: another folder (empty: the usual one), another user expected at
// the other end (-1: this process's), and closing the connection.
void SetToolFolderForTesting(const std::string& folder);
void SetPeerUserForTesting(long uid);
void CloseForTesting();
// Tests: uses a connected socket as the link to the tool.
void AttachForTesting(int socket);

} // namespace DebugLink
