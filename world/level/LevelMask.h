// The level-map mask: one byte per cell of 50 x 50 scene pixels recording
// where the player has been and how much of the level map is revealed.
//
// In each byte bit 7 is set once the player has stood in the cell; the low
// five bits are the cell's darkness on the level map, 0 (clear) to 31
// (unseen); bits 5 and 6 are unused and kept. A new mask is all 31. The
// bytes lie row by row, as the level state file stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class LevelMask {
public:
    static constexpr int kCellSize = 50;          // scene pixels per cell side
    static constexpr uint8_t kVisited = 0x80;
    static constexpr uint8_t kDarknessBits = 0x1F;
    static constexpr uint8_t kUnseen = 31;
    static constexpr uint8_t kRevealEdge = 5;     // darkness left on the border of a reveal
    static constexpr int kRevealHalfWidth = 12;   // cells left and right of the centre
    static constexpr int kRevealHalfHeight = 8;   // cells above and below the centre
    // Larger masks are refused (a scene of about 400,000 x 400,000 pixels).
    static constexpr int64_t kMaxCells = int64_t(1) << 26;

    LevelMask() = default;
    LevelMask(const LevelMask&) = delete;
    LevelMask& operator=(const LevelMask&) = delete;

    // The size in cells that covers a scene of the given pixel size (0 for a
    // size of 0 or below).
    static int CellsFor(int scenePixels);

    // Makes a mask of width x height cells, all unseen, replacing the old
    // one. False, with the mask left empty, for a negative size, more than
    // kMaxCells cells or too little memory. A size of 0 is an empty mask.
    bool Create(int width, int height);
    // Create with the size that covers the scene.
    bool CreateForScene(int sceneWidth, int sceneHeight) { return Create(CellsFor(sceneWidth), CellsFor(sceneHeight)); }
    void Free();

    // Marks the cell holding the scene position as visited and clears the
    // map around it: darkness 0 inside a window of 25 x 17 cells centred on
    // it and at most kRevealEdge on the window's border; no cell gets darker.
    // Nothing outside the mask or when the cell was visited before.
    void RevealAround(int x, int y);

    int Width() const { return _width; }
    int Height() const { return _height; }
    size_t Size() const { return size_t(_width) * size_t(_height); }
    uint8_t* Cells() { return _cells.get(); }
    const uint8_t* Cells() const { return _cells.get(); }
    // The byte of a cell; 0 outside the mask.
    uint8_t Cell(int column, int row) const;

private:
    std::unique_ptr<uint8_t[]> _cells;
    int _width = 0;
    int _height = 0;
};
