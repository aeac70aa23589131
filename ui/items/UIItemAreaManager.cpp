/*
 * Places item pictures over the slots and cells of the UI panels, takes them off again, and keeps
 * the look of the belt and paper-doll slots in step. A picture starts in the unplaced list, moves
 * to a placement through PutItem and PlaceItem, and returns through TakeItem and Unplace. The
 * manager owns it in both states, and it must be in just one of the two lists, or it would be
 * deleted twice. Areas are found by object name, with prefixes for the left or right half and for
 * the cell.
 */
#include "ui/items/UIItemAreaManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "scene/trees/TileGfx.h"
#include "ui/items/UIItemGfx.h"
#include "ui/objects/UIObjectsVisitor.h"
#include "ui/objects/UIPointWalk.h"

namespace {

// The panel pairs, left first: paper doll, quick-weapon sets 1 to 3, bag
// pages 1 to 4.
const char* const kPanelPairs[][2] = {
    {"mapchardt-left_uic", "mapchardt-right_uic"},     {"mapcharq1dt-left_uic", "mapcharq1dt-right_uic"},
    {"mapcharq2dt-left_uic", "mapcharq2dt-right_uic"}, {"mapcharq3dt-left_uic", "mapcharq3dt-right_uic"},
    {"bag1dt-left_uic", "bag1dt-right_uic"},           {"bag2dt-left_uic", "bag2dt-right_uic"},
    {"bag3dt-left_uic", "bag3dt-right_uic"},           {"bag4dt-left_uic", "bag4dt-right_uic"},
};

const char* const kBeltSlots[] = {"unislot1_ia", "unislot2_ia", "unislot3_ia", "unislot4_ia", "unislot5_ia",
                                  "unislot6_ia", "unislot7_ia", "unislot8_ia", "unislot9_ia", "unislot10_ia"};

const char* const kPaperDollSlots[] = {
    "#2_mapchar_quiver_ia", "#2_mapchar_ring1_ia", "#2_mapchar_ring2_ia", "#2_mapchar_feet_ia",
    "#2_mapchar_neck_ia",   "#2_mapchar_belt_ia",  "#2_mapchar_head_ia",  "#2_mapchar_body_ia",
    "#2_mapchar_hands_ia",  "#2_mapchar_weapons_ia", "#2_mapchar_shield_ia",
};

constexpr const char* kBagArea = "#2_bag_ia";
constexpr const char* kWeaponsArea = "#2_mapchar_weapons_ia";
constexpr const char* kShieldArea = "#2_mapchar_shield_ia";

UIObjectToken Token(const char* text) { return UIObjectToken(const_cast<char*>(text)); }

bool Matches(const char* a, const char* b) { return Token(a).Matches(b); }

// These two areas get special treatment because placements on different panel pairs can share
// their names, so the slot look has to follow the pair that is shown.
bool IsWeaponOrShield(const char* area) { return Matches(area, kWeaponsArea) || Matches(area, kShieldArea); }

void SendCommand(TileGfx* root, const std::string& name, int command)
{
    if (Interactive* object = root->FindAnyInteractive(name.c_str()))
        object->DoCommand(command, 0, 0);
}

// Grows the rectangle over the object of that name, or over the four corner
// cells of the cell rectangle; false at the first one missing.
bool LocateCells(TileGfx* root, Rect& rect, const std::string& name, const Rect* cells)
{
    // Each call widens the same rectangle, so after a failure it may be partly grown; the callers
    // then discard it.
    auto cover = [&](const std::string& objectName) {
        Interactive* object = root->FindAnyInteractive(objectName.c_str());
        Rect box = Rect::Empty();
        if (!object || !object->GetBoundingRect(box))
            return false;
        rect.Include(box);
        return true;
    };
    if (!cells)
        return cover(name);
    // Right and bottom name the last cell itself, not the one after it. Cells 2, 0 to 3, 2 are
    // looked up as x2 y0, x3 y0, x2 y2 and x3 y2, which is enough to span the block; a single cell
    // is simply looked up four times.
    const int corners[4][2] = {{cells->left, cells->top},
                               {cells->right, cells->top},
                               {cells->left, cells->bottom},
                               {cells->right, cells->bottom}};
    for (const auto& c : corners) {
        // Two ints of up to 11 characters plus the 6 fixed ones and the terminator need 29 bytes,
        // so the prefix cannot be cut short.
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "#x%d_#y%d_", c[0], c[1]);
        if (!cover(prefix + name))
            return false;
    }
    return true;
}

