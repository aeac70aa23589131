#include "ui/windows/UIDialogWindow.h"

#include "scene/animation/Animation.h"

void UIDialogWindow::OnMove(TileGfx*, int* dx, int* dy)
{
    if (dx && dy)
        window.MoveBy(*dx, *dy);
}

void UIDialogWindow::Draw(TileGfx*, const Rect*, Movable**, int, int, int dx, int dy)
{
    // The page's view translation is already in force: the window draws in
    // page coordinates moved by the node's offset.
    const int phase = g_DrawPhase;
    g_DrawPhase = 7;
    window.Draw(dx, dy);
    g_DrawPhase = phase;
}
