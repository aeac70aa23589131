// Conversations between a player's character and a being or a talking map
// object that owns a dialogue: starting, beginning, reading and showing the
// dialogue's lines in the dialogue box, feeding answers back, scrolling and
// colouring the box, and ending (with the shop opening after a trade).
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dialogue/conversation/Dialog.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"
#include "rules/interaction/ConversationLinks.h"
#include "scene/Interactive.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

// A talk is first checked by CanTalkTo or CanTalk, then StartConversation links both sides, and
// BeginConversation marks it begun and calls AdvanceConversation. That method walks the dialogue
// to the next node with something to show and puts its lines in the box or sends them to a remote
// player. ChooseDialogueAnswer hands the pick to SubmitDialogueAnswer, then either advances again
// or ends the talk. The link lives in behaviour.conversationPartner, where -1 means free, while a
// per-slot SlotTalkFlags carries the end, the trade and the answers shown. The fields
// answersPending, shownLineCount and firstSelectableAnswer describe this machine's box, so talks
// run for remote players must not touch them.
constexpr uint32_t kTalkBegun = 0x80000000u;
// Stored in objectStartState when the object was given no start command, which keeps that case
// apart from a real state 0.
constexpr int32_t kNoStartAnimation = 0x7FFFFFFF;
constexpr int kStartAnimationCommand = 21;
constexpr int kInvisibilitySpell = 27;
constexpr int kTalkSoundEvent = 9;
constexpr int kPanelDialogue = 3;
constexpr int kPanelShop = 4;
constexpr int kPauseConversation = 1;
// These bits belong to the object's flags, not to its handle. Flags of 0x2B give 0x28 under the
// mask and mean a talking object, while 0x2C stays 0x2C and does not.
constexpr uint32_t kObjectKindMask = 0x3C;
constexpr uint32_t kTalkingObject = 0x28;
constexpr int64_t kCanTalkCacheMs = 100;
// First byte of each dialogue message. The second byte tells the step: 0 starts a talk with a
// partner, 1 brings lines, 2 ends it.
constexpr uint8_t kDialogueMessage = 14;

constexpr uint32_t kColourPartner = 0xFFE9D098;
constexpr uint32_t kColourAnswer = 0xFFF4EECF;
constexpr uint32_t kColourChosen = 0xFFFFC800;
constexpr uint32_t kColourAnswered = 0xFFDAB978;

// The end-of-dialogue and open-trade results of each player slot's
// conversation, as Dialog::SelectAnswer writes them.
struct SlotTalkFlags {
    bool ended = false;
    bool trade = false;
    int answers = 0; // the answers shown to the player last (on its own machine)
};
// Bounds both the flag table and the searches through the players; valid slots are 0 to 15.
constexpr int kSlots = 16;

// Keyed by the engine's address, so that two engines in one process do not share flags. An
// engine's entry comes into being with default flags on first use, and a std::map does not move
// its elements, so pointers into it survive later insertions.
std::map<const RulesEngine*, std::array<SlotTalkFlags, kSlots>>& TalkFlagTable()
{
    static std::map<const RulesEngine*, std::array<SlotTalkFlags, kSlots>> table;
    return table;
}

// Null for a slot outside 0 to 15, so callers test the result before they use it.
SlotTalkFlags* TalkFlags(const RulesEngine& engine, int playerSlot)
{
    if (playerSlot < 0 || playerSlot >= kSlots)
        return nullptr;
    return &TalkFlagTable()[&engine][size_t(playerSlot)];
}

// Any kind bit makes the handle an object's; a plain being index has none. The value -1 has all
// bits set and so counts as an object handle, which keeps BeingOf from looking it up.
bool IsObjectHandle(int32_t handle) { return (uint32_t(handle) & objecthandle::kKindMask) != 0; }

// The result points into the map's own array. Null comes back for a missing level or map, a handle
// of another kind, or an index past the array's end.
IAObj* MapObjectOf(Level* level, int32_t handle)
{
    if (level == nullptr || level->map == nullptr
        || (uint32_t(handle) & objecthandle::kKindMask) != objecthandle::kMapObject)
        return nullptr;
    const uint32_t index = uint32_t(handle) & objecthandle::kIndexMask;
    return index < level->map->objects.count ? &level->map->objects.data[index] : nullptr;
}

