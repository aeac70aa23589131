// CharGfxType: the shared graphics definition of one kind of creature (or of
// one layer of a layered character): the animations ("moves") of its creature
// type, the automaton that sequences them, the walk, short-step and
// fight-step vectors, the per-move tables derived from the animations for
// smooth movement, the frames at which the create-object event fires, numbers
// per move, the drawing order of layers, a footprint rectangle, a default
// position and an optional death graphic.
//
// Characters share a type through the CharGfxType cache, which keys types by
// name and counts references (the cache element: name, reference count,
// memory size and release mode); a character may also own a private copy,
// whose release mode deletes it with its last reference.
//
// Stored forms (each in its own source file):
//  - the packed character file ".chr" ("CHAR", versions 0 and 1; version 1
//    written), CharGfxTypePacked.cpp;
//  - the loose tool files "C000" to "C003" with the type records "T000" to
//    "T004" ("C003" and "T004" written), CharGfxTypeLoose.cpp;
//  - loading by path, with the pictures of the character's folder read in
//    one archive folder read (at once or in the background),
//    CharGfxTypeLoad.cpp.
// Every reader checks its reads: a record that ends early, a count larger
// than the bytes left, a creature type outside 0..19 or an animation record
// that cannot be read refuses the whole record and leaves the type as it was.
// A type that could not be read has no automaton or no animations; callers
// check IsUsable (or the automaton, the animation table and GetMoveCount)
// before they use it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Archive/BatchFileReadOperation.h"
#include "foundation/Archive/HACallback.h"
#include "foundation/Containers/SimpleArray.h"
#include "platform/core/Types.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "scene/objects/GfxEvents.h"

class Animation;
class Automat;
class BitmapGroup;
class FrameSource;
class MovableGfx;
class SerialReader;
class SerialWriter;

struct FrameOffset {
    int32_t x = 0, y = 0;
};
struct FrameDrift {
    float x = 0.0f, y = 0.0f; // pixels per millisecond
};
struct MoveInfo {
    int32_t dx = 0, dy = 0;
    int32_t restDx = 0, restDy = 0;
    uint64_t duration = 0; // milliseconds of frames 1 to n-1
};
struct EventFrame {
    int32_t move = 0, frame = 0;
};
struct MoveProperty {
    int32_t move = 0, value = 0;
};
struct ExtraRecord {
    int32_t values[4] = {0, 0, 0, 0};
};

// The application's bare-mode flag: while set, new types skip their walk
// tables (the move loader sets it around its own loads).
extern bool g_CharGfxBareMode;
// While set together with immediate picture loading, characters made with
// load flags 2 start their folder read after creation (see Load).
extern bool g_DeferredFolderLoading;

class CharGfxType : public HACallback, public BatchFileReadOperation, public CharGfxTypeCacheElement {
public:
    // A type counts this many bytes while it has no animations.
    static constexpr uint32_t kBareMemorySize = 352;

    // "<nameless>", the standard automaton of the creature type, no animation
    // table.
    explicit CharGfxType(uint16_t creatureType);
    // A copy: a fresh standard automaton of the source's creature type, the
    // animations cloned (with or without their sprites), the vectors, layer
    // depths and derived tables copied, the event frames and properties only
    // when asked. Not copied: death graphic, pictures, folder-read state.
    CharGfxType(const CharGfxType& source, bool cloneSprites, bool copyEventFrames, bool copyProperties);
    // Reads a packed character file from the reader; on success the death
    // graphic of the name's folder is looked for and the type counts as loaded.
    CharGfxType(const char* npName, SerialReader& reader, FrameSource* npFrames);
    // Named after the path and loaded from it (Load; a null path loads nothing).
    CharGfxType(const char* npPath, const int32_t* npLoadFlags);
    ~CharGfxType() override;
    CharGfxType(const CharGfxType&) = delete;
    CharGfxType& operator=(const CharGfxType&) = delete;

