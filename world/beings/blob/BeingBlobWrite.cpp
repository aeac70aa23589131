// Writing a being blob.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/Stream/ByteBuffer.h"
#include "world/beings/Being.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/beings/blob/BlobFormat.h"
#include "world/chartypes/CharAttributes.h"
#include "world/chartypes/CharType.h"

namespace {

constexpr DWORD kInitialCapacity = 100000;

// Appends little-endian fields to a byte buffer; the first failure sticks.
class BlobWriter {
public:
    // Keeps a reference, so the buffer must outlive the writer.
    explicit BlobWriter(ByteBuffer& out) : _out(out) {}

    // After a failure Raw appends nothing more, so a caller can write a whole series of fields and
    // ask once at the end.
    bool Ok() const { return _ok; }

    void Raw(const void* data, size_t size)
    {
        // The size is checked before the cast to DWORD, which would otherwise cut a large size
        // short. Empty data is skipped, so Text may pass a null pointer with length 0.
        if (_ok && size > 0)
            _ok = size <= UINT32_MAX - _out.GetSize() && _out.Append(data, static_cast<DWORD>(size));
    }
    void Byte(uint8_t v) { Raw(&v, 1); }
    void Int(int32_t v)
    {
        uint8_t bytes[4];
        blob::Put32(bytes, static_cast<uint32_t>(v));
        Raw(bytes, 4);
    }
    void Int64(int64_t v)
    {
        uint8_t bytes[8];
        blob::Put64(bytes, v);
        Raw(bytes, 8);
    }
    // The text, cut at its first zero or after maxLength characters, and a zero.
    void Text(const char* text, size_t maxLength)
    {
        // A null text is stored like an empty one, as a single zero byte.
        const size_t length = text == nullptr ? 0 : strnlen(text, maxLength);
        Raw(text, length);
        Byte(0);
    }
    void Points(const DynArray<BeingPoint>& points)
    {
        // The count of points, then 8 bytes for each, as GetPayloadLength expects of a path or
        // patrol: 3 points take 4 + 24 = 28 bytes.
        Int(static_cast<int32_t>(points.count));
        for (const BeingPoint& point : points) {
            Int(point.x);
            Int(point.y);
        }
    }
    // For callers that could not gather their data; it makes WriteBeingBlob return false.
    void Fail() { _ok = false; }

    // The three Tag functions write payloads of 4, 1 and 8 bytes. The one used for a tag must
    // agree with FixedLength, or a walk loses its place after that record.
    void TagInt(uint8_t tag, int32_t v)
    {
        Byte(tag);
        Int(v);
    }
    void TagByte(uint8_t tag, uint8_t v)
    {
        Byte(tag);
        Byte(v);
    }
    void TagInt64(uint8_t tag, int64_t v)
    {
        Byte(tag);
        Int64(v);
    }

private:
    ByteBuffer& _out;
    bool _ok = true;
};

void WriteEffects(BlobWriter& w, const Being& being)
{
    // The first 4 bytes are kept for the count, which is known only after the item effects have
    // been left out.
    std::vector<uint8_t> payload(4, 0);
    int32_t count = 0;
    for (int i = 0; i < being.GetEffectCount(); ++i) {
        const BeingEffect& effect = being.GetEffect(i);
        if (effect.sourceSlot != kNotFromItem)
            continue; // item effects come back with the inventory
        ++count;
        const size_t at = payload.size();
        // The extra byte says whether animation data follows. An effect without animations takes
        // 84 + 1 = 85 bytes.
        payload.resize(at + blob::effectrecord::kSize + 1);
        blob::WriteEffectRecord(effect, payload.data() + at);
        const EffectAnimations* animations = effect.animations;
        payload.back() = animations != nullptr ? 1 : 0;
        if (animations == nullptr)
            continue;
        uint8_t flags[4];
        // Animation data is the flags and two zero-ended paths, so its length varies: with paths
        // of 5 and 0 characters it adds 4 + 6 + 1 = 11 bytes, 96 for the whole effect.
        blob::Put32(flags, animations->flags);
        payload.insert(payload.end(), flags, flags + 4);
        for (const std::string* path : {&animations->frontPath, &animations->backPath}) {
            payload.insert(payload.end(), path->begin(), path->end());
            payload.push_back(0);
        }
    }
    blob::Put32(payload.data(), static_cast<uint32_t>(count));
    w.Byte(kBlobEffects);
    // This int is the length in bytes, not the number of effects. Without effects the record is
    // still written, with length 4 and a count of 0.
    w.Int(static_cast<int32_t>(payload.size()));
    w.Raw(payload.data(), payload.size());
}

void WriteInventory(BlobWriter& w, Being& being)
{
    const InventoryManager& manager = *being.GetLinks().inventory;
    const int size = manager.GetInventorySize(being.inventory, kInventoryItemsByName);
    std::vector<uint8_t> block(static_cast<size_t>(std::max(size, 0)));
    size_t written = 0;
    // An inventory that cannot be sized or saved fails the whole blob. The block is sized first
    // and then filled, and only the bytes reported in written are stored.
    if (size <= 0 ||
        !manager.SaveInventory(being.inventory, block.data(), block.size(), kInventoryItemsByName, &written)) {
        w.Fail();
        return;
    }
    w.Byte(kBlobInventory);
    w.Int(static_cast<int32_t>(written));
    w.Raw(block.data(), written);
}

void WriteDialogue(BlobWriter& w, Being& being)
{
    // A being without a dialogue, or with no variables to save, gets no record at all and the blob
    // is still good. Only a failed SaveVars spoils it.
    if (being.dialog == nullptr)
        return;
    const int size = being.dialog->GetVarsSaveSize();
    if (size <= 0)
        return;
    std::vector<uint8_t> vars(static_cast<size_t>(size));
    if (!being.dialog->SaveVars(vars.data(), vars.size())) {
        w.Fail();
        return;
    }
    w.Byte(kBlobDialogue);
    w.Int(size);
    w.Raw(vars.data(), vars.size());
}

} // namespace

