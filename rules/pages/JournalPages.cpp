// The journal's double pages (quests in progress, proofs and notes), the
// multipanel switch, button states and the confirmation of spent points.
#include <algorithm>

#include "dialogue/journal/Journal.h"
#include "foundation/StrUtil.h"
#include "rules/RulesEngine.h"
#include "rules/pages/PageTexts.h"
#include "rules/pages/PagesLink.h"
#include "world/beings/Being.h"

namespace {

// Breaks journal entries into pages by adding them to the real text windows and asking whether
// they still show, and switches the panels around them. The three book methods collect their
// entries and leave the rest to FillJournalPages, which measures the pages, picks one near the
// anchor entry and fills both windows; bookEntries then matches what is on view. ShowPanel handles
// sound, pause and mouse state when a panel changes, and the inventory toggle goes through it.
// ConfirmPointSpending stands apart: it clears the spent-point counters and marks the statistics
// page for a new layout.
constexpr const char* kLeftPage = "journal-leftpage_dw";
constexpr const char* kRightPage = "journal-rightpage_dw";
constexpr const char16_t* kJournalFont = u"NosferatuS";
constexpr int kPanelPause = 3;
// The same number as kPanelPause but another meaning: this one is compared with GetPanelKind, the
// other is passed to Pause and Resume.
constexpr int kPanelDialogue = 3;
constexpr int kMouseModeSkill = 19;
constexpr int kMouseModeDrop = 3;

bool SameName(const char* a, const char* b) { return StrCmpI(a, b) == 0; }

// Adds the entry's text; false when no part could be added.
bool AddEntry(RulesPages& pages, const char* npWindow, const JournalEntry& entry)
{
    // The count is compared before and after because a successful AddText alone does not show that
    // a text was added. An entry without text is tried as an empty string.
    const int before = pages.GetTextCount(npWindow);
    return pages.AddText(npWindow, entry.text != nullptr ? entry.text : u"", kJournalFont, 2, 2, 0) &&
           pages.GetTextCount(npWindow) > before;
}

// Fills the window from entry *npNext on, each entry listed in the book
// entries; an entry that does not wholly show is taken out again, unless it
// is the window's only one, and the window ends there.
void FillWindow(RulesPages& pages, const char* npWindow, const std::vector<JournalEntry>& entries, size_t* npNext,
                std::vector<BookEntry>& listed)
{
    // A reference into the caller's position: the right window goes on exactly where the left one
    // stopped.
    size_t& next = *npNext;
    while (next < entries.size()) {
        // An entry that adds nothing is passed over and not listed, so listed entries and texts in
        // the window stay in step.
        if (!AddEntry(pages, npWindow, entries[next])) {
            ++next;
            continue;
        }
        listed.push_back({entries[next].index, nullptr});
        const int last = pages.GetTextCount(npWindow) - 1;
        // With three entries in place, a fourth that does not wholly show has last = 3: its text
        // and its listing are taken back and next stays, so the following window begins with it.
        // An entry alone in the window has last = 0 and stays although it is cut off; next must
        // then move on, or the following window would repeat it.
        if (!pages.IsTextVisible(npWindow, last, true)) {
            if (last > 0) {
                pages.RemoveText(npWindow, last);
                listed.pop_back();
            } else {
                ++next;
            }
            return;
        }
        ++next;
    }
}

} // namespace

