/*
 * Cuts one action out of a character, in eight directions, into shared entries that another
 * character can play instead of its own animation. Init does the copying; LoadFromChr and
 * CreateUniMove only obtain a source character for it and delete that character afterwards. The
 * manager moves an entry from pending to current, and SwapIn exchanges its animation with a slot
 * of the type's table, so each exchange needs a second one, with the same entry current, to put
 * the table back.
 */
#include "chargfx/character/UniMove.h"

#include "chargfx/builder/CharacterGfxCreator2.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "foundation/Report.h"
#include "scene/animation/Animation.h"

// ---- UniMoveEntry -----------------------------------------------------------------------------------

UniMoveEntry::~UniMoveEntry()
{
    delete animation;
    animation = nullptr;
    actionNumber = -1;
    direction = 0;
    moveInfo = MoveInfo();
}

bool UniMoveEntry::BelongsTo(const UniMove* npUniMove) const
{
    return npUniMove && npUniMove->GetEntry(direction) == this;
}

int32_t UniMoveEntry::GetOverriddenMove(int creatureType) const
{
    const int32_t first = GetFirstMove(creatureType, actionNumber);
    return first < 0 ? -1 : first + direction;
}

bool UniMoveEntry::AddEffectFrame(int32_t action, int32_t frame)
{
    for (int32_t i = 0; i < effectFrames.count; ++i)
        if (effectFrames.data[i].action == action && effectFrames.data[i].frame == frame)
            return false;
    effectFrames.Append(UniMoveEffectFrame{action, frame});
    return true;
}

// ---- UniMove ------------------------------------------------------------------------------------------

void UniMove::DeleteArray()
{
    for (Ptr<UniMoveEntry>& entry : entries)
        entry.Release();
}

bool UniMove::Init(CharacterGfx* npSource, int sourceAction, int actionNumber, int32_t* npFirst)
{
    if (!npSource || !npSource->type)
        return false;
    const CharGfxType& type = *npSource->type;
    const int32_t first = GetFirstMove(type.GetCreatureType(), sourceAction);
    for (int d = 0; d < 8; ++d) {
        // An action the creature type lacks is handled like a missing animation, so Init then
        // fails at direction 0.
        const Animation* source = first < 0 ? nullptr : npSource->GetMoveAnimation(first + d);
        if (!source) {
            Report("ERROR in UniMove: source move empty.");
            return false;
        }
        auto* entry = new UniMoveEntry;
        entry->actionNumber = actionNumber;
        entry->direction = d;
        // The entry owns its animation and deletes it, so it needs a copy; the copy also outlives
        // the source character, which the callers delete right after Init.
        entry->animation = source->Clone(true);
        uint64_t duration = 0;
        // The sum starts at sprite 1 and leaves out the delay of sprite 0: delays of 50, 100 and
        // 100 give 200.
        for (int f = 1; f < source->GetSpriteCount(); ++f)
            duration += uint32_t(source->sprites[size_t(f)]->delay);
        entry->moveInfo.duration = duration;
        if (const int32_t* property = const_cast<CharGfxType&>(type).FindProperty(first + d)) {
            entry->hasProperty = true;
            entry->property = *property;
        }
        entries[d] = entry;
    }
    // Needs all eight entries in place, since each pair is filed by direction: with first = 40, a
    // pair for move 42 goes to entries[2]. The pair keeps the action number rather than the
    // source's move, so that IsEffectFrame can work out the move for the creature type that plays
    // it.
    for (int32_t i = 0; i < type.eventFrames.count; ++i) {
        const EventFrame& pair = type.eventFrames.data[i];
        if (pair.move >= first && pair.move < first + 8)
            entries[pair.move - first]->AddEffectFrame(actionNumber, pair.frame);
    }
    if (npFirst)
        *npFirst = first;
    return true;
}

bool UniMove::LoadFromChr(const char* npPath, int sourceAction, int actionNumber, int32_t* npFirst)
{
    if (!npPath)
        return false;
    // The bare mode is a global, so the caller's value is saved and put back before any return.
    const bool wasBare = g_CharGfxBareMode;
    g_CharGfxBareMode = true;
    CharacterGfx* graphics = CreateCharacterGfx(npPath, 1);
    g_CharGfxBareMode = wasBare;
    if (!graphics)
        return false;
    const bool ok = graphics->type && Init(graphics, sourceAction, actionNumber, npFirst);
    delete graphics;
    return ok;
}

int32_t GetUniMoveInput(int actionNumber)
{
    // Indexed by action number: 5 gives 8 and 10 gives 14, while 0 to 4 and 16 give -1. Action 19
    // gives 0, which is a valid input, so test the result against -1.
    static constexpr int32_t kInputs[20] = {-1, -1, -1, -1, -1, 8, 9, 11, 12, 13, 14, 15, 19, 20, 16, 17, -1, 23, 24, 0};
    return actionNumber >= 0 && actionNumber < 20 ? kInputs[actionNumber] : -1;
}

UniMove* CreateUniMove(CharacterGfxCreator2* npCreator, int part, int sourceAction, int actionNumber,
                       int32_t* npFirst)
{
    // A null creator counts as an invalid parameter from the start, which keeps that report apart
    // from the one for a part that could not be made.
    bool invalid = !npCreator;
    CharacterGfx* graphics = npCreator ? npCreator->CreatePartGfx(part, &invalid) : nullptr;
    if (invalid) {
        Report("Invalid parameter in CreateUniMove");
        return nullptr;
    }
    if (!graphics) {
        Report("Creation of uni failed");
        return nullptr;
    }
    auto* uniMove = new UniMove;
    const bool ok = uniMove->Init(graphics, sourceAction, actionNumber, npFirst);
    delete graphics;
    if (!ok) {
        delete uniMove;
        Report("Initialization of uni failed");
        return nullptr;
    }
    return uniMove;
}

// ---- UniMoveManager -----------------------------------------------------------------------------------

void UniMoveManager::StartTransition()
{
    // Without a pending entry the current one becomes null, so an entry lasts for one transition
    // unless it is given again.
    currentEntry = pendingEntry;
    pendingEntry = nullptr;
}

void UniMoveManager::Reset()
{
    currentEntry = nullptr;
    pendingEntry = nullptr;
}

void UniMoveManager::CopyFrom(const UniMoveManager& other)
{
    currentEntry = other.currentEntry;
    pendingEntry = other.pendingEntry;
}

void UniMoveManager::SwapIn(CharGfxType* npType)
{
    UniMoveEntry* entry = currentEntry.Get();
    if (!entry || !npType)
        return;
    const int32_t move = entry->GetOverriddenMove(npType->GetCreatureType());
    if (move < 0 || move >= npType->GetMoveCount())
        return;
    // Until the swap back, the entry holds the type's own animation and the table holds the
    // entry's. The current entry must therefore not be changed or released between SwapIn and
    // SwapOut.
    std::swap(entry->animation, npType->animations.data[move]);
}

bool UniMoveManager::IsEffectFrame(int32_t move, int32_t frame, int creatureType) const
{
    const UniMoveEntry* entry = currentEntry.Get();
    if (!entry)
        return false;
    for (int32_t i = 0; i < entry->effectFrames.count; ++i) {
        const UniMoveEffectFrame& pair = entry->effectFrames.data[i];
        if (pair.frame == frame && GetFirstMove(creatureType, pair.action) >= 0 &&
            GetFirstMove(creatureType, pair.action) + entry->direction == move)
            return true;
    }
    return false;
}
