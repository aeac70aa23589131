// The reach table's rows of locks and keys, the crypt's chest, fame and a
// second temper for persuasion (DemoReach.h): the strongbox and the
// drillmaster's cellar in the hills, the chest by the crypt's north wall,
// and the village elder.
#include <algorithm>
#include <string>

#include "app/Application.h"
#include "tests/app/demoreach/DemoReach.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/demo/locks/DemoLocks.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/map/Map.h"

namespace {

using demoreach::Demo;

// Registers, at start-up, rows whose claims rest on the demo's data: none names a play-through in
// the field for it, so the table lists them as not yet walked. Each check reads what its rule
// needs from the level maps, character types, quests, dialogues and texts, and returns the first
// thing missing or an empty text. Find reads a map afresh from its file for each question, while
// the other lookups use what the started game already holds. The checks tie values together, such
// as a lock to its key, instead of repeating the demo's numbers.
constexpr const char* kElder = "elder";
constexpr const char* kHuntress = "hunter";
constexpr const char* kThief = "player_zlodej";
constexpr int kStartFame = 1; // the game's fame before any quest

// The map object of that name in the level's map, and the map's script of
// that name as 8-bit text ("" when missing).
struct Placed {
    bool found = false;
    int kind = -1;
    uint32_t state = 0;
    std::string script;
    std::string openSound;
};

Placed Find(const char* npGraphics, const char* npName)
{
    // An unreadable map and a missing object both come back as found == false with kind -1, so
    // callers need to test for one case only.
    Placed out;
    Map map;
    if (!map.Load((std::string("graphics\\") + npGraphics + "_pri.map").c_str()))
        return out;
    // The search starts at 1, so entry 0 is never matched. It does not stop at a match: of two
    // objects with one name the later gives kind, state and sound, and their scripts are joined.
    for (uint32_t i = 1; i < map.objects.count; ++i) {
        const IAObj& object = map.objects.data[i];
        if (std::string(object.name) != npName)
            continue;
        out.found = true;
        out.kind = object.GetKind();
        out.state = object.state;
        out.openSound = object.sounds[0];
        // An object that names no script is treated like one whose script is not found: both leave
        // the text empty.
        const int script = object.scriptName[0] ? map.FindScript(object.scriptName) : -1;
        if (script >= 0)
            for (char16_t c : map.scripts.data[script].text)
                out.script += c < 0x80 ? char(c) : '?';
    }
    return out;
}

// One state word holds several values: the lock in the bits under the mask, the difficulty in bits
// 16 to 23, and flags such as kOpen. A state of 0x00280000 has difficulty 40.
int LockOf(const Placed& p) { return int(p.state & IAObj::kStateValueMask); }
int DifficultyOf(const Placed& p) { return int((p.state >> 16) & 0xFF); }

// The key item that fits the lock (null when none does).
const ItemType* KeyFor(Demo& demo, int lock)
{
    // The first fitting type wins. The null and item class tests come before key.value, so only
    // keys are compared with the lock.
    const ItemDatabase& items = *demo.app.items;
    for (int t = 0; t < items.GetTypeCount(); ++t)
        if (const ItemType* type = items.GetType(t); type && type->itemClass == kItemKey && type->key.value == lock)
            return type;
    return nullptr;
}

// The fame the quests of the given size bring (minor 1, mid 2, major 3).
int QuestFame(const std::u16string& size) { return size == u"major" ? 3 : size == u"mid" ? 2 : 1; }

// The popularity a coin of `coin` adds under a temper (its chance for money,
// at most 10).
int CoinGain(const CharType& type, long coin)
{
    // Indexed by the low two bits of the temper. A coin of 100 is divided by 6, 5, 4 or 5 and
    // gains 16, 20, 25 or 20, so tempers 1 and 3 gain alike. Entries must stay at 10 or less to
    // keep the divisor above zero.
    static const int kMoneyChance[4] = {5, 6, 7, 6};
    return int(coin) / (11 - kMoneyChance[type.attribs.ArchType & 3]);
}

const demoreach::Rows kRows{
    {"a locked door refuses whoever has no key (\"DoorLocked\"); its key opens it and is used up",
     "the drillmaster's cellar door and the cellar key the strongbox hands over (the lockedout and locks "
     "play-throughs)",
     [](Demo& demo) {
         const Placed door = Find(demo::kHillbrandtGraphics, demo::kCellarDoorName);
         if (!door.found || door.kind != IAObj::kDoor || (door.state & IAObj::kOpen) != 0)
             return std::string("no shut cellar door in the hills");
         // A difficulty of 0 together with a lock above 1 is what the check takes for a lock that
         // gives way to its key alone.
         if (LockOf(door) <= 1 || DifficultyOf(door) != 0)
             return std::string("the cellar door's lock is not one only its key opens");
         const ItemType* key = KeyFor(demo, LockOf(door));
         // One use is what makes the key vanish after opening the door, the second half of the
         // rule.
         if (key == nullptr || key->key.MaxUses != 1)
             return std::string("no key of one use fits the cellar door");
         const Placed box = Find(demo::kHillbrandtGraphics, demo::kStrongboxName);
         // The script is searched for the literal statement with the key's own name, so renaming
         // the key in the item data alone breaks the row.
         if (box.script.find(std::string("givenewitem ") + key->name) == std::string::npos)
             return std::string("the strongbox does not hand over the cellar key");
         return demo.Text("DoorLocked").empty() ? std::string("no DoorLocked text") : std::string();
     }},
    {"a lock picked by a thief (\"LockPickSucceeded\") after a try below its difficulty (\"ChestLocked\")",
     "the traveller's strongbox and a new thief before and after the drillmaster's lessons (the locks "
     "play-through; the lockedout play-through's priest has no skill to try)",
     [](Demo& demo) {
         const Placed box = Find(demo::kHillbrandtGraphics, demo::kStrongboxName);
         if (!box.found || box.kind != IAObj::kChest)
             return std::string("no strongbox in the hills");
         // A fitting key would offer a way round the skill, so none may exist for this lock.
         if (LockOf(box) <= 1 || KeyFor(demo, LockOf(box)) != nullptr)
             return std::string("the strongbox's lock is not one for a thief alone");
         // A new thief's level in Locks and traps, and what the lessons'
         // skill points buy of it.
         const CharType* thief = demo.Type(kThief);
         if (thief == nullptr)
             return std::string("no thief type");
         // The skills array starts at the first skill, so an id must be made relative to
         // kFirstSkillId before it is used as an index.
         const int points = thief->attribs.skills[kSkillThieving - kFirstSkillId].points;
         const int start = GetSkillLevelFromPoints(points);
         const long lessons = demo.StatementValue("trainer", "addskillpts");
         // The first try has to fail: with a difficulty equal to the starting level the thief
         // would already succeed.
         if (DifficultyOf(box) <= start)
             return std::string("a new thief picks the strongbox at once");
         // Only the missing points count. If the difficulty took 30 points and the thief began
         // with 10, the lessons would have to give at least 20. Without an addskillpts statement,
         // lessons is -1 and covers nothing.
         if (Being::SkillPointsForLevel(DifficultyOf(box)) - points > lessons)
             return std::string("the drillmaster's knack does not buy the strongbox's difficulty");
         for (const char* text : {"ChestLocked", "LockPickSucceeded"})
             if (demo.Text(text).empty())
                 return std::string("no ") + text + " text";
         return std::string();
     }},
    {"a closed chest drawn shut, opened by a click, its trap disarmed or set off",
     "the crypt's chest by the north wall (the chest play-through: the thief disarms, the paladin sets off)",
     [](Demo& demo) {
         const Placed chest = Find(demo::kCryptGraphics, demo::kCryptChestName);
         if (!chest.found || chest.kind != IAObj::kChest || (chest.state & IAObj::kOpen) != 0)
             return std::string("no shut chest in the crypt");
         return chest.openSound.empty() ? std::string("the chest opens without a sound") : std::string();
     }},
    {"popularity follows alignment once the game's fame reaches a being's Cognizance",
     "the village elder, before the wolf's quest and after it (the journey play-through)",
     [](Demo& demo) {
         const CharType* elder = demo.Type(kElder);
         if (elder == nullptr)
             return std::string("no elder");
         // A minor wolf quest lifts the fame from 1 to 2, so the elder's Cognizance would have to
         // be exactly 2; a major one lifts it to 4 and allows 2 to 4. Without the quest no value
         // passes both tests below.
         int fame = kStartFame;
         for (const kit::KitQuest& quest : demo::DemoQuests())
             if (quest.id == u"wolf")
                 fame += QuestFame(quest.size);
         if (elder->attribs.Cognizance <= kStartFame)
             return std::string("alignments count for the elder from the start");
         if (elder->attribs.Cognizance > fame)
             return std::string("the wolf's quest does not reach the elder's Cognizance");
         return std::string();
     }},
    {"persuasion by coin on a second temper (\"pers_money\")",
     "the village elder's gift (the gift play-through), beside the huntress's coin",
     [](Demo& demo) {
         const CharType* elder = demo.Type(kElder);
         const CharType* huntress = demo.Type(kHuntress);
         if (elder == nullptr || huntress == nullptr)
             return std::string("no elder or huntress");
         const long coin = demo.StatementValue(kElder, "pers_money");
         if (coin != demo::kDemoElderGift)
             return "the elder's pers_money pays " + std::to_string(coin);
         // Different tempers are not enough, since two of them can gain the same from a coin; the
         // comparison of gains after this settles it.
         if (elder->attribs.ArchType == huntress->attribs.ArchType)
             return std::string("the elder's temper is the huntress's");
         if (CoinGain(*elder, coin) == CoinGain(*huntress, coin))
             return std::string("the gift gains as much under either temper");
         return std::string();
     }},
};

} // namespace
