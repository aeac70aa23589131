// The being's portraits in the HUD: a party member's portrait with its blood
// overlay, and the local player's own portrait, which turns to its second
// picture while harmful effects weigh on the character.
#include <cstdio>
#include <string>

#include "world/beings/Being.h"
#include "world/beings/portraits/PortraitList.h"

namespace {

// On this level slot CreatePortrait leaves player characters without a portrait, while other
// living beings get one whoever leads their party.
constexpr int kCreationLevel = 17;
constexpr char kPortraitFolder[] = "graphics\\UI\\portraits\\";

const char* ClassPortraitName(int playerClass)
{
    return playerClass == 0 ? "priest" : playerClass == 1 ? "paladin" : "thief";
}

// The first test is a range, so it relies on the order of the effect constants. General and
// speed-change effects are missing because ShowOwnPortrait judges them by their data.
bool IsHarmfulKind(int kind)
{
    return (kind >= kEffectBlindness && kind <= kEffectPoison) || kind == kEffectDrunkenness ||
           kind == kEffectFuzziness || kind == kEffect13 || kind == kEffectDisorientation || kind == kEffectBleeding;
}

} // namespace

// Drops the being's portrait before adding one, so repeated calls never leave two. A being that is
// dead or led by someone else therefore ends up with none.
void Being::CreatePortrait()
{
    if (index < kPlayerCharacters && levelSlot == kCreationLevel)
        return;
    ReleasePortrait();
    BeingSession& session = *_links->session;
    PortraitList* list = session.GetPortraits();
    if (list == nullptr)
        return;
    const int localSlot = session.GetLocalPlayerSlot();
    if (localSlot >= 0 && index == localSlot) {
        // UpdatePortraits makes the player's portrait again.
        if (Portrait* own = session.GetPlayerPortrait(nullptr))
            list->Remove(own);
        // With no portrait recorded, the UpdatePortraits call below passes both early returns of
        // ShowOwnPortrait and loads the picture at once instead of marking it due.
        session.SetPlayerPortrait(nullptr, false);
    } else if ((partyLeader == localSlot || levelSlot == kCreationLevel) && IsAlive()) {
        const std::string path = std::string(kPortraitFolder) + attribs.name + ".ani";
        const int kind = levelSlot == kCreationLevel ? PortraitList::kCreationPortrait : PortraitList::kPartyPortrait;
        portrait = list->Add(path.c_str(), kind, session.GetPortraitOption());
    }
    UpdatePortraits();
}

// Does the work that portraitDue has put off; without the flag it returns at once.
void Being::RefreshPortrait()
{
    if (!portraitDue)
        return;
    portraitDue = false;
    const int localSlot = _links->session->GetLocalPlayerSlot();
    if (localSlot >= 0 && index == localSlot) {
        // The player's own picture, harmful or not as the effects are now.
        ShowOwnPortrait(true);
        return;
    }
    if (index < kPlayerCharacters && levelSlot == kCreationLevel)
        return;
    // This must stay the same test as in CreatePortrait. The portrait is rebuilt only when its
    // presence disagrees with the test: a member who has died still has one, and CreatePortrait
    // then only removes it.
    const bool wanted = (partyLeader == localSlot || levelSlot == kCreationLevel) && IsAlive();
    if (wanted != (portrait != nullptr))
        CreatePortrait();
}

void Being::UpdatePortraits()
{
    const int localSlot = _links->session->GetLocalPlayerSlot();
    if (localSlot >= 0 && index == localSlot)
        ShowOwnPortrait(false);
    if (portrait != nullptr) {
        const int maximum = GetAttribute(kAttrMaxHealth);
        // Blood is health as a percentage: 30 of 120 gives 25. A maximum of zero gives 0 instead
        // of a division by zero.
        portrait->SetBlood(maximum > 0 ? static_cast<float>(GetAttribute(kAttrHealth)) * 100.0f / static_cast<float>(maximum) : 0.0f);
    }
}

void Being::ShowOwnPortrait(bool now)
{
    BeingSession& session = *_links->session;
    PortraitList* list = session.GetPortraits();
    if (list == nullptr)
        return;
    bool harmful = false;
    for (int i = 0; i < GetEffectCount() && !harmful; ++i) {
        const BeingEffect& e = effects.data[i];
        // A general effect counts only when no item causes it and its attribute lies in one of the
        // two ranges.
        if (e.kind == kEffectGeneral)
            harmful = e.sourceSlot == kNotFromItem && IsEffectHarmful(i) &&
                      (e.attribute <= kAttrSpeed || (e.attribute >= kAttrResistance && e.attribute <= kAttrSpellDefence));
        else if (e.kind == kEffectSpeedChange)
            harmful = IsEffectHarmful(i);
        else
            harmful = IsHarmfulKind(e.kind);
    }
    bool shownHarmful = false;
    Portrait* shown = session.GetPlayerPortrait(&shownHarmful);
    if (shown != nullptr && shownHarmful == harmful)
        return;
    // A picture already shown changes at the frame's end: effects that come
    // and go many times a frame (a server's lists) load it once.
    if (shown != nullptr && !now) {
        // RefreshPortrait judges the effects afresh, so a change undone before then loads nothing.
        portraitDue = true;
        return;
    }
    if (shown != nullptr)
        list->Remove(shown);
    char path[160];
    // The five-bit number in flags counts from 0, the file names from 1: a paladin with 2 there
    // and a harmful effect gets "portrait_paladin_3_n.ani".
    std::snprintf(path, sizeof path, "%sportrait_%s_%d%s.ani", kPortraitFolder, ClassPortraitName(session.GetPlayerClass()),
                  static_cast<int>((flags >> kPortraitNumberShift) & 0x1F) + 1, harmful ? "_n" : "");
    session.SetPlayerPortrait(list->Add(path, PortraitList::kOwnPortrait, session.GetPortraitOption()), harmful);
}

void Being::ReleasePortrait()
{
    if (portrait == nullptr)
        return;
    if (PortraitList* list = _links->session->GetPortraits())
        list->Remove(portrait);
    // Cleared even when there is no list, so the pointer is not used again.
    portrait = nullptr;
}
