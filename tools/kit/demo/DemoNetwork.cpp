// The start configurations of a networked game on one machine: a server
// hosting the demo level and a client joining it through 127.0.0.1.
#include <string>

#include "tools/kit/demo/DemoData.h"

namespace demo {

std::string DemoServerConfig()
{
    return "; A cooperative game hosted in the demo level; clients join on the port below.\r\n"
           "gametype=server_coop\r\n"
           "net_port=" + std::to_string(kDemoNetworkPort) + "\r\n"
           "level_name=" + std::string(kDemoLevelName) + "\r\n"
           "player_maintype=priest\r\n"
           "player_chartype=player_knez\r\n"
           "player_x=" + std::to_string(kDemoSceneWidth / 2) + "\r\n"
           "player_y=" + std::to_string(kDemoSceneHeight / 2) + "\r\n"
           "spawn_beings=all\r\n"
           "sound=yes\r\n";
}

std::string DemoClientConfig()
{
    // A level name starts the game at once; the client loads the level the
    // server names.
    return "; Joins the game a server of this machine hosts (server.cfg).\r\n"
           "gametype=client_local\r\n"
           "net_port=" + std::to_string(kDemoNetworkPort) + "\r\n"
           "level_name=" + std::string(kDemoLevelName) + "\r\n"
           "player_maintype=priest\r\n"
           "sound=yes\r\n";
}

bool AddDemoNetwork(DemoSet& set, std::string* error)
{
    return set.WriteLoose(kServerConfigName, DemoServerConfig(), error) &&
           set.WriteLoose(kClientConfigName, DemoClientConfig(), error);
}

} // namespace demo
