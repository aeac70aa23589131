// The cells of a map that a line of sight may not pass for certain (those
// without the see-through bit: walls, and doors and the like whose state
// decides) over a rectangle of the grid, as a bit mask for each block of
// 8 x 8 cells (bit 8 row + column), so that a box of cells is tested a
// block at a time. A grid holds while the see-through and object bits of the
// cells stay as they were when it was built.
#pragma once

#include <cstdint>
#include <vector>

class Map;

class SightGrid {
public:
    static constexpr int64_t kMaxCells = int64_t(1) << 24;
    static constexpr int kBlockShift = 3; // blocks of 8 x 8 cells

    // The masks of columns [col0, col1] x rows [row0, row1], clipped to the
    // grid; empty when nothing is left, the map has no grid or the
    // rectangle holds more than kMaxCells cells.
    void Build(const Map& map, int64_t col0, int64_t row0, int64_t col1, int64_t row1);
    void Reset()
    {
        _cols = _rows = 0;
        _anyObject = false;
    }
    bool Empty() const { return _cols == 0 || _rows == 0; }

    // Whether every cell of columns [col0, col1] x rows [row0, row1] lies
    // in the grid and has the see-through bit; false for an empty box.
    bool BoxSeeThrough(int64_t col0, int64_t row0, int64_t col1, int64_t row1) const
    {
        return BoxFree(_blocks.data(), col0, row0, col1, row1);
    }

    // Whether every cell of the box lies in the grid and asking it whether
    // sight passes has one answer and nothing else to it: see-through cells
    // and walls (no see-through bit, no object); false for an empty box.
    bool BoxPlain(int64_t col0, int64_t row0, int64_t col1, int64_t row1) const
    {
        return BoxFree(_anyObject ? _objects.data() : nullptr, col0, row0, col1, row1);
    }

private:
    // Whether the box lies in the grid with no bit of `blocks` set in it
    // (none set when `blocks` is null).
    bool BoxFree(const uint64_t* blocks, int64_t col0, int64_t row0, int64_t col1, int64_t row1) const
    {
        col0 -= _col0;
        col1 -= _col0;
        row0 -= _row0;
        row1 -= _row0;
        if (col0 < 0 || row0 < 0 || col1 >= _cols || row1 >= _rows || col0 > col1 || row0 > row1)
            return false;
        if (blocks == nullptr)
            return true;
        const int64_t firstBlockRow = row0 >> kBlockShift, lastBlockRow = row1 >> kBlockShift;
        const int64_t firstBlockCol = col0 >> kBlockShift, lastBlockCol = col1 >> kBlockShift;
        const bool oneBlockCol = firstBlockCol == lastBlockCol;
        const uint64_t firstCols = ColumnsMask(int(col0 & 7), oneBlockCol ? int(col1 & 7) : 7);
        const uint64_t lastCols = ColumnsMask(0, int(col1 & 7));
        const uint64_t* row = blocks + firstBlockRow * _blockCols;
        for (int64_t br = firstBlockRow; br <= lastBlockRow; ++br, row += _blockCols) {
            const uint64_t rows = RowsMask(br == firstBlockRow ? int(row0 & 7) : 0, br == lastBlockRow ? int(row1 & 7) : 7);
            if ((row[firstBlockCol] & rows & firstCols) != 0)
                return false;
            if (oneBlockCol)
                continue;
            for (int64_t bc = firstBlockCol + 1; bc < lastBlockCol; ++bc)
                if ((row[bc] & rows) != 0)
                    return false;
            if ((row[lastBlockCol] & rows & lastCols) != 0)
                return false;
        }
        return true;
    }

    // The bits of a block's rows [first, last] and of its columns [first, last].
    static uint64_t RowsMask(int first, int last)
    {
        return (~uint64_t(0) >> (63 - (8 * last + 7))) & (~uint64_t(0) << (8 * first));
    }
    static uint64_t ColumnsMask(int first, int last)
    {
        return uint64_t((0xFFu >> (7 - last)) & (0xFFu << first) & 0xFFu) * 0x0101010101010101ull;
    }

    int64_t _col0 = 0, _row0 = 0, _cols = 0, _rows = 0;
    int64_t _blockCols = 0;
    std::vector<uint64_t> _blocks; // block row after block row
    // The cells without the see-through bit that name an object (a door or
    // the like, asked for its state), laid out as `_blocks`; empty while
    // there is none.
    std::vector<uint64_t> _objects;
    bool _anyObject = false;
};

// Whether a line of sight passes from (x1, y1) to (x2, y2), as
// RulesEngine::IsLineClear answers it for sight on this map: the same cells
// are asked in the same order up to the first that stops the line, but with
// a grid, the walk's stretches of see-through cells are passed over without
// asking their cells one by one.
bool IsSightLineClear(const Map& map, int x1, int y1, int x2, int y2, const SightGrid* grid);

// The cell that stopped a line of sight, when it is a wall: no see-through
// bit and no object, so that no line passes it whatever the state of the map.
struct SightStop {
    bool found = false;
    int64_t col = 0, row = 0;
    bool asked = false; // the last line asked a cell for its object
};

// IsSightLineClear, with the wall that stopped the line into `stop` (left
// as it was when the line passes or an object's cell stopped it), and
// whether the walk asked a cell for its object (which may report a fault of
// the map each time).
bool IsSightLineClear(const Map& map, int x1, int y1, int x2, int y2, const SightGrid* grid, SightStop* stop);

// Whether the walk of a line of sight from (x1, y1) to (x2, y2), two
// different points on the map, comes to cell (col, row) unless a cell
// before it stops the line. A line whose walk comes to a wall does not pass.
bool SightLineVisits(const Map& map, int x1, int y1, int x2, int y2, int64_t col, int64_t row);
