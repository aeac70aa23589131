// Writer of ".mps" path-sector files: "MPSC", the sector count, then one
// record per sector (header word with the record length, the governing
// object and the passage flags; the corner indices; the vertices with their
// links). Fixtures can also write what readers must refuse: another magic, a
// lying count, a record length too short for its vertices, a stored vertex
// count that differs from the vertices given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Edge links.
constexpr uint32_t kMpsWall = 0;
constexpr uint32_t kMpsNoDetour = 0x40000000; // on a wall: the obstacle may not be walked around
constexpr uint32_t MpsPortal(uint32_t sector) { return 0x80000000u | sector; }

// Sector passage flags (header bits 30 and 31).
constexpr uint32_t kMpsMarked = 0x40000000;
constexpr uint32_t kMpsPassage = 0x80000000;

struct MpsVertex {
    int32_t x = 0, y = 0;
    uint32_t link = kMpsWall; // link of the edge from this vertex to the next
};

struct MpsSector {
    uint32_t object = 0;       // governing map object (14 bits), 0 none
    uint32_t passageFlags = 0; // kMpsMarked, kMpsPassage
    int32_t tr = 0, br = 0, bl = 0;
    std::vector<MpsVertex> vertices;

    // Fixture controls: the stored vertex count and record length when they
    // must differ from the vertices, and bytes of padding after the vertices.
    std::optional<int32_t> storedCount;
    std::optional<uint32_t> storedLength;
    uint32_t padding = 0;

    int32_t Left() const { return vertices.empty() ? 0 : vertices[0].x; }
    int32_t Top() const { return vertices.empty() ? 0 : vertices[0].y; }
    int32_t Right() const { return vertices.empty() ? 0 : vertices[size_t(tr)].x; }
    int32_t Bottom() const { return vertices.empty() ? 0 : vertices[size_t(br)].y; }
};

// A rectangle with one edge per side (links of the top, right, bottom and
// left edges).
MpsSector MpsRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t topLink = kMpsWall,
                       uint32_t rightLink = kMpsWall, uint32_t bottomLink = kMpsWall, uint32_t leftLink = kMpsWall);

class MpsWriter {
public:
    std::vector<MpsSector> sectors;
    std::string magic = "MPSC";
    std::optional<int32_t> storedCount; // the number of sectors when not set

    std::vector<uint8_t> Bytes() const;
    bool WriteFile(const std::string& path) const;
};
