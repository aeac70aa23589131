// The demo's server start configurations (a cooperative game and a
// deathmatch) start a server on an unprivileged port, and its client
// configuration a client of this machine on the same port.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/StartConfig.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"

namespace {

bool ReadConfig(const std::string& text)
{
    const std::string path = testing::TempDir() + "net-demo.cfg";
    std::ofstream(path, std::ios::binary) << text;
    const bool ok = ReadStartConfig(path.c_str());
    std::remove(path.c_str());
    return ok;
}

TEST(DemoNetworkConfig, ServerAndClientMeetOnOneUnprivilegedPort)
{
    ASSERT_TRUE(ReadConfig(demo::DemoServerConfig()));
    EXPECT_EQ(StartConfig::gametype, StartConfig::kServerCoop);
    EXPECT_EQ(StartConfig::net_port, demo::kDemoNetworkPort);
    EXPECT_GE(StartConfig::net_port, 1024);
    EXPECT_STREQ(StartConfig::level_name, demo::kDemoLevelName);

    // The deathmatch is hosted in the hills, at the spot a new character
    // starts, on the same port.
    ASSERT_TRUE(ReadConfig(demo::DemoDeathmatchConfig()));
    EXPECT_EQ(StartConfig::gametype, StartConfig::kServerDM);
    EXPECT_EQ(StartConfig::net_port, demo::kDemoNetworkPort);
    EXPECT_STREQ(StartConfig::level_name, demo::kHillbrandtName);
    EXPECT_EQ(StartConfig::player_x, demo::kHillbrandtStartX);
    EXPECT_EQ(StartConfig::player_y, demo::kHillbrandtStartY);

    ASSERT_TRUE(ReadConfig(demo::DemoClientConfig()));
    EXPECT_EQ(StartConfig::gametype, StartConfig::kClientLocal);
    EXPECT_EQ(StartConfig::net_port, demo::kDemoNetworkPort);
    // A level name makes the game start at once.
    EXPECT_STRNE(StartConfig::level_name, "");
    ReadConfig("gametype=single\r\n");
}

} // namespace
