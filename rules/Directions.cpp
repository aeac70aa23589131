// Directions, angles and the map-cell line walks.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/StrUtil.h"
#include "rules/RulesEngine.h"
#include "rules/SightGrid.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

constexpr int kFacing[8] = {0, 45, 90, 135, 180, 225, 270, 315};
constexpr int kIsoFacing[8] = {0, 26, 90, 154, 180, 206, 270, 334};
constexpr uint32_t kAirborneMask = 0x1000000u;

// The band of a per-mille slope: 0 flat, 1 diagonal, 2 steep.
int SlopeBand(int64_t s)
{
    if (s >= -414 && s <= 414)
        return 0;
    if (s >= -2414 && s <= 2414)
        return 1;
    return 2;
}

struct LineWalker {
    const Map& map;
    int mode; // 0 sight, 1 passage for walkers, 2 passage for airborne beings
    const SightGrid* grid = nullptr; // sight only: stretches of see-through cells
    SightStop* stop = nullptr;       // sight only: the wall that stopped the line

    bool CellPasses(uint32_t col, uint32_t row) const
    {
        switch (mode) {
        case 0:
            // Most cells are see-through: answered here without the call.
            if (map.cells != nullptr && col < map.cols && row < map.rows && (map.cells[row][col] & Map::kSeeThrough))
                return true;
            if (stop != nullptr && map.cells != nullptr && col < map.cols && row < map.rows &&
                (map.cells[row][col] & Map::kObjectMask) != 0)
                stop->asked = true;
            return map.IsCellSightClear(col, row);
        case 1: return !map.IsCellBlocked(col, row, 0);
        default: return !map.IsCellBlocked(col, row, kAirborneMask);
        }
    }

    // Walks the major axis from (a1, b1) to (a2, b2), a1 <= a2; columns of
    // the major axis are `majorCell` wide, rows of the minor axis
    // `minorCell`; the minor coordinate is clamped to [0, minorExtent).
    //
    // The minor coordinates the walk takes (b1, each column's entry and exit,
    // b2) never turn back: the slope is the end's rounded toward zero, so
    // every point lies between b1 and b2. Their rows are therefore followed
    // by a cursor that steps from row to row instead of dividing.
    //
    // With a grid, stretches of columns whose cells all have the see-through
    // bit are passed over: first the whole line, then the columns up to the
    // end of each block. The walk's cells in columns
    // [c, e] lie between the rows it stands on before column c and the row
    // where it leaves column e (the rows never turn back), and the next
    // column joins its rows to that last row only (the one on the side the
    // walk moves toward), so the walk goes on from there as if it had
    // visited the stretch.
    bool Walk(int64_t a1, int64_t b1, int64_t a2, int64_t b2, int64_t majorCell, int64_t minorCell,
              int64_t minorExtent, bool xMajor) const
    {
        const int64_t firstColumn = a1 / majorCell;
        const int64_t lastColumn = a2 / majorCell;
        RowCursor cursor{minorCell, std::clamp<int64_t>(b1, 0, minorExtent - 1)};
        auto boxClear = [&](int64_t c0, int64_t r0, int64_t c1, int64_t r1) {
            return xMajor ? grid->BoxSeeThrough(c0, r0, c1, r1) : grid->BoxSeeThrough(r0, c0, r1, c1);
        };
        const int64_t firstRow = cursor.row;
        if (grid != nullptr) {
            // The walk's cells lie in the box of its ends' cells.
            const int64_t lastRow = std::clamp<int64_t>(b2, 0, minorExtent - 1) / minorCell;
            if (boxClear(firstColumn, std::min(firstRow, lastRow), lastColumn, std::max(firstRow, lastRow)))
                return true;
        }
        const int64_t slope = ((b2 - b1) * 256) / (a2 - a1);
        int64_t prevLow = 0;
        int64_t prevHigh = -1;
        int64_t triedUpTo = firstColumn - 1; // stretches end at block ends: each tried once
        for (int64_t c = firstColumn; c <= lastColumn; ++c) {
            if (grid != nullptr && c > triedUpTo) {
                const int64_t end = std::min(c | ((int64_t(1) << SightGrid::kBlockShift) - 1), lastColumn);
                triedUpTo = end;
                if (end > c && !(c == firstColumn && end == lastColumn)) { // the whole line was tried
                    const int64_t leave = end == lastColumn ? b2 : b1 + (((end + 1) * majorCell - 1 - a1) * slope) / 256;
                    const int64_t endB = std::clamp<int64_t>(leave, 0, minorExtent - 1);
                    const int64_t endRow = endB / minorCell;
                    const bool started = prevHigh >= prevLow;
                    const int64_t low = std::min(started ? prevLow : firstRow, endRow);
                    const int64_t high = std::max(started ? prevHigh : firstRow, endRow);
                    if (boxClear(c, low, end, high)) {
                        if (end == lastColumn)
                            return true;
                        prevLow = prevHigh = endRow;
                        cursor = RowCursor{minorCell, endB};
                        c = end;
                        continue;
                    }
                }
            }
            const int64_t enter = c == firstColumn ? a1 : c * majorCell;
            const int64_t leave = c == lastColumn ? a2 : (c + 1) * majorCell - 1;
            int64_t bEnter = c == firstColumn ? b1 : b1 + ((enter - a1) * slope) / 256;
            int64_t bLeave = c == lastColumn ? b2 : b1 + ((leave - a1) * slope) / 256;
            bEnter = std::clamp<int64_t>(bEnter, 0, minorExtent - 1);
            bLeave = std::clamp<int64_t>(bLeave, 0, minorExtent - 1);
            const int64_t rowEnter = cursor.RowOf(bEnter);
            const int64_t rowLeave = cursor.RowOf(bLeave);
            int64_t low = std::min(rowEnter, rowLeave);
            int64_t high = std::max(rowEnter, rowLeave);
            if (prevHigh >= prevLow) {
                if (low > prevHigh)
                    low = prevHigh;
                if (high < prevLow)
                    high = prevLow;
            }
            for (int64_t r = low; r <= high; ++r) {
                const uint32_t col = static_cast<uint32_t>(xMajor ? c : r);
                const uint32_t row = static_cast<uint32_t>(xMajor ? r : c);
                if (!CellPasses(col, row)) {
                    if (stop != nullptr && (map.cells[row][col] & (Map::kSeeThrough | Map::kObjectMask)) == 0) {
                        stop->found = true;
                        stop->col = col;
                        stop->row = row;
                    }
                    return false;
                }
            }
            prevLow = low;
            prevHigh = high;
        }
        return true;
    }