// The anchor is the index of an entry in its book, and the page to show is chosen relative to the
// page that entry falls on; -1 asks for the newest pages. The caller's entries are sorted in
// place, and entries of the same time keep their book order. False means that a window is missing
// or that there are no entries.
bool RulesEngine::FillJournalPages(std::vector<JournalEntry>& entries, int anchor, bool backwards)
{
    // 1.
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    if (pages == nullptr || !pages->HasTextWindow(kLeftPage) || !pages->HasTextWindow(kRightPage))
        return false;
    // Emptied before anything is measured, since old texts would take up room and change the
    // counts. With no entries the pages therefore end up blank.
    pages->EmptyTextWindow(kLeftPage);
    pages->EmptyTextWindow(kRightPage);
    bookEntries.clear();
    // 2. Oldest first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const JournalEntry& a, const JournalEntry& b) { return a.time < b.time; });
    // 3. Pages measured alternately in the left and the right window.
    std::vector<size_t> pageStarts;
    int anchorPage = -1;
    size_t next = 0;
    while (next < entries.size()) {
        // Pages 0, 2, 4 are measured in the left window and 1, 3, 5 in the right, so a size
        // difference between the two is taken into account.
        const char* window = pageStarts.size() % 2 == 0 ? kLeftPage : kRightPage;
        const size_t first = next;
        pageStarts.push_back(first);
        while (next < entries.size()) {
            if (!AddEntry(*pages, window, entries[next])) {
                ++next;
                continue;
            }
            const int last = pages->GetTextCount(window) - 1;
            // Unlike FillWindow, the entry that did not fit is not removed here; the whole window
            // is emptied after the page. next still points at it, so it opens the next page.
            if (!pages->IsTextVisible(window, last, true)) {
                // Without this step the outer loop would begin page after page with the same entry
                // and not end.
                if (last == 0)
                    ++next; // a text longer than a page gets a page of its own
                break;
            }
            ++next;
        }
        // The page holds the entries from first up to but not including next, so an entry pushed
        // to the next page is not counted here.
        for (size_t i = first; i < next; ++i)
            if (entries[i].index == anchor)
                anchorPage = int(pageStarts.size()) - 1;
        pages->EmptyTextWindow(window);
    }
    // 4.
    const int count = int(pageStarts.size());
    // Happens when the list is empty; any entry, even one that adds no text, starts a page.
    if (count == 0)
        return false;
    // 5.
    int page;
    // Clearing the lowest bit picks the left page of the newest pair: five pages give 4, four
    // pages give 2. Backwards from page 4 leads to 2, and from page 0 or 1 to 0. Forwards from
    // page 1 of five leads to 2.
    if (anchor == -1 || anchorPage < 0)
        page = (count - 1) & ~1;
    else if (backwards)
        page = anchorPage <= 1 ? 0 : anchorPage - 2;
    else
        page = anchorPage < count - 2 ? anchorPage + 1 : count - 1;
    // 6.
    next = pageStarts[size_t(page)];
    // Both calls share next, so the right window continues with the entry the left one could not
    // show.
    FillWindow(*pages, kLeftPage, entries, &next, bookEntries);
    FillWindow(*pages, kRightPage, entries, &next, bookEntries);
    return true;
}

void RulesEngine::ShowQuestBookPage(int entry, int backwards)
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    // A missing book does not end the method: the empty list still reaches FillJournalPages, which
    // blanks the pages.
    QuestBook* book = pages != nullptr ? pages->GetQuestBook() : nullptr;
    std::vector<JournalEntry> entries;
    if (book != nullptr)
        for (uint32_t i = 0; i < book->quests.count; ++i) {
            const Quest& quest = book->quests.data[i];
            // A quest is listed once it has a writing time and as long as it has no completion
            // time. Its position in the book becomes the entry's index, so the anchor passed in
            // must be a quest position too.
            if (quest.timeWritten != 0 && quest.timeCompleted == 0)
                entries.push_back({int32_t(i), quest.desc, quest.timeWritten});
        }
    FillJournalPages(entries, entry, backwards != 0);
}

namespace {

void CollectNotes(RulesPages* npPages, bool proofs, std::vector<JournalEntry>& entries)
{
    NoteBook* book = npPages != nullptr ? npPages->GetNoteBook() : nullptr;
    // The entries stay empty, and the caller's FillJournalPages then blanks the pages.
    if (book == nullptr)
        return;
    for (uint32_t i = 0; i < book->notes.count; ++i) {
        const Note& note = book->notes.data[i];
        // The flag test is turned into a bool before the comparison, so one call collects the
        // proofs and the other the remaining notes. Notes without a writing time are left out of
        // both.
        if (note.timeWritten != 0 && ((note.flags & Note::kProof) != 0) == proofs)
            entries.push_back({int32_t(i), note.text, note.timeWritten});
    }
}

} // namespace

