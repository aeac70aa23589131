// TileGfx content tools for preparing scene files: list tools, searches by
// sprite, moving and cropping a node's content, and cropping the pictures of
// its sprites.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/Report.h"
#include "platform/files/Files.h"
#include "render/textures/Bitmap.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/trees/TileGfx.h"

namespace {

// Compares pointers, not content.
bool InList(const Animation* a, Animation** list, int count)
{
    for (int i = 0; i < count; ++i)
        if (list[i] == a)
            return true;
    return false;
}

// The smallest multiple of both step and cell below the limit; 0 when none.
int64_t CommonUnit(unsigned step, int32_t cell, int32_t limit)
{
    // With step 4 and cell 6 the unit is 12; under a limit of 10 that gives 0. A cell size of 0 or
    // less counts as 1, so only the step matters then.
    const int64_t unit = std::lcm(int64_t(step), int64_t(cell > 0 ? cell : 1));
    return unit < limit ? unit : 0;
}

// Shifts the cells by (cx, cy) cells; an uncovered cell copies the nearest
// moved cell of its row or column, and a cell uncovered both ways is 0.
void ShiftGrid(TransparencyMap& grid, int cx, int cy)
{
    // With 4 columns and cx 1, column 3 takes old column 2, while column 0 would need old column
    // -1 and copies old column 0 instead.
    const int columns = int(grid.columns), rows = int(grid.rows);
    if (columns == 0 || rows == 0 || (cx == 0 && cy == 0))
        return;
    // The cells are overwritten in place, so the values are taken from a copy. Otherwise a shift
    // to the right would read cells it had already changed.
    std::vector<uint16_t> old(grid.cells, grid.cells + grid.cellCount);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int oc = column - cx, orow = row - cy;
            const bool columnOut = oc < 0 || oc >= columns, rowOut = orow < 0 || orow >= rows;
            uint16_t value = 0;
            if (!(columnOut && rowOut))
                value = old[size_t(std::clamp(orow, 0, rows - 1)) * size_t(columns) + size_t(std::clamp(oc, 0, columns - 1))];
            grid.SetCell(column, row, value);
        }
    }
}

