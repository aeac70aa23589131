// Starting the network session of a new game from the start configuration.
#include <cstdio>
#include <new>

#include "app/StartConfig.h"
#include "foundation/Report.h"
#include "net/NetworkLinks.h"
#include "net/NetworkSession.h"
#include "platform/window/MessageBox.h"

// Brings a session from nothing to hosting or joined, in a fixed order: initialise, choose the
// provider, set port and name, then either host or search, wait, end the search and connect. A
// null session is created here and stays in the caller's pointer even when a later step fails.
// Failures from the host search onwards close the session; earlier ones and those of hosting
// return without closing it.
bool StartNetworkSession(NetworkSession*& session, bool isServer, bool localClient)
{
    // 1.
    if (!session)
        session = new (std::nothrow) NetworkSession;
    if (!session)
        return false;
    // 2.
    if (!session->Init(isServer) || !session->SetServiceProvider())
        return false;
    const uint16_t port = StartConfig::net_port ? StartConfig::net_port : kDefaultNetworkPort;
    // 3.
    if (isServer) {
        if (!session->SetPort(port) || !session->SetPlayerName("TestServerPlayer"))
            return false;
        if (!session->Host("TestSession", 16)) {
            char message[128];
            std::snprintf(message, sizeof message,
                          "ERROR: Cannot host the network game: UDP port %u cannot be opened", unsigned(port));
            Report(message, false);
            return false;
        }
        ErrorLog::WriteLine("INFO: Hosting the network game");
        return true;
    }
    // 4. The search and the connection use the server's port.
    session->SetPlayerName("TestClientPlayer");
    session->SetPort(port);
    // A local client overrides the configured address. With neither, host stays null, which the
    // message below words as the local network.
    const char* host = localClient ? "127.0.0.1" : StartConfig::net_address[0] ? StartConfig::net_address : nullptr;
    if (!session->EnumHosts(host)) {
        session->Close();
        return false;
    }
    // 5, 6.
    const bool found = session->WaitForHost(session->hostWaitMs);
    // The search ends whether or not a host answered, and before any connection is tried.
    session->CancelHostEnumeration();
    if (!found) {
        session->Close();
        // Said where the game was started and in the log; the box only where
        // somebody can answer it.
        char line[200];
        // The wait is rounded up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 1 ms still
        // reads as 1 rather than 0.
        std::snprintf(line, sizeof line,
                      "ERROR: No server found: no game answered on UDP port %u of %s within %u s",
                      unsigned(port), host ? host : "the local network", unsigned((session->hostWaitMs + 999) / 1000));
        ErrorLog::WriteLineAndSay(line);
        if (MessageBoxAnswerable())
            ErrorLog::ShowErrorBox("No server found", true);
        return false;
    }
    // No choice is offered: the first host in the list is joined.
    session->chosenHost = 0;
    if (!session->Connect()) {
        ErrorLog::WriteLine("INFO: The network game could not be joined");
        session->Close();
        return false;
    }
    ErrorLog::WriteLine("INFO: Joined the network game");
    return true;
}
