/*
 * Converts a character type's attributes to and from the raw block one field at a time, so neither
 * the host's byte order nor its struct padding reaches the stored form. Integers pass through
 * little-endian helpers, and one table of offsets and member pointers drives the plain 32-bit
 * fields in both directions. The writer and the reader must cover the same fields at the same
 * offsets, or a value is lost on the way through. The writer expects room for kSize bytes and does
 * not check it; the reader checks its input size.
 */
#include "world/chartypes/CharAttributes.h"

#include <cstring>

using namespace attributeblock;

namespace {

void Put32(uint8_t* out, uint32_t value)
{
    // Lowest byte first: 1000, which is 0x3E8, is stored as E8 03 00 00.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(uint8_t* out, uint64_t value)
{
    Put32(out, static_cast<uint32_t>(value));
    Put32(out + 4, static_cast<uint32_t>(value >> 32));
}

uint32_t Get32(const uint8_t* in)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}

uint64_t Get64(const uint8_t* in)
{
    return uint64_t(Get32(in)) | (uint64_t(Get32(in + 4)) << 32);
}

struct IntField {
    size_t offset;
    int32_t CharAttributes::*field;
};

// Both directions walk this table, so a further 32-bit field needs a single row here besides its
// offset.
constexpr IntField kIntFields[] = {
    {kAbils, &CharAttributes::abils},
    {kVisAngle, &CharAttributes::VisAngle},
    {kVisRange, &CharAttributes::VisRange},
    {kHearRange, &CharAttributes::HearRange},
    {kLevel, &CharAttributes::level},
    {kExperience, &CharAttributes::experience},
    {kExperienceGain, &CharAttributes::ExperienceGain},
    {kAIFlags, &CharAttributes::AIFlags},
    {kCognizance, &CharAttributes::Cognizance},
};

} // namespace

void WriteAttributeBlock(const CharAttributes& a, uint8_t* out)
{
    // Clearing the block first is what makes the padding gaps zero, since the writes below skip
    // them.
    std::memset(out, 0, kSize);
    std::memcpy(out + kName, a.name, kCharNameSize);
    std::memcpy(out + kDialogue, a.dialogue, kCharNameSize);
    for (int i = 0; i < kBaseAttributeCount; ++i)
        Put32(out + kAtts + 4 * i, static_cast<uint32_t>(a.atts[i]));
    for (const IntField& f : kIntFields)
        Put32(out + f.offset, static_cast<uint32_t>(a.*f.field));
    std::memcpy(out + kImunities, a.imunities, kImmunityCount);
    std::memcpy(out + kSpellsFlags, a.SpellsFlags, kSpellFlagCount);
    out[kCowardice] = a.Cowardice;
    out[kArchType] = a.ArchType;
    // The sign survives as two's complement: -2 is written as FE FF, and the reader's cast to
    // int16_t turns 0xFFFE back into -2.
    out[kAlignment] = static_cast<uint8_t>(a.Alignment);
    out[kAlignment + 1] = static_cast<uint8_t>(static_cast<uint16_t>(a.Alignment) >> 8);
    for (int s = 0; s < kSkillCount; ++s) {
        // Entry 2, for example, starts at 224 + 32 * 2 = 288, so its end time lies at 304.
        uint8_t* skill = out + kSkills + kSkillSize * s;
        skill[kSkillPoints] = a.skills[s].points;
        Put64(skill + kSkillActivationTime, static_cast<uint64_t>(a.skills[s].activationTime));
        Put64(skill + kSkillEndTime, static_cast<uint64_t>(a.skills[s].endTime));
        skill[kSkillState] = a.skills[s].state;
        Put32(skill + kSkillStrength, static_cast<uint32_t>(a.skills[s].strength));
    }
    for (int i = 0; i < kVisibleNameSize; ++i) {
        out[kVisName + 2 * i] = static_cast<uint8_t>(a.visname[i]);
        out[kVisName + 2 * i + 1] = static_cast<uint8_t>(a.visname[i] >> 8);
    }
}

bool ReadAttributeBlock(const uint8_t* in, size_t size, CharAttributes& a)
{
    // Checked before the first assignment, so a refused block leaves the attributes as they were.
    if (in == nullptr || size < kSize)
        return false;
    std::memcpy(a.name, in + kName, kCharNameSize);
    // The stored bytes may fill the whole field without a zero, so the last one is overwritten to
    // end the text.
    a.name[kCharNameSize - 1] = 0;
    std::memcpy(a.dialogue, in + kDialogue, kCharNameSize);
    a.dialogue[kCharNameSize - 1] = 0;
    for (int i = 0; i < kBaseAttributeCount; ++i)
        a.atts[i] = static_cast<int32_t>(Get32(in + kAtts + 4 * i));
    for (const IntField& f : kIntFields)
        a.*f.field = static_cast<int32_t>(Get32(in + f.offset));
    std::memcpy(a.imunities, in + kImunities, kImmunityCount);
    std::memcpy(a.SpellsFlags, in + kSpellsFlags, kSpellFlagCount);
    a.Cowardice = in[kCowardice];
    a.ArchType = in[kArchType];
    a.Alignment = static_cast<int16_t>(in[kAlignment] | (in[kAlignment + 1] << 8));
    for (int s = 0; s < kSkillCount; ++s) {
        const uint8_t* skill = in + kSkills + kSkillSize * s;
        a.skills[s].points = skill[kSkillPoints];
        a.skills[s].activationTime = static_cast<int64_t>(Get64(skill + kSkillActivationTime));
        a.skills[s].endTime = static_cast<int64_t>(Get64(skill + kSkillEndTime));
        a.skills[s].state = skill[kSkillState];
        a.skills[s].strength = static_cast<int32_t>(Get32(skill + kSkillStrength));
    }
    for (int i = 0; i < kVisibleNameSize; ++i)
        a.visname[i] = static_cast<char16_t>(in[kVisName + 2 * i] | (in[kVisName + 2 * i + 1] << 8));
    a.visname[kVisibleNameSize - 1] = 0;
    return true;
}
