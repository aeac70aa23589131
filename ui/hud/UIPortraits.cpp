/*
 * Builds each portrait as a stack of animations, clips its blood overlay and draws the whole list.
 * Load centres the layers on one another and stores them in drawing order, and SetBloodLevel later
 * clips the overlay's sprites through a second pointer to it. The animations vector owns the
 * objects and that second pointer does not, so Clear resets both together. The list creates its
 * portraits through the factory handed to its base class and brings a due layout up to date before
 * drawing.
 */
#include "ui/hud/UIPortraits.h"

#include <cmath>
#include <memory>

#include "scene/animation/Animation.h"
#include "scene/sprites/Sprite.h"

namespace {

constexpr const char* kBloodOverlay = "graphics\\ui\\portraits\\npc_blood.ani";

// The frames by UI class (0 thief, 1 priest, 2 paladin): cell, then jail.
const char* const kFrames[3][2] = {
    {"graphics\\ui\\portraits\\zlodej_ui_npc-cell.ani", "graphics\\ui\\portraits\\zlodej_cell_jail.ani"},
    {"graphics\\ui\\portraits\\knez_ui_npc-cell.ani", "graphics\\ui\\portraits\\knez_cell_jail.ani"},
    {"graphics\\ui\\portraits\\paladin_ui_npc-cell.ani", "graphics\\ui\\portraits\\paladin_cell_jail.ani"},
};

// Null when the file is missing or has no frames.
Animation* LoadAnimation(const char* path)
{
    auto* animation = new Animation(path);
    if (animation->GetFrameCount() <= 0) {
        delete animation;
        return nullptr;
    }
    return animation;
}

// Moves the animation so that its box is centred on the other's.
void CentreOn(Animation* animation, Animation* on)
{
    Rect a = Rect::Empty(), b = Rect::Empty();
    // Load relies on the null check: it calls this with no picture when the path was null.
    if (!animation || !on || !animation->GetBoundingRect(a) || !on->GetBoundingRect(b) || !a.IsValid() ||
        !b.IsValid())
        return;
    // For a target spanning 100 to 140 and an animation spanning 0 to 20, dx is 20 + 100 - 0 - 10
    // = 110, which puts the animation at 110 to 130.
    const int dx = ((b.right - b.left) >> 1) + b.left - a.left - ((a.right - a.left) >> 1);
    const int dy = ((b.bottom - b.top) >> 1) + b.top - a.top - ((a.bottom - a.top) >> 1);
    animation->Move(dx, dy);
}

} // namespace

UIPortrait::~UIPortrait() { Clear(); }

void UIPortrait::Clear()
{
    path = nullptr;
    for (Animation* animation : animations)
        delete animation;
    animations.clear();
    blood = nullptr;
}

bool UIPortrait::Load(const char* npPath, int npKind, int playerClass)
{
    Clear();
    Animation* picture = nullptr;
    if (npPath) {
        picture = LoadAnimation(npPath);
        if (!picture)
            return false;
        animations.push_back(picture);
    }
    if (npKind == 1 || npKind == 2) {
        // The class indexes kFrames, so it is checked first; Clear also frees the picture that was
        // already stored.
        if (playerClass < 0 || playerClass > 2) {
            Clear();
            return false;
        }
        Animation* overlay = LoadAnimation(kBloodOverlay);
        if (!overlay) {
            Clear();
            return false;
        }
        // The picture and overlay are both moved onto the frame further down, so the frame's own
        // position decides where the group ends up.
        CentreOn(picture, overlay);
        for (Sprite* sprite : overlay->sprites)
            if (sprite)
                sprite->PrepareDispRect();
        animations.push_back(overlay);
        blood = overlay;
        Animation* frame = LoadAnimation(kFrames[playerClass][npKind - 1]);
        if (!frame) {
            Clear();
            return false;
        }
        CentreOn(picture, frame);
        CentreOn(overlay, frame);
        animations.push_back(frame);
    } else if (npKind == 0 && picture) {
        Rect box = Rect::Empty();
        // A box of 60 by 80 gives the position 39 - 30 = 9, 53 - 40 = 13.
        if (picture->GetBoundingRect(box) && box.IsValid())
            picture->SetPos(39 - ((box.right - box.left) >> 1), 53 - ((box.bottom - box.top) >> 1));
    }
    // Only the pointer is kept, so the caller's string must live for as long as path is read.
    path = npPath;
    kind = npKind;
    return true;
}

bool UIPortrait::SetBloodLevel(float percent)
{
    if (!blood)
        return false;
    for (Sprite* sprite : blood->sprites) {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!sprite || !sprite->GetCorner(1, left, top) || !sprite->GetCorner(4, right, bottom))
            continue;
        // In the picture's own pixels (the corners are inclusive): the rows
        // below the percentage.
        const int w = right - left + 1, h = bottom - top + 1;
        // Rounded to the nearest row: 25 percent of 41 rows is 10.25, so the clip starts at row
        // 10.
        const float cut = percent * 0.01f * float(h);
        const int from = int(cut >= 0.0f ? cut + 0.5f : cut - 0.5f);
        const Rect shown{0, from, w, h};
        sprite->SetClipRect(&shown);
    }
    return true;
}

void DrawAnimations(Portrait& portrait, int x, int y)
{
    for (int i = 0; i < portrait.GetAnimationCount(); ++i)
        if (Animation* animation = portrait.GetAnimation(i))
            animation->Draw(x, y, nullptr);
}

bool HitTestAnimations(Portrait& portrait, int x, int y, int flags)
{
    for (int i = 0; i < portrait.GetAnimationCount(); ++i)
        if (Animation* animation = portrait.GetAnimation(i))
            if (animation->HitTest(x, y, flags))
                return true;
    return false;
}

UIPortraitList::UIPortraitList() : PortraitList([] { return std::make_unique<UIPortrait>(); }) {}

void UIPortraitList::Draw()
{
    LayoutIfDue();
    for (int i = 0; i < GetCount(); ++i)
        if (Portrait* portrait = Get(i))
            DrawAnimations(*portrait, 0, 0);
}