namespace blob {

void WriteEffectRecord(const BeingEffect& e, uint8_t* out)
{
    using namespace effectrecord;
    // Clears the gaps between fields too, such as bytes 5 to 7 behind the kind, so equal effects
    // give equal bytes. out must have room for kSize bytes.
    std::memset(out, 0, kSize);
    Put32(out + kFlags, e.flags);
    out[kKind] = e.kind;
    Put32(out + kParameter, static_cast<uint32_t>(e.parameter));
    out[kSourceSlot] = e.sourceSlot;
    out[kSourceSpell] = e.sourceSpell;
    out[kSourceSkill] = e.sourceSkill;
    Put32(out + kSourceBeing, static_cast<uint32_t>(e.sourceBeing));
    out[kAttribute] = e.attribute;
    out[kMode] = e.mode;
    uint32_t bits;
    // The float is stored by its bits, so GetFloat gives back exactly the same value.
    std::memcpy(&bits, &e.value, 4);
    Put32(out + kValue, bits);
    out[kChance] = e.chance;
    Put64(out + kEndTime, e.endTime);
    Put64(out + kTickEnd, e.tickEnd);
    Put64(out + kNextTick, e.nextTick);
    Put64(out + kTickPeriod, e.tickPeriod);
    Put32(out + kTickAmount, static_cast<uint32_t>(e.tickAmount));
    Put64(out + kPeriodChange, e.periodChange);
    Put32(out + kReserved, static_cast<uint32_t>(e.reserved));
}

void ReadEffectRecord(const uint8_t* in, BeingEffect& e)
{
    using namespace effectrecord;
    // Starts from a default effect, so that nothing of the old content of e remains. in must hold
    // kSize bytes; no length is checked here.
    e = BeingEffect();
    e.flags = Get32(in + kFlags);
    e.kind = in[kKind];
    e.parameter = GetInt(in + kParameter);
    e.sourceSlot = in[kSourceSlot];
    e.sourceSpell = in[kSourceSpell];
    e.sourceSkill = in[kSourceSkill];
    e.sourceBeing = GetInt(in + kSourceBeing);
    e.attribute = in[kAttribute];
    e.mode = in[kMode];
    e.value = GetFloat(in + kValue);
    e.chance = in[kChance];
    e.endTime = Get64(in + kEndTime);
    e.tickEnd = Get64(in + kTickEnd);
    e.nextTick = Get64(in + kNextTick);
    e.tickPeriod = Get64(in + kTickPeriod);
    e.tickAmount = GetInt(in + kTickAmount);
    e.periodChange = Get64(in + kPeriodChange);
    e.reserved = GetInt(in + kReserved);
    // The record holds no animations. WriteEffects puts their data behind it, where it has to be
    // read separately.
    e.animations = nullptr;
}

} // namespace blob

