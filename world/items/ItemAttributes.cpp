/*
 * Keeps the fixed properties of item attributes and answers lookups by id. The data is written as
 * id ranges in kRows, which BuildTable spreads at compile time into kTable with one entry for each
 * id from 0 to 255, so a lookup is a bounds check and an array read. Ids that no row covers, such
 * as 60 to 79, keep a null name and weight 0. The lookups share this constant table and change
 * nothing, so they need no setup and no order of calls.
 */
#include "world/items/ItemAttributes.h"

#include <array>

namespace
{

// The rule that ids without a row get as well. Rows marked with it still carry a weight, which
// ComputeFamilyWeightTotal counts.
constexpr uint8_t N = 0; // never generated
constexpr uint8_t W = kRuleWeapons;
constexpr uint8_t B = kRuleBodyArmour;
constexpr uint8_t O = kRuleOther;
constexpr uint8_t A = kRuleAny;
// Fills the prefix field of a row; the two names just keep the table readable.
constexpr bool Pre = true;
constexpr bool Suf = false;
using V = AttributeValue;

// Rows of neighbouring ids that share everything but their names.
struct Row
{
    // Both ends are included, so a row for a single id repeats it. Ranges must stay within 0 to
    // 255 and must not overlap, since a later row would overwrite an earlier one.
    int first, last;
    // Indexed by id - first, so a row spans at most ten ids. Names that are not given are null,
    // which is how the rows with {} get ids without a name.
    const char* names[10];
    uint8_t rule;
    bool prefix;
    // Given to each id of the row in full, not shared out: the first row, with ten ids at 25, adds
    // 250 to a total that covers it.
    uint8_t weight;
    AttributeValue value;
    // Bytes, so neither bound can exceed 255. Rows of kind None and of the skill and school kinds
    // leave both at 0.
    uint8_t low, high;
};

// clang-format off
constexpr Row kRows[] = {
    // magic attributes
    {0, 9, {"OfStr", "OfDex", "OfCon", "OfInt", "OfSpd", "ResPhys", "ResFire", "ResIce", "ResLight", "ResPoison"}, A, Suf, 25, V::Range, 1, 5},
    {10, 14, {}, N, Suf, 1, V::None, 0, 0},
    {15, 23, {"MImunBlind", "MImunPara", "MImunInsan", "MImunDisea", "MImunFear", "MImunFuzzy", "MImunSlow", "MImunCanNotAttack", "MImunCurse"}, A, Suf, 25, V::Range, 10, 15},
    {24, 24, {"AElven"}, A, Pre, 25, V::Range, 1, 5},
    {25, 25, {"ADwarven"}, A, Pre, 20, V::Range, 6, 10},
    {26, 26, {"OfBerserk"}, A, Pre, 20, V::Twice, 11, 15},
    {27, 27, {"DElven"}, B, Pre, 25, V::Range, 3, 18},
    {28, 28, {"DDwarven"}, B, Pre, 20, V::Range, 2, 12},
    {29, 29, {"Soldier"}, W, Pre, 25, V::Range, 1, 6},
    {30, 30, {"Lieutenant"}, W, Pre, 20, V::Range, 2, 7},
    {31, 31, {"Nobleman"}, W, Pre, 16, V::Range, 3, 8},
    {32, 35, {"OfFire", "OfCold", "OfLightning", "OfPoison"}, W, Suf, 12, V::Range, 3, 8},
    {36, 39, {"UndeadSl", "BeastSl", "DemonSl", "HumanSl"}, W, Pre, 25, V::None, 0, 0},
    {40, 40, {"OfGlory"}, W, Suf, 16, V::Range, 3, 6},
    {41, 41, {"OfBleeding"}, W, Suf, 20, V::Range, 1, 3},
    {42, 43, {"OfGhoul", "OfManaBurn"}, W, Suf, 20, V::Range, 1, 8},
    {44, 44, {"OfBlinding"}, W, Suf, 16, V::Range, 1, 6},
    {45, 45, {"OfCrushing"}, W, Suf, 16, V::Range, 1, 10},
    {46, 46, {"OfDurability"}, A, Pre, 25, V::None, 0, 0},
    {47, 48, {}, N, Suf, 1, V::None, 0, 0},
    {49, 49, {"OfChance"}, O, Suf, 16, V::Range, 2, 6},
    {50, 52, {"OfMana", "OfStamina", "OfLife"}, O, Suf, 25, V::Range, 5, 20},
    {53, 53, {"OfExperience"}, O, Suf, 20, V::Range, 2, 5},
    {54, 54, {}, N, Suf, 1, V::None, 0, 0},
    {55, 55, {"OfStaminaRec"}, O, Suf, 25, V::Range, 10, 30},
    {56, 56, {"OfApprentice"}, O, Pre, 12, V::OneSkill, 0, 0},
    {57, 57, {"OfDisciple"}, O, Pre, 12, V::TwoSkills, 0, 0},
    {58, 58, {"OfNovice"}, O, Pre, 12, V::OneSchool, 0, 0},
    {59, 59, {"OfStudent"}, O, Pre, 12, V::TwoSchools, 0, 0},
    // greater attributes
    {80, 85, {"AOfTitan", "AOfThief", "AOfGolem", "AOfWizard", "AOfWind", "AOfProphet"}, A, Suf, 1, V::Range, 6, 10},
    {86, 86, {"AOfDevil"}, A, Suf, 1, V::BaseAttribute, 16, 24},
    {87, 91, {"AResPhys", "AOfSalamander", "AOfIce", "AOfStorm", "AOfSnake"}, A, Suf, 1, V::Range, 6, 10},
    {92, 92, {}, N, Suf, 9, V::None, 0, 0},
    {93, 93, {"AOfBlessing"}, A, Suf, 1, V::Range, 6, 10},
    {94, 97, {}, N, Suf, 9, V::None, 0, 0},
    {98, 98, {"AAncient"}, A, Pre, 1, V::Range, 11, 15},
    {99, 99, {"ABlessed"}, A, Pre, 2, V::Range, 16, 20},
    {100, 100, {"ASaint"}, A, Pre, 2, V::Twice, 21, 25},
    {101, 101, {"AOfProtection"}, B, Pre, 1, V::Range, 11, 15},
    {102, 102, {"AOfGuarding"}, B, Pre, 2, V::Range, 16, 20},
    {103, 103, {"AOfGShield"}, B, Pre, 2, V::Range, 21, 25},
    {104, 104, {"AKnight"}, W, Pre, 1, V::Range, 4, 9},
    {105, 105, {"ACrusader"}, W, Pre, 2, V::Range, 5, 10},
    {106, 106, {"ALord"}, W, Pre, 3, V::Range, 6, 11},
    {107, 111, {"AOfPhys", "AOfDragon", "AOfIceStorm", "AOfThunder", "AOfVenom"}, W, Suf, 4, V::Range, 7, 12},
    {112, 115, {"AOfSunlight", "AOfBeast", "AOfHeavenW", "AOfBloodT"}, W, Pre, 1, V::Range, 200, 250},
    {116, 116, {"AOfAnnihil"}, W, Pre, 3, V::None, 0, 0},
    {117, 117, {"AOfVictory"}, W, Suf, 3, V::Range, 7, 12},
    {118, 118, {"AOfBloodbath"}, W, Suf, 2, V::Range, 4, 6},
    {119, 120, {"AOfVampire", "AOfManaSt"}, W, Suf, 2, V::Range, 9, 14},
    {121, 121, {"AOfBlind"}, W, Suf, 3, V::Range, 6, 12},
    {122, 122, {"AOfDestruct"}, W, Suf, 3, V::Range, 11, 20},
    {123, 123, {}, N, Suf, 9, V::None, 0, 0},
    {124, 124, {"AOfGDur"}, A, Pre, 1, V::None, 0, 0},
    {125, 126, {}, N, Suf, 9, V::None, 0, 0},
    {127, 127, {"AOfMana"}, O, Suf, 3, V::Range, 21, 40},
    {128, 129, {"AOfStamina", "AOfLife"}, O, Suf, 1, V::Range, 21, 40},
    {130, 130, {"AOfWisdom"}, O, Suf, 2, V::Range, 6, 12},
    {131, 131, {"AOfManaRem"}, O, Pre, 1, V::Range, 1, 1},
    {132, 132, {"AOfStaminaRem"}, O, Suf, 1, V::Range, 31, 50},
    {133, 133, {"AOfJourneyman"}, O, Pre, 4, V::ThreeSkills, 0, 0},
    {134, 134, {"AOfMister"}, O, Pre, 4, V::None, 0, 0},
    {135, 135, {"AOfInsider"}, O, Pre, 4, V::ThreeSchools, 0, 0},
    {136, 136, {"AOfMagister"}, O, Pre, 4, V::None, 0, 0},
    {137, 137, {"AOfRegeneration"}, B, Suf, 1, V::Range, 1, 3},
    {138, 144, {"AImunBlind", "AImunPara", "AImunInsan", "AImunDisea", "AImunFear", "AImunFuzzy", "AImunSlow"}, A, Suf, 1, V::Range, 16, 20},
    {145, 145, {"AImunWeak"}, A, Suf, 1, V::None, 0, 0},
    {146, 147, {"AImunCanNotAttack", "AImunCurse"}, A, Suf, 1, V::Range, 16, 20},
    {148, 148, {"AOfWill"}, A, Suf, 1, V::Range, 1, 5},
    // relic attributes
    {160, 164, {"RAttStr", "RAttDex", "RAttCon", "RAttInt", "RAttSpd"}, A, Suf, 12, V::Range, 11, 15},
    {165, 165, {"RAttAll"}, A, Suf, 2, V::Range, 11, 15},
    {166, 170, {"RResPhys", "RResFire", "RResCold", "RResLight", "RResPois"}, A, Suf, 12, V::Range, 11, 15},
    {171, 171, {}, N, Suf, 12, V::None, 0, 0},
    {172, 172, {"RResAll"}, A, Suf, 12, V::Range, 11, 15},
    {173, 181, {"RImunBlind", "RImunPara", "RImunInsan", "RImunDisea", "RImunFear", "RImunFuzzy", "RImunSlow", "RImunCanNotAttack", "RImunMagic"}, A, Suf, 12, V::Range, 21, 25},
    {182, 182, {"RAdd_P"}, A, Suf, 25, V::Range, 21, 25},
    {183, 183, {"RArmourClass"}, A, Suf, 12, V::Range, 21, 25},
    {184, 184, {"RArmourClassMiss"}, A, Suf, 12, V::Range, 26, 30},
    {185, 185, {"RDamage"}, W, Suf, 25, V::Range, 12, 18},
    {186, 189, {"RDamageUndead", "RDamageAnimal", "RDamageDaemon", "RDamageHuman"}, W, Suf, 12, V::Range, 151, 200},
    {190, 190, {"RCriticalHit"}, W, Suf, 12, V::Range, 13, 15},
    {191, 191, {"RDamageToMana"}, W, Suf, 12, V::Range, 15, 17},
    {192, 192, {"RChanceBlind"}, W, Suf, 12, V::Range, 13, 15},
    {193, 193, {"RDamageArmour"}, W, Suf, 12, V::Range, 21, 25},
    {194, 197, {"RDamageFire", "RDamageCold", "RDamageLight", "RDamagePois"}, W, Suf, 12, V::Range, 13, 18},
    {198, 198, {"RIndestructible"}, A, Suf, 12, V::None, 0, 0},
    {199, 199, {"RHealthRegen"}, B, Suf, 6, V::Range, 4, 5},
    {200, 200, {"RManaRegen"}, O, Suf, 12, V::Range, 2, 2},
    {201, 203, {"RMana", "RStamina", "RHealth"}, O, Suf, 12, V::Range, 41, 50},
    {204, 204, {"RExperience"}, O, Suf, 12, V::Range, 13, 15},
    {205, 205, {"RStamRegen"}, N, Suf, 12, V::None, 0, 0},
    {206, 206, {"RAbilOne"}, O, Suf, 12, V::OneSkill, 0, 0},
    {207, 207, {"RAbilThree"}, O, Suf, 4, V::None, 0, 0},
    {208, 208, {"RAbilMagicOne"}, O, Suf, 12, V::OneSchool, 0, 0},
    {209, 209, {"RAbilMagicAll"}, O, Suf, 2, V::None, 0, 0},
};
// clang-format on

constexpr const char* kIngredientNames[] = {"Str", "Dex", "Con", "Int", "Spd", "Hea", "Man", "Sta", "Cle"};

using Table = std::array<ItemAttributeInfo, 256>;

// Runs in the compiler, where an index outside the table or outside a row's names is an error. A
// faulty range therefore stops the build instead of corrupting memory.
constexpr Table BuildTable()
{
    Table table{};
    // Every entry gets the "no attribute" values first, so the gaps between the row ranges hold
    // defined data.
    for (auto& info : table)
        info = ItemAttributeInfo{nullptr, 0, false, 0, AttributeValue::None, 0, 0};
    // Id 17 falls in the row from 15 to 23 and takes names[2], "MImunInsan", while its rule,
    // weight and bounds are the same as its neighbours'.
    for (const Row& row : kRows)
        for (int id = row.first; id <= row.last; ++id)
            table[id] = ItemAttributeInfo{row.names[id - row.first], row.rule, row.prefix, row.weight,
                                          row.value,                 row.low,  row.high};
    return table;
}

// Being constexpr, it is ready before any code runs, so other static initialisers may use the
// lookups too.
constexpr Table kTable = BuildTable();

} // namespace

