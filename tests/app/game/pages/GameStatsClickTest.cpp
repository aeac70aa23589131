// The statistics page of the demo game clicked through the window's own
// input: the rows of its skills table keep their buttons apart, so that one
// click spends one point, and rows past the table's window take no click;
// and its texts, the longest name and every skill's, shown whole; every
// row brought into the table by its scroll bar and raised there, at the
// smallest, a middle and the largest screen size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/Input.h"
#include "app/game/GameWorld.h"
#include "app/script/InputScript.h"
#include "app/script/InputScriptRun.h"
#include "platform/d3d8/D3D8.h"
#include "render/device/D3DFramework.h"
#include "rules/RulesEngine.h"
#include "scene/animation/Animation.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/BackBuffer.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/level/Level.h"

namespace {

class StatsClick : public apptest::ClickFixture {
protected:
    // The sheet opened on every skill learnt (far more rows than its table
    // shows at once), with the page's root and the table.
    void OpenSheetOnEverySkill(Being& me)
    {
        for (CharSkillEntry& skill : me.attribs.skills)
            if (skill.points == 0)
                skill.points = 1;
        Click("stats_btn");
        app->rules->statsPageDirty = 1;
        app->rules->RefreshStatsPage(true);
        root = game->ui->GetMainPageRoot();
        ASSERT_NE(root, nullptr);
        table = game->ui->FindDlgWnd("skillstable_sb");
        ASSERT_NE(table, nullptr);
    }
    // The name of a row's object: "Skill" and the row's skill (0 to 32)
    // in two places before the part ("statsfb-up_btr").
    static std::string RowObject(int skill, const char* npPart)
    {
        char name[40];
        std::snprintf(name, sizeof name, "Skill%2d%s", skill, npPart);
        return name;
    }

    TileGfx* root = nullptr;
    DialogWindow* table = nullptr;
};

// A frame drawn and the back buffer's pixels inside the rectangle, row by row.
std::vector<uint32_t> DrawnPixels(Application& app, const Rect& r)
{
    app.Render();
    return apptest::BackBufferPixels(r);
}

TEST_F(StatsClick, OneClickOnASkillRowsButtonSpendsOnePoint)
{
    StartDemoGame();
    Frame();
    Being& me = *level->GetBeing(game->GetLocalPlayerBeingIndex());
    me.abilityPoints = 10;
    ASSERT_NO_FATAL_FAILURE(OpenSheetOnEverySkill(me));

    // The rows' buttons, in the table's order; none overlaps another.
    struct Row {
        int skill;
        Interactive* up;
        Rect box;
    };
    std::vector<Row> rows;
    std::vector<Rect> buttons;
    for (int skill = 70; skill <= 102; ++skill)
        for (const char* which : {"statsfb-up_btr", "statsfb-down_btr"}) {
            const std::string name = RowObject(skill - 70, which);
            Interactive* button = root->FindAnyInteractive(name.c_str());
            Rect box;
            if (!button || !button->GetBoundingRect(box))
                continue;
            for (const Rect& other : buttons)
                EXPECT_FALSE(box.Intersects(other)) << name;
            buttons.push_back(box);
            if (std::strstr(which, "up"))
                rows.push_back({skill, button, box});
        }
    ASSERT_GE(rows.size(), 2u);

    // A click low on a raise button that the table shows, where the next
    // row's button came up to, raises its own skill alone.
    const Row* row = nullptr;
    for (const Row& r : rows)
        if (!row && r.up->GetState() && std::strcmp(r.up->GetState(), "normal") == 0 &&
            r.box.bottom < table->clientRect.bottom)
            row = &r;
    ASSERT_NE(row, nullptr) << "no skill can be raised";
    int before[33];
    for (int s = 0; s < 33; ++s)
        before[s] = me.attribs.skills[s].points;
    ClickAt((row->box.left + row->box.right) / 2, row->box.bottom - 2);
    EXPECT_EQ(me.abilityPoints, 9);
    for (int s = 0; s < 33; ++s)
        EXPECT_EQ(me.attribs.skills[s].points, before[s] + (s == row->skill - 70 ? 1 : 0)) << "skill " << 70 + s;

    // A row past the table's window takes no click (the page's own objects
    // looked up again: the refresh after the click may have rebuilt them).
    app->rules->RefreshStatsPage(true);
    Rect hidden = Rect::Empty();
    for (int skill = 70; skill <= 102 && !hidden.IsValid(); ++skill) {
        Interactive* up = root->FindAnyInteractive(RowObject(skill - 70, "statsfb-up_btr").c_str());
        Rect box;
        if (up && up->GetBoundingRect(box) && up->GetState() && std::strcmp(up->GetState(), "normal") == 0 &&
            box.top >= table->clientRect.bottom)
            hidden = box;
    }
    ASSERT_TRUE(hidden.IsValid()) << "the table shows all its rows";
    ClickAt((hidden.left + hidden.right) / 2, (hidden.top + hidden.bottom) / 2);
    EXPECT_EQ(me.abilityPoints, 9);
}

TEST_F(StatsClick, TheSheetShowsItsTextsWhole)
{
    StartDemoGame();
    Frame();
    // The longest name of the widest letters, and every skill in the table.
    Being* player = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(player, nullptr);
    Being& me = *player;
    std::memset(me.name, 'W', sizeof me.name - 1);
    me.name[sizeof me.name - 1] = 0;
    ASSERT_NO_FATAL_FAILURE(OpenSheetOnEverySkill(me));
    DialogWindow* name = game->ui->FindDlgWnd("stats-name_dw");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->GetTextPart(0), nullptr);
    EXPECT_EQ(name->GetTextPart(0)->text.size(), sizeof me.name - 1);
    ASSERT_NE(game->ui->FindDlgWnd("Skill 0statsfb-name_dw"), nullptr) << "the first book's row";
    EXPECT_EQ(CutTexts("stats-"), std::vector<std::string>{});
    EXPECT_EQ(CutTexts("statsfb-"), std::vector<std::string>{});
    // The table shows whole rows: none is cut by its foot.
    for (int skill = 0; skill < 33; ++skill) {
        const std::string row = RowObject(skill, "statsfb-name_dw");
        Rect box;
        DialogWindow* w = game->ui->FindDlgWnd(row.c_str());
        if (!w || !w->GetWindowRect(&box))
            continue;
        EXPECT_TRUE(box.bottom <= table->clientRect.bottom || box.top >= table->clientRect.bottom)
            << row << " " << box.top << " - " << box.bottom << " by " << table->clientRect.bottom;
    }
}

