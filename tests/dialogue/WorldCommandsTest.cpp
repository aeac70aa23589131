// The world statements on a small level without a rules engine: parties
// and relations, money and points, persuasion, the game's services they
// call, and the level and game event records they write.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/dialogue/ScriptKit.h"
#include "world/level/events/LevelEvents.h"

namespace {

// Sets up the level each test starts from: the player is being 0, Maren 20, a wolf 30 and a guard
// 31. The tests run script text and then look at the beings, the calls the host recorded, or the
// bytes of queued events. In the party checks, 241 is the leader attack leaves behind, 242 the one
// befriend and leaving the party set, and 0 means the player's own party.
class WorldCommands : public scriptkit::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Level& level = MakeLevel(0);
        player = &AddBeing(level, 0, "Hero");
        partner = &AddBeing(level, 20, "Maren");
        wolf = &AddBeing(level, 30, "Wolf");
        wolf->behaviour.groupName = "wolves";
        other = &AddBeing(level, 31, "Guard");
        // The guard starts out at 242, so grpattack can be seen to pass over him.
        other->SetPartyLeader(242);
        host.players[0] = {0, 0};
        // The 20 is Maren's number: statements that name nobody act on her as the partner.
        context.Set(0, 0, 20, &locals);
    }
    Level& TheLevel() { return *host.levels[0]; }
    // Reads up to the first zero byte, so the text at the offset has to end in a zero inside the
    // record.
    std::string Text(const std::vector<uint8_t>& bytes, size_t offset) { return (const char*)bytes.data() + offset; }
    int32_t I32(const std::vector<uint8_t>& bytes, size_t offset) { return levelevent::GetI32(bytes.data() + offset); }

    Being* player = nullptr;
    Being* partner = nullptr;
    Being* wolf = nullptr;
    Being* other = nullptr;
};

TEST_F(WorldCommands, PartiesAndRelations)
{
    // 5 is also the value join sets further down, so the partner starts as a follower and attack
    // has to put it back to 0.
    partner->behaviour.strategyKind = 5;
    ASSERT_TRUE(Run(u"attack;"));
    EXPECT_EQ(partner->partyLeader, 241);
    EXPECT_EQ(partner->behaviour.strategyKind, 0) << "a follower stops following";

    // A fight in progress with being 0, the player: the partner is in state 1, and the guard and a
    // projectile both aim at 0. befriend has to clear all three, not only change the partner's
    // party.
    partner->behaviour.state = 1;
    other->behaviour.targetBeing = 0;
    TheLevel().projectiles.Grow(1);
    TheLevel().projectiles.count = 1;
    TheLevel().projectiles.data[0].target = 0;
    ASSERT_TRUE(Run(u"befriend;"));
    EXPECT_EQ(partner->partyLeader, 242);
    EXPECT_EQ(partner->behaviour.state, 0);
    EXPECT_TRUE(partner->HasEffectKind(36));
    EXPECT_EQ(other->behaviour.targetBeing, -1);
    EXPECT_EQ(TheLevel().projectiles.data[0].target, -1);
    EXPECT_NE(TheLevel().projectiles.data[0].flags & 0x80000000u, 0u) << "disarmed";

    ASSERT_TRUE(Run(u"grpattack WOLVES;"));
    EXPECT_EQ(wolf->partyLeader, 241) << "group names are compared without case";
    EXPECT_NE(other->partyLeader, 241);

    // The roles are swapped for the group form: now the guard is in state 1 and the wolf has the
    // player as target.
    other->behaviour.state = 1;
    wolf->behaviour.targetBeing = 0;
    ASSERT_TRUE(Run(u"grpfriend wolves;"));
    EXPECT_EQ(wolf->partyLeader, 242);
    EXPECT_EQ(wolf->behaviour.targetBeing, -1);
    EXPECT_EQ(other->behaviour.state, 0) << "the others calm down";

    ASSERT_TRUE(Run(u"join;"));
    EXPECT_EQ(partner->partyLeader, 0) << "the player's party";
    EXPECT_EQ(partner->behaviour.strategyKind, 5);
    EXPECT_EQ(partner->behaviour.patrolIndex, 0);
    // The wolf joins the player's party by hand, so that unjoin has a member to leave alone and
    // unjoinall one to release. The lower-case "maren" also shows that beings are found without
    // regard to case.
    wolf->SetPartyLeader(0);
    ASSERT_TRUE(Run(u"unjoin maren;"));
    EXPECT_EQ(partner->partyLeader, 242);
    EXPECT_EQ(partner->behaviour.strategyKind, 1);
    EXPECT_EQ(wolf->partyLeader, 0) << "only the named one leaves";
    ASSERT_TRUE(Run(u"unjoinall;"));
    EXPECT_EQ(wolf->partyLeader, 242);
}

