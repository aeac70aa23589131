// Reading a being blob: the whole blob is checked and its records parsed
// first; only a blob that passes is applied to the being, record by record
// in the order it holds them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "world/beings/Being.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/beings/blob/BlobFormat.h"
#include "world/chartypes/CharAttributes.h"
#include "world/chartypes/CharTypeTable.h"

namespace {

using blob::Get64;
using blob::GetInt;

// Longest animation path accepted, counted without the ending zero: 259 bytes pass, 260 are
// refused.
constexpr size_t kMaxAnimationPath = 259;

// A ticking effect read from a blob catches up with the rules clock one tick
// at a time; it may lie at most this many ticks behind (ticks of at least
// 1 ms, or of its period while that cannot shrink).
constexpr int64_t kMaxCatchUpTicks = 100000;

// One effect as read from the blob, held apart from the being until the whole blob has passed. The
// paths are copies of their own; an empty one means no animation on that side and is handed on as
// a null pointer.
struct ParsedEffect {
    BeingEffect effect;
    bool hasAnimations = false;
    uint32_t animationFlags = 0;
    std::string front;
    std::string back;
};

// One tagged entry of the blob. The payload points into the caller's bytes and is not copied, so
// the blob must outlive the record. The place in the shared vectors is kept as an index because
// those vectors move their elements when they grow.
struct Record {
    uint8_t tag = 0;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    size_t first = 0; // tag 6: its effects; tags 15 and 23: its point list
    size_t count = 0;
};

// The result of Parse and the input of Apply. Records keep the order of the blob, while the
// effects and point lists of all records lie in two common vectors that the records refer to by
// index.
struct ParsedBlob {
    int version = 0;
    std::vector<Record> records;
    std::vector<ParsedEffect> effects;
    std::vector<DynArray<BeingPoint>> pointLists;
};

// Tag 255 in this message stands for a blob that ran out of bytes before its end tag; other
// numbers name the record that was refused.
void LogDamaged(int tag)
{
    char text[96];
    std::snprintf(text, sizeof text, "ERROR LOADING GAME: Damaged data in the Being structure (tag %d)", tag);
    ErrorLog::WriteLine(text);
}

// A plain relative name of the game's data: no drive, no root, no "..".
bool IsAnimationPath(const std::string& path)
{
    if (path.empty())
        return true; // none
    if (path.size() > kMaxAnimationPath || path[0] == '\\' || path[0] == '/')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        // The position after the last character counts as a separator, so the last part of the
        // path is checked like the others. In "a\.." the loop runs to i = 4, compares the part
        // that starts at 2 and refuses it.
        const char c = i < path.size() ? path[i] : '\\';
        // The cast keeps bytes from 0x80 up from turning negative where char is signed, which
        // would make them look like control characters.
        if (c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c == '\\' || c == '/') {
            // The whole part must equal "..", so a name such as "a..b" passes.
            if (path.compare(start, i - start, "..") == 0)
                return false;
            start = i + 1;
        }
    }
    return true;
}

// Reads the zero-ended string at data[*at] (within size); false when it does not end.
bool ReadString(const uint8_t* data, size_t size, size_t* at, std::string& out)
{
    // The search covers just the bytes left, which needs *at to be no larger than size. When no
    // zero is found, neither the position nor the output has changed.
    const int64_t length = blob::StringLength(data + *at, size - *at);
    if (length < 0)
        return false;
    out.assign(reinterpret_cast<const char*>(data + *at), static_cast<size_t>(length));
    *at += static_cast<size_t>(length) + 1;
    return true;
}

// Keeps a ticking effect's catch-up within kMaxCatchUpTicks steps of the
// update's tick loop.
void BoundTickCatchUp(BeingEffect& e, int64_t now)
{
    // An effect without a period, an end or a next tick, or with the period kNever, does not tick
    // and needs no bound.
    const bool ticks = e.tickPeriod != 0 && e.tickPeriod != kNever && e.tickEnd != 0 && e.nextTick != 0;
    if (!ticks || e.nextTick >= now)
        return;
    // The period counts as the smallest step only if it is positive and does not shrink from tick
    // to tick; otherwise the steps may get as short as 1 ms, and the bound is worked out with
    // that.
    const int64_t step = (e.tickPeriod > 0 && e.periodChange >= 0) ? e.tickPeriod : 1;
    int64_t lag = 0;
    if (__builtin_mul_overflow(step, kMaxCatchUpTicks, &lag))
        return; // no clock value lies that far back
    int64_t earliest = 0;
    if (__builtin_sub_overflow(now, lag, &earliest))
        return;
    // With now 1,000,000, a period of 5 and no period change, the lag is 500,000, so a next tick
    // of 200 is moved up to 500,000. Later ones stay as they are.
    if (e.nextTick < earliest)
        e.nextTick = earliest;
}

