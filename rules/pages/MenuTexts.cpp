// The fixed texts of the menu pages and of the HUD's stats page: every
// page title, the version text of the title page and the credits list, in
// the language of the language files. Each window is emptied before it is
// written, so running this again leaves the same texts.
#include <cstdio>
#include <string>

#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"
#include "rules/interaction/ClickLinks.h"
#include "ui/windows/DialogWindow.h"

namespace {

constexpr uint32_t kCreditsColour = 0xFFE8A150u;
constexpr const char16_t* kMenuFont = u"Nosferatu";

// The four numbers go to AddTextPart in this order: both anchors first, then both edges. Swapping
// fields here would still compile but place every text of this file differently.
struct Placement {
    int hAnchor, vAnchor, hEdge, vEdge;
};
constexpr Placement kCentred{2, 2, 2, 2};
constexpr Placement kLeft{1, 2, 1, 2};
// Differs from kCentred only in the vertical anchor. The credits use it, where many parts share
// one window.
constexpr Placement kStacked{2, 0, 2, 2};

// The page has to be loaded before its window is looked up, so each row carries both names.
struct PageTitle {
    const char* page;
    const char* window;
    const char* textId;
};
constexpr PageTitle kPageTitles[] = {
    {"menu-newgame-difficulty_uic", "menu-newgame-difficulty-title_dw", "Difficulty"},
    {"menu-loadgame_uic", "menu-loadgame-title_dw", "Load"},
    {"menu-savegame_uic", "menu-savegame-title_dw", "Save"},
    {"menu-options_uic", "menu-options-title_dw", "Options"},
    {"menu-options-audio_uic", "menu-options-audio-title_dw", "Audio"},
    {"menu-options-video_uic", "menu-options-video-title_dw", "Video"},
    {"menu-options-controls_uic", "menu-options-controls-title_dw", "Controls"},
    {"menu-options-cinematics_uic", "menu-options-cinematics-title_dw", "Cinematics"},
    {"menu-credits_uic", "menu-credits-title_dw", "Credits"},
};

// No page name here: these windows are looked up without loading a menu page first.
struct StatsTitle {
    const char* window;
    const char* textId;
    bool centred;
};
constexpr StatsTitle kStatsTitles[] = {
    {"stats-skillstable-title_dw", "Abilities", true},
    {"stats-exp-title_dw", "Experience", false},
    {"stats-level-title_dw", "Level", false},
    {"stats-health-title_dw", "Health", false},
    {"stats-stamina-title_dw", "Stamina", false},
    {"stats-mana-title_dw", "Mana", false},
    {"stats-strength-title_dw", "BaseAttrib_1", false},
    {"stats-dex-title_dw", "BaseAttrib_2", false},
    {"stats-int-title_dw", "BaseAttrib_4", false},
    {"stats-const-title_dw", "BaseAttrib_3", false},
    {"stats-speed-title_dw", "BaseAttrib_5", false},
    {"stats-resfire-title_dw", "ResForce_1", false},
    {"stats-resfreeze-title_dw", "ResForce_2", false},
    {"stats-reslightning-title_dw", "ResForce_3", false},
    {"stats-respoison-title_dw", "ResForce_4", false},
    {"stats-resmagic-title_dw", "ResForce_0", false},
    {"stats-attack-title_dw", "Stats_Attack", false},
    {"stats-demage-title_dw", "Damage", false},
    {"stats-defense-title_dw", "Defence", false},
    {"stats-attrpoints-title_dw", "AttribPoints", false},
    {"stats-skillpoints-title_dw", "AbilPoints", false},
};

// AddTextPart adds to what a window already holds, so without this step a second run would show
// each text twice.
void EmptyWindow(DialogWindow& window)
{
    window.ResetTextColours();
    window.SetScrollPos(0);
    window.RemoveTextParts();
}

bool AddText(DialogWindow& window, const char16_t* npText, const char16_t* npFont, Placement at)
{
    return window.AddTextPart(npText, at.hAnchor, at.vAnchor, at.hEdge, at.vEdge, npFont, 1.0f, 1.0f, nullptr);
}

// A title: written only when both the window and its text exist.
void WriteTitle(RulesSession& session, RulesClickLinks& links, const char* npWindow, const char* npTextId,
                Placement at)
{
    DialogWindow* window = links.FindTextWindow(npWindow);
    const char16_t* text = session.GetLocalizedText(npTextId, true);
    // Both lookups are checked before the window is emptied. A title whose text is missing
    // therefore keeps what the window showed before instead of going blank.
    if (window == nullptr || text == nullptr)
        return;
    EmptyWindow(*window);
    AddText(*window, text, nullptr, at);
}

} // namespace

// Works through the title page, the titled menu pages, the credits list and the stats titles in
// that order. A missing window or text skips only its own entry and the rest still gets written.
void RulesEngine::SetMenuTexts()
{
    // The cast answers null both for a null session and for one that does not implement
    // RulesClickLinks, so this one check covers the dereference of _session below.
    auto* links = dynamic_cast<RulesClickLinks*>(_session);
    if (links == nullptr)
        return;
    RulesSession& session = *_session;

    links->LoadMenuPage("menu-titlepage_uic");
    if (DialogWindow* version = links->FindTextWindow("menu-tarrowmere-version_dw")) {
        EmptyWindow(*version);
        const std::u16string text = links->IsGraphicsWorkaround() ? u"1.10n" : u"1.10";
        AddText(*version, text.c_str(), kMenuFont, kCentred);
    }

    for (const PageTitle& title : kPageTitles) {
        links->LoadMenuPage(title.page);
        WriteTitle(session, *links, title.window, title.textId, kCentred);
    }

    // The credits page was loaded by its row in kPageTitles. Without that row this lookup would
    // run before any load of the page here.
    if (DialogWindow* credits = links->FindTextWindow("menu-credits_sb")) {
        EmptyWindow(*credits);
        // The list has no stored length: the first number without a text ends it. With texts 01,
        // 02 and 04 the loop stops at 03 and 04 is never shown, so the numbering must stay without
        // gaps.
        for (int n = 1;; ++n) {
            char id[32];
            // Numbers are padded to two digits: 7 gives CreditsText_07, 12 gives CreditsText_12.
            std::snprintf(id, sizeof id, "CreditsText_%02d", n);
            const char16_t* text = session.GetLocalizedText(id, false);
            if (text == nullptr)
                break;
            // The new part is the last one, hence count - 1. Colouring only after a successful add
            // keeps the index from pointing at an earlier line, or at -1 in an empty window.
            if (AddText(*credits, text, kMenuFont, kStacked))
                credits->HighlightTextPart(credits->GetTextPartCount() - 1, kCreditsColour);
        }
    }

    for (const StatsTitle& title : kStatsTitles)
        WriteTitle(session, *links, title.window, title.textId, title.centred ? kCentred : kLeft);
}
