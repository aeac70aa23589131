// The game messages: their bytes, and what a server and a client do with
// them, each delivered to a session the way the transport hands it over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/NetworkSession.h"
#include "net/messages/GameMessages.h"
#include "rules/PlayerSlot.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

// Makes UTF-16 text fit the recorded call lines. A unit of 128 or more becomes '?', so a character
// stored as a surrogate pair shows as two of them.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 128 ? char(c) : '?');
    return out;
}

// ---- the bytes of each message ------------------------------------------------------------------------

// Bytes of a UTF-16LE text and its terminator.
Bytes Wide(const char* npText)
{
    // Each character gets a zero high byte, so the input must be ASCII. "hi!" becomes 'h' 0 'i' 0
    // '!' 0 0 0, and an empty text is just the two zero bytes.
    Bytes out;
    for (const char* p = npText; *p; ++p) {
        out.push_back(uint8_t(*p));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Joins the parts in order, so a message can be spelled as its header bytes followed by Wide()
// texts.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One layout checked in both directions against the same literal bytes. A mistake made equally in
// writing and reading would pass a round trip, but not this comparison.
struct CodecCase {
    const char* name;
    Bytes bytes;
    std::function<MessageWriter()> write;
    // Reads the message after its type byte and checks the fields.
    std::function<void(MessageReader&)> read;
};

// Each case is written and compared, read back field by field, and then read again with its last
// byte missing, which must fail.
TEST(GameMessageCodecs, EveryLayoutIsWrittenAndReadByteExactly)
{
    using namespace netmsg;
    // The first byte is the message type, also given in the case name. Integers are little-endian
    // and signed ones are two's complement: 0x12345678 is 78 56 34 12, and -2 in 16 bits is FE FF.
    const CodecCase cases[] = {
        {"5 character type", {5, 'p', 'l', 'a', 'y', 'e', 'r', '_', 'k', 'n', 'e', 'z', 0},
         [] { return Write(CharacterType{"player_knez"}); },
         [](MessageReader& r) {
             CharacterType m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.type, "player_knez");
         }},
        {"9 movement", {9, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x10, 0x02, 0xF0, 0xFF, 0x03},
         [] { return Write(MovementRequest{-2, 0x12345678, 0x0210, -16, 3}); },
         [](MessageReader& r) {
             // The payload is 2 bytes of kind, 4 of value, 2 each of x and y, and 1 of flags: 11
             // bytes, 12 with the type.
             MovementRequest m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.kind, -2);
             EXPECT_EQ(m.value, 0x12345678);
             EXPECT_EQ(m.x, 0x0210);
             EXPECT_EQ(m.y, -16);
             EXPECT_EQ(m.flags, 3);
         }},
        {"10 action", {10, 0x07, 0, 0, 0x50, 4, 0x2A, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 'b', 'a',
                       'g', 0},
         [] {
             // The word carries the kind in its low bits and flags in its high bits: 0x50000007 is
             // kind 7 with 0x40000000 and 0x10000000 set, stored as 07 00 00 50.
             ActionRequest m;
             m.word = 0x50000007;
             m.mouseMode = 4;
             m.selection = 42;
             m.a = 1;
             m.b = -1;
             m.c = 9;
             m.text = "bag";
             return Write(m);
         },
         [](MessageReader& r) {
             ActionRequest m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.word, 0x50000007u);
             // Kind() must mask the flags away; comparing the whole word with 7 would fail here.
             EXPECT_EQ(m.Kind(), 7);
             EXPECT_EQ(m.mouseMode, 4);
             EXPECT_EQ(m.selection, 42);
             EXPECT_EQ(m.a, 1);
             EXPECT_EQ(m.b, -1);
             EXPECT_EQ(m.c, 9);
             EXPECT_EQ(m.text, "bag");
         }},
        {"14 started", {14, 0, 0x05, 0, 0, 0x10},
         [] {
             Dialogue m;
             m.subtype = Dialogue::kStarted;
             // Bit 0x10000000 is set so that the top byte of the field is tested as well; it is
             // stored last, as 0x10.
             m.partner = 0x10000005;
             return Write(m);
         },
         [](MessageReader& r) {
             Dialogue m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.subtype, Dialogue::kStarted);
             EXPECT_EQ(m.partner, 0x10000005);
         }},
        {"14 answers", Cat({{14, 1, 7, 2, 1, 3}, Wide("Yes"), {9}, Wide("")}),
         [] {
             // The header bytes after the type are subtype 1, list 7, the answer count 2 and the
             // visible count 1. Each answer follows as an id byte and a UTF-16 text. The count is
             // not a field of its own: it comes from the size of answers.
             Dialogue m;
             m.subtype = Dialogue::kAnswers;
             m.listId = 7;
             m.visible = 1;
             m.answers = {{3, u"Yes"}, {9, u""}};
             return Write(m);
         },
         [](MessageReader& r) {
             Dialogue m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.listId, 7);
             EXPECT_EQ(m.visible, 1);
             ASSERT_EQ(m.answers.size(), 2u);
             EXPECT_EQ(m.answers[0].id, 3);
             EXPECT_EQ(m.answers[0].text, u"Yes");
             EXPECT_EQ(m.answers[1].id, 9);
             // An empty text still takes its two terminator bytes, so the reader must accept a
             // text of length zero.
             EXPECT_EQ(m.answers[1].text, u"");
         }},
        {"14 ended", {14, 2},
         [] { return Write(Dialogue{}); },
         [](MessageReader& r) {
             // A default Dialogue is written as an ended one, and that subtype has no payload
             // after its byte.
             Dialogue m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.subtype, Dialogue::kEnded);
         }},
        {"15 party", {15, 3, 0x11, 0, 0, 0},
         [] { return Write(PartyCommand{3, 0x11}); },
         [](MessageReader& r) {
             PartyCommand m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.command, 3);
             EXPECT_EQ(m.target, 0x11);
         }},
        {"17 cast", {17, 1, 0, 254, 0xFF, 0xFF, 0xFF, 0xFF, 0x64, 0, 0xC8, 0},
         [] { return Write(CastRequest{1, 254, -1, 100, 200}); },
         [](MessageReader& r) {
             // The being takes 2 bytes, the spell 1, the target 4 and each coordinate 2. Spell 254
             // shows that the byte is read unsigned, and target -1 that the 32-bit field is
             // signed.
             CastRequest m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.being, 1);
             EXPECT_EQ(m.spell, 254);
             EXPECT_EQ(m.target, -1);
             EXPECT_EQ(m.x, 100);
             EXPECT_EQ(m.y, 200);
         }},
        {"18 shoot", {18, 2, 0, 0x20, 0, 0, 0, 5, 0, 6, 0},
         [] { return Write(ShootRequest{2, 0x20, 5, 6}); },
         [](MessageReader& r) {
             // The same layout as a cast without the spell byte, so the target starts one byte
             // earlier.
             ShootRequest m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.being, 2);
             EXPECT_EQ(m.target, 0x20);
             EXPECT_EQ(m.x, 5);
             EXPECT_EQ(m.y, 6);
         }},
        {"19 chat", Cat({{19, 4}, Wide("hi!")}),
         [] { return Write(ChatLine{4, u"hi!"}); },
         [](MessageReader& r) {
             ChatLine m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.author, 4);
             EXPECT_EQ(m.text, u"hi!");
         }},
        {"20 quick weapons", {20, 2},
         [] { return Write(QuickWeapons{2}); },
         [](MessageReader& r) {
             QuickWeapons m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.set, 2);
         }},
        {"21 panel", {21, 4, 40, 0, 0, 0, 0x37, 0, 0, 0},
         [] { return Write(PlayerPanel{4, 40, 55}); },
         [](MessageReader& r) {
             // The kind is one byte and the two values are 32 bits each; 0x37 is 55.
             PlayerPanel m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.kind, 4);
             EXPECT_EQ(m.target, 40);
             EXPECT_EQ(m.param, 55);
         }},
        {"22 panel request", {22, 0, 0, 0, 0, 0},
         [] { return Write(PanelRequest{0, 0}); },
         [](MessageReader& r) {
             PanelRequest m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.kind, 0);
         }},
        {"23 sound",
         Cat({{23}, {0, 0, 0, 0, 0, 0x70, 0x87, 0x40}, {0, 0, 0, 0, 0, 0, 0x24, 0xC0}, {0, 0, 0, 0, 0, 0, 0x14, 0x40},
              {0, 0, 0, 0, 0, 0, 0, 0}, {'U', 'I', '\\', 'a', 0}}),
         [] { return Write(PlaySound{750.0, -10.0, 5.0, 0.0, "UI\\a"}); },
         [](MessageReader& r) {
             // Four 8-byte little-endian doubles come before a name with a single zero at its end.
             // 750.0 is 0x4087700000000000, so its visible bytes 70 87 40 stand last. The values
             // are exact in binary, which allows EXPECT_EQ.
             PlaySound m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.gain, 750.0);
             EXPECT_EQ(m.dx, -10.0);
             EXPECT_EQ(m.dy, 5.0);
             EXPECT_EQ(m.name, "UI\\a");
         }},
        {"24 use item", {24, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
         [] { return Write(UseItemRequest{-1, 3, 9, 1, 2}); },
         [](MessageReader& r) {
             // Five 32-bit integers in the order of the initialiser; -1 is a valid place on the
             // wire.
             UseItemRequest m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.place, -1);
             EXPECT_EQ(m.index, 3);
             EXPECT_EQ(m.target, 9);
         }},
        {"25 console", Cat({{25, 5}, Wide("Hello")}),
         [] { return Write(ConsoleMessage{5, u"Hello"}); },
         [](MessageReader& r) {
             ConsoleMessage m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.colour, 5);
             EXPECT_EQ(m.text, u"Hello");
         }},
        {"26 estimate", {26, 0xFF, 0xFF, 0xFF, 0xFF},
         [] { return Write(EstimateTarget{-1}); },
         [](MessageReader& r) {
             // A target of -1 stands for no being, so it must survive as a negative number.
             EstimateTarget m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.being, -1);
         }},
        {"27 destroy", {27, 1, 2, 0, 0, 0, 3, 0, 0, 0},
         [] { return Write(DestroyItemRequest{1, 2, 3}); },
         [](MessageReader& r) {
             // The kind is a single byte, unlike the place and the index, which take 4 bytes each.
             DestroyItemRequest m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.kind, 1);
             EXPECT_EQ(m.place, 2);
             EXPECT_EQ(m.index, 3);
         }},
        {"28 belt", {28, 9, 40},
         [] { return Write(BeltSlot{9, 40}); },
         [](MessageReader& r) {
             BeltSlot m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.beltSlot, 9);
             EXPECT_EQ(m.spell, 40);
         }},
        {"29 spend", {29, 0xFF, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0, 1, 0, 0, 0},
         [] { return Write(SpendPoints{-1, 12, 1}); },
         [](MessageReader& r) {
             // Attribute and skill are both sent, with -1 in the one that is not meant. Here the
             // point goes to skill 12.
             SpendPoints m;
             ASSERT_TRUE(Read(r, &m));
             EXPECT_EQ(m.attribute, -1);
             EXPECT_EQ(m.skill, 12);
             EXPECT_EQ(m.amount, 1);
         }},
    };
    // SCOPED_TRACE adds the case name to failures, including those raised inside the read
    // function.
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write().bytes, c.bytes);
        // Start() takes the type byte, so the read function begins at the payload.
        MessageReader reader(c.bytes.data(), uint32_t(c.bytes.size()));
        ASSERT_TRUE(reader.Start());
        c.read(reader);
        // One byte less is never a message.
        MessageReader cut(c.bytes.data(), uint32_t(c.bytes.size() - 1));
        // The shortest case has two bytes, so the type byte is still there after the cut. What is
        // tested is the payload reader, not Start().
        cut.Start();
        bool ok = true;
        // Read is chosen by the static type of the message, so each type needs its own branch. A
        // case with a type not listed here leaves ok true and fails the check below.
        switch (c.bytes[0]) {
        case kCharacterType: { CharacterType m; ok = Read(cut, &m); break; }
        case kMovementRequest: { MovementRequest m; ok = Read(cut, &m); break; }
        case kActionRequest: { ActionRequest m; ok = Read(cut, &m); break; }
        case kDialogue: { Dialogue m; ok = Read(cut, &m); break; }
        case kPartyCommand: { PartyCommand m; ok = Read(cut, &m); break; }
        case kCastRequest: { CastRequest m; ok = Read(cut, &m); break; }
        case kShootRequest: { ShootRequest m; ok = Read(cut, &m); break; }
        case kChatLine: { ChatLine m; ok = Read(cut, &m); break; }
        case kQuickWeapons: { QuickWeapons m; ok = Read(cut, &m); break; }
        case kPlayerPanel: { PlayerPanel m; ok = Read(cut, &m); break; }
        case kPanelRequest: { PanelRequest m; ok = Read(cut, &m); break; }
        case kPlaySound: { PlaySound m; ok = Read(cut, &m); break; }
        case kUseItemRequest: { UseItemRequest m; ok = Read(cut, &m); break; }
        case kConsoleMessage: { ConsoleMessage m; ok = Read(cut, &m); break; }
        case kEstimateTarget: { EstimateTarget m; ok = Read(cut, &m); break; }
        case kDestroyItemRequest: { DestroyItemRequest m; ok = Read(cut, &m); break; }
        case kBeltSlot: { BeltSlot m; ok = Read(cut, &m); break; }
        case kSpendPoints: { SpendPoints m; ok = Read(cut, &m); break; }
        default: break;
        }
        EXPECT_FALSE(ok);
    }
}

