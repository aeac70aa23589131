/*
 * Turns a percentage into clipping commands for a bar object, and hands the UI's health, mana and
 * stamina values to their bars, dropping a value whose bar does not exist.
 */
#include "ui/hud/UIProgressBar.h"

#include "scene/Interactive.h"
#include "ui/UI.h"

namespace {

// The clipping command of each kind, and whether it clips by the rest.
constexpr int kCommands[8] = {28, 29, 27, 26, 29, 28, 26, 27};

} // namespace

UIProgressBar::UIProgressBar(Interactive* npBar, int kind) : kind(kind), bar(npBar)
{
    if (bar)
        bar->DoCommand(25, 0, 0);
    if (kind >= 0 && kind <= 3)
        value = 100.0f;
    else if (kind >= 4 && kind <= 7)
        value = 0.0f;
}

void UIProgressBar::SetValue(float percent)
{
    // The range test is negated as a whole so that NaN is rejected too.
    if (!(percent >= 0.0f && percent <= 100.0f) || !bar)
        return;
    value = percent;
    if (kind < 0 || kind > 7)
        return;
    // Kind 5 at 30 percent sends command 28 with 70 and 0; kind 3 at 42.5 sends 26 with 42 and
    // 500.
    const float amount = kind <= 3 ? percent : 100.0f - percent;
    const int whole = int(amount);
    const int thousandths = int((amount - float(whole)) * 1000.0f);
    bar->DoCommand(kCommands[kind], whole, thousandths);
}

void UI::SetHealthBar(float percent)
{
    if (healthBar)
        healthBar->SetValue(percent);
}

void UI::SetManaBar(float percent)
{
    if (manaBar)
        manaBar->SetValue(percent);
}

void UI::SetStaminaBar(float percent)
{
    if (staminaBar)
        staminaBar->SetValue(percent);
}
