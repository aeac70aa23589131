/*
 * Turns a grid of cells into rectangular path sectors whose edges are portals or walls. Sectors
 * and walls are recorded in arrays, and Build traces each sector's outline from them, after
 * labelling the cells that no sector covers. Walls must be placed before FillFromCells, which
 * merges around them, but may follow AddSector, which ignores them. A sector's index is its
 * position in _rects, in the result of Build and in the portal links, so these orders must stay
 * the same.
 */
#include "tools/kit/world/SectorLayout.h"

#include <algorithm>
#include <cmath>

// The counts are clamped first and the arrays sized from the members, so a negative count gives an
// empty grid. In the wall arrays -1 means no wall, because 0 is a valid wall link.
SectorLayout::SectorLayout(int colsIn, int rowsIn, int cellWidthIn, int cellHeightIn)
    : cols(std::max(colsIn, 0)), rows(std::max(rowsIn, 0)), cellWidth(cellWidthIn), cellHeight(cellHeightIn),
      _owner(size_t(cols) * size_t(rows), -1), _wallAcross(size_t(rows + 1) * size_t(cols), -1),
      _wallDown(size_t(cols + 1) * size_t(rows), -1)
{
}

int SectorLayout::Owner(int col, int row) const
{
    if (col < 0 || row < 0 || col >= cols || row >= rows)
        return -1;
    return _owner[size_t(row) * size_t(cols) + size_t(col)];
}

int SectorLayout::AddSector(int col0, int row0, int col1, int row1, uint32_t object, uint32_t passageFlags)
{
    if (col0 < 0 || row0 < 0 || col1 > cols || row1 > rows || col0 >= col1 || row0 >= row1)
        return -1;
    // The whole rectangle is checked before anything is written, so a refused sector leaves the
    // layout unchanged.
    for (int r = row0; r < row1; ++r)
        for (int c = col0; c < col1; ++c)
            if (Owner(c, r) >= 0)
                return -1;
    const int index = int(_rects.size());
    _rects.push_back({col0, row0, col1, row1, object, passageFlags});
    for (int r = row0; r < row1; ++r)
        for (int c = col0; c < col1; ++c)
            _owner[size_t(r) * size_t(cols) + size_t(c)] = index;
    return index;
}

void SectorLayout::AddWallAcross(int row, int col0, int col1, uint32_t link)
{
    if (row < 0 || row > rows)
        return;
    // Bit 31 is cleared because it marks a portal, and a wall must not read as one. A later wall
    // on the same unit replaces the earlier link.
    for (int c = std::max(col0, 0); c < std::min(col1, cols); ++c)
        _wallAcross[size_t(row) * size_t(cols) + size_t(c)] = link & 0x7FFFFFFF;
}

void SectorLayout::AddWallDown(int col, int row0, int row1, uint32_t link)
{
    if (col < 0 || col > cols)
        return;
    for (int r = std::max(row0, 0); r < std::min(row1, rows); ++r)
        _wallDown[size_t(col) * size_t(rows) + size_t(r)] = link & 0x7FFFFFFF;
}

SectorLayout::Beyond SectorLayout::Across(int row, int col, int beyondRow) const
{
    // A placed wall wins even when a sector lies beyond it, which is how touching sectors are
    // closed to each other. beyondRow gives the side to look at: row - 1 for a sector below the
    // line, row for one above it.
    const int64_t wall = _wallAcross[size_t(row) * size_t(cols) + size_t(col)];
    if (wall >= 0)
        return {false, uint32_t(wall)};
    const int owner = Owner(col, beyondRow);
    return owner >= 0 ? Beyond{true, uint32_t(owner)} : Beyond{false, ObstacleLink(col, beyondRow)};
}

