/*
 * Builds the picture of an item from a file, tints it, and moves it in and out of the panels'
 * scene trees. Create makes one centred animation, clones it for the second panel and saves its
 * look, which SetTint later puts back. The remaining methods apply the same step to both
 * animations and skip a null one, while the size is read from the main one alone. The picture owns
 * both animations even while tree nodes hold them, so RemoveFromTree has to come before deletion.
 */
#include "ui/items/UIItemGfx.h"

#include <cstring>
#include <strings.h>

#include "scene/sprites/Sprite.h"
#include "scene/trees/TileGfx.h"

namespace {

// Looks only at what follows the last dot: "axe.old.ANI" matches, a path without a dot does not.
bool HasAniExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot + 1, "ani") == 0;
}

} // namespace

UIItemGfx* UIItemGfx::Create(const char* npPath)
{
    if (!npPath)
        return nullptr;
    auto* animation = new Animation;
    if (HasAniExtension(npPath)) {
        if (!animation->Load(npPath) || animation->GetFrameCount() <= 0) {
            delete animation;
            return nullptr;
        }
    } else {
        auto* sprite = new Sprite(npPath);
        if (!sprite->GetBitmap()) {
            // The sprite has not joined the animation yet, so it is deleted on its own.
            delete sprite;
            delete animation;
            return nullptr;
        }
        animation->AddSprite(sprite);
        animation->Play(0, 0, 1, Animation::HELD_FRAME, kUnsetTime, false);
        animation->ComputeBoundingRect();
    }
    // The picture is centred on the animation's position.
    Rect box = Rect::Empty();
    if (animation->GetBoundingRect(box) && box.IsValid()) {
        // The offset is minus half the size, and the shift rounds down: a box from 0 to 33 moves
        // by -33 >> 1 = -17 and then spans -17 to 16.
        const int dx = (box.left - box.right) >> 1, dy = (box.top - box.bottom) >> 1;
        for (Sprite* sprite : animation->sprites)
            if (sprite)
                sprite->Move(dx, dy);
        // The sprites were moved directly, so the bounds the animation holds are out of date.
        animation->InvalidateBounds();
    }
    auto* picture = new UIItemGfx;
    picture->main = animation;
    // Cloned after the centring, so that both animations have the same offset.
    picture->second = animation->Clone(true);
    animation->GetAppearance(picture->saved);
    return picture;
}

UIItemGfx::~UIItemGfx()
{
    delete main;
    delete second;
}

void UIItemGfx::SetTint(int state)
{
    for (Animation* animation : {main, second}) {
        if (!animation)
            continue;
        // Keeps the index into kTintColours within 1 to 3; states such as -1 or 4 restore the
        // saved look like 0 does.
        if (state <= 0 || state > 3) {
            animation->SetVertexColors(saved);
            continue;
        }
        // Four equal corner colours, alpha-blended, colour and alpha
        // modulated: the picture's colours times the tint.
        delete animation->vertexColors;
        // The old colours were just deleted, so the pointer must be null before new keys are set.
        animation->vertexColors = nullptr;
        for (int corner = 1; corner <= 4; ++corner)
            animation->SetVertexColorKey(corner, 0, kTintColours[state], 0, 0, 1);
        // Sets the bits of 0x17, clears those of 0x68 and keeps bit 0x80: 0xE8 becomes 0x97.
        animation->write = uint8_t((animation->write & 0x97) | 0x17);
        animation->colorOp = 4;
        animation->alphaOp = 4;
        animation->blend = 0;
    }
}

void UIItemGfx::SetPositions(int x1, int y1, int x2, int y2)
{
    if (main)
        main->SetPos(x1, y1);
    if (second)
        second->SetPos(x2, y2);
}

// The halves are independent: with a null second node, main still joins the first.
void UIItemGfx::AddToNodes(TileGfx* npFirst, TileGfx* npSecond)
{
    if (npFirst && main)
        npFirst->AddSprite(main);
    if (npSecond && second)
        npSecond->AddSprite(second);
}

void UIItemGfx::RemoveFromTree(TileGfx* npRoot)
{
    if (!npRoot)
        return;
    if (main)
        npRoot->RemoveSprite(main);
    if (second)
        npRoot->RemoveSprite(second);
}

void UIItemGfx::Scale(float sx, float sy)
{
    if (main)
        main->Scale(sx, sy);
    if (second)
        second->Scale(sx, sy);
}

int UIItemGfx::GetWidth()
{
    Rect box = Rect::Empty();
    return main && main->GetBoundingRect(box) && box.IsValid() ? box.right - box.left : 0;
}

int UIItemGfx::GetHeight()
{
    Rect box = Rect::Empty();
    return main && main->GetBoundingRect(box) && box.IsValid() ? box.bottom - box.top : 0;
}
