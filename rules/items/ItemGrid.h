// The cell grids of bags and containers: 8 columns, pages of 11 rows; an
// item covers width x height cells from its top-left cell and never
// crosses a page.
#pragma once

namespace itemgrid {

constexpr int kGridColumns = 8;
constexpr int kPageRows = 11;
constexpr int kBagPages = 4;
constexpr int kChestPages = 5;
constexpr int kChestSearchPages = 4; // free cells are looked for on the first four pages only

// Placement flags of RulesEngine::CanPlaceItem and CanPlaceInChest.
constexpr int kPlacePartialMerge = 1;
constexpr int kPlaceIgnoreContents = 2;
constexpr int kPlaceSwap = 4;

struct CellRect {
    int column, row, width, height;

    bool Overlaps(const CellRect& o) const
    {
        return column < o.column + o.width && o.column < column + width && row < o.row + o.height &&
               o.row < row + height;
    }
    bool Contains(int c, int r) const { return c >= column && c < column + width && r >= row && r < row + height; }
    // Inside the columns and the pages without crossing a page boundary.
    bool FitsGrid(int pages) const
    {
        return column >= 0 && row >= 0 && row < pages * kPageRows && column + width <= kGridColumns &&
               row % kPageRows + height <= kPageRows;
    }
};

} // namespace itemgrid