bool ParseEffects(const Record& record, int64_t now, ParsedBlob& parsed)
{
    // The payload begins with the block's own length, which the record's length already covers;
    // the effect count comes after it.
    const uint8_t* data = record.payload + 4;
    const size_t size = record.length - 4;
    if (size < 4)
        return false;
    const int32_t count = GetInt(data);
    // An effect takes at least its fixed record and the animation byte, so a larger count cannot
    // be true. Dividing the bytes left, instead of multiplying the count, keeps a huge count from
    // overflowing.
    if (count < 0 || static_cast<size_t>(count) > (size - 4) / (blob::effectrecord::kSize + 1))
        return false;
    size_t at = 4;
    for (int32_t i = 0; i < count; ++i) {
        // The test on the count assumed effects of the smallest size. Animation data makes some
        // longer, so the room is checked again for each one; at does not pass size, which keeps
        // the unsigned subtraction from wrapping.
        if (size - at < blob::effectrecord::kSize + 1)
            return false;
        ParsedEffect effect;
        blob::ReadEffectRecord(data + at, effect.effect);
        BoundTickCatchUp(effect.effect, now);
        at += blob::effectrecord::kSize;
        effect.hasAnimations = data[at++] != 0;
        if (effect.hasAnimations) {
            if (size - at < 4)
                return false;
            effect.animationFlags = blob::Get32(data + at);
            at += 4;
            if (!ReadString(data, size, &at, effect.front) || !ReadString(data, size, &at, effect.back))
                return false;
            if (!IsAnimationPath(effect.front) || !IsAnimationPath(effect.back))
                return false;
        }
        parsed.effects.push_back(std::move(effect));
    }
    return true;
}

// Relies on a payload that holds 4 + 8 * count bytes with a count that is not negative; Parse has
// the payload length worked out before it comes here. An empty list is still stored, since the
// record's index needs an entry to refer to.
bool ParsePoints(const Record& record, ParsedBlob& parsed)
{
    const int32_t count = GetInt(record.payload);
    DynArray<BeingPoint> points;
    if (count > 0 && !points.Grow(static_cast<uint32_t>(count)))
        return false;
    points.count = static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        // After the count, a point takes 8 bytes: for i = 2, x lies at 20 and y at 24.
        points.data[i].x = GetInt(record.payload + 4 + 8 * size_t(i));
        points.data[i].y = GetInt(record.payload + 8 + 8 * size_t(i));
    }
    parsed.pointLists.push_back(std::move(points));
    return true;
}

// Dialog::SaveVars's block: a byte, an int count, then per variable a
// zero-ended UTF-16 name and an int value.
bool IsWholeVarsBlock(const uint8_t* data, size_t size)
{
    if (size < 5)
        return false;
    const int32_t count = GetInt(data + 1);
    if (count < 0)
        return false;
    size_t at = 5;
    for (int32_t i = 0; i < count; ++i) {
        bool ended = false;
        // A UTF-16 unit ends the name only when both of its bytes are zero, since plain Latin
        // letters have one zero byte. A name of two letters takes 6 bytes with its end, so a block
        // with that one variable is 5 + 6 + 4 = 15 bytes long.
        while (!ended && size - at >= 2) {
            ended = data[at] == 0 && data[at + 1] == 0;
            at += 2;
        }
        // A count that is too large needs no test of its own: the loop stops here as soon as the
        // bytes run out.
        if (!ended || size - at < 4)
            return false;
        at += 4;
    }
    return true;
}