TEST_F(WorldCommands, MoneyPointsAndPersuasion)
{
    player->money = 100;
    // givemoney pays the player and getmoney takes from him: 100 + 30 - 10 = 120.
    ASSERT_TRUE(Run(u"givemoney 30; getmoney 10;"));
    EXPECT_EQ(player->money, 120);
    // The fixture sets no popularity or points, so these checks compare with the value read
    // beforehand.
    const int popularity = partner->popularity;
    ASSERT_TRUE(Run(u"addrep 7;"));
    EXPECT_EQ(partner->popularity, popularity + 7);
    const int ability = player->abilityPoints, attribute = player->attributePoints;
    ASSERT_TRUE(Run(u"addskillpts 2; addattribpts 3; addexp 25;"));
    EXPECT_EQ(player->abilityPoints, ability + 2);
    EXPECT_EQ(player->attributePoints, attribute + 3);
    ASSERT_EQ(host.experience.size(), 1u);
    EXPECT_EQ(host.experience[0], (scriptkit::FakeHost::Award{0, 0, -1, 25}));

    ASSERT_TRUE(Run(u"pers_money 5000;"));
    EXPECT_EQ(player->money, 120) << "more than the player has: nothing happens";
    EXPECT_EQ(partner->popularity, popularity + 7);
    host.persuasion = 3;
    // 40 is within the 120 he owns, so it is taken, and popularity rises by 40 / 8 = 5 on top of
    // the 7 from addrep.
    ASSERT_TRUE(Run(u"pers_money 40;"));
    EXPECT_EQ(player->money, 80);
    EXPECT_EQ(partner->popularity, popularity + 7 + 40 / 8);
}

TEST_F(WorldCommands, WithoutTheirContextStatementsReadTheirArgumentsOnly)
{
    context.Set(-1, -1, -1, &locals);
    host.players.clear();
    const int money = player->money;
    // Each statement must still consume its own words, or the next would be read from the wrong
    // place. Run succeeding on the whole list shows that, and the checks after it show that
    // nothing was done.
    ASSERT_TRUE(Run(u"attack; befriend; join; unjoinall; heal 5; healself 5; killplayer; givemoney 9; "
                    u"getitem sword; givepotion zm; addbeing wolf 1 2; replacenpc wolf; start_im1_vozik; "
                    u"transferplayer castle 1 2; transferplayertimer 3 castle 1 2; player_getnpc Maren; "
                    u"player_putnpc Maren; open door; playsound bell;"));
    EXPECT_EQ(player->money, money);
    EXPECT_NE(partner->partyLeader, 242);
    // The streamed front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(host.calls.empty()) << host.calls.front();
    EXPECT_TRUE(host.gameEvents.empty());
    EXPECT_EQ(TheLevel().events.count, 0u);
    EXPECT_FALSE(Run(u"grpattack;")) << "a required word is missing";
}

TEST_F(WorldCommands, TransfersAndMediaGoToTheGame)
{
    struct Case {
        std::u16string script;
        std::vector<std::string> calls;
        bool end;
    };
    // Each script is paired with the exact calls expected and with the end flag. Level names
    // containing ".." or backslashes give no call, yet the script still succeeds. A statement in a
    // branch not taken neither calls the game nor sets the flag.
    const Case cases[] = {
        {u"transfer - Wolf castle 10 20;", {"move -|Wolf|castle|10|20"}, false},
        {u"transferkill village Wolf castle 1 2;", {"move village|Wolf|castle|1|2|kill"}, false},
        {u"transfer - Wolf \"../up\" 1 2;", {}, false},
        {u"player_getnpc Maren;", {"move village|Maren||0|0"}, false},
        {u"player_putnpcto Maren castle 5 6;", {"move |Maren|castle|5|6"}, false},
        {u"kill - Wolf;", {"kill -|Wolf"}, false},
        {u"kill \"a\\\\b\" Wolf;", {}, false},
        {u"transferplayer castle 7 8; x = 1;", {"levelchange 0|castle|7|8"}, true},
        {u"startact 2 castle 3 4;", {"act 2|castle|3|4"}, true},
        {u"if (1 == 0) then (startact 2 castle 3 4;)", {}, false},
        {u"playmovie intro;", {"video intro"}, false},
    };
    for (const Case& c : cases) {
        // The host keeps adding to one list, so it is emptied to let each case see its own calls
        // only.
        host.calls.clear();
        bool end = false;
        ASSERT_TRUE(Run(c.script, &end)) << std::string(c.script.begin(), c.script.end());
        EXPECT_EQ(host.calls, c.calls) << std::string(c.script.begin(), c.script.end());
        EXPECT_EQ(end, c.end) << std::string(c.script.begin(), c.script.end());
    }
    EXPECT_EQ(Var(u"x"), 1) << "a transfer sets the end flag and the run goes on";
}