std::string FolderOf(const std::string& path)
{
    // The slash stays on the folder, so folder plus file name gives the path again. A path without
    // a slash gives an empty string.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// ---- list tools ---------------------------------------------------------------------------------------

bool TileGfx::InsertChild(TileGfx* child, int index)
{
    // An index equal to the count appends. On true the node owns the child; on false the caller
    // still does. The child's position is not checked here.
    if (!child || index < 0 || index > children.count)
        return false;
    auto* block = new TileGfx*[size_t(children.count) + 1];
    for (int i = 0; i < index; ++i)
        block[i] = children[i];
    block[index] = child;
    for (int i = index; i < children.count; ++i)
        block[i + 1] = children[i];
    delete[] children.data;
    children.data = block;
    ++children.count;
    NoteInteractiveShapeChange();
    InvalidateBounds();
    return true;
}

// Hands the child over to the caller, who must delete it or insert it elsewhere. Null means the
// index was out of range.
TileGfx* TileGfx::RemoveChildAt(int index)
{
    if (index < 0 || index >= children.count)
        return nullptr;
    TileGfx* child = children[index];
    children.RemoveAt(index);
    NoteInteractiveShapeChange();
    InvalidateBounds();
    return child;
}

// A bad index yields null, and deleting null does nothing.
void TileGfx::DeleteChildAt(int index) { delete RemoveChildAt(index); }

// Moves the grandchildren up into this node in place of the child and returns the emptied child,
// which the caller then owns.
TileGfx* TileGfx::DissolveChild(int index)
{
    TileGfx* child = RemoveChildAt(index);
    if (!child)
        return nullptr;
    for (TileGfx* grandchild : child->children)
        InsertChild(grandchild, index);
    // Frees only the pointer array, as the grandchildren now belong to this node. Clearing data
    // and count keeps the child from reaching them when it is deleted.
    delete[] child->children.data;
    child->children.data = nullptr;
    child->children.count = 0;
    child->InvalidateBounds();
    return child;
}

// ---- searches by sprite ------------------------------------------------------------------------------------

TileGfx* TileGfx::FindNodeWithSprites(Animation** list, int count)
{
    // All listed sprites must belong to the same node; a list spread over parent and child is not
    // found. This node is tested before its children, and the first match depth-first wins.
    if (!list || count < 1)
        return nullptr;
    bool all = true;
    for (int i = 0; i < count && all; ++i)
        all = IndexOfSprite(list[i]) >= 0;
    if (all)
        return this;
    for (TileGfx* c : children)
        if (c)
            if (TileGfx* found = c->FindNodeWithSprites(list, count))
                return found;
    return nullptr;
}

// The order within the list does not matter. For sprites A B C D, the list C, B starts at index 1
// and passes, while B, D fails because C stands between them. Fewer than two entries give false.
bool TileGfx::AreSpritesConsecutive(Animation** list, int count) const
{
    if (!list || count < 2)
        return false;
    int start = -1;
    for (int i = 0; i < sprites.count && start < 0; ++i)
        if (InList(sprites[i], list, count))
            start = i;
    if (start < 0 || start + count > sprites.count)
        return false;
    for (int i = start + 1; i < start + count; ++i)
        if (!InList(sprites[i], list, count))
            return false;
    return true;
}

// A test of position only: the animation need not be one of this node's sprites.
bool TileGfx::ContainsAnimation(Animation* animation) const
{
    if (!animation)
        return false;
    const Rect own = GetNodeRect();
    return animation->IsInsideRect(&own);
}

// ---- fitting -------------------------------------------------------------------------------------------------

bool TileGfx::FitChildrenToSize()
{
    // All direct children get this node's size first, and then each passes it on, so the whole
    // subtree ends up with one size. A refusal stops at once and leaves the children already
    // resized as they are.
    for (TileGfx* c : children)
        if (c && !c->SetSize(width, height, true))
            return false;
    for (TileGfx* c : children)
        if (c && !c->FitChildrenToSize())
            return false;
    return true;
}

void TileGfx::ExtendToInclude(const TileGfx* other)
{
    if (!other)
        return;
    // Both far edges are worked out before x and y change. With x 10, width 20 and another node at
    // x 5, width 10, right is 30, x becomes 5 and width 25. The sums are 64-bit so that they
    // cannot overflow.
    const int64_t right = std::max(int64_t(x) + width, int64_t(other->x) + other->width);
    const int64_t bottom = std::max(int64_t(y) + height, int64_t(other->y) + other->height);
    x = std::min(x, other->x);
    y = std::min(y, other->y);
    width = int32_t(right - x);
    height = int32_t(bottom - y);
    InvalidateBounds();
}

void TileGfx::ReplaceBitmap(Bitmap* old, Bitmap* replacement, int flag)
{
    for (Animation* s : sprites)
        if (s) {
            s->ReplaceBitmap(old, replacement, flag);
            s->InvalidateBounds();
        }
    for (TileGfx* c : children)
        if (c)
            c->ReplaceBitmap(old, replacement, flag);
    InvalidateBounds();
}

// Clears the maps of the sprites in the whole subtree; the nodes' own grids stay.
void TileGfx::DropSpriteTransparencyMaps()
{
    for (Animation* s : sprites)
        if (s)
            s->SetTransparencyMap(nullptr);
    for (TileGfx* c : children)
        if (c)
            c->DropSpriteTransparencyMaps();
}

void TileGfx::CollectNames(std::vector<std::string>* names) const
{
    if (!names)
        return;
    // An unnamed node adds an empty string, so there is one entry per node, parents before their
    // children. The vector is not cleared first.
    names->push_back(name ? name : "");
    for (const TileGfx* c : children)
        if (c)
            c->CollectNames(names);
}

// ---- moving and cropping content -----------------------------------------------------------------------------

bool TileGfx::MoveTileGfxContent(int* dx, int* dy, unsigned stepX, unsigned stepY)
{
    if (!dx || !dy)
        return false;
    if (*dx == 0 || *dy == 0 || stepX == 0 || stepY == 0)
        return true;
    // Widened to 64 bits before abs, because the smallest int has no positive counterpart in 32
    // bits.
    if (std::abs(int64_t(*dx)) >= width || std::abs(int64_t(*dy)) >= height)
        return false;
    // True when a rectangle would stick out of the node after the wanted shift. In a node at x 0,
    // width 100, a child at 60 with width 30 may move right by 10 but not by 11. Children and
    // sprites are all tested before anything moves.
    auto leaves = [&](int64_t left, int64_t top, int64_t w, int64_t h) {
        return left + *dx < x || left + w + *dx > int64_t(x) + width || top + *dy < y ||
               top + h + *dy > int64_t(y) + height;
    };
    for (const TileGfx* c : children)
        if (c && leaves(c->x, c->y, c->width, c->height))
            return false;
    for (const Animation* s : sprites)
        if (s && leaves(s->x, s->y, s->width, s->height))
            return false;
    // The shift must be a multiple of both the step and the grid cell. With step 4 and cell 6 the
    // unit is 12, so a wanted 50 becomes 48 and -50 becomes -48. The caller gets the rounded shift
    // back through dx and dy.
    const int64_t unitX = CommonUnit(stepX, grid ? grid->cellWidth : 1, width);
    if (!unitX) {
        Report("Can't find the biggest common multiplier in TileGfx::MoveTileGfxContent(1)");
        return false;
    }
    const int64_t unitY = CommonUnit(stepY, grid ? grid->cellHeight : 1, height);
    if (!unitY) {
        Report("Can't find the biggest common multiplier in TileGfx::MoveTileGfxContent(2)");
        return false;
    }
    *dx = int(*dx / unitX * unitX);
    *dy = int(*dy / unitY * unitY);
    for (TileGfx* c : children)
        if (c)
            c->Move(*dx, *dy, true, false);
    for (Animation* s : sprites)
        if (s)
            s->Move(*dx, *dy);
    // The division leaves no remainder, because the shift was rounded to a multiple of the cell
    // size: 48 with cell 6 moves the grid by 8 cells.
    if (grid && grid->cellWidth > 0 && grid->cellHeight > 0)
        ShiftGrid(*grid, *dx / grid->cellWidth, *dy / grid->cellHeight);
    InvalidateBounds();
    return true;
}

// Finds the box around children and sprites, moves the content towards the node's corner and sets
// the size to fit. dx and dy are outputs only; what the caller passes in is overwritten.
bool TileGfx::CropTileGfx(int* dx, int* dy, unsigned stepX, unsigned stepY)
{
    if (!dx || !dy)
        return false;
    *dx = *dy = 0;
    using treemath::Add;
    // The box starts inside out, with min at the far edges and max at the near ones, so that
    // content pulls both into place. A node at 0 with width 100 and no content keeps min 100 and
    // max 0 and is refused below.
    uint32_t minX = uint32_t(Add(x, width)), minY = uint32_t(Add(y, height)), maxX = uint32_t(x), maxY = uint32_t(y);
    for (const TileGfx* c : children) {
        if (!c)
            continue;
        minX = std::min(minX, uint32_t(c->x)), minY = std::min(minY, uint32_t(c->y));
        maxX = std::max(maxX, uint32_t(Add(c->x, c->width))), maxY = std::max(maxY, uint32_t(Add(c->y, c->height)));
    }
    for (const Animation* s : sprites) {
        if (!s)
            continue;
        // The box is compared unsigned, where -5 would count as a huge number. Negative sprite
        // positions are therefore gathered in dx, and min is set to 0.
        if (s->x < 0) {
            *dx = std::min(*dx, s->x);
            minX = 0;
        } else {
            minX = std::min(minX, uint32_t(s->x));
        }
        if (s->y < 0) {
            *dy = std::min(*dy, s->y);
            minY = 0;
        } else {
            minY = std::min(minY, uint32_t(s->y));
        }
        maxX = std::max(maxX, uint32_t(Add(s->x, s->width))), maxY = std::max(maxY, uint32_t(Add(s->y, s->height)));
    }
    if (maxX < minX || maxY < minY) {
        Report("Unexpected result in TileGfx::CropTileGfx");
        return false;
    }
    // Moves the box along with the content. A sprite at -5 with width 20 ends at 15; the shift
    // becomes 5 and maxX 20.
    if (*dx < 0) {
        maxX += uint32_t(0) - uint32_t(*dx);
        *dx = treemath::Sub(0, *dx);
    } else {
        *dx = int(uint32_t(x) - minX);
    }
    if (*dy < 0) {
        maxY += uint32_t(0) - uint32_t(*dy);
        *dy = treemath::Sub(0, *dy);
    } else {
        *dy = int(uint32_t(y) - minY);
    }
    // MoveTileGfxContent rounds dx and dy in place, so the wanted values are kept for the size
    // below.
    const int wantedX = *dx, wantedY = *dy;
    if (!MoveTileGfxContent(dx, dy, stepX, stepY))
        return false;
    // The part of the shift lost to rounding is added to the size. For a box from 12 to 62 with a
    // wanted -12 rounded to -8, the content lies at 4 to 54 and the width is 4 + 50 = 54.
    return SetSize(int(uint32_t(treemath::Sub(*dx, wantedX)) + maxX - minX),
                   int(uint32_t(treemath::Sub(*dy, wantedY)) + maxY - minY), true);
}

void TileGfx::CropAnimSpritesTransparentColor()
{
    // Each bitmap is listed once even if many frames share it, as it must be cropped only once.
    // Only this node's sprites are searched, not those of its children.
    std::vector<Bitmap*> used;
    for (Animation* s : sprites)
        if (s)
            for (Sprite* frame : s->sprites)
                if (frame && frame->bitmap && std::find(used.begin(), used.end(), frame->bitmap) == used.end())
                    used.push_back(frame->bitmap);
    for (Bitmap* bitmap : used) {
        if (!bitmap->GetName())
            continue;
        const std::string path = bitmap->GetName();
        const std::string folder = FolderOf(path);
        // A picture art\tile.bmp gets the copy art\cropped\tile.bmp. The bitmap is renamed to the
        // copy before it is cropped.
        const std::string copy = folder + "cropped\\" + path.substr(folder.size());
        CreateDirectoryA((folder + "cropped").c_str(), nullptr);
        std::error_code ignored;
        std::filesystem::copy_file(ResolvePath(path.c_str()), ResolvePath(copy.c_str()),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        RenameBitmap(bitmap, copy);
        Rect shifts{0, 0, 0, 0};
        if (!bitmap->CropTransparent(&shifts, true)) {
            Report("Unable to crop sprite int TileGfx::CropAnimSpritesTransparentColor. The bitmap's filename is:");
            Report(bitmap->GetName());
            continue;
        }
        int moved = 0;
        for (Animation* s : sprites) {
            if (!s)
                continue;
            for (Sprite* frame : s->sprites)
                if (frame && frame->bitmap == bitmap) {
                    // Cropping moves the picture's edges, so each frame using this bitmap is
                    // corrected by the shifts that CropTransparent filled in.
                    frame->PositionSpriteAfterCropTransparentColor(shifts.left, shifts.top, shifts.right,
                                                                   shifts.bottom);
                    ++moved;
                }
            s->InvalidateBounds();
        }
        // A higher reference count means that the bitmap is also held outside this node's sprites,
        // and those holders were not corrected here.
        if (moved != bitmap->GetRefCount()) {
            Report("WARNING: Wrong number of bitmap references while cropping tile. The bitmap's filename is:");
            Report(bitmap->GetName());
        }
    }
    InvalidateBounds();
}