// Checks one record whose payload lies at record.payload; false when it is damaged.
bool ParseRecord(const BeingLinks& links, Record& record, int64_t now, ParsedBlob& parsed)
{
    // The bytes of the last sound's kind (tag 12), the strategy kind (tag 19)
    // and the behaviour state (tag 20) are taken as they are: their readers
    // treat a value they do not know as none.
    switch (record.tag) {
    case kBlobEffects:
        // Taken before parsing, because ParseEffects appends to the vector; the growth afterwards
        // gives the count.
        record.first = parsed.effects.size();
        if (!ParseEffects(record, now, parsed))
            return false;
        record.count = parsed.effects.size() - record.first;
        return true;
    case kBlobPath:
    case kBlobPatrol:
        record.first = parsed.pointLists.size();
        return ParsePoints(record, parsed);
    case kBlobDialogue:
        return IsWholeVarsBlock(record.payload + 4, record.length - 4);
    case kBlobInventory: {
        // A trial load into a throwaway inventory, with no being attached, finds damage before the
        // real one is touched. Without an inventory service in the links the record is refused,
        // and so Apply can use that pointer without a test.
        Inventory check;
        return links.inventory && links.inventory->LoadInventory(check, record.payload + 4, record.length - 4, nullptr);
    }
    default:
        return true;
    }
}

bool Parse(const BeingLinks& links, const uint8_t* data, size_t size, ParsedBlob& parsed)
{
    size_t position = 0;
    if (!ReadBeingBlobVersion(data, size, position, &parsed.version)) {
        if (data == nullptr || size == 0)
            ErrorLog::WriteLine("ERROR LOADING GAME: Empty Being structure");
        else
            ErrorLog::WriteLine("ERROR LOADING GAME: Unknown version of the Being structure");
        return false;
    }
    // Read once, so that the effects of one blob are all bounded against the same clock value.
    const int64_t now = links.rules ? links.rules->GetTime() : 0;
    while (true) {
        // The position stands on a tag byte at the top of each round. Running out of bytes here
        // means that the end tag is missing, which counts as damage even if the records so far
        // were whole.
        if (position >= size) {
            LogDamaged(kBlobEndTag);
            return false;
        }
        const uint8_t tag = data[position];
        // Bytes after the end tag are not looked at.
        if (tag == kBlobEndTag)
            return true;
        if (!IsBeingBlobTag(tag)) {
            ErrorLog::WriteLine("ERROR LOADING GAME: Unknown data in the Being structure");
            return false;
        }
        Record record;
        record.tag = tag;
        record.payload = data + position + 1;
        // The length has to come first: it proves that the payload lies inside the blob, and
        // ParseRecord reads the payload on that condition.
        if (!blob::GetPayloadLength(data, size, position, parsed.version, &record.length) ||
            !ParseRecord(links, record, now, parsed)) {
            LogDamaged(tag);
            return false;
        }
        parsed.records.push_back(record);
        // One byte for the tag plus the payload: a money record, whose payload is one int, moves
        // the position by 5.
        position += 1 + record.length;
    }
}

// The old attribute block replaces the first 1280 bytes; the word after
// them (the first unit of the visible name) becomes 0.
void ApplyAttributeBlock(Being& being, const Record& record)
{
    // The length found while parsing tells the two forms apart, not the version, because a version
    // 1 blob may hold either.
    if (record.length == kBlobAttributeBlockSize) {
        ReadAttributeBlock(record.payload, record.length, being.attribs);
        return;
    }
    uint8_t block[kBlobAttributeBlockSize];
    // The being's present attributes fill the block first, so what the old form does not cover
    // keeps the values the being already has instead of becoming garbage.
    WriteAttributeBlock(being.attribs, block);
    std::memcpy(block, record.payload, kBlobOldAttributeBlockSize);
    block[kBlobOldAttributeBlockSize] = 0;
    block[kBlobOldAttributeBlockSize + 1] = 0;
    ReadAttributeBlock(block, sizeof block, being.attribs);
}

