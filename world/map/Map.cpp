// The map's grid: construction, cell fields, resizing and shifting, height
// interpolation, the blocking and sight rules and the debug view.
#include "world/map/Map.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/Report.h"
#include "render/device/SpriteDraw.h"
#include "world/map/PolyAreaIndex.h"

// Keeps a level's ground as a grid of 32-bit cell words, each packing a ground type, an object
// index, a height, an area field and flag bits. Init turns a pixel size into columns and rows and
// allocates the words; the setters then replace single fields under masks, and resizing or
// shifting moves whole words. An object index in a cell points into the objects array, so blocking
// and sight depend on both the word and that object's current state. A null cells pointer means
// there is no grid, whatever cols and rows say, which is why the code here tests it before
// touching a word.
Map::Map()
    : cols(0), rows(0), cellWidth(1), cellHeight(1), cells(nullptr), soundAreas(1), objects(1), spawns(1), items(1),
      traps(1), scripts(1), polyAreas(1), displayMode(0), nextPolyAreaId(0), _cellBlock(nullptr)
{
    ResetObjectZero();
}

Map::~Map()
{
    // Clear leaves entry 0 of objects and the other arrays' storage in place, so each array is
    // still freed below.
    Clear();
    soundAreas.Free();
    objects.Free();
    spawns.Free();
    items.Free();
    traps.Free();
    scripts.Free();
    polyAreas.Free();
}

// Hands back the link it replaces, so a caller can install one for a while and then put the old
// one back. Neither link is deleted here.
MapGameLink* Map::SetGameLink(MapGameLink* npLink)
{
    MapGameLink* old = s_link;
    s_link = npLink;
    return old;
}

// Entry 0 stands for no object: an unnamed closed door (flags 1) in state
// 0x4000 without trap, parts or points.
void Map::ResetObjectZero()
{
    if (objects.count == 0) {
        // If the array cannot grow it stays empty. Blocking checks still work for cells without an
        // object, because they handle index 0 without reading the array.
        if (!objects.Grow(1))
            return;
        objects.count = 1;
    }
    IAObj blank;
    blank.flags = 1;
    blank.state = IAObj::kOpen;
    blank.map = this;
    objects.data[0] = std::move(blank);
}

// Back to the constructed state (the grid size and cell size included).
void Map::Reset()
{
    Clear();
    objects.Free();
    spawns.Free();
    items.Free();
    traps.Free();
    scripts.Free();
    cols = rows = 0;
    cellWidth = cellHeight = 1;
    displayMode = 0;
    nextPolyAreaId = 0;
    // Must follow objects.Free, which dropped entry 0 together with the real objects.
    ResetObjectZero();
}

// Drops the grid, the polygon areas, the sound areas and the objects after entry 0. Spawns, items,
// traps and scripts stay, as do cols, rows and the cell size; Reset handles those. Init calls this
// too, so sizing a map anew also loses its objects.
bool Map::Clear()
{
    FreePolyAreas();
    FreeCells();
    if (objects.count > 1)
        objects.RemoveRange(1, objects.constructed - 1);
    soundAreas.Free();
    return true;
}

// Both pointers are nulled so that a second call, or a Clear before the destructor, frees nothing
// twice.
void Map::FreeCells()
{
    std::free(cells);
    std::free(_cellBlock);
    cells = nullptr;
    _cellBlock = nullptr;
}

// Builds a zeroed grid from the current cols and rows: one block holds the words row after row,
// and a table of row pointers makes cells[row][col] work. Both allocations must succeed before the
// old grid is freed. Callers set cols and rows first.
bool Map::AllocateCells()
{
    if (rows > kMaxRows)
        return false;
    // The product is taken in 64 bits, since two 32-bit counts can overflow 32 bits; the next test
    // then guards the size in bytes.
    const uint64_t words = static_cast<uint64_t>(rows) * cols;
    if (words > SIZE_MAX / sizeof(uint32_t))
        return false;
    // At least one element is requested, because malloc may return null for zero bytes and that
    // would be taken for a failure.
    uint32_t** rowPointers = static_cast<uint32_t**>(std::malloc((rows ? rows : 1) * sizeof(uint32_t*)));
    uint32_t* block = static_cast<uint32_t*>(std::calloc(words ? static_cast<size_t>(words) : 1, sizeof(uint32_t)));
    if (!rowPointers || !block) {
        std::free(rowPointers);
        std::free(block);
        return false;
    }
    FreeCells();
    for (uint32_t r = 0; r < rows; ++r)
        rowPointers[r] = block + static_cast<size_t>(r) * cols;
    cells = rowPointers;
    _cellBlock = block;
    return true;
}