Being* BeingOf(Level* level, int32_t handle)
{
    if (level == nullptr || IsObjectHandle(handle))
        return nullptr;
    return level->GetBeing(handle);
}

// Whether the being talks or trades with a partner already: it is drawn
// into no other conversation, which would take over its answers and leave
// the first partner waiting for ever.
bool IsTalking(Level* level, int being)
{
    const Being* b = level != nullptr ? level->GetBeing(being) : nullptr;
    return b != nullptr && b->behaviour.conversationPartner != -1;
}

// The partner's dialogue: a being's, or a talking map object's.
Dialog* PartnerDialog(Level* level, int32_t handle)
{
    if (IAObj* object = MapObjectOf(level, handle))
        return (object->flags & kObjectKindMask) == kTalkingObject ? DialogOf(object->dialogue) : nullptr;
    Being* being = BeingOf(level, handle);
    return being != nullptr ? DialogOf(*being) : nullptr;
}

// The dialogue's own script variable. A value other than 0 suppresses both the object's start
// command in StartConversation and its sound in BeginConversation.
bool NoStartingAnimation(Dialog& dialog) { return dialog.GetVar(u"NoStartingAnimation") != 0; }

// The dialogue box, its scrolling and the conversation pause are the local
// player's: a server runs its remote players' talks beside them.
bool OwnTalk(RulesSession* session, int playerSlot)
{
    // Without a session there are no remote players, so the talk counts as the local one.
    return session == nullptr || playerSlot == session->GetLocalPlayerSlot();
}

} // namespace

// ---- whether a conversation is possible

bool RulesEngine::CanTalkTo(int levelSlot, int playerSlot, int32_t target, bool useCache)
{
    // Decides by a trial run: the dialogue is started and its first node read just as in a real
    // talk, and at least one line must result. Partners already in a talk are turned away first,
    // so that the trial does not restart a dialogue in use.
    Level* level = FindLevel(levelSlot);
    if (level == nullptr)
        return false;
    Dialog* dialog = nullptr;
    if (IsObjectHandle(target)) {
        // For an object the link is looked up from the players' side: it is taken when the being
        // of some active player holds its handle as partner.
        for (int slot = 0; _session != nullptr && slot < kSlots; ++slot) {
            int ls = -1, being = -1;
            PlayerSlot* player = _session->GetPlayer(slot);
            if (player == nullptr || player->active == 0 || !_session->GetPlayerBeing(slot, &ls, &being))
                continue;
            Level* other = FindLevel(ls);
            Being* b = other != nullptr ? other->GetBeing(being) : nullptr;
            if (b != nullptr && b->behaviour.conversationPartner == target)
                return false;
        }
        dialog = PartnerDialog(level, target);
    } else {
        Being* being = BeingOf(level, target);
        if (being == nullptr || being->behaviour.conversationPartner != -1)
            return false;
        dialog = DialogOf(*being);
    }
    if (dialog == nullptr)
        return false;
    // An answer is reused for less than 100 ms: one found at clock 5000 serves at 5099 but is
    // worked out again at 5100. A clock that has gone back below the stored time also forces a new
    // test. The check for a busy partner stands above this and so is made afresh on each call.
    if (useCache && dialog->cachedCanTalk != Dialog::kCanTalkUntested && clock - dialog->cachedCanTalkTime < kCanTalkCacheMs
        && clock >= dialog->cachedCanTalkTime)
        return dialog->cachedCanTalk != 0;
    const bool answer = dialog->Start(levelSlot, playerSlot, target, false)
                        && dialog->ReadNode(false, false, false, nullptr) && dialog->GetLineCount() > 0;
    dialog->cachedCanTalk = answer ? 1 : 0;
    dialog->cachedCanTalkTime = clock;
    return answer;
}