// Appends the record's effects. False when the list cannot grow (room was
// made before anything was applied, but the inventory may have added item
// effects since).
bool ApplyEffects(Being& being, const Record& record, std::vector<ParsedEffect>& effects)
{
    if (!being.effects.Grow(static_cast<uint32_t>(record.count)))
        return false;
    for (size_t i = record.first; i < record.first + record.count; ++i) {
        ParsedEffect& parsed = effects[i];
        // The new effect goes after those already there. Its index is kept because
        // AttachEffectAnimations takes the effect by its place in the list.
        const uint32_t at = being.effects.count;
        ++being.effects.count;
        being.effects.data[at] = parsed.effect;
        if (!parsed.hasAnimations)
            continue;
        // A rebuild of the graphics that is still pending must run before the animations are
        // attached, so the deferral is lifted for that one call and then put back as it was.
        const bool deferred = being.rebuildDeferred;
        being.rebuildDeferred = false;
        being.RebuildGfxIfPending();
        being.rebuildDeferred = deferred;
        being.AttachEffectAnimations(static_cast<int>(at), parsed.animationFlags,
                                     parsed.front.empty() ? nullptr : parsed.front.c_str(),
                                     parsed.back.empty() ? nullptr : parsed.back.c_str(), 0);
    }
    return true;
}

// Copies a zero-ended text into a fixed field, cut to capacity - 1 bytes, and clears the rest so
// that nothing of an older, longer text remains. The capacity must be at least 1.
void CopyText(char* out, size_t capacity, const uint8_t* text)
{
    const size_t length = strnlen(reinterpret_cast<const char*>(text), capacity - 1);
    std::memcpy(out, text, length);
    std::memset(out + length, 0, capacity - length);
}

// Expects a blob that Parse has accepted and therefore reads payloads without checking lengths.
// When a tag comes twice, the later record overwrites plain fields, while effects are added to
// those before.
bool Apply(Being& being, ParsedBlob& parsed)
{
    BeingBehaviour& b = being.behaviour;
    for (const Record& r : parsed.records) {
        const uint8_t* p = r.payload;
        switch (r.tag) {
        case kBlobCharType: break; // the level chose the type by it
        case kBlobPlayerSlot: being.playerSlot = GetInt(p); break;
        case kBlobFlags: being.flags = blob::Get32(p); break;
        case kBlobPartyLeader: being.SetPartyLeader(p[0]); break;
        case kBlobAttributes: ApplyAttributeBlock(being, r); break;
        case kBlobEffects:
            if (!ApplyEffects(being, r, parsed.effects)) {
                ErrorLog::WriteLine("ERROR LOADING GAME: Out of memory reading the Being structure");
                return false;
            }
            break;
        case kBlobHealth: being.health = GetInt(p); break;
        case kBlobFleePoint: b.fleePoint = {GetInt(p), GetInt(p + 4)}; break;
        case kBlobBehaviourFlag: b.flag = p[0]; break;
        case kBlobBehaviourWord: b.behaviourWord = GetInt(p); break;
        case kBlobLastStepTime: b.lastStepTime = Get64(p); break;
        case kBlobLastSoundKind: being.lastSoundKind = p[0]; break;
        case kBlobLastSoundPriority: being.lastSoundPriority = GetInt(p); break;
        case kBlobLastSoundTime: being.lastSoundTime = Get64(p); break;
        // Moving the list out is fine because each point record has its own entry in pointLists.
        case kBlobPath: b.path = std::move(parsed.pointLists[r.first]); break;
        case kBlobTarget: b.target = GetInt(p); break;
        case kBlobPathPlanning: b.pathPlanning = GetInt(p); break;
        case kBlobPathPosition: b.pathPosition = GetInt(p); break;
        case kBlobStrategyKind: b.strategyKind = p[0]; break;
        case kBlobState: b.state = p[0]; break;
        case kBlobStrategyTarget: b.strategyTarget = GetInt(p); break;
        case kBlobStrategyFlag: b.strategyFlag = p[0] != 0 ? 1 : 0; break;
        case kBlobPatrol: b.patrol = std::move(parsed.pointLists[r.first]); break;
        case kBlobBehaviourWord2: b.behaviourWord2 = GetInt(p); break;
        case kBlobBehaviourTime: b.behaviourTime = Get64(p); break;
        case kBlobUsedObject: b.usedObject = GetInt(p); break;
        case kBlobStateStartTime: b.stateStartTime = Get64(p); break;
        case kBlobFleeEnd: b.fleeEnd = GetInt(p); break;
        case kBlobWanderWord: b.wanderWord = GetInt(p); break;
        case kBlobWanderTime: b.wanderTime = Get64(p); break;
        case kBlobBehaviourWord3: b.behaviourWord3 = GetInt(p); break;
        case kBlobMoney: being.money = GetInt(p); break;
        case kBlobDialogue:
            // A being without a dialogue is no reason to refuse the blob: the variables are
            // dropped with a log line and the remaining records are still applied.
            if (being.dialog != nullptr) {
                being.dialog->LoadVars(p + 4, r.length - 4);
            } else {
                const std::string text = std::string("ERROR LOADING GAME: Saved character has a dialogue, but there "
                                                     "is no dialogue loaded for CharType \"") +
                                         being.attribs.name + "\".";
                ErrorLog::WriteLine(text.c_str());
            }
            break;
        case kBlobInventory:
            being.GetLinks().inventory->LoadInventory(being.inventory, p + 4, r.length - 4, &being);
            break;
        case kBlobMana: being.mana = GetInt(p); break;
        case kBlobStamina: being.stamina = GetInt(p); break;
        case kBlobPopularity: being.popularity = GetInt(p); break;
        case kBlobAbilityPoints: being.abilityPoints = GetInt(p); break;
        case kBlobAttributePoints: being.attributePoints = GetInt(p); break;
        case kBlobBehaviourWord4: b.behaviourWord4 = GetInt(p); break;
        case kBlobSpellRuleText:
            // The text stops at its zero byte or after 254 characters, whichever comes first.
            b.spellRuleText.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p),
                                                                              kBlobSpellRuleTextLength));
            break;
        case kBlobSpellRuleTime: b.spellRuleTime = Get64(p); break;
        case kBlobSpentAttributes:
            for (int i = 0; i < kBaseAttributeCount; ++i)
                being.spentAttributePoints[i] = GetInt(p + 4 * i);
            break;
        case kBlobSpentSkills:
            for (int i = 0; i < kSkillCount; ++i)
                being.spentSkillPoints[i] = GetInt(p + 4 * i);
            break;
        case kBlobName: CopyText(being.name, sizeof being.name, p); break;
        case kBlobKilledWord: b.killedWord = GetInt(p); break;
        default: break;
        }
    }
    // The run flag is not stored: it follows the behaviour just read.
    if (BeingRules* rules = being.GetLinks().rules)
        rules->UpdateRunMode(being);
    return true;
}

} // namespace