// Takes the map size in pixels and rounds up, so a partly covered cell still counts: width 100
// with 32-pixel cells gives (100 + 31) / 32 = 4 columns. A zero size or too many rows is refused
// before anything changes. If the allocation fails, the old contents are already gone and cells
// stays null.
bool Map::Init(uint32_t width, uint32_t height, uint32_t cellW, uint32_t cellH)
{
    if (!width || !height || !cellW || !cellH)
        return false;
    const uint64_t newCols = (static_cast<uint64_t>(width) + cellW - 1) / cellW;
    const uint64_t newRows = (static_cast<uint64_t>(height) + cellH - 1) / cellH;
    if (newRows > kMaxRows)
        return false;
    Clear();
    cols = static_cast<uint32_t>(newCols);
    rows = static_cast<uint32_t>(newRows);
    cellWidth = cellW;
    cellHeight = cellH;
    return AllocateCells();
}

void Map::PixelToCell(uint32_t x, uint32_t y, uint32_t* npCol, uint32_t* npRow) const
{
    *npCol = cellWidth ? x / cellWidth : 0;
    *npRow = cellHeight ? y / cellHeight : 0;
}

uint32_t Map::GetCellAt(int x, int y) const
{
    uint32_t col = 0, row = 0;
    PixelToCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), &col, &row);
    return GetCell(col, row);
}

// ---- cell fields ---------------------------------------------------------------------

void Map::SetGroundType(uint32_t col, uint32_t row, uint32_t type)
{
    if (cells && col < cols && row < rows)
        cells[row][col] = (cells[row][col] & ~kGroundMask) | (type & kGroundMask);
}

// The bit is passed in its place in the word, not as 0 or 1: a value containing kBlocked sets the
// flag, one without it clears the flag, and other bits are ignored. The two setters below work the
// same way with their own flags.
void Map::SetBlockedBit(uint32_t col, uint32_t row, uint32_t bit)
{
    if (cells && col < cols && row < rows)
        cells[row][col] = (cells[row][col] & ~kBlocked) | (bit & kBlocked);
}

void Map::SetSeeThroughBit(uint32_t col, uint32_t row, uint32_t bit)
{
    if (cells && col < cols && row < rows)
        cells[row][col] = (cells[row][col] & ~kSeeThrough) | (bit & kSeeThrough);
}

void Map::SetCrossableBit(uint32_t col, uint32_t row, uint32_t bit)
{
    if (cells && col < cols && row < rows)
        cells[row][col] = (cells[row][col] & ~kCrossable) | (bit & kCrossable);
}

void Map::SetGroundTypeAt(int x, int y, uint32_t type)
{
    uint32_t col = 0, row = 0;
    // A negative coordinate becomes a huge unsigned one: -1 with 32-pixel cells gives column
    // 134217727, which the bounds check in SetGroundType rejects on a grid of ordinary size.
    PixelToCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), &col, &row);
    SetGroundType(col, row, type);
}

// Turns a set of kSelect flags into the word bits they cover. Flags can be combined; selector 0
// gives an empty mask, with which the callers leave each word as it was.
uint32_t Map::CellFieldMask(uint32_t selector)
{
    uint32_t mask = 0;
    if (selector & kSelectGround)
        mask |= kGroundMask;
    if (selector & kSelectObject)
        mask |= kObjectMask;
    if (selector & kSelectBlocked)
        mask |= kBlocked;
    if (selector & kSelectSeeThrough)
        mask |= kSeeThrough;
    if (selector & kSelectHeight)
        mask |= kHeightMask;
    if (selector & kSelectCrossable)
        mask |= kCrossable;
    if (selector & kSelectArea)
        mask |= kAreaMask;
    return mask;
}

// The value is laid out like a cell word, so a height must already be shifted by kHeightShift.
// Bits outside the selected fields are ignored, and a pixel outside the grid changes nothing.
void Map::SetCellFieldsAt(int x, int y, uint32_t value, uint32_t selector)
{
    uint32_t col = 0, row = 0;
    PixelToCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), &col, &row);
    if (!cells || col >= cols || row >= rows)
        return;
    const uint32_t mask = CellFieldMask(selector);
    cells[row][col] = (cells[row][col] & ~mask) | (value & mask);
}

void Map::FillCellFields(uint32_t value, uint32_t selector)
{
    if (!cells)
        return;
    // The object field is taken out even when selected, so a fill cannot change which object a
    // cell refers to.
    const uint32_t mask = CellFieldMask(selector) & ~kObjectMask;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            cells[r][c] = (cells[r][c] & ~mask) | (value & mask);
}