// The reference points to static data and stays valid for the whole run. Callers still have to
// expect a null shortName, both for ids out of range and for ids without a name.
const ItemAttributeInfo& GetItemAttributeInfo(int id)
{
    // Holds the same values BuildTable gives an id without a row, so callers see no difference
    // between an id out of range and an unused one.
    static const ItemAttributeInfo kNone{nullptr, 0, false, 0, AttributeValue::None, 0, 0};
    if (id < 0 || id > 255)
        return kNone;
    return kTable[id];
}

const char* FindItemAttributeName(int id)
{
    // The limit is the last relic id, not the end of the table. Below it the result can be null as
    // well, as for id 12, whose row has no names.
    if (id < 0 || id > kRelicLast)
        return nullptr;
    return kTable[id].shortName;
}

const char* GetIngredientName(int id)
{
    // The range must not span more ids than kIngredientNames has entries, which is nine; a new
    // ingredient needs its name added at the matching position.
    if (id < kIngredientFirst || id > kIngredientLast)
        return nullptr;
    // Ids are counted from kIngredientFirst, so that id gives "Str" and the one after it "Dex".
    return kIngredientNames[id - kIngredientFirst];
}

// Adds up the weights of all ids from the family's first to its last, both included.
int ComputeFamilyWeightTotal(AttributeFamily family)
{
    // The magic range is the starting choice, so a family value other than Greater or Relic is
    // summed as magic.
    int first = kMagicFirst, last = kMagicLast;
    if (family == AttributeFamily::Greater)
    {
        first = kGreaterFirst;
        last = kGreaterLast;
    }
    else if (family == AttributeFamily::Relic)
    {
        first = kRelicFirst;
        last = kRelicLast;
    }
    int total = 0;
    // The rule is not looked at, so ids marked N count too: the row from 92 adds 9 and the one
    // from 94 to 97 adds 36 to a range that holds them. Code that draws a number against this
    // total has to walk the same ids, or the shares no longer fit.
    for (int id = first; id <= last; ++id)
        total += kTable[id].weight;
    return total;
}
