// The statistics page of the demo game clicked through the window's own
// input: the rows of its skills table keep their buttons apart, so that one
// click spends one point, and rows past the table's window take no click;
// and its texts, the longest name and every skill's, shown whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/Input.h"
#include "rules/RulesEngine.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

class StatsClick : public apptest::ClickFixture {};

TEST_F(StatsClick, OneClickOnASkillRowsButtonSpendsOnePoint)
{
    StartDemoGame();
    Frame();
    Being& me = *level->GetBeing(game->GetLocalPlayerBeingIndex());
    me.abilityPoints = 10;
    // Every skill: more rows than the table shows.
    for (CharSkillEntry& skill : me.attribs.skills)
        if (skill.points == 0)
            skill.points = 1;
    Click("stats_btn");
    app->rules->statsPageDirty = 1;
    app->rules->RefreshStatsPage(true);
    TileGfx* root = game->ui->GetMainPageRoot();
    ASSERT_NE(root, nullptr);
    DialogWindow* table = game->ui->FindDlgWnd("skillstable_sb");
    ASSERT_NE(table, nullptr);

    // The rows' buttons, in the table's order; none overlaps another.
    struct Row {
        int skill;
        Interactive* up;
        Rect box;
    };
    std::vector<Row> rows;
    std::vector<Rect> buttons;
    for (int skill = 70; skill <= 102; ++skill)
        for (const char* which : {"up", "down"}) {
            char name[40];
            std::snprintf(name, sizeof name, "Skill%2dstatsfb-%s_btr", skill - 70, which);
            Interactive* button = root->FindAnyInteractive(name);
            Rect box;
            if (!button || !button->GetBoundingRect(box))
                continue;
            for (const Rect& other : buttons)
                EXPECT_FALSE(box.Intersects(other)) << name;
            buttons.push_back(box);
            if (which[0] == 'u')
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
    const int x = (row->box.left + row->box.right) / 2, y = row->box.bottom - 2;
    app->input->SetCursorPos(x, y);
    Frame();
    Button(true, x, y);
    Button(false, x, y);
    EXPECT_EQ(me.abilityPoints, 9);
    for (int s = 0; s < 33; ++s)
        EXPECT_EQ(me.attribs.skills[s].points, before[s] + (s == row->skill - 70 ? 1 : 0)) << "skill " << 70 + s;

    // A row past the table's window takes no click (the page's own objects
    // looked up again: the refresh after the click may have rebuilt them).
    app->rules->RefreshStatsPage(true);
    Rect hidden = Rect::Empty();
    for (int skill = 70; skill <= 102 && !hidden.IsValid(); ++skill) {
        char name[40];
        std::snprintf(name, sizeof name, "Skill%2dstatsfb-up_btr", skill - 70);
        Interactive* up = root->FindAnyInteractive(name);
        Rect box;
        if (up && up->GetBoundingRect(box) && up->GetState() && std::strcmp(up->GetState(), "normal") == 0 &&
            box.top >= table->clientRect.bottom)
            hidden = box;
    }
    ASSERT_TRUE(hidden.IsValid()) << "the table shows all its rows";
    const int hx = (hidden.left + hidden.right) / 2, hy = (hidden.top + hidden.bottom) / 2;
    app->input->SetCursorPos(hx, hy);
    Frame();
    Button(true, hx, hy);
    Button(false, hx, hy);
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
    for (CharSkillEntry& skill : me.attribs.skills)
        if (skill.points == 0)
            skill.points = 1;
    Click("stats_btn");
    app->rules->statsPageDirty = 1;
    app->rules->RefreshStatsPage(true);
    DialogWindow* name = game->ui->FindDlgWnd("stats-name_dw");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->GetTextPart(0), nullptr);
    EXPECT_EQ(name->GetTextPart(0)->text.size(), sizeof me.name - 1);
    ASSERT_NE(game->ui->FindDlgWnd("Skill 0statsfb-name_dw"), nullptr) << "the first book's row";
    EXPECT_EQ(CutTexts("stats-"), std::vector<std::string>{});
    EXPECT_EQ(CutTexts("statsfb-"), std::vector<std::string>{});
    // The table shows whole rows: none is cut by its foot.
    DialogWindow* table = game->ui->FindDlgWnd("skillstable_sb");
    ASSERT_NE(table, nullptr);
    for (int skill = 0; skill < 33; ++skill) {
        char row[40];
        std::snprintf(row, sizeof row, "Skill%2dstatsfb-name_dw", skill);
        Rect box;
        DialogWindow* w = game->ui->FindDlgWnd(row);
        if (!w || !w->GetWindowRect(&box))
            continue;
        EXPECT_TRUE(box.bottom <= table->clientRect.bottom || box.top >= table->clientRect.bottom)
            << row << " " << box.top << " - " << box.bottom << " by " << table->clientRect.bottom;
    }
}

} // namespace