// Like CanTalkTo, but it lets the partner speak first, uses no cache and also refuses a player's
// being that is talking already. The force argument lifts just the need to have been seen or
// heard; a busy partner still refuses.
bool RulesEngine::CanTalk(int levelSlot, int playerBeing, int being, bool force)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || IsTalking(level, playerBeing))
        return false;
    const int32_t partner = being;
    Dialog* dialog = nullptr;
    if (IsObjectHandle(partner)) {
        int ls = -1, local = -1;
        if (_session != nullptr && _session->GetPlayerBeing(_session->GetLocalPlayerSlot(), &ls, &local)) {
            Level* localLevel = FindLevel(ls);
            Being* b = localLevel != nullptr ? localLevel->GetBeing(local) : nullptr;
            if (b != nullptr && b->behaviour.conversationPartner == partner)
                return false;
        }
        dialog = PartnerDialog(level, partner);
        if (dialog == nullptr)
            return false;
    } else {
        Being* other = BeingOf(level, partner);
        dialog = other != nullptr ? DialogOf(*other) : nullptr;
        if (dialog == nullptr)
            return false;
        if (!force) {
            // Both numbers index the relations table next, so they must lie within the level's
            // being slots.
            if (playerBeing < 0 || playerBeing >= Level::kBeingSlots || partner < 0 || partner >= Level::kBeingSlots)
                return false;
            // The partner is the row and the player the column; either bit, seen or heard, is
            // enough.
            if ((level->relations[partner][playerBeing] & (kRelationSeen | kRelationHeard)) == 0)
                return false;
        }
        if (other->behaviour.conversationPartner != -1)
            return false;
    }
    return dialog->Start(levelSlot, playerBeing, partner, true) && dialog->ReadNode(false, false, false, nullptr)
           && dialog->GetLineCount() > 0;
}

// ---- starting and beginning

bool RulesEngine::StartConversation(int levelSlot, int playerSlot, int32_t partner, bool partnerFirst)
{
    if (_session == nullptr)
        return false;
    int ls = -1, beingIndex = -1;
    if (!_session->GetPlayerBeing(playerSlot, &ls, &beingIndex))
        return false;
    auto* links = dynamic_cast<RulesConversationLinks*>(_session);
    // Saved before anyone is stopped or linked, so the save does not hold a half-started talk.
    if (links != nullptr)
        links->SaveGame("AutoSave-Dialog");
    Level* level = FindLevel(levelSlot);
    // The slot number serves as the being's index in the level. GetPlayerBeing above is asked just
    // to learn whether the slot has a being at all.
    Being* character = level != nullptr ? level->GetBeing(playerSlot) : nullptr;
    if (character == nullptr || IsTalking(level, playerSlot))
        return false;

    IAObj* object = MapObjectOf(level, partner);
    // At most one of object and other is set, and the rest of the method branches on which one it
    // is.
    Being* other = object == nullptr ? BeingOf(level, partner) : nullptr;
    Dialog* dialog = PartnerDialog(level, partner);
    if (dialog == nullptr)
        return false;
    if (other != nullptr) {
        if (other->behaviour.conversationPartner != -1)
            return false;
    } else if (object != nullptr) {
        for (int slot = 0; slot < kSlots; ++slot) {
            int pls = -1, pb = -1;
            PlayerSlot* player = _session->GetPlayer(slot);
            if (player == nullptr || player->active == 0 || !_session->GetPlayerBeing(slot, &pls, &pb))
                continue;
            Level* pl = FindLevel(pls);
            Being* b = pl != nullptr ? pl->GetBeing(pb) : nullptr;
            if (b != nullptr && b->behaviour.conversationPartner == partner)
                return false;
        }
    } else {
        return false;
    }

    // Both sides drop what they are doing. This comes after the checks, so a partner who is busy
    // with someone else is not interrupted.
    if (other != nullptr) {
        SetAction(levelSlot, partner, -1, 0, 0, 0, 0, -1);
        SetBeingState(levelSlot, partner, 0);
    }
    SetAction(levelSlot, playerSlot, -1, 0, 0, 0, 0, -1);
    SetBeingState(levelSlot, playerSlot, 0);

    if (!dialog->Start(levelSlot, playerSlot, partner, partnerFirst))
        return false;
    if (object != nullptr) {
        const int index = int(uint32_t(partner) & objecthandle::kIndexMask);
        // The state is read before the object's script runs, since the script may change it.
        Interactive* part = object->parts[0];
        const int32_t state = part != nullptr ? part->GetAutomatState(0) : 0;
        character->behaviour.objectStartState = state;
        const bool scripted = RunMapObjectScript(levelSlot, index, playerSlot);
        // The start command is given just when no script ran, the object was in state 0, its
        // graphics are not still and the dialogue does not forbid it. Then objectStartState stays
        // 0. An object found in state 2 gets no command and kNoStartAnimation is stored instead,
        // as it is for an object without a first part.
        bool wanted = !scripted && state == 0 && !_session->IsObjectGfxStill(*level, index);
        if (NoStartingAnimation(*dialog))
            wanted = false;
        if (wanted && part != nullptr)
            part->DoCommand(kStartAnimationCommand, 0, 0);
        else
            character->behaviour.objectStartState = kNoStartAnimation;
    }
    // Tells the remote player's machine who the partner is. The handle follows the two leading
    // bytes with its lowest byte first: 0x12345678 goes out as 78 56 34 12.
    if (_session->IsServer() && playerSlot != 0 && links != nullptr) {
        uint8_t message[6] = {kDialogueMessage, 0};
        const uint32_t h = uint32_t(partner);
        for (int i = 0; i < 4; ++i)
            message[2 + i] = uint8_t(h >> (8 * i));
        links->SendDialogueMessage(playerSlot, message, sizeof message);
    }
    return LinkConversationPartners(levelSlot, playerSlot, partner);
}

