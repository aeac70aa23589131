// The reach table's rows of magic past the first rank, Liber Luc, the seals,
// the holy creatures, the beings two spells call up, the party forms of
// spells and the traps of every kind (DemoReach.h): the old crypt and its
// shrine, walked by the veterans of each class offered on the Load page
// (the crypt, chest, shrine, raise and traps play-throughs), and the spells
// two of them cast on the road to the hills (the mixing and spells
// play-throughs); their data checks load the veterans as that page loads them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "rules/RulesEngine.h"
#include "rules/magic/Spells.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/demoreach/DemoReach.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

using demoreach::Demo;
using demoreach::Kept;

// Registers the magic, seal and trap rows, most of which pair a play-through's checkpoints with a
// check of the loaded demo data. The checks run later, against a started game: Veterans loads the
// demo's saves through that game one after another, and Read copies what each save holds into a
// Veteran. AVeteran and the helpers built on it then ask whether some veteran can do what a row
// claims, while Offered answers for wares and placed items. Loading changes the state of the
// running game, and its result is kept for as long as the same application is asked about.
constexpr uint32_t kUndead = 1u << 3;
// The top bit of the word, hence the unsigned constant here and the cast of abils to uint32_t
// where it is tested.
constexpr uint32_t kDemon = 1u << 31;

// A veteran as its save loads: its class, what it knows and can pay for,
// its party, and the level it stands in with that level's traps, spawns and
// the scene objects they name.
struct Veteran {
    std::string save;
    // Stays -1 when the save did not yield the expected character, so such a veteran matches no
    // class.
    int playerClass = -1;
    int level = 0;
    int rank[7] = {};        // rank in each school
    // The lower of the skill's value and the class's limit: a value of 18 under a limit of 15
    // counts as 15.
    int schoolLevel[7] = {}; // level in each school (class-capped for the rank)
    std::set<int> spells;
    // Filled together with spells, so every spell in that set has a cost here.
    std::map<int, int> manaCost; // of each spell it knows
    int maxMana = 0;
    int perception = 0; // the party's
    int thieving = 0, thievingRank = 0;
    std::vector<std::string> party; // the types of its companions
    std::string levelName;
    std::vector<MapTrap> traps;
    // The ids tie an object to an entry of traps, which is how a trapped chest is matched with
    // what it fires.
    std::vector<std::pair<std::string, uint32_t>> trapped; // name and trap id of each marked object with a trap
    std::vector<std::string> spawns;                       // character types
    // Only nodes that start hidden are kept, since a node already in view could not show that its
    // trap fired.
    std::set<std::string> hiddenNodes;                     // scene nodes a trap shows, hidden at load
};

// Gathers plain copies, because the game goes on to load the next save while these records are
// still in use. On failure the record carries the save's name and defaults only: it still counts
// as a veteran but knows no spell and has no traps, so it satisfies no row.
Veteran Read(Game& game, RulesEngine& rules, const demo::DemoVeteran& v)
{
    Veteran out;
    out.save = v.saveName;
    const int slot = game.GetLocalPlayerLevelIndex(), index = game.GetLocalPlayerBeingIndex();
    Level* level = game.GetLevel(slot);
    Being* me = level != nullptr ? level->GetBeing(index) : nullptr;
    // The name is compared because a load that did not take effect could leave the previous
    // veteran in the game, who would then be recorded under this save.
    if (me == nullptr || level->map == nullptr || v.name != me->name)
        return out;
    out.playerClass = game.playerMainType;
    out.level = me->attribs.level;
    for (int school = 0; school < 7; ++school) {
        out.rank[school] = me->GetSkillRank(kFirstSkillId + school);
        out.schoolLevel[school] =
            std::min(me->GetAttribute(kFirstSkillId + school), me->GetClassMaxSkillLevel(kFirstSkillId + school));
    }
    for (int spell = 0; spell < kSpellCount; ++spell) {
        SpellInfo info;
        // Bit 0 of the flag marks a known spell. The spell is recorded only when the rules can
        // also work out its cost for this caster, so a failed lookup counts as not knowing it.
        if ((me->attribs.SpellsFlags[spell] & 1) && rules.GetSpellInfo(slot, index, spell, nullptr, &info)) {
            out.spells.insert(spell);
            out.manaCost[spell] = info.manaCost;
        }
    }
    out.maxMana = me->GetAttribute(kAttrMaxMana);
    out.perception = me->GetPartyPerception();
    out.thieving = me->GetAttribute(kSkillThieving);
    out.thievingRank = me->GetSkillRank(kSkillThieving);
    // The player slots come first and are skipped; a companion is any later being that has the
    // local player as its leader.
    for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
        if (Being* b = level->GetBeing(i); b != nullptr && b->partyLeader == game.localPlayerSlot)
            out.party.push_back(b->attribs.name);
    out.levelName = level->name;
    for (const MapTrap& trap : level->map->traps)
        out.traps.push_back(trap);
    for (const IAObj& object : level->map->objects)
        if (object.trapId != -1 && object.mark != 0)
            out.trapped.emplace_back(object.name, uint32_t(object.trapId));
    for (const BeingSpawn& spawn : level->map->spawns)
        out.spawns.push_back(spawn.charType);
    // Looked up while the save's scene is loaded, and after the updates that follow the load: a
    // node shown by then is not counted as hidden.
    for (const MapTrap& trap : level->map->traps)
        if (trap.animation[0] != 0 && level->scene != nullptr && level->scene->root != nullptr)
            if (TileGfx* node = level->scene->root->FindByName(trap.animation, true); node && !node->IsShown())
                out.hiddenNodes.insert(trap.animation);
    return out;
}