    // b / cell for b >= 0, stepping from the last answer's row.
    struct RowCursor {
        int64_t cell;
        int64_t row, start; // the row and its first coordinate

        RowCursor(int64_t size, int64_t b) : cell(size), row(b / size), start(row * size) {}

        int64_t RowOf(int64_t b)
        {
            while (b >= start + cell) {
                ++row;
                start += cell;
            }
            while (b < start) {
                --row;
                start -= cell;
            }
            return row;
        }
    };
};

bool InsideMap(const Map& map, int x, int y)
{
    return x >= 0 && y >= 0 && int64_t(x) < int64_t(map.cols) * map.cellWidth &&
           int64_t(y) < int64_t(map.rows) * map.cellHeight;
}

} // namespace

int RulesEngine::GetDirection(int64_t dx, int64_t dy)
{
    if (dx == 0)
        return dy < 0 ? 2 : 6;
    // Differences of two level coordinates fit in 33 bits: the product cannot overflow.
    const int64_t s = dy * 1000 / dx;
    const int band = SlopeBand(s);
    if (band == 2)
        return dy < 0 ? 2 : 6;
    if (dx < 0)
        return band == 0 ? 0 : (dy < 0 ? 1 : 7);
    return band == 0 ? 4 : (dy < 0 ? 3 : 5);
}