// Collects the blob in a buffer of its own and hands it to out only when every write succeeded; on
// failure out is left as it was. The full form needs the being's inventory link to be set, since
// WriteInventory dereferences it.
bool WriteBeingBlob(Being& being, int flags, ByteBuffer& out)
{
    ByteBuffer buffer(kInitialCapacity);
    if (buffer.GetCapacity() == 0)
        return false;
    BlobWriter w(buffer);
    const BeingBehaviour& b = being.behaviour;
    const bool shortForm = (flags & kBlobShortForm) != 0;

    // The version byte has no tag. It must come first, as ReadBeingBlobVersion takes it from the
    // start of the blob.
    w.Byte(kBeingBlobVersion);
    if (!shortForm) {
        // The type the being was made from: its attribute block may carry
        // another name, which no type of the table need have.
        w.Byte(kBlobCharType);
        w.Text(being.charType != nullptr ? being.charType->attribs.name : being.attribs.name, kCharNameSize - 1);
    }

    uint8_t block[kBlobAttributeBlockSize];
    WriteAttributeBlock(being.attribs, block);
    w.Byte(kBlobAttributes);
    // No length is stored with the block; walkers derive it from the version, so a change of its
    // size needs a new version and a case in GetPayloadLength.
    w.Raw(block, sizeof block);
    w.TagInt(kBlobHealth, being.health);
    w.TagInt(kBlobMana, being.mana);
    w.TagInt(kBlobStamina, being.stamina);
    w.TagByte(kBlobStrategyKind, b.strategyKind);
    w.TagByte(kBlobState, b.state);
    w.TagInt(kBlobStrategyTarget, b.strategyTarget);
    // Written in both forms, even when the patrol is empty.
    w.Byte(kBlobPatrol);
    w.Points(b.patrol);

    if (!shortForm) {
        w.TagInt(kBlobPlayerSlot, being.playerSlot);
        w.TagInt(kBlobFlags, static_cast<int32_t>(being.flags));
        w.Byte(kBlobName);
        w.Text(being.name, kCharNameSize - 1);
        w.TagByte(kBlobPartyLeader, being.partyLeader);
        WriteInventory(w, being);
        WriteEffects(w, being);
        w.Byte(kBlobFleePoint);
        w.Int(b.fleePoint.x);
        w.Int(b.fleePoint.y);
        w.TagByte(kBlobBehaviourFlag, b.flag);
        w.TagInt(kBlobBehaviourWord, b.behaviourWord);
        w.TagInt64(kBlobLastStepTime, b.lastStepTime);
        w.TagByte(kBlobLastSoundKind, being.lastSoundKind);
        w.TagInt(kBlobLastSoundPriority, being.lastSoundPriority);
        w.TagInt64(kBlobLastSoundTime, being.lastSoundTime);
        // kBlobWithoutPath drops the target, the planning word and the position together with the
        // path. Without that flag an empty path has no record, but the other three are still
        // written.
        if ((flags & kBlobWithoutPath) == 0) {
            if (b.path.count > 0) {
                w.Byte(kBlobPath);
                w.Points(b.path);
            }
            w.TagInt(kBlobTarget, b.target);
            w.TagInt(kBlobPathPlanning, b.pathPlanning);
            w.TagInt(kBlobPathPosition, b.pathPosition);
        }
        // Any nonzero value is stored as 1.
        w.TagByte(kBlobStrategyFlag, b.strategyFlag != 0 ? 1 : 0);
        w.TagInt(kBlobBehaviourWord2, b.behaviourWord2);
        w.TagInt64(kBlobBehaviourTime, b.behaviourTime);
        w.TagInt(kBlobUsedObject, b.usedObject);
        w.TagInt64(kBlobStateStartTime, b.stateStartTime);
        w.TagInt(kBlobFleeEnd, b.fleeEnd);
        w.TagInt(kBlobWanderWord, b.wanderWord);
        w.TagInt64(kBlobWanderTime, b.wanderTime);
        w.TagInt(kBlobKilledWord, b.killedWord);
        w.TagInt(kBlobBehaviourWord3, b.behaviourWord3);
        w.TagInt(kBlobMoney, being.money);
        WriteDialogue(w, being);
        w.TagInt(kBlobPopularity, being.popularity);
    }

    w.TagInt(kBlobAbilityPoints, being.abilityPoints);
    w.TagInt(kBlobAttributePoints, being.attributePoints);
    w.TagInt(kBlobBehaviourWord4, b.behaviourWord4);
    w.Byte(kBlobSpellRuleText);
    w.Text(b.spellRuleText.c_str(), kBlobSpellRuleTextLength);
    w.TagInt64(kBlobSpellRuleTime, b.spellRuleTime);
    w.Byte(kBlobSpentAttributes);
    // No count is stored, so the array must have kBaseAttributeCount entries, the number
    // FixedLength steps over. The skill points below depend on kSkillCount in the same way.
    for (int32_t points : being.spentAttributePoints)
        w.Int(points);
    w.Byte(kBlobSpentSkills);
    for (int32_t points : being.spentSkillPoints)
        w.Int(points);
    w.Byte(kBlobEndTag);

    // The one check for all the writes above, including a Fail from the inventory or the dialogue.
    if (!w.Ok())
        return false;
    out = buffer;
    return true;
}