// The veterans, each loaded as the Load page loads its save (the demo's
// saves copied into the save folder, the save chosen, Load): read once per
// started game.
const std::vector<Veteran>& Veterans(Demo& demo)
{
    // The result belongs to one application, told by its address. Another application makes the
    // list be read again, which also replaces the contents of the reference handed out earlier.
    static const Application* loadedFor = nullptr;
    static std::vector<Veteran> veterans;
    if (loadedFor == &demo.app)
        return veterans;
    // Set before anything can fail, so a failed attempt is remembered too: later checks get the
    // same empty or short list without loading again.
    loadedFor = &demo.app;
    veterans.clear();
    Game* game = demo.app.game;
    // The save folder is found through this variable, so without it no save can be placed and the
    // list stays empty.
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (game == nullptr || demo.app.rules == nullptr || documents == nullptr)
        return veterans;
    namespace fs = std::filesystem;
    const fs::path root = fs::path(documents) / "Tarrowmere_SaveGames";
    // Passing an error code keeps the file calls from throwing. It is not looked at here: a save
    // that was not copied shows up as a missing entry in the game's list.
    std::error_code failed;
    fs::create_directories(root, failed);
    // Files already in the save folder are kept, so a save of the same name there is the one
    // loaded.
    fs::copy(demo::kDemoSavesFolder, root, fs::copy_options::recursive | fs::copy_options::skip_existing, failed);
    for (const demo::DemoVeteran& v : demo::DemoVeterans()) {
        game->RefreshSaveLoadMenu();
        // Cleared for each veteran so that a save missing from the list is noticed, and the
        // previous choice is not loaded a second time.
        game->selectedSave = -1;
        for (uint32_t i = 0; i < game->saveList.count; ++i)
            if (v.saveName == game->saveList.data[i].folderName)
                game->selectedSave = int32_t(i);
        // Leaving a veteran out makes the list shorter than the demo's own, which AVeteran reports
        // by comparing the two sizes.
        if (game->selectedSave < 0)
            continue;
        game->SetState(Game::kLoadSelected, false);
        // The load gets three updates of the application before Read looks at the level and the
        // player; reading straight after SetState could still meet the old state.
        for (int i = 0; i < 3; ++i)
            demo.app.Update();
        veterans.push_back(Read(*game, *demo.app.rules, v));
    }
    return veterans;
}

// The save name of the first veteran that passes the test; what is missing
// when none does.
std::string AVeteran(Demo& demo, const std::function<bool(const Veteran&)>& test, const std::string& missing)
{
    // The first call for an application does the loading, so whichever check runs first pays for
    // it and moves the game from level to level.
    const std::vector<Veteran>& veterans = Veterans(demo);
    // Tested before any veteran is tried, so one missing save fails each check that comes through
    // here, even if another veteran would have passed.
    if (veterans.size() != demo::DemoVeterans().size())
        return "the veterans' saves are not all on the Load page";
    for (const Veteran& v : veterans)
        if (test(v))
            return std::string();
    return missing;
}