void Centre(const Rect& r, int& x, int& y)
{
    // An empty rectangle stands for a half that is not used and gives -1, -1.
    if (r.IsEmpty()) {
        x = y = -1;
        return;
    }
    // Added in 64 bits so that large coordinates cannot overflow; 10 and 31 give 41 >> 1 = 20.
    x = int((int64_t(r.left) + r.right) >> 1);
    y = int((int64_t(r.top) + r.bottom) >> 1);
}

bool EitherShown(const UIItemAreaManager::Placement& p)
{
    // Both panels must exist, so a placement on an unpaired panel counts as not shown even while
    // its panel is visible.
    return p.first && p.second && (p.first->IsShown() || p.second->IsShown());
}

// Finds the item-area object under a point; the last one visited wins.
class UIItemAreaVisitor : public UIObjectsVisitor, public UIPointWalk {
public:
    UIItemAreaVisitor(int px, int py) : UIPointWalk(px, py), x(px), y(py) {}
    void OnItemArea(Interactive* object, TileGfx*) override
    {
        Rect box = Rect::Empty();
        if (object->GetBoundingRect(box) && box.Contains(x, y))
            found = object;
    }
    int x, y;
    Interactive* found = nullptr;
};

} // namespace

UIItemAreaManager::~UIItemAreaManager()
{
    // The pictures still placed live in a tree that is gone by now: the UI
    // clears them while its pages exist.
    for (UIItemGfx* picture : unplaced)
        delete picture;
    for (Placement& p : placements)
        delete p.picture;
}

UIItemGfx* UIItemAreaManager::CreateItemGfx(const char* npPath)
{
    // The new picture is registered at once, so the manager frees it even if it is never placed.
    UIItemGfx* picture = npPath ? UIItemGfx::Create(npPath) : nullptr;
    if (picture)
        unplaced.push_back(picture);
    return picture;
}

bool UIItemAreaManager::IsPlaced(const UIItemGfx* npPicture) const
{
    return npPicture && std::any_of(placements.begin(), placements.end(),
                                    [&](const Placement& p) { return p.picture == npPicture; });
}

void UIItemAreaManager::DeleteUnplaced(UIItemGfx* npPicture)
{
    // The picture is deleted whether or not it is in the list, so the caller must not pass a
    // placed one: its placement would keep a dangling pointer.
    auto it = std::find(unplaced.begin(), unplaced.end(), npPicture);
    if (it != unplaced.end())
        unplaced.erase(it);
    delete npPicture;
}

bool UIItemAreaManager::DeleteItemGfx(UIItemGfx* npPicture)
{
    if (!npPicture || IsPlaced(npPicture))
        return false;
    // The pointer is only compared until it is found in the list, so a picture the manager does
    // not hold is refused without being touched.
    auto it = std::find(unplaced.begin(), unplaced.end(), npPicture);
    if (it == unplaced.end())
        return false;
    unplaced.erase(it);
    delete npPicture;
    return true;
}

bool UIItemAreaManager::PutItem(TileGfx* npRoot, UIItemGfx* npPicture, const char* npPanel, const char* npArea,
                                const Rect* npCells)
{
    // The bag area is one name for many cells, so without a cell rectangle there is no position to
    // work out.
    if (Matches(npArea, kBagArea) && !npCells)
        return false;
    // Naming either half selects the whole pair, left first: "bag2dt-right_uic" places the picture
    // on both bag 2 panels. A panel outside the table is passed on alone, which rules out areas
    // that begin with "#2_".
    for (const auto& pair : kPanelPairs)
        for (const char* member : pair)
            if (npPanel == member || (npPanel && std::strcmp(npPanel, member) == 0))
                return PlaceItem(npRoot, npPicture, pair[0], pair[1], npArea, npCells);
    return PlaceItem(npRoot, npPicture, npPanel, nullptr, npArea, npCells);
}

