// The start configurations of a networked game on one machine: a server
// hosting a cooperative game in the demo level or a deathmatch in the hills,
// and a client joining either through 127.0.0.1.
#include <string>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"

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

std::string DemoDeathmatchConfig()
{
    return "; A deathmatch hosted in the hills: every other player's character, and its\r\n"
           "; companions, are your foes. Clients join it with client.cfg.\r\n"
           "gametype=server_dm\r\n"
           "net_port=" + std::to_string(kDemoNetworkPort) + "\r\n"
           "level_name=" + std::string(kHillbrandtName) + "\r\n"
           "player_maintype=priest\r\n"
           "player_chartype=player_knez\r\n"
           "player_x=" + std::to_string(kHillbrandtStartX) + "\r\n"
           "player_y=" + std::to_string(kHillbrandtStartY) + "\r\n"
           "spawn_beings=all\r\n"
           "sound=yes\r\n";
}

std::string DemoClientConfig()
{
    // A level name starts the game at once; the client loads the level the
    // server names.
    return "; Joins the game a server of this machine hosts (server.cfg or deathmatch.cfg).\r\n"
           "gametype=client_local\r\n"
           "net_port=" + std::to_string(kDemoNetworkPort) + "\r\n"
           "level_name=" + std::string(kDemoLevelName) + "\r\n"
           "player_maintype=priest\r\n"
           "sound=yes\r\n";
}

bool AddDemoNetwork(DemoSet& set, std::string* error)
{
    return set.WriteLoose(kServerConfigName, DemoServerConfig(), error) &&
           set.WriteLoose(kDeathmatchConfigName, DemoDeathmatchConfig(), error) &&
           set.WriteLoose(kClientConfigName, DemoClientConfig(), error);
}

} // namespace demo
