// The demo's own saved games: three veterans, one of each class, standing
// before the old crypt (the level "crypt"), each made as a player could
// have made it (DemoCrypt.h) and at the highest rank of magic its class
// allows (a school's rank needs a skill level of 6, 11 or 16, a character
// level of 15, 35 or 45 and an intelligence of 18, 38 or 60, and the class
// caps the skill level: the paladin's at 10, so rank 2; the thief's at 15,
// so rank 3; the priest's at 20, so rank 4). Each knows only spells a
// player of its ranks could have learnt: a scroll teaches a spell whose
// circle the reader's rank in its school reaches. Each knows Body Ward,
// whose ward grows with the rank; the priest and the thief Expulsion and
// Holy Ground against the crypt's dead and the hell dogs of Liber Luc, the
// priest Transsubstance too; the paladin, whose schools stop at the second
// rank, wards, blessings and healing of the first two circles. Besides, the
// priest knows Prevision and Gods Grace, the thief Sharp Senses of her
// Elenchos. The paladin
// and the thief carry a seal of each kind, a flask of mana and their
// activated skills on their belts, the priest (whose layered graphics cast
// no seal) Holy Ground, Resurrection, Invisibility, his Insight and his
// Mana restore, and draughts to mix; the thief disarms traps. A squire
// follows each of them.
//
// A save is what the game itself writes (its main record by the game's
// record writer, each character's blob by the game's blob writer from a
// being of its character type, info.dat by the game's own), in the folder
// "saves\<name>" of the data set: scripts/install-demo-saves.sh copies each
// into the player's save folder, where the Load page lists it. The level's
// state is not saved: the crypt's level loads fresh around the veteran.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "app/game/saves/GameSaveFormat.h"
#include "foundation/Stream/ByteBuffer.h"
#include "rules/RulesEngine.h"
#include "rules/magic/Spells.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/world/CharTypeTableWriter.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "world/beings/Being.h"
#include "world/beings/BeingLinks.h"
#include "world/beings/SkillDefinitions.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/chartypes/CharAttributes.h"
#include "world/inventory/Inventory.h"
#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"

