// Test kit of the character-type tests: a small item database, test doubles
// of the sound manager, the game session and the moves databases, and a
// table loaded from kit-written files.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/GameClock.h"
#include "tests/world/items/ItemTestKit.h"
#include "tools/kit/world/CharTypeTableWriter.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/projectiles/ProjectileTable.h"

namespace chtkit {

// Wave ids from 1 on; every id remembers its name, its last use and whether
// it was released.
class FakeSound : public CharSoundOutput {
public:
    int LoadWave(const char* npName, int) override
    {
        if (missing.count(npName))
            return 0;
        const int id = ++lastId;
        names[id] = npName;
        lastUse[id] = GameClock::gameTime;
        return id;
    }
    bool PlayWave(const SoundPlayRequest& request) override
    {
        played.push_back(request);
        lastUse[request.waveId] = GameClock::gameTime;
        return true;
    }
    void ReleaseWave(int waveId) override { released.push_back(waveId); }
    int64_t GetLastUseTime(int waveId) override { return lastUse.count(waveId) ? lastUse[waveId] : 0; }

    // The names of the waves played, in order.
    std::vector<std::string> PlayedNames() const
    {
        std::vector<std::string> out;
        for (const SoundPlayRequest& request : played)
            out.push_back(names.at(request.waveId));
        return out;
    }
    int LoadCount() const { return lastId; }

    int lastId = 0;
    std::map<int, std::string> names;
    std::map<int, int64_t> lastUse;
    std::vector<SoundPlayRequest> played;
    std::vector<int> released;
    std::set<std::string> missing;
};

struct SentSound {
    int playerSlot;
    std::string name;
    double gain, dx, dy, fourth;
};

// Players are placed with SetPlayer.
class FakeGame : public CharTypeGameLink {
public:
    struct Player {
        int level;
        int being;
        int x;
        int y;
    };
    int GetLocalPlayerSlot() override { return localSlot; }
    bool GetPlayerBeing(int slot, int* level, int* being, int* x, int* y) override
    {
        auto it = players.find(slot);
        if (it == players.end())
            return false;
        *level = it->second.level;
        *being = it->second.being;
        *x = it->second.x;
        *y = it->second.y;
        return true;
    }
    uint8_t* GetFootstepCounter(int level, int being) override { return &counters[{level, being}]; }
    void SendPlaySound(int slot, const char* name, double gain, double dx, double dy, double fourth) override
    {
        sent.push_back({slot, name, gain, dx, dy, fourth});
    }

    int localSlot = 0;
    std::map<int, Player> players;
    std::map<std::pair<int, int>, uint8_t> counters;
    std::vector<SentSound> sent;
};

// The item types the tests' character types refer to.
inline void AddKitItemTypes(ItemDatabase& db)
{
    using itemkit::AddTypeTo;
    using itemkit::MakeType;
    ItemType sword = MakeType(kItemWeapon, "sword", 60);
    sword.weapon.HitMin = 2;
    sword.weapon.HitMax = 6;
    AddTypeTo(db, sword);
    AddTypeTo(db, MakeType(kItemArmour, "jerkin", 80));
    ItemType ring = MakeType(kItemRing, "ring", 110);
    AddTypeTo(db, ring);
    ItemType potion = MakeType(kItemPotion, "flask", 1);
    potion.potion.type = 0;
    AddTypeTo(db, potion);
    for (int p = 1; p <= 3; ++p) {
        ItemType standard = MakeType(kItemPotion, ("flask" + std::to_string(p)).c_str(), 1);
        standard.potion.type = static_cast<uint8_t>(p);
        AddTypeTo(db, standard);
    }
    AddTypeTo(db, MakeType(kItemArrows, "arrows", 1));
    AddTypeTo(db, MakeType(kItemHelmet, "cap", 40));
}

// A table linked to an item database with the kit's types and to the doubles.
class CharTypeFixture : public itemkit::ItemFixture {
protected:
    void SetUp() override
    {
        ItemFixture::SetUp();
        GameClock::ResetForTesting();
        AddKitItemTypes(db);
        links.items = &db;
        links.projectiles = &projectiles;
        links.sound = &sound;
        links.game = &game;
        table.SetLinks(links);
    }

    // Writes the types as main.cht and loads it.
    bool LoadTypes(const std::vector<KitCharType>& types)
    {
        CharTypeTableWriter writer;
        for (const KitCharType& type : types)
            writer.Add(type);
        return LoadBytes(writer.Bytes());
    }
    bool LoadBytes(const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder / "main.cht";
        EXPECT_TRUE(TagTableWriter::WriteBytes(path, bytes));
        return table.Load(path.c_str());
    }
    bool LoadNames(const CharTypeNamesWriter& writer)
    {
        const std::string path = folder / "chtdesc.txt";
        EXPECT_TRUE(writer.Save(path));
        return table.LoadNames(path.c_str());
    }

    CharTypeLinks links;
    CharTypeTable table;
    ProjectileTable projectiles;
    FakeSound sound;
    FakeGame game;
};

inline KitCharType NamedType(const char16_t* name)
{
    KitCharType type;
    type.name = name;
    return type;
}

} // namespace chtkit
