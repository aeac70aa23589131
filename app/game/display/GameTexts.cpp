// Text boxes over the scene: adding and removing them, the frame pass that
// expires them and moves them with their targets and the view, placing them
// clear of each other, labels of ground items, beings and world-map places,
// and floating numbers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Input.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Str/CheckedFormat.h"
#include "net/NetworkSession.h"
#include "render/device/D3DFramework.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// Keeps the list of text boxes that stand over the scene, from creating their windows to deleting
// them. AddTextBox appends a box to textBoxes, and the label and floating-number methods then fill
// in its target, so that UpdateTextBoxes can expire, move and re-place it on later passes. A box's
// index doubles as its rank: PlaceTextBoxClear moves a box only out of the way of those with a
// lower index. The code converts between scene, screen and menu coordinates, so the space a point
// is in matters at each call.
constexpr const char16_t* kTextFont = u"NosferatuS";
constexpr uint32_t kTextColour = 0xFFE4C38Fu;
constexpr uint32_t kBoxBackground = 0xB5222222u;
constexpr uint32_t kFloatingTextColour = 0xFFFFF6A6u;
constexpr uint32_t kGainColour = 0xFF11A311u;
constexpr uint32_t kLossColour = 0xFFE43333u;
constexpr int kTextBoxWidth = 500;
// A message stays for at least an hour of rules time, so in practice other modes of
// UpdateTextBoxes end it rather than its expiry.
constexpr int64_t kMessageLife = 3600000; // ms
constexpr int64_t kShortLife = 3000;
// The reading time outweighs kShortLife only beyond 30 characters: 50 characters give 5000 ms, 10
// characters still give 3000.
constexpr int64_t kMsPerCharacter = 100;
constexpr int64_t kNumberLife = 1500;
constexpr int64_t kFloatingTextLife = 10000;
constexpr int64_t kMergeLifeLeft = 750; // a number shown at most this long ago takes more of its sign
constexpr int kRiseStart = -150;        // a floating number rises from 150 to 200 pixels above its target
constexpr int kRiseEnd = -200;
constexpr int kLabelDrop = 20; // being labels stand this far below the feet
constexpr int kPlacementReach = 300;
constexpr uint32_t kLeftAltHeld = 0x80000016u;
constexpr int kMenuPageWidth = 1024;
constexpr int kMenuPageHeight = 768;

int64_t TextLength(const char16_t* npText) { return npText ? int64_t(std::char_traits<char16_t>::length(npText)) : 0; }