// Replaces everything but the ground type, including the object index and the height, unlike
// FillCellFields, which spares the object index.
void Map::FillUpperCellBits(uint32_t value)
{
    if (!cells)
        return;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            cells[r][c] = (cells[r][c] & kGroundMask) | (value & ~kGroundMask);
}

void Map::MakeOpenCellAt(int x, int y)
{
    uint32_t col = 0, row = 0;
    PixelToCell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), &col, &row);
    // The whole word is overwritten: ground type, object index, height and area all become 0, and
    // the blocked flag is cleared.
    if (cells && col < cols && row < rows)
        cells[row][col] = kSeeThrough;
}

// ---- resizing and shifting -------------------------------------------------------------

bool Map::ResizeCells(uint32_t newCols, uint32_t newRows)
{
    if (!cells || newRows > kMaxRows)
        return false;
    const uint64_t words = static_cast<uint64_t>(newRows) * newCols;
    if (words > SIZE_MAX / sizeof(uint32_t))
        return false;
    uint32_t** rowPointers = static_cast<uint32_t**>(std::malloc((newRows ? newRows : 1) * sizeof(uint32_t*)));
    uint32_t* block = static_cast<uint32_t*>(std::calloc(words ? static_cast<size_t>(words) : 1, sizeof(uint32_t)));
    if (!rowPointers || !block) {
        std::free(rowPointers);
        std::free(block);
        return false;
    }
    for (uint32_t r = 0; r < newRows; ++r)
        rowPointers[r] = block + static_cast<size_t>(r) * newCols;
    const uint32_t keepRows = rows < newRows ? rows : newRows;
    const uint32_t keepCols = cols < newCols ? cols : newCols;
    for (uint32_t r = 0; r < keepRows; ++r)
        std::memcpy(rowPointers[r], cells[r], static_cast<size_t>(keepCols) * sizeof(uint32_t));
    FreeCells();
    cells = rowPointers;
    _cellBlock = block;
    cols = newCols;
    rows = newRows;
    return true;
}

// Moves the words by whole cells, right and down for positive values, and zeroes the cells
// uncovered; words pushed over an edge are lost. Only the grid moves, not the positions kept in
// objects or areas.
bool Map::ShiftCells(int dx, int dy)
{
    if (!cells)
        return false;
    // Widened before negating, because the negative of the smallest int does not fit in an int.
    const int64_t adx = dx < 0 ? -static_cast<int64_t>(dx) : dx;
    const int64_t ady = dy < 0 ? -static_cast<int64_t>(dy) : dy;
    // Nothing of the old grid would remain, so it is simply zeroed. This also ensures that kept,
    // below, is at least 1.
    if (adx >= cols || ady >= rows) {
        for (uint32_t r = 0; r < rows; ++r)
            std::memset(cells[r], 0, static_cast<size_t>(cols) * sizeof(uint32_t));
        return true;
    }
    // With 10 columns and dx = 3, columns 0 to 6 land on 3 to 9 and columns 0 to 2 are zeroed.
    // With dx = -3, columns 3 to 9 land on 0 to 6 and 7 to 9 are zeroed.
    const uint32_t kept = cols - static_cast<uint32_t>(adx);
    const uint32_t from = dx < 0 ? static_cast<uint32_t>(adx) : 0; // source column of the kept part
    const uint32_t to = dx > 0 ? static_cast<uint32_t>(adx) : 0;   // its destination column
    // Destination row r takes source row r - dy; walk so that no source row
    // is overwritten before it is read.
    auto shiftRow = [&](uint32_t r) {
        const int64_t source = static_cast<int64_t>(r) - dy;
        uint32_t* row = cells[r];
        if (source < 0 || source >= rows) {
            std::memset(row, 0, static_cast<size_t>(cols) * sizeof(uint32_t));
            return;
        }
        // With dy = 0 source and destination are the same row and may overlap, hence memmove. The
        // zeroing has to come after it, or it would wipe words still to be moved.
        std::memmove(row + to, cells[source] + from, static_cast<size_t>(kept) * sizeof(uint32_t));
        if (dx > 0)
            std::memset(row, 0, static_cast<size_t>(adx) * sizeof(uint32_t));
        else if (dx < 0)
            std::memset(row + kept, 0, static_cast<size_t>(adx) * sizeof(uint32_t));
    };
    // For dy = 2, row 4 takes row 2, so row 4 must be written before row 2 receives row 0. Going
    // bottom up ensures that; an upward shift needs the opposite order.
    if (dy > 0) {
        for (uint32_t r = rows; r-- > 0;)
            shiftRow(r);
    } else {
        for (uint32_t r = 0; r < rows; ++r)
            shiftRow(r);
    }
    return true;
}