TEST_F(WorldCommands, GameEventsAreWrittenByteForByte)
{
    ASSERT_TRUE(Run(u"transferplayertimer 3 castle 10 20; transferplayertimervideo intro 2 castle 1 2; "
                    u"grplvlfriend castle wolves; muc_init 3 Guard; muc_init AEX Guard; muc_inittimer 4 hex Guard;",
                    nullptr));
    ASSERT_EQ(host.gameEvents.size(), 6u);
    for (const std::vector<uint8_t>& record : host.gameEvents) {
        // A record is a level name in 255 bytes followed by the event, whose size counts its own
        // 14-byte head. The 657-byte timer record therefore holds an event of 402 bytes.
        const int32_t size = I32(record, 255);
        ASSERT_EQ(record.size(), size_t(255 + size));
        EXPECT_TRUE(levelevent::Check(record.data() + 255, size_t(size))) << "the level's reader takes it";
    }
    const std::vector<uint8_t>& timer = host.gameEvents[0];
    EXPECT_EQ(timer.size(), 657u);
    EXPECT_EQ(Text(timer, 0), "village") << "for the local player's level";
    // The 3 in the script becomes 3000: delays are given in seconds and stored in thousandths,
    // added to a present time of 5000.
    EXPECT_EQ(levelevent::GetI64(timer.data() + 255 + 4), 5000 + 3000);
    EXPECT_EQ(levelevent::GetKind(timer.data() + 255), 8);
    const size_t p = 255 + 14;
    EXPECT_EQ(timer[p], 0);
    EXPECT_EQ(I32(timer, p + 4), 0) << "source level";
    EXPECT_EQ(I32(timer, p + 8), -1);
    EXPECT_EQ(timer[p + 12], 1);
    EXPECT_EQ(I32(timer, p + 16), 0) << "local player slot";
    EXPECT_EQ(Text(timer, p + 20), "castle");
    EXPECT_EQ(I32(timer, p + 276), 10);
    EXPECT_EQ(I32(timer, p + 280), 20);
    EXPECT_EQ(timer[p + 284], 0);
    EXPECT_EQ(Text(timer, p + 285), "");
    EXPECT_EQ(Text(host.gameEvents[1], p + 285), "intro");

    const std::vector<uint8_t>& party = host.gameEvents[2];
    EXPECT_EQ(Text(party, 0), "castle");
    EXPECT_EQ(levelevent::GetKind(party.data() + 255), 9);
    EXPECT_EQ(party[p], 242);
    EXPECT_EQ(Text(party, p + 1), "wolves");
    // Name field, event head, one byte for the party, and "wolves" with its closing zero. This
    // payload is only as long as its text.
    EXPECT_EQ(party.size(), 255 + 14 + 1 + 7u);

    // A number is turned into a level name by putting "muc" before it, while a word such as AEX is
    // used as written.
    EXPECT_EQ(Text(host.gameEvents[3], 0), "muc3");
    EXPECT_EQ(levelevent::GetKind(host.gameEvents[3].data() + 255), 7);
    EXPECT_EQ(Text(host.gameEvents[3], p), "Guard");
    EXPECT_EQ(Text(host.gameEvents[4], 0), "AEX");
    EXPECT_EQ(Text(host.gameEvents[5], 0), "hex");
    EXPECT_EQ(levelevent::GetI64(host.gameEvents[5].data() + 255 + 4), 5000 + 4000);
}

TEST_F(WorldCommands, LevelEventsAreQueuedOnTheLevel)
{
    ASSERT_TRUE(Run(u"replacenpc wolf_black; start_im1_vozik;"));
    Level& level = TheLevel();
    ASSERT_EQ(level.events.count, 3u) << "without a map no area is added, so none is removed";
    const uint8_t* replace = level.events.data[0];
    EXPECT_EQ(levelevent::GetKind(replace), 3);
    EXPECT_EQ(levelevent::GetDue(replace), 0);
    EXPECT_EQ(std::string((const char*)replace + 14), "Maren");
    EXPECT_EQ(std::string((const char*)replace + 20), "wolf_black");
    // Two texts follow the 14-byte head directly: "Maren" takes 6 bytes with its zero, so the
    // second starts at 20, and "wolf_black" takes 11, which gives 31.
    EXPECT_EQ(levelevent::GetSize(replace), 14 + 6 + 11);
    // The two remaining records are gathered and sorted before comparing, so the test does not
    // depend on the order in which they were queued.
    std::vector<std::string> operated;
    for (uint32_t i = 1; i < level.events.count; ++i) {
        const uint8_t* record = level.events.data[i];
        EXPECT_EQ(levelevent::GetKind(record), 6);
        EXPECT_EQ(levelevent::GetDue(record), 5000 + 1200);
        operated.push_back(std::to_string(record[14]) + " " + reinterpret_cast<const char*>(record + 15));
    }
    std::sort(operated.begin(), operated.end());
    EXPECT_EQ(operated, (std::vector<std::string>{"21 pruraz voziku", "22 animace vozik"}));
}

} // namespace