    // ---- lists and set-up ---------------------------------------------------------------
    void UpdateMemorySize();
    // Null restores the default callback.
    void SetEventCallback(GfxEventCallback callback);
    // False (nothing added) when the pair is already there.
    bool AddEventFrame(int32_t move, int32_t frame);
    void RemoveEventFrame(int32_t move, int32_t frame);
    bool HasEventFrame(int32_t move, int32_t frame) const;
    // The value of the first pair of the move; null when none.
    int32_t* FindProperty(int32_t move);
    bool SetProperty(int32_t move, int32_t value);
    // Flag 1: the other's event frames join (no duplicates); flag 2: the
    // other's properties are appended (duplicates possible).
    void CopyListsFrom(const CharGfxType& other, int flags);
    // Takes the other's animations (cloned with sprites, moved by dx, dy) for
    // every move it has (only those this type lacks with onlyMissing), with
    // their tables, properties and event frames. False at once when the two
    // creature types differ and a move would be taken; false also when a
    // clone failed (the other moves are still taken).
    bool AddAnimationsFrom(const CharGfxType& other, int dx, int dy, bool onlyMissing);
    // Per action present in both types, the other's eight animations become
    // clones in this type (with keepExisting, only where this type has none).
    bool ShareActionAnimations(const CharGfxType& other, bool keepExisting);

    // ---- death graphic -----------------------------------------------------------------------
    // For a path "x\orc.chr": x\orc\death\death.ani, when it exists, becomes
    // the death graphic. Paths shorter than 5 characters or not ending in
    // ".chr" are ignored.
    void LoadDeathGraphic(const char* npPath);
    // A new graphic of the animation and a light fading around it (null for
    // no animation). Takes ownership of the animation.
    MovableGfx* CreateDeathGraphic(Animation* npAnimation);
    // A new copy of the death graphic; null without one.
    MovableGfx* CloneDeathGraphic() const;

    // ---- moves ----------------------------------------------------------------------------------
    // The creature type of the automaton; 0xFFFF without one.
    uint16_t GetCreatureType() const;
    // Moves of the creature type when the type has an automaton and an
    // animation table; else 0.
    int32_t GetMoveCount() const;
    bool IsUsable() const { return GetMoveCount() > 0; }
    Animation* GetMoveAnimation(int32_t move) const;
    Animation* GetMoveAnimation(int action, int32_t index) const;
    // Moves the move's animation to the given time (the scene's time seek).
    bool SeekMoveAnimation(int action, int32_t index, int64_t time, bool force);

    // ---- stored forms ----------------------------------------------------------------------------
    bool ReadPacked(SerialReader& reader, FrameSource* npFrames);
    bool WritePacked(SerialWriter& writer, FrameSource* npFrames) const;
    bool SaveToFile(const char* npPath) const;
    // The versioned pair lists of the packed file and of container chunks.
    // With replace the list read replaces the type's; without, event frames
    // are added without duplicates and properties appended.
    bool ReadEventFrames(SerialReader& reader, bool replace);
    bool ReadProperties(SerialReader& reader, bool replace);
    // The loose character file at the handle's position (an LHFS handle), and
    // the "C003" file written at a disk file handle's position.
    bool ReadLoose(HANDLE file);
    bool ReadTypeRecord(HANDLE file);
    bool WriteLoose(HANDLE file) const;
    bool WriteTypeRecord(HANDLE file) const;

    // ---- loading ---------------------------------------------------------------------------------
    // loadFlags null means 1: 1 read the character folder's pictures at once
    // (when folder reads are on), then the file; 2 read the file with the
    // pictures created empty, the character reads the folder later; 0 the
    // file with empty pictures and no folder read.
    bool Load(const char* npPath, const int32_t* npLoadFlags, bool skipBatch);
    void RequestFolderFiles(bool asynchronous, const char* npName);
    int OnFile(const char* npFolder, const char* npFileName, const BYTE* npData, DWORD size, int index,
               int reserved) override;
    void OnFinished(int status) override;
    void CompleteRead(const char* npFileName) override;
    bool EnsureFilesLoaded();
    // 1 while a folder read is pending, else 2 when loaded, else 0.
    int32_t GetLoadState() const;
    void ReleaseFileBitmaps();
    // The cache's name for it.
    void ReleaseBitmaps() override { ReleaseFileBitmaps(); }

    // ---- walk geometry tables --------------------------------------------------------------------
    void BuildFrameDrift();
    bool BuildFrameOffsets();
    void CreateMoveInfos();

