// The game messages the players exchange once they are in a session: their
// type numbers, their layouts and the bounded readers and the writers of
// each. A reader takes a message whose type byte has been read and answers
// false, with its output unspecified, when the message is not exactly one
// conforming layout: a wrong size, a missing terminator, a text longer than
// its field or a field outside its range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/NetworkMessage.h"

namespace netmsg {

enum : uint8_t {
    kAddPlayer = 0,
    kRemovePlayer = 1,
    kSlotAssigned = 2,
    kLevelToLoad = 3,
    kClientReady = 4,
    kCharacterType = 5,
    kWorldState = 6,
    kPing = 7,
    kPong = 8,
    kMovementRequest = 9,
    kActionRequest = 10,
    kServerPlayerName = 11,
    kClientPlayerName = 12,
    kKeepAlive = 13,
    kDialogue = 14,
    kPartyCommand = 15,
    kFame = 16,
    kCastRequest = 17,
    kShootRequest = 18,
    kChatLine = 19,
    kQuickWeapons = 20,
    kPlayerPanel = 21,
    kPanelRequest = 22,
    kPlaySound = 23,
    kUseItemRequest = 24,
    kConsoleMessage = 25,
    kEstimateTarget = 26,
    kDestroyItemRequest = 27,
    kBeltSlot = 28,
    kSpendPoints = 29,
    kConfirmPoints = 30,
    kTypeCount = 31,
};

// Which side takes a message type: a server only what clients send, a
// client only what the server sends (19 and 20 go both ways).
bool ServerAccepts(uint8_t type);
bool ClientAccepts(uint8_t type);

// Field limits (characters without the terminator).
constexpr size_t kMaxTypeName = 63;
constexpr size_t kMaxAreaName = 127;
constexpr size_t kMaxChatChars = 999;
constexpr size_t kMaxConsoleChars = 10000;
constexpr size_t kMaxSoundName = 255;
constexpr size_t kMaxAnswerChars = 2000;
constexpr int kMaxAnswers = 100;
constexpr int kQuickWeaponSets = 3;
constexpr int kBeltSlots = 10;

// A character type a joining client may play: one of the player types.
bool IsPlayerCharType(const std::string& name);
// A name that becomes a path below the game's data folder: not empty, no
// control characters, no drive, not rooted and no ".." part.
bool IsPlainDataName(const std::string& name);
// The text without its control characters.
std::string StripControls(const std::string& text);

// 5
struct CharacterType {
    std::string type;
};
// 9; flags bit 0 the being runs, bit 1 the player's run mode.
struct MovementRequest {
    int16_t kind = 0;
    int32_t value = 0;
    int16_t x = 0, y = 0;
    uint8_t flags = 0;
};
// 10; the word is the request's flags with the kind in bits 0..3. Kinds
// 0..7 are the clicks of a player; kind 8 is this game's own: the level
// the player picked on the world map it was shown, by its name in the
// text. A server that does not know it ignores it, as it ignores kinds
// 9..15.
struct ActionRequest {
    static constexpr int kDialogueAnswer = 6;
    static constexpr int kMapTravel = 8;
    // The kinds a server takes: 0 .. kKindCount - 1.
    static constexpr int kKindCount = kMapTravel + 1;
    // Requests a click makes once, never repeated while a button is held,
    // go guaranteed: the transport drops unguaranteed messages (a busy
    // server's full room, a round trip that wobbles), and a lost one would
    // be lost for good (a chosen answer has left the dialogue box already,
    // a pick the world map).
    static constexpr bool IsMadeOnce(int kind) { return kind == kDialogueAnswer || kind == kMapTravel; }
    static constexpr uint32_t kAttackMode = 1u << 28;
    static constexpr uint32_t kRunMode = 1u << 30;
    static constexpr uint32_t kRunning = 1u << 31;
    uint32_t word = 0;
    uint8_t mouseMode = 0;
    int32_t selection = -1;
    int32_t a = 0, b = 0, c = 0;
    std::string text;
    int Kind() const { return int(word & 0xF); }
};
// 14; subtype 0 started (partner), 1 answers, 2 ended.
struct DialogueAnswer {
    uint8_t id = 0;
    std::u16string text;
};
struct Dialogue {
    enum : uint8_t { kStarted = 0, kAnswers = 1, kEnded = 2 };
    uint8_t subtype = kEnded;
    int32_t partner = -1;
    uint8_t listId = 0;
    uint8_t visible = 0;
    std::vector<DialogueAnswer> answers;
};
// 15
struct PartyCommand {
    uint8_t command = 0;
    int32_t target = -1;
};
// 17
struct CastRequest {
    int16_t being = -1;
    uint8_t spell = 0;
    int32_t target = -1;
    int16_t x = 0, y = 0;
};
// 18
struct ShootRequest {
    int16_t being = -1;
    int32_t target = -1;
    int16_t x = 0, y = 0;
};
// 19
struct ChatLine {
    uint8_t author = 0;
    std::u16string text;
};
// 20
struct QuickWeapons {
    uint8_t set = 0;
};
// 21 (server to client) and 22 (client to server, no parameter).
struct PlayerPanel {
    uint8_t kind = 0;
    int32_t target = 0;
    int32_t param = 0;
};
struct PanelRequest {
    uint8_t kind = 0;
    int32_t target = 0;
};
// 23; the gain is 0..1000 (a sound's distance gain), the offsets are the
// differences of map coordinates that fit an int; the fourth value is unused.
struct PlaySound {
    static constexpr double kMaxGain = 1000.0;
    double gain = 0, dx = 0, dy = 0, extra = 0;
    std::string name;
};
// 24
struct UseItemRequest {
    int32_t place = 0, index = 0, target = -1, x = -1, y = -1;
};
// 25
struct ConsoleMessage {
    uint8_t colour = 0;
    std::u16string text;
};
// 26
struct EstimateTarget {
    int32_t being = -1;
};
// 27
struct DestroyItemRequest {
    uint8_t kind = 0;
    int32_t place = 0, index = 0;
};
// 28
struct BeltSlot {
    uint8_t beltSlot = 0;
    uint8_t spell = 0;
};
// 29
struct SpendPoints {
    int32_t attribute = -1, skill = -1, amount = 0;
};

MessageWriter Write(const CharacterType& m);
MessageWriter Write(const MovementRequest& m);
MessageWriter Write(const ActionRequest& m);
MessageWriter Write(const Dialogue& m);
MessageWriter Write(const PartyCommand& m);
MessageWriter Write(const CastRequest& m);
MessageWriter Write(const ShootRequest& m);
MessageWriter Write(const ChatLine& m);
MessageWriter Write(const QuickWeapons& m);
MessageWriter Write(const PlayerPanel& m);
MessageWriter Write(const PanelRequest& m);
MessageWriter Write(const PlaySound& m);
MessageWriter Write(const UseItemRequest& m);
MessageWriter Write(const ConsoleMessage& m);
MessageWriter Write(const EstimateTarget& m);
MessageWriter Write(const DestroyItemRequest& m);
MessageWriter Write(const BeltSlot& m);
MessageWriter Write(const SpendPoints& m);

bool Read(MessageReader& r, CharacterType* m);
bool Read(MessageReader& r, MovementRequest* m);
bool Read(MessageReader& r, ActionRequest* m);
bool Read(MessageReader& r, Dialogue* m);
bool Read(MessageReader& r, PartyCommand* m);
bool Read(MessageReader& r, CastRequest* m);
bool Read(MessageReader& r, ShootRequest* m);
bool Read(MessageReader& r, ChatLine* m);
bool Read(MessageReader& r, QuickWeapons* m);
bool Read(MessageReader& r, PlayerPanel* m);
bool Read(MessageReader& r, PanelRequest* m);
bool Read(MessageReader& r, PlaySound* m);
bool Read(MessageReader& r, UseItemRequest* m);
bool Read(MessageReader& r, ConsoleMessage* m);
bool Read(MessageReader& r, EstimateTarget* m);
bool Read(MessageReader& r, DestroyItemRequest* m);
bool Read(MessageReader& r, BeltSlot* m);
bool Read(MessageReader& r, SpendPoints* m);

} // namespace netmsg
