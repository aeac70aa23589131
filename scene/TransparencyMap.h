// TransparencyMap: a grid of 16-bit cells laid over a picture or a scene node.
// An animation's map carries transparency codes (value >> 13) with a 13-bit
// number; a scene node's tile grid carries, per cell, the index of the front
// sprite before which a movable standing there is drawn. 0xFFFF is "none";
// lookups outside the grid answer -1 (0xFFFF as 16 bits).
#pragma once

#include <cstdint>

class SerialReader;
class SerialWriter;

class TransparencyMap {
public:
    TransparencyMap() = default;
    TransparencyMap(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight);
    ~TransparencyMap();
    TransparencyMap(const TransparencyMap&) = delete;
    TransparencyMap& operator=(const TransparencyMap&) = delete;

    bool Create(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight);
    void Clear();

    int16_t GetCell(int column, int row) const;
    bool SetCell(int column, int row, uint16_t value);
    int16_t GetAtPixel(int x, int y) const;
    int16_t GetCellAtPixel(int x, int y) const;
    bool SetAtPixel(uint32_t x, uint32_t y, uint16_t value);
    void Fill(uint16_t value);
    void Scale(float sx, float sy);
    TransparencyMap* Clone() const;
    int GetMemorySize() const { return 32 + 2 * cellCount; }

    // The packed record (version 0). A record with a zero size reads no cells
    // and still succeeds.
    bool Read(SerialReader& reader);
    bool Write(SerialWriter& writer) const;

    int32_t originColumn = 0, originRow = 0;
    uint32_t columns = 0, rows = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t cellCount = 0;
    uint16_t* cells = nullptr;
};