// A text that is too long is shortened by the sender, not refused, and the result must still be a
// message that Read accepts.
TEST(GameMessageCodecs, SendersCutTextsToTheirFields)
{
    using namespace netmsg;
    const std::u16string longLine(1500, u'x');
    const MessageWriter chat = Write(ChatLine{1, longLine});
    // The fixed 4 bytes are the type, the author and the 2-byte terminator; each character adds 2
    // more.
    EXPECT_EQ(chat.Size(), 4u + 2 * kMaxChatChars);
    MessageReader r(chat.Data(), chat.Size());
    r.Start();
    ChatLine m;
    ASSERT_TRUE(Read(r, &m));
    // The limit counts characters without the terminator, so a text of exactly kMaxChatChars is
    // still readable.
    EXPECT_EQ(m.text.size(), kMaxChatChars);
}

// These checks stand between a name from the network and a file path built from it.
TEST(GameMessageCodecs, NamesThatBecomePaths)
{
    using namespace netmsg;
    // Two dots inside a longer name are fine; ".." is refused where it is a whole path component.
    // Both kinds of slash may separate folders.
    for (const char* name : {"UI\\add_point", "sword", "a..b", "Sounds/x.wav"})
        EXPECT_TRUE(IsPlainDataName(name)) << name;
    // Refused are an empty name, a ".." component in the first, middle or last place, a leading
    // slash of either kind, a drive letter and a control character.
    for (const char* name : {"", "..", "..\\x", "a\\..\\..\\x", "\\abs", "/abs", "C:\\x", "a\nb", "x/.."})
        EXPECT_FALSE(IsPlainDataName(name)) << name;
    // The case of the letters does not matter, but the whole name has to match.
    EXPECT_TRUE(IsPlayerCharType("player_knez"));
    EXPECT_TRUE(IsPlayerCharType("Player_Paladin"));
    EXPECT_TRUE(IsPlayerCharType("player_zlodej"));
    // The trailing space and the path prefix show that a partial match is not enough.
    for (const char* name : {"orc", "player_knez ", "..\\player_knez", ""})
        EXPECT_FALSE(IsPlayerCharType(name)) << name;
    // The literal is split because "\x01b" would be read as one hex escape. The tab and 0x7F are
    // dropped along with 0x01.
    EXPECT_EQ(StripControls("a\x01" "b\tc\x7f"), "abc");
}