bool UIItemAreaManager::PlaceItem(TileGfx* npRoot, UIItemGfx* npPicture, const char* npFirstPanel,
                                  const char* npSecondPanel, const char* npArea, const Rect* npCells)
{
    // Every check and lookup comes before the first change, so a false return leaves the picture
    // in the unplaced list, still owned and ready for another try.
    if (!npRoot || !npPicture || !npArea || IsPlaced(npPicture))
        return false;
    if (std::find(unplaced.begin(), unplaced.end(), npPicture) == unplaced.end())
        return false;
    TileGfx* first = npFirstPanel ? npRoot->FindByName(npFirstPanel, false) : nullptr;
    if (!first)
        return false;
    TileGfx* second = npSecondPanel ? npRoot->FindByName(npSecondPanel, false) : nullptr;
    Rect rect1 = Rect::Empty(), rect2 = Rect::Empty();
    // An area without the "#2_" prefix has a single position, so the second rectangle stays empty
    // and its centre becomes -1, -1.
    if (std::strncmp(npArea, "#2_", 3) != 0) {
        if (!LocateCells(npRoot, rect1, npArea, npCells))
            return false;
    } else {
        if (!second)
            return false;
        // For "#2_bag_ia" with its first cell at column 3, row 1, the left lookup is
        // "#x3_#y1_#l_#2_bag_ia" and the right one has "#r_" instead.
        const std::string left = std::string("#l_") + npArea, right = std::string("#r_") + npArea;
        // Both names have the same length, so testing the left one covers both; it takes an area
        // of at least 8 characters to pass.
        if (left.size() <= 10 || !LocateCells(npRoot, rect1, left, npCells) ||
            !LocateCells(npRoot, rect2, right, npCells))
            return false;
    }
    int x1, y1, x2, y2;
    Centre(rect1, x1, y1);
    Centre(rect2, x2, y2);
    npPicture->SetPositions(x1, y1, x2, y2);
    npPicture->AddToNodes(first, second);

    Placement placement;
    placement.picture = npPicture;
    placement.area = npArea;
    if (npCells)
        placement.cells = *npCells;
    placement.first = first;
    placement.second = second;
    placements.push_back(placement);
    // Removed only after the placement is stored; the earlier search has proved that the entry
    // exists, so the iterator can be erased directly.
    unplaced.erase(std::find(unplaced.begin(), unplaced.end(), npPicture));

    if (IsWeaponOrShield(npArea)) {
        // A weapon put on a hidden set must not change the look of the set on view;
        // RefreshWeaponSlots works the looks out again from the shown placements.
        if (EitherShown(placement)) {
            SetPaperDollSlotLook(npRoot, Token(npArea), true);
            if (Matches(npArea, kWeaponsArea) && npPicture->coversShield)
                SetPaperDollSlotLook(npRoot, Token(kShieldArea), true);
        }
    } else {
        // Called for other areas as well, such as the bag: the look methods ignore a name that is
        // not in their own slot table.
        SetPaperDollSlotLook(npRoot, Token(npArea), true);
    }
    SetBeltSlotLook(npRoot, Token(npArea), true);
    return true;
}

UIItemGfx* UIItemAreaManager::Unplace(TileGfx* npRoot, size_t index)
{
    if (!npRoot || index >= placements.size())
        return nullptr;
    // Copied, because the erase below destroys the entry while its picture is still needed. The
    // returned picture is in neither list, so the caller must delete it or put it back in the
    // unplaced list.
    const Placement p = placements[index];
    if (IsWeaponOrShield(p.area.c_str())) {
        if (EitherShown(p)) {
            SetPaperDollSlotLook(npRoot, Token(p.area.c_str()), false);
            if (Matches(p.area.c_str(), kWeaponsArea) && p.picture->coversShield)
                SetPaperDollSlotLook(npRoot, Token(kShieldArea), false);
        }
    } else {
        SetPaperDollSlotLook(npRoot, Token(p.area.c_str()), false);
    }
    SetBeltSlotLook(npRoot, Token(p.area.c_str()), false);
    placements.erase(placements.begin() + std::ptrdiff_t(index));
    p.picture->RemoveFromTree(npRoot);
    return p.picture;
}

UIItemGfx* UIItemAreaManager::TakeItem(TileGfx* npRoot, const char* npPanel, const char* npArea,
                                       const Rect* npCells)
{
    if (!npRoot || (Matches(npArea, kBagArea) && !npCells))
        return nullptr;
    TileGfx* panel = npPanel ? npRoot->FindByName(npPanel, false) : nullptr;
    if (!panel)
        return nullptr;
    for (size_t i = 0; i < placements.size(); ++i) {
        const Placement& p = placements[i];
        if (!Token(p.area.c_str()).Matches(npArea))
            continue;
        // Without cells, the first placement with a matching area and panel is taken, whatever
        // cells it covers.
        if (npCells && !(p.cells == *npCells))
            continue;
        if (p.first != panel && p.second != panel)
            continue;
        // This erases the entry p refers to, so p must not be used afterwards; the loop ends here
        // in any case.
        UIItemGfx* picture = Unplace(npRoot, i);
        if (picture)
            unplaced.push_back(picture);
        return picture;
    }
    return nullptr;
}