namespace demo {

namespace {

// The game's clock of the saves: noon of the first day (a day is
// 3,600,000,000 units), the rules clock in milliseconds.
constexpr int64_t kGameTime = 1800000000;

enum Skill {
    kTheologia = 70, kAdversum, kDiquis, kDirectorium, kLiberArt, kElenchos, kLiberLuc,
    kFightShort, kFightLong, kArmour, kPerception, kSaint, kFlagellant, kAuthority, kWisdom, kAlchemy,
    kManaRestore, kInsight, kShield, kPersistence, kHolyProtection, kEstimation, kDivineStrike, kDefence, kSmith,
    kRhetoric, kSwiftness, kAmbush, kDiscreetness, kSteal, kThieving, kMagicalStrike, kIdentification,
};
enum Spell {
    kProtectionFire = 11, kSimonie = 17, kPrevision = 20, kInvisibility = 27, kBodyWard = 33, kExpulsion = 37,
    kBless = 40, kHealingTouch = 43, kGodsGrace = 46, kHolyLand = 47, kTranssubstance = 48, kResurrection = 49,
    kSharpSenses = 51, kLevitate = 64,
};

DemoBeltSlot SpellSlot(int spell) { return {kBeltSpell, spell, {}}; }
DemoBeltSlot SkillSlot(int skill) { return {kBeltSkill, skill, {}}; }
DemoBeltSlot ItemSlot(const char* item) { return {kBeltItem, 0, item}; }

std::vector<DemoVeteran> MakeVeterans()
{
    std::vector<DemoVeteran> veterans;
    auto level = [](DemoVeteran& v, int skill, int skillLevel) {
        v.skillPoints[skill - kTheologia] = Being::SkillPointsForLevel(skillLevel);
    };
    auto points = [](DemoVeteran& v, int skill, int raw) { v.skillPoints[skill - kTheologia] = raw; };

    // Level 50: 247 attribute points (25 of his class, 25 at creation, 196
    // of his levels, the elixir's), 85 of them kept; 221 skill points (the
    // 12 skills of a new priest, three books at creation, the books of
    // Adversum and Liber Luc, 196 of his levels, the drillmaster's 8), all
    // spent. Adversum at level 20 and Theologia at 16 hold the fourth rank
    // (level 45, intelligence 60), his other schools the third; Alchemy at
    // 16 its fourth rank too (level 29, constitution 39); Insight at 12 its
    // third (level 16, intelligence 41), which lifts his schools while it
    // lasts.
    DemoVeteran priest;
    priest.saveName = "Veteran_priest";
    priest.playerClass = 0;
    priest.charType = "player_knez";
    priest.name = "Brother Aldo";
    priest.level = 50;
    const int priestAtts[5] = {20, 16, 40, 70, 16};
    std::copy(std::begin(priestAtts), std::end(priestAtts), priest.atts);
    priest.creationBooks = {kTheologia, kDiquis, kDirectorium};
    priest.schoolBooks = {kAdversum, kLiberLuc};
    level(priest, kTheologia, 16);
    level(priest, kAdversum, 20);
    for (int school : {kDiquis, kDirectorium, kLiberLuc})
        level(priest, school, 11);
    points(priest, kFightShort, 3);
    level(priest, kPerception, 8);
    level(priest, kAlchemy, 16);
    level(priest, kManaRestore, 6);
    level(priest, kInsight, 12);
    for (int skill : {kFightLong, kArmour, kIdentification, kSaint, kFlagellant, kAuthority, kWisdom})
        points(priest, skill, 1);
    // Beside those on his belt, in his book only: Prevision, which
    // identifies what he carries, and Gods Grace, which takes him back to
    // the ground he last hallowed.
    priest.spells = {kSimonie,   kPrevision,  kInvisibility,   kBodyWard,     kExpulsion, kBless,
                     kHealingTouch, kGodsGrace, kHolyLand, kTranssubstance, kResurrection, kLevitate};
    priest.belt = {SpellSlot(kBodyWard),  SpellSlot(kHealingTouch), SkillSlot(kInsight),
                   SpellSlot(kExpulsion), SpellSlot(kHolyLand),     SpellSlot(kTranssubstance),
                   SpellSlot(kSimonie),   SpellSlot(kResurrection), SpellSlot(kInvisibility),
                   SkillSlot(kManaRestore)};
    priest.worn = {"jerkin_leather", "dagger"};
    // Four draughts of one herb each: his Alchemy mixes three and four into
    // one. Last a ring he has not identified, for his Prevision.
    priest.bag = {"flask_health", "flask_health", "flask_mana",  "draught:240",
                  "draught:241",  "draught:242",  "draught:243", "unknown:ring_copper:1:2"};
    priest.money = 600;
    priest.companionName = "Tobin";
    veterans.push_back(priest);

    // Level 20: 127 attribute points, all spent (intelligence at his class's
    // 50); 99 skill points (14 of a new paladin, 76 of his levels, the
    // drillmaster's 8, the book of Liber Luc), all spent. His class stops
    // his schools at level 10, the second rank (Theologia and Adversum
    // there, Liber Luc at 9), so he knows spells of the first two circles
    // only; his own four activated skills have their second rank (speed 18
    // for Defence), and so has his close combat (level 6, character level
    // 7, strength 15), which his short sword needs.
    DemoVeteran paladin;
    paladin.saveName = "Veteran_paladin";
    paladin.playerClass = 1;
    paladin.charType = "player_paladin";
    paladin.name = "Sir Bertrand";
    paladin.level = 20;
    const int paladinAtts[5] = {24, 10, 25, 50, 18};
    std::copy(std::begin(paladinAtts), std::end(paladinAtts), paladin.atts);
    paladin.creationBooks = {kTheologia, kAdversum};
    paladin.schoolBooks = {kLiberLuc};
    for (int school : {kTheologia, kAdversum})
        level(paladin, school, 10);
    level(paladin, kLiberLuc, 9);
    level(paladin, kFightShort, 6);
    points(paladin, kFightLong, 1);
    points(paladin, kArmour, 3);
    level(paladin, kPerception, 6);
    points(paladin, kIdentification, 1);
    points(paladin, kShield, 1);
    level(paladin, kPersistence, 6);
    points(paladin, kHolyProtection, 1);
    for (int skill : {kEstimation, kDivineStrike, kDefence, kSmith})
        level(paladin, skill, 6);
    paladin.spells = {kProtectionFire, kBodyWard, kBless, kHealingTouch, kResurrection};
    paladin.belt = {SpellSlot(kBodyWard),     ItemSlot("seal_ward"),       ItemSlot("seal_chain"),
                    SkillSlot(kEstimation),   SkillSlot(kDefence),         SpellSlot(kHealingTouch),
                    SkillSlot(kDivineStrike), ItemSlot("flask_mana"),      SkillSlot(kSmith),
                    SpellSlot(kResurrection)};
    // His jerkin battered: his Smith mends it.
    paladin.worn = {"jerkin_leather:battered", "sword_short"};
    paladin.bag = {"flask_health", "flask_health"};
    paladin.money = 400;
    paladin.companionName = "Wat";
    veterans.push_back(paladin);

    // Level 35: 187 attribute points, 19 of them kept (intelligence at her
    // class's 50); 160 skill points (14 of a new thief, 136 of her levels,
    // the drillmaster's 8, the books of Adversum and Liber Luc), all spent.
    // Her schools reach level 11 and more, the third rank (level 35,
    // intelligence 38), so she knows spells of the first three circles; her
    // own activated skills have their second rank and more. Her bag holds a
    // ring she has not identified and her dagger is notched, for a trader's
    // services.
    DemoVeteran thief;
    thief.saveName = "Veteran_thief";
    thief.playerClass = 2;
    thief.charType = "player_zlodej";
    thief.name = "Nell Quickfingers";
    thief.level = 35;
    const int thiefAtts[5] = {14, 40, 40, 50, 24};
    std::copy(std::begin(thiefAtts), std::end(thiefAtts), thief.atts);
    thief.creationBooks = {kTheologia, kElenchos};
    thief.schoolBooks = {kAdversum, kLiberLuc};
    level(thief, kTheologia, 11);
    level(thief, kAdversum, 15);
    points(thief, kElenchos, 1);
    level(thief, kLiberLuc, 11);
    level(thief, kFightShort, 5);
    points(thief, kFightLong, 1);
    level(thief, kArmour, 5);
    level(thief, kPerception, 12);
    points(thief, kIdentification, 1);
    points(thief, kRhetoric, 1);
    points(thief, kSwiftness, 1);
    points(thief, kAmbush, 1);
    level(thief, kDiscreetness, 8);
    level(thief, kSteal, 7);
    level(thief, kThieving, 15);
    level(thief, kMagicalStrike, 6);
    // Sharp Senses, of the first circle of her Elenchos, is in her book
    // only.
    thief.spells = {kSimonie, kBodyWard, kExpulsion, kHolyLand, kSharpSenses};
    thief.belt = {SpellSlot(kBodyWard),     ItemSlot("seal_ward"),     ItemSlot("seal_chain"),
                  SpellSlot(kExpulsion),    SkillSlot(kDiscreetness),  SpellSlot(kSimonie),
                  SkillSlot(kThieving),     ItemSlot("flask_mana"),    SkillSlot(kSteal),
                  SkillSlot(kMagicalStrike)};
    thief.worn = {"jerkin_leather", "dagger:battered"};
    thief.bag = {"flask_health", "flask_health", "unknown:ring_copper:1:2"};
    thief.money = 500;
    thief.companionName = "Pip";
    veterans.push_back(thief);
    return veterans;
}

// The demo's item table in memory, for the game's inventory writer, which
// names the items of a blob by their types' names.
struct Items {
    Items()
    {
        for (const ItemType& type : DemoItemTypes())
            if (database.AddType(type.itemClass))
                *database.GetType(database.GetTypeCount() - 1) = type;
        database.RecountTypes();
        manager.SetItemDatabase(&database);
        links.items = &database;
        links.inventory = &manager;
    }
    // A plain item of the type: identified, of the first quality, its count
    // its full quantity at that quality; a standard potion holds its
    // ingredient.
    ItemRecord Make(const std::string& name)
    {
        // "unknown:<type>:<attribute>:<value>": an item of the type with that
        // magic attribute, not yet identified.
        if (name.starts_with("unknown:")) {
            const size_t type = name.find(':') + 1, attribute = name.find(':', type) + 1,
                         value = name.find(':', attribute) + 1;
            ItemRecord item = Make(name.substr(type, attribute - type - 1));
            if (!item.IsEmpty() && value > attribute) {
                item.attributes[0] = {uint8_t(std::stoi(name.substr(attribute))), std::stoi(name.substr(value))};
                for (int i = 1; i < kItemAttributeSlots; ++i)
                    item.attributes[i].id = kAttributeEnd;
                item.flags = uint8_t(item.flags & ~kItemIdentified);
            }
            return item;
        }
        // "draught:<ingredient>": a flask of that one herb, as the herb
        // trader's draughts are.
        if (name.starts_with("draught:")) {
            ItemRecord draught = Make("flask");
            if (!draught.IsEmpty()) {
                draught.attributes[0] = {uint8_t(std::stoi(name.substr(8))), 5};
                for (int i = 1; i < kItemAttributeSlots; ++i)
                    draught.attributes[i].id = kAttributeEnd;
            }
            return draught;
        }
        ItemRecord item;
        const int type = database.FindType(name.c_str());
        if (type < 0 || !database.CreateItem(item, type, kCreatePlain | kCreateStandardPotion))
            return ItemRecord();
        item.SetQuality(0);
        item.flags = uint8_t((item.flags & ~kItemCursed) | kItemIdentified);
        // The first quality holds less durability than the one rolled: the
        // item is whole at its own quality's most, never above it.
        int maximum = 0;
        if (database.GetQuantityKind(&item, -1, &maximum) == kQuantityDurability)
            item.count = maximum;
        return item;
    }

