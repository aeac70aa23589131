// Path-sector layouts on a grid of cells, for fixtures, benchmarks and the
// path sectors of generated levels.
//
// A layout is a grid of cols x rows cells of cellWidth x cellHeight level
// pixels. Sectors are rectangles of whole cells; walls lie on grid lines.
// Build cuts every sector side into edges wherever what lies beyond it
// changes: a portal into each neighbouring sector, a wall where a wall was
// placed or where no sector lies beyond. The walls of each group of touching
// cells without sectors carry that obstacle's own link (1, 2, ...); the
// edge of the grid and placed walls keep their link (0 by default).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/kit/world/MapWriter.h"
#include "tools/kit/world/MpsWriter.h"

// What one grid cell holds.
struct LayoutCell {
    enum Kind { kSolid, kOpen, kGoverned };
    Kind kind = kOpen;
    uint32_t object = 0;       // governing map object of a kGoverned cell
    uint32_t passageFlags = 0; // kMpsMarked, kMpsPassage

    bool operator==(const LayoutCell&) const = default;
};

class SectorLayout {
public:
    SectorLayout(int cols, int rows, int cellWidth, int cellHeight);

    // A sector over the cells [col0, col1) x [row0, row1), which must be
    // free; answers its index, or -1 when the rectangle is empty, leaves the
    // grid or overlaps a sector.
    int AddSector(int col0, int row0, int col1, int row1, uint32_t object = 0, uint32_t passageFlags = 0);
    // A wall on the grid line above row `row`, over the columns [col0, col1).
    void AddWallAcross(int row, int col0, int col1, uint32_t link = kMpsWall);
    // A wall on the grid line left of column `col`, over the rows [row0, row1).
    void AddWallDown(int col, int row0, int row1, uint32_t link = kMpsWall);

    // Covers the free cells with sectors: neighbouring cells that are equal
    // and not parted by a wall merge into rectangles of at most maxSpan cells
    // a side, row by row from the top left. Solid cells get no sector.
    void FillFromCells(const std::function<LayoutCell(int col, int row)>& cell, int maxSpan = 1 << 30);

    std::vector<MpsSector> Build() const;
    MpsWriter Writer() const;
    bool WriteFile(const std::string& path) const { return Writer().WriteFile(path); }

    int SectorCount() const { return int(_rects.size()); }
    // The sector holding the level pixel, or -1.
    int SectorAt(int x, int y) const;
    // The centre pixel of a sector.
    int CentreX(int sector) const;
    int CentreY(int sector) const;

    int cols, rows, cellWidth, cellHeight;

private:
    struct Rect {
        int col0, row0, col1, row1;
        uint32_t object, passageFlags;
    };
    // What lies beyond a unit of a sector's side: a wall link or a sector.
    struct Beyond {
        bool portal;
        uint32_t value;
        bool operator==(const Beyond&) const = default;
    };
    int Owner(int col, int row) const;
    Beyond Across(int row, int col, int beyondRow) const; // through the line above `row`
    Beyond Down(int col, int row, int beyondCol) const;   // through the line left of `col`
    // The wall link of an obstacle cell (a cell without a sector); 0
    // outside the grid.
    uint32_t ObstacleLink(int col, int row) const;
    void LabelObstacles() const;

    std::vector<Rect> _rects;
    std::vector<int> _owner;         // cols x rows, -1 free
    std::vector<int64_t> _wallAcross; // (rows + 1) x cols, -1 none, else the link
    std::vector<int64_t> _wallDown;   // (cols + 1) x rows
    mutable std::vector<int32_t> _obstacle; // cols x rows, the obstacle of each free cell (0: a sector's)
};

// ---- ready-made layouts --------------------------------------------------------------------------

// A corridor `length` cells long and one cell wide, running right, with one
// sector per cell.
SectorLayout MakeCorridorLayout(int length, int cellSize);

// An open room of cols x rows cells (one sector per cell) with a wall on the
// grid line above row `wallRow`, from column wallCol0 to wallCol1 (open on
// both ends when those lie inside the room).
SectorLayout MakeWallLayout(int cols, int rows, int cellSize, int wallRow, int wallCol0, int wallCol1);

// Two rooms of roomCols x rows cells side by side, parted by a solid column
// whose only gap, at row doorRow, is a sector governed by `object` with the
// given passage flags.
SectorLayout MakeDoorLayout(int roomCols, int rows, int cellSize, int doorRow, uint32_t object,
                            uint32_t passageFlags = 0);

// A large generated level: open ground of many sectors of varied sizes,
// strewn with solid blocks, walls with open ends, corridors between fenced
// fields and governed door sectors (objects 1 .. 15). The same seed gives
// the same level; the sector count comes near targetSectors.
SectorLayout MakeGeneratedLevel(uint32_t seed, int targetSectors, int cellSize = 32);

// ---- levels from map cells -----------------------------------------------------------------------

// The layout cell of a map cell word (blocked bit 14, object index bits
// 4-13) given its object's kind (bits 2-5 of the object's flags, shifted
// down): free cells are open, blocked cells without an object solid;
// chests and other always-blocking objects (kinds 1 and 6) solid; danger
// fields (kind 7) open; doors, falling bridges and barrels (kinds 0, 5, 9)
// governed by their object, with passage flag bit 31 where the cell's bit
// 14 is set.
LayoutCell LayoutCellFromMapWord(uint32_t cellWord, uint32_t objectKind);

// The path sectors of a map grid: cols x rows cell words (row by row) of
// cellWidth x cellHeight pixels, and the kind of each map object (by index,
// entry 0 included; objects beyond the list count as doors). Equal
// neighbouring cells merge into sectors of at most maxSpan cells a side.
SectorLayout LayoutFromMapCells(int cols, int rows, int cellWidth, int cellHeight,
                                const std::vector<uint32_t>& cellWords, const std::vector<uint32_t>& objectKinds,
                                int maxSpan = 1 << 30);

// The path sectors of a map made with the map kit (for example by
// MakeSmallMap): its grid and the kinds of its objects. Write them with
// LayoutFromMap(map).Writer().Bytes() beside the map's own file.
SectorLayout LayoutFromMap(const mapkit::MapFile& map, int maxSpan = 1 << 30);