// ---- what a server and a client do ------------------------------------------------------------------------

// A game that records what the session asks of it.
class RecordingGame final : public NetworkLinks {
public:
    // The clocks stand still, so nothing in these tests depends on how fast they run.
    int64_t FrameTime() override { return 1000000; }
    int64_t RealTime() override { return 1000000; }
    int64_t LiveTime() override { return 1000000; }
    void SetGameTime(int64_t time) override {}
    // The array has 16 entries; a slot outside 0 to 15 gives null.
    PlayerSlot* Player(int slot) override { return slot >= 0 && slot < 16 ? &players[slot] : nullptr; }
    int LocalPlayerSlot() override { return local; }
    void SetLocalPlayer(int slot) override { local = slot; }
    int AddPlayer(int slot) override { return -1; }
    // Also marks the slot inactive, so the session sees the player gone after the call. Callers
    // must pass a slot from 0 to 15.
    void RemovePlayer(int slot, int notify, int reason) override
    {
        Record("RemovePlayer", slot, notify, reason);
        players[slot].active = 0;
    }
    void ResetPlayerView(int slot) override {}
    // Reports success without recording the call or touching beingIndex.
    bool SetPlayerBeing(int slot, int being) override { return true; }
    uint8_t GameType() override { return 1; }
    void SetGameType(uint8_t type) override {}
    int32_t Fame() override { return 0; }
    void SetFame(int32_t fame) override {}
    void SetDeviceReady() override {}
    void ShowErrorBox(const char* npMessage) override {}
    bool PumpWindowEvents() override { return true; }
    void Log(const char* npLine) override { log.push_back(npLine); }
    // Just level slot 0 has a name. A test puts a player in another slot to get one without a
    // loaded level.
    const char* LevelName(int levelSlot) override { return levelSlot == 0 ? "village" : nullptr; }
    void UnloadLevel(int levelSlot, int flags) override {}
    int LoadLevel(const char* npName, int flags) override { return -1; }
    void SetCurrentLevel(int levelSlot) override {}
    bool GetServerCharacterCentre(int* npLevelSlot, int* npX, int* npY) override { return false; }
    void PlaceBeing(int levelSlot, int being, int x, int y) override {}

