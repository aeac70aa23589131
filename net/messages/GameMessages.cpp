/*
 * Turns the message structs into bytes and back, and decides which side may take a type number. A
 * writer opens its message with the type number and appends the fields in a fixed order; the
 * matching reader, handed a message already past that byte, pulls them in the same order, so the
 * two must change together. Fixed-size layouts are checked by their total size, type byte
 * included, while layouts ending in text or a list are read field by field and must then be at
 * their end. Readers fill the struct as they go, so a refused message can leave it half written.
 */
#include "net/messages/GameMessages.h"

#include <climits>
#include <cstring>

namespace netmsg {

namespace {

// Direction of each type: bit 0 a server takes it, bit 1 a client.
constexpr uint8_t kToServer = 1, kToClient = 2;
// Indexed by type number, so the rows must stay in the order of the enum. A type added there
// without a row here gets 0 and is refused by both sides.
constexpr uint8_t kDirections[kTypeCount] = {
    kToClient,             // 0 add player
    kToClient,             // 1 remove player
    kToClient,             // 2 slot assigned
    kToClient,             // 3 level to load
    kToServer,             // 4 client ready
    kToServer,             // 5 character type
    kToClient,             // 6 world state
    kToServer,             // 7 ping
    kToClient,             // 8 pong
    kToServer,             // 9 movement request
    kToServer,             // 10 action request
    kToClient,             // 11 player name
    kToServer,             // 12 player name
    kToServer,             // 13 keep-alive
    kToClient,             // 14 dialogue
    kToServer,             // 15 party command
    kToClient,             // 16 fame
    kToServer,             // 17 cast request
    kToServer,             // 18 shoot request
    kToServer | kToClient, // 19 chat line
    kToServer | kToClient, // 20 quick-weapon set
    kToClient,             // 21 player panel
    kToServer,             // 22 panel request
    kToClient,             // 23 play sound
    kToServer,             // 24 use-item request
    kToClient,             // 25 console message
    kToServer,             // 26 estimate target
    kToServer,             // 27 destroy-item request
    kToClient,             // 28 belt slot
    kToServer,             // 29 spend points
    kToServer,             // 30 confirm points
};

const char* const kPlayerCharTypes[] = {"player_knez", "player_paladin", "player_zlodej"};

// Folds only A to Z, independent of the locale; bytes from 0x80 up must match exactly.
bool EqualsIgnoringCase(const std::string& a, const char* npB)
{
    const size_t length = std::strlen(npB);
    // Equal lengths are settled first, so the loop can index both strings by the same i and a mere
    // prefix never matches.
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(npB[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

} // namespace

// The range test has to come first: a type byte can be as high as 255, and the table ends at
// kTypeCount - 1.
bool ServerAccepts(uint8_t type) { return type < kTypeCount && (kDirections[type] & kToServer); }
bool ClientAccepts(uint8_t type) { return type < kTypeCount && (kDirections[type] & kToClient); }

// The whole name must match, in any case: "Player_Knez" passes, "player_knez2" does not.
bool IsPlayerCharType(const std::string& name)
{
    for (const char* type : kPlayerCharTypes)
        if (EqualsIgnoringCase(name, type))
            return true;
    return false;
}

bool IsPlainDataName(const std::string& name)
{
    // The empty test guards name[0], and a leading slash of either kind would make the path
    // rooted.
    if (name.empty() || name[0] == '\\' || name[0] == '/')
        return false;
    size_t partStart = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        // One step past the end counts as a separator, so the last part is checked like the
        // others. In "maps\.." the part starts at 5 and the pretended separator at 7 closes it as
        // "..", which is refused.
        const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : '\\';
        if (c < 0x20 || c == 0x7F || c == ':')
            return false;
        if (c == '\\' || c == '/') {
            // Only a part that is exactly ".." is refused; "a..b" and "..b" pass.
            if (name.compare(partStart, i - partStart, "..") == 0 && i - partStart == 2)
                return false;
            partStart = i + 1;
        }
    }
    return true;
}

std::string StripControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // dropped as controls.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out.push_back(c);
    return out;
}

// ---- writers ---------------------------------------------------------------------------------------

MessageWriter Write(const CharacterType& m)
{
    MessageWriter w(kCharacterType);
    // No limit is applied on this side, so a name over kMaxTypeName goes out and is refused by the
    // reader.
    w.AnsiText(m.type.c_str());
    return w;
}

MessageWriter Write(const MovementRequest& m)
{
    MessageWriter w(kMovementRequest);
    // 2 + 4 + 2 + 2 + 1 bytes after the type byte, the 12 the reader insists on.
    w.I16(m.kind).I32(m.value).I16(m.x).I16(m.y).U8(m.flags);
    return w;
}

MessageWriter Write(const ActionRequest& m)
{
    MessageWriter w(kActionRequest);
    // The word travels as a signed value with its bits unchanged; with kRunning set it is negative
    // on the way and the reader casts it back.
    w.I32(int32_t(m.word)).U8(m.mouseMode).I32(m.selection).I32(m.a).I32(m.b).I32(m.c).AnsiText(m.text.c_str());
    return w;
}

MessageWriter Write(const Dialogue& m)
{
    MessageWriter w(kDialogue);
    w.U8(m.subtype);
    if (m.subtype == Dialogue::kStarted) {
        w.I32(m.partner);
    } else if (m.subtype == Dialogue::kAnswers) {
        // Answers past kMaxAnswers are left out, which also keeps the count within its single
        // byte.
        const size_t count = m.answers.size() < size_t(kMaxAnswers) ? m.answers.size() : size_t(kMaxAnswers);
        // The visible number is sent as given. It must not exceed the count written beside it, or
        // the reader refuses the whole message: 3 answers with 4 visible fails.
        w.U8(m.listId).U8(uint8_t(count)).U8(m.visible);
        for (size_t i = 0; i < count; ++i)
            w.U8(m.answers[i].id).WideText(m.answers[i].text.c_str(), kMaxAnswerChars);
    }
    return w;
}

MessageWriter Write(const PartyCommand& m)
{
    MessageWriter w(kPartyCommand);
    w.U8(m.command).I32(m.target);
    return w;
}

MessageWriter Write(const CastRequest& m)
{
    MessageWriter w(kCastRequest);
    w.I16(m.being).U8(m.spell).I32(m.target).I16(m.x).I16(m.y);
    return w;
}

MessageWriter Write(const ShootRequest& m)
{
    MessageWriter w(kShootRequest);
    w.I16(m.being).I32(m.target).I16(m.x).I16(m.y);
    return w;
}

MessageWriter Write(const ChatLine& m)
{
    MessageWriter w(kChatLine);
    // The same limit is given to the writer and the reader of this text; raising it on one side
    // alone would break long lines.
    w.U8(m.author).WideText(m.text.c_str(), kMaxChatChars);
    return w;
}

MessageWriter Write(const QuickWeapons& m)
{
    MessageWriter w(kQuickWeapons);
    w.U8(m.set);
    return w;
}

MessageWriter Write(const PlayerPanel& m)
{
    MessageWriter w(kPlayerPanel);
    w.U8(m.kind).I32(m.target).I32(m.param);
    return w;
}

MessageWriter Write(const PanelRequest& m)
{
    MessageWriter w(kPanelRequest);
    w.U8(m.kind).I32(m.target);
    return w;
}

MessageWriter Write(const PlaySound& m)
{
    MessageWriter w(kPlaySound);
    w.F64(m.gain).F64(m.dx).F64(m.dy).F64(m.extra).AnsiText(m.name.c_str());
    return w;
}

MessageWriter Write(const UseItemRequest& m)
{
    MessageWriter w(kUseItemRequest);
    w.I32(m.place).I32(m.index).I32(m.target).I32(m.x).I32(m.y);
    return w;
}

MessageWriter Write(const ConsoleMessage& m)
{
    MessageWriter w(kConsoleMessage);
    w.U8(m.colour).WideText(m.text.c_str(), kMaxConsoleChars);
    return w;
}

MessageWriter Write(const EstimateTarget& m)
{
    MessageWriter w(kEstimateTarget);
    w.I32(m.being);
    return w;
}

MessageWriter Write(const DestroyItemRequest& m)
{
    MessageWriter w(kDestroyItemRequest);
    w.U8(m.kind).I32(m.place).I32(m.index);
    return w;
}

MessageWriter Write(const BeltSlot& m)
{
    MessageWriter w(kBeltSlot);
    w.U8(m.beltSlot).U8(m.spell);
    return w;
}

MessageWriter Write(const SpendPoints& m)
{
    MessageWriter w(kSpendPoints);
    w.I32(m.attribute).I32(m.skill).I32(m.amount);
    return w;
}

// ---- readers ---------------------------------------------------------------------------------------

bool Read(MessageReader& r, CharacterType* m) { return r.AnsiText(&m->type, kMaxTypeName) && r.AtEnd(); }

bool Read(MessageReader& r, MovementRequest* m)
{
    // The exact size stands in for an end check here and in the other fixed layouts.
    return r.Size() == 12 && r.I16(&m->kind) && r.I32(&m->value) && r.I16(&m->x) && r.I16(&m->y) &&
           r.U8(&m->flags);
}

bool Read(MessageReader& r, ActionRequest* m)
{
    int32_t word = 0;
    // 23 is the size with an empty text: type byte, 4 for the word, 1 for the mouse mode, 16 for
    // the four integers and 1 for the terminator.
    if (r.Size() < 23 || !r.I32(&word) || !r.U8(&m->mouseMode) || !r.I32(&m->selection) || !r.I32(&m->a) ||
        !r.I32(&m->b) || !r.I32(&m->c) || !r.AnsiText(&m->text, kMaxAreaName) || !r.AtEnd())
        return false;
    m->word = uint32_t(word);
    return true;
}

bool Read(MessageReader& r, Dialogue* m)
{
    uint8_t subtype = 0;
    if (!r.U8(&subtype))
        return false;
    // Only the low two bits choose the layout and the rest are ignored, so a byte of 5 is read as
    // kAnswers.
    m->subtype = subtype & 3;
    // A struct used for an earlier message would otherwise keep its old answers through a started
    // or ended one.
    m->answers.clear();
    switch (m->subtype) {
    case Dialogue::kStarted:
        return r.I32(&m->partner) && r.AtEnd();
    case Dialogue::kAnswers: {
        uint8_t count = 0;
        // Both counts are checked before the list is sized, so a message can ask for at most
        // kMaxAnswers entries. Zero answers with zero visible is valid.
        if (!r.U8(&m->listId) || !r.U8(&count) || !r.U8(&m->visible) || count > kMaxAnswers || m->visible > count)
            return false;
        m->answers.resize(count);
        for (DialogueAnswer& answer : m->answers)
            if (!r.U8(&answer.id) || !r.WideText(&answer.text, kMaxAnswerChars))
                return false;
        return r.AtEnd();
    }
    case Dialogue::kEnded:
        return r.AtEnd();
    default:
        return false; // the fourth value of the two bits means nothing
    }
}

bool Read(MessageReader& r, PartyCommand* m)
{
    // The command is compared last because it holds the message's value only after the read. Any
    // target passes, -1 included.
    return r.Size() == 6 && r.U8(&m->command) && r.I32(&m->target) && m->command <= 3;
}

bool Read(MessageReader& r, CastRequest* m)
{
    // Being, spell, target and position are taken as they come; whether they name something is
    // left to the caller.
    return r.Size() == 12 && r.I16(&m->being) && r.U8(&m->spell) && r.I32(&m->target) && r.I16(&m->x) &&
           r.I16(&m->y);
}

bool Read(MessageReader& r, ShootRequest* m)
{
    return r.Size() == 11 && r.I16(&m->being) && r.I32(&m->target) && r.I16(&m->x) && r.I16(&m->y);
}

bool Read(MessageReader& r, ChatLine* m)
{
    return r.U8(&m->author) && r.WideText(&m->text, kMaxChatChars) && r.AtEnd();
}

bool Read(MessageReader& r, QuickWeapons* m)
{
    // Sets 0 to 2 pass.
    return r.Size() == 2 && r.U8(&m->set) && m->set < kQuickWeaponSets;
}

bool Read(MessageReader& r, PlayerPanel* m)
{
    // Type byte, kind and two integers make 10; the panel request lacks the parameter and so is 6.
    return r.Size() == 10 && r.U8(&m->kind) && r.I32(&m->target) && r.I32(&m->param);
}

bool Read(MessageReader& r, PanelRequest* m) { return r.Size() == 6 && r.U8(&m->kind) && r.I32(&m->target); }

bool Read(MessageReader& r, PlaySound* m)
{
    // An offset becomes an int where the sound is panned: one that does not
    // fit (or is no number) is no offset a server sends.
    auto offset = [](double v) { return v >= double(INT_MIN) && v <= double(INT_MAX); };
    // Ranges are tested after all fields are read. A gain that is not a number fails both
    // comparisons and is refused, while the fourth value may be anything.
    return r.F64(&m->gain) && r.F64(&m->dx) && r.F64(&m->dy) && r.F64(&m->extra) &&
           r.AnsiText(&m->name, kMaxSoundName) && r.AtEnd() && m->gain >= 0 && m->gain <= PlaySound::kMaxGain &&
           offset(m->dx) && offset(m->dy);
}

bool Read(MessageReader& r, UseItemRequest* m)
{
    // Five 4-byte integers and the type byte; negative values pass, as the struct's own defaults
    // of -1 need.
    return r.Size() == 21 && r.I32(&m->place) && r.I32(&m->index) && r.I32(&m->target) && r.I32(&m->x) &&
           r.I32(&m->y);
}

bool Read(MessageReader& r, ConsoleMessage* m)
{
    return r.U8(&m->colour) && r.WideText(&m->text, kMaxConsoleChars) && r.AtEnd();
}

bool Read(MessageReader& r, EstimateTarget* m) { return r.Size() == 5 && r.I32(&m->being); }

bool Read(MessageReader& r, DestroyItemRequest* m)
{
    // Kind, place and index get no range check here, only the layout is confirmed.
    return r.Size() == 10 && r.U8(&m->kind) && r.I32(&m->place) && r.I32(&m->index);
}

bool Read(MessageReader& r, BeltSlot* m)
{
    // The belt slot must be 0 to 9; the spell byte is not limited here.
    return r.Size() == 3 && r.U8(&m->beltSlot) && r.U8(&m->spell) && m->beltSlot < kBeltSlots;
}

bool Read(MessageReader& r, SpendPoints* m)
{
    // Success says only that three integers arrived. The amount may be zero or negative, so the
    // caller has to judge it.
    return r.Size() == 13 && r.I32(&m->attribute) && r.I32(&m->skill) && r.I32(&m->amount);
}

} // namespace netmsg