// The pointer resting on a skill's row brings up the tooltip of the skill:
// its name, its rank and what it does, as the state line's tip field gives
// it to a play-through. A player reading the sheet points at the skill's
// name or level as much as at its buttons; low on a row, where the next
// row's box comes up to, the tip is still the row's own.
TEST_F(StatsClick, PointingAtASkillRowTellsWhatTheSkillDoes)
{
    StartDemoGame();
    Frame();
    // The village's other beings leave: the archer of the watch would come
    // to talk and close the sheet while the pointer moves over it.
    for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
        if (level->GetBeing(i))
            game->World().RemoveBeing(*level, i);
    Click("stats_btn");
    app->rules->statsPageDirty = 1;
    app->rules->RefreshStatsPage(true);
    TileGfx* page = game->ui->GetMainPageRoot();
    ASSERT_NE(page, nullptr);
    // A row numbered with two digits and one with a blank and a digit.
    const std::pair<int, const char*> rows[] = {{kSkillPerception, "Perception/novice/Noticing_what_is_hidden"},
                                                 {77, "Close_combat/"}};
    for (const auto& [skill, told] : rows) {
        Interactive* up = page->FindAnyInteractive(RowObject(skill - 70, "statsfb-up_btr").c_str());
        DialogWindow* nameWindow = game->ui->FindDlgWnd(RowObject(skill - 70, "statsfb-name_dw").c_str());
        DialogWindow* valueWindow = game->ui->FindDlgWnd(RowObject(skill - 70, "statsfb-value_dw").c_str());
        Rect button, name, value;
        ASSERT_TRUE(up && up->GetBoundingRect(button)) << "no row of skill " << skill;
        ASSERT_TRUE(nameWindow && nameWindow->GetWindowRect(&name));
        ASSERT_TRUE(valueWindow && valueWindow->GetWindowRect(&value));
        const struct {
            const char* where;
            int x, y;
        } spots[] = {
            {"the name", (name.left + name.right) / 2, (name.top + name.bottom) / 2},
            {"the name's first letter", name.left + 4, (name.top + name.bottom) / 2},
            {"low on the name", (name.left + name.right) / 2, name.bottom - 2},
            {"the level", (value.left + value.right) / 2, (value.top + value.bottom) / 2},
            {"the raise button", (button.left + button.right) / 2, (button.top + button.bottom) / 2},
        };
        for (const auto& spot : spots) {
            SCOPED_TRACE("skill " + std::to_string(skill) + ", " + spot.where);
            // Off the sheet first: the last tip goes.
            app->input->SetCursorPos(2, 2);
            for (int i = 0; i < 10; ++i)
                Frame();
            ASSERT_TRUE(game->ui->IsComponentActive("stats_uic")) << "the sheet was closed";
            EXPECT_FALSE(InputScriptFieldValue(GameStateLine(), "tip").starts_with(told)) << "before pointing";
            app->input->SetCursorPos(spot.x, spot.y);
            for (int i = 0; i < 10; ++i)
                Frame();
            const std::string tip = InputScriptFieldValue(GameStateLine(), "tip");
            EXPECT_TRUE(tip.starts_with(told)) << tip;
            EXPECT_EQ(tip.find("//"), std::string::npos) << tip;
        }
    }

    // What finds a row along its length (the row's first sprite, under its
    // windows and buttons) shows nothing: the table looks the same without.
    app->input->SetCursorPos(2, 2);
    for (int i = 0; i < 10; ++i)
        Frame();
    table = game->ui->FindDlgWnd("skillstable_sb");
    ASSERT_NE(table, nullptr);
    const std::vector<uint32_t> shown = DrawnPixels(*app, table->clientRect);
    ASSERT_FALSE(shown.empty());
    int hidden = 0;
    for (const DialogWindow::TreePart& row : table->treeParts)
        if (row.tree && row.tree->sprites.count > 0 && row.tree->sprites[0]) {
            row.tree->sprites[0]->SetState(Animation::STOPPED);
            ++hidden;
        }
    ASSERT_GT(hidden, 2);
    const std::vector<uint32_t> bare = DrawnPixels(*app, table->clientRect);
    ASSERT_EQ(bare.size(), shown.size());
    size_t changed = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        changed += bare[i] != shown[i];
    EXPECT_EQ(changed, 0u) << "pixels of the table";
}