    ItemDatabase database;
    InventoryManager manager;
    BeingLinks links;
};

// The numbers of a character-type field ("10 12 9 8 11").
std::vector<int> Numbers(const std::u16string& text)
{
    std::vector<int> numbers;
    std::string word;
    for (char16_t c : text + u" ") {
        if (c == u' ') {
            if (!word.empty())
                numbers.push_back(std::stoi(word));
            word.clear();
        } else {
            word += char(c);
        }
    }
    return numbers;
}

// The attribute block of a being of the demo's character type, as the
// character-type table gives it.
CharAttributes TypeAttributes(const std::string& typeName, const char16_t* npVisibleName)
{
    CharAttributes a;
    std::snprintf(a.name, sizeof a.name, "%s", typeName.c_str());
    for (int i = 0; npVisibleName[i] != 0 && i + 1 < kVisibleNameSize; ++i)
        a.visname[i] = npVisibleName[i];
    for (const KitCharType& type : DemoCharTypes()) {
        if (std::string(type.name.begin(), type.name.end()) != typeName)
            continue;
        for (const auto& [field, text] : type.attribs) {
            const std::vector<int> n = Numbers(text);
            if (n.empty())
                continue;
            if (field == u"atts")
                for (size_t i = 0; i < n.size() && i < size_t(kBaseAttributeCount); ++i)
                    a.atts[i] = n[i];
            else if (field == u"Abilities")
                for (size_t i = 0; i < n.size() && i < size_t(kSkillCount); ++i)
                    a.skills[i].points = uint8_t(n[i]);
            else if (field == u"VisAngle")
                a.VisAngle = n[0];
            else if (field == u"VisRange")
                a.VisRange = n[0];
            else if (field == u"HearRange")
                a.HearRange = n[0];
            else if (field == u"level")
                a.level = n[0];
            else if (field == u"Cowardice")
                a.Cowardice = uint8_t(n[0]);
            else if (field == u"Alignment")
                a.Alignment = int16_t(n[0]);
        }
    }
    // Passive skills are on; the activated ones wait for their use.
    for (int s = 0; s < kSkillCount; ++s)
        a.skills[s].state = IsActivatedSkill(kFirstSkillId + s) ? 0 : kSkillStateActive;
    return a;
}

// The most a class may raise each attribute to with points (the raise
// buttons of the stats page).
constexpr int kClassAttributeMaxima[3][kBaseAttributeCount] = {
    {50, 60, 50, 100, 50}, // priest
    {90, 60, 60, 50, 50},  // paladin
    {60, 90, 50, 50, 60},  // thief
};
// The highest level a player character's class lets it reach in a skill:
// the schools (70 to 76), close and ranged combat and armour by class; 20
// for every other skill.
constexpr int kClassSkillMaxima[3][4] = {{20, 10, 15, 10}, {10, 20, 10, 20}, {15, 10, 20, 15}};
int ClassMaxSkillLevel(int playerClass, int skill)
{
    if (skill > kArmour)
        return 20;
    return kClassSkillMaxima[playerClass][skill <= kLiberLuc ? 0 : skill - kLiberLuc];
}
constexpr int kCreationPoints = 25, kCreationRange = 10, kPointsPerLevel = 4, kTrainerPoints = 8;

// The rank of a skill the veteran holds with these raw points, as the game
// reckons it: its level within the class's cap, then each higher rank while
// that level (6, 11, 16), the character level and each base attribute meet
// the rank's needs.
int SkillRank(const DemoVeteran& v, int skill, int raw)
{
    const int level = std::min(GetSkillLevelFromPoints(raw), ClassMaxSkillLevel(v.playerClass, skill));
    if (level <= 0)
        return 0;
    constexpr int kRankLevels[3] = {6, 11, 16};
    const SkillDefinition* definition = GetSkillDefinition(skill);
    int rank = 1;
    for (int r = 2; r <= 4 && definition != nullptr; ++r) {
        const SkillRankRequirement& need = definition->ranks[r - 2];
        bool met = level >= kRankLevels[r - 2] && v.level >= need.level;
        for (int a = 0; a < kBaseAttributeCount; ++a)
            met = met && v.atts[a] >= need.atts[a];
        if (!met)
            break;
        rank = r;
    }
    return rank;
}

// The veteran's block: its type's, with its level and the experience that
// brought it there, its attributes, skills and spells; the points it kept
// go to `attributePoints` and `skillPoints`. False, with the reason, for a
// veteran no player could have made.
bool Attributes(const DemoVeteran& v, CharAttributes* out, int* attributePoints, int* skillPoints,
                std::string* why)
{
    static const char16_t* const kClassNames[3] = {u"priest", u"paladin", u"thief"};
    if (v.playerClass < 0 || v.playerClass > 2 || v.level < 1) {
        *why = "no class or level";
        return false;
    }
    CharAttributes a = TypeAttributes(v.charType, kClassNames[v.playerClass]);
    // A new character of the class: its type's attributes and skills, the
    // books taken at creation, the schools its books teach.
    int spentAttributes = 0;
    for (int i = 0; i < kBaseAttributeCount; ++i) {
        const int gained = v.atts[i] - a.atts[i];
        if (gained < 0 || v.atts[i] > kClassAttributeMaxima[v.playerClass][i]) {
            *why = "attribute " + std::to_string(i) + " outside its class's range";
            return false;
        }
        spentAttributes += gained;
    }
    int creationPoints = 0;
    for (int i = 0; i < kBaseAttributeCount; ++i)
        creationPoints += std::min(kCreationRange, v.atts[i] - a.atts[i]);
    if (creationPoints < std::min(kCreationPoints, spentAttributes)) {
        *why = "the points of creation can't be spent";
        return false;
    }
    int start[kSkillCount] = {};
    for (int s = 0; s < kSkillCount; ++s)
        start[s] = a.skills[s].points > 0 ? 1 : 0;
    for (int book : v.creationBooks)
        start[book - kFirstSkillId] = 1;
    // A school book teaches its school's first point.
    for (int book : v.schoolBooks) {
        if (start[book - kFirstSkillId] != 0) {
            *why = "a school book of a school it knows teaches nothing";
            return false;
        }
        start[book - kFirstSkillId] = 1;
    }
    int spentSkills = 0;
    for (int s = 0; s < kSkillCount; ++s) {
        const int raw = v.skillPoints[s];
        const int classMaximum = Being::SkillPointsForLevel(ClassMaxSkillLevel(v.playerClass, kFirstSkillId + s));
        if ((start[s] == 0 && raw != 0) || (start[s] != 0 && raw < start[s]) || raw > classMaximum) {
            *why = "skill " + std::to_string(kFirstSkillId + s) + " outside what the class can learn";
            return false;
        }
        spentSkills += raw - start[s];
        a.skills[s].points = uint8_t(raw);
    }
    const int levelPoints = kPointsPerLevel * (v.level - 1);
    *attributePoints = kCreationPoints + levelPoints + (v.elixir ? 1 : 0) - spentAttributes;
    *skillPoints = levelPoints + (v.trained ? kTrainerPoints : 0) - spentSkills;
    if (*attributePoints < 0 || *skillPoints < 0) {
        *why = "more points spent than its levels give";
        return false;
    }
    // A player learns a spell only from its scroll, and a scroll teaches only
    // one whose circle the reader's rank in its school reaches.
    for (int spell : v.spells) {
        const SpellDefinition* definition = GetSpellDefinition(spell);
        const int school = definition != nullptr ? kFirstSkillId + definition->school : 0;
        if (definition == nullptr ||
            SkillRank(v, school, v.skillPoints[school - kFirstSkillId]) < int(definition->circle)) {
            *why = "spell " + std::to_string(spell) + " beyond its rank in the spell's school";
            return false;
        }
    }
    for (int i = 0; i < kBaseAttributeCount; ++i)
        a.atts[i] = v.atts[i];
    a.level = v.level;
    a.experience = RulesEngine().GetExperienceForLevel(-1, -1, v.level);
    for (int spell : v.spells)
        a.SpellsFlags[spell] = 1;
    *out = a;
    return true;
}

// The blob of one character, as the game saves it.
bool Blob(Items& items, const DemoVeteran& v, bool companion, std::string* out)
{
    Being being(items.links);
    being.index = 0; // as a character of the player's party
    items.manager.ResetInventory(being.inventory);
    if (companion) {
        being.attribs = TypeAttributes("squire", u"squire");
        being.attribs.level = 3;
        std::snprintf(being.name, sizeof being.name, "%s", v.companionName.c_str());
        being.playerSlot = -1;
        being.partyLeader = 0;
        // Told to stay where he stands (the party order "stay here"): he
        // waits by the path until his veteran calls him on.
        being.behaviour.strategyKind = 4;
        DynArray<BeingPoint>& post = being.behaviour.patrol;
        if (!post.Grow(1))
            return false;
        post.data[post.count++] = BeingPoint{kCompanionX, kCompanionY};
        being.inventory.equipment[kSlotBody] = items.Make("jerkin_leather");
        being.inventory.equipment[kSlotWeapon] = items.Make("sword_short");
    } else {
        std::string why;
        if (!Attributes(v, &being.attribs, &being.attributePoints, &being.abilityPoints, &why))
            return false;
        std::snprintf(being.name, sizeof being.name, "%s", v.name.c_str());
        being.playerSlot = 0;
        being.partyLeader = 0;
        for (const std::string& worn : v.worn) {
            // "<item>:battered": worn down to three quarters of its
            // durability, for a smith to mend.
            const bool battered = worn.ends_with(":battered");
            ItemRecord item = items.Make(battered ? worn.substr(0, worn.size() - 9) : worn);
            const ItemType* type = items.database.GetType(item.type);
            if (type == nullptr)
                return false;
            if (battered)
                item.count = item.count * 3 / 4;
            being.inventory.equipment[type->itemClass == kItemWeapon ? kSlotWeapon : kSlotBody] = item;
        }
        int x = 0;
        for (const std::string& name : v.bag) {
            DynArray<BagEntry>& bag = being.inventory.bag;
            const ItemRecord item = items.Make(name);
            if (item.IsEmpty() || !bag.InsertRange(bag.count, 1))
                return false;
            bag.data[bag.count - 1].item = item;
            bag.data[bag.count - 1].x = x++;
            bag.data[bag.count - 1].y = 0;
        }
        for (size_t slot = 0; slot < v.belt.size() && slot < size_t(kBeltSlots); ++slot) {
            BeltEntry& belt = being.inventory.belt[slot];
            belt.kind = uint8_t(v.belt[slot].kind);
            belt.value = v.belt[slot].value;
            if (belt.kind == kBeltItem && (belt.item = items.Make(v.belt[slot].item)).IsEmpty())
                return false;
        }
        being.money = v.money;
    }
    being.health = being.GetAttribute(kAttrMaxHealth);
    being.mana = being.GetAttribute(kAttrMaxMana);
    being.stamina = being.GetAttribute(kAttrMaxStamina);
    ByteBuffer bytes;
    if (!WriteBeingBlob(being, kBlobWithoutPath, bytes))
        return false;
    out->assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    return true;
}

} // namespace

const std::vector<DemoVeteran>& DemoVeterans()
{
    static const std::vector<DemoVeteran> veterans = MakeVeterans();
    return veterans;
}

bool AddDemoVeterans(DemoSet& set, std::string* error)
{
    Items items;
    int hour = 12;
    for (const DemoVeteran& v : DemoVeterans()) {
        auto fail = [&](const std::string& why) {
            if (error)
                *error = "the save " + v.saveName + ": " + why;
            return false;
        };
        SaveRecord record;
        record.invincible = false;
        record.timerSave = false;
        record.playerType = v.playerClass;
        record.gameType = 0;
        record.difficulty = 1;
        record.fame = 0;
        record.gameTime = kGameTime;
        record.rulesTime = kGameTime / 1000;
        SavedCharacterInfo self;
        std::snprintf(self.levelName, sizeof self.levelName, "%s", kCryptLevelName);
        std::snprintf(self.levelFileName, sizeof self.levelFileName, "%s_pri", kCryptGraphics);
        self.x = kVeteranX, self.y = kVeteranY, self.direction = kVeteranFacing, self.fileid = 0;
        record.characters.push_back(self);
        std::vector<kit::ArchiveFile> entries;
        std::string blob, why;
        CharAttributes checked;
        int attributePoints = 0, skillPoints = 0;
        if (!Attributes(v, &checked, &attributePoints, &skillPoints, &why))
            return fail("no player could have made its character: " + why);
        if (!Blob(items, v, false, &blob))
            return fail("its character can't be written");
        entries.push_back({"Being_0.stt", blob});
        if (!v.companionName.empty()) {
            SavedCharacterInfo companion = self;
            companion.x = kCompanionX, companion.y = kCompanionY, companion.fileid = 1;
            record.characters.push_back(companion);
            if (!Blob(items, v, true, &blob))
                return fail("its companion can't be written");
            entries.push_back({"Being_1.stt", blob});
        }
        const std::u16string text = savefile::WriteMainRecord(record);
        std::string bytes;
        for (char16_t c : text) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        entries.push_back({savefile::kMainRecordName, bytes});

        // The save's folder: written loose beside the data, as the game writes
        // one (the archive, then info.dat with the time and level shown on
        // the Load page; the priest's is the newest).
        const std::string folder = std::string(kDemoSavesFolder) + "\\" + v.saveName;
        std::string archiveError;
        std::error_code made;
        std::filesystem::create_directories(set.LoosePath(folder), made);
        if (!kit::WriteArchive(set.LoosePath(folder + "\\" + savefile::kArchiveName), entries, &archiveError))
            return fail(archiveError);
        SYSTEMTIME time{};
        time.wYear = 2001, time.wMonth = 5, time.wDay = 12, time.wDayOfWeek = 6, time.wHour = WORD(hour--);
        const std::vector<uint8_t> info = savefile::MakeInfo(time, kCryptLevelName);
        if (!set.WriteLoose(folder + "\\" + savefile::kInfoName, std::string(info.begin(), info.end()), error))
            return false;
    }
    return true;
}

} // namespace demo