void RulesEngine::ShowNoteBookPage(int entry, int backwards)
{
    std::vector<JournalEntry> entries;
    CollectNotes(_session != nullptr ? _session->GetPages() : nullptr, false, entries);
    FillJournalPages(entries, entry, backwards != 0);
}

void RulesEngine::ShowProofBookPage(int entry, int backwards)
{
    std::vector<JournalEntry> entries;
    CollectNotes(_session != nullptr ? _session->GetPages() : nullptr, true, entries);
    FillJournalPages(entries, entry, backwards != 0);
}

// "main_uic" stands for closing the side panels, other names for opening one. The result is false
// without pages or a name.
bool RulesEngine::ShowPanel(const char* npPanel)
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    if (pages == nullptr || npPanel == nullptr)
        return false;
    // 1.
    pages->HideTooltipAndTextBoxes();
    // 2.
    const bool soundAllowed = !_session->IsComponentActive("chestbg_uic") && !SameName(npPanel, "chestbg_uic") &&
                              !_session->IsComponentActive("iteminfoboxdt_uic");
    const int local = _session->GetLocalPlayerSlot();
    // Stays null for a silent change. The sound is chosen before the new panel is activated,
    // because the choice depends on which panels are active until then.
    const char* sound = nullptr;
    if (SameName(npPanel, "main_uic")) {
        // 3. Closing.
        static constexpr const char* kSidePanels[] = {"framebtns_uic", "chestbg_uic", "shoppingbg_uic",
                                                      "invbtns-left_uic", "dialogbox_uic"};
        bool open = false;
        for (const char* panel : kSidePanels)
            open = open || _session->IsComponentActive(panel);
        // With no side panel open there is nothing to close: no sound is chosen and the being's
        // pending rebuild is left alone.
        if (open) {
            int levelSlot = -1, being = -1;
            if (_session->GetPlayerBeing(local, &levelSlot, &being))
                if (Being* own = FindBeing(levelSlot, being))
                    own->RebuildGfxIfPending();
            // Leaving a conversation makes no closing sound.
            sound = _session->IsComponentActive("dialogbox_uic") ? nullptr : "UI\\MultipanelHide";
        }
        // The pause that opening a panel began ends with it, whatever panel
        // the page shows: a book or the statistics outside the frame's
        // panels holds the pause as well.
        pages->Resume(kPanelPause);
    } else {
        // 4. Opening.
        pages->Pause(kPanelPause);
        // The slot is tested first because GetPanelKind is asked for a real player. A conversation
        // has its own sound; otherwise the frame appearing and a change inside the open frame
        // sound different, and choosing the active panel again is silent.
        if (local >= 0 && pages->GetPanelKind(local) == kPanelDialogue)
            sound = "UI\\Dialog_Select";
        else if (!_session->IsComponentActive("framebtns_uic"))
            sound = "UI\\MultipanelShow";
        else if (!_session->IsComponentActive(npPanel))
            sound = "UI\\MultipanelChange";
    }
    // 5.
    if (local >= 0 && sound != nullptr && soundAllowed)
        _session->PlayPlayerSound(local, sound, true);
    // 6.
    pages->RebuildInventoryPanel();
    // CheckSkillModePanel at the end asks whether the inventory is active, so the new panel has to
    // be activated before it runs.
    pages->ActivateComponent(npPanel);
    UpdateHoverTarget(-1, -1, 0, true, false);
    pages->UpdateMouseCursor(true, false);
    // 7.
    return CheckSkillModePanel();
}

