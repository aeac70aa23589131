// LevelGfx: construction, the view, the dynamic interactives, the per-frame
// calls and the visits.
#include "scene/level/LevelGfx.h"

#include <algorithm>
#include <cmath>

#include "foundation/Report.h"
#include "render/device/D3DFramework.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/TreeFileIO.h"

// Holds a scene's view rectangle and its list of owned moving objects, and hands frame updates,
// start times and visits on to both that list and the root of the static tree. The view methods
// work out edges in 64 bits, wrap them to 32 and, unless FreeView is set, keep them on the root.
// Zoom and RecentreView finish through SetViewPos, which does the clamping. Loops over the objects
// hold a Walk open, so the objects may change the list while they are being called.
std::atomic<bool> FreeView{false};

namespace {

// View edges come from files: sums and differences wrap as 32-bit values.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Truncates toward zero within the int32 range.
int32_t Truncate(double v)
{
    // Written as a negated comparison so that NaN also ends here and gives INT32_MIN; converting
    // NaN or an out-of-range double to int32_t would be undefined.
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (!(v < 2147483647.0))
        return INT32_MAX;
    return int32_t(v);
}

// Rounds half away from zero within the int32 range.
int32_t RoundHalfAway(double v) { return Truncate(v >= 0 ? v + 0.5 : v - 0.5); }

} // namespace

// ---- construction ------------------------------------------------------------------------------------

LevelGfx::LevelGfx() { ResetCameraHistory(); }

LevelGfx::LevelGfx(const char* path) : LevelGfx() { Load(path); }

LevelGfx::LevelGfx(HANDLE file) : LevelGfx()
{
    if (file != INVALID_HANDLE_VALUE)
        ReadLoose(file);
}

LevelGfx::~LevelGfx()
{
    // The camera's pointer does not own its object, so it is cleared before the objects are
    // deleted and cannot dangle while their destructors run.
    followed = nullptr;
    ClearTree();
    // Taken out one by one: an object's destructor may still ask the scene
    // to take it out.
    while (interactives.Count() > 0)
        delete interactives.RemoveAt(interactives.Count() - 1);
}

void LevelGfx::ClearTree()
{
    // The segments' sets refer to tiles of the tree, so they go before the nodes do.
    segments = SimpleArray<LevelGfxSegment>();
    delete root;
    root = nullptr;
}

// ---- view ----------------------------------------------------------------------------------------------

void LevelGfx::SetViewPos(int x, int y)
{
    const int64_t w = int64_t(viewRect.right) - viewRect.left;
    const int64_t h = int64_t(viewRect.bottom) - viewRect.top;
    int64_t nx = x, ny = y;
    if (!FreeView) {
        if (!root)
            return;
        if (nx + w > root->width)
            nx = root->width - w;
        if (ny + h > root->height)
            ny = root->height - h;
        // The clamp to 0 comes after the far-edge clamp, so it wins when the view is larger than
        // the root: with a root 600 wide and a view 800 wide, x = 0 first becomes -200, then 0,
        // and the view spans 0 to 800.
        nx = std::max<int64_t>(nx, 0);
        ny = std::max<int64_t>(ny, 0);
    }
    viewRect = Rect{Wrap(nx), Wrap(ny), Wrap(nx + w), Wrap(ny + h)};
}

void LevelGfx::ScrollBy(int dx, int dy)
{
    if (!root)
        return;
    // One axis: the low and high edge, the delta and the root's extent.
    auto scroll = [](int32_t& low, int32_t& high, int delta, int32_t extent) {
        const int64_t size = int64_t(high) - low;
        if (FreeView) {
            low = Wrap(int64_t(low) + delta);
            high = Wrap(int64_t(high) + delta);
            return;
        }
        // Only the edge in the direction of the move is checked. A view of 10 to 110 moved by -30
        // stops at 0 to 100; high is worked out first because it needs the old low.
        if (delta < 0 && int64_t(low) + delta < 0) {
            high = Wrap(int64_t(high) - low);
            low = 0;
        } else if (delta > 0 && int64_t(high) + delta > extent) {
            // With an extent of 500, a view of 350 to 450 moved by 80 stops at 400 to 500. A view
            // larger than the extent would get a negative low, so it is put at 0 with its size
            // kept.
            high = extent;
            low = Wrap(extent - size);
            if (low < 0) {
                low = 0;
                high = Wrap(size);
            }
        } else {
            low = Wrap(int64_t(low) + delta);
            high = Wrap(int64_t(high) + delta);
        }
    };
    scroll(viewRect.left, viewRect.right, dx, root->width);
    scroll(viewRect.top, viewRect.bottom, dy, root->height);
}

