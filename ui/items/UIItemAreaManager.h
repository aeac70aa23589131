// The item areas of the HUD page: the places where item pictures are shown
// and picked up (paper doll, quick-weapon sets, belt, bag pages, shop and
// chest pages).
//
// Names: an area is named by its area name, ending in "_ia". A name that
// starts with "#2_" stands for an area that exists in both copies of a
// panel pair; its two objects carry "#l_" or "#r_" in front ("#l_#2_bag_ia").
// A grid area is one object per cell, named "#x<column>_#y<row>_" followed by
// the area's object name ("#x0_#y0_#l_#2_bag_ia"); a one-cell area is one
// object named by the area name. An item over several cells is given by a
// cell rectangle: first column, first row, last column, last row (inclusive).
//
// Panels in pairs, left first: "mapchardt-left_uic" / "mapchardt-right_uic"
// (paper doll), "mapcharq1dt-..." to "mapcharq3dt-..." (quick-weapon sets),
// "bag1dt-..." to "bag4dt-..." (bag pages). Shop and chest pages are single:
// "shop1dt_uic" .. "shop5dt_uic", "chest1dt_uic" .. "chest5dt_uic".
//
// The manager owns every picture: a picture is either placed (in an area)
// or unplaced (for instance on the mouse cursor).
#pragma once

#include <string>
#include <vector>

#include "render/device/SpriteDraw.h"
#include "ui/objects/UIObjectId.h"

class TileGfx;
class UIItemGfx;

class UIItemAreaManager {
public:
    struct Placement {
        UIItemGfx* picture = nullptr; // owned
        std::string area;             // a copy (callers pass temporary strings)
        Rect cells{0, 0, 0, 0};       // all 0 when none was given
        TileGfx* first = nullptr;
        TileGfx* second = nullptr;    // may be null
    };

    UIItemAreaManager() = default;
    ~UIItemAreaManager();
    UIItemAreaManager(const UIItemAreaManager&) = delete;
    UIItemAreaManager& operator=(const UIItemAreaManager&) = delete;

    // A new unplaced picture; null for a null path or when it cannot be made.
    UIItemGfx* CreateItemGfx(const char* npPath);
    // Deletes an unplaced picture; false for null, a placed picture or one
    // the manager does not hold.
    bool DeleteItemGfx(UIItemGfx* npPicture);
    // Places an unplaced picture into the area of the panel (and of its
    // partner panel for "#2_" areas), centred on the cells; false (nothing
    // changed) when a panel, area or cell is missing.
    bool PutItem(TileGfx* npRoot, UIItemGfx* npPicture, const char* npPanel, const char* npArea,
                 const Rect* npCells);
    // Takes the picture out of the area (null cells: any); it is unplaced
    // then. Null when there is none.
    UIItemGfx* TakeItem(TileGfx* npRoot, const char* npPanel, const char* npArea, const Rect* npCells);
    // Deletes every picture placed in the panel.
    void ClearArea(TileGfx* npRoot, const char* npPanel);
    // Deletes every picture, placed or not.
    void ClearAll(TileGfx* npRoot);
    bool IsPlaced(const UIItemGfx* npPicture) const;
    // The item-area object under the point (the last one visited wins), with
    // the cell's column and row for a grid cell (outs left alone otherwise);
    // null when none.
    UIObjectToken GetTarget(TileGfx* npRoot, int x, int y, int* npColumn, int* npRow, bool shownOnly);
    // The looks of the weapon and shield slots after the shown quick-weapon
    // set changed.
    void RefreshWeaponSlots(TileGfx* npRoot);

    // ---- slot looks (the belt slots and the paper doll's slots)
    // Every belt slot "unislot1_ia" .. "unislot10_ia" that the name matches
    // shows its one look (the occupied flag does not change it).
    static void SetBeltSlotLook(TileGfx* npRoot, UIObjectToken area, bool occupied);
    // Both copies of the first paper-doll area the name matches show the
    // occupied or the empty look.
    static void SetPaperDollSlotLook(TileGfx* npRoot, UIObjectToken area, bool occupied);
    static void ResetBeltSlotLooks(TileGfx* npRoot);
    static void ResetPaperDollSlotLooks(TileGfx* npRoot);

    const std::vector<Placement>& GetPlacements() const { return placements; }
    const std::vector<UIItemGfx*>& GetUnplaced() const { return unplaced; }

private:
    bool PlaceItem(TileGfx* npRoot, UIItemGfx* npPicture, const char* npFirstPanel, const char* npSecondPanel,
                   const char* npArea, const Rect* npCells);
    // Undoes a placement; its picture is in neither list afterwards.
    UIItemGfx* Unplace(TileGfx* npRoot, size_t index);
    void DeleteUnplaced(UIItemGfx* npPicture);

    std::vector<Placement> placements;
    std::vector<UIItemGfx*> unplaced; // owned
};
