// The widgets of the main page that the game sets directly: the good/evil
// indicator of the statistics panel and the money counters of the
// inventory halves.
#include <cmath>
#include <cstdio>
#include <string>

#include "scene/level/LevelGfx.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"

namespace {

const char* const kMoneyCounters[] = {"cashcounterbagleft_dw", "cashcounterbagright_dw"};

} // namespace

bool UI::SetGoodEvilIndicator(float fraction)
{
    if (!mainPage || !mainPage->root || !(fraction >= 0.0f && fraction <= 1.0f))
        return false;
    IGfxMan* rider = mainPage->root->FindInteractive("stats-goodevil-rider_lct");
    FindInteractiveVisitor finder("stats-goodevil-shaft_lct");
    mainPage->EnumerateInteractives(finder);
    Interactive* shaft = finder.result;
    if (!rider || !shaft)
        return false;
    Rect riderBox = Rect::Empty(), shaftBox = Rect::Empty();
    if (!rider->GetBoundingRect(riderBox) || !shaft->GetBoundingRect(shaftBox) || !riderBox.IsValid() ||
        !shaftBox.IsValid())
        return false;
    const int travel = (shaftBox.right - shaftBox.left) - (riderBox.right - riderBox.left);
    if (travel <= 0)
        return false;
    const int offset = int(std::lround(double(fraction) * travel));
    rider->MoveAnimations(shaftBox.left + offset - riderBox.left, 0);
    return true;
}

void UI::UpdateMoneyCounters(int amount)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", amount);
    const std::u16string text(digits, digits + std::char_traits<char>::length(digits));
    for (const char* name : kMoneyCounters) {
        DialogWindow* window = dialogWindows.FindDlgWnd(name);
        if (!window || window->GetTextPartCount() <= 0)
            continue;
        // A new text part of the number, right-aligned in the window.
        window->RemoveTextParts();
        window->AddTextPart(text.c_str(), 3, 0, 3, 0, nullptr, 1.0f, 1.0f, nullptr);
    }
}