void LevelGfx::SetViewSize(int width, int height)
{
    if (!root)
        return;
    viewRect.right = Wrap(int64_t(viewRect.left) + width);
    viewRect.bottom = Wrap(int64_t(viewRect.top) + height);
    if (FreeView)
        return;
    // A view that now overhangs the root is slid back, not cut: left 700 and width 800 on a root
    // 1000 wide give a right edge of 1500, and a scroll by -500 leaves 200 to 1000.
    if (viewRect.right > root->width)
        ScrollBy(Wrap(int64_t(root->width) - viewRect.right), 0);
    if (viewRect.bottom > root->height)
        ScrollBy(0, Wrap(int64_t(root->height) - viewRect.bottom));
}

void LevelGfx::RecentreView()
{
    // The centre is taken before SetViewSize, which keeps the top-left corner or scrolls the view
    // and so loses the old centre.
    const int64_t cx = (int64_t(viewRect.left) + viewRect.right) >> 1;
    const int64_t cy = (int64_t(viewRect.top) + viewRect.bottom) >> 1;
    SetViewSize(int(g_ScreenWidth), int(g_ScreenHeight));
    const int64_t w = int64_t(viewRect.right) - viewRect.left, h = int64_t(viewRect.bottom) - viewRect.top;
    SetViewPos(Wrap(cx - (w >> 1)), Wrap(cy - (h >> 1)));
}

void LevelGfx::Zoom(float fx, float fy)
{
    if (fx == 0.0f || fy == 0.0f)
        return;
    // Dividing the edges also moves the centre, so the old one is kept for the end. With fx = 2 a
    // view of 100 to 900 becomes 50 to 450, then is put back around 500 as 300 to 700.
    const int64_t cx = (int64_t(viewRect.left) + viewRect.right) >> 1;
    const int64_t cy = (int64_t(viewRect.top) + viewRect.bottom) >> 1;
    // A factor of exactly 1 is a reset, not a no-op: the axis returns to the screen's size and
    // scale 1, whatever earlier calls had built up. Other factors multiply, so 2 and then 2 again
    // give 4.
    if (fx == 1.0f) {
        viewRect.right = Wrap(int64_t(viewRect.left) + g_ScreenWidth);
        g_ViewScaleX = 1.0f;
    } else {
        viewRect.left = Truncate(double(viewRect.left) / fx);
        viewRect.right = Truncate(double(viewRect.right) / fx);
        g_ViewScaleX *= fx;
    }
    if (fy == 1.0f) {
        viewRect.bottom = Wrap(int64_t(viewRect.top) + g_ScreenHeight);
        g_ViewScaleY = 1.0f;
    } else {
        viewRect.top = Truncate(double(viewRect.top) / fy);
        viewRect.bottom = Truncate(double(viewRect.bottom) / fy);
        g_ViewScaleY *= fy;
    }
    const int64_t w = int64_t(viewRect.right) - viewRect.left, h = int64_t(viewRect.bottom) - viewRect.top;
    SetViewPos(Wrap(cx - (w >> 1)), Wrap(cy - (h >> 1)));
    treeio::ForgetCachedBackground();
}

void LevelGfx::Scale(float sx, float sy)
{
    if (sx == 0.0f || sy == 0.0f || !root)
        return;
    root->Scale(sx, sy);
}

bool LevelGfx::GetRootSize(int* npWidth, int* npHeight) const
{
    if (!root)
        return false;
    // Either pointer may be null when the caller wants just one of the sizes; neither is written
    // without a root.
    if (npWidth)
        *npWidth = root->width;
    if (npHeight)
        *npHeight = root->height;
    return true;
}

void LevelGfx::ScreenToLevel(int& x, int& y) const
{
    // A screen size of 0 gives scale 0, so the result is the view's edge instead of a division by
    // zero. With a screen 800 wide and a view of 100 to 500, x = 301 scales to 150.5, rounds to
    // 151 and gives 251.
    const double scaleX =
        g_ScreenWidth ? double(int64_t(viewRect.right) - viewRect.left) / double(g_ScreenWidth) : 0.0;
    const double scaleY =
        g_ScreenHeight ? double(int64_t(viewRect.bottom) - viewRect.top) / double(g_ScreenHeight) : 0.0;
    x = Wrap(int64_t(RoundHalfAway(double(x) * scaleX)) + viewRect.left);
    y = Wrap(int64_t(RoundHalfAway(double(y) * scaleY)) + viewRect.top);
}

// ---- dynamic interactives -------------------------------------------------------------------------------------

void LevelGfx::AddInteractive(Movable* object) { interactives.Append(object); }

// An index equal to the count is refused too, so this cannot append. The result is dropped: after
// a refused index the scene does not own the object.
void LevelGfx::InsertInteractiveAt(Movable* object, int index) { interactives.InsertAt(object, index); }

void LevelGfx::RemoveInteractiveAt(int index, bool clearFollowed)
{
    Movable* object = interactives.RemoveAt(index);
    // With clearFollowed false the camera keeps its pointer to an object the list no longer holds,
    // so followed must be cleared before that object is deleted.
    if (clearFollowed && object && object == followed)
        followed = nullptr;
}