    // A negative beingIndex means the player has no being; the outputs are then left unset.
    bool GetPlayerBeing(int slot, int* npLevelSlot, int* npBeing) override
    {
        if (players[slot].beingIndex < 0)
            return false;
        *npLevelSlot = players[slot].levelSlot;
        *npBeing = players[slot].beingIndex;
        return true;
    }
    // Records the request and answers with makeBeings, so a test can choose failure. Even on
    // success beingIndex stays as the test set it.
    bool CreatePlayerBeing(int levelSlot, const char* npCharType, int slot) override
    {
        Record("CreatePlayerBeing", levelSlot, npCharType, slot);
        return makeBeings;
    }
    void SetPlayerRunMode(int slot, bool on) override { Record("SetPlayerRunMode", slot, on); }
    void SetBeingRunning(int levelSlot, int being, bool on) override { Record("SetBeingRunning", levelSlot, being, on); }
    void SetAction(int levelSlot, int being, int kind, int value, int x, int y) override
    {
        Record("SetAction", levelSlot, being, kind, value, x, y);
    }
    void RequestWalkTo(int levelSlot, int slot, int x, int y, uint32_t flags) override
    {
        Record("RequestWalkTo", levelSlot, slot, x, y, flags);
    }
    void RequestBeingAction(int levelSlot, int slot, int mouseMode, int being, uint32_t flags) override
    {
        Record("RequestBeingAction", levelSlot, slot, mouseMode, being, flags);
    }
    void RequestUseObject(int levelSlot, int slot, int mouseMode, int object, int useMode, uint32_t flags) override
    {
        Record("RequestUseObject", levelSlot, slot, mouseMode, object, useMode, flags);
    }
    // The id is 64 bits wide, so it can show how the session puts it together from two 32-bit
    // fields.
    void RequestPickUp(int levelSlot, int slot, int64_t itemId, uint32_t flags) override
    {
        Record("RequestPickUp", levelSlot, slot, itemId, flags);
    }
    void RequestDisarmTrap(int levelSlot, int slot, int mouseMode, int trapArea, uint32_t flags) override
    {
        Record("RequestDisarmTrap", levelSlot, slot, mouseMode, trapArea, flags);
    }
    void RequestDropHeldItem(int levelSlot, int slot, int x, int y, uint32_t flags) override
    {
        Record("RequestDropHeldItem", levelSlot, slot, x, y, flags);
    }
    void ChooseDialogueAnswer(int levelSlot, int slot, int answer, int listId, uint32_t flags) override
    {
        Record("ChooseDialogueAnswer", levelSlot, slot, answer, listId, flags);
    }
    void HandleItemMove(int levelSlot, int slot, int mouseMode, const char* npArea, int cellX, int cellY,
                        uint32_t flags) override
    {
        Record("HandleItemMove", levelSlot, slot, mouseMode, npArea, cellX, cellY, flags);
    }
    const char* TravelByWorldMap(int slot, const char* npLevelName) override
    {
        Record("TravelByWorldMap", slot, npLevelName);
        return nullptr;
    }
    void IssuePartyCommand(int command, int32_t target, int slot) override
    {
        Record("IssuePartyCommand", command, target, slot);
    }
    void RequestCastSpell(int levelSlot, int being, int spell, int32_t target, int x, int y) override
    {
        Record("RequestCastSpell", levelSlot, being, spell, target, x, y);
    }
    void RequestShoot(int levelSlot, int being, int32_t target, int x, int y) override
    {
        Record("RequestShoot", levelSlot, being, target, x, y);
    }
    // The text is narrowed so that the expected line can be an ordinary string.
    void ProcessChatLine(int author, const char16_t* npText) override
    {
        Record("ProcessChatLine", author, Narrow(npText));
    }
    void SelectQuickWeapons(int slot, int set) override { Record("SelectQuickWeapons", slot, set); }
    void SetPlayerPanel(int slot, int kind, int32_t target, int32_t param) override
    {
        Record("SetPlayerPanel", slot, kind, target, param);
    }
    // The casts keep the line short, as in "750 -10 5". They need values that fit an int, since
    // converting a larger double is undefined; the session has to refuse such values before it
    // calls this.
    void PlaySound(const char* npName, double gain, double dx, double dy) override
    {
        Record("PlaySound", npName, int(gain), int(dx), int(dy));
    }
    void UseItem(int levelSlot, int being, int place, int index) override
    {
        Record("UseItem", levelSlot, being, place, index);
    }
    void ShowConsoleMessage(int slot, int colourKind, const char16_t* npText) override
    {
        Record("ShowConsoleMessage", slot, colourKind, Narrow(npText));
    }
    void SetEstimateTarget(int levelSlot, int being, int32_t target) override
    {
        Record("SetEstimateTarget", levelSlot, being, target);
    }
    void DestroyItem(int slot, int sourceKind, int place, int index) override
    {
        Record("DestroyItem", slot, sourceKind, place, index);
    }
    // Spells and skills are recorded under different names, so a test sees which way the session
    // took the number.
    void AssignSpellToBelt(int slot, int beltSlot, int spell) override
    {
        Record("AssignSpellToBelt", slot, beltSlot, spell);
    }
    void AssignSkillToBelt(int slot, int beltSlot, int skill) override
    {
        Record("AssignSkillToBelt", slot, beltSlot, skill);
    }
    void SpendPoints(int slot, int attribute, int skill, int amount) override
    {
        Record("SpendPoints", slot, attribute, skill, amount);
    }
    void ConfirmPointSpending(int slot) override { Record("ConfirmPointSpending", slot); }
    void LinkConversationPartners(int slot, int32_t partner) override { Record("LinkConversationPartners", slot, partner); }
    // Ids and texts belong together by index, so texts must be at least as long as ids. Answers 3
    // "Yes" and 9 "No" become "3:Yes;9:No;".
    void ShowDialogueAnswers(int slot, int listId, const std::vector<uint8_t>& ids,
                             const std::vector<std::u16string>& texts, int visible) override
    {
        std::string pairs;
        for (size_t i = 0; i < ids.size(); ++i)
            pairs += std::to_string(ids[i]) + ":" + Narrow(texts[i]) + ";";
        Record("ShowDialogueAnswers", slot, listId, pairs, visible);
    }
    void EndConversation(int slot) override { Record("EndConversation", slot); }