SectorLayout::Beyond SectorLayout::Down(int col, int row, int beyondCol) const
{
    const int64_t wall = _wallDown[size_t(col) * size_t(rows) + size_t(row)];
    if (wall >= 0)
        return {false, uint32_t(wall)};
    const int owner = Owner(beyondCol, row);
    return owner >= 0 ? Beyond{true, uint32_t(owner)} : Beyond{false, ObstacleLink(beyondCol, row)};
}

uint32_t SectorLayout::ObstacleLink(int col, int row) const
{
    if (col < 0 || row < 0 || col >= cols || row >= rows || _obstacle.empty())
        return kMpsWall;
    return uint32_t(_obstacle[size_t(row) * size_t(cols) + size_t(col)]);
}

void SectorLayout::LabelObstacles() const
{
    // Each group of touching cells without a sector is one obstacle: the
    // walls around it share a link of their own (1, 2, ...), so that a path
    // can tell one obstacle from the next; the edge of the grid keeps 0.
    _obstacle.assign(size_t(cols) * size_t(rows), 0);
    int32_t next = 1;
    std::vector<std::pair<int, int>> pending;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (Owner(c, r) >= 0 || _obstacle[size_t(r) * size_t(cols) + size_t(c)] != 0)
                continue;
            const int32_t id = next++;
            pending.assign(1, {c, r});
            _obstacle[size_t(r) * size_t(cols) + size_t(c)] = id;
            // Flood fill with an explicit stack instead of recursion. A cell is labelled when it
            // is pushed, so it enters the stack only once. Contact at a corner alone does not join
            // cells, and placed walls do not divide an obstacle.
            while (!pending.empty()) {
                const auto [pc, pr] = pending.back();
                pending.pop_back();
                const int around[4][2] = {{pc - 1, pr}, {pc + 1, pr}, {pc, pr - 1}, {pc, pr + 1}};
                for (const auto& [nc, nr] : around) {
                    if (nc < 0 || nr < 0 || nc >= cols || nr >= rows || Owner(nc, nr) >= 0)
                        continue;
                    int32_t& label = _obstacle[size_t(nr) * size_t(cols) + size_t(nc)];
                    if (label == 0) {
                        label = id;
                        pending.emplace_back(nc, nr);
                    }
                }
            }
        }
}

