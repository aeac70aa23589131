// The reach table's rows of the networked games (DemoReach.h): the
// deathmatch the demo hosts in the hills (deathmatch.cfg, in the data
// folder beside the game), its drillmaster's lesson, and the huntress a
// client of a game in the hills wins over.
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Archive/LHFS.h"
#include "tests/app/demoreach/DemoReach.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"

namespace {

using demoreach::Demo;

// The missing lines of the deathmatch's start configuration; empty when it
// hosts a deathmatch in the hills.
std::string DeathmatchInTheHills()
{
    std::ifstream file(demo::kDeathmatchConfigName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string missing;
    for (const std::string& line : {std::string("gametype=server_dm\r\n"),
                                    std::string("level_name=") + demo::kHillbrandtName + "\r\n"})
        if (text.str().find(line) == std::string::npos)
            missing += (missing.empty() ? "" : ", ") + line.substr(0, line.size() - 2);
    return missing.empty() ? "" : std::string(demo::kDeathmatchConfigName) + " lacks " + missing;
}

const demoreach::Rows rows{
    {"deathmatch: another player's character and its companions are foes (world mode 2)",
     "deathmatch.cfg: a deathmatch in the hills; the host's click on the client's character attacks it, and it falls",
     "network-deathmatch-host",
     {{"targets", "foe", "attack", "0:player_knez"}},
     [](Demo&) { return DeathmatchInTheHills(); }},
    {"deathmatch: a player's character falls to another player", "the client's character, killed by the host's",
     "network-deathmatch-client",
     {{"health", "in", "dead", "0"}}},
    {"deathmatch: no experience for a player's own character (sharing starts at index 16), from a lesson or a kill",
     "the drillmaster's lesson in the deathmatch's hills, and the host's kill of the client's character",
     "network-deathmatch-host",
     {{"char", "trained", "taught", "1:0:8"}, demoreach::Kept("exp", "trained", "taught"),
      demoreach::Kept("exp", "taught", "killed")},
     [](Demo& demo) {
         if (std::string missing = DeathmatchInTheHills(); !missing.empty())
             return missing;
         return demo.StatementValue("trainer", "addexp") > 0 ? std::string()
                                                             : std::string("the drillmaster grants no experience");
     }},
    {"a network client's companion gets a portrait (its party leader from the server's world state)",
     "the huntress in the hills, won over by a client",
     "network-party-client",
     {{"party", "asked", "joined", "hunter/"}, {"portraits", "asked", "joined", "hunter"}},
     [](Demo& demo) {
         void* data = nullptr;
         DWORD size = 0;
         if (!demo.Type("hunter") || !demo.HasStatement("hunter", "join"))
             return std::string("the huntress does not join");
         if (!LHFS::LoadFile("graphics\\UI\\portraits\\hunter.ani", &data, &size) || !data)
             return std::string("the huntress has no portrait");
         return std::string();
     }},
};

} // namespace