bool LevelGfx::RemoveInteractive(const Interactive* object, bool clearFollowed)
{
    if (!interactives.Remove(object))
        return false;
    if (clearFollowed && object == followed)
        followed = nullptr;
    return true;
}

void LevelGfx::DeleteInteractiveAt(int index)
{
    Movable* object = interactives.At(index);
    if (!object)
        return;
    if (object == followed)
        followed = nullptr;
    // Out of the list before it goes, so that nothing it does while it is
    // destroyed can meet it there.
    interactives.RemoveAt(index);
    delete object;
}

void LevelGfx::DeleteInteractive(Interactive* object)
{
    // An object that is not listed, or null, is left alone and not deleted.
    if (!interactives.Remove(object))
        return;
    if (object == followed)
        followed = nullptr;
    delete object;
}

// The cast gives null for null and for an object that is not a Movable, and either one ends the
// following.
void LevelGfx::SetFollowedInteractive(Interactive* object) { followed = dynamic_cast<Movable*>(object); }

void LevelGfx::ResetCameraHistory()
{
    // The newest sample is in the last element, which the range leaves out. Clearing the times is
    // enough, since a time of 0 marks a sample as empty whatever its position says.
    std::fill(cameraTime, cameraTime + kCameraSamples - 1, 0);
}

// ---- per frame -----------------------------------------------------------------------------------------------------

void LevelGfx::Update()
{
    // Objects added meanwhile are updated in the same pass. An object that
    // takes itself (or one before it) out moves the rest of a plain list
    // down, so that the next one waits a pass: kept as such.
    {
        // While the walk is open a removal just empties its slot and an append goes to the end, so
        // slot stays valid. SlotCount is read again on each turn to reach objects added meanwhile.
        InteractiveList::Walk walk(interactives);
        int skip = 0;
        for (size_t slot = 0; slot < interactives.SlotCount(); ++slot) {
            Movable* m = interactives.Slot(slot);
            if (!m)
                continue;
            // In a list A, B, C, D where B takes itself out during its update, one removal is
            // counted, C is passed over and D is updated. Gaps are stepped over earlier and do not
            // use up the skip.
            if (skip > 0) {
                --skip;
                continue;
            }
            // The watch must be set before the call, for the object may take itself out or be
            // deleted in it; m is not used afterwards. Removals from later slots are not counted,
            // as they do not move the next object.
            interactives.WatchRemovalsUpTo(slot);
            m->Update();
            skip += interactives.TakeRemovalsWatched();
        }
    }
    if (root)
        root->Update();
}

void LevelGfx::SetStartTime(int64_t time, bool force)
{
    if (root)
        root->SetStartTime(time, force);
    // No skip is kept here, unlike in Update: an object still listed when its slot is reached gets
    // the time even if earlier ones were taken out.
    InteractiveList::Walk walk(interactives);
    for (size_t slot = 0; slot < interactives.SlotCount(); ++slot)
        if (Movable* m = interactives.Slot(slot))
            m->SetStartTime(time, force);
}

// ---- visits and queries ----------------------------------------------------------------------------------------------

bool LevelGfx::EnumerateInteractives(InteractivesVisitor& visitor)
{
    {
        // The walk ends with this block, also on the early return, so the list may be compacted
        // again before the tree is visited.
        InteractiveList::Walk walk(interactives);
        for (size_t slot = 0; slot < interactives.SlotCount(); ++slot)
            if (Movable* m = interactives.Slot(slot); m && !visitor.Visit(m, nullptr))
                return false;
    }
    return root ? root->EnumerateInteractives(visitor, true, 0) : false;
}

bool LevelGfx::EnumerateShownInteractives(InteractivesVisitor& visitor)
{
    {
        InteractiveList::Walk walk(interactives);
        for (size_t slot = 0; slot < interactives.SlotCount(); ++slot)
            if (Movable* m = interactives.Slot(slot); m && !visitor.Visit(m, nullptr))
                return false;
    }
    return root ? root->EnumerateShownInteractives(visitor, true, 0) : false;
}

// This visit and the three after it go through the tree alone, without the dynamic interactives;
// without a root they give false and the visitor is not called.
bool LevelGfx::VisitSprites(SpriteVisitor& visitor, int order) { return root && root->VisitSprites(visitor, order); }

bool LevelGfx::VisitAnimations(AnimationVisitor& visitor, int order)
{
    return root && root->VisitAnimations(visitor, order);
}

bool LevelGfx::VisitTileGfx(TileGfxVisitor& visitor) { return root && root->Visit(visitor, 0); }

bool LevelGfx::FindTileGfx(const char* name, TileGfxVisitor& visitor)
{
    return root && root->VisitPathTo(name, visitor);
}

int LevelGfx::IsBefore(const Animation* a, const Animation* b)
{
    // The order comes from the tree, so a scene without a root counts as a bad argument too.
    if (!root || !a || !b) {
        Report("Invalid params in LevelGfx::IsBefore");
        return 0;
    }
    return root->CompareSpriteOrder(a, b);
}