void SectorLayout::FillFromCells(const std::function<LayoutCell(int col, int row)>& cell, int maxSpan)
{
    std::vector<LayoutCell> cells(size_t(cols) * size_t(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            cells[size_t(r) * size_t(cols) + size_t(c)] = cell(c, r);
    auto at = [&](int c, int r) -> const LayoutCell& { return cells[size_t(r) * size_t(cols) + size_t(c)]; };
    auto wallAcross = [&](int r, int c) { return _wallAcross[size_t(r) * size_t(cols) + size_t(c)] >= 0; };
    auto wallDown = [&](int c, int r) { return _wallDown[size_t(c) * size_t(rows) + size_t(r)] >= 0; };

    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const LayoutCell& k = at(c, r);
            if (Owner(c, r) >= 0 || k.kind == LayoutCell::kSolid)
                continue;
            // Width grows first, then height by full rows: an open grid of 5 x 2 cells with
            // maxSpan 3 gives a 3 x 2 sector, then a 2 x 2 one. The owner test is needed because
            // sectors begun in higher rows can reach down into this one.
            int w = 1;
            while (c + w < cols && w < maxSpan && Owner(c + w, r) < 0 && at(c + w, r) == k && !wallDown(c + w, r))
                ++w;
            int h = 1;
            while (r + h < rows && h < maxSpan) {
                bool fits = true;
                // A new row joins only if each of its cells is free, equal to the first and not
                // cut off by a wall above it or between two of its cells. A wall at x == c lies on
                // the sector's own outline, so it does not stop the growth.
                for (int x = c; x < c + w && fits; ++x)
                    fits = Owner(x, r + h) < 0 && at(x, r + h) == k && !wallAcross(r + h, x) &&
                           (x == c || !wallDown(x, r + h));
                if (!fits)
                    break;
                ++h;
            }
            AddSector(c, r, c + w, r + h, k.kind == LayoutCell::kGoverned ? k.object : 0, k.passageFlags);
        }
}

std::vector<MpsSector> SectorLayout::Build() const
{
    // Labels depend on the current owners, so they are renewed on each call, before Across and
    // Down read them.
    LabelObstacles();
    std::vector<MpsSector> out;
    out.reserve(_rects.size());
    for (const Rect& rect : _rects) {
        MpsSector s;
        s.object = rect.object;
        s.passageFlags = rect.passageFlags;
        Beyond previous{};
        bool started = false;
        // Starts a new edge only where what lies beyond changes. A top side over columns 2 to 4
        // that faces sector 7 twice and then a wall gets vertices at columns 2 and 4.
        auto add = [&](int col, int row, const Beyond& b) {
            if (started && b == previous)
                return;
            s.vertices.push_back({col * cellWidth, row * cellHeight, b.portal ? MpsPortal(b.value) : b.value});
            previous = b;
            started = true;
        };
        for (int c = rect.col0; c < rect.col1; ++c)
            add(c, rect.row0, Across(rect.row0, c, rect.row0 - 1));
        s.tr = int32_t(s.vertices.size());
        // Forces a vertex at the corner even if the link stays the same, so that tr, br and bl
        // each index a real corner.
        started = false;
        for (int r = rect.row0; r < rect.row1; ++r)
            add(rect.col1, r, Down(rect.col1, r, rect.col1));
        s.br = int32_t(s.vertices.size());
        started = false;
        // The outline runs clockwise, so this side goes right to left and the edge over column c
        // begins at that cell's right end, c + 1.
        for (int c = rect.col1 - 1; c >= rect.col0; --c)
            add(c + 1, rect.row1, Across(rect.row1, c, rect.row1));
        s.bl = int32_t(s.vertices.size());
        started = false;
        for (int r = rect.row1 - 1; r >= rect.row0; --r)
            add(rect.col0, r + 1, Down(rect.col0, r, rect.col0 - 1));
        out.push_back(std::move(s));
    }
    return out;
}

MpsWriter SectorLayout::Writer() const
{
    MpsWriter writer;
    writer.sectors = Build();
    return writer;
}

int SectorLayout::SectorAt(int x, int y) const
{
    // Negative pixels are refused before the division, which rounds toward zero: -5 / 32 is 0 and
    // would land in the first cell.
    if (x < 0 || y < 0 || cellWidth <= 0 || cellHeight <= 0)
        return -1;
    return Owner(x / cellWidth, y / cellHeight);
}

int SectorLayout::CentreX(int sector) const
{
    // The index is not checked and must lie in 0 .. SectorCount() - 1. Columns [2, 5) at 32 pixels
    // give (2 + 5) * 32 / 2 = 112.
    const Rect& r = _rects[size_t(sector)];
    return (r.col0 + r.col1) * cellWidth / 2;
}

int SectorLayout::CentreY(int sector) const
{
    const Rect& r = _rects[size_t(sector)];
    return (r.row0 + r.row1) * cellHeight / 2;
}

// ---- ready-made layouts --------------------------------------------------------------------------

SectorLayout MakeCorridorLayout(int length, int cellSize)
{
    SectorLayout layout(length, 1, cellSize, cellSize);
    for (int c = 0; c < length; ++c)
        layout.AddSector(c, 0, c + 1, 1);
    return layout;
}

SectorLayout MakeWallLayout(int cols, int rows, int cellSize, int wallRow, int wallCol0, int wallCol1)
{
    SectorLayout layout(cols, rows, cellSize, cellSize);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            layout.AddSector(c, r, c + 1, r + 1);
    layout.AddWallAcross(wallRow, wallCol0, wallCol1);
    return layout;
}

SectorLayout MakeDoorLayout(int roomCols, int rows, int cellSize, int doorRow, uint32_t object,
                            uint32_t passageFlags)
{
    // The extra column, at index roomCols, parts the rooms. Each room merges into one sector, and
    // a doorRow outside the grid leaves them unconnected.
    SectorLayout layout(2 * roomCols + 1, rows, cellSize, cellSize);
    layout.FillFromCells([&](int c, int r) {
        if (c != roomCols)
            return LayoutCell{};
        if (r != doorRow)
            return LayoutCell{LayoutCell::kSolid};
        return LayoutCell{LayoutCell::kGoverned, object, passageFlags};
    });
    return layout;
}

namespace {

// A small portable generator, so generated levels are the same everywhere.
class LayoutRandom {
public:
    explicit LayoutRandom(uint32_t seed) : _state(seed * 2654435761u + 1) {}
    // 0 .. n-1
    int Below(int n)
    {
        // Unsigned arithmetic wraps the same way everywhere. The upper 24 bits are scaled to the
        // range: 0x800000 with n = 10 gives 5. The state advances even when n is 0 or less.
        _state = _state * 1664525u + 1013904223u;
        return n > 0 ? int((uint64_t(_state >> 8) * uint64_t(n)) >> 24) : 0;
    }
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }

private:
    uint32_t _state;
};

SectorLayout GenerateLevel(uint32_t seed, int side, int cellSize)
{
    // The order of the draws decides the level: adding, removing or moving one changes what a seed
    // yields.
    LayoutRandom random(seed);
    std::vector<LayoutCell> cells(size_t(side) * size_t(side));
    auto cell = [&](int c, int r) -> LayoutCell& { return cells[size_t(r) * size_t(side) + size_t(c)]; };
    struct Wall {
        bool across;
        int line, from, to;
    };
    std::vector<Wall> walls;

    // Feature counts follow the area: a side of 100 gives 62 blocks, 11 thick walls, 83 thin walls
    // and 6 corridors. The divisors also mean that a feature appears only when the side exceeds
    // its greatest length, so the random starts keep it inside the grid.
    const int area = side * side;
    // Solid blocks: houses, rocks.
    for (int i = 0; i < area / 160; ++i) {
        const int w = random.Between(2, 5), h = random.Between(2, 4);
        const int c0 = random.Below(side - w), r0 = random.Below(side - h);
        for (int r = r0; r < r0 + h; ++r)
            for (int c = c0; c < c0 + w; ++c)
                cell(c, r).kind = LayoutCell::kSolid;
    }
    // Thick walls with a door sector in the middle.
    for (int i = 0; i < area / 900; ++i) {
        const int length = random.Between(5, 9);
        const bool across = random.Below(2) == 0;
        const int a = random.Below(side - length), b = random.Below(side);
        const uint32_t object = uint32_t(random.Between(1, 15));
        for (int k = 0; k < length; ++k) {
            LayoutCell& target = across ? cell(a + k, b) : cell(b, a + k);
            target = k == length / 2 ? LayoutCell{LayoutCell::kGoverned, object, 0} : LayoutCell{LayoutCell::kSolid};
        }
    }
    // Thin walls with open ends.
    for (int i = 0; i < area / 120; ++i) {
        const int length = random.Between(3, 10);
        walls.push_back({random.Below(2) == 0, random.Between(1, side - 1), 0, 0});
        walls.back().from = random.Below(side - length);
        walls.back().to = walls.back().from + length;
    }
    // Corridors: two parallel walls two cells apart, open at both ends.
    for (int i = 0; i < area / 1500; ++i) {
        const int length = random.Between(8, 16);
        const bool across = random.Below(2) == 0;
        // The line stops at side - 3 so that the second wall, two lines further on, is still an
        // inner grid line.
        const int line = random.Between(1, side - 3), from = random.Below(side - length);
        walls.push_back({across, line, from, from + length});
        walls.push_back({across, line + 2, from, from + length});
    }

    SectorLayout layout(side, side, cellSize, cellSize);
    for (const Wall& w : walls) {
        if (w.across)
            layout.AddWallAcross(w.line, w.from, w.to);
        else
            layout.AddWallDown(w.line, w.from, w.to);
    }
    layout.FillFromCells([&](int c, int r) { return cell(c, r); }, 3);
    return layout;
}

} // namespace

