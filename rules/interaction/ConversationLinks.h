// What a conversation needs of the game beyond the RulesSession: the
// dialogue box "dialogbox_sb", the autosave, the conversation pause and the
// messages a server sends to a remote player. A session that offers them
// derives from this class as well; without it the box stays untouched, no
// autosave is written and nothing is sent.
#pragma once

#include <cstddef>
#include <cstdint>

class RulesConversationLinks {
public:
    virtual ~RulesConversationLinks() = default;

    // ---- the dialogue box; every call does nothing useful without one
    virtual bool HasDialogueBox() = 0;
    // Selection and text colours reset, scroll offset 0, every text part deleted.
    virtual void ClearDialogueBox() = 0;
    virtual int GetDialogueBoxPartCount() = 0;
    // A text part in the default font, scale 1 x 1, alignment modes 2 and 2.
    virtual void AddDialogueBoxPart(const char16_t* npText) = 0;
    // Removes a part and closes the gap.
    virtual void RemoveDialogueBoxPart(int part) = 0;
    virtual void HighlightDialogueBoxPart(int part, uint32_t argb) = 0;
    // The scroll offset that shows the part at the top.
    virtual int GetDialogueBoxPartScrollPos(int part) = 0;
    virtual void ScrollDialogueBoxTo(int offset, float speed) = 0;
    virtual int GetDialogueBoxScrollOffset() = 0;
    virtual void SetDialogueBoxScrollOffset(int offset) = 0;
    // The part under the cursor: -1 none, -2 the top band, -3 the bottom band.
    virtual int GetDialogueBoxPartUnderCursor() = 0;

    // ---- the game
    virtual bool SaveGame(const char* npSaveName) = 0;
    virtual void Pause(int reason) = 0;
    virtual void Resume(int reason) = 0;
    // Sends a dialogue message (type 14) to a remote player; false when it
    // could not be sent.
    virtual bool SendDialogueMessage(int playerSlot, const uint8_t* npData, size_t size) = 0;
};
