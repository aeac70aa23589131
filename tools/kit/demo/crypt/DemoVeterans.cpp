// The demo's own saved games: three veterans, one of each class, standing
// before the old crypt (the level "crypt"), each at the highest rank of magic its class
// allows (a school's rank needs a skill level of 6, 11 or 16, a character
// level of 15, 35 or 45 and an intelligence of 18, 38 or 60, and the class
// caps the skill level: the paladin's at 10, so rank 2; the thief's at 15,
// so rank 3; the priest's at 20, so rank 4). Each knows Body Ward, whose
// ward grows with the rank, Expulsion and Transsubstance against the crypt's
// dead and the hell dogs of Liber Luc; the paladin and the thief carry a
// seal of each kind on their belts, the priest (whose layered graphics cast
// no seal) Holy Ground, Resurrection, Invisibility and Levitation; the thief
// disarms traps. A squire follows each of them.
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
    kSimonie = 17, kInvisibility = 27, kBodyWard = 33, kExpulsion = 37, kBless = 40, kHealingTouch = 43,
    kHolyLand = 47, kTranssubstance = 48, kResurrection = 49, kLevitate = 64,
};

DemoBeltSlot SpellSlot(int spell) { return {kBeltSpell, spell, {}}; }
DemoBeltSlot SkillSlot(int skill) { return {kBeltSkill, skill, {}}; }
DemoBeltSlot ItemSlot(const char* item) { return {kBeltItem, 0, item}; }

