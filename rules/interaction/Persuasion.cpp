// How beings that are not enemies deal with the player: a being's opinion of
// the local player, the chance of a persuasion in a dialogue, and the chance
// of lifting an item from someone.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// The same number serves GetSkillRank and GetAttribute in GetPersuasionChance, so one id yields
// both the rank and the value.
constexpr int kSkillAuthorityId = 83;

// Persuasion base values by the persuaded being's temper (rows) and the kind
// of persuasion: 0 money, 1 flattery, 2 threat, 3 a fair offer.
constexpr int kPersuasionTable[4][4] = {
    {5, 4, 1, 7},
    {6, 3, 6, 5},
    {7, 6, 4, 1},
    {6, 8, 7, 2},
};

} // namespace

// Returns 0 for a being hostile to the local player's character in the same level; every other
// result is at least 1, even for a missing being or session. Without a character the alignment
// counts as 0 and the hostility test is skipped.
int RulesEngine::GetPopularity(int levelSlot, int being)
{
    Being* b = FindBeing(levelSlot, being);
    if (b == nullptr || _session == nullptr)
        return 1;

    // The local player's own character, wherever it is.
    Being* p = nullptr;
    int playerLevel = -1;
    const int local = _session->GetLocalPlayerSlot();
    if (PlayerSlot* slot = _session->GetPlayer(local)) {
        playerLevel = slot->levelSlot;
        p = FindBeing(playerLevel, local);
    }
    if (p != nullptr && playerLevel == levelSlot && IsHostile(levelSlot, being, local))
        return 0;

    int w = b->popularity;
    const int a = p != nullptr ? p->attribs.Alignment : 0;
    if (p != nullptr && p->GetSkillRank(kSkillRhetoric) > 0)
        w += p->GetAttribute(kSkillRhetoric);

    // Alignment counts only once the player's fame reaches the being's Cognizance. With a = 40 and
    // d = 50, ArchType 0 adds 20, since a is below the size of d and is halved; with a = -5 and d
    // = 10 it takes off 50.
    if (_session->GetFame() >= b->attribs.Cognizance) {
        const int d = b->attribs.Alignment;
        switch (b->attribs.ArchType) {
        case 0:
            if (a * d < 0)
                w -= std::abs(a * d);
            else
                w += a < std::abs(d) ? std::abs(a / 2) : std::abs(a);
            break;
        case 1:
            if (std::abs(d) < std::abs(a))
                w += std::abs(a) - std::abs(d);
            else
                w += 10 - (d - a) / 2;
            break;
        case 2: w += (a * d < 0 ? 15 : 25) - std::abs(a); break;
        case 3: w += 25 - std::abs(d - a); break;
        default: break;
        }
    }
    return w > 0 ? w : 1;
}

uint8_t RulesEngine::GetPersuasionChance(int levelSlot, int persuader, int persuaded, int kind)
{
    Being* p = FindBeing(levelSlot, persuader);
    Being* q = FindBeing(levelSlot, persuaded);
    if (p == nullptr || q == nullptr || kind < 0 || kind > 3 || q->attribs.ArchType > 3)
        return 0;
    // Money stays at the table value; the other kinds can change it. Integer division drops small
    // differences: flattering an ArchType 1 being with 60 against 20 intelligence gives 3 + 40 / 8
    // = 8, while a lead of 7 adds nothing.
    int v = kPersuasionTable[q->attribs.ArchType][kind];
    const int intelligence = p->GetAttribute(kAttrIntelligence) - q->GetAttribute(kAttrIntelligence);
    switch (kind) {
    case 1: v += intelligence / 8; break;
    case 2:
        v += intelligence / 5;
        if (p->GetSkillRank(kSkillAuthorityId) > 1)
            v += p->GetAttribute(kSkillAuthorityId) / 5;
        if (p->GetSkillRank(kSkillRhetoric) >= 3)
            v += p->GetAttribute(kSkillRhetoric) / 5;
        break;
    case 3: {
        const int e = std::abs(p->attribs.Alignment - q->attribs.Alignment);
        v += e <= 4 ? 3 : e <= 9 ? 2 : e <= 19 ? 1 : 0;
        break;
    }
    default: break;
    }
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

int RulesEngine::GetStealChance(int levelSlot, int thief, int victim, const ItemRecord& item)
{
    Being* t = FindBeing(levelSlot, thief);
    Being* v = FindBeing(levelSlot, victim);
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (t == nullptr || v == nullptr || items == nullptr)
        return 0;
    const ItemType* type = items->GetType(item.type);
    const double f = static_cast<double>(items->GetStealFactor(item)) * (type != nullptr ? type->DifOfSteal : 0.0f);
    const double s = t->GetSkillRank(kSkillSteal) == 4 ? 8.0 : 4.0;
    // The victim's side grows with stealAttempts, half as fast at rank 4. With skill 20, f 0.5,
    // intelligence 30 and 2 attempts, rank 4 gives 150 * 0.5 - 30 * 1.25 = 37.5, returned as 37;
    // another rank gives 30. The result may be negative.
    const double chance = (7.0 * t->GetAttribute(kSkillSteal) + 10.0) * f -
                          v->GetAttribute(kAttrIntelligence) * (v->behaviour.stealAttempts / s + 1.0);
    return static_cast<int>(std::clamp(std::trunc(chance), -2147483648.0, 2147483647.0));
}
