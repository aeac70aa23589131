// The demo's names and descriptions of the 33 skills ("SkillName_N" and
// "SkillDesc_N", N = skill - 70): each named by what it does, and described
// with what its ranks ask (the skill table's requirements), so that a player
// finds the skill a rule needs and learns how to reach it.
#include "tools/kit/demo/DemoData.h"

#include <string>

#include "tools/kit/foundation/TagTableWriter.h"
#include "world/beings/SkillDefinitions.h"

namespace demo {

namespace {

// The pointers refer to string literals, so a row owns nothing. Seven rows, the schools, have a
// null name; the description is set in each row, since DemoSkillDescription builds a string from
// it without a null check.
struct SkillText {
    const char* name;        // null: the school's name (DemoSchoolName)
    const char* description; // what the skill does
};

// By skill - 70.
const SkillText kSkillTexts[kSkillCount] = {
    {nullptr, "The school of Theologia: blessing, healing, holy ground and raising the fallen."},
    {nullptr, "The school of Adversum: wards, cures, lightning and the banishing of the unholy."},
    {nullptr, "The school of Diquis: words of power and the gifts of the archangels."},
    {nullptr, "The school of Directorium: knowledge, light, curses and burning."},
    {nullptr, "The school of Liber Art: terror, plague and the powers of the dead."},
    {nullptr, "The school of Elenchos: the body's strength and weakness, storm and fire."},
    {nullptr, "The school of Liber Luc: madness, frost, possession and the hounds of hell."},
    {"Close combat", "Fighting with hand weapons: daggers, swords, axes and maces hit more often and harder."},
    {"Ranged combat", "Throwing knives and shooting bows: a better aim at a distance."},
    {"Armour", "Wearing armour: the better pieces need a higher rank, and a master moves more freely in them."},
    {"Perception",
     "Noticing what is hidden: with your wits it finds hidden things on the ground and sneaking foes. "
     "Your companions' eyes count for the party too."},
    {"Saint's grace", "Evil is slow to strike you: attackers of poor conscience hit you less often."},
    {"Mortification", "Pain and weariness bite less: you take less damage and fight on when exhausted."},
    {"Authority", "Your blows and your threats frighten: foes flee and the stubborn listen."},
    {"Wisdom", "Casting tires you less: a spell costs less of your stamina."},
    {"Alchemy",
     "Mixing potions: drop one potion on another with the right button. Two single draughts need rank 2, "
     "three ingredients rank 3, four rank 4; your potions also work longer."},
    {"Restore mana", "Used, it turns your stamina into mana."},
    {"Insight", "Used, it sharpens your magic: spells of every school grow stronger and surer."},
    {"Shield", "Fighting behind a shield: it stops more blows."},
    {"Persistence", "A tougher body: more health, more stamina, and poison harms you less."},
    {"Holy protection", "Protection against magic and the elements."},
    {"Estimation", "Used on another being, it tells you its health, resistances and conscience."},
    {"Divine strike", "Used, your blows strike harder for a while, at a cost in stamina."},
    {"Defence", "Used, you guard yourself and take a smaller share of every blow."},
    {"Smith", "Used on a worn item, it mends it with your own hands."},
    {"Rhetoric", "A way with words: people like you better and traders deal more fairly."},
    {"Swiftness", "Dodging blows: a quick step away from the strike."},
    {"Ambush", "Striking the unaware: a foe that did not see you coming takes more harm."},
    {"Sneaking", "Used, you move unseen by those who do not look hard; it costs stamina."},
    {"Stealing",
     "Taking what is not yours: with the shop's Steal button you lift a trader's wares, unseen if you are good. "
     "A trader who sees it closes the shop."},
    {"Locks and traps", "Used on a locked door or chest it picks the lock; on a found trap it disarms it."},
    {"Magical strike", "Used, your blows carry magic that costs you mana."},
    {"Identification", "Knowing what an item is: unknown items reveal themselves as your rank grows."},
};

// Read with the index that also reads the atts of a rank requirement, so the words must stand in
// the order of those attributes. If kBaseAttributeCount grew without a new word here, the last
// entries would be null and RankNeeds would append them.
const char* const kAttributeWords[kBaseAttributeCount] = {"strength", "dexterity", "constitution",
                                                          "intelligence", "speed"};

// Turns each char into one UTF-16 unit, which is right for ASCII only; the bytes of a longer UTF-8
// character would come out as separate wrong units. The texts in the table above must therefore
// stay ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// What ranks 2, 3 and 4 ask: the skill's level (6, 11, 16), the character's
// level and the base attribute the table names.
std::string RankNeeds(int skillId)
{
    // Takes the full skill id, not the index into kSkillTexts. An id without a definition gives no
    // text, and the description then stands alone.
    const SkillDefinition* definition = GetSkillDefinition(skillId);
    if (definition == nullptr)
        return "";
    // A school's ranks are the circles of its spells: a spell needs the
    // rank of its circle.
    std::string text = skillId < kSkillFightShort ? " A spell needs the rank of its circle." : "";
    // ranks[0] holds the needs of rank 2, as rank 1 gets no line. The skill level is worked out
    // here and the character level read from the table: r = 1 gives "Rank 3: skill level 11".
    for (int r = 0; r < 3; ++r) {
        const SkillRankRequirement& need = definition->ranks[r];
        text += " Rank " + std::to_string(r + 2) + ": skill level " + std::to_string(6 + 5 * r) +
                ", character level " + std::to_string(need.level);
        // An attribute that asks zero is passed over, so a rank can list none, one or several.
        for (int a = 0; a < kBaseAttributeCount; ++a)
            if (need.atts[a] > 0)
                text += std::string(", ") + kAttributeWords[a] + " " + std::to_string(need.atts[a]);
        text += ".";
    }
    // Each sentence starts with a space, so the caller can append the result straight after the
    // description's full stop.
    return text;
}

} // namespace

// Takes the index from 0, not the skill id; an index out of range gives an empty name.
std::string DemoSkillName(int skill)
{
    if (skill < 0 || skill >= kSkillCount)
        return "";
    // The schools fill the first seven rows, so their index serves as the school's number too:
    // skill 3 asks for DemoSchoolName(3).
    return kSkillTexts[skill].name ? kSkillTexts[skill].name : DemoSchoolName(skill);
}

std::string DemoSkillDescription(int skill)
{
    if (skill < 0 || skill >= kSkillCount)
        return "";
    // The texts count from 0 and the definitions from kFirstSkillId: with 70 as the first id,
    // index 7 takes its needs from skill 77.
    return kSkillTexts[skill].description + RankNeeds(kFirstSkillId + skill);
}

void AddDemoSkillTexts(LocalizedTextsWriter& texts)
{
    for (int skill = 0; skill < kSkillCount; ++skill) {
        const std::u16string id = Wide(std::to_string(skill));
        texts.Add(u"SkillName_" + id, Wide(DemoSkillName(skill)));
        texts.Add(u"SkillDesc_" + id, Wide(DemoSkillDescription(skill)));
    }
}

} // namespace demo
