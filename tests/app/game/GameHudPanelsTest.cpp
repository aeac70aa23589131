// The side panels of the demo's HUD opened and closed as a player does: with
// the book keys and the panel buttons, through the window's own input. A
// panel that pauses the world lets it go on when it closes, however it is
// closed; the keys show the same pages as the buttons; the world's labels
// lie under the HUD.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/game/Game.h"
#include "foundation/GameClock.h"
#include "platform/d3d8/D3D8.h"
#include "rules/RulesEngine.h"
#include "render/device/D3DFramework.h"
#include "tests/app/game/BackBuffer.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

class HudPanels : public apptest::ClickFixture {
protected:
    void SetUp() override
    {
        ClickFixture::SetUp();
        StartDemoGame();
        ASSERT_FALSE(HasFatalFailure());
        ui = game->ui;
        ASSERT_NE(ui, nullptr);
        Frame();
    }
    bool Lit(const char* npButton)
    {
        const char* state = ui->GetButtonState(npButton);
        return state && std::strcmp(state, "lock") == 0;
    }
    bool PanelPause() const { return game->pauseReasons[Game::kPausePanel] != 0; }
    std::vector<std::u16string> Page(const char* npWindow)
    {
        std::vector<std::u16string> texts;
        if (DialogWindow* window = ui->FindDlgWnd(npWindow))
            for (int i = 0; i < window->GetTextPartCount(); ++i)
                texts.push_back(window->GetTextPart(i)->text);
        return texts;
    }

    UI* ui = nullptr;
};

TEST_F(HudPanels, ABookClosedByItsKeyLetsTheWorldGoOn)
{
    const struct {
        SDL_Scancode key;
        const char* panel;
    } books[] = {{SDL_SCANCODE_N, "journal_uic"}, {SDL_SCANCODE_Q, "journal_uic"}, {SDL_SCANCODE_P, "journal_uic"},
                 {SDL_SCANCODE_K, "ssbook_uic"},  {SDL_SCANCODE_S, "ssbook_uic"},  {SDL_SCANCODE_C, "stats_uic"}};
    for (const auto& book : books) {
        SCOPED_TRACE(book.panel + std::string(" by ") + SDL_GetScancodeName(book.key));
        Key(book.key);
        EXPECT_TRUE(ui->IsComponentActive(book.panel));
        EXPECT_TRUE(game->IsPaused()) << "an open book holds the world";
        Key(book.key);
        EXPECT_FALSE(ui->IsComponentActive(book.panel));
        EXPECT_FALSE(game->IsPaused()) << "the world goes on";
        for (const char* button : {"inv_btn", "journal_btn", "ssbook_btn", "stats_btn"})
            EXPECT_FALSE(Lit(button)) << button << " lit with no panel open";
    }
    // The game time runs again.
    const int64_t before = GameClock::gameTime;
    Frame();
    Frame();
    EXPECT_GT(GameClock::gameTime, before);
}

TEST_F(HudPanels, EveryWayOfClosingABookEndsItsPause)
{
    // Its button, clicked again.
    Key(SDL_SCANCODE_N);
    ASSERT_TRUE(PanelPause());
    Click("journal_btn");
    EXPECT_FALSE(ui->IsComponentActive("journal_uic"));
    EXPECT_FALSE(PanelPause());
    EXPECT_FALSE(Lit("journal_btn"));

    // Escape: the game menu opens over the closed book; back in the game the
    // world goes on.
    Key(SDL_SCANCODE_S);
    ASSERT_TRUE(PanelPause());
    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(game->state, Game::kGameMenu);
    EXPECT_FALSE(PanelPause());
    Click("menu-resumegame_btr");
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_FALSE(ui->IsComponentActive("ssbook_uic"));
}

TEST_F(HudPanels, TheNoteKeyShowsTheNotesAsTheirTabDoes)
{
    // The tab clicked in the journal the quest key opened.
    Key(SDL_SCANCODE_Q);
    const std::vector<std::u16string> quests = Page("journal-leftpage_dw");
    ASSERT_FALSE(quests.empty()) << "the quest in progress";
    Click("notebook_btn");
    const std::vector<std::u16string> notes = Page("journal-leftpage_dw");
    ASSERT_FALSE(notes.empty()) << "the note of the arrival";
    EXPECT_NE(notes, quests);
    Key(SDL_SCANCODE_N);
    ASSERT_FALSE(ui->IsComponentActive("journal_uic"));

    // From the quests again, then the key: the notes, not the quests.
    Key(SDL_SCANCODE_Q);
    EXPECT_EQ(Page("journal-leftpage_dw"), quests);
    Key(SDL_SCANCODE_Q);
    Key(SDL_SCANCODE_N);
    EXPECT_TRUE(ui->IsComponentActive("journal_uic"));
    EXPECT_TRUE(Lit("notebook_btn"));
    EXPECT_EQ(Page("journal-leftpage_dw"), notes);
}

TEST_F(HudPanels, ASecondClickOnItemsClosesTheInventory)
{
    Click("inv_btn");
    EXPECT_TRUE(ui->IsComponentActive("invbtns-left_uic"));
    EXPECT_TRUE(Lit("inv_btn"));
    Click("inv_btn");
    EXPECT_FALSE(ui->IsComponentActive("invbtns-left_uic"));
    EXPECT_FALSE(Lit("inv_btn")) << "out once the panel is closed";
    EXPECT_FALSE(game->IsPaused());

    // Closed another way, the button goes out as well.
    Click("inv_btn");
    Key(SDL_SCANCODE_I);
    EXPECT_FALSE(ui->IsComponentActive("invbtns-left_uic"));
    EXPECT_FALSE(Lit("inv_btn"));
}

