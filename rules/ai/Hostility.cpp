// Whether one being treats another as an enemy.
#include "rules/ai/Hostility.h"

#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

// Decides hostility in two stages: each being is boiled down to a HostilityKey of its effects, its
// represented character and its party leader byte, and then the two keys are compared. Effects are
// weighed first, then player against player in a shared world, and last the side table. The answer
// has a direction, because stigma counts on the second being and possession on the first.
constexpr int kSides = 7;
// Row: the side of the first being; column: the side of the second; 1 hostile.
constexpr uint8_t kSideTable[kSides][kSides] = {
    {0, 1, 0, 0, 1, 1, 1}, {1, 0, 1, 0, 1, 1, 1}, {0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 0, 0, 1, 1}, {1, 1, 1, 0, 1, 1, 1}, {1, 1, 0, 0, 1, 1, 0},
};

constexpr int kEffectStigma = 22;
constexpr int kEffectPossession = 24;
constexpr int kEffectProtectiveCircle = 27;
constexpr uint32_t kCircleClasses = 0x80000008u;

// The side row of a party leader byte: players' parties are side 0; bytes
// that name no side (16..239, 247..255) give -1.
int SideOf(uint8_t leader)
{
    if (leader < kPlayerCharacters)
        return 0;
    // The byte wraps: 240 + 16 becomes 0 and 246 becomes 6, while 247 becomes 7 and is refused.
    const int side = static_cast<uint8_t>(leader + 16);
    return side < kSides ? side : -1;
}

// A non-player being a player controls stands for that player's character.
int Represented(const Level& level, int index)
{
    const Being* being = level.GetBeing(index);
    if (index >= kPlayerCharacters && being != nullptr && being->IsPlayerControlled() &&
        level.GetBeing(being->playerSlot) != nullptr)
        return being->playerSlot;
    return index;
}

} // namespace

bool IsSideHostile(int sideA, int sideB)
{
    // SideOf gives -1 for a leader byte without a side; such beings end up not hostile instead of
    // indexing outside the table.
    if (sideA < 0 || sideA >= kSides || sideB < 0 || sideB >= kSides)
        return false;
    return kSideTable[sideA][sideB] != 0;
}

HostilityKey HostilityKeyOf(const Level& level, int index)
{
    // The slot must be occupied; IsHostile checks this before building keys.
    const Being& being = *level.GetBeing(index);
    HostilityKey key;
    key.stigma = being.HasEffectKind(kEffectStigma);
    key.possession = being.HasEffectKind(kEffectPossession);
    key.circle = being.HasEffectKind(kEffectProtectiveCircle);
    key.circleClasses = (uint32_t(being.attribs.abils) & kCircleClasses) != 0;
    key.represented = Represented(level, index);
    // Effects come from the being itself, but the leader comes from the character it stands for.
    key.leader = level.GetBeing(key.represented)->partyLeader;
    return key;
}

bool IsHostileByKeys(const HostilityKey& a, const HostilityKey& b, bool sharedWorld)
{
    // Tested before the circle, so stigma or possession overrides its protection.
    if (b.stigma || a.possession)
        return true;
    if (a.circleClasses && b.circle)
        return false;
    int ia = a.represented;
    int ib = b.represented;
    const uint8_t la = a.leader;
    const uint8_t lb = b.leader;
    if (sharedWorld && la < kPlayerCharacters && lb < kPlayerCharacters) {
        // A follower counts as its leader: being 20 led by 3 is no enemy of character 3 but is one
        // of character 5.
        if (ia >= kPlayerCharacters)
            ia = la;
        if (ib >= kPlayerCharacters)
            ib = lb;
        return ia != ib;
    }
    return IsSideHostile(SideOf(la), SideOf(lb));
}

bool RulesEngine::IsHostile(int levelSlot, int a, int b)
{
    // A being is never its own enemy, even when possessed, so FindSpellAlly can still choose the
    // caster.
    if (a == b || a < 0 || b < 0)
        return false;
    Level* level = FindLevel(levelSlot);
    Being* beingA = level != nullptr ? level->GetBeing(a) : nullptr;
    Being* beingB = level != nullptr ? level->GetBeing(b) : nullptr;
    if (beingA == nullptr || beingB == nullptr)
        return false;
    const bool sharedWorld = _session != nullptr && _session->GetWorldMode() == 2;
    return IsHostileByKeys(HostilityKeyOf(*level, a), HostilityKeyOf(*level, b), sharedWorld);
}
