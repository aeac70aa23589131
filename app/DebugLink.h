// The link to the external developer tool ("Tarrowmere debugger"): free
// functions with process-wide state; without the tool every send does nothing.
#pragma once

namespace DebugLink {

// A snapshot of every being of level slot 0, sent after each simulation pass.
void SendBeings();

} // namespace DebugLink
