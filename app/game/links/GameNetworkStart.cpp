// Starting the network session of a new game from the start configuration.
#include <cstdio>
#include <new>

#include "app/StartConfig.h"
#include "foundation/Report.h"
#include "net/NetworkLinks.h"
#include "net/NetworkSession.h"
#include "platform/window/MessageBox.h"

// Creates the session if the caller has none, then either hosts a game or searches for one and
// joins it. True means hosting or joined. After false the session object may still exist in the
// caller's pointer, and a later call uses it again.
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
    // Port 0 in the configuration stands for the default port.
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
    // A local client looks on its own machine; otherwise the configured address is used, and an
    // empty one gives null, which searches the local network.
    const char* host = localClient ? "127.0.0.1" : StartConfig::net_address[0] ? StartConfig::net_address : nullptr;
    if (!session->EnumHosts(host)) {
        session->Close();
        return false;
    }
    char line[160];
    std::snprintf(line, sizeof line, "INFO: Searching for a network game on %s, port %u",
                  host ? host : "the local network", unsigned(port));
    ErrorLog::WriteLine(line);
    // 5, 6. A player who ends the game meanwhile ends the search with it.
    bool quit = false;
    const bool found = session->WaitForHost(session->hostWaitMs, &quit);
    // The search is stopped whether or not a host was found, before connecting or closing.
    session->CancelHostEnumeration();
    if (!found) {
        session->Close();
        if (quit) {
            ErrorLog::WriteLine("INFO: The search for a network game ended: the game is ending");
            return false;
        }
        // Said where the game was started and in the log; the box only where
        // somebody can answer it.
        char message[200];
        // The wait is rounded up to whole seconds: 2500 ms gives (2500 + 999) / 1000 = 3.
        std::snprintf(message, sizeof message,
                      "ERROR: No server found: no game answered on UDP port %u of %s within %u s",
                      unsigned(port), host ? host : "the local network", unsigned((session->hostWaitMs + 999) / 1000));
        ErrorLog::WriteLineAndSay(message);
        if (MessageBoxAnswerable())
            ErrorLog::ShowErrorBox("No server found", true);
        return false;
    }
    // Joins the first host in the list; a successful wait means there is one.
    session->chosenHost = 0;
    if (!session->Connect()) {
        ErrorLog::WriteLine("INFO: The network game could not be joined");
        session->Close();
        return false;
    }
    ErrorLog::WriteLine("INFO: Joined the network game");
    return true;
}
