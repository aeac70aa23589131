// A small world for running scripts outside the game (fuzz targets and
// benchmarks): one level in slot 0 with a player at index 0 and a partner
// at index 20, a few item types, a note book and a quest book, and a host
// that answers from them. Installs itself as the script host while it lives.
#pragma once

#include <cstring>
#include <memory>

#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptHost.h"
#include "tests/world/beings/NullBeingLinks.h"
#include "world/beings/Being.h"
#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace scriptkit {

// Answers the script host's questions from a tiny world that it owns, and only counts sounds,
// messages and quit requests. The constructor builds item types, links, level and beings in that
// order, since each being is made from the links, and then installs the world as host. The
// destructor puts the earlier host back, so worlds that overlap must end in the reverse order of
// their making.
class SmallScriptWorld : public ScriptHost {
public:
    SmallScriptWorld()
    {
        const char* names[] = {"sword", "ring", "flask"};
        const int classes[] = {kItemWeapon, kItemRing, kItemPotion};
        for (int i = 0; i < 3; ++i) {
            items.AddType(classes[i]);
            // Relies on types being numbered from 0 in the order they are added, so type i gets
            // names[i].
            std::strcpy(items.GetType(i)->name, names[i]);
        }
        items.RecountTypes();
        inventory.SetItemDatabase(&items);
        // The links must be filled in before the beings below are constructed from them.
        links.items = &items;
        links.inventory = &inventory;
        links.rules = &rules;
        links.session = &session;
        links.gfx = &factory;
        level.slot = 0;
        std::strcpy(level.name, "village");
        for (int index : {0, 20}) {
            // Level index 0 goes to beings[0] and index 20 to beings[1]; the level itself gets
            // only a bare pointer.
            beings[index ? 1 : 0] = std::make_unique<Being>(links);
            Being& being = *beings[index ? 1 : 0];
            being.index = index;
            being.levelSlot = 0;
            being.health = 10;
            being.money = 100;
            level.beings[index] = &being;
        }
        std::strcpy(level.beings[20]->name, "Smith");
        // Comes last, so that the world is complete before a script can reach it through the host.
        previous = SetScriptHost(this);
    }
    ~SmallScriptWorld() override
    {
        SetScriptHost(previous);
        // Members are destroyed in reverse order, so the beings go before the level. Emptying the
        // slots first keeps the level from holding pointers to destroyed beings.
        for (Being*& being : level.beings)
            being = nullptr;
    }

    Level* GetLevel(int slot) override { return slot == 0 ? &level : nullptr; }
    NoteBook* GetNoteBook() override { return &notes; }
    QuestBook* GetQuestBook() override { return &quests; }
    bool IsNetworkClient() override { return false; }
    bool GetPlayerBeing(int slot, int* levelSlot, int* being) override
    {
        *levelSlot = slot == 0 ? 0 : -1;
        *being = slot == 0 ? 0 : -1;
        return slot == 0;
    }
    int GetAlignment() override { return alignment; }
    // Held within -50 to 50, as in the game: 80 is stored as 50.
    void SetAlignment(int value) override { alignment = value < -50 ? -50 : value > 50 ? 50 : value; }
    int GetFame() override { return fame; }
    void SetFame(int value) override { fame = value; }
    void RequestQuit() override { ++quits; }
    void PlayLocalPlayerSound(const char*) override { ++sounds; }
    int FindItemType(const char* name) override { return items.FindType(name); }
    // Moves on by one at each reading, so a script sees 1, 2, 3 and the results do not depend on
    // real time.
    int64_t GetRulesClock() override { return ++clock; }
    bool IsHostile(int, int, int) override { return false; }
    int GetPopularity(int levelSlot, int being) override
    {
        Being* b = levelSlot == 0 ? level.GetBeing(being) : nullptr;
        return b ? b->popularity : 0;
    }
    int GetPersuasionChance(int, int, int, int) override { return 4; }
    void AwardExperience(int, int, int, int amount) override { experience += amount; }
    void MessageToAllPlayers(int, const char*) override { ++messages; }

    ItemDatabase items;
    InventoryManager inventory;
    NullBeingRules rules;
    NullBeingSession session;
    NullCharacterGfxFactory factory;
    BeingLinks links;
    Level level;
    std::unique_ptr<Being> beings[2];
    NoteBook notes;
    QuestBook quests;
    ScriptHost* previous = nullptr;
    int alignment = 0, fame = 1, quits = 0, sounds = 0, messages = 0;
    // A running sum over all awards, kept in 64 bits because each award alone may fill an int.
    int64_t experience = 0;
    int64_t clock = 0;
};

} // namespace scriptkit
