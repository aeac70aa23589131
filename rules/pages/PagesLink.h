// What the book, journal, panel and item-info pages of the rules engine use
// of the game and its interface: the text windows of the HUD, the panels,
// the tooltip and text boxes, the pause, the journal and the local player's
// character. The game hands one to the engine through RulesSession::GetPages.
#pragma once

#include <cstdint>

class Animation;
class Being;
class NoteBook;
class QuestBook;
class TileGfx;
struct ItemRecord;

class RulesPages {
public:
    virtual ~RulesPages() = default;

    // ---- text windows of the HUD, named by their "_dw" or "_sb" object;
    // every call on a missing window does nothing and answers false or 0.
    virtual bool HasTextWindow(const char* npWindow) = 0;
    // Empties a page: colours and selection reset, scrolled to the top, text
    // parts and animations deleted.
    virtual bool EmptyTextWindow(const char* npWindow) = 0;
    // Removes the text parts only, colours and selection reset.
    virtual bool ClearTexts(const char* npWindow) = 0;
    // Adds a text part below the others in the font (null: the window's
    // default) at scale 1 x 1 with the horizontal anchor and edge, coloured
    // (0: the window's text colour); false when nothing was added.
    virtual bool AddText(const char* npWindow, const char16_t* npText, const char16_t* npFont, int hAnchor,
                         int hEdge, uint32_t colour) = 0;
    virtual int GetTextCount(const char* npWindow) = 0;
    virtual bool IsTextVisible(const char* npWindow, int index, bool entirely) = 0;
    virtual bool RemoveText(const char* npWindow, int index) = 0;
    // Takes the icon (owned from then on), aligned to the client area's
    // top-left corner and 5 px down; false, not taken, when it cannot.
    virtual bool AddIcon(const char* npWindow, Animation* npIcon) = 0;
    // Opens a float box of the file in the window with its object names
    // prefixed, placed below the window's content; null when it cannot.
    virtual TileGfx* OpenFloatBox(const char* npWindow, const char* npFile, const char* npPrefix) = 0;
    // Closes every float box of the window.
    virtual void ClearFloatBoxes(const char* npWindow) = 0;
    // An entry (icon, owned from then on, and text) of the spell book's left
    // page; the index of its text part or -1.
    virtual int AddSpellBookEntry(Animation* npIcon, const char16_t* npText) = 0;
    virtual int AddSkillBookEntry(Animation* npIcon, const char16_t* npText) = 0;
    // A new animation of one sprite of the image file; null when it does
    // not load.
    virtual Animation* LoadIcon(const char* npPath) = 0;

    // ---- panels, buttons, tooltip and cursor
    // Shows the named "_uic" panel.
    virtual void ActivateComponent(const char* npPanel) = 0;
    // UI::SetButtonStateByName; false when the object is missing or refused.
    virtual bool SetButtonStateByName(const char* npObject, const char* npState, int flags, bool skipIfSame) = 0;
    // Hides the tooltip and removes every text box of the game.
    virtual void HideTooltipAndTextBoxes() = 0;
    virtual void UpdateMouseCursor(bool useDefault, bool keepHover) = 0;
    virtual void Pause(int reason) = 0;
    virtual void Resume(int reason) = 0;
    // Rebuilds the local player's inventory panel.
    virtual void RebuildInventoryPanel() = 0;
    // The kind of a player's interaction panel (0 none, 2 chest, 3 dialogue,
    // 4 shop) and closing the local player's.
    virtual int GetPanelKind(int playerSlot) = 0;
    virtual void ClosePanel() = 0;

    // ---- the journal and the local character
    virtual QuestBook* GetQuestBook() = 0;
    virtual NoteBook* GetNoteBook() = 0;
    // The local player's own character; null when it is not in a level.
    virtual Being* GetLocalCharacter() = 0;
    // The colour of an item's name (attribute 255) or of one of its
    // attribute lines.
    virtual uint32_t GetItemNameColour(const ItemRecord& item, int attribute) = 0;
};