// Ties the two together: the player's being stores the partner's handle, a partner being stores
// the player's slot. A map object gets no entry, which is why the checks search the players for
// its handle.
bool RulesEngine::LinkConversationPartners(int levelSlot, int playerSlot, int32_t partner)
{
    Level* level = FindLevel(levelSlot);
    if (Being* character = level != nullptr ? level->GetBeing(playerSlot) : nullptr) {
        character->behaviour.conversationPartner = partner;
        character->behaviour.conversationState = 0;
    }
    if (Being* other = BeingOf(level, partner)) {
        other->behaviour.conversationPartner = playerSlot;
        other->behaviour.conversationState = 0;
    }
    // Flags left from the slot's last talk would end this one at its first answer or open the shop
    // without a trade.
    if (SlotTalkFlags* flags = TalkFlags(*this, playerSlot))
        *flags = SlotTalkFlags();
    // A remote player's talk leaves the box, its scroll time and the pending answers of this
    // machine alone.
    if (!OwnTalk(_session, playerSlot))
        return true;
    answerScrollTime = 0;
    if (auto* links = dynamic_cast<RulesConversationLinks*>(_session); links != nullptr && links->HasDialogueBox())
        links->ClearDialogueBox();
    answersPending = false;
    return true;
}

bool RulesEngine::BeginConversation(int levelSlot, int playerSlot, int32_t partner)
{
    Level* level = FindLevel(levelSlot);
    Dialog* dialog = PartnerDialog(level, partner);
    Being* character = level != nullptr ? level->GetBeing(playerSlot) : nullptr;
    if (dialog == nullptr || character == nullptr)
        return false;
    // The character becomes visible as the talk begins.
    character->RemoveSpellEffects(kInvisibilitySpell);
    character->behaviour.conversationPartner = partner;
    character->behaviour.conversationState = kTalkBegun;
    // The partner's state holds the begun bit together with the player's slot, so slot 3 gives
    // 0x80000003. The player's own state carries the bit alone.
    if (Being* other = BeingOf(level, partner)) {
        other->behaviour.conversationState = kTalkBegun | uint32_t(playerSlot);
        other->PlaySound(kTalkSoundEvent);
    } else if (IAObj* object = MapObjectOf(level, partner); object != nullptr && !NoStartingAnimation(*dialog)) {
        if (object->sounds[0][0] != 0) {
            std::string name = std::string("Environment\\") + object->sounds[0];
            int x = 0, y = 0;
            const int index = int(uint32_t(partner) & objecthandle::kIndexMask);
            // The sound is placed at the object's centre, or failing that at the centre of the
            // local player's being, or else at 0, 0.
            if (level->map == nullptr || !level->map->GetIAObjCentre(index, &x, &y)) {
                x = y = 0;
                int ls = -1, local = -1;
                if (_session != nullptr && _session->GetPlayerBeing(_session->GetLocalPlayerSlot(), &ls, &local))
                    if (Level* ll = FindLevel(ls))
                        if (Being* b = ll->GetBeing(local); b == nullptr || !GetBeingCentre(*b, &x, &y))
                            x = y = 0;
            }
            PlaySoundForPlayer(playerSlot, name.c_str(), 3, x, y);
        }
    }
    return AdvanceConversation(levelSlot, playerSlot, partner);
}

// ---- reading and showing