// ---- heights ----------------------------------------------------------------------------

// Heights sit at cell centres. Between four centres the height is the
// bilinear mix of theirs; beyond the first or last row or column of centres
// only that row or column counts.
int Map::GetHeightAt(int x, int y) const
{
    if (!cells || !cols || !rows || !cellWidth || !cellHeight)
        return 0;
    const int64_t w = cellWidth;
    const int64_t h = cellHeight;
    // Measured from the centre of the first cell, so a / w is the centre at or left of x and a % w
    // the distance past it. With 32-pixel cells, x = 40 gives a = 24, column 0, fa = 24;
    // neighbouring heights 10 and 50 then mix to (8 * 10 + 24 * 50) / 32 = 40.
    const int64_t a = static_cast<int64_t>(x) - w / 2;
    const int64_t b = static_cast<int64_t>(y) - h / 2;
    const int64_t col = a / w;
    const int64_t row = b / h;
    const int64_t fa = a % w;
    const int64_t fb = b % h;

    uint32_t c0 = 0;
    bool across = false;
    // The sign of a is tested rather than col, because division truncates towards zero: a = -5
    // also gives column 0, but with a negative remainder that would spoil the weights.
    if (a < 0)
        c0 = 0;
    else if (col + 1 >= cols)
        c0 = cols - 1;
    else {
        c0 = static_cast<uint32_t>(col);
        across = true;
    }
    uint32_t r0 = 0;
    bool down = false;
    if (b < 0)
        r0 = 0;
    else if (row + 1 >= rows)
        r0 = rows - 1;
    else {
        r0 = static_cast<uint32_t>(row);
        down = true;
    }

    auto height = [this](uint32_t c, uint32_t r) -> int64_t { return (cells[r][c] & kHeightMask) >> kHeightShift; };
    if (across && down) {
        const int64_t top = (w - fa) * height(c0, r0) + fa * height(c0 + 1, r0);
        const int64_t bottom = (w - fa) * height(c0, r0 + 1) + fa * height(c0 + 1, r0 + 1);
        if (w <= 0xFFFF && h <= 0xFFFF) // the usual cell sizes: 64 bits hold the mix
            return static_cast<int>((top * (h - fb) + bottom * fb) / (w * h));
        // Cells may be up to 2^32 pixels wide: the mix needs more than 64 bits.
        const __int128 mixed = static_cast<__int128>(top) * (h - fb) + static_cast<__int128>(bottom) * fb;
        return static_cast<int>(mixed / (static_cast<__int128>(w) * h));
    }
    if (across)
        return static_cast<int>(((w - fa) * height(c0, r0) + fa * height(c0 + 1, r0)) / w);
    if (down)
        return static_cast<int>(((h - fb) * height(c0, r0) + fb * height(c0, r0 + 1)) / h);
    return static_cast<int>(height(c0, r0));
}

// ---- blocking and sight ---------------------------------------------------------------------

bool Map::IsCellBlocked(uint32_t col, uint32_t row, uint32_t exemptionMask) const
{
    if (!cells || col >= cols || row >= rows)
        return true;
    const uint32_t word = cells[row][col];
    const bool exempt = (word & exemptionMask) != 0;
    const uint32_t index = (word & kObjectMask) >> kObjectShift;
    if (index == 0)
        return (word & kBlocked) && !exempt;
    if (index >= objects.count) {
        Report("Too large door/falling bridge index in map");
        return false;
    }
    const IAObj& object = objects.data[index];
    const bool s = (object.state & IAObj::kOpen) != 0;
    const bool c = (word & kBlocked) != 0;
    switch (object.GetKind()) {
    case IAObj::kChest:
    case IAObj::kBlocker:
        return true;
    case IAObj::kDangerField:
        return false;
    // The cell's blocked flag selects the object state in which the cell blocks. A door cell
    // without the flag blocks while kOpen is clear, one with it blocks while kOpen is set. Barrels
    // are the reverse, and a falling bridge blocks only where both are set.
    case IAObj::kDoor:
        return !exempt && s == c;
    case IAObj::kBarrel:
        return !exempt && s != c;
    case IAObj::kFallingBridge:
        return s && c && !exempt;
    default:
        Report("Incorrect door/falling bridge index in map");
        return false;
    }
}

bool Map::IsCellSightClear(uint32_t col, uint32_t row) const
{
    if (!cells || col >= cols || row >= rows)
        return false;
    const uint32_t word = cells[row][col];
    if (word & kSeeThrough)
        return true;
    // Without an object, a cell lacking kSeeThrough stops sight even if it can be walked on. With
    // one, sight follows blocking, so a door cell without the blocked flag clears once kOpen is
    // set.
    if ((word & kObjectMask) == 0)
        return false;
    return !IsCellBlocked(col, row, 0);
}

