// A strategy for the tests of the fight decision and the state handlers: it
// records the actions it starts, answers the engine questions it asks from
// its fields, and records wandering and stepping away. A fixture with the
// items, moves and beings those tests share.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "chargfx/moves/MovesDatabase.h"
#include "rules/ai/Strategy.h"
#include "tests/rules/RulesKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "world/beings/SkillDefinitions.h"

namespace fightkit {

struct Action {
    int being, kind, move, x, y, flags;
    bool operator==(const Action&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Action& a)
{
    return out << "{being " << a.being << " kind " << a.kind << " move " << a.move << " at " << a.x << "," << a.y
               << " flags " << a.flags << "}";
}

class ProbeStrategy final : public StrategyCore {
public:
    explicit ProbeStrategy(RulesEngine& engine) : StrategyCore(engine, 0) {}

    bool OnIdle(int, int) override { return false; }
    bool Wander(int, int being) override
    {
        wanders.push_back(being);
        return false;
    }
    bool StepAwayFrom(int, int being, int x, int y) override
    {
        stepsAway.push_back({being, x, y});
        return false;
    }
    void SetCandidate(int* npCandidate) { candidate = npCandidate; }

    std::vector<Action> actions;
    std::vector<int> wanders;
    std::vector<std::array<int, 3>> stepsAway;
    bool arrows = true;
    std::set<int> castable;      // spells (254: the seal) that may be cast now
    bool sealBlocked = false;    // the seal is refused only for a while
    bool sealVisible = true;     // LookAtItem finds the seal
    std::set<int> reaching;      // attack moves that reach the target
    int longest = -1;            // the longest-reach move
    std::map<int, int> objectHits; // move -> the map object it hits
    bool talk = false;
    int stealChance = 0;

protected:
    void StartAction(int, int being, int kind, int move, int x, int y, int flags) override
    {
        actions.push_back({being, kind, move, x, y, flags});
    }
    bool HasArrows(int, int) override { return arrows; }
    bool MayCast(int, int, int spell, const ItemRecord*, bool* blocked) override
    {
        if (spell == 254 && blocked != nullptr)
            *blocked = sealBlocked;
        return castable.count(spell) != 0;
    }
    bool LookAtItem(int levelSlot, int being, int place, int index, ItemRecord* out) override
    {
        Being* b = GetEngine().FindBeing(levelSlot, being);
        if (!sealVisible || b == nullptr)
            return false;
        for (const BagEntry& e : b->inventory.bag)
            if (e.x == place && e.y == index) {
                *out = e.item;
                return true;
            }
        return false;
    }
    bool MoveReaches(int, int, int, int move) override { return reaching.count(move) != 0; }
    int LongestReachMove(int, int) override { return longest; }
    int MapObjectInReach(int, int, int move, int, int) override
    {
        auto it = objectHits.find(move);
        return it == objectHits.end() ? 0 : it->second;
    }
    bool MayTalk(int, int, int, bool) override { return talk; }
    int StealChance(int, int, int) override { return stealChance; }
};

class FightFixture : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        ItemType bow = itemkit::MakeType(kItemWeapon, "bow", 60);
        bow.weapon.id = 40;
        bowType = itemkit::AddTypeTo(db, bow);
        ItemType seal = itemkit::MakeType(kItemSeal, "seal", 3);
        sealType = itemkit::AddTypeTo(db, seal);
        keyType = itemkit::AddTypeTo(db, itemkit::MakeType(kItemKey, "key", 1));
        moneyType = itemkit::AddTypeTo(db, itemkit::MakeType(kItemMoney, "gold", 1000));
        swordType = db.FindType("sword");
    }
    void TearDown() override
    {
        for (Level* level : game.levels)
            if (level != nullptr)
                for (Being* b : level->beings)
                    if (b != nullptr)
                        b->weaponMoves = nullptr;
        RulesFixture::TearDown();
    }

    // Gives the being `count` attack moves and a weapon of the type.
    void Arm(Being& being, int count, int weaponType)
    {
        auto set = std::make_unique<MoveSet>();
        if (count > 0) {
            EXPECT_TRUE(set->entries.Grow(uint32_t(count)));
            set->entries.count = uint32_t(count);
        }
        being.weaponMoves = set.get();
        moveSets.push_back(std::move(set));
        being.inventory.equipment[kSlotWeapon] = Item(weaponType);
    }
    ItemRecord Item(int type, int count = 1)
    {
        ItemRecord item;
        item.type = type;
        item.count = count;
        item.maximum = count;
        return item;
    }
    // Registers the ids as texts that read as the id itself.
    void Texts(std::initializer_list<const char*> ids)
    {
        for (const char* id : ids)
            game.texts[id] = std::u16string(id, id + std::char_traits<char>::length(id));
    }
    std::vector<std::u16string> ConsoleLines() const
    {
        std::vector<std::u16string> lines;
        for (const auto& line : game.console.lines)
            lines.push_back(line.first);
        return lines;
    }
    // Both beings see each other at the distance.
    void Relate(Level& level, int a, int b, uint32_t distance, bool seen = true)
    {
        level.relations[a][b] = distance | (seen ? kRelationSeen : 0);
        level.relations[b][a] = distance | (seen ? kRelationSeen : 0);
    }
    void Motion(Being& being, int row, int moveState = 0)
    {
        game.motions[&being].row = row;
        game.motions[&being].moveState = moveState;
    }
    // A skill at that level, with the being's level and attributes high
    // enough for every rank.
    void Skilled(Being& being, int skill, int level)
    {
        being.attribs.level = 40;
        for (int a = 0; a < 5; ++a)
            being.attribs.atts[a] = 100;
        int points = 0;
        while (points < 255 && being.GetAttribute(skill) < level) {
            ++points;
            SetSkill(being, skill, points);
        }
        ASSERT_EQ(being.GetAttribute(skill), level);
        being.stamina = being.GetAttribute(kAttrMaxStamina);
    }
    // Strong enough to pay for a few attempts.
    void Rested(Being& being)
    {
        for (int a = 0; a < 5; ++a)
            being.attribs.atts[a] = 100;
        being.stamina = being.GetAttribute(kAttrMaxStamina);
        ASSERT_GE(being.stamina, 60);
    }

    ProbeStrategy probe{engine};
    std::vector<std::unique_ptr<MoveSet>> moveSets;
    int bowType = -1, sealType = -1, keyType = -1, moneyType = -1, swordType = -1;
};

} // namespace fightkit
