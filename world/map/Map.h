// The logical layer of a level: a grid of 32-bit cell words and the lists of
// map objects, sound areas, being spawns, item placements, traps, polygon
// areas and named scripts.
//
// The cell word:
//   bits 0-3    ground type (0 none; 1..5 choose the footstep sound)
//   bits 4-13   index of the map object occupying the cell (0 none)
//   bit 14      blocked
//   bit 15      see-through
//   bits 16-23  terrain height, interpolated between cell centres
//   bit 24      crossable: a blocked cell with this bit does not stop beings
//               (and line tests) that ask for the exemption
//   bits 25-30  index of the area object covering the cell (0 none)
//   bit 31      unused; kept as loaded
// Level pixel (x, y) lies in cell (x / cellWidth, y / cellHeight).
//
// The game reads the fields and lists directly; the grid editing calls are
// for tools and debugging. Object entry 0 always exists and stands for no
// object.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Containers/DynArray.h"
#include "world/map/MapLists.h"
#include "world/map/MapObject.h"
#include "world/path/MapObjectStates.h"

class Interactive;
class LevelGfx;
class MapFileReader;
class MapGameLink;
class SerialWriter;
class TileGfx;

class Map : public MapObjectStates {
public:
    // Cell fields.
    static constexpr uint32_t kGroundMask = 0x0000000Fu;
    static constexpr uint32_t kObjectMask = 0x00003FF0u;
    static constexpr uint32_t kBlocked = 0x00004000u;
    static constexpr uint32_t kSeeThrough = 0x00008000u;
    static constexpr uint32_t kHeightMask = 0x00FF0000u;
    static constexpr uint32_t kCrossable = 0x01000000u;
    static constexpr uint32_t kAreaMask = 0x7E000000u;
    static constexpr int kObjectShift = 4;
    static constexpr int kHeightShift = 16;
    static constexpr int kAreaShift = 25;
    // Field selectors of CellFieldMask.
    static constexpr uint32_t kSelectGround = 0x01;
    static constexpr uint32_t kSelectObject = 0x02;
    static constexpr uint32_t kSelectBlocked = 0x04;
    static constexpr uint32_t kSelectSeeThrough = 0x08;
    static constexpr uint32_t kSelectHeight = 0x10;
    static constexpr uint32_t kSelectCrossable = 0x20;
    static constexpr uint32_t kSelectArea = 0x40;

    static constexpr uint32_t kOutsideGrid = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxRows = 65535;
    static constexpr int kDisplayModes = 5;

    // The file's current version.
    static constexpr int kVersion = 38;

    Map();
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // ---- grid
    // A zeroed grid covering width x height level pixels; false when an
    // argument is 0 or the grid cannot be allocated.
    bool Init(uint32_t width, uint32_t height, uint32_t cellW, uint32_t cellH);
    // Frees the polygon areas, the grid, objects 1 and up and the sound
    // areas; the other lists, the size and the cell size stay.
    bool Clear();
    // A zeroed grid of rows x cols; false when it cannot be allocated or
    // there are more than 65,535 rows.
    bool AllocateCells();

    void PixelToCell(uint32_t x, uint32_t y, uint32_t* npCol, uint32_t* npRow) const;
    // The cell word under a level pixel; kOutsideGrid outside the grid.
    uint32_t GetCellAt(int x, int y) const;
    // The cell word of a cell; kOutsideGrid outside the grid.
    uint32_t GetCell(uint32_t col, uint32_t row) const
    {
        return (cells && col < cols && row < rows) ? cells[row][col] : kOutsideGrid;
    }

    // Setters of single fields; outside the grid nothing happens. The bit
    // setters take 0 or the bit itself.
    void SetGroundType(uint32_t col, uint32_t row, uint32_t type);
    void SetBlockedBit(uint32_t col, uint32_t row, uint32_t bit);
    void SetSeeThroughBit(uint32_t col, uint32_t row, uint32_t bit);
    void SetCrossableBit(uint32_t col, uint32_t row, uint32_t bit);
    void SetGroundTypeAt(int x, int y, uint32_t type);
    // The selected fields of the cell under (x, y) take value's bits.
    void SetCellFieldsAt(int x, int y, uint32_t value, uint32_t selector);
    // The same for every cell, except that the object index is never written.
    void FillCellFields(uint32_t value, uint32_t selector);
    // Every field but the ground type takes value's bits.
    void FillUpperCellBits(uint32_t value);
    // The cell under (x, y) becomes exactly see-through and nothing else.
    void MakeOpenCellAt(int x, int y);
    static uint32_t CellFieldMask(uint32_t selector);

    // A zeroed grid of the new size holding the overlapping top-left part;
    // false (old grid untouched) without a grid or memory.
    bool ResizeCells(uint32_t newCols, uint32_t newRows);
    // Cell (c, r) receives old cell (c - dx, r - dy); cells whose source is
    // outside become 0. False only without a grid.
    bool ShiftCells(int dx, int dy);

    // Terrain height at a level pixel, interpolated between cell centres; 0
    // without a grid.
    int GetHeightAt(int x, int y) const;

    // Whether the cell stops a walking being. exemptionMask is kCrossable for
    // beings that may cross blocked crossable cells (and line tests asking
    // the same), else 0. Cells outside the grid stop everything. A cell
    // naming a missing object or one of a kind that may not stand in cells
    // is reported and counts as free.
    bool IsCellBlocked(uint32_t col, uint32_t row, uint32_t exemptionMask) const;
    // Whether a line of sight passes the cell.
    bool IsCellSightClear(uint32_t col, uint32_t row) const;

