// The UI's operations on the item areas of the HUD page, and the hit tests
// and rectangles of what the page draws.
#include "ui/UI.h"

#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/items/UIItemGfx.h"

namespace {

const char* const kShopPanels[] = {"shop1dt_uic", "shop2dt_uic", "shop3dt_uic", "shop4dt_uic", "shop5dt_uic"};
const char* const kChestPanels[] = {"chest1dt_uic", "chest2dt_uic", "chest3dt_uic", "chest4dt_uic",
                                    "chest5dt_uic"};

} // namespace

// False without a main page; the picture then stays unplaced and still belongs to the item-area
// manager.
bool UI::PutItemIntoArea(UIItemGfx* npPicture, const char* npPanel, const char* npArea, const Rect* npCells)
{
    TileGfx* root = GetMainPageRoot();
    return root && itemAreas.PutItem(root, npPicture, npPanel, npArea, npCells);
}

UIItemGfx* UI::TakeItemFromArea(const char* npPanel, const char* npArea, const Rect* npCells)
{
    TileGfx* root = GetMainPageRoot();
    return root ? itemAreas.TakeItem(root, npPanel, npArea, npCells) : nullptr;
}

UIObjectToken UI::GetItemAreaTarget(int x, int y, int* npColumn, int* npRow, bool shownOnly)
{
    TileGfx* root = GetMainPageRoot();
    return root ? itemAreas.GetTarget(root, x, y, npColumn, npRow, shownOnly) : UIObjectToken();
}

bool UI::DeleteItemGfx(UIItemGfx* npPicture)
{
    // The picture on the mouse cursor stays.
    if (npPicture && npPicture->main && npPicture->main == cursors.GetCurrent())
        return false;
    // Only unplaced pictures go this way: for one that lies in an area the manager returns false,
    // so TakeItemFromArea has to come first.
    return itemAreas.DeleteItemGfx(npPicture);
}

bool UI::SetItemCursor(UIItemGfx* npPicture)
{
    if (!npPicture || !npPicture->main)
        return false;
    // The cursor gets the picture's own main animation, the same pointer DeleteItemGfx compares
    // with the current cursor. The picture goes on owning it, so it has to outlive its use as a
    // cursor.
    cursors.SetItemCursor(npPicture->main);
    return true;
}

bool UI::ClearItemAreas()
{
    // ClearAll also deletes unplaced pictures, and the one on the cursor is among them. Clearing
    // is therefore refused as a whole, with nothing deleted, until the item cursor is gone.
    if (cursors.IsItemCursor())
        return false;
    itemAreas.ClearAll(GetMainPageRoot());
    return true;
}

// Pictures are deleted, not returned to the unplaced list, so pointers to them that a caller kept
// are invalid afterwards. The same holds for the chest pages below.
void UI::ClearShopItemAreas()
{
    if (TileGfx* root = GetMainPageRoot())
        for (const char* panel : kShopPanels)
            itemAreas.ClearArea(root, panel);
}

void UI::ClearChestItemAreas()
{
    if (TileGfx* root = GetMainPageRoot())
        for (const char* panel : kChestPanels)
            itemAreas.ClearArea(root, panel);
}

bool UI::IsPointInFrame(int x, int y)
{
    TileGfx* root = GetMainPageRoot();
    TileGfx* frame = root ? root->FindByName("frame_uic", false) : nullptr;
    // The whole bounding box of the frame counts, including places where its picture has gaps.
    const Rect* box = frame ? frame->GetBoundingRect() : nullptr;
    return box && box->Contains(x, y);
}

bool UI::HitTestMainPage(int x, int y, bool boundsOnly)
{
    TileGfx* root = GetMainPageRoot();
    return root && root->HitTest(x, y, boundsOnly);
}

namespace {

// Works depth first: a node's own sprites, then its children. A hidden node ends the walk for its
// whole subtree, even for children that are themselves marked as shown. A null root adds nothing.
void CollectShownRects(TileGfx* node, std::vector<Rect>* out)
{
    if (!node || !node->IsShown())
        return;
    for (Animation* sprite : node->sprites) {
        Rect r = Rect::Empty();
        // Drawn as a hit test finds it: in a playing or still state.
        if (sprite && sprite->GetState() >= Animation::STATIC_FRAME &&
            sprite->GetState() <= Animation::SAMPLED_PARTICLE_SYSTEM && sprite->GetBoundingRect(r) && !r.IsEmpty())
            out->push_back(r);
    }
    for (TileGfx* child : node->children)
        CollectShownRects(child, out);
}

} // namespace

// Rectangles are appended and the vector is not emptied first, so a caller that reuses one must
// clear it. Overlapping sprites each give their own rectangle.
void UI::GetMainPageRects(std::vector<Rect>* npOut)
{
    if (npOut)
        CollectShownRects(GetMainPageRoot(), npOut);
}

bool UI::HitTestObject(const char* npObject, int x, int y, bool shownOnly, bool boundsOnly)
{
    // Searches the current page, which need not be the main page that the functions above use.
    LevelGfx* page = GetCurrentPage();
    if (!page || !npObject)
        return false;
    FindInteractiveVisitor finder(npObject);
    if (shownOnly)
        page->EnumerateShownInteractives(finder);
    else
        page->EnumerateInteractives(finder);
    // shownOnly decides only which objects the search visits; boundsOnly is passed on to the hit
    // test of the object found. An unknown name gives false.
    return finder.result && finder.result->HitTest(x, y, boundsOnly);
}

// Measures the cell in column 0, row 0 of the left bag panel and lets it stand for the others. A
// cell from x 100 to 132 gives 32; a missing page, cell or rectangle gives 0, so callers must
// check before dividing.
int UI::GetBagCellWidth()
{
    TileGfx* root = GetMainPageRoot();
    Interactive* cell = root ? root->FindAnyInteractive("#x0_#y0_#l_#2_bag_ia") : nullptr;
    Rect box = Rect::Empty();
    return cell && cell->GetBoundingRect(box) ? box.right - box.left : 0;
}

int UI::GetBagCellHeight()
{
    TileGfx* root = GetMainPageRoot();
    Interactive* cell = root ? root->FindAnyInteractive("#x0_#y0_#l_#2_bag_ia") : nullptr;
    Rect box = Rect::Empty();
    return cell && cell->GetBoundingRect(box) ? box.bottom - box.top : 0;
}
