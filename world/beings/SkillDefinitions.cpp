/*
 * Holds the fixed table of skills and answers questions about it by skill id. The lookups turn an
 * id into a row by subtracting kFirstSkillId once IsSkillId has accepted it, so the order of the
 * rows and the id numbers have to stay in step. Raw skill points are turned into a level without
 * the table, on a curve whose price rises from one point a level to four.
 */
#include "world/beings/SkillDefinitions.h"

namespace {

// Rank requirements with one attribute: the level and the minimum of that attribute.
constexpr SkillRankRequirement Str(int level, int value) { return {level, {value, 0, 0, 0, 0}}; }
// The slot that holds the value picks the attribute, in the order of SkillRankRequirement::atts;
// the other four minimums are 0.
constexpr SkillRankRequirement Dex(int level, int value) { return {level, {0, value, 0, 0, 0}}; }
constexpr SkillRankRequirement Con(int level, int value) { return {level, {0, 0, value, 0, 0}}; }
constexpr SkillRankRequirement Int(int level, int value) { return {level, {0, 0, 0, value, 0}}; }
constexpr SkillRankRequirement Spd(int level, int value) { return {level, {0, 0, 0, 0, value}}; }

constexpr bool kAct = true;
constexpr bool kPassive = false;

#define MAGIC_SKILL(name, icon) {name, icon, {Int(15, 18), Int(35, 38), Int(45, 60)}, kPassive}

// Row n belongs to id 70 + n: "Fight-Short" is row 7 and so id 77. A row inserted in the middle
// would shift the ids after it, and a missing one would still compile, leaving a zeroed entry with
// a null name at the end.
const SkillDefinition kSkills[kSkillCount] = {
    MAGIC_SKILL("Magic-Theologia", "!k4"),
    MAGIC_SKILL("Magic-Adversum", "!k5"),
    MAGIC_SKILL("Magic-Diquis", "!k3"),
    MAGIC_SKILL("Magic-Directorium", "!k7"),
    MAGIC_SKILL("Magic-Liber Art", "!k6"),
    MAGIC_SKILL("Magic-Elenchos", "!k2"),
    MAGIC_SKILL("Magic-Liber Luc", "!k1"),
    {"Fight-Short", "d1", {Str(7, 15), Str(14, 25), Str(21, 50)}, kPassive},
    {"Fight-Long", "d2", {Dex(7, 15), Dex(15, 25), Dex(21, 50)}, kPassive},
    {"Armour", "d3", {Str(9, 20), Str(18, 50), Str(27, 70)}, kPassive},
    {"Perception", "d4", {Int(6, 10), Int(12, 20), Int(24, 40)}, kPassive},
    {"Saint", "ch1_d1", {Str(9, 14), Str(18, 26), Str(36, 38)}, kPassive},
    {"Flagellant", "ch1_d2", {Con(5, 14), Con(12, 26), Con(24, 37)}, kPassive},
    {"Authority", "ch1_d5", {Int(9, 20), Int(18, 50), Int(37, 70)}, kPassive},
    {"Wisdom", "ch1_d3", {Int(10, 18), Int(22, 46), Int(38, 66)}, kPassive},
    {"Alchemy", "ch1_d4", {Con(8, 12), Con(16, 24), Con(29, 39)}, kPassive},
    {"Mana restore", "ch1_d6", {Int(10, 16), Int(26, 33), Int(40, 57)}, kAct},
    {"Insight", "ch1_d7", {Int(8, 26), Int(16, 41), Int(39, 72)}, kAct},
    {"Shield", "ch2_d1", {Str(10, 18), Str(22, 44), Str(39, 69)}, kPassive},
    {"Persistence", "ch2_d3", {Con(9, 15), Con(22, 25), Con(40, 45)}, kPassive},
    {"Holy protection", "ch2_d4", {Con(13, 18), Con(28, 27), Con(45, 48)}, kPassive},
    {"Estimation", "ch2_d2", {Int(6, 10), Int(12, 20), Int(24, 35)}, kAct},
    {"Divine strike", "ch2_d5", {Dex(9, 10), Dex(16, 20), Dex(33, 40)}, kAct},
    {"Defence", "ch2_d7", {Spd(8, 18), Spd(18, 26), Spd(34, 36)}, kAct},
    {"Smith", "ch2_d6", {Con(11, 10), Con(25, 20), Con(41, 40)}, kAct},
    {"Rhetoric", "ch3_d1", {Int(16, 15), Int(29, 25), Int(41, 36)}, kPassive},
    {"Swiftness", "ch3_d2", {Dex(12, 22), Dex(22, 39), Dex(44, 72)}, kPassive},
    {"Ambush", "ch3_d5", {Dex(10, 20), Dex(20, 40), Dex(35, 70)}, kPassive},
    {"Discreetness", "ch3_d3", {Dex(14, 18), Dex(26, 36), Dex(40, 62)}, kAct},
    {"Steal", "ch3_d4", {Dex(9, 22), Dex(18, 44), Dex(36, 72)}, kAct},
    {"Thieving", "ch3_d6", {Dex(6, 15), Dex(12, 26), Dex(24, 50)}, kAct},
    {"Magical strike", "ch3_d7", {Int(7, 14), Int(14, 28), Int(35, 40)}, kAct},
    {"Identification", "d5", {Int(7, 15), Int(12, 25), Int(25, 40)}, kPassive},
};

#undef MAGIC_SKILL

} // namespace

const SkillDefinition* GetSkillDefinition(int skillId)
{
    return IsSkillId(skillId) ? &kSkills[skillId - kFirstSkillId] : nullptr;
}

bool IsActivatedSkill(int skillId)
{
    return IsSkillId(skillId) && kSkills[skillId - kFirstSkillId].activated;
}

int GetSkillLevelFromPoints(int points)
{
    if (points <= 5)
        return points < 0 ? 0 : points;
    // Each band starts from the level where the one before it ends, so the curve has no jump. The
    // division rounds down: 6 points still give 5, 7 give 6, 15 give 10.
    if (points <= 15)
        return 5 + (points - 5) / 2;
    if (points <= 30)
        return 10 + (points - 15) / 3;
    // 33 points still give 15, 34 give 16 and 50 give 15 + 20 / 4 = 20. There is no upper clamp,
    // so the result stays within 20 for up to 53 points.
    return 15 + (points - 30) / 4;
}
