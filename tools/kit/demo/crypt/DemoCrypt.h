// The old crypt in the hills (the level "crypt", reached by a waymark west of
// where a new character starts in "hillbrandt") and the wayside shrine before
// it: what the demo offers a character past the first rank of magic, and the
// veterans who come to it.
//
//   DemoCrypt.cpp     the level: its ground of the hills, the crypt's walls,
//                     its chest, its dead, its six traps (one of each effect
//                     kind: fire, poison, freezing, alarm, lightning, falling
//                     stones), the shrine's keeper and the waymark back;
//   DemoCryptGfx.cpp  the pictures of the crypt and the shrine, the graphics
//                     of the crypt's beings and of those two spells call up,
//                     the projectiles of the traps and of the seals, and the
//                     sounds;
//   DemoCryptTalk.cpp the keeper's dialogue, which opens the shrine's trade
//                     in seals, books and scrolls, and the squires';
//   DemoVeterans.cpp  three veterans, one of each class at the highest rank
//                     of magic its class allows, as saved games of the demo
//                     beside the data ("saves\<name>\save.npk", "info.dat"):
//                     scripts/install-demo-saves.sh offers them on the Load
//                     page.
#pragma once

#include <string>
#include <vector>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/world/MapWriter.h"

namespace demo {

constexpr const char* kCryptLevelName = "crypt";
constexpr const char* kCryptGraphics = "demo_crypt";
constexpr int kCryptWidth = 3840, kCryptHeight = 2880;
// The crypt's yard inside its walls; the way in is a gap in the south wall.
constexpr mapkit::Rect kCryptYard{1088, 1120, 1984, 1728};
constexpr mapkit::Rect kCryptGate{1472, 1696, 1600, 1728};
// Where the veterans stand when their save is loaded: on the path below the
// gap, facing it (up); a veteran's companion stands beside.
constexpr int kVeteranX = 1536, kVeteranY = 1872, kVeteranFacing = 2;
constexpr int kCompanionX = 1440, kCompanionY = 1904;
// The waymark on the road east of the shrine, back to the hills, and where
// the hills' waymark puts its travellers here: beside it, facing west.
constexpr const char* kCryptExitName = "road to the hills";
constexpr mapkit::Rect kCryptExit{3008, 2128, 3056, 2160};
constexpr int kCryptArrivalX = 2920, kCryptArrivalY = 2176, kCryptArrivalFacing = 0;

// The traps of the crypt by id: each names its effect kind (the low bits of
// its flags).
enum CryptTrap {
    kTrapGate = 10,     // fire: a dart from the gate's post at whoever steps into the gap
    kTrapFrost = 11,    // freezing: a shard flies to a fixed point of the west aisle
    kTrapChest = 12,    // lightning: on the chest, fired by opening it
    kTrapDust = 13,     // poison: grave dust bursts at the feet of whoever steps there
    kTrapBell = 14,     // alarm: a bell shows and rings, nothing flies
    kTrapStones = 15,   // falling stones: rubble shows and stones fall from the north wall
};
// The scene objects two traps show when they fire.
constexpr const char* kCryptBellName = "crypt bell";
constexpr const char* kCryptRubbleName = "crypt rubble";
constexpr const char* kCryptChestName = "crypt chest";
// The chest's sound as it opens ("Audio\Environment\<name>.wav").
constexpr const char* kCryptChestSound = "crypt_chest_open";

// The level: its scene, map, path sectors and level map.
bool AddDemoCryptLevel(DemoSet& set, std::string* error);
// The pictures of the crypt's and the shrine's props.
void PackCryptPictures(DemoSet& set);

// The pictures, graphics, projectiles, sounds and dialogues of the crypt
// (DemoCryptGfx.cpp, DemoCryptTalk.cpp) and the veterans' saves
// (DemoVeterans.cpp).
bool AddDemoCrypt(DemoSet& set, std::string* error);
bool AddDemoCryptDialogues(DemoSet& set, std::string* error);
bool AddDemoVeterans(DemoSet& set, std::string* error);

// ---- the veterans ----------------------------------------------------------------------------

// The folder under the data folder that holds the demo's saves.
constexpr const char* kDemoSavesFolder = "saves";

// One belt slot of a veteran: a spell or a skill by number, or an item by
// its type's name.
struct DemoBeltSlot {
    int kind = 0; // BeltKind: 1 item, 2 spell, 3 skill
    int value = 0;
    std::string item;
};
// One veteran: its save's name (as the Load page lists it), its class
// (0 priest, 1 paladin, 2 thief) and character type, its name, character
// level, base attributes, raw skill points (skills 70..102), the spells it
// knows, its belt, worn items, items in the bag and money, and the name of
// the squire who follows it.
// A veteran is a character a player could have made: its class's
// attributes with the 25 points of creation (each attribute at most 10 above
// its base) and the books its class takes then, its levels' points (4
// attribute and 4 skill points a level), the drillmaster's 8 skill points,
// the elixir's attribute point and a point for each school book it read,
// spent within its class's maxima. `atts` and `skillPoints` are what it has
// then (a skill's raw points; 0 for every skill it never learnt); the points
// it did not spend stay in its pools.
struct DemoVeteran {
    std::string saveName;
    int playerClass = 0;
    std::string charType;
    std::string name;
    int level = 1;
    int atts[5] = {};
    int skillPoints[33] = {};
    std::vector<int> creationBooks; // schools (skill ids) taken at creation
    std::vector<int> schoolBooks;   // schools learnt from the demo's books
    bool trained = true;            // the drillmaster's 8 skill points
    bool elixir = true;             // the herb trader's elixir: a point for good
    std::vector<int> spells;
    std::vector<DemoBeltSlot> belt;
    std::vector<std::string> worn;
    std::vector<std::string> bag;
    int money = 0;
    std::string companionName;
};
const std::vector<DemoVeteran>& DemoVeterans();

} // namespace demo