// ---- debug view ------------------------------------------------------------------------------

void Map::SetDisplayMode(int mode)
{
    if (mode == -1)
        displayMode = displayMode >= kDisplayModes - 1 ? 0 : displayMode + 1;
    else if (mode == -2)
        displayMode = displayMode <= 0 ? kDisplayModes - 1 : displayMode - 1;
    else if (mode >= 0 && mode < kDisplayModes)
        displayMode = mode;
}

namespace {

DWORD CellColour(uint32_t word, int mode)
{
    const uint32_t ground = word & Map::kGroundMask;
    switch (mode) {
    case 0:
        // The order sets the priority: ground type 0 hides the other marks, and a blocked cell
        // shows as blocked even when it holds an object.
        if (ground == 0)
            return 0x01004400;
        if (word & Map::kBlocked)
            return 0x01770000;
        if (word & Map::kObjectMask)
            return 0x01CC00CC;
        if (word & Map::kSeeThrough)
            return 0x01444444;
        return 0x010000CC;
    case 1: {
        const uint32_t h = (word & Map::kHeightMask) >> Map::kHeightShift;
        // Green rises up to height 127, then stays full while blue rises: height 100 gives
        // 0x0100C800 and height 200 gives 0x0100FF90.
        if (h >= 128)
            return (h * 2 - 256) | 0x0100FF00;
        return h * 512 + 0x01000000;
    }
    case 2:
        if (word & Map::kCrossable)
            return (word & Map::kBlocked) ? 0x0100CC00 : 0x010000CC;
        return 0x01770000;
    case 3:
        return (word & Map::kSeeThrough) ? 0x010000CC : 0x01770000;
    default: {
        static const DWORD byGround[6] = {0x00100000, 0x0100FF00, 0x01DD7700, 0x01CCCCCC, 0x01FFFF00, 0x010000FF};
        return ground < 6 ? byGround[ground] : 0x01FF0000;
    }
    }
}

} // namespace

// Outlines the cells in the map rectangle left..right, top..bottom, with its top-left corner drawn
// at screenX, screenY. Left and top should not be negative: as unsigned numbers they would start
// the loops past the end of an ordinary grid.
void Map::Display(int left, int top, int right, int bottom, int screenX, int screenY) const
{
    if (!cellWidth || !cellHeight || !cols || !rows || !cells)
        return;
    const uint32_t w = cellWidth;
    const uint32_t h = cellHeight;
    const uint32_t firstCol = static_cast<uint32_t>(left) / w;
    const uint32_t firstRow = static_cast<uint32_t>(top) / h;
    // The 2 covers a partial cell at each side. With 32-pixel cells, left 31 and right 130 span
    // 100 pixels: 100 / 32 = 3, so the end is 5 and columns 0 to 4 are drawn, the last holding
    // pixel 130.
    uint64_t endCol = static_cast<uint64_t>(static_cast<uint32_t>(right - left + 1) / w) + firstCol + 2;
    uint64_t endRow = static_cast<uint64_t>(static_cast<uint32_t>(bottom - top + 1) / h) + firstRow + 2;
    if (endCol > cols)
        endCol = cols;
    if (endRow > rows)
        endRow = rows;
    if (FAILED(BeginDrawLinesD3D8())) {
        Report("BeginDrawLinesD3D8() FAILED in Map::Display");
        return;
    }
    for (uint32_t r = firstRow; r < endRow; ++r) {
        for (uint32_t c = firstCol; c < endCol; ++c) {
            const DWORD colour = CellColour(cells[r][c], displayMode);
            // Signed 64-bit arithmetic, because a cell cut by the left edge starts at a negative
            // offset: column 0 with left 31 begins at screenX - 31.
            const float x0 = static_cast<float>(static_cast<int64_t>(c) * w + screenX - left);
            const float y0 = static_cast<float>(static_cast<int64_t>(r) * h + screenY - top);
            const float x1 = x0 + static_cast<float>(w) - 1.0f;
            const float y1 = y0 + static_cast<float>(h) - 1.0f;
            DrawLineD3D8(x0, y0, x1, y0, colour);
            DrawLineD3D8(x1, y0, x1, y1, colour);
            DrawLineD3D8(x1, y1, x0, y1, colour);
            DrawLineD3D8(x0, y1, x0, y0, colour);
        }
    }
    EndDrawLinesD3D8();
}
