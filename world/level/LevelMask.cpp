/*
 * Sizes, allocates and updates the level map's cell bytes. No state is kept here: the caller holds
 * the buffer and must pass RevealAround the same width and height it gave Create, since they bound
 * the writes.
 */
#include "world/level/LevelMask.h"

#include <algorithm>
#include <cstring>
#include <new>

int LevelMask::CellsFor(int scenePixels)
{
    if (scenePixels <= 0)
        return 0;
    // Rounds up in 64 bits, so a size near the int limit cannot overflow: 101 pixels give 150 / 50
    // = 3 cells.
    return static_cast<int>((int64_t(scenePixels) + kCellSize - 1) / kCellSize);
}

uint8_t* LevelMask::Create(int width, int height)
{
    if (width < 0 || height < 0 || int64_t(width) * height > kMaxCells)
        return nullptr;
    const size_t size = size_t(width) * size_t(height);
    // At least one byte is allocated, so an empty mask is not mistaken for a refusal.
    uint8_t* mask = new (std::nothrow) uint8_t[size > 0 ? size : 1];
    if (mask != nullptr)
        std::memset(mask, kUnseen, size);
    return mask;
}

void LevelMask::RevealAround(uint8_t* npMask, int width, int height, int x, int y)
{
    // Truncating division: positions just left of or above the scene still
    // fall into the first column or row.
    const int cx = x / kCellSize;
    const int cy = y / kCellSize;
    if (npMask == nullptr || cx < 0 || cy < 0 || cx >= width || cy >= height)
        return;
    uint8_t& centre = npMask[size_t(cy) * size_t(width) + size_t(cx)];
    if (centre & kVisited)
        return;
    centre |= kVisited;
    const int top = std::max(cy - kRevealHalfHeight, 0);
    const int bottom = std::min(cy + kRevealHalfHeight, height - 1);
    const int left = std::max(cx - kRevealHalfWidth, 0);
    const int right = std::min(cx + kRevealHalfWidth, width - 1);
    for (int row = top; row <= bottom; ++row) {
        uint8_t* line = &npMask[size_t(row) * size_t(width)];
        // The border is measured from the unclamped window: with cx = 3 it lies at column -9, so
        // column 0 is cleared fully.
        const bool edgeRow = row == cy - kRevealHalfHeight || row == cy + kRevealHalfHeight;
        for (int col = left; col <= right; ++col) {
            const bool edge = edgeRow || col == cx - kRevealHalfWidth || col == cx + kRevealHalfWidth;
            const uint8_t darkness = edge ? kRevealEdge : 0;
            if (darkness < (line[col] & kDarknessBits))
                line[col] = static_cast<uint8_t>((line[col] & ~kDarknessBits) | darkness);
        }
    }
}
