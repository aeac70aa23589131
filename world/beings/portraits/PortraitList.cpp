// The HUD's portrait list: ordering and layout.
#include "world/beings/portraits/PortraitList.h"

#include <algorithm>

#include "scene/animation/Animation.h"

namespace {

constexpr int kOverlapAfterParty = 40; // a party portrait, or any after a creation portrait
constexpr int kOverlap = 32;
constexpr int kRowOverlap = 32;

} // namespace

// The rectangle is only widened here, not reset, so a caller that wants the portrait's own bounds
// must pass in Rect::Empty(). Null animations and those that report no bounds are passed over.
void Portrait::GetBoundingRect(Rect& rect)
{
    for (int i = 0; i < GetAnimationCount(); ++i) {
        Animation* animation = GetAnimation(i);
        Rect bounds = Rect::Empty();
        if (animation != nullptr && animation->GetBoundingRect(bounds))
            rect.Include(bounds);
    }
}

void Portrait::MoveTo(int x, int y)
{
    Rect bounds = Rect::Empty();
    GetBoundingRect(bounds);
    // Without bounds there is no corner to measure the offset from, so the animations stay where
    // they are.
    if (bounds.IsEmpty())
        return;
    // One offset serves all animations and so keeps their arrangement: with joint bounds starting
    // at x 50, a move to x 110 shifts each by 60.
    const int dx = x - bounds.left;
    const int dy = y - bounds.top;
    for (int i = 0; i < GetAnimationCount(); ++i)
        if (Animation* animation = GetAnimation(i))
            animation->Move(dx, dy);
}

Portrait* PortraitList::Add(const char* npPath, int kind, int option)
{
    std::unique_ptr<Portrait> portrait = _factory ? _factory() : nullptr;
    if (portrait == nullptr || !portrait->Load(npPath, kind, option))
        return nullptr;
    portrait->_kind = kind;
    auto at = _portraits.end();
    // Inserting at these places keeps the kinds in the order 0, 1, 2. A party portrait goes before
    // the first creation portrait, or to the end when there is none.
    if (kind == kOwnPortrait)
        at = _portraits.begin();
    else if (kind == kPartyPortrait)
        at = std::find_if(_portraits.begin(), _portraits.end(),
                          [](const std::unique_ptr<Portrait>& p) { return p->GetKind() == kCreationPortrait; });
    // The list owns the portrait through a pointer, so the returned address stays good when the
    // vector grows or shifts.
    Portrait* added = _portraits.insert(at, std::move(portrait))->get();
    _layoutDue = true;
    return added;
}

bool PortraitList::Remove(Portrait* npPortrait)
{
    auto it = std::find_if(_portraits.begin(), _portraits.end(),
                           [&](const std::unique_ptr<Portrait>& p) { return p.get() == npPortrait; });
    if (npPortrait == nullptr || it == _portraits.end())
        return false;
    // Held until the function returns, so the portrait is destroyed after the list has dropped it
    // and been marked for layout.
    std::unique_ptr<Portrait> removed = std::move(*it);
    _portraits.erase(it);
    _layoutDue = true;
    return true;
}

void PortraitList::Layout()
{
    _layoutDue = false;
    int x = kFirstX;
    int y = kFirstY;
    int inRow = 0;
    Portrait* previous = nullptr;
    Rect previousRect = Rect::Empty();
    for (const std::unique_ptr<Portrait>& portrait : _portraits) {
        const int kind = portrait->GetKind();
        if (kind != kPartyPortrait && kind != kCreationPortrait)
            continue;
        if (previous != nullptr) {
            if (inRow == kPerRow) {
                x = kFirstX;
                y += (previousRect.bottom - previousRect.top) - kRowOverlap;
                inRow = 0;
            } else {
                // After a party portrait at x 110 and 100 wide, another party portrait goes to 110
                // + 100 - 40 = 170, but a creation portrait to 178.
                const bool wide = kind == kPartyPortrait || previous->GetKind() == kCreationPortrait;
                x += (previousRect.right - previousRect.left) - (wide ? kOverlapAfterParty : kOverlap);
            }
        }
        portrait->MoveTo(x, y);
        ++inRow;
        previous = portrait.get();
        // Emptied first because GetBoundingRect only adds to what it is given.
        previousRect = Rect::Empty();
        previous->GetBoundingRect(previousRect);
        if (previousRect.IsEmpty())
            previousRect = Rect{0, 0, 0, 0};
    }
}
