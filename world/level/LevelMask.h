// The level-map mask: one byte per cell of 50 x 50 scene pixels recording
// where the player has been and how much of the level map is revealed.
//
// In each byte bit 7 is set once the player has stood in the cell; the low
// five bits are the cell's darkness on the level map, 0 (clear) to 31
// (unseen); bits 5 and 6 are unused and kept. A new mask is all 31. The
// bytes lie row by row (width x height), as the level state file stores
// them; the level owns them and frees them with delete[].
#pragma once

#include <cstddef>
#include <cstdint>

struct LevelMask {
    static constexpr int kCellSize = 50;          // scene pixels per cell side
    static constexpr uint8_t kVisited = 0x80;
    static constexpr uint8_t kDarknessBits = 0x1F;
    static constexpr uint8_t kUnseen = 31;
    static constexpr uint8_t kRevealEdge = 5;     // darkness left on the border of a reveal
    static constexpr int kRevealHalfWidth = 12;   // cells left and right of the centre
    static constexpr int kRevealHalfHeight = 8;   // cells above and below the centre
    // Larger masks are refused (a scene of about 400,000 x 400,000 pixels).
    static constexpr int64_t kMaxCells = int64_t(1) << 26;

    // The number of cells that covers a scene side of the given pixel size
    // (0 for a size of 0 or below).
    static int CellsFor(int scenePixels);

    // A new mask of width x height cells, all unseen, to be freed with
    // delete[]. Null for a negative size, more than kMaxCells cells or too
    // little memory; a size of 0 gives a valid mask without cells.
    static uint8_t* Create(int width, int height);

    // Marks the cell holding the scene position as visited and clears the
    // map around it: darkness 0 inside a window of 25 x 17 cells centred on
    // it and at most kRevealEdge on the window's border; no cell gets darker.
    // Nothing outside the mask or when the cell was visited before.
    static void RevealAround(uint8_t* npMask, int width, int height, int x, int y);
};
