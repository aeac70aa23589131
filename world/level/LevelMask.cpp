#include "world/level/LevelMask.h"

#include <algorithm>
#include <cstring>
#include <new>

int LevelMask::CellsFor(int scenePixels)
{
    if (scenePixels <= 0)
        return 0;
    return static_cast<int>((int64_t(scenePixels) + kCellSize - 1) / kCellSize);
}

bool LevelMask::Create(int width, int height)
{
    Free();
    if (width < 0 || height < 0 || int64_t(width) * height > kMaxCells)
        return false;
    const size_t size = size_t(width) * size_t(height);
    std::unique_ptr<uint8_t[]> cells(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!cells)
        return false;
    std::memset(cells.get(), kUnseen, size);
    _cells = std::move(cells);
    _width = width;
    _height = height;
    return true;
}

void LevelMask::Free()
{
    _cells.reset();
    _width = 0;
    _height = 0;
}

uint8_t LevelMask::Cell(int column, int row) const
{
    if (!_cells || column < 0 || row < 0 || column >= _width || row >= _height)
        return 0;
    return _cells[size_t(row) * size_t(_width) + size_t(column)];
}

void LevelMask::RevealAround(int x, int y)
{
    // Truncating division: positions just left of or above the scene still
    // fall into the first column or row.
    const int cx = x / kCellSize;
    const int cy = y / kCellSize;
    if (!_cells || cx < 0 || cy < 0 || cx >= _width || cy >= _height)
        return;
    uint8_t& centre = _cells[size_t(cy) * size_t(_width) + size_t(cx)];
    if (centre & kVisited)
        return;
    centre |= kVisited;
    const int top = std::max(cy - kRevealHalfHeight, 0);
    const int bottom = std::min(cy + kRevealHalfHeight, _height - 1);
    const int left = std::max(cx - kRevealHalfWidth, 0);
    const int right = std::min(cx + kRevealHalfWidth, _width - 1);
    for (int row = top; row <= bottom; ++row) {
        uint8_t* line = &_cells[size_t(row) * size_t(_width)];
        const bool edgeRow = row == cy - kRevealHalfHeight || row == cy + kRevealHalfHeight;
        for (int col = left; col <= right; ++col) {
            const bool edge = edgeRow || col == cx - kRevealHalfWidth || col == cx + kRevealHalfWidth;
            const uint8_t darkness = edge ? kRevealEdge : 0;
            if (darkness < (line[col] & kDarknessBits))
                line[col] = static_cast<uint8_t>((line[col] & ~kDarknessBits) | darkness);
        }
    }
}