bool RulesEngine::AdvanceConversation(int levelSlot, int playerSlot, int32_t partner)
{
    Level* level = FindLevel(levelSlot);
    Dialog* dialog = PartnerDialog(level, partner);
    SlotTalkFlags* flags = TalkFlags(*this, playerSlot);
    // Each failure ends the talk, because both sides are linked by now and would otherwise stay
    // busy.
    auto fail = [&] {
        EndConversation(levelSlot, playerSlot, partner);
        return false;
    };
    if (dialog == nullptr || flags == nullptr)
        return fail();
    int answers = 0;
    // The nodes this chain of text-less nodes has passed, with the turn they
    // were read on: a chain that comes back to one would run for ever.
    std::vector<std::pair<uint32_t, bool>> passed;
    for (;;) {
        // The turn belongs to the key because one node position may rightly be met once on the
        // partner's turn and once on the player's.
        const std::pair<uint32_t, bool> node{dialog->GetNodePosition(), dialog->IsNpcTurn()};
        if (std::find(passed.begin(), passed.end(), node) != passed.end()) {
            const std::string line = "ERROR: Dialog \"" + dialog->GetPath() +
                                     "\": nodes without text lead back to a node already passed; the conversation "
                                     "ends.";
            ErrorLog::WriteLine(line.c_str());
            return fail();
        }
        passed.push_back(node);
        // The lines are emptied by reading afresh; without the partner's turn
        // the answers are read into empty lines.
        bool haveLines = false;
        if (dialog->IsNpcTurn()) {
            if (!dialog->ReadNode(false, false, false, nullptr) || dialog->GetLineCount() == 0)
                return fail();
            // The partner says one thing at a time: of several lines a random one is kept, and
            // answer 0 below then takes that line to move on to the player's turn.
            if (dialog->GetLineCount() > 1)
                dialog->KeepRandomLine();
            if (!dialog->SelectAnswer(0, &flags->ended, &flags->trade))
                return fail();
            haveLines = true;
        }
        answers = 0;
        if (!flags->ended) {
            // Reading with haveLines set appends to the partner's line, so the difference is the
            // number of answers: 1 line before and 4 after make 3 answers.
            const int before = haveLines ? dialog->GetLineCount() : 0;
            if (!dialog->ReadNode(haveLines, false, false, nullptr))
                return fail();
            answers = dialog->GetLineCount() - before;
        }
        const int lineCount = dialog->GetLineCount();
        // A node is passed over when it has no text and leaves no choice. An empty partner line
        // with one empty answer is skipped; two empty answers stop the loop, since the player has
        // to pick.
        bool empty = lineCount <= 2 && answers <= 1;
        for (int i = 0; empty && i < lineCount; ++i)
            empty = dialog->GetLine(i)->text[0] == 0;
        if (!empty)
            break;
        if (!dialog->SelectAnswer(0, &flags->ended, &flags->trade))
            return fail();
        if (flags->ended)
            break;
    }
    // What is shown: the partner's lines and the answers among the first
    // lines the view holds. Answers are counted from those, so that a click
    // on the n-th answer shown chooses the n-th answer.
    const int lineCount = dialog->GetViewCount();
    const int partnerLines = dialog->GetLineCount() - answers;
    // With 1 partner line, 9 answers and a view of 8 lines, 7 answers count as shown.
    // SubmitDialogueAnswer measures the player's pick against this number.
    answers = std::clamp(lineCount - partnerLines, 0, answers);
    flags->answers = answers;
    PlayerSlot* player = _session != nullptr ? _session->GetPlayer(playerSlot) : nullptr;
    if (_session != nullptr && _session->IsServer() && playerSlot != _session->GetLocalPlayerSlot()) {
        auto* links = dynamic_cast<RulesConversationLinks*>(_session);
        // Layout: message type, step 1, node depth, number of lines, number of answers, then the
        // lines. The counts take one byte each.
        std::vector<uint8_t> message{kDialogueMessage, 1, uint8_t(dialog->GetNodeDepth()), uint8_t(lineCount),
                                     uint8_t(answers)};
        for (int i = 0; i < lineCount; ++i) {
            const DialogLine* line = dialog->GetLine(i);
            message.push_back(line->flag);
            const size_t length = std::char_traits<char16_t>::length(line->text);
            // Each line is its flag byte followed by its UTF-16 units, low byte first. The loop
            // runs up to and including the closing zero, which marks the line's end for the
            // reader: "Ja" becomes 4A 00 61 00 00 00.
            for (size_t c = 0; c <= length; ++c) {
                message.push_back(uint8_t(line->text[c]));
                message.push_back(uint8_t(line->text[c] >> 8));
            }
        }
        if (player == nullptr)
            return fail();
        if (links != nullptr)
            links->SendDialogueMessage(playerSlot, message.data(), message.size());
        return true;
    }
    std::vector<const char16_t*> texts;
    for (int i = 0; i < dialog->GetViewCount(); ++i)
        texts.push_back(dialog->GetView()[i].text);
    if (!ShowDialogueAnswers(levelSlot, playerSlot, partner, texts.data(), int(texts.size()), answers))
        return fail();
    return true;
}

