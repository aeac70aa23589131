/*
 * Loads, switches, moves and draws the mouse cursor under one mutex. Loading fills the default
 * slots and picks the first; switching hands the old position to the newcomer; moving writes that
 * position; drawing reads it back and advances the animation. Each of these takes the lock, works
 * and releases it, and does nothing without a mutex. The default cursors are deleted here, while
 * an item picture is only forgotten, so its owner must stop it being the cursor before deleting
 * it.
 */
#include "ui/UICursors.h"

#include "foundation/Report.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "scene/animation/Animation.h"
#include "ui/UI.h"

namespace {

constexpr const char* kNoMutex = "ERROR: hCursorMutex is NULL in UICursors";

} // namespace

const char* const UICursors::kFiles[kCursorCount] = {
    "graphics\\UI\\cursor\\default_pri.ani",      "graphics\\UI\\cursor\\dialog_pri.ani",
    "graphics\\UI\\cursor\\fight_pri.ani",        "graphics\\UI\\cursor\\pick_pri.ani",
    "graphics\\UI\\cursor\\stairs_pri.ani",       "graphics\\UI\\cursor\\kradeni.ani",
    "graphics\\UI\\cursor\\open_pri.ani",         "graphics\\UI\\cursor\\push_pri.ani",
    "graphics\\UI\\cursor\\drop_pri.ani",         "graphics\\UI\\cursor\\oprava.ani",
    "graphics\\UI\\cursor\\kzasah.ani",           "graphics\\UI\\cursor\\prozreni_pri.ani",
    "graphics\\UI\\cursor\\identifikace_pri.ani", "graphics\\UI\\cursor\\zlodejstvi_pri.ani",
};

UICursors::UICursors() { mutex = CreateMutexA(nullptr, FALSE, nullptr); }

UICursors::~UICursors()
{
    if (mutex) {
        FreeCursors();
        CloseHandle(mutex);
        mutex = nullptr;
    } else {
        // Nobody can move a cursor that is going away.
        current = nullptr;
        // FreeCursors cannot do this job here: without a mutex its Lock fails and it returns
        // before deleting anything.
        for (Animation*& cursor : animations) {
            delete cursor;
            cursor = nullptr;
        }
    }
}

bool UICursors::Lock()
{
    if (!mutex) {
        Report(kNoMutex, true);
        return false;
    }
    WaitForSingleObject(mutex, INFINITE);
    return true;
}

void UICursors::Unlock() { ReleaseMutex(mutex); }

bool UICursors::IsDefault(const Animation* animation) const
{
    for (const Animation* cursor : animations)
        if (cursor && cursor == animation)
            return true;
    return false;
}

void UICursors::LoadDefaultCursors(int npClass)
{
    // Tested before FreeCursors, which would otherwise report the same missing mutex first and
    // then let Lock report it again.
    if (!mutex) {
        Report(kNoMutex, true);
        return;
    }
    FreeCursors();
    if (!Lock())
        return;
    if (npClass >= 0 && npClass <= 2) {
        for (int i = 0; i < kCursorCount; ++i)
            animations[i] = new Animation(kFiles[i]);
    } else {
        Report("Unknown UI flag in UI::InitDefCursors", true);
    }
    // For an unknown class the slots are still null from FreeCursors, so this also sets no cursor.
    current = animations[kDefault];
    Unlock();
}

void UICursors::SetCursor(Animation* npCursor)
{
    if (!Lock())
        return;
    // The position is copied before the switch, so the new cursor does not jump. After a spell
    // with no cursor there is nothing to copy, and the animation keeps its own position until the
    // next MoveTo.
    if (current && npCursor)
        npCursor->SetPos(current->x, current->y);
    current = npCursor;
    Unlock();
}

void UICursors::SetItemCursor(Animation* npCursor)
{
    if (!Lock())
        return;
    if (npCursor && npCursor->GetFrameCount() > 0) {
        if (current)
            npCursor->SetPos(current->x, current->y);
        current = npCursor;
    }
    Unlock();
}

void UICursors::MoveTo(int x, int y)
{
    if (!Lock())
        return;
    if (current)
        current->SetPos(x, y);
    Unlock();
}

bool UICursors::IsItemCursor() const { return current && !IsDefault(current); }

void UICursors::Draw(UI* npUI)
{
    if (!shown)
        return;
    if (!Lock())
        return;
    if (current) {
        int dx = 0, dy = 0;
        if (IsDefault(current)) {
            // The default cursors are drawn in screen pixels.
            SetViewRect(Rect{0, 0, int32_t(g_BackBufferDesc.Width), int32_t(g_BackBufferDesc.Height)});
        } else if (npUI) {
            // An item picture follows the mouse in the UI's own space.
            int x = current->x, y = current->y;
            npUI->ScreenToUICoords(&x, &y, false);
            // Only the offset is passed to Draw; the stored position stays in window pixels for
            // the next MoveTo. If x = 512 converts to 640, dx is 128 and the picture appears at
            // 640.
            dx = x - current->x;
            dy = y - current->y;
        }
        current->Update();
        current->Draw(dx, dy, nullptr);
    }
    Unlock();
}

void UICursors::FreeCursors()
{
    if (!Lock())
        return;
    // An item picture is the item areas' own: only dropped.
    current = nullptr;
    for (Animation*& cursor : animations) {
        delete cursor;
        cursor = nullptr;
    }
    Unlock();
}

void UICursors::DropMutexForTesting()
{
    if (mutex)
        CloseHandle(mutex);
    mutex = nullptr;
}

void UI::InitDefCursors(uint8_t npClass) { cursors.LoadDefaultCursors(npClass); }
