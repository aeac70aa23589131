// UniMoves: one move (an attack or a casting gesture) cut out of some
// character's graphics, in all eight directions, so that another character
// can play it in place of its own animation of the move.
//
// A UniMoveEntry is one direction of it: a copy of the source animation, a
// move info without displacement, the frames at which the create-object event
// fires and the source's number for the move. Entries are shared through Ptr:
// the UniMove holds one reference per direction, the UniMoveManager of a
// character one for its current and one for its pending entry.
//
// An entry stands in for move m of a character of creature type k when
// m = GetFirstMove(k, action number) + direction. An entry whose action the
// character's creature type lacks stands in for nothing.
#pragma once

#include <cstdint>

#include "chargfx/types/CharGfxType.h"
#include "foundation/Containers/SimpleArray.h"
#include "foundation/Ptr.h"

class Animation;
class CharacterGfx;
class CharacterGfxCreator2;

struct UniMoveEffectFrame {
    int32_t action = 0, frame = 0;
};

class UniMoveEntry : public PtrReferenced {
public:
    UniMoveEntry() = default;
    // Deletes the animation and clears the fields.
    ~UniMoveEntry();
    UniMoveEntry(const UniMoveEntry&) = delete;
    UniMoveEntry& operator=(const UniMoveEntry&) = delete;

    // Whether the UniMove's slot of this entry's direction holds this entry.
    bool BelongsTo(const class UniMove* npUniMove) const;
    // The move this entry stands in for on a character of the creature type
    // (a character without a type counts as type 0); -1 for none.
    int32_t GetOverriddenMove(int creatureType) const;
    bool Overrides(int32_t move, int creatureType) const
    {
        return move >= 0 && GetOverriddenMove(creatureType) == move;
    }
    // Adds the pair unless it is there; false when it was.
    bool AddEffectFrame(int32_t action, int32_t frame);

    int32_t actionNumber = -1; // the action whose move the entry stands in for
    int32_t direction = 0;     // 0..7
    Animation* animation = nullptr; // owned
    MoveInfo moveInfo;
    SimpleArray<UniMoveEffectFrame> effectFrames;
    bool hasProperty = false;
    int32_t property = 0;
};

class UniMove {
public:
    UniMove() = default;
    // Releases the eight references.
    ~UniMove() { DeleteArray(); }
    UniMove(const UniMove&) = delete;
    UniMove& operator=(const UniMove&) = delete;

    void DeleteArray();

    // Fills the eight directions from the source's moves of the source action
    // (copies of its animations), standing in for the action number. False
    // when the source or its type is missing or a direction has no animation
    // (reported); directions filled before stay until the UniMove goes.
    // npFirst receives the first move of the source action.
    bool Init(CharacterGfx* npSource, int sourceAction, int actionNumber, int32_t* npFirst);
    // The same from the graphics of a .chr file, made with their type only.
    bool LoadFromChr(const char* npPath, int sourceAction, int actionNumber, int32_t* npFirst);

    UniMoveEntry* GetEntry(int direction) const
    {
        return direction >= 0 && direction < 8 ? entries[direction].Get() : nullptr;
    }

    Ptr<UniMoveEntry> entries[8];
};

// The automaton input that plays an entry of the action number (the attack
// and action inputs of the standard automata); -1 for the actions that
// cannot be played through an input and for numbers outside 0..19.
int32_t GetUniMoveInput(int actionNumber);

// The UniMove of a layer part of a character builder's last build: the part
// (5 or 6) is made from the builder's combined frames and its source action
// copied. Null (reported) when the builder never built or the part is not 5
// or 6.
UniMove* CreateUniMove(CharacterGfxCreator2* npCreator, int part, int sourceAction, int actionNumber,
                       int32_t* npFirst);

// What a character plays in place of its own moves: the current entry, used
// by the transition being played, and the pending entry, given with the last
// input and made current when that input's transition starts.
class UniMoveManager {
public:
    // The pending entry becomes the current one; the pending one is cleared.
    void StartTransition();
    void SetPending(UniMoveEntry* npEntry) { pendingEntry = npEntry; }
    void Reset();
    void CopyFrom(const UniMoveManager& other);
    // With a current entry that stands in for a move of the type's table,
    // its animation and that table slot are exchanged (SwapOut exchanges
    // them back).
    void SwapIn(CharGfxType* npType);
    void SwapOut(CharGfxType* npType) { SwapIn(npType); }
    // Whether the current entry lists the frame of the move as an effect
    // frame; false without a current entry.
    bool IsEffectFrame(int32_t move, int32_t frame, int creatureType) const;

    Ptr<UniMoveEntry> currentEntry;
    Ptr<UniMoveEntry> pendingEntry;
};