// Parse works on its own copy of the state and leaves the being alone, so a blob it refuses has no
// effect. The data must stay valid until the call returns, since the parsed records point into it.
bool ReadBeingBlob(Being& being, const uint8_t* data, size_t size)
{
    ParsedBlob parsed;
    try {
        if (!Parse(being.GetLinks(), data, size, parsed))
            return false;
    } catch (const std::bad_alloc&) {
        // The standard containers report lack of memory by throwing; the catch turns that into the
        // same logged failure that the other errors give.
        ErrorLog::WriteLine("ERROR LOADING GAME: Out of memory reading the Being structure");
        return false;
    }
    // Room for the effects before anything changes.
    if (!parsed.effects.empty() && !being.effects.Grow(static_cast<uint32_t>(parsed.effects.size()))) {
        ErrorLog::WriteLine("ERROR LOADING GAME: Out of memory reading the Being structure");
        return false;
    }
    return Apply(being, parsed);
}

// Runs the same Parse as ReadBeingBlob and drops the result, then adds a test on the character
// type, which ReadBeingBlob does not make itself.
bool CheckBeingBlob(const BeingLinks& links, const uint8_t* data, size_t size)
{
    ParsedBlob parsed;
    try {
        if (!Parse(links, data, size, parsed))
            return false;
    } catch (const std::bad_alloc&) {
        ErrorLog::WriteLine("ERROR LOADING GAME: Out of memory reading the Being structure");
        return false;
    }
    // The blob names the character type the being is made from.
    size_t position = 0;
    int version = 0;
    // Reading the version again moves the position past the version byte, onto the first tag byte
    // where the search has to start.
    const int64_t found = ReadBeingBlobVersion(data, size, position, &version)
                              ? FindBeingBlobTag(data, size, position, kBlobCharType, version)
                              : -1;
    // The offset found is that of the zero-ended name in the payload. A missing name record is
    // refused even without a type table; the name itself is looked up only when the links have
    // one.
    if (found < 0 || (links.charTypes && links.charTypes->FindByName(reinterpret_cast<const char*>(data + found)) < 0)) {
        ErrorLog::WriteLine("ERROR LOADING GAME: The Being structure names no character type the game has");
        return false;
    }
    return true;
}