    // Builds one line from the name and the arguments, with a space before each. The fold over the
    // comma operator runs from left to right, so the order is that of the call.
    template <typename... Args>
    void Record(const char* npName, Args... args)
    {
        std::string line = npName;
        ((line += ' ' + ToText(args)), ...);
        calls.push_back(line);
    }
    // These two plain overloads win over the template for texts, which std::to_string could not
    // take.
    static std::string ToText(const std::string& s) { return s; }
    static std::string ToText(const char* s) { return s; }
    // A bool prints as 1 or 0. An unsigned value prints unsigned, so the flag 0x80000000 appears
    // as 2147483648.
    template <typename T>
    static std::string ToText(T v)
    {
        return std::to_string(v);
    }

    PlayerSlot players[16];
    int local = 0;
    // Set to false to make CreatePlayerBeing report failure.
    bool makeBeings = true;
    Calls calls;
    // Kept apart from calls, so a warning does not count as something done to the game.
    std::vector<std::string> log;
};

constexpr DPNID kSenderId = 0x101;

// A session of one side, its own player in slot 0 on a server and slot 1 on
// a client; slot 1 plays in level slot 0 with its being 1.
struct Receiver {
    // Both players are set up as already playing, so a message is handled at once without a join.
    // A test of another state changes the slot before Deliver.
    explicit Receiver(bool isServer) : game(new RecordingGame), session(game)
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(session.Init(isServer));
        game->local = isServer ? 0 : 1;
        for (int slot : {0, 1}) {
            PlayerSlot& p = game->players[slot];
            p.active = 1;
            p.levelSlot = 0;
            // The being index equals the slot, so slot 1 owns being 1 and being 0 belongs to the
            // other player.
            p.beingIndex = slot;
            p.connectionState = NetworkSession::kPlaying;
            // Deliver sends under kSenderId, so on a server the session finds slot 1 as the
            // sender.
            p.networkId = slot == 1 ? kSenderId : 0x100;
        }
    }
    ~Receiver() { session.Close(); }

    // Hands the message to the session as the transport does and runs its events.
    void Deliver(const Bytes& message)
    {
        // The transport's structure wants a writable buffer. The copy lives until the events have
        // been processed.
        Bytes copy = message;
        // The fields are, in order, the structure size, the sender, the player context, the data,
        // its length and the buffer handle.
        DPNMSG_RECEIVE receive{sizeof receive, kSenderId, nullptr, copy.data(), DWORD(copy.size()), 0};
        // The callback is called directly, with no connection behind it. ProcessEvents has to
        // follow, and the game's calls are checked after both.
        NetworkSession::MessageCallback(&session, DPN_MSGID_RECEIVE, &receive);
        session.ProcessEvents(false);
    }

    // Must be declared before session: members are initialised in the order of declaration, and
    // session is constructed with this pointer.
    RecordingGame* game;
    NetworkSession session;
};

// Empty calls mean that the message must be dropped, and RunCases then expects one dropped
// message.
struct HandlerCase {
    const char* name;
    Bytes message;
    Calls calls;
};

// Makes a new Receiver for each case, so a changed slot, call or drop count does not carry over
// into the next.
void RunCases(bool isServer, const std::vector<HandlerCase>& cases)
{
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver side(isServer);
        side.Deliver(c.message);
        EXPECT_EQ(side.game->calls, c.calls);
        // The expected drop count follows from the calls: none expected means one drop, otherwise
        // zero. A message that is partly applied and still counted as dropped does not fit and
        // needs a test of its own.
        EXPECT_EQ(side.session.droppedMessages, c.calls.empty() ? 1u : 0u);
    }
}

// The word holds the kind in its low bits and the flags above them. The selection is fixed at 12,
// which is the value that tests of selectedSpellOrSkill look for.
Bytes Action(uint32_t word, uint8_t mouse, int32_t a, int32_t b, const char* npText = "")
{
    netmsg::ActionRequest m;
    m.word = word;
    m.mouseMode = mouse;
    m.selection = 12;
    m.a = a;
    m.b = b;
    m.c = 0;
    m.text = npText;
    return netmsg::Write(m).bytes;
}

