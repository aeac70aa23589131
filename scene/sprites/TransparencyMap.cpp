/*
 * Stores a row-major array of 16-bit cells and finds the cell of a pixel by dividing by the cell
 * size. Create is where a sized grid gets its array, and it sets the counts and cell size together
 * with it; the readers check their header, call Create and then fill the cells in order. Clear
 * frees the array and returns to the empty state, in which lookups answer -1 and writes are
 * refused. The origin is counted in cells, is left alone by Create, and among the lookups matters
 * only to GetCellAtPixel. The packed record and the loose "M000" record hold the same values, the
 * loose one as a tag and origin in front of a body that can also stand alone.
 */
#include "scene/sprites/TransparencyMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/Report.h"
#include "render/device/SpriteDraw.h"
#include "scene/LooseIO.h"
#include "scene/SerialIO.h"

namespace {

// Grids larger than this many cells are refused (a picture of 65536 x 65536
// pixels in 1-pixel cells would be 4 G cells).
constexpr uint64_t kMaxCells = uint64_t(1) << 26;

// Rounds towards minus infinity, where C++ division rounds towards zero: -5 / 16 gives 0,
// corrected to -1. Without this, pixels on both sides of zero would share cell 0. b must not be 0.
int FloorDiv(int a, int b)
{
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

// The result of Create is dropped; a refused size leaves the empty grid, which shows as null
// cells.
TransparencyMap::TransparencyMap(uint32_t width, uint32_t height, uint32_t cw, uint32_t ch)
{
    Create(width, height, cw, ch);
}

// The result of reading is dropped too: null cells afterwards mean either a failed read or a
// record with an empty grid.
TransparencyMap::TransparencyMap(HANDLE file, bool bareBody)
{
    if (bareBody)
        ReadBody(file);
    else
        ReadTmap(file);
}

TransparencyMap::~TransparencyMap() { Clear(); }

void TransparencyMap::Clear()
{
    delete[] cells;
    cells = nullptr;
    originColumn = originRow = 0;
    columns = rows = 0;
    cellWidth = cellHeight = 0;
    cellCount = 0;
}

bool TransparencyMap::Create(uint32_t width, uint32_t height, uint32_t cw, uint32_t ch)
{
    if (!width || !height || !cw || !ch || cw > 0x7FFFFFFF || ch > 0x7FFFFFFF)
        return false;
    // Rounds up so that a partial cell at the edge is still covered: 100 pixels in cells of 32
    // give 131 / 32 = 4 columns. The 64-bit sums and product can't wrap, and the cell limit also
    // keeps cellCount within 32 bits.
    const uint64_t cols = (uint64_t(width) + cw - 1) / cw;
    const uint64_t rws = (uint64_t(height) + ch - 1) / ch;
    if (cols * rws > kMaxCells)
        return false;
    // The new array starts zeroed and is obtained before the old one is freed, so a failed Create
    // leaves the existing grid usable.
    uint16_t* fresh = new (std::nothrow) uint16_t[size_t(cols * rws)]();
    if (!fresh)
        return false;
    delete[] cells;
    cells = fresh;
    columns = uint32_t(cols);
    rows = uint32_t(rws);
    cellWidth = int32_t(cw);
    cellHeight = int32_t(ch);
    cellCount = int32_t(cols * rws);
    return true;
}

// A stored 0xFFFF also comes back as -1, so callers can't tell it from a position outside. Values
// from 0x8000 up turn negative; convert to uint16_t before shifting out the code.
int16_t TransparencyMap::GetCell(int column, int row) const
{
    if (!cells || column < 0 || row < 0 || uint32_t(column) >= columns || uint32_t(row) >= rows)
        return -1;
    return int16_t(cells[size_t(row) * columns + uint32_t(column)]);
}

bool TransparencyMap::SetCell(int column, int row, uint16_t value)
{
    if (!cells || column < 0 || row < 0 || uint32_t(column) >= columns || uint32_t(row) >= rows)
        return false;
    cells[size_t(row) * columns + uint32_t(column)] = value;
    return true;
}

// Pixels count from the grid's own top-left corner; the origin is ignored, as in SetAtPixel.
int16_t TransparencyMap::GetAtPixel(int x, int y) const
{
    if (cellWidth <= 0 || cellHeight <= 0 || x < 0 || y < 0)
        return -1;
    if (int64_t(x) >= int64_t(cellWidth) * columns || int64_t(y) >= int64_t(cellHeight) * rows)
        return -1;
    return GetCell(x / cellWidth, y / cellHeight);
}

// Unlike GetAtPixel this subtracts the origin and clamps to the nearest edge cell. With 16-pixel
// cells and originColumn 2, x = 70 gives 4 - 2 = column 2, and x = -5 gives -1 - 2 = -3, clamped
// to column 0. The clamp needs at least one column and row, hence the early test.
int16_t TransparencyMap::GetCellAtPixel(int x, int y) const
{
    if (cellWidth <= 0 || cellHeight <= 0 || columns == 0 || rows == 0)
        return -1;
    int64_t column = int64_t(FloorDiv(x, cellWidth)) - originColumn;
    int64_t row = int64_t(FloorDiv(y, cellHeight)) - originRow;
    column = std::clamp<int64_t>(column, 0, int64_t(columns) - 1);
    row = std::clamp<int64_t>(row, 0, int64_t(rows) - 1);
    return GetCell(int(column), int(row));
}

bool TransparencyMap::SetAtPixel(uint32_t x, uint32_t y, uint16_t value)
{
    if (cellWidth <= 0 || cellHeight <= 0)
        return false;
    const uint32_t column = x / uint32_t(cellWidth), row = y / uint32_t(cellHeight);
    // Larger values would turn negative in the conversion to int.
    if (column > 0x7FFFFFFF || row > 0x7FFFFFFF)
        return false;
    return SetCell(int(column), int(row), value);
}

void TransparencyMap::Fill(uint16_t value)
{
    if (cells)
        std::fill_n(cells, size_t(cellCount), value);
}

// Only the cell size changes, rounded to the nearest pixel (15 x 0.5 gives 8); the cells and the
// origin, being counted in cells, stay valid. A size below half a pixel becomes 0, after which
// pixel lookups answer -1.
void TransparencyMap::Scale(float sx, float sy)
{
    cellWidth = int32_t(cellWidth * sx + 0.5f);
    cellHeight = int32_t(cellHeight * sy + 0.5f);
}

// The caller owns the copy. Fields are copied directly because Create would refuse a grid whose
// cell size was scaled to 0.
TransparencyMap* TransparencyMap::Clone() const
{
    auto* copy = new TransparencyMap;
    copy->originColumn = originColumn;
    copy->originRow = originRow;
    copy->columns = columns;
    copy->rows = rows;
    copy->cellWidth = cellWidth;
    copy->cellHeight = cellHeight;
    copy->cellCount = cellCount;
    if (cells && cellCount > 0) {
        copy->cells = new uint16_t[size_t(cellCount)];
        std::memcpy(copy->cells, cells, size_t(cellCount) * sizeof(uint16_t));
    }
    return copy;
}

bool TransparencyMap::Read(SerialReader& reader)
{
    int32_t version = 0;
    if (!serial::ReadI32(reader, version))
        return false;
    if (version != 0) {
        Report("Unknown version of transparency map");
        return false;
    }
    int32_t v[6] = {};
    for (int32_t& f : v)
        if (!serial::ReadI32(reader, f))
            return false;
    // The old grid is dropped only after the whole header has been read, so a record that ends
    // earlier leaves it intact.
    Clear();
    originColumn = v[0];
    originRow = v[1];
    const uint32_t cols = uint32_t(v[2]), rws = uint32_t(v[3]);
    const int32_t cw = v[4], ch = v[5];
    if (cols == 0 || rws == 0 || cw <= 0 || ch <= 0)
        return true; // an empty grid: no cells follow
    // Create takes pixel sizes as 32-bit values, so both products must fit. Its rounding then
    // returns the same counts: 5 columns of 16 make 80 pixels, and 95 / 16 is 5 again.
    if (uint64_t(cols) * uint64_t(rws) > kMaxCells || uint64_t(cols) * uint32_t(cw) > 0xFFFFFFFFull ||
        uint64_t(rws) * uint32_t(ch) > 0xFFFFFFFFull) {
        Report("ERROR: Transparency map too large");
        return false;
    }
    if (!Create(cols * uint32_t(cw), rws * uint32_t(ch), uint32_t(cw), uint32_t(ch)))
        return false;
    for (int32_t i = 0; i < cellCount; ++i) {
        if (!serial::ReadU16(reader, cells[i])) {
            // A partly read grid is not kept; the origin is reset along with it.
            Clear();
            return false;
        }
    }
    return true;
}

bool TransparencyMap::Write(SerialWriter& writer) const
{
    bool ok = serial::WriteI32(writer, 0);
    // The write stands before "&& ok", so later fields are still written after a failure;
    // WriteBody stops at the first one instead.
    for (int32_t v : {originColumn, originRow, int32_t(columns), int32_t(rows), cellWidth, cellHeight})
        ok = serial::WriteI32(writer, v) && ok;
    for (int32_t i = 0; i < cellCount; ++i)
        ok = serial::WriteU16(writer, cells[i]) && ok;
    return ok;
}

// ---- loose records -----------------------------------------------------------------------------------

bool TransparencyMap::ReadTmap(HANDLE file)
{
    char tag[4];
    if (!loose::ReadBytes(file, tag, 4) || tag[0] != 'M' || tag[1] != '0' || tag[2] != '0' || tag[3] != '0') {
        Report("Unknown version of TMAP file");
        return false;
    }
    int32_t column = 0, row = 0;
    if (!loose::ReadI32(file, column) || !loose::ReadI32(file, row))
        return false;
    if (!ReadBody(file))
        return false;
    // Set last, so that when the body's header can't be read the previous grid keeps its own
    // origin.
    originColumn = column;
    originRow = row;
    return true;
}

bool TransparencyMap::ReadBody(HANDLE file)
{
    int32_t v[4] = {};
    for (int32_t& f : v)
        if (!loose::ReadI32(file, f))
            return false;
    // The body carries no origin and Clear zeroes it, so the current one is saved and put back.
    const int32_t keepColumn = originColumn, keepRow = originRow;
    Clear();
    originColumn = keepColumn;
    originRow = keepRow;
    const uint32_t cols = uint32_t(v[0]), rws = uint32_t(v[1]);
    if (cols == 0 || rws == 0 || v[2] <= 0 || v[3] <= 0)
        return true; // an empty grid: no cells follow
    if (uint64_t(cols) * rws > kMaxCells || uint64_t(cols) * uint32_t(v[2]) > 0xFFFFFFFFull ||
        uint64_t(rws) * uint32_t(v[3]) > 0xFFFFFFFFull) {
        Report("ERROR: Transparency map too large");
        return false;
    }
    if (!Create(cols * uint32_t(v[2]), rws * uint32_t(v[3]), uint32_t(v[2]), uint32_t(v[3])))
        return false;
    for (int32_t i = 0; i < cellCount; ++i) {
        if (!loose::ReadU16(file, cells[i])) {
            Clear();
            return false;
        }
    }
    return true;
}

bool TransparencyMap::WriteTmap(HANDLE file) const
{
    return loose::WriteBytes(file, "M000", 4) && loose::WriteI32(file, originColumn) &&
           loose::WriteI32(file, originRow) && WriteBody(file);
}

// The order must match ReadBody. A cleared grid writes four zeros, which read back as an empty
// grid.
bool TransparencyMap::WriteBody(HANDLE file) const
{
    bool ok = loose::WriteI32(file, int32_t(columns)) && loose::WriteI32(file, int32_t(rows)) &&
              loose::WriteI32(file, cellWidth) && loose::WriteI32(file, cellHeight);
    for (int32_t i = 0; ok && i < cellCount; ++i)
        ok = loose::WriteU16(file, cells[i]);
    return ok;
}

// ---- debug drawing -----------------------------------------------------------------------------------

bool TransparencyMap::DebugDraw(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, int dx, int dy) const
{
    if (cellWidth <= 0 || cellHeight <= 0)
        return false;
    const uint32_t firstColumn = left / uint32_t(cellWidth), firstRow = top / uint32_t(cellHeight);
    // The 2 covers cells cut by both view edges. With cells of 32, left = 31 and right = 130, the
    // end is 0 + 100 / 32 + 2 = 5, and pixel 130 does lie in column 4. The limit to columns keeps
    // the index inside the array.
    const uint32_t endColumn =
        std::min<uint64_t>(columns, uint64_t(firstColumn) + (uint64_t(right) - left + 1) / uint32_t(cellWidth) + 2);
    const uint32_t endRow =
        std::min<uint64_t>(rows, uint64_t(firstRow) + (uint64_t(bottom) - top + 1) / uint32_t(cellHeight) + 2);
    if (FAILED(BeginDrawLinesD3D8()))
        return false;
    static const uint32_t kCodeColors[7] = {0x01FF294Au, 0x01FF3DEFu, 0x01FF3C0Fu, 0x01FF3B00u,
                                            0x01FF7888u, 0x01FF7708u, 0x01FF7600u};
    for (uint32_t row = firstRow; row < endRow; ++row) {
        for (uint32_t column = firstColumn; column < endColumn; ++column) {
            const uint16_t value = cells[size_t(row) * columns + column];
            const uint32_t code = value >> 13;
            // Codes 0 to 6 have fixed colours. Code 7 has none in the table, so its colour is
            // computed from the whole value: 0xE000 gives 0x01F8294A.
            const uint32_t color = code < 7 ? kCodeColors[code] : 0x01FF294Au - 8u * value;
            // Signed 64-bit arithmetic, because a cell cut by the view's left edge starts at a
            // negative position: column 0 with left = 31 and dx = 0 begins at -31.
            const float x0 = float(int64_t(column) * cellWidth + dx - int64_t(left));
            const float y0 = float(int64_t(row) * cellHeight + dy - int64_t(top));
            // One pixel less than the cell size, so neighbouring outlines lie side by side instead
            // of on top of each other.
            const float x1 = x0 + float(cellWidth - 1), y1 = y0 + float(cellHeight - 1);
            DrawLineD3D8(x0, y0, x1, y0, color);
            DrawLineD3D8(x1, y0, x1, y1, color);
            DrawLineD3D8(x1, y1, x0, y1, color);
            DrawLineD3D8(x0, y1, x0, y0, color);
        }
    }
    EndDrawLinesD3D8();
    return true;
}