TEST_F(StatsClick, EveryRowOfTheSkillsTableIsReachedByItsScrollBar)
{
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{800, 600}, {1024, 768}, {1280, 1024}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::ofstream("d3dparams.ini", std::ios::binary)
            << "InitialScreenWidth=" << w << "\r\nInitialScreenHeight=" << h << "\r\nStartWindowed=1\r\n";
        StartDemoGame();
        ASSERT_FALSE(HasFatalFailure());
        Frame();
        Being& me = *level->GetBeing(game->GetLocalPlayerBeingIndex());
        // The village's other beings leave: the walk through the table takes
        // seconds of game time, and the archer of the watch would come to
        // talk and close the sheet.
        for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
            if (level->GetBeing(i))
                game->World().RemoveBeing(*level, i);
        me.abilityPoints = 100;
        ASSERT_NO_FATAL_FAILURE(OpenSheetOnEverySkill(me));
        const Rect client = table->clientRect;

        // The bar's buttons lie on the screen, beside the rows.
        Rect up, down;
        Interactive* upButton = root->FindAnyInteractive("skillstable_btnup_sb");
        Interactive* downButton = root->FindAnyInteractive("skillstable_btndn_sb");
        ASSERT_TRUE(upButton && upButton->GetBoundingRect(up)) << "the table has no scroll bar";
        ASSERT_TRUE(downButton && downButton->GetBoundingRect(down));
        for (const Rect& r : {up, down}) {
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h);
            EXPECT_FALSE(r.Intersects(client));
        }
        auto press = [&](const Rect& r) {
            ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            // The window scrolls as it is drawn.
            for (int i = 0; i < 100 && (i == 0 || table->IsScrolling()); ++i) {
                Frame();
                app->Render();
            }
        };
        auto rowButton = [&](int skill, Rect* box) {
            Interactive* button = root->FindAnyInteractive(RowObject(skill - 70, "statsfb-up_btr").c_str());
            return button && button->GetBoundingRect(*box) ? button : nullptr;
        };

        // The rows top to bottom, as the table first shows them.
        std::vector<std::pair<int, int>> rows; // (top, skill)
        for (int skill = 70; skill <= 102; ++skill)
            if (Rect box; rowButton(skill, &box))
                rows.push_back({box.top, skill});
        std::sort(rows.begin(), rows.end());
        ASSERT_GT(rows.size(), 20u);
        int raised = 0;
        for (const auto& [top, skill] : rows) {
            SCOPED_TRACE("skill " + std::to_string(skill));
            Rect box;
            Interactive* button = nullptr;
            for (int presses = 0; presses < 40; ++presses) {
                button = rowButton(skill, &box);
                ASSERT_NE(button, nullptr);
                if (box.top >= client.top && box.bottom <= client.bottom)
                    break;
                press(box.top < client.top ? up : down);
            }
            ASSERT_TRUE(box.top >= client.top && box.bottom <= client.bottom) << "the row never comes into view";
            if (!button->GetState() || std::strcmp(button->GetState(), "normal") != 0)
                continue; // the class cannot raise it
            const int points = me.attribs.skills[skill - 70].points, left = me.abilityPoints;
            press(box);
            EXPECT_EQ(me.attribs.skills[skill - 70].points, points + 1);
            EXPECT_EQ(me.abilityPoints, left - 1);
            ++raised;
        }
        // The class's own skills were raised where the table showed them.
        EXPECT_GT(raised, 10);
        Stop();
    }
}

} // namespace