SectorLayout MakeGeneratedLevel(uint32_t seed, int targetSectors, int cellSize)
{
    // The first guess allows five cells per sector: 500 sectors give a side of 50.
    int side = std::max(8, int(std::sqrt(double(targetSectors) * 5.0)));
    for (int attempt = 0; attempt < 3; ++attempt) {
        SectorLayout layout = GenerateLevel(seed, side, cellSize);
        const int count = layout.SectorCount();
        // A count within 5 percent of the target is accepted; the third try is returned whatever
        // its count.
        if (attempt == 2 || std::abs(count - targetSectors) * 20 <= targetSectors)
            return layout;
        // The count grows roughly with the area, so the side is scaled by the square root of the
        // ratio: 470 sectors instead of 500 turn a side of 50 into 52. The inner max prevents a
        // division by zero.
        side = std::max(8, int(std::lround(side * std::sqrt(double(targetSectors) / std::max(count, 1)))));
    }
    return GenerateLevel(seed, side, cellSize);
}

// ---- levels from map cells -----------------------------------------------------------------------

LayoutCell LayoutCellFromMapWord(uint32_t cellWord, uint32_t objectKind)
{
    // The word 0x4050 holds object 5 with the blocked bit set; with kind 0 it becomes a cell
    // governed by object 5 that carries kMpsPassage.
    const uint32_t object = (cellWord >> 4) & 0x3FF;
    const bool blocked = (cellWord & 0x4000) != 0;
    if (object == 0)
        return blocked ? LayoutCell{LayoutCell::kSolid} : LayoutCell{};
    switch (objectKind) {
    case 1:
    case 6:
        return LayoutCell{LayoutCell::kSolid};
    case 0:
    case 5:
    case 9:
        return LayoutCell{LayoutCell::kGoverned, object, blocked ? kMpsPassage : 0};
    // The remaining kinds leave the cell open even when its blocked bit is set.
    default:
        return LayoutCell{};
    }
}