    // ---- fields ------------------------------------------------------------------------------------
    Automat* automat = nullptr;           // one reference; its kind is the creature type
    SimpleArray<Animation*> animations;   // owned; null entries: the type lacks the move
    int32_t stepX[8] = {}, stepY[8] = {};
    int32_t shortStepX[8] = {}, shortStepY[8] = {};
    int32_t fightStepX[8] = {}, fightStepY[8] = {};
    SimpleArray<SimpleArray<FrameOffset>> frameOffsets; // per move, per frame
    SimpleArray<SimpleArray<FrameDrift>> frameDrift;    // per move, per frame
    SimpleArray<MoveInfo> moveInfos;                    // per move
    SimpleArray<EventFrame> eventFrames;
    int32_t layerZ[8] = {};
    SimpleArray<SimpleArray<ExtraRecord>> extraRecords; // carried through files and copies
    GfxEventCallback eventCallback = &DefaultGfxEventCallback;
    int32_t baseLeft = 0, baseTop = 0, baseRight = 0, baseBottom = 0;
    SimpleArray<MoveProperty> properties;
    int32_t defaultX = 0, defaultY = 0;
    MovableGfx* deathGraphic = nullptr; // owned
    int32_t pendingRead = -1;           // key of a queued folder read; -1 none
    uint8_t loaded = 0;
    BitmapGroup* bitmapGroup = nullptr;

private:
    class Bitmap* _lastAddedBitmap = nullptr; // the last picture a folder read added to the group
    // The pictures a folder read created in the group, each holding the
    // reference ReleaseFileBitmaps gives back (the group also holds pictures
    // that sprites loaded on their own, with only the sprites' references).
    std::vector<class Bitmap*> _deliveredBitmaps;

    struct EmptyTag {};
    // A type with nothing in it (the reading scratch).
    explicit CharGfxType(EmptyTag);
    // Files are read into a scratch type that starts with copies of this
    // type's vectors and lists (not its automaton or animations); a record
    // read completely is then exchanged with this type's fields at once.
    void CopyStoredFieldsTo(CharGfxType& scratch) const;
    void SwapStoredFields(CharGfxType& other, bool withDeathGraphic);
    bool ReadPackedBody(SerialReader& reader, FrameSource* npFrames);
    bool ReadLooseBody(HANDLE file);
    void DeleteAnimations();
    void DropBitmapGroup();
};

// Resizes an array of plain or movable elements to exactly n (new elements
// default-constructed).
template <class T>
void ResizeSimpleArray(SimpleArray<T>& array, int32_t n)
{
    if (n < 0)
        n = 0;
    T* block = n ? new T[size_t(n)]() : nullptr;
    const int32_t kept = array.count < n ? array.count : n;
    for (int32_t i = 0; i < kept; ++i)
        block[i] = std::move(array.data[i]);
    delete[] array.data;
    array.data = block;
    array.count = n;
}

// Deep copies of the nested per-move lists.
template <class T>
void CopyNestedSimpleArray(SimpleArray<SimpleArray<T>>& to, const SimpleArray<SimpleArray<T>>& from)
{
    ResizeSimpleArray(to, 0);
    ResizeSimpleArray(to, from.count);
    for (int32_t i = 0; i < from.count; ++i) {
        ResizeSimpleArray(to.data[i], from.data[i].count);
        for (int32_t j = 0; j < from.data[i].count; ++j)
            to.data[i].data[j] = from.data[i].data[j];
    }
}

template <class T>
void CopySimpleArray(SimpleArray<T>& to, const SimpleArray<T>& from)
{
    ResizeSimpleArray(to, 0);
    ResizeSimpleArray(to, from.count);
    for (int32_t i = 0; i < from.count; ++i)
        to.data[i] = from.data[i];
}

// Turns the animations of the old loose layout ("C000", "C001": at least 120
// entries) into the 112 moves of creature type 0, with the standard
// automaton of type 0; short and fight steps back are reversed copies.
void ConvertOldAnimationLayout(CharGfxType& type);

// The type of a character path, loaded with the flags (null: 1), with its
// walk tables built unless the bare mode is on. Never null; a type that could
// not be loaded is not usable.
CharGfxType* CreateCharGfxType(const char* npPath, const int32_t* npLoadFlags);

// The type of a packed character record read from a container: the cached
// type of the name with one more reference, else a new type read from the
// reader (walk tables built unless the bare mode is on), not entered into the
// cache and deleted with its last reference. Never null; a type that could
// not be read is not usable.
CharGfxType* CreateCharGfxTypeFromContainer(const char* npName, SerialReader& reader, FrameSource* npFrames);
// Gives back one reference by the type's release mode (CharGfxTypeCache).
// Nothing for null.
void ReleaseCharGfxType(CharGfxType* npType);

// The character folder of a path: the path without its last four characters
// (the ".chr"); empty for a path of four characters or fewer.
std::string GetCharacterFolder(const char* npPath);