void UIItemAreaManager::ClearArea(TileGfx* npRoot, const char* npPanel)
{
    TileGfx* panel = npRoot && npPanel ? npRoot->FindByName(npPanel, false) : nullptr;
    if (!panel)
        return;
    for (size_t i = 0; i < placements.size();) {
        // The index stays put after a removal, because the next placement has moved down into its
        // place.
        if (placements[i].first == panel || placements[i].second == panel)
            delete Unplace(npRoot, i);
        else
            ++i;
    }
}

void UIItemAreaManager::ClearAll(TileGfx* npRoot)
{
    for (UIItemGfx* picture : unplaced)
        delete picture;
    unplaced.clear();
    while (!placements.empty()) {
        UIItemGfx* picture = placements.back().picture;
        placements.pop_back();
        // The picture has to leave the tree before it is deleted, or the nodes would be left with
        // a dangling pointer.
        picture->RemoveFromTree(npRoot);
        delete picture;
        ResetBeltSlotLooks(npRoot);
        ResetPaperDollSlotLooks(npRoot);
    }
}

UIObjectToken UIItemAreaManager::GetTarget(TileGfx* npRoot, int x, int y, int* npColumn, int* npRow,
                                           bool shownOnly)
{
    if (!npRoot)
        return UIObjectToken();
    UIItemAreaVisitor visitor(x, y);
    if (shownOnly)
        npRoot->EnumerateShownInteractives(visitor, true, 1);
    else
        npRoot->EnumerateInteractives(visitor, true, 1);
    if (!visitor.found)
        return UIObjectToken();
    // The column and row are written only when the name carries both, as in
    // "#x3_#y1_#l_#2_bag_ia", which gives 3 and 1. Otherwise they keep their old values, so
    // callers should set them beforehand.
    char* name = visitor.found->name;
    const char* at = name ? std::strstr(name, "#x") : nullptr;
    if (at && std::strstr(name, "#y")) {
        int column = 0, row = 0;
        if (std::sscanf(at, "#x%d_#y%d_", &column, &row) == 2) {
            if (npColumn)
                *npColumn = column;
            if (npRow)
                *npRow = row;
        }
    }
    return UIObjectToken(name);
}

void UIItemAreaManager::RefreshWeaponSlots(TileGfx* npRoot)
{
    // Both slots are cleared first and the loop only ever marks them occupied, so the order of the
    // placements does not matter and a weapon that covers the shield slot keeps it marked.
    SetPaperDollSlotLook(npRoot, Token(kWeaponsArea), false);
    SetPaperDollSlotLook(npRoot, Token(kShieldArea), false);
    for (const Placement& p : placements) {
        if (!EitherShown(p) || !IsWeaponOrShield(p.area.c_str()))
            continue;
        SetPaperDollSlotLook(npRoot, Token(p.area.c_str()), true);
        if (Matches(p.area.c_str(), kWeaponsArea) && p.picture->coversShield)
            SetPaperDollSlotLook(npRoot, Token(kShieldArea), true);
    }
}

// ---- slot looks -------------------------------------------------------------------------------------

void UIItemAreaManager::SetBeltSlotLook(TileGfx* npRoot, UIObjectToken area, bool occupied)
{
    (void)occupied; // a belt slot has one look
    if (!npRoot)
        return;
    for (const char* slot : kBeltSlots)
        if (area.Matches(slot)) {
            // Looked up by the name that was passed in, while the paper-doll version builds its
            // two names from the table entry.
            if (Interactive* object = npRoot->FindAnyInteractive(area.Get()))
                object->DoCommand(31, 0, 0);
            return;
        }
}

void UIItemAreaManager::SetPaperDollSlotLook(TileGfx* npRoot, UIObjectToken area, bool occupied)
{
    if (!npRoot)
        return;
    for (const char* slot : kPaperDollSlots)
        if (area.Matches(slot)) {
            // Both halves show the same slot, so both get the command: an occupied
            // "#2_mapchar_ring1_ia" sends 31 to its "#l_" and "#r_" objects, and a free one sends
            // 32. SendCommand skips a half that is not in the tree.
            SendCommand(npRoot, std::string("#l_") + slot, occupied ? 31 : 32);
            SendCommand(npRoot, std::string("#r_") + slot, occupied ? 31 : 32);
            return;
        }
}

void UIItemAreaManager::ResetBeltSlotLooks(TileGfx* npRoot)
{
    for (const char* slot : kBeltSlots)
        SetBeltSlotLook(npRoot, Token(slot), false);
}

void UIItemAreaManager::ResetPaperDollSlotLooks(TileGfx* npRoot)
{
    for (const char* slot : kPaperDollSlots)
        SetPaperDollSlotLook(npRoot, Token(slot), false);
}