// Puts a new set of lines below the earlier exchanges and makes them the ones that can be
// answered. The answers must be the last answerCount of the lines. No lines at all is a failure,
// on which AdvanceConversation ends the talk.
bool RulesEngine::ShowDialogueAnswers(int levelSlot, int playerSlot, int32_t partner,
                                      const char16_t* const* npLines, int lineCount, int answerCount)
{
    if (lineCount <= 0 || npLines == nullptr)
        return false;
    auto* links = dynamic_cast<RulesConversationLinks*>(_session);
    const bool box = links != nullptr && links->HasDialogueBox();
    if (box) {
        // Lines shown last that were never answered (a server sent others)
        // give way to these.
        for (int i = 0; answersPending && i < shownLineCount && links->GetDialogueBoxPartCount() > 0; ++i)
            links->RemoveDialogueBoxPart(links->GetDialogueBoxPartCount() - 1);
        // The earlier exchanges above them, from the oldest, as far as the
        // box's bound needs.
        const int keep = std::max(0, kMaxDialogueBoxParts - lineCount);
        // If the bound were 20, 5 new lines would leave room for 15 older parts. New lines beyond
        // the bound push out all the older ones.
        while (links->GetDialogueBoxPartCount() > keep)
            links->RemoveDialogueBoxPart(0);
    }
    answersPending = true;
    // The number of older parts is also the index of the first new one, so it must be taken before
    // the lines are added.
    const int before = box ? links->GetDialogueBoxPartCount() : 0;
    shownLineCount = lineCount;
    this->answerCount = answerCount;
    // With 6 older parts and 4 lines, 3 of them answers, the first answer is part 7. More answers
    // than lines would put it at the first new part.
    firstSelectableAnswer = before + (lineCount >= answerCount ? lineCount - answerCount : 0);
    if (box) {
        // A null text still adds an empty part, since skipping it would shift the answers against
        // firstSelectableAnswer.
        for (int i = 0; i < lineCount; ++i)
            links->AddDialogueBoxPart(npLines[i] != nullptr ? npLines[i] : u"");
        links->ScrollDialogueBoxTo(links->GetDialogueBoxPartScrollPos(before), 0.001f);
    }
    if (_session != nullptr) {
        _session->SetPlayerPanel(playerSlot, 0, 0, 0);
        _session->SetPlayerPanel(playerSlot, kPanelDialogue, 0, 0);
    }
    ColourDialogueLines(-1);
    // Held until EndConversation resumes it.
    if (links != nullptr)
        links->Pause(kPauseConversation);
    return true;
}

// Recolours just the lines shown last, so that earlier exchanges keep their colours. Pass -1 when
// no answer is hovered.
void RulesEngine::ColourDialogueLines(int partUnderMouse)
{
    auto* links = dynamic_cast<RulesConversationLinks*>(_session);
    if (links == nullptr || !links->HasDialogueBox())
        return;
    const int count = links->GetDialogueBoxPartCount();
    for (int part = std::max(0, count - shownLineCount); part < count; ++part) {
        const uint32_t colour = part == partUnderMouse            ? kColourChosen
                                : part < firstSelectableAnswer ? kColourPartner
                                                                : kColourAnswer;
        links->HighlightDialogueBoxPart(part, colour);
    }
}