bool RulesEngine::CheckSkillModePanel()
{
    // The skill mode works on the inventory: it ends when the inventory goes.
    if (_session == nullptr)
        return false;
    // The mode is reset when the skill mode is on and the inventory panel is no longer active;
    // other mouse modes are not touched. The return value tells that there is a session, not that
    // something was changed.
    if (_session->GetGameState() == 2 && _session->GetMouseMode() == kMouseModeSkill &&
        !_session->IsComponentActive("invbtns-left_uic"))
        _session->SetMouseMode(0, false);
    return true;
}

void RulesEngine::SetButtonState(const char* npObjectName, const char* npState, int flags, bool skipIfSame)
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    if (pages == nullptr)
        return;
    pages->SetButtonStateByName(npObjectName, npState, flags, skipIfSame);
    // A caller that sets a button, such as ShowItemInfo, can thus end the skill mode as a side
    // effect.
    CheckSkillModePanel();
}

// With close set the inventory is hidden; otherwise it is flipped: shown when inactive, hidden
// when active.
void RulesEngine::ToggleInventoryPanel(bool close)
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    if (pages == nullptr)
        return;
    // 1. An open chest, conversation or shop closes instead.
    const int local = _session->GetLocalPlayerSlot();
    // Without a local player the kind is 0, which skips the closing below and goes on to the
    // toggle.
    const int kind = local >= 0 ? pages->GetPanelKind(local) : 0;
    if (kind == 2 || kind == 3 || kind == 4) {
        pages->ClosePanel();
        return;
    }
    // 2.
    if (close || _session->IsComponentActive("invbtns-left_uic"))
        ShowPanel("main_uic");
    else
        ShowPanel("invbtns-left_uic");
    // 3.
    pages->HideTooltipAndTextBoxes();
    // Must follow ShowPanel, since it asks whether the frame is still there after the switch; if
    // it is gone, the drop mode ends with it.
    if (!_session->IsComponentActive("framebtns_uic") && _session->GetMouseMode() == kMouseModeDrop)
        _session->SetMouseMode(0, false);
    // 4.
    UpdateHoverTarget(-1, -1, 0, false, false);
    pages->UpdateMouseCursor(true, false);
}

void RulesEngine::ShowCurrentBasePanel()
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    if (pages == nullptr)
        return;
    const int local = _session->GetLocalPlayerSlot();
    const int kind = local >= 0 ? pages->GetPanelKind(local) : 0;
    // An open shop or chest goes before the source of the shown item. With neither open, an item
    // from source 1 toggles the inventory and source 2 changes nothing. Other sources activate the
    // main panel directly, without the sound and the ended pause that ShowPanel would bring.
    if (kind == 4)
        ShowPanel("shoppingbg_uic");
    else if (kind == 2)
        ShowPanel("chestbg_uic");
    else if (itemInfoSource == 1)
        ToggleInventoryPanel(false);
    else if (itemInfoSource != 2)
        pages->ActivateComponent("main_uic");
}

void RulesEngine::ConfirmPointSpending(int playerSlot)
{
    if (playerSlot == -1 || _session == nullptr)
        return;
    int levelSlot = -1, index = -1;
    if (_session->GetPlayerBeing(playerSlot, &levelSlot, &index))
        if (Being* being = FindBeing(levelSlot, index)) {
            // Just the counters of newly spent points return to zero; the attributes and skills
            // the points went into are not touched here.
            std::fill(std::begin(being->spentAttributePoints), std::end(being->spentAttributePoints), 0);
            std::fill(std::begin(being->spentSkillPoints), std::end(being->spentSkillPoints), 0);
        }
    // A client clears its own counters and also sends the request; a server or a game without
    // network has no one to ask.
    if (_session->IsNetworkGame() && !_session->IsServer())
        _session->SendConfirmPointsRequest();
    // The stats page shows the local player's being: another player's
    // confirmation leaves it as it was. The frame's step lays it out once,
    // however many confirmations came before it.
    if (playerSlot == _session->GetLocalPlayerSlot())
        statsPageDirty = 1;
}