// The highest rank a class allows: its cap of the schools' level (10, 15,
// 20) meets the rank's least skill level (6, 11, 16).
std::string HighestRank(Demo& demo, int playerClass, int rank, int cap)
{
    return AVeteran(
        demo,
        [&](const Veteran& v) {
            if (v.playerClass != playerClass)
                return false;
            // Rank and level must meet in the same school, and both exactly. For class 2 a school
            // at rank 3 with level 15 passes; rank 3 at level 14 does not, nor do rank 3 and level
            // 15 in two different schools.
            for (int school = 0; school < 7; ++school)
                if (v.rank[school] == rank && v.schoolLevel[school] == cap)
                    return true;
            return false;
        },
        "no veteran of class " + std::to_string(playerClass) + " has a school at rank " + std::to_string(rank));
}

// The lookup in spells must come first, as at() throws for a spell that has no cost entry. The
// cost is held against the full mana, not against what is left at some moment.
bool KnowsAndPays(const Veteran& v, int spell) { return v.spells.count(spell) && v.manaCost.at(spell) <= v.maxMana; }

std::string WithCompanion(Demo& demo, int spell)
{
    // The same veteran must have both the spell and the company; the spell on one and a companion
    // with another prove nothing.
    return AVeteran(
        demo, [&](const Veteran& v) { return KnowsAndPays(v, spell) && !v.party.empty(); },
        "no veteran with a companion knows and pays for spell " + std::to_string(spell));
}

// The item types a trader of the demo sells, and those the demo's levels
// place.
std::vector<const ItemType*> Offered(Demo& demo)
{
    // May hold the same type several times, which does no harm to callers that only search it. The
    // pointers come from the item database, not from the maps read below, so they remain good when
    // each Map is gone.
    std::vector<const ItemType*> offered;
    ItemDatabase& items = *demo.app.items;
    for (int t = 0; t < demo.app.charTypes->GetCount(); ++t) {
        const CharType& type = *demo.app.charTypes->GetType(t);
        for (const CharTypeItem& entry : type.items) {
            const ItemType* item = items.GetType(entry.item.type);
            // The order matters: the null test guards itemClass, and the bound on itemClass guards
            // the index into ShopItems. An entry counts only with both low bits of cht_flags
            // clear, and only where bit 0 says that the trader deals in that class.
            if (type.IsTrader() && item != nullptr && (entry.cht_flags & 3) == 0 &&
                item->itemClass < kShopItemClasses && (type.ShopItems[item->itemClass] & 1))
                offered.push_back(item);
        }
    }
    for (const char* graphics : {demo::kDemoLevelGraphics, demo::kHillbrandtGraphics, demo::kCryptGraphics}) {
        Map map;
        // An unreadable map just adds nothing; the row that needed its items then reports them as
        // missing.
        if (!map.Load((std::string("graphics\\") + graphics + "_pri.map").c_str()))
            continue;
        for (const MapItem& placed : map.items)
            if (const ItemType* item = items.GetType(items.FindType(placed.name)))
                offered.push_back(item);
    }
    return offered;
}

std::string SealOfType(Demo& demo, int sealType)
{
    for (const ItemType* item : Offered(demo))
        if (item->itemClass == kItemSeal && item->seal.type == sealType)
            return std::string();
    return "no seal of type " + std::to_string(sealType) + " is sold or placed";
}

// One trap in the level of one veteran is enough. The test gets both, so it can compare the trap
// with the skill, perception or scene of the very veteran who stands near it.
std::string Trap(Demo& demo, const std::function<bool(const Veteran&, const MapTrap&)>& test)
{
    return AVeteran(
        demo,
        [&](const Veteran& v) {
            for (const MapTrap& trap : v.traps)
                if (test(v, trap))
                    return true;
            return false;
        },
        "no such trap where a veteran stands");
}