SectorLayout LayoutFromMapCells(int cols, int rows, int cellWidth, int cellHeight,
                                const std::vector<uint32_t>& cellWords, const std::vector<uint32_t>& objectKinds,
                                int maxSpan)
{
    // Too few words give an empty layout, since the callback below reads one word per cell without
    // a check.
    if (cols < 0 || rows < 0 || cellWords.size() < size_t(cols) * size_t(rows))
        return SectorLayout(0, 0, cellWidth, cellHeight);
    SectorLayout layout(cols, rows, cellWidth, cellHeight);
    layout.FillFromCells(
        [&](int c, int r) {
            const uint32_t word = cellWords[size_t(r) * size_t(cols) + size_t(c)];
            const uint32_t object = (word >> 4) & 0x3FF;
            return LayoutCellFromMapWord(word, object < objectKinds.size() ? objectKinds[object] : 0);
        },
        maxSpan);
    return layout;
}

SectorLayout LayoutFromMap(const mapkit::MapFile& map, int maxSpan)
{
    std::vector<uint32_t> kinds{0}; // the reserved entry 0
    // The reserved entry shifts the list by one, so map.objects[0] is object 1 in the cell words.
    // Flags of 0x18 give kind 6.
    for (const mapkit::Object& object : map.objects)
        kinds.push_back((object.flags & 0x3C) >> 2);
    std::vector<uint32_t> cells = map.cells;
    cells.resize(size_t(map.cols) * size_t(map.rows), 0); // missing words are 0, as the map writer stores them
    return LayoutFromMapCells(int(map.cols), int(map.rows), int(map.cellWidth), int(map.cellHeight), cells, kinds,
                              maxSpan);
}