// Cuts the list down to the answer taken and moves the exchange into the history colours. Clearing
// answersPending, box or no box, is what makes a second click fail.
void RulesEngine::KeepChosenAnswer(int answer)
{
    auto* links = dynamic_cast<RulesConversationLinks*>(_session);
    answersPending = false;
    if (links == nullptr || !links->HasDialogueBox())
        return;
    int removed = 0;
    // Goes from the end backwards, so a removal does not shift the parts still to be visited. With
    // answers at 7, 8 and 9 and answer 1 chosen, 9 and 7 go and the chosen one slides from 8 to 7.
    for (int part = links->GetDialogueBoxPartCount() - 1; part >= firstSelectableAnswer && part >= 0; --part) {
        if (part == firstSelectableAnswer + answer)
            continue;
        links->RemoveDialogueBoxPart(part);
        ++removed;
    }
    // Continuing that case, 4 lines less 2 removed leave 2 to recolour out of 8 parts: part 6 as
    // the partner's line, part 7 as the chosen answer.
    const int n = std::max(0, shownLineCount - removed);
    const int count = links->GetDialogueBoxPartCount();
    for (int part = std::max(0, count - n); part < count; ++part)
        links->HighlightDialogueBoxPart(part, part < firstSelectableAnswer ? kColourAnswered : kColourChosen);
}

// True means that the answer was taken or that the talk is over, so the caller must look at
// flags->ended to tell them apart. False means that the dialogue did not accept the answer.
bool RulesEngine::SubmitDialogueAnswer(int levelSlot, int playerSlot, int32_t partner, int answer)
{
    SlotTalkFlags* flags = TalkFlags(*this, playerSlot);
    if (flags == nullptr)
        return false;
    // The answers this player was shown: a remote player's are not the ones
    // in this machine's box.
    if (answer >= flags->answers)
        flags->ended = true;
    if (!flags->ended) {
        Dialog* dialog = PartnerDialog(FindLevel(levelSlot), partner);
        if (dialog != nullptr && dialog->SelectAnswer(answer, &flags->ended, &flags->trade) && !flags->ended)
            return true;
    }
    return flags->ended;
}

bool RulesEngine::ChooseDialogueAnswer(int levelSlot, int playerCharacter, int answer, uint32_t inputFlags)
{
    constexpr int kRequestAnswer = 6;
    if (_session == nullptr || playerCharacter < 0 || playerCharacter >= kSlots || answer < 0)
        return false;
    const bool local = playerCharacter == _session->GetLocalPlayerSlot();
    // The local player answers the lines shown last, and once: a click
    // before the next lines show (a client's answer on its way to the
    // server) has no list to choose from. Another player's answer must not
    // cut lines from this machine's box.
    if (local) {
        if (!answersPending)
            return false;
        KeepChosenAnswer(answer);
    }
    // A client just sends its choice and keeps its own dialogue unadvanced; the server works out
    // what comes next.
    if (_session->IsNetworkGame() && !_session->IsServer()) {
        _session->SendActionRequest(kRequestAnswer, inputFlags, _session->GetMouseMode(), answer, receivedAnswerList,
                                    0, nullptr);
        return true;
    }
    int ownLevel = -1, being = -1;
    // A remote player's answer counts only for the level where that player's being is.
    if (!local && (!_session->GetPlayerBeing(playerCharacter, &ownLevel, &being) || ownLevel != levelSlot))
        return false;
    Level* level = FindLevel(levelSlot);
    Being* character = level != nullptr ? level->GetBeing(playerCharacter) : nullptr;
    SlotTalkFlags* flags = TalkFlags(*this, playerCharacter);
    if (character == nullptr || flags == nullptr || character->behaviour.conversationPartner == -1)
        return false;
    const int32_t partner = character->behaviour.conversationPartner;
    // The dialogue was already over when its last lines were shown, so this click merely dismisses
    // them.
    if (flags->ended) {
        EndConversation(levelSlot, playerCharacter, partner);
        return true;
    }
    if (SubmitDialogueAnswer(levelSlot, playerCharacter, partner, answer) && !flags->ended)
        return AdvanceConversation(levelSlot, playerCharacter, partner);
    EndConversation(levelSlot, playerCharacter, partner);
    return false;
}