    // Debug view: -1 next mode, -2 previous, 0..4 that mode; others ignored.
    void SetDisplayMode(int mode);
    // Draws the outline of every cell meeting the view rectangle (level
    // pixels) with the level's top-left at (screenX - left, screenY - top).
    void Display(int left, int top, int right, int bottom, int screenX, int screenY) const;

    // ---- objects
    uint32_t GetObjectCount() const override { return objects.count; }
    uint32_t GetObjectState(uint32_t index) const override { return objects.data[index].GetState(); }
    uint32_t GetObjectKind(uint32_t index) const override { return uint32_t(objects.data[index].GetKind()); }
    IAObj& GetObject(uint32_t index) { return objects.data[index]; }
    const IAObj& GetObject(uint32_t index) const { return objects.data[index]; }

    // Replaces the object list by copies of the other map's objects.
    bool CopyObjectsFrom(const Map& other);
    // Index of the first object (entry 0 included) of that name, letter case
    // ignored; -1 when none.
    int FindIAObj(const char* npName) const;
    // The explicit position when both coordinates are 0 or more, else the
    // mean of the points; false when there is neither.
    bool GetIAObjCentre(int index, int* npX, int* npY) const;
    // The container (kinds 1 and 9) whose centre (GetIAObjCentre) is nearest
    // to the point; the first wins a tie; -1 when none.
    int FindNearestContainer(int x, int y) const;
    // Finds an object's graphics parts in a scene by name (see the file).
    static void FindObjectGfx(const char* npName, LevelGfx* npScene, Interactive* parts[2], TileGfx* nodes[2],
                              int32_t* npValues);

    // ---- sound areas, spawns, traps, polygon areas, scripts
    void UpdateSoundAreaDistance(uint32_t area, int x, int y);
    // Sets the spawn's next respawn time on the game clock.
    void ScheduleRespawn(uint32_t spawn);
    // Index of the trap with that id; -1 when none or for id -1.
    int FindTrap(int id) const;
    // Appends a trap with the next free id and returns its index; -1 on failure.
    int AddTrap();
    // Takes the block; with replace, the area with the block's id gives up
    // its slot. The block gets the next id, its centre, box and sorted point
    // angles. Returns the slot index; -1 (block freed) on failure.
    // Constant amortised time (an index by block and by id): a world state
    // may add tens of thousands.
    int AddPolyArea(PolyArea* npArea, bool replace);
    // One up, and past every id of the list (at most INT_MAX). Reads the
    // whole list again: call it after changing ids of listed areas directly.
    void UpdateNextPolyAreaId();
    // Appends a block as it is (its id kept), as the file readers list
    // theirs; false (the block not taken) when the list cannot grow.
    bool AppendPolyArea(PolyArea* npArea);
    // Frees the first area with that id and closes its slot; false when
    // none has it.
    bool RemovePolyArea(int id);
    // Frees every area and empties the list.
    void FreePolyAreas();
    // A client's copy of a level keeps at most this many of the polygon
    // areas its server sends, with at most this many points in all. An
    // honest server sends the map's own areas each time a player's view of
    // the level is rebuilt (a few times a visit; every level is loaded anew
    // on a client) and the few its scripts add; a hostile one could send new
    // ones without end.
    static constexpr uint32_t kMaxReceivedPolyAreas = 4096;
    static constexpr uint64_t kMaxReceivedPolyPoints = uint64_t(1) << 18;
    // Counts an area with that many points that a server sent: false, and
    // nothing counted, when the map holds its bound of them already. Freeing
    // the areas starts the count again.
    bool CountReceivedPolyArea(uint32_t points);
    int FindScript(const char* npName) const;
    // Writes the designer's text report; false when the file cannot be made.
    bool WriteReport(const char* npFileName) const;

    // ---- file
    // Fills the map from a ".map" file (any version 1..38); see MapLoad.cpp.
    // Without dialogues the talking objects get none (for a look at the
    // map's lists that does not play it).
    bool Load(const char* npFileName, bool withDialogues = true);
    // Writes the current version to a temporary file beside the named one and
    // renames it over that; false (the old file untouched) on failure.
    bool SaveFile(const char* npFileName);
    // Writes the current version; false as soon as a write fails.
    bool Save(SerialWriter& writer);

    // ---- the game
    // Installs the process-wide game link (null: none); returns the old one.
    static MapGameLink* SetGameLink(MapGameLink* npLink);
    static MapGameLink* GetGameLink() { return s_link; }

    uint32_t cols;
    uint32_t rows;
    uint32_t cellWidth;
    uint32_t cellHeight;
    uint32_t** cells; // rows row pointers; null while no grid exists
    DynArray<SoundArea> soundAreas;
    DynArray<IAObj> objects;
    DynArray<BeingSpawn> spawns;
    DynArray<MapItem> items;
    DynArray<MapTrap> traps;
    DynArray<MapScript> scripts;
    // Owned blocks. Change the list through the methods above; a block
    // appended directly is picked up by the next of them, any other direct
    // change needs UpdateNextPolyAreaId.
    DynArray<PolyArea*> polyAreas;
    int displayMode;
    int nextPolyAreaId;

private:
    struct PolyAreaIndex;
    // Brings the index up to the list: the entries appended since, or all
    // of it once marked stale.
    PolyAreaIndex& SyncPolyAreaIndex();
    // One up, and past every listed id, from the index.
    void BumpNextPolyAreaId(const PolyAreaIndex& index);

    void FreeCells();
    void ResetObjectZero();
    void Reset();
    bool LoadSections(MapFileReader& reader, int version);
    void BindObjects();

    uint32_t* _cellBlock; // the grid's words, row after row
    uint32_t _receivedPolyAreas = 0;
    uint64_t _receivedPolyPoints = 0;
    std::unique_ptr<PolyAreaIndex> _polyIndex;

    static inline MapGameLink* s_link = nullptr;
};