// The sender is slot 1 with being 1 in level slot 0, so the lines name these even where the
// message carries no player at all. Both run settings are recorded before the action itself.
TEST(GameMessageServer, RequestsReachTheRulesForTheSendersOwnBeing)
{
    // The flags passed on are the word without its kind: 0x80000005 gives 2147483648, and
    // 0x40000100 stays 1073742080. The item id is a * 2^32 + b with b signed, so 1 and -1 give
    // 4294967295. Of the answer the low byte counts: 0x102 becomes 2. Closing a panel passes
    // zeros, not the 5 that was sent, and using an item passes just place and index.
    RunCases(true, {
        {"9 movement", {9, 4, 0, 7, 0, 0, 0, 100, 0, 200, 0, 3},
         {"SetPlayerRunMode 1 1", "SetBeingRunning 0 1 1", "SetAction 0 1 4 7 100 200"}},
        {"10 walk", Action(0x40000000 | 0x100, 0, 30, 40),
         {"SetPlayerRunMode 1 1", "SetBeingRunning 0 1 0", "RequestWalkTo 0 1 30 40 1073742080"}},
        {"10 being", Action(1, 2, 20, 0), {"SetPlayerRunMode 1 0", "SetBeingRunning 0 1 0",
                                           "RequestBeingAction 0 1 2 20 0"}},
        {"10 object", Action(2, 0, 5, 1), {"SetPlayerRunMode 1 0", "SetBeingRunning 0 1 0",
                                           "RequestUseObject 0 1 0 5 1 0"}},
        {"10 pick up", Action(3, 0, 1, -1), {"SetPlayerRunMode 1 0", "SetBeingRunning 0 1 0",
                                             "RequestPickUp 0 1 4294967295 0"}},
        {"10 disarm", Action(4, 3, 2, 0), {"SetPlayerRunMode 1 0", "SetBeingRunning 0 1 0",
                                           "RequestDisarmTrap 0 1 3 2 0"}},
        {"10 drop", Action(0x80000005, 0, 8, 9), {"SetPlayerRunMode 1 0", "SetBeingRunning 0 1 1",
                                                  "RequestDropHeldItem 0 1 8 9 2147483648"}},
        {"10 answer", Action(6, 0, 0x102, 7), {"SetPlayerRunMode 1 0", "SetBeingRunning 0 1 0",
                                               "ChooseDialogueAnswer 0 1 2 7 0"}},
        {"10 item move", Action(7, 2, 3, 4, "bag"), {"SetPlayerRunMode 1 0", "SetBeingRunning 0 1 0",
                                                     "HandleItemMove 0 1 2 bag 3 4 0"}},
        {"10 map travel", Action(8, 0, 0, 0, "hillbrandt"), {"SetPlayerRunMode 1 0", "SetBeingRunning 0 1 0",
                                                              "TravelByWorldMap 1 hillbrandt"}},
        {"15 party", {15, 2, 9, 0, 0, 0}, {"IssuePartyCommand 2 9 1"}},
        {"17 cast", {17, 1, 0, 5, 3, 0, 0, 0, 10, 0, 20, 0}, {"RequestCastSpell 0 1 5 3 10 20"}},
        {"18 shoot", {18, 1, 0, 3, 0, 0, 0, 10, 0, 20, 0}, {"RequestShoot 0 1 3 10 20"}},
        // The author is always the sender.
        {"19 chat", Cat({{19, 0}, Wide("hi")}), {"ProcessChatLine 1 hi"}},
        {"20 quick weapons", {20, 1}, {"SelectQuickWeapons 1 1"}},
        {"22 close", {22, 0, 5, 0, 0, 0}, {"SetPlayerPanel 1 0 0 0"}},
        {"24 use item", {24, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
         {"UseItem 0 1 -1 3"}},
        {"26 estimate", {26, 20, 0, 0, 0}, {"SetEstimateTarget 0 1 20"}},
        {"26 estimate none", {26, 0xFF, 0xFF, 0xFF, 0xFF}, {"SetEstimateTarget 0 1 -1"}},
        {"27 destroy", {27, 1, 2, 0, 0, 0, 3, 0, 0, 0}, {"DestroyItem 1 1 2 3"}},
        {"29 spend on a skill", {29, 0xFF, 0xFF, 0xFF, 0xFF, 94, 0, 0, 0, 1, 0, 0, 0}, {"SpendPoints 1 -1 94 1"}},
        {"29 take back from an attribute", {29, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF},
         {"SpendPoints 1 4 -1 -2"}},
        {"30 confirm", {30}, {"ConfirmPointSpending 1"}},
    });
}

// Each request must leave the game without a recorded call and raise the drop count by one.
TEST(GameMessageServer, MalformedAndHostileRequestsAreIgnored)
{
    // The empty text is a lone zero at the end of the message, so removing the last byte leaves
    // the text without its terminator.
    Bytes unterminated = Action(0, 0, 1, 2);
    unterminated.pop_back();
    // Lengths are exact: a movement has 12 bytes, and 11 or 13 are refused. The sender owns being
    // 1, so a cast for being 2 and a shot for being 0 are refused. Spending accepts attribute 4
    // but not 5, and exactly one of attribute and skill may be given. A client may close its panel
    // but not open one, and a player already playing may not send a character type.
    RunCases(true, {
        {"9 short", {9, 4, 0, 7, 0, 0, 0, 100, 0, 200, 0}, {}},
        {"9 long", {9, 4, 0, 7, 0, 0, 0, 100, 0, 200, 0, 3, 0}, {}},
        {"10 unterminated", unterminated, {}},
        {"10 kind 9", Action(9, 0, 1, 2), {}},
        {"10 map travel to no level", Action(8, 0, 0, 0), {}},
        {"10 being out of range", Action(1, 0, 216, 0), {}},
        {"10 negative object", Action(2, 0, -1, 0), {}},
        {"10 item area with a control character", Action(7, 0, 0, 0, "b\x01g"), {}},
        {"15 unknown command", {15, 4, 0, 0, 0, 0}, {}},
        {"17 another being", {17, 2, 0, 5, 3, 0, 0, 0, 10, 0, 20, 0}, {}},
        {"18 another being", {18, 0, 0, 3, 0, 0, 0, 10, 0, 20, 0}, {}},
        {"19 unterminated", {19, 1, 'h', 0}, {}},
        {"20 set 3", {20, 3}, {}},
        {"22 open a shop", {22, 4, 40, 0, 0, 0}, {}},
        {"26 being out of range", {26, 0, 1, 0, 0}, {}},
        {"29 attribute 5", {29, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, {}},
        {"29 skill 103", {29, 0xFF, 0xFF, 0xFF, 0xFF, 103, 0, 0, 0, 1, 0, 0, 0}, {}},
        {"29 an attribute and a skill", {29, 1, 0, 0, 0, 70, 0, 0, 0, 1, 0, 0, 0}, {}},
        {"29 neither", {29, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, {}},
        {"30 with a payload", {30, 0}, {}},
        {"wrong direction: 21", {21, 4, 40, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"wrong direction: 23", Cat({{23}, Bytes(32, 0), {'x', 0}}), {}},
        {"no such type", {31}, {}},
        {"5 not a player type", {5, 'o', 'r', 'c', 0}, {}},
        {"5 a path", {5, '.', '.', '\\', 'p', 'l', 'a', 'y', 'e', 'r', '_', 'k', 'n', 'e', 'z', 0}, {}},
        {"5 while playing", {5, 'p', 'l', 'a', 'y', 'e', 'r', '_', 'k', 'n', 'e', 'z', 0}, {}},
    });
}

// Covers requests that are well formed but come from a player who has no being to act with.
TEST(GameMessageServer, RequestsNeedTheSendersBeing)
{
    Receiver side(true);
    // GetPlayerBeing now answers false for slot 1.
    side.game->players[1].beingIndex = -1;
    side.Deliver({9, 4, 0, 7, 0, 0, 0, 100, 0, 200, 0, 3});
    side.Deliver({30});
    side.Deliver({17, 1, 0, 5, 3, 0, 0, 0, 10, 0, 20, 0});
    // A movement request without a being still sets the player's run mode.
    EXPECT_EQ(side.game->calls, Calls{"SetPlayerRunMode 1 1"});
    // The movement counts as dropped too, although its run mode was applied.
    EXPECT_EQ(side.session.droppedMessages, 3u);
    // The drops are counted in the log without flooding it.
    ASSERT_EQ(side.game->log.size(), 1u);
    // Three drops have given one line, and it names the first of them, type 9.
    EXPECT_NE(side.game->log[0].find("WARNING: Network message ignored: type 9 from slot 1"), std::string::npos);
    // Seven more make ten drops in total, and by then the log has just a second line.
    for (int i = 0; i < 7; ++i)
        side.Deliver({30});
    EXPECT_EQ(side.game->log.size(), 2u);
}

// Without a being, the parts of messages 9 and 10 that need none are kept:
// the run mode, the attack mode and the spell or skill selection; the rest
// is dropped. A malformed request changes nothing.
TEST(GameMessageServer, WithoutABeingTheModesAndTheSelectionStillChange)
{
    // RunCases cannot hold these, since a message here may make a call and still be counted as
    // dropped. The last two columns are the player's fields after delivery; 0 and -1 are their
    // starting values, so they mean unchanged.
    const struct {
        const char* name;
        Bytes message;
        Calls calls;
        uint8_t attackMode;
        int32_t selection;
    } cases[] = {
        {"9 run mode off", {9, 4, 0, 7, 0, 0, 0, 100, 0, 200, 0, 1}, {"SetPlayerRunMode 1 0"}, 0, -1},
        {"10 walk, running, attacking", Action(0x50000000, 0, 30, 40), {"SetPlayerRunMode 1 1"}, 1, 12},
        {"10 item move", Action(7, 2, 3, 4, "bag"), {"SetPlayerRunMode 1 0"}, 0, 12},
        {"10 kind 9", Action(0x50000009, 0, 1, 2), {}, 0, -1},
        {"10 being out of range", Action(0x50000001, 0, 216, 0), {}, 0, -1},
    };
    // In 0x50000000 the bit 0x40000000 turns the run mode on and 0x10000000 the attack mode. With
    // kind 9 or being 216 the same bits have no effect, so the whole request must be checked
    // before the first field is changed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver side(true);
        PlayerSlot& player = side.game->players[1];
        // Set before delivery so that an untouched field can be told from a changed one.
        player.beingIndex = -1;
        player.attackMode = 0;
        player.selectedSpellOrSkill = -1;
        side.Deliver(c.message);
        EXPECT_EQ(side.game->calls, c.calls);
        EXPECT_EQ(player.attackMode, c.attackMode);
        EXPECT_EQ(player.selectedSpellOrSkill, c.selection);
        // One drop per message, whether or not a part of it was kept.
        EXPECT_EQ(side.session.droppedMessages, 1u);
    }
}

// The outcome depends on the connection state, newPlayerFlag, the being and the level, so each
// part sets those it needs on a fresh Receiver.
TEST(GameMessageServer, AJoiningPlayersCharacterType)
{
    const Bytes knez = {5, 'p', 'l', 'a', 'y', 'e', 'r', '_', 'k', 'n', 'e', 'z', 0};
    // The first pass lets the game make the being, the second makes it fail.
    for (bool made : {true, false}) {
        SCOPED_TRACE(made);
        Receiver side(true);
        PlayerSlot& p = side.game->players[1];
        // The type is accepted while the player is in this state; the set-up state, kPlaying,
        // would drop it.
        p.connectionState = NetworkSession::kLevelNameSent;
        // With the flag set a being has to be created; with it cleared, further down, the existing
        // one is used.
        p.newPlayerFlag = 1;
        p.beingIndex = -1;
        side.game->makeBeings = made;
        side.Deliver(knez);
        if (made) {
            EXPECT_EQ(side.game->calls, Calls{"CreatePlayerBeing 0 player_knez 1"});
            EXPECT_EQ(p.connectionState, NetworkSession::kBeingCreated);
            // Set along with the new state when the being has been made.
            EXPECT_EQ(p.flags, 2u);
            // A second one changes nothing.
            side.Deliver(knez);
            // The first message moved the player on to kBeingCreated, so the second finds the
            // wrong state and no second being is made.
            EXPECT_EQ(side.game->calls.size(), 1u);
        } else {
            // On failure the player is removed after the attempt. The extra parentheses keep the
            // macro from splitting its arguments at the comma inside the braces.
            EXPECT_EQ(side.game->calls, (Calls{"CreatePlayerBeing 0 player_knez 1", "RemovePlayer 1 3 3"}));
            EXPECT_EQ(side.game->log.back(), "Error creating client being. Connection will be closed");
        }
    }
    // A player that changed level has its being there already: the client
    // that loaded the level goes on joining it; without the being, nothing.
    for (const int being : {1, -1}) {
        SCOPED_TRACE(being);
        Receiver side(true);
        PlayerSlot& p = side.game->players[1];
        p.connectionState = NetworkSession::kLevelNameSent;
        // Cleared, so the session looks for an existing being and does not ask for a new one.
        p.newPlayerFlag = 0;
        p.beingIndex = being;
        side.Deliver(knez);
        EXPECT_TRUE(side.game->calls.empty()) << "no being made";
        // With being 1 the player moves on to kBeingCreated. With -1 the state stays, and the
        // message is counted as dropped.
        EXPECT_EQ(p.connectionState, being >= 0 ? NetworkSession::kBeingCreated : NetworkSession::kLevelNameSent);
        EXPECT_EQ(side.session.droppedMessages, being >= 0 ? 0u : 1u);
    }
    // Without a loaded level nothing is made.
    Receiver side(true);
    side.game->players[1].connectionState = NetworkSession::kLevelNameSent;
    side.game->players[1].newPlayerFlag = 1;
    // LevelName gives null for slot 3, which is how the session can tell that no level is loaded
    // there.
    side.game->players[1].levelSlot = 3;
    side.Deliver(knez);
    EXPECT_TRUE(side.game->calls.empty());
    EXPECT_EQ(side.game->players[1].connectionState, NetworkSession::kLevelNameSent);
}

// On a client the local player is slot 1, so the notices that carry no player act on slot 1.
TEST(GameMessageClient, NoticesActOnTheLocalPlayer)
{
    // The partner bytes 5 0 0 0x10 are 0x10000005, or 268435461. A chat line keeps the author it
    // was sent with, here 0, whereas a server puts the sender in its place. Belt numbers up to 69
    // are spells and 70 to 102 are skills, with both ends of the skill range tested. The sound
    // offsets reach exactly the smallest and largest int, which must still be accepted.
    RunCases(false, {
        {"14 started", {14, 0, 5, 0, 0, 0x10}, {"LinkConversationPartners 1 268435461"}},
        {"14 answers", Cat({{14, 1, 7, 2, 1, 3}, Wide("Yes"), {9}, Wide("No")}),
         {"ShowDialogueAnswers 1 7 3:Yes;9:No; 1"}},
        {"14 ended", {14, 2}, {"EndConversation 1"}},
        {"19 chat of another player", Cat({{19, 0}, Wide("hi")}), {"ProcessChatLine 0 hi"}},
        {"20 quick weapons", {20, 2}, {"SelectQuickWeapons 1 2"}},
        {"21 panel", {21, 4, 40, 0, 0, 0, 55, 0, 0, 0}, {"SetPlayerPanel 1 4 40 55"}},
        {"23 sound", netmsg::Write(netmsg::PlaySound{750.0, -10.0, 5.0, 0.0, "UI\\a"}).bytes,
         {"PlaySound UI\\a 750 -10 5"}},
        {"23 sound at the ends of its ranges",
         netmsg::Write(netmsg::PlaySound{1000.0, -2147483648.0, 2147483647.0, 0.0, "UI\\a"}).bytes,
         {"PlaySound UI\\a 1000 -2147483648 2147483647"}},
        {"25 console", Cat({{25, 5}, Wide("Hello")}), {"ShowConsoleMessage 1 5 Hello"}},
        {"28 belt spell", {28, 9, 40}, {"AssignSpellToBelt 1 9 40"}},
        {"28 belt, the last spell", {28, 0, 69}, {"AssignSpellToBelt 1 0 69"}},
        {"28 belt, the first skill", {28, 1, 70}, {"AssignSkillToBelt 1 1 70"}},
        {"28 belt, the last skill", {28, 2, 102}, {"AssignSkillToBelt 1 2 102"}},
    });
}

// A client checks what it is sent as strictly as a server does: a bad notice makes no call and
// counts as one drop.
TEST(GameMessageClient, MalformedAndHostileNoticesAreIgnored)
{
    // A comparison with NaN is false, so a range check that asks whether the gain is too small or
    // too large would let it through; the check has to ask whether it is inside.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases sit just past the accepted values: belt slot 10 after 9, number 103 after 102,
    // gain 1000.5 after 1000, and 2147483648.0, one more than the largest int. An answer list is
    // refused if it shows 2 of 1 answers, or announces 2 and holds 1. The console text ends in
    // half a character with no terminator. Messages 9 and 30 are requests, which a client does not
    // accept.
    RunCases(false, {
        {"14 subtype 3", {14, 3}, {}},
        {"14 more visible than answers", Cat({{14, 1, 7, 1, 2, 3}, Wide("Yes")}), {}},
        {"14 answers cut short", Cat({{14, 1, 7, 2, 1, 3}, Wide("Yes")}), {}},
        {"14 101 answers", {14, 1, 7, 101, 0}, {}},
        {"19 no such author", Cat({{19, 9}, Wide("hi")}), {}},
        {"20 set 5", {20, 5}, {}},
        {"21 panel kind 9", {21, 9, 40, 0, 0, 0, 55, 0, 0, 0}, {}},
        {"23 path outside the data", netmsg::Write(netmsg::PlaySound{750.0, 0, 0, 0, "..\\..\\x"}).bytes, {}},
        {"23 drive", netmsg::Write(netmsg::PlaySound{750.0, 0, 0, 0, "C:\\x"}).bytes, {}},
        {"23 not a number", netmsg::Write(netmsg::PlaySound{nan, 0, 0, 0, "UI\\a"}).bytes, {}},
        {"23 x far beyond the ints", netmsg::Write(netmsg::PlaySound{750.0, -1e300, 0, 0, "UI\\a"}).bytes, {}},
        {"23 y just beyond the ints", netmsg::Write(netmsg::PlaySound{750.0, 0, 2147483648.0, 0, "UI\\a"}).bytes, {}},
        {"23 gain above 1000", netmsg::Write(netmsg::PlaySound{1000.5, 0, 0, 0, "UI\\a"}).bytes, {}},
        {"23 negative gain", netmsg::Write(netmsg::PlaySound{-1.0, 0, 0, 0, "UI\\a"}).bytes, {}},
        {"25 unterminated", {25, 5, 'H', 0, 'i'}, {}},
        {"28 belt slot 10", {28, 10, 40}, {}},
        {"28 neither a spell nor a skill", {28, 0, 103}, {}},
        {"28 no spell", {28, 0, 255}, {}},
        {"wrong direction: 9", {9, 4, 0, 7, 0, 0, 0, 100, 0, 200, 0, 3}, {}},
        {"wrong direction: 30", {30}, {}},
    });
}

} // namespace