void RulesEngine::GetDirectionOffset(int direction, int* npDx, int* npDy, int stepX, int stepY)
{
    static constexpr int kSigns[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    if (direction < 0 || direction > 7)
        return;
    *npDx = kSigns[direction][0] * stepX;
    *npDy = kSigns[direction][1] * stepY;
}

int RulesEngine::GetStepToward(int levelSlot, int being, int x, int y, int* npDx, int* npDy, int flags)
{
    *npDx = 0;
    *npDy = 0;
    Being* b = FindBeing(levelSlot, being);
    int cx = 0;
    int cy = 0;
    if (b == nullptr || !GetBeingCentre(*b, &cx, &cy))
        return 6;
    const int vx = x - cx;
    const int vy = y - cy;
    const int direction = GetDirection(vx, vy);
    if (vx == 0)
        return direction;

    int interrupt = 0;
    int realign = 0;
    GetActionInterrupt(levelSlot, being, direction, &interrupt, &realign, 0);
    int sx = 0, sy = 0, tx = 0, ty = 0;
    PreviewInputOffset(levelSlot, being, direction, &sx, &sy, &tx, &ty, interrupt != 0, realign != 0, 0);
    const int64_t stepX = tx - sx;
    const int64_t stepY = ty - sy;
    const int64_t remX = int64_t(x) - sx;
    const int64_t remY = int64_t(y) - sy;
    const int64_t step2 = stepX * stepX + stepY * stepY;
    const int64_t rem2 = remX * remX + remY * remY;
    if ((flags & 1) == 0 && rem2 < step2) {
        *npDx = static_cast<int>(x - tx);
        *npDy = static_cast<int>(y - ty);
    } else if (rem2 != 0) {
        const int64_t k = static_cast<int64_t>(std::sqrt(double(step2) * 65536.0 / double(rem2)));
        *npDx = static_cast<int>(((remX * k) >> 8) - stepX);
        *npDy = static_cast<int>(((remY * k) >> 8) - stepY);
    }
    return direction;
}

int RulesEngine::GetHeightDifference(int levelSlot, int x, int y, int dx, int dy)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr)
        return 0;
    return level->map->GetHeightAt(x, y) - level->map->GetHeightAt(x + dx, y + dy);
}

int RulesEngine::GetAngle(int dx, int dy) { return AngleFromVector(dx, 2 * dy); }

int RulesEngine::GetFacingAngleOf(int direction) { return kFacing[direction & 7]; }
int RulesEngine::GetIsoFacingAngleOf(int direction) { return kIsoFacing[direction & 7]; }

int RulesEngine::GetFacingAngle(Being& being) const
{
    const int animation = _session != nullptr ? _session->GetBeingAnimation(being) : -1;
    return GetFacingAngleOf(animation < 0 ? 0 : animation);
}

int RulesEngine::GetIsoFacingAngle(Being& being) const
{
    const int animation = _session != nullptr ? _session->GetBeingAnimation(being) : -1;
    return GetIsoFacingAngleOf(animation < 0 ? 0 : animation);
}

bool RulesEngine::IsInSector(int facing, int angle, int halfWidth)
{
    const int d = std::abs(facing - angle);
    return d <= halfWidth || d >= 360 - halfWidth;
}

namespace {

bool LineClear(const Map& map, int x1, int y1, int x2, int y2, int mode, const SightGrid* grid,
               SightStop* stop = nullptr)
{
    if (map.cellWidth == 0 || map.cellHeight == 0 || !InsideMap(map, x1, y1) || !InsideMap(map, x2, y2))
        return false;
    const LineWalker walker{map, mode, grid, stop};
    const int64_t width = int64_t(map.cols) * map.cellWidth;
    const int64_t height = int64_t(map.rows) * map.cellHeight;
    if (std::abs(int64_t(x2) - x1) >= std::abs(int64_t(y2) - y1)) {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        return walker.Walk(x1, y1, x2, y2, map.cellWidth, map.cellHeight, height, true);
    }
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    return walker.Walk(y1, x1, y2, x2, map.cellHeight, map.cellWidth, width, false);
}

} // namespace

bool IsSightLineClear(const Map& map, int x1, int y1, int x2, int y2, const SightGrid* grid)
{
    return IsSightLineClear(map, x1, y1, x2, y2, grid, nullptr);
}

bool IsSightLineClear(const Map& map, int x1, int y1, int x2, int y2, const SightGrid* grid, SightStop* stop)
{
    if (stop != nullptr)
        stop->asked = false;
    if (x1 == x2 && y1 == y2)
        return true;
    return LineClear(map, x1, y1, x2, y2, 0, grid != nullptr && !grid->Empty() ? grid : nullptr, stop);
}