std::vector<DemoVeteran> MakeVeterans()
{
    std::vector<DemoVeteran> veterans;
    auto level = [](DemoVeteran& v, int skill, int skillLevel) { v.skillPoints[skill - kTheologia] = Being::SkillPointsForLevel(skillLevel); };

    DemoVeteran priest;
    priest.saveName = "Veteran_priest";
    priest.playerClass = 0;
    priest.charType = "player_knez";
    priest.name = "Brother Aldo";
    priest.level = 45;
    const int priestAtts[5] = {20, 16, 40, 70, 16};
    std::copy(std::begin(priestAtts), std::end(priestAtts), priest.atts);
    for (int school : {kTheologia, kAdversum, kDiquis, kDirectorium, kLiberLuc})
        level(priest, school, 20);
    level(priest, kFightShort, 8);
    level(priest, kFightLong, 5);
    level(priest, kArmour, 5);
    level(priest, kPerception, 8);
    level(priest, kIdentification, 8);
    level(priest, kSaint, 10);
    level(priest, kFlagellant, 6);
    level(priest, kAlchemy, 6);
    priest.spells = {kSimonie, kInvisibility, kBodyWard, kExpulsion, kBless, kHealingTouch, kHolyLand, kTranssubstance,
                     kResurrection, kLevitate};
    priest.belt = {SpellSlot(kBodyWard),  SpellSlot(kHealingTouch), SpellSlot(kBless),
                   SpellSlot(kExpulsion), SpellSlot(kHolyLand),     SpellSlot(kTranssubstance),
                   SpellSlot(kSimonie),   SpellSlot(kResurrection), SpellSlot(kInvisibility),
                   SpellSlot(kLevitate)};
    priest.worn = {"jerkin_leather", "dagger"};
    priest.bag = {"flask_health", "flask_health", "flask_mana"};
    priest.money = 600;
    priest.companionName = "Tobin";
    veterans.push_back(priest);

    DemoVeteran paladin;
    paladin.saveName = "Veteran_paladin";
    paladin.playerClass = 1;
    paladin.charType = "player_paladin";
    paladin.name = "Sir Bertrand";
    paladin.level = 20;
    const int paladinAtts[5] = {40, 20, 36, 70, 16};
    std::copy(std::begin(paladinAtts), std::end(paladinAtts), paladin.atts);
    for (int school : {kTheologia, kAdversum, kLiberLuc})
        level(paladin, school, 10);
    level(paladin, kFightShort, 15);
    level(paladin, kFightLong, 8);
    level(paladin, kArmour, 15);
    level(paladin, kPerception, 6);
    level(paladin, kIdentification, 5);
    level(paladin, kShield, 8);
    level(paladin, kPersistence, 8);
    level(paladin, kHolyProtection, 6);
    paladin.spells = {kSimonie, kBodyWard, kExpulsion, kTranssubstance};
    paladin.belt = {SpellSlot(kBodyWard), ItemSlot("seal_ward"), ItemSlot("seal_chain"), SpellSlot(kExpulsion),
                    SpellSlot(kTranssubstance), SpellSlot(kSimonie)};
    paladin.worn = {"jerkin_leather", "sword_short"};
    paladin.bag = {"flask_health", "flask_health", "flask_mana"};
    paladin.money = 400;
    paladin.companionName = "Wat";
    veterans.push_back(paladin);

    DemoVeteran thief;
    thief.saveName = "Veteran_thief";
    thief.playerClass = 2;
    thief.charType = "player_zlodej";
    thief.name = "Nell Quickfingers";
    thief.level = 35;
    const int thiefAtts[5] = {14, 40, 40, 70, 24};
    std::copy(std::begin(thiefAtts), std::end(thiefAtts), thief.atts);
    for (int school : {kTheologia, kAdversum, kLiberLuc})
        level(thief, school, 15);
    level(thief, kFightShort, 10);
    level(thief, kFightLong, 12);
    level(thief, kArmour, 5);
    level(thief, kPerception, 12);
    level(thief, kIdentification, 10);
    level(thief, kThieving, 15);
    level(thief, kSteal, 10);
    level(thief, kDiscreetness, 8);
    level(thief, kAmbush, 8);
    thief.spells = {kSimonie, kBodyWard, kExpulsion, kTranssubstance};
    thief.belt = {SpellSlot(kBodyWard),       ItemSlot("seal_ward"), ItemSlot("seal_chain"), SpellSlot(kExpulsion),
                  SpellSlot(kTranssubstance), SpellSlot(kSimonie),   SkillSlot(kThieving)};
    thief.worn = {"jerkin_leather", "dagger"};
    thief.bag = {"flask_health", "flask_health", "flask_mana"};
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
    // the type's full quantity; a standard potion holds its ingredient.
    ItemRecord Make(const std::string& name)
    {
        ItemRecord item;
        const int type = database.FindType(name.c_str());
        if (type < 0 || !database.CreateItem(item, type, kCreatePlain | kCreateStandardPotion))
            return ItemRecord();
        item.SetQuality(0);
        item.flags = uint8_t((item.flags & ~kItemCursed) | kItemIdentified);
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

// The veteran's block: its type's, with its level and the experience that
// brought it there, its attributes, skills (none below its type's) and spells.
CharAttributes Attributes(const DemoVeteran& v)
{
    static const char16_t* const kClassNames[3] = {u"priest", u"paladin", u"thief"};
    CharAttributes a = TypeAttributes(v.charType, kClassNames[v.playerClass]);
    for (int i = 0; i < kBaseAttributeCount; ++i)
        a.atts[i] = v.atts[i];
    a.level = v.level;
    a.experience = RulesEngine().GetExperienceForLevel(-1, -1, v.level);
    for (int s = 0; s < kSkillCount; ++s)
        a.skills[s].points = uint8_t(std::max<int>(a.skills[s].points, v.skillPoints[s]));
    for (int spell : v.spells)
        a.SpellsFlags[spell] = 1;
    return a;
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
        being.attribs = Attributes(v);
        std::snprintf(being.name, sizeof being.name, "%s", v.name.c_str());
        being.playerSlot = 0;
        being.partyLeader = 0;
        for (const std::string& worn : v.worn) {
            ItemRecord item = items.Make(worn);
            const ItemType* type = items.database.GetType(item.type);
            if (type == nullptr)
                return false;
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
        std::string blob;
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
