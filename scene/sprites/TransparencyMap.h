// TransparencyMap: a grid of 16-bit cells laid over a picture or a scene node.
// An animation's map carries transparency codes (value >> 13) with a 13-bit
// number; a scene node's tile grid carries, per cell, the index of the front
// sprite before which a movable standing there is drawn. 0xFFFF is "none";
// lookups outside the grid answer -1 (0xFFFF as 16 bits).
#pragma once

#include <cstdint>

#include "platform/core/Types.h"

class SerialReader;
class SerialWriter;

class TransparencyMap {
public:
    TransparencyMap() = default;
    TransparencyMap(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight);
    // Reads a loose record from an LHFS handle: the untagged body when
    // bareBody is set, else the "M000" record.
    TransparencyMap(HANDLE file, bool bareBody);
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
    // The loose "M000" record (tag, origin, body) and the untagged body
    // (columns, rows, cell width, cell height, cells). Readers take an LHFS
    // handle, writers a disk file handle.
    bool ReadTmap(HANDLE file);
    bool WriteTmap(HANDLE file) const;
    bool ReadBody(HANDLE file);
    bool WriteBody(HANDLE file) const;

    // Outlines the cells under the view rectangle (left, top, right, bottom)
    // in the colour of their transparency code, shifted by (dx, dy); false
    // with a zero cell size or when no line batch can be opened.
    bool DebugDraw(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, int dx, int dy) const;

    int32_t originColumn = 0, originRow = 0;
    uint32_t columns = 0, rows = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t cellCount = 0;
    uint16_t* cells = nullptr;
};