// A being of the flag's kind (undead, demon) in the veteran's level, for a
// veteran who knows and pays for the spell; below the caster's level in the
// school (twice that at rank 4) where Holy Ground kills it.
std::string Holy(Demo& demo, uint32_t bit, int spell, bool belowTheCaster)
{
    return AVeteran(
        demo,
        [&](const Veteran& v) {
            // Spell and creature have to meet in one veteran: the beings looked through next are
            // those of the level this caster stands in.
            if (!KnowsAndPays(v, spell))
                return false;
            for (const std::string& name : v.spawns) {
                const CharType* type = demo.Type(name.c_str());
                // A spawn naming an unknown type is skipped like one of the wrong kind, so the
                // search goes on to the remaining spawns.
                if (type == nullptr || (uint32_t(type->attribs.abils) & bit) == 0)
                    continue;
                // School 0 sets the limit. At level 20 and rank 4 it is 40, so a being of level 39
                // passes and one of level 40 does not; at level 15 and rank 3 it stays 15.
                const int level = v.schoolLevel[0] * (v.rank[0] == 4 ? 2 : 1);
                if (!belowTheCaster || type->attribs.level < level)
                    return true;
            }
            return false;
        },
        "no being of that kind for spell " + std::to_string(spell));
}

std::string Kind(Demo& demo, uint32_t kind)
{
    // The mask cuts the effect kind out of the flags, so other bits set there don't disturb the
    // comparison. The veteran plays no part beyond having the trap in its level.
    return Trap(demo, [kind](const Veteran&, const MapTrap& t) { return (t.flags & MapTrap::kEffectMask) == kind; });
}