// Clamps instead of wrapping. It helps only if the sum itself was formed in 64 bits, which is why
// callers widen an operand before adding.
int32_t Saturate(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

Input* TheInput() { return theApplication ? theApplication->input : nullptr; }

// The sign is written for gains too: 5 becomes "+5" and -3 becomes "-3".
std::u16string SignedNumber(int value)
{
    std::u16string out;
    CheckedFormat(out, u"%+d", {value});
    return out;
}

// Whether two rectangles overlap, touching edges included.
bool Touches(const Rect& a, const Rect& b)
{
    // Because equal edges count, a box standing directly under another still touches it; when
    // their aligned edges agree too, PlaceTextBoxClear works out a shift of 0 for it and the box
    // stays put from frame to frame.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

void Shift(Rect& r, int dx, int dy)
{
    r.left = Saturate(int64_t(r.left) + dx);
    r.right = Saturate(int64_t(r.right) + dx);
    r.top = Saturate(int64_t(r.top) + dy);
    r.bottom = Saturate(int64_t(r.bottom) + dy);
}

// Both kinds are kept off the HUD while the game runs; the other kinds may use the whole page.
bool IsLabel(int kind) { return kind == GameTextBox::kLabel || kind == GameTextBox::kPermanentLabel; }

} // namespace

// ---- GameTextBox ------------------------------------------------------------------------------

void GameTextBox::MoveTo(GameServices& services, int left, int top)
{
    // The services move windows only by a distance, so the present corner is read first and the
    // difference passed on.
    const Rect r = services.GetWindowRect(window);
    services.MoveWindowBy(window, Saturate(int64_t(left) - r.left), Saturate(int64_t(top) - r.top));
}

// ---- helpers ----------------------------------------------------------------------------------

Level* Game::LocalSceneLevel()
{
    Level* level = GetLevel(GetLocalPlayerLevelIndex());
    // A level without a scene counts as no level, so callers may use level->scene once the result
    // is not null.
    return level && level->scene ? level : nullptr;
}

// Without a local scene the view is all zeros, which also makes the origin stored by
// UpdateTextBoxes 0, 0.
Rect Game::LocalView()
{
    Level* level = LocalSceneLevel();
    return level ? level->scene->viewRect : Rect{0, 0, 0, 0};
}

// The world map has its own view rectangle, so the scale is worked out from it rather than taken
// from the level's view scale: a view 2048 wide on a screen 1024 wide gives 0.5. An empty or
// inverted view falls back to 1, which avoids dividing by zero.
void WorldMapToScreen(int* x, int* y, const Rect& view)
{
    const int64_t width = int64_t(view.right) - view.left;
    const int64_t height = int64_t(view.bottom) - view.top;
    const float scaleX = width > 0 ? float(g_ScreenWidth) / float(width) : 1.0f;
    const float scaleY = height > 0 ? float(g_ScreenHeight) / float(height) : 1.0f;
    ViewToScreen(x, y, view.left, view.top, scaleX, scaleY);
}

// ---- adding and removing ------------------------------------------------------------------------

int Game::AddTextBox(int x, int y, int offset, const char16_t* npText, int kind, uint32_t colour, bool layoutFlag,
                     bool keepPlace, int layoutA, int layoutB)
{
    // Returns -1 when the list is full, the window cannot be made or the list cannot grow. Callers
    // must check this before they index textBoxes.
    if (textBoxes.count >= kMaxTextBoxes)
        return -1;
    const char16_t* text = npText ? npText : u"";
    int menuX = x, menuY = y;
    // Only the window is made in menu coordinates. The box keeps the screen point it was given,
    // because UpdateTextBoxes shifts that anchor and converts it again on each pass.
    ScreenToMenuCoords(&menuX, &menuY);
    DialogWindow* window = services->CreateTextBox(menuX, menuY, text, kTextFont, 1.0f, 1.0f, 4, 2, layoutA, layoutB,
                                                 kTextBoxWidth, layoutFlag, kBoxBackground);
    if (!window)
        return -1;
    services->SetTextColour(window, 0, colour);
    // Labels and rising numbers belong to the world: the HUD and its panels
    // are drawn over them.
    if (kind == GameTextBox::kLabel || kind == GameTextBox::kFloatingNumber || kind == GameTextBox::kFloatingText ||
        kind == GameTextBox::kPermanentLabel)
        services->PutTextBoxBelowPage(window);

    const uint32_t index = textBoxes.count;
    if (!textBoxes.InsertRange(index, 1)) {
        // No box owns the window yet, so it has to be deleted here or nothing would ever remove
        // it.
        services->DeleteWindow(window);
        return -1;
    }
    GameTextBox& box = textBoxes.data[index];
    // Starting from the defaults leaves target at -1 and scrolls at 0. A caller that wants the box
    // to follow something sets both after this method returns.
    box = GameTextBox();
    box.kind = uint8_t(kind);
    box.keepPlace = keepPlace ? 1 : 0;
    const int64_t least = kind == GameTextBox::kMessage ? kMessageLife : kShortLife;
    // The expiry is set for every kind, but mode 0 of UpdateTextBoxes checks it only for messages
    // and floating texts; labels and the estimate end in other ways.
    box.expiry = services->GetRulesTime() + std::max(kMsPerCharacter * TextLength(text), least);
    box.window = window;
    box.x = x;
    box.y = y;
    box.offset = offset;
    if (!keepPlace)
        PlaceTextBoxClear(int(index));
    return int(index);
}

// With erase the later boxes move down one place, so indices held from before are stale and a loop
// must not advance. Without it the entry stays in the list with no window, and the caller has to
// drop it.
void Game::RemoveTextBox(int index, bool erase)
{
    if (index < 0 || uint32_t(index) >= textBoxes.count)
        return;
    GameTextBox& box = textBoxes.data[index];
    if (box.kind == GameTextBox::kEstimate) {
        Level* level = nullptr;
        int being = -1;
        // Closing the estimate window also ends the estimating itself: the being's target is
        // cleared in the world, and a running session that is not the server sends the same change
        // on.
        if (GetLocalPlayerBeing(&level, &being))
            world->SetEstimateTarget(*level, being, -1);
        NetworkSession* session = theApplication ? theApplication->network : nullptr;
        if (session && session->running && !session->server)
            services->SendEstimateTarget(-1);
    }
    if (box.window)
        services->DeleteWindow(box.window);
    // Cleared so that an entry left in the list cannot have its window deleted a second time.
    box.window = nullptr;
    if (erase)
        textBoxes.RemoveRange(uint32_t(index), 1);
}

// The colour belongs to the text part, which is removed and added anew, so it is read before the
// removal and set again afterwards. The text is taken to be part 0.
void Game::ReplaceTextBoxText(GameTextBox& box, const char16_t* npText)
{
    const uint32_t colour = services->GetTextColour(box.window, 0);
    services->RemoveTextPart(box.window, 0);
    services->AddTextPart(box.window, npText, 0, 0, 2, 2, 1.0f, 1.0f);
    services->SetTextColour(box.window, 0, colour);
}

// ---- the frame pass ----------------------------------------------------------------------------

bool Game::GetTextBoxTargetPoint(int index, int* npX, int* npY)
{
    // Gives the target's point in scene coordinates with the box's offset added. False means that
    // the box has lost its target or its place in the view; the outputs are then untouched and
    // UpdateTextBoxes removes the box.
    const GameTextBox& box = textBoxes.data[index];
    Level* level = LocalSceneLevel();
    if (!level)
        return false;
    const int32_t target = box.target & GameTextBox::kHandleIndexMask;
    int x = 0, y = 0;
    switch (box.target & GameTextBox::kHandleKindMask) {
    case 0:
        // The box index is passed along so that floating numbers and texts stay over a being whose
        // name label would not be shown.
        if (target >= kBeingSlots || !IsBeingLabelShown(target, index) || !world->GetPosition(*level, target, &x, &y))
            return false;
        break;
    case GameTextBox::kMapObjectHandle:
        if (!level->map || !level->map->GetIAObjCentre(target, &x, &y))
            return false;
        break;
    case GameTextBox::kGroundItemHandle: {
        GameGroundItem item;
        if (!world->GetGroundItem(*level, target, &item))
            return false;
        x = item.x;
        y = item.y;
        break;
    }
    default:
        return false;
    }
    // The offset is applied before the view test, so the box's own point decides: a target at y
    // 100 with offset -150 is tested at -50.
    y = Saturate(int64_t(y) + box.offset);
    if (!level->scene->viewRect.Contains(x, y))
        return false;
    *npX = x;
    *npY = y;
    return true;
}

// Mode 0 is the ordinary frame: it adds the labels for left Alt and drops expired boxes. Mode 1
// removes messages and labels, 2 everything, 3 the estimate and 4 the permanent labels; 2 alone
// also works outside the running and world-map states. Boxes that survive are moved and placed in
// every mode.
void Game::UpdateTextBoxes(int mode)
{
    // 1, 2.
    if (state != kRunning && state != kWorldMap && mode != 2)
        return;
    Input* input = TheInput();
    const bool altHeld = input && input->IsActionDown(kLeftAltHeld);
    int pageWidth = kMenuPageWidth, pageHeight = kMenuPageHeight;
    if (!services->GetMenuPageSize(&pageWidth, &pageHeight)) {
        // Set again because the failed call may have written to the variables.
        pageWidth = kMenuPageWidth;
        pageHeight = kMenuPageHeight;
    }

    // Where the labels stand, from the HUD as it is drawn now (only while
    // there are boxes to place).
    if (altHeld || textBoxes.count > 0)
        UpdateLabelArea(pageWidth, pageHeight);

    // 3.
    if (state == kRunning && mode == 0 && altHeld) {
        // Repeated each frame while the key is held, so that things coming into view get labels
        // too. Targets that already have a box are skipped.
        ShowGroundItemLabels(GameTextBox::kLabel);
        ShowBeingLabels();
    }

    // 4, 5.
    const Rect view = LocalView();
    // Read once, so that all boxes of this pass are judged by the same time.
    const int64_t now = services->GetRulesTime();
    for (uint32_t i = 0; i < textBoxes.count;) {
        GameTextBox& box = textBoxes.data[i];
        bool remove = false;
        switch (mode) {
        case 0:
            remove = ((box.kind == GameTextBox::kMessage || box.kind == GameTextBox::kShortMessage ||
                       box.kind == GameTextBox::kFloatingNumber || box.kind == GameTextBox::kFloatingText) &&
                      box.expiry < now) ||
                     (box.kind == GameTextBox::kLabel && !altHeld);
            break;
        case 1:
            remove = box.kind == GameTextBox::kMessage || box.kind == GameTextBox::kShortMessage ||
                     box.kind == GameTextBox::kLabel;
            break;
        case 2:
            remove = true;
            break;
        case 3:
            remove = box.kind == GameTextBox::kEstimate;
            break;
        case 4:
            remove = box.kind == GameTextBox::kPermanentLabel;
            break;
        default:
            break;
        }
        if (remove) {
            // The next box now has this index, so the loop goes on without raising i.
            RemoveTextBox(int(i), true);
            continue;
        }

        if (box.kind == GameTextBox::kEstimate) {
            Level* level = nullptr;
            int estimator = -1;
            if (GetLocalPlayerBeing(&level, &estimator)) {
                std::u16string text;
                WriteEstimate(level->slot, estimator, box.target, text);
                ReplaceTextBoxText(box, text.c_str());
            }
        } else if (box.kind == GameTextBox::kFloatingNumber || box.kind == GameTextBox::kFloatingText) {
            // A floating text lives 10000 ms but rises only during the first 1500, so 8500 is
            // taken off its remaining time and it then rests at the top. Halfway through, with 750
            // ms left of the rise, the offset is -150 - 50 * 750 / 1500 = -175.
            const int64_t remaining =
                box.expiry - now - (box.kind == GameTextBox::kFloatingText ? kFloatingTextLife - kNumberLife : 0);
            box.offset = remaining <= 0 ? kRiseEnd
                                        : Saturate(kRiseStart - (kRiseStart - kRiseEnd) * (kNumberLife - remaining) /
                                                                    kNumberLife);
        }

        if (box.scrolls) {
            const Rect r = services->GetWindowRect(box.window);
            const int64_t width = int64_t(r.right) - r.left;
            const int64_t height = int64_t(r.bottom) - r.top;
            int64_t left = r.left, top = r.top;
            if (box.target != -1) {
                if ((box.target & GameTextBox::kHandleKindMask) != GameTextBox::kWorldMapPartHandle) {
                    int x = 0, y = 0;
                    if (!GetTextBoxTargetPoint(int(i), &x, &y)) {
                        RemoveTextBox(int(i), true);
                        continue;
                    }
                    PointViewToScreen(&x, &y);
                    ScreenToMenuCoords(&x, &y);
                    top = y;
                    // Halves the distance to the centred position on each pass, while the top
                    // follows at once. With x 400, width 100 and left 300 the centred left would
                    // be 350, and the result is 400 - (50 + 100) / 2 = 325. The box glides
                    // sideways instead of jumping after PlaceTextBoxClear has moved it.
                    left = x - (width / 2 + x - left) / 2;
                }
            } else {
                // Moves with the view: the old origin seen through the current view.
                int dx = textBoxViewOriginX, dy = textBoxViewOriginY;
                ViewToScreen(&dx, &dy, view.left, view.top, g_ViewScaleX, g_ViewScaleY);
                // The shift is added to the stored anchor, not to the window's position. The
                // limits below may hold the window at the edge of the page without losing where it
                // belongs.
                box.x = Saturate(int64_t(box.x) + dx);
                box.y = Saturate(int64_t(box.y) + dy);
                int x = box.x, y = box.y;
                ScreenToMenuCoords(&x, &y);
                left = x;
                top = y;
            }
            // Kept on the page; the level's labels in the level's view
            // above the HUD and off its other parts.
            const bool label = IsLabel(box.kind) && state == kRunning;
            const Rect area = label ? labelArea : Rect{0, 0, pageWidth, pageHeight};
            if (left < area.left)
                left = area.left;
            if (top < area.top)
                top = area.top;
            // Tested after the left edge, so a window wider than the area keeps its right edge
            // inside and hangs over on the left; the same holds for top and bottom.
            if (left + width > area.right)
                left = area.right - width;
            if (top + height > area.bottom)
                top = area.bottom - height;
            for (size_t k = 0; label && k < labelObstacles.size(); ++k) {
                const Rect& part = labelObstacles[k];
                // Built anew for each part, since an earlier part may have changed top. For a part
                // ending at 80 and a label 20 high, the label goes to 80 as long as 100 is not
                // below the area.
                const Rect at{Saturate(left), Saturate(top), Saturate(left + width), Saturate(top + height)};
                if (!at.Intersects(part))
                    continue;
                // Below the part when there is room, else above it.
                top = int64_t(part.bottom) + height <= area.bottom ? int64_t(part.bottom) : int64_t(part.top) - height;
            }
            box.MoveTo(*services, Saturate(left), Saturate(top));
        }

        if (!box.keepPlace)
            PlaceTextBoxClear(int(i));
        ++i;
    }

    // 6.
    textBoxViewOriginX = view.left;
    // Stored only after the loop, because each box without a target measures its shift from the
    // origin of the last pass. A call that returns early leaves the old origin, so the next full
    // pass makes up the whole movement.
    textBoxViewOriginY = view.top;
}

// Must run before boxes are placed, since both UpdateTextBoxes and PlaceTextBoxClear read
// labelArea and labelObstacles. Outside the running state labels get the whole page and no
// obstacles.
void Game::UpdateLabelArea(int pageWidth, int pageHeight)
{
    labelArea = Rect{0, 0, pageWidth, pageHeight};
    labelObstacles.clear();
    if (state != kRunning)
        return;
    std::vector<Rect> hud;
    services->GetHudRects(&hud);
    // The bar: what reaches the bottom edge from the lower half of the page.
    int top = pageHeight;
    // On a page 768 high, a part from 650 to 768 lowers the area's bottom to 650. A panel from 0
    // to 768 starts in the upper half, so it does not count as the bar and is left for the
    // obstacle list.
    for (const Rect& r : hud)
        if (r.bottom >= pageHeight && r.top >= pageHeight / 2 && r.top < top)
            top = r.top;
    labelArea.bottom = top;
    // Needs the final bottom edge, as only parts that reach into the remaining area become
    // obstacles.
    for (const Rect& r : hud)
        if (r.Intersects(labelArea))
            labelObstacles.push_back(r);
}

// Tries four ways of sliding the box along those before it and takes the one with the shortest
// move. The earlier boxes are never moved, so the oldest keep their places. Floating numbers and
// texts are left alone, as their position is their rise.
void Game::PlaceTextBoxClear(int index)
{
    if (index < 0 || uint32_t(index) >= textBoxes.count)
        return;
    GameTextBox& box = textBoxes.data[index];
    if (box.kind == GameTextBox::kFloatingNumber || box.kind == GameTextBox::kFloatingText)
        return;

    Rect bounds{0, 0, kMenuPageWidth, kMenuPageHeight};
    if (LocalSceneLevel()) {
        const Rect view = LocalView();
        // Only the size of the view is used, with its corner at 0, 0, because window rectangles do
        // not count from the scene's origin.
        bounds = Rect{0, 0, Saturate(int64_t(view.right) - view.left), Saturate(int64_t(view.bottom) - view.top)};
    }
    // The level's labels keep to the view above the HUD and off its parts.
    const bool label = IsLabel(box.kind) && state == kRunning;
    if (label) {
        bounds.right = std::min(bounds.right, labelArea.right);
        bounds.bottom = std::min(bounds.bottom, labelArea.bottom);
    }
    auto onHud = [&](const Rect& r) {
        if (label)
            for (const Rect& part : labelObstacles)
                if (r.Intersects(part))
                    return true;
        return false;
    };
    const Rect current = services->GetWindowRect(box.window);
    const int width = Saturate(int64_t(current.right) - current.left);
    const int height = Saturate(int64_t(current.bottom) - current.top);

    // The boxes before it, read once for the four placements.
    std::vector<Rect> before(static_cast<size_t>(index));
    for (int j = 0; j < index; ++j)
        before[size_t(j)] = services->GetWindowRect(textBoxes.data[j].window);

    // If all four placements fail, this stays false and the box remains where it is, overlapping
    // or not.
    bool found = false;
    int64_t bestDistance = 0;
    Rect best = current;
    for (int placement = 0; placement < 4; ++placement) {
        Rect candidate = current;
        // Placements 0 and 1 line up left edges, 2 and 3 right edges; the odd ones go above the
        // other box, the even ones below.
        const bool rightAligned = placement >= 2;
        const bool above = placement % 2 == 1;
        bool failed = false;
        // The reach is measured from the starting position on each axis, so a chain of shifts
        // cannot carry the box more than 300 from it. Leaving the bounds or meeting the HUD ends
        // the placement as well.
        auto movedTooFar = [&] {
            return std::llabs(int64_t(candidate.left) - current.left) > kPlacementReach ||
                   std::llabs(int64_t(candidate.top) - current.top) > kPlacementReach ||
                   candidate.left < bounds.left || candidate.top < bounds.top || candidate.right > bounds.right ||
                   candidate.bottom > bounds.bottom || onHud(candidate);
        };
        if (rightAligned) {
            // Puts the right edge where the left edge was, so this variant lies to the left of the
            // anchor.
            Shift(candidate, -width, 0);
            failed = movedTooFar();
        }
        for (int j = 0; j < index && !failed; ++j) {
            const Rect& other = before[size_t(j)];
            if (!Touches(candidate, other))
                continue;
            const int dx = Saturate(rightAligned ? int64_t(other.right) - candidate.right
                                                 : int64_t(other.left) - candidate.left);
            // Take two boxes of height 20, the other from 100 to 120 and the candidate from 110 to
            // 130. Below, the shift is 120 - 110 = 10, giving 120 to 140; above, it is 120 - 130 -
            // 20 = -30, giving 80 to 100.
            const int dy = Saturate(above ? (int64_t(other.bottom) - candidate.bottom) - height
                                          : int64_t(other.bottom) - candidate.top);
            Shift(candidate, dx, dy);
            failed = movedTooFar();
        }
        if (failed)
            continue;
        // A right-aligned box is measured by its right edge, so the first shift by its width costs
        // nothing.
        const int64_t dx = (rightAligned ? int64_t(candidate.right) : int64_t(candidate.left)) - current.left;
        const int64_t dy = int64_t(candidate.top) - current.top;
        const int64_t distance = int64_t(std::sqrt(double(dx * dx + dy * dy)));
        // Only a strictly shorter move wins. When nothing is touched, placements 0 and 2 both
        // measure 0, and the first keeps the box where it stands.
        if (!found || distance < bestDistance) {
            found = true;
            bestDistance = distance;
            best = candidate;
        }
    }
    if (found)
        box.MoveTo(*services, best.left, best.top);
}

// ---- labels -------------------------------------------------------------------------------------

bool Game::ShowGroundItemLabel(int index, int kind)
{
    // The index shares the handle with the kind in its top 4 bits, so a larger one would change
    // the kind.
    if (index < 0 || index > GameTextBox::kHandleIndexMask)
        return false;
    const int32_t handle = GameTextBox::kGroundItemHandle + index;
    // A list nearly full takes no label (messages keep their room): asked
    // first, so that a level with more items than boxes does not walk the
    // boxes for each.
    if (textBoxes.count >= kMaxTextBoxes - kBoxesKeptFromLabels)
        return false;
    // One label per item, whichever of the two label kinds it has: an item with a permanent label
    // gets no second one for left Alt.
    for (const GameTextBox& box : textBoxes)
        if (box.target == handle)
            return false;
    Level* level = LocalSceneLevel();
    GameGroundItem item;
    ItemDatabase* items = theApplication ? theApplication->items : nullptr;
    std::u16string name;
    if (!level || !items || !world->GetGroundItem(*level, index, &item) || !items->GetItemName(name, &item.item))
        return false;
    int x = item.x, y = item.y;
    PointViewToScreen(&x, &y);
    const int added = AddTextBox(x, y, 0, name.c_str(), kind, GetItemNameColour(&item.item, 255), true, false, 1, 1);
    if (added < 0)
        return false;
    textBoxes.data[added].target = handle;
    textBoxes.data[added].scrolls = 1;
    return true;
}

void Game::ShowGroundItemLabels(int kind)
{
    Level* level = nullptr;
    int being = -1;
    if (state != kRunning || !GetLocalPlayerBeing(&level, &being) || players[localPlayerSlot].panelMode != 0 ||
        services->IsComponentActive("framebtns_uic") || services->IsComponentActive("iteminfoboxdt_uic"))
        return;
    UpdateTooltip(false);
    const Rect view = LocalView();
    const int count = world->GetGroundItemCount(*level);
    for (int i = 0; i < count; ++i) {
        GameGroundItem item;
        // Items inside a container are left out. The view test matches the one in
        // GetTextBoxTargetPoint, so a label is not added only to be removed in the same pass.
        if (world->GetGroundItem(*level, i, &item) && item.container == -1 && item.shown &&
            view.Contains(item.x, item.y))
            ShowGroundItemLabel(i, kind);
    }
}

// The box index is -1 when the question is about a new label. The local player's own being never
// gets a name, yet numbers may float over it because that test comes first.
bool Game::IsBeingLabelShown(int being, int box)
{
    if (box >= 0 && uint32_t(box) < textBoxes.count &&
        (textBoxes.data[box].kind == GameTextBox::kFloatingNumber ||
         textBoxes.data[box].kind == GameTextBox::kFloatingText))
        return true;
    Level* level = GetLevel(GetLocalPlayerLevelIndex());
    const int self = GetLocalPlayerBeingIndex();
    if (!level || self < 0 || being == self || being < 0 || being >= kBeingSlots || !world->HasBeing(*level, being))
        return false;
    return world->Perceives(*level, self, being) &&
           (world->GetGfxState(*level, being) & ~7) != world->GetTypeGfxState(*level, being) &&
           world->GetAttribute(*level, being, 5) != 0;
}

void Game::ShowBeingLabel(int being, int kind)
{
    // A being's handle has kind 0 and so equals its index. Any box with that target counts,
    // floating numbers included.
    for (const GameTextBox& box : textBoxes)
        if (box.target == being)
            return;
    const int levelSlot = GetLocalPlayerLevelIndex();
    Level* level = GetLevel(levelSlot);
    int x = 0, y = 0;
    if (!level || being < 0 || being >= kBeingSlots || !world->GetPosition(*level, being, &x, &y))
        return;
    y = Saturate(int64_t(y) + kLabelDrop);
    PointViewToScreen(&x, &y);
    std::u16string name = world->GetDisplayName(*level, being);
    if (name.empty())
        name = u"ERROR";
    // The drop is already in y for the creation and is passed as the offset too, so that later
    // passes find the same height. Placing is held back with keepPlace until the window is
    // centred.
    const int added = AddTextBox(x, y, kLabelDrop, name.c_str(), kind, kTextColour, true, true, 1, 1);
    if (added < 0)
        return;
    GameTextBox& box = textBoxes.data[added];
    const Rect r = services->GetWindowRect(box.window);
    // The window was made with its left side at the point; a width of 120 moves it 60 to the left.
    services->MoveWindowBy(box.window, -Saturate((int64_t(r.right) - r.left) / 2), 0);
    services->SetTextColour(box.window, 0, GetBeingNameColour(levelSlot, being));
    box.target = being;
    box.scrolls = 1;
    // Centred under the being, then moved clear of the labels before it
    // (beings fighting close together, items at their feet), as item
    // labels are: the names stay readable.
    box.keepPlace = 0;
    PlaceTextBoxClear(added);
}

void Game::ShowBeingLabels()
{
    Level* level = nullptr;
    int self = -1;
    if (state != kRunning || !GetLocalPlayerBeing(&level, &self) || players[localPlayerSlot].panelMode != 0 ||
        services->IsComponentActive("framebtns_uic") || services->IsComponentActive("iteminfoboxdt_uic"))
        return;
    UpdateTooltip(true);
    const Rect view = LocalView();
    for (int being = 0; being < kBeingSlots; ++being) {
        int x = 0, y = 0;
        // Tests the dropped point, as GetTextBoxTargetPoint will.
        if (world->HasBeing(*level, being) && IsBeingLabelShown(being, -1) &&
            world->GetPosition(*level, being, &x, &y) && view.Contains(x, Saturate(int64_t(y) + kLabelDrop)))
            ShowBeingLabel(being, GameTextBox::kLabel);
    }
}

void Game::ShowWorldMapLabels()
{
    TileGfx* root = worldMapGfx ? worldMapGfx->root : nullptr;
    if (!root)
        return;
    LocalizedTexts* texts = theApplication ? theApplication->texts : nullptr;
    for (int i = 0; i < root->GetVirtualTileGfxCount(); ++i) {
        VirtualTileGfx* part = root->GetVirtualTileGfx(i);
        // Hidden places are known by their last command, so ShowWorldMap has to have run for the
        // current script variables to count.
        if (!part || part->lastCommand == VirtualTileGfx::kHideCommand || part->entries.empty())
            continue;
        Rect bounds = Rect::Empty();
        for (const VirtualTileGfx::VTAnimInfo& entry : part->entries) {
            Rect r;
            if (entry.animation && entry.animation->GetBoundingRect(r))
                bounds.Include(r);
        }
        if (bounds.IsEmpty())
            continue;
        int x = Saturate((int64_t(bounds.left) + bounds.right) / 2);
        int y = Saturate((int64_t(bounds.top) + bounds.bottom) / 2);
        WorldMapToScreen(&x, &y, worldMapGfx->viewRect);
        const std::string key = std::string("level_") + (part->GetName() ? part->GetName() : "");
        const char16_t* text = texts ? texts->Get(key.c_str()) : nullptr;
        // The box keeps its place and scrolls stays 0, so the frame pass does not move it.
        // Existing labels are not looked for: a second call adds a second set unless the first was
        // removed.
        const int added = AddTextBox(x, y, 0, text ? text : u"", GameTextBox::kLabel, kTextColour, true, true, 2, 2);
        // HitTestWorldMap takes the place's index back out of this handle when the mouse is over
        // the label.
        if (added >= 0)
            textBoxes.data[added].target = GameTextBox::kWorldMapPartHandle + i;
    }
}

// ---- floating numbers -----------------------------------------------------------------------

void Game::ShowFloatingNumber(int levelSlot, int32_t target, int value, const char16_t* npText)
{
    // 1.
    const int32_t kind = target & GameTextBox::kHandleKindMask;
    // A value of 0 is shown only if a text comes with it, and only beings and map objects can be
    // targets.
    if ((value == 0 && !npText) || services->IsComponentActive("framebtns_uic") ||
        (kind != 0 && kind != GameTextBox::kMapObjectHandle))
        return;
    // Boxes follow their targets in the local player's level.
    Level* level = LocalSceneLevel();
    if (!level || levelSlot != GetLocalPlayerLevelIndex())
        return;

    // 2, 3.
    const int32_t index = target & GameTextBox::kHandleIndexMask;
    int x = 0, y = 0;
    if (kind == 0) {
        if (index >= kBeingSlots || !world->GetPosition(*level, index, &x, &y))
            return;
    } else if (!level->map || !level->map->GetIAObjCentre(index, &x, &y)) {
        return;
    }
    // The view test is made at the height where the rise begins, the same point the first frame
    // pass will check.
    y = Saturate(int64_t(y) + kRiseStart);
    if (!level->scene->viewRect.Contains(x, y))
        return;

    // 4.
    const int64_t now = services->GetRulesTime();
    if (!npText) {
        for (GameTextBox& box : textBoxes) {
            // A loss of 3 soon after one of 5 turns "-5" into "-8", while a gain starts a box of
            // its own. The expiry is not extended, so steady hits begin a new number once less
            // than 750 ms are left.
            if (box.kind == GameTextBox::kFloatingNumber && box.target == target &&
                box.expiry - now >= kMergeLifeLeft && (box.value < 0) == (value < 0)) {
                box.value = Saturate(int64_t(box.value) + value);
                ReplaceTextBoxText(box, SignedNumber(box.value).c_str());
                return;
            }
        }
    }

    // 5.
    const std::u16string number = npText ? std::u16string() : SignedNumber(value);
    PointViewToScreen(&x, &y);
    const int added = AddTextBox(x, y, kRiseStart, npText ? npText : number.c_str(),
                                 npText ? GameTextBox::kFloatingText : GameTextBox::kFloatingNumber, kTextColour, false,
                                 false, 2, 1);
    if (added < 0)
        return;
    GameTextBox& box = textBoxes.data[added];
    box.target = target;
    box.scrolls = 1;
    // Replaces the expiry from AddTextBox, which allows at least 3000 ms; the rise is computed
    // from the time left and needs exactly these lifetimes.
    box.expiry = now + (npText ? kFloatingTextLife : kNumberLife);
    box.value = value;
    if (!npText)
        services->WidenWindow(box.window, 50, 55);

    // 6.
    services->SetTextColour(box.window, 0, npText ? kFloatingTextColour : value > 0 ? kGainColour : kLossColour);
}