void RulesEngine::UpdateDialogueBox()
{
    // Works while the local player's dialogue panel is open. The part under the cursor can be a
    // line or one of two scroll areas: -2 scrolls back, -3 forward, and -1 is nothing. Partner
    // lines are not highlighted, as they cannot be chosen.
    if (_session == nullptr)
        return;
    PlayerSlot* local = _session->GetPlayer(_session->GetLocalPlayerSlot());
    auto* links = dynamic_cast<RulesConversationLinks*>(_session);
    if (local == nullptr || local->panelMode != kPanelDialogue || links == nullptr || !links->HasDialogueBox())
        return;
    const int part = links->GetDialogueBoxPartUnderCursor();
    int direction = 0, hovered = -1;
    if (part == -2)
        direction = -1;
    else if (part == -3)
        direction = 1;
    else if (part != -1 && part >= firstSelectableAnswer)
        hovered = part;
    ColourDialogueLines(hovered);
    if (direction == 0) {
        // Zero means not scrolling, so that the next scroll starts with a single step instead of
        // one for all the time gone by.
        answerScrollTime = 0;
        return;
    }
    const uint32_t elapsed = uint32_t(clock - answerScrollTime);
    if (elapsed <= 10)
        return;
    int step = 1;
    if (answerScrollTime == 0) {
        answerScrollTime = clock;
    } else {
        // One step per 10 ms, at most 20 a call. After 35 ms the box moves 3 steps and the time
        // advances by 30, which leaves 5 ms for the next call. After 500 ms it moves 20 steps and
        // the time advances by 200.
        step = int(std::min<uint32_t>(elapsed / 10, 20));
        answerScrollTime += int64_t(step) * 10;
    }
    links->SetDialogueBoxScrollOffset(links->GetDialogueBoxScrollOffset() + direction * step);
}

// ---- ending

bool RulesEngine::CloseConversationPanel(int levelSlot, int playerSlot, int32_t partner)
{
    if (_session != nullptr)
        _session->SetPlayerPanel(playerSlot, 0, 0, 0);
    SetHighlightedObject(levelSlot, playerSlot, partner, -1);
    return true;
}

// Frees both sides first, then tidies up on the player's machine, and last either opens the shop
// or lifts the pause. It also serves talks that failed midway, so level, character and partner may
// each be missing.
void RulesEngine::EndConversation(int levelSlot, int being, int32_t partner)
{
    const int playerSlot = being;
    Level* level = FindLevel(levelSlot);
    if (Being* character = level != nullptr ? level->GetBeing(playerSlot) : nullptr)
        character->behaviour.conversationPartner = -1;
    Being* other = BeingOf(level, partner);
    if (other != nullptr)
        other->behaviour.conversationPartner = -1;
    auto* links = dynamic_cast<RulesConversationLinks*>(_session);
    const bool own = OwnTalk(_session, playerSlot);
    if (own) {
        answersPending = false;
        CloseConversationPanel(levelSlot, playerSlot, partner);
    } else if (_session->IsServer() && links != nullptr) {
        const uint8_t message[2] = {kDialogueMessage, 2};
        links->SendDialogueMessage(playerSlot, message, sizeof message);
    }
    SlotTalkFlags* flags = TalkFlags(*this, playerSlot);
    // Only a being can trade. The flag is cleared so that the shop opens once for this talk.
    if (other != nullptr && flags != nullptr && flags->trade) {
        flags->trade = false;
        // The trader's old stock goes before the new is made, so that goods do not pile up from
        // one trade to the next.
        while (other->inventory.bag.count > 0) {
            const BagEntry& first = other->inventory.bag.data[0];
            const uint32_t countBefore = other->inventory.bag.count;
            TakeItem(levelSlot, partner, first.x, first.y, nullptr, false);
            if (other->inventory.bag.count >= countBefore)
                break; // an entry that cannot be taken would loop for ever
        }
        ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
        if (other->charType != nullptr && items != nullptr) {
            for (uint32_t i = 0; i < other->charType->items.count; ++i) {
                // Entries with either of the two lowest flag bits set are left out of the stock.
                if ((other->charType->items.data[i].cht_flags & 3) != 0)
                    continue;
                ItemRecord item;
                if (!other->charType->CreateItem(item, int(i), *items))
                    continue;
                // Goods that would count as unidentified are marked identified before they reach
                // the trader.
                if (items->IsUnidentified(item))
                    item.flags |= kItemIdentified;
                GiveItem(levelSlot, partner, item, 2);
            }
        }
        RestockTrader(levelSlot, partner);
        if (_session != nullptr)
            _session->SetPlayerPanel(playerSlot, kPanelShop, partner, 0);
        // The shop takes over with the conversation pause still held; the resume below is for
        // talks that end without a trade.
        return;
    }
    if (links != nullptr && own)
        links->Resume(kPauseConversation);
}
