// The static table of item attributes.
//
// Three families are drawn at random: magic attributes (ids 0..59), greater
// attributes (80..148) and relic attributes (160..209). Per id the table
// holds the short name (from which the text ids of names and descriptions
// are built), the class rule (which items may carry it), whether it is named
// before the item's name (prefix) or after it (suffix), its weight in the
// random pick of its family and the rule that sets its value.
#pragma once

#include <cstdint>

enum class AttributeFamily : uint8_t
{
    Magic,
    Greater,
    Relic,
};

constexpr int kMagicFirst = 0, kMagicLast = 59;
constexpr int kGreaterFirst = 80, kGreaterLast = 148;
constexpr int kRelicFirst = 160, kRelicLast = 209;
constexpr int kIngredientFirst = 240, kIngredientLast = 248; // potion ingredients

inline bool IsMagicAttribute(int id) { return id >= kMagicFirst && id <= kMagicLast; }
inline bool IsGreaterAttribute(int id) { return id >= kGreaterFirst && id <= kGreaterLast; }
inline bool IsRelicAttribute(int id) { return id >= kRelicFirst && id <= kRelicLast; }

// Class rules. A category code (ItemDatabase::GetAttributeCategory) is -1 for
// an id that is never generated, otherwise the rule in the low 3 bits and
// kCategoryPrefix for a prefix.
constexpr int kCategoryNever = -1;
constexpr int kRuleWeapons = 1;    // only weapons (class 2)
constexpr int kRuleBodyArmour = 2; // only body armour (class 0)
constexpr int kRuleOther = 4;      // any allowed class except weapons and body armour
constexpr int kRuleAny = 7;
constexpr int kCategoryPrefix = 0x80;

// Attribute ids with a meaning outside their table row.
constexpr uint8_t kAttrOfDurability = 46;
constexpr uint8_t kAttrGreaterDurability = 124;
constexpr uint8_t kAttrIndestructible = 198;
constexpr uint8_t kAttrRelicDaemonSlayer = 188;
constexpr uint8_t kArrowElementFirst = 32; // fire, cold, lightning, poison

enum class AttributeValue : uint8_t
{
    None,         // stays 0
    Range,        // RandomAttribNumber(low, high)
    Twice,        // two draws of low..high, in the low and the high 16 bits
    OneSkill,     // one class skill 77..102, stored as skill id - 70
    TwoSkills,    // two different class skills in 6-bit fields at bits 0 and 6
    ThreeSkills,  // three, at bits 0, 6 and 12
    OneSchool,    // one magic school 70..76, stored as skill id - 70
    TwoSchools,
    ThreeSchools,
    BaseAttribute // low half a base attribute 0..4, high half 16..24
};

struct ItemAttributeInfo
{
    const char* shortName; // null: no name
    uint8_t rule;          // class rule; 0: never generated
    bool prefix;
    uint8_t weight;        // weight in its family's pick
    AttributeValue value;
    uint8_t low, high;
};

// The row of an attribute id 0..255 (ids without a row have no name, rule
// 0 and weight 0).
const ItemAttributeInfo& GetItemAttributeInfo(int id);

// The short name of a generated-attribute id from the attribute name list,
// whose search ends at its end mark; null when the id has none (the potion
// ingredients lie past the end mark).
const char* FindItemAttributeName(int id);
// The short name of a potion ingredient 240..248 ("Str" ... "Cle"); null otherwise.
const char* GetIngredientName(int id);

// The sum of the weights of a family (the never-generated ids included).
int ComputeFamilyWeightTotal(AttributeFamily family);