// The walk's rows never turn back (see LineWalker::Walk): in a column past
// the first it visits the rows from the one where it left the column before
// to the one where it leaves this one; in the first, from the start's row.
bool SightLineVisits(const Map& map, int x1, int y1, int x2, int y2, int64_t col, int64_t row)
{
    if ((x1 == x2 && y1 == y2) || map.cellWidth == 0 || map.cellHeight == 0 || !InsideMap(map, x1, y1) ||
        !InsideMap(map, x2, y2))
        return false;
    const bool xMajor = std::abs(int64_t(x2) - x1) >= std::abs(int64_t(y2) - y1);
    if (xMajor ? x1 > x2 : y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int64_t a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1;
    const int64_t a2 = xMajor ? x2 : y2, b2 = xMajor ? y2 : x2;
    const int64_t majorCell = xMajor ? map.cellWidth : map.cellHeight;
    const int64_t minorCell = xMajor ? map.cellHeight : map.cellWidth;
    const int64_t minorExtent = xMajor ? int64_t(map.rows) * map.cellHeight : int64_t(map.cols) * map.cellWidth;
    const int64_t c = xMajor ? col : row, r = xMajor ? row : col;
    const int64_t firstColumn = a1 / majorCell, lastColumn = a2 / majorCell;
    if (c < firstColumn || c > lastColumn)
        return false;
    const int64_t slope = ((b2 - b1) * 256) / (a2 - a1);
    auto rowOf = [&](int64_t b) { return std::clamp<int64_t>(b, 0, minorExtent - 1) / minorCell; };
    auto leaving = [&](int64_t k) { return k == lastColumn ? b2 : b1 + (((k + 1) * majorCell - 1 - a1) * slope) / 256; };
    const int64_t from = rowOf(c == firstColumn ? b1 : leaving(c - 1));
    const int64_t to = rowOf(leaving(c));
    return r >= std::min(from, to) && r <= std::max(from, to);
}

bool RulesEngine::IsLineClear(int levelSlot, int x1, int y1, int x2, int y2, bool passage, bool strict)
{
    if (x1 == x2 && y1 == y2)
        return true;
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr)
        return false;
    return LineClear(*level->map, x1, y1, x2, y2, strict ? 1 : (passage ? 2 : 0), nullptr);
}

namespace {

// Sweeps an edge from [a1, a2] at b = b1 to [a3, a4] at b = b2 (a along the
// edge, b across it); xEdge: a is x and b is y.
bool SweepEdge(const Map& map, int a1, int a2, int b1, int a3, int a4, int b2, int* npColumn, int* npRow,
               uint32_t mask, bool xEdge)
{
    if (b1 > b2) {
        std::swap(b1, b2);
        std::swap(a1, a3);
        std::swap(a2, a4);
    }
    const int64_t aExtent = xEdge ? int64_t(map.cols) * map.cellWidth : int64_t(map.rows) * map.cellHeight;
    const int64_t bExtent = xEdge ? int64_t(map.rows) * map.cellHeight : int64_t(map.cols) * map.cellWidth;
    for (int v : {a1, a2, a3, a4})
        if (v < 0 || v >= aExtent)
            return false;
    if (b1 < 0 || b2 >= bExtent)
        return false;
    const int64_t aCell = xEdge ? map.cellWidth : map.cellHeight;
    const int64_t bCell = xEdge ? map.cellHeight : map.cellWidth;
    for (int64_t b = b1; b <= b2; ++b) {
        const int64_t span = int64_t(b2) - b1;
        const int64_t lo = span == 0 ? a1 : a1 + (int64_t(a3) - a1) * (b - b1) / span;
        const int64_t hi = span == 0 ? a2 : a2 + (int64_t(a4) - a2) * (b - b1) / span;
        const int64_t first = std::min(lo, hi) / aCell;
        const int64_t last = std::max(lo, hi) / aCell;
        const int64_t cross = b / bCell;
        for (int64_t a = first; a <= last; ++a) {
            const uint32_t col = static_cast<uint32_t>(xEdge ? a : cross);
            const uint32_t row = static_cast<uint32_t>(xEdge ? cross : a);
            if (map.IsCellBlocked(col, row, mask)) {
                if (npColumn != nullptr && npRow != nullptr) {
                    *npColumn = static_cast<int>(col);
                    *npRow = static_cast<int>(row);
                }
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool RulesEngine::IsEdgeSweepClearX(int levelSlot, int x1, int x2, int y1, int x3, int x4, int y2, int* npColumn,
                                    int* npRow, uint32_t mask)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || level->map->cellWidth == 0 || level->map->cellHeight == 0)
        return false;
    return SweepEdge(*level->map, x1, x2, y1, x3, x4, y2, npColumn, npRow, mask, true);
}

bool RulesEngine::IsEdgeSweepClearY(int levelSlot, int y1, int y2, int x1, int y3, int y4, int x2, int* npColumn,
                                    int* npRow, uint32_t mask)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || level->map->cellWidth == 0 || level->map->cellHeight == 0)
        return false;
    return SweepEdge(*level->map, y1, y2, x1, y3, y4, x2, npColumn, npRow, mask, false);
}