// The last text of a change must appear in the later value and be absent from the earlier one, so
// it should name just what the rule does. For the ward rows that is whole-number arithmetic: 10 x
// 2 / 2 is 10, 15 x 3 / 2 is 22 with the half dropped, and 20 x 4 / 2 is 40. Several rows share a
// script, so renaming a checkpoint touches all of them.
const demoreach::Rows kRows{
    // Body Ward on the squire raises his resistance to physical harm by the
    // school's level times its rank, halved: the rank shows in the ward.
    {"a school at rank 2, the highest of class 1 (level capped at 10)",
     "Veteran_paladin's Body Ward on the squire: 10 x 2 / 2",
     "crypt@paladin",
     {{"resist.squire", "loaded", "ward", "10,0,0,0,0"}},
     [](Demo& demo) { return HighestRank(demo, 1, 2, 10); }},
    {"a school at rank 3, the highest of class 2 (level capped at 15)",
     "Veteran_thief's Body Ward on the squire: 15 x 3 / 2",
     "crypt@thief",
     {{"resist.squire", "loaded", "ward", "22,0,0,0,0"}},
     [](Demo& demo) { return HighestRank(demo, 2, 3, 15); }},
    {"a school at rank 4, the highest of class 0 (character level 45)",
     "Veteran_priest's Body Ward on the squire: 20 x 4 / 2",
     "crypt@priest",
     {{"resist.squire", "loaded", "ward", "40,0,0,0,0"}},
     [](Demo& demo) { return HighestRank(demo, 0, 4, 20); }},
    {"a spell on the belt is cast by its key and costs its mana",
     "Veteran_priest's Expulsion from belt slot 4 (each veteran pays for every spell on its belt)",
     "crypt@priest",
     {{"mana", "ward", "banished"}},
     [](Demo& demo) {
         // Each spell slot of each belt is tried, not just the slot the play-through uses, and the
         // first one its owner can't pay for is named.
         const std::vector<Veteran>& veterans = Veterans(demo);
         for (const demo::DemoVeteran& d : demo::DemoVeterans())
             for (const Veteran& v : veterans)
                 if (v.save == d.saveName)
                     for (const demo::DemoBeltSlot& slot : d.belt)
                         if (slot.kind == kBeltSpell && !KnowsAndPays(v, slot.value))
                             return d.saveName + " can't cast spell " + std::to_string(slot.value) + " from its belt";
         // A veteran that did not load finds no partner in the loops above and raises no complaint
         // there, so the numbers are compared at the end.
         return veterans.size() == demo::DemoVeterans().size() ? std::string() : std::string("a veteran did not load");
     }},
    {"a level's waymark takes the party to the level it leads to",
     "the hills' waymark to the village (the hills' path to the crypt, where the veterans stand, is another)",
     "journey",
     {{"level", "hills", "village", "village"}},
     [](Demo&) {
         // Read from the map file, so this check needs no veteran and leaves the running game as
         // it is.
         Map hills;
         if (!hills.Load((std::string("graphics\\") + demo::kHillbrandtGraphics + "_pri.map").c_str()))
             return std::string("the hills' map can't be read");
         for (const IAObj& object : hills.objects)
             if (std::strcmp(object.linkName, demo::kCryptLevelName) == 0)
                 return std::string();
         return std::string("no way from the hills to the crypt");
     }},
    {"a ware's price follows the buyer's standing with the trader: the book of Liber Luc within a veteran's purse",
     "the shrine keeper's \"book of Liber Luc\", bought by Veteran_thief with the grave fiend's gold",
     "shrine",
     {{"said", "sold", "bought", "You_pay_1047_gold."}, {"money", "gold", "bought"}},
     [](Demo& demo) {
         // Schools count from 0, so MagicType 6 is the seventh.
         for (const ItemType* item : Offered(demo))
             if (item->itemClass == kItemBookMagic && item->book.MagicType == 6)
                 return std::string();
         return std::string("no book of the seventh school is sold or placed");
     }},
    {"Liber Luc cast past its first rank", "Veteran_thief's Simonie at rank 3",
     "crypt@thief",
     {{"health.PekelnyPes", "inside", "hounds", "whole"}},
     [](Demo& demo) {
         // Rank 2 is all the data must offer, although the play-through casts at rank 3: the rule
         // only speaks of going past the first rank.
         return AVeteran(demo, [](const Veteran& v) { return v.rank[6] >= 2 && KnowsAndPays(v, 17); },
                         "no veteran casts Liber Luc at rank 2 or more");
     }},
    {"a seal of type 1: a burst of fire", "the crypt chest's \"seal_ward\" on Veteran_paladin's belt, at a skeleton",
     "crypt@paladin",
     {{"health.skeleton", "inside", "fire", "hurt"}},
     [](Demo& demo) { return SealOfType(demo, 1); }},
    {"a seal of type 4: chain lightning", "the crypt chest's \"seal_chain\" on Veteran_paladin's belt, at a skeleton",
     "crypt@paladin",
     {{"items", "fire", "chain", "(-3,2,30,4)"}},
     [](Demo& demo) { return SealOfType(demo, 4); }},
    {"spell 17 calls the hell dogs (\"PekelnyPes\") to its caster's party", "Veteran_priest's Simonie",
     "crypt@priest",
     {{"health.PekelnyPes", "inside", "hounds", "whole"}},
     [](Demo& demo) {
         // The type is looked up first, since without the creature the spell would have nothing to
         // call, whoever casts it.
         if (demo.Type("PekelnyPes") == nullptr)
             return std::string("no type PekelnyPes");
         return AVeteran(demo, [](const Veteran& v) { return KnowsAndPays(v, 17); }, "no veteran casts spell 17");
     }},
    {"spell 48 makes a creature a lamb (\"beranek\")", "Veteran_priest's Transsubstance on a skeleton of the crypt",
     "crypt@priest",
     {{"health.beranek", "inside", "lamb", "whole"}},
     [](Demo& demo) {
         if (demo.Type("beranek") == nullptr)
             return std::string("no type beranek");
         return AVeteran(
             demo,
             [&](const Veteran& v) {
                 if (!KnowsAndPays(v, 48))
                     return false;
                 for (const std::string& name : v.spawns)
                     if (const CharType* type = demo.Type(name.c_str());
                         type != nullptr && type->attribs.level < v.schoolLevel[0] + v.level)
                         return true;
                 // The limit adds the caster's own level to the level in school 0. A caster of
                 // level 45 with 20 in the school can change a creature of level 64 but not one of
                 // 65.
                 return false;
             },
             "no creature below a caster of spell 48");
     }},
    {"spell 49 raises a fallen companion", "Veteran_priest's Resurrection on his squire, fallen to the grave fiend",
     "raise",
     {{"health.squire", "fallen", "raised", "whole"}, {"portraits", "fallen", "raised", "squire"}, {"mana", "aim", "raised"}},
     [](Demo& demo) { return WithCompanion(demo, 49); }},
    // The priest's party spells take him and his squire alike: both carry
    // the spell's effect.
    {"spell 27 hides the whole party", "Veteran_priest's Invisibility, on him and his squire",
     "raise",
     {{"effects.squire", "lifted", "hidden", "27"}, {"effects.player_knez", "lifted", "hidden", "27"},
      {"mana", "lifted", "hidden"}},
     [](Demo& demo) { return WithCompanion(demo, 27); }},
    {"spell 64 lifts the whole party, aimed as at rank 3 and more",
     "Veteran_priest's Levitation (rank 3), from his book onto the belt, aimed at his squire: on him and his squire",
     "raise",
     {{"effects.squire", "loaded", "lifted", "64"}, {"effects.player_knez", "loaded", "lifted", "64"},
      {"mana", "loaded", "lifted"}},
     [](Demo& demo) {
         // All three conditions fall on one veteran: rank 3 in school 2, mana for the spell, and a
         // companion to be lifted along.
         return AVeteran(demo, [](const Veteran& v) { return KnowsAndPays(v, 64) && v.rank[2] >= 3 && !v.party.empty(); },
                         "no veteran lifts a party at rank 3");
     }},
    {"spell 37 banishes an undead below its caster", "Veteran_priest's Expulsion on a skeleton of the crypt",
     "crypt@priest",
     {{"health.skeleton", "inside", "banished", "dead"}},
     [](Demo& demo) { return Holy(demo, kUndead, 37, false); }},
    {"spell 37 on demons", "Veteran_priest's Expulsion on the grave fiend, a demon below him and his school together",
     "raise",
     {{"health.grave_fiend", "fallen", "banished", "dead"}, {"mana", "fallen", "banished"}},
     [](Demo& demo) { return Holy(demo, kDemon, 37, false); }},
    {"spell 47 wastes demons", "Veteran_priest's Holy Ground under the grave fiend",
     "crypt@priest",
     {{"health.grave_fiend", "inside", "hallowed", "hurt"}},
     [](Demo& demo) { return Holy(demo, kDemon, 47, false); }},
    {"spell 47 kills the undead below the caster", "Veteran_priest's Holy Ground under the crypt's skeletons",
     "crypt@priest",
     {{"health.skeleton", "lamb", "hallowed", "dead,dead"}},
     [](Demo& demo) { return Holy(demo, kUndead, 47, true); }},
    {"a trap aimed at a fixed point", "the crypt's frost trap, whose shard Veteran_thief walks to",
     "traps",
     {{"traps", "aisle", "shard", "11:spent"}, {"flying", "aisle", "shard", "crypt_frost:1"}},
     [](Demo& demo) { return Trap(demo, [](const Veteran&, const MapTrap& t) { return t.startX && t.targetX; }); }},
    {"a trap at the feet of whoever steps in", "the crypt's grave dust, which Veteran_thief steps into",
     "traps",
     {{"traps", "refused", "poisoned", "13:spent"}, {"afflicted", "refused", "poisoned", "poison"}},
     [](Demo& demo) {
         // A start of 0,0 stands for no fixed start, which is why the row before this one asks for
         // a startX other than 0. The projectile's name must be present, so that there is
         // something to let loose at the victim's feet.
         return Trap(demo, [](const Veteran&, const MapTrap& t) {
             return t.startX == 0 && t.startY == 0 && t.projectile[0] != 0;
         });
     }},
    {"a trap that fires shows the scene object it names", "the crypt's bell, which Veteran_priest walks into",
     "crypt@priest",
     {{"traps", "gate", "inside", "14:spent"}, {"shown", "gate", "inside", "crypt_bell"}},
     [](Demo& demo) {
         // The named node must have been hidden when the save was loaded; otherwise its being
         // shown later would be no change for the play-through to see.
         return Trap(demo, [](const Veteran& v, const MapTrap& t) { return v.hiddenNodes.count(t.animation) != 0; });
     }},
    {"a trapped object: opening it fires its trap", "the crypt's chest, opened by Veteran_paladin",
     "chest@paladin",
     {{"traps", "yard", "opened", "12:spent"}},
     [](Demo& demo) {
         // A trap counts only if a marked object in the same level carries its id, which sets it
         // apart from traps that are sprung by walking.
         return Trap(demo, [](const Veteran& v, const MapTrap& t) {
             for (const auto& [name, id] : v.trapped)
                 if (id == uint32_t(t.id))
                     return true;
             return false;
         });
     }},
    {"a trap found by a party's perception", "the crypt's frost trap, found as Veteran_priest's party comes to the gate",
     "crypt@priest",
     {{"traps", "ward", "gate", "11:found"}},
     [](Demo& demo) { return Trap(demo, [](const Veteran& v, const MapTrap& t) { return t.detection < v.perception; }); }},
    {"a trap disarmed by a thief (skill 100 at rank 2 or more): spent without firing, for experience",
     "the crypt chest's trap and Veteran_thief",
     "chest@thief",
     {{"traps", "yard", "disarmed", "12:spent"}},
     [](Demo& demo) {
         // Equality is enough here: with a skill of 100 a removal of 100 can be disarmed. The rank
         // is tested as well, since the skill alone does not satisfy the rule.
         return Trap(demo, [](const Veteran& v, const MapTrap& t) { return v.thievingRank >= 2 && t.removal <= v.thieving; });
     }},
    {"a trap above a thief's skill (\"Untrap_LowSkill\")", "the crypt's grave dust and Veteran_thief",
     "traps",
     {{"told", "inside", "refused", "This_trap_is_beyond_your_skill."}, Kept("exp", "inside", "refused")},
     [](Demo& demo) {
         // The counterpart of the disarming row: at a skill of 100 this takes a removal of 101 or
         // more. The demo needs a trap on either side of the thief's skill for both rows to hold.
         return Trap(demo, [](const Veteran& v, const MapTrap& t) { return v.thievingRank >= 2 && t.removal > v.thieving; });
     }},
    {"a trap of effect kind 0 burns whoever it strikes", "the village well's arrow, across the priest's way to the well",
     "trade",
     {{"health", "start", "trap"}}},
    {"a trap of effect kind 1 poisons", "the crypt's grave dust, which Veteran_thief steps into",
     "traps",
     {{"afflicted", "refused", "poisoned", "poison:8"}, {"said", "refused", "poisoned", "You_are_poisoned."}},
     [](Demo& demo) { return Kind(demo, 1); }},
    {"a trap of effect kind 2 freezes", "the crypt's frost shard, at Veteran_thief where it bursts",
     "traps",
     {{"afflicted", "shard", "frozen", "slow:70"}, {"health", "shard", "frozen"}, {"afflicted", "frozen", "thawed"}},
     [](Demo& demo) { return Kind(demo, 2); }},
    {"a trap of kind 3 takes no effect of its own: it shows its picture and sounds",
     "the crypt's bell, which Veteran_priest walks into",
     "crypt@priest",
     {{"traps", "gate", "inside", "14:spent"}, {"shown", "gate", "inside", "crypt_bell"}},
     [](Demo& demo) { return Kind(demo, 3); }},
    {"a trap of effect kind 4 strikes with lightning", "the crypt chest's spark, set off by Veteran_paladin",
     "chest@paladin",
     {{"health", "opened", "closed"}},
     [](Demo& demo) { return Kind(demo, 4); }},
    {"a trap of kind 5 takes no effect of its own: it shows its picture and sounds",
     "the crypt's rubble before the chest, which Veteran_paladin walks into",
     "chest@paladin",
     {{"traps", "yard", "opened", "15:spent"}},
     [](Demo& demo) { return Kind(demo, 5); }},
    // The shrine's seals, each cast by Veteran_thief at the crypt's dead:
    // the projectiles in flight by the names its type gives them, and the
    // marks they leave.
    {"a seal of type 0: a ball of fire", "the shrine's \"seal_fire\" at the grave fiend",
     "shrine",
     {{"flying", "slowed", "fire", "fireball:1"}},
     [](Demo& demo) { return SealOfType(demo, 0); }},
    {"a seal of type 2: five flames in a fan, the first to strike marks its foe (kind 32) and the others pass it by",
     "the shrine's \"seal_fan\" at a skeleton",
     "shrine",
     {{"flying", "sparked", "fan", "goraphiel:5"}, {"marks.skeleton", "fan", "fanned", "seal2"}},
     [](Demo& demo) { return SealOfType(demo, 2); }},
    {"a seal of type 3: a ball of lightning", "the shrine's \"seal_spark\" at a skeleton",
     "shrine",
     {{"flying", "belt", "spark", "marchiel-lightball:1"}, {"health.skeleton", "spark", "sparked", "hurt"}},
     [](Demo& demo) { return SealOfType(demo, 3); }},
    {"a seal of type 5: two to seven bolts", "the shrine's \"seal_storm\" at a skeleton",
     "shrine",
     {{"flying", "fan", "storm", "mirael-"}},
     [](Demo& demo) { return SealOfType(demo, 5); }},
    {"a seal of type 6: a ball of ice", "the shrine's \"seal_frost\" at the grave fiend",
     "shrine",
     {{"flying", "fired", "frost", "ziraliah-iceball:1"}},
     [](Demo& demo) { return SealOfType(demo, 6); }},
    {"a seal of type 7: sixteen shards in a ring without aim, a mark (kind 32) on the foe one strikes",
     "the shrine's \"seal_ring\" among the skeletons",
     "shrine",
     {{"flying", "stormed", "ring", "vidergo:16"}, {"marks.skeleton", "ring", "ringed", "seal7"}},
     [](Demo& demo) { return SealOfType(demo, 7); }},
    {"a seal of type 8: a great ball of ice that slows the foe it strikes", "the shrine's \"seal_ice\" at the grave fiend",
     "shrine",
     {{"flying", "ring", "ice", "elgaroth-megaiceball:1"}, {"marks.grave_fiend", "ice", "slowed", "slow"}},
     [](Demo& demo) { return SealOfType(demo, 8); }},

    // The spells the veterans cast on the road to the hills and in them,
    // out of the crypt: the priest's at the end of the mixing play-through,
    // the thief's in the spells play-through.
    {"spell 20 identifies every unknown item its caster carries, its mana paid at the release and again for them",
     "Veteran_priest's Prevision, from his spell book, on the ring in his bag, in the hills",
     "mixing",
     {{"unknown", "hills", "foreseen"}, {"mana", "belt", "foreseen", "278"}},
     [](Demo& demo) {
         return AVeteran(demo, [](const Veteran& v) { return KnowsAndPays(v, 20); }, "no veteran casts spell 20");
     }},
    {"spell 46 takes its caster back to the ground it hallowed with spell 47",
     "Veteran_priest's Gods Grace, from his spell book, after his Holy Ground in the hills and a walk",
     "mixing",
     {{"x", "walked", "grace", "6840"}, {"y", "walked", "grace", "6176"}, {"mana", "walked", "grace", "263"}},
     [](Demo& demo) {
         // Both spells must belong to one caster, who returns to ground hallowed by that same
         // caster; they need not be payable from one filling of mana, as each is measured against
         // the maximum alone.
         return AVeteran(demo, [](const Veteran& v) { return KnowsAndPays(v, 46) && KnowsAndPays(v, 47); },
                         "no veteran casts spells 46 and 47");
     }},
    {"a spell of Elenchos cast by a veteran: spell 51 sharpens its caster's senses",
     "Veteran_thief's Sharp Senses, from her spell book, in the hills",
     "spells",
     {{"effects.player_zlodej", "belt", "senses", "51"}, {"mana", "belt", "senses", "227"}},
     [](Demo& demo) {
         // Index 5 is the school of this spell, and a rank of at least 1 is asked for besides the
         // spell itself.
         return AVeteran(demo, [](const Veteran& v) { return v.rank[5] >= 1 && KnowsAndPays(v, 51); },
                         "no veteran casts spell 51");
     }},
    // A school no veteran holds within its class's books: a new character
    // made on the new-game pages takes it.
    {"a spell of Liber Art cast by a player: spell 2 chills its target, resisted by its magic defence",
     "a new thief's Breath of the Dead, taught by the starting scroll of her book of Liber Art, at the wolf by the road",
     "spell@liberart",
     {{"mana", "aim", "cast", "57"},
      {"told", "aim", "cast", "The_spell_was_resisted_(33_%)"},
      {"health.wolf_grey", "again", "landed", "dead"},
      {"exp", "again", "landed", "1"},
      {"told", "again", "landed", "You_gain_1_experience."}},
     [](Demo& demo) {
         // Counted from 0 like the other schools. The spell's definition is checked against it
         // instead of a veteran's book, because the caster is a character newly made in the
         // play-through.
         constexpr int kLiberArt = 4;
         const SpellDefinition* spell = GetSpellDefinition(2);
         // The null test has to stand first, as the other two read the definition.
         if (spell == nullptr || spell->school != kLiberArt || spell->circle != 1)
             return std::string("spell 2 is no spell of Liber Art's first circle");
         // Caster and target must both exist as types; the play-through's checkpoints follow the
         // wolf by this type name.
         if (demo.Type("player_zlodej") == nullptr || demo.Type("wolf_grey") == nullptr)
             return std::string("no thief or no wolf");
         // The text id is built from the spell's number, so another spell in this row means
         // changing the id as well.
         return demo.Text("SpellName_2").empty() ? std::string("spell 2 has no name") : std::string();
     }},
};

} // namespace
