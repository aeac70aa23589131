// The attribute block of a character type: the part of a type's record that
// every being of the type copies at creation and carries in its blob, its
// state file entry and its network snapshot.
//
// In those carriers the block is stored raw, 1360 bytes in the layout below
// (32-bit alignment: 4-byte ints, 8-byte 64-bit values, little-endian; the
// gaps are padding and written as zeros). WriteAttributeBlock and
// ReadAttributeBlock convert field by field:
//
//   offset  size  field
//        0    40  name (8-bit, zero-ended, at most 39 characters)
//       40    40  dialogue
//       80    20  atts: the five base attributes (strength, dexterity,
//                 constitution, intelligence, speed)
//      100     4  abils            104  VisAngle        108  VisRange
//      112     4  HearRange        116  level           120  experience
//      124     4  ExperienceGain   128  AIFlags
//      132     6  imunities: resistances to physical, fire, cold, lightning
//                 and poison damage, then the spell-defence base
//      140     4  Cognizance
//      144    70  SpellsFlags: one byte per spell id 0..69
//      214     1  Cowardice        215  ArchType
//      216     2  Alignment (signed)
//      224  1056  33 skill entries (skill ids 70..102), 32 bytes each: raw
//                 points +0 (byte), activation time +8, end time +16 (64-bit),
//                 state +24 (byte), strength +28 (int; Discreetness: the
//                 stealth the being keeps while it is active)
//     1280    80  visname: the visible name, 40 UTF-16 units
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kCharNameSize = 40;      // name, dialogue: at most 39 characters
constexpr int kBaseAttributeCount = 5;
constexpr int kImmunityCount = 6;
constexpr int kSpellFlagCount = 70;
constexpr int kFirstSkillId = 70;
constexpr int kSkillCount = 33;         // skill ids 70..102
constexpr int kVisibleNameSize = 40;    // at most 39 UTF-16 units
// The end time of a skill that has none (-1 in the low word, 0x7FFFFFFF in the high).
constexpr int64_t kNoSkillEndTime = INT64_MAX;
// The skill state of an active skill; passive skills start in it.
constexpr uint8_t kSkillStateActive = 2;

struct CharSkillEntry {
    uint8_t points = 0; // raw points 0..50
    int64_t activationTime = 0;
    int64_t endTime = kNoSkillEndTime;
    uint8_t state = 0;
    int32_t strength = 0; // kept by the rules engine while the skill is in use
};

struct CharAttributes {
    char name[kCharNameSize] = {};
    char dialogue[kCharNameSize] = {};
    int32_t atts[kBaseAttributeCount] = {1, 1, 1, 1, 1};
    int32_t abils = 0;
    int32_t VisAngle = 1;
    int32_t VisRange = 1;
    int32_t HearRange = 1;
    int32_t level = 1;
    int32_t experience = 0;
    int32_t ExperienceGain = 1;
    int32_t AIFlags = 0;
    uint8_t imunities[kImmunityCount] = {};
    int32_t Cognizance = 1000;
    uint8_t SpellsFlags[kSpellFlagCount] = {};
    uint8_t Cowardice = 0;
    uint8_t ArchType = 0;
    int16_t Alignment = 0;
    CharSkillEntry skills[kSkillCount];
    char16_t visname[kVisibleNameSize] = {};
};

// Offsets of the stored block.
namespace attributeblock {
constexpr size_t kName = 0;
constexpr size_t kDialogue = 40;
constexpr size_t kAtts = 80;
constexpr size_t kAbils = 100;
constexpr size_t kVisAngle = 104;
constexpr size_t kVisRange = 108;
constexpr size_t kHearRange = 112;
constexpr size_t kLevel = 116;
constexpr size_t kExperience = 120;
constexpr size_t kExperienceGain = 124;
constexpr size_t kAIFlags = 128;
constexpr size_t kImunities = 132;
constexpr size_t kCognizance = 140;
constexpr size_t kSpellsFlags = 144;
constexpr size_t kCowardice = 214;
constexpr size_t kArchType = 215;
constexpr size_t kAlignment = 216;
constexpr size_t kSkills = 224;
constexpr size_t kSkillSize = 32;
constexpr size_t kSkillPoints = 0;
constexpr size_t kSkillActivationTime = 8;
constexpr size_t kSkillEndTime = 16;
constexpr size_t kSkillState = 24;
constexpr size_t kSkillStrength = 28;
constexpr size_t kVisName = 1280;
constexpr size_t kSize = 1360;
} // namespace attributeblock

// Writes the block into out[0 .. 1359].
void WriteAttributeBlock(const CharAttributes& attributes, uint8_t* out);
// Reads a stored block; false, with the attributes unchanged, when fewer than
// 1360 bytes are given. The texts are cut at their last unit, so they always end.
bool ReadAttributeBlock(const uint8_t* data, size_t size, CharAttributes& attributes);
