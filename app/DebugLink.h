// The link to the external developer tool ("Tarrowmere debugger"): free
// functions with process-wide state; without the tool every send does nothing.
#pragma once

#include <cstdint>

class Application;

namespace DebugLink {

// Looks for the tool's window.
void FindToolWindow();
// Remembers the application whose level of slot 0 the tool is shown.
void Open(Application* npApplication);
// Sends the process's current folder.
void SendCurrentDirectory();
// A snapshot of every being of level slot 0, sent after each simulation pass.
void SendBeings();
// The path of a being of level slot 0: a count, then that many points (x,
// y); null: the being has no path.
void SendPath(int being, const int32_t* npPath);

} // namespace DebugLink