TEST_F(HudPanels, AnUnidentifiedItemsTooltipSaysSoOnce)
{
    // An item of the bag that is no potion (the priest wears its starting
    // gear, so one of the first such type is given), with a strength
    // attribute that nobody has identified yet.
    Level* here = game->GetLevel(game->GetLocalPlayerLevelIndex());
    Being* priest = here->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(priest, nullptr);
    ItemRecord given;
    given.count = 1;
    given.type = -1;
    for (int t = 0; t < int(app->items->GetTypeCount()) && given.type < 0; ++t)
        if (app->items->GetType(t)->itemClass != kItemPotion)
            given.type = t;
    ASSERT_GE(given.type, 0);
    ASSERT_TRUE(app->rules->GiveItem(game->GetLocalPlayerLevelIndex(), priest->index, given, 0));
    BagEntry* entry = nullptr;
    for (uint32_t i = 0; i < priest->inventory.bag.count && !entry; ++i)
        if (const ItemType* type = app->items->GetType(priest->inventory.bag.data[i].item.type);
            type && type->itemClass != kItemPotion)
            entry = &priest->inventory.bag.data[i];
    ASSERT_NE(entry, nullptr);
    entry->item.flags &= ~kItemIdentified;
    entry->item.attributes[0] = {0, 2};
    entry->item.attributes[1].id = kAttributeEnd;
    Click("inv_btn");
    ASSERT_TRUE(ui->IsComponentActive("invbtns-left_uic"));
    ASSERT_TRUE(app->items->IsUnidentified(entry->item));

    // The mouse rests on its cell of the right half's bag.
    const std::string cell =
        "#x" + std::to_string(entry->x) + "_#y" + std::to_string(entry->y) + "_#r_#2_bag_ia";
    Interactive* area = ui->GetCurrentPageRoot()->FindAnyInteractive(cell.c_str());
    ASSERT_NE(area, nullptr) << cell;
    Rect box;
    ASSERT_TRUE(area->GetBoundingRect(box));
    app->input->SetCursorPos((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    for (int i = 0; i < 5; ++i)
        Frame();
    ASSERT_NE(game->tooltipWindow, nullptr);
    ASSERT_NE(game->tooltipWindow->GetTextPart(0), nullptr);
    const std::u16string text = game->tooltipWindow->GetTextPart(0)->text;
    size_t said = 0;
    for (size_t at = text.find(u"identified"); at != std::u16string::npos; at = text.find(u"identified", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << std::string(text.begin(), text.end());
}

TEST_F(HudPanels, TheMessageListShowsWholeLines)
{
    // Messages of one and of two lines, more than the list holds at once.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(app->rules->ShowConsoleMessage(
            game->localPlayerSlot, 0, i % 3 ? u"Names are shown under the mouse." : u"A word."));
    // The list has scrolled to its newest line (a window scrolls as it is drawn).
    for (int i = 0; i < 20; ++i) {
        Frame();
        app->Render();
    }
    DialogWindow* console = ui->FindDlgWnd("consoleinfobox_sb");
    ASSERT_NE(console, nullptr);
    ASSERT_FALSE(console->IsScrolling());
    ASSERT_GT(console->GetScrollOffset(), 0);
    EXPECT_TRUE(console->IsTextPartVisible(console->GetTextPartCount() - 1, true)) << "the newest line";
    // Each line is shown whole or not at all (the window cuts what it draws
    // to its client area).
    for (int i = 0; i < console->GetTextPartCount(); ++i) {
        Rect r = console->GetTextPart(i)->rect;
        r.top -= console->GetScrollOffset();
        r.bottom -= console->GetScrollOffset();
        const Rect& c = console->clientRect;
        EXPECT_TRUE(r.bottom <= c.top || (r.top >= c.top && r.bottom <= c.bottom) || r.top >= c.bottom)
            << "part " << i << " " << r.top << " - " << r.bottom << " in " << c.top << " - " << c.bottom;
    }
}

// The back buffer's pixels inside the rectangle, row by row.
std::vector<uint32_t> Pixels(const Rect& r) { return apptest::BackBufferPixels(r); }

TEST_F(HudPanels, TheWorldsLabelsLieUnderTheHudAndItsPanels)
{
    // A box of each kind over the HUD's frame and over the open inventory:
    // the frame and the panel hide a label and a rising number; a message
    // shows over them.
    const struct {
        const char* where;
        int x, y;
        bool inventory;
    } places[] = {{"the frame", 480, 700, false}, {"the inventory", 260, 300, true}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        if (place.inventory) {
            Click("inv_btn");
            ASSERT_TRUE(ui->IsComponentActive("invbtns-left_uic"));
        }
        app->Render();
        for (const int kind : {GameTextBox::kLabel, GameTextBox::kFloatingNumber, GameTextBox::kShortMessage}) {
            SCOPED_TRACE(kind);
            const int box = game->AddTextBox(place.x, place.y, 0, u"WWWWWWWWWW", kind, 0xFFFFFFFFu, true, true, 1, 1);
            ASSERT_GE(box, 0);
            Rect r{};
            ASSERT_TRUE(game->textBoxes.data[box].window->GetWindowRect(&r));
            app->Render();
            const std::vector<uint32_t> with = Pixels(r);
            game->RemoveTextBox(box, true);
            app->Render();
            const std::vector<uint32_t> without = Pixels(r);
            ASSERT_FALSE(with.empty());
            if (kind == GameTextBox::kShortMessage)
                EXPECT_NE(with, without) << "a message shows over the interface";
            else
                EXPECT_EQ(with, without) << "the interface covers the world's label";
        }
    }
}

} // namespace
