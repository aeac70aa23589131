/*
 * Finds, loads, shares and stores particle buffers, each a byte stream plus an optional list of
 * shapes. A request enters at GetOrCreate, which looks in the given registry, then in the global
 * list, and otherwise has Create read a packed .fpf record or convert a particle system frame.
 * RegisterSprites comes after loading, because it hands the shapes the bitmaps of an owner's
 * sprites. Holders give a buffer back through Release, which deletes it at the last reference
 * after taking it out of the list that held it. The registry sorts by names it borrows from its
 * buffers, so a buffer must have its final name before it is added.
 */
#include "scene/particles/FPFBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/FileStreams.h"
#include "render/textures/Bitmap.h"
#include "scene/animation/Animation.h"
#include "scene/particles/FPFBufferCreator.h"
#include "scene/GfxIni.h"
#include "scene/particles/PDCParticles.h"
#include "scene/SerialIO.h"
#include "scene/sprites/Sprite.h"

namespace {

// Paths are copied into buffers of this size for the secondary lookup.
constexpr int kPathBuffer = 512;
// Read in slices, so a lying size never allocates more than the data holds.
constexpr uint32_t kReadSlice = 65536;
// Shape corners lie within this many pixels of the particle; a stored shape
// beyond it is damaged (drawing it would overflow screen coordinates).
constexpr int32_t kMaxShapeCoordinate = 1 << 20;

// The limits are inclusive: a corner at 1048576 or -1048576 passes, one at 1048577 fails the whole
// shape.
bool ShapeInRange(const Sprite* s)
{
    for (int32_t v : {s->x1, s->y1, s->x2, s->y2, s->x3, s->y3, s->x4, s->y4})
        if (v < -kMaxShapeCoordinate || v > kMaxShapeCoordinate)
            return false;
    return true;
}

// Built on first use, so the list is ready even for callers running during static initialisation.
// It holds plain pointers: dropping an entry never deletes the buffer.
std::vector<FPFBuffer*>& GlobalList()
{
    static std::vector<FPFBuffer*> list;
    return list;
}

// Case-insensitive byte comparison after folding letters to lower case.
int CompareNames(const char* a, const char* b)
{
    // The end of the shorter name decides like any other byte: "ab" against "abc" gives 0 - 'c',
    // which is negative, while "Fire" against "fire" runs to both terminators and gives 0. The
    // registry's order rests on this sign.
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

char* CopyName(const char* name)
{
    if (!name)
        return nullptr;
    const size_t n = std::strlen(name);
    char* copy = new char[n + 1];
    std::memcpy(copy, name, n + 1);
    return copy;
}

// Frees the list with its shapes. Null entries, which stand for absent shapes in a record, pass
// harmlessly through delete.
void DeleteShapes(std::vector<Sprite*>* shapes)
{
    if (!shapes)
        return;
    for (Sprite* s : *shapes)
        delete s;
    delete shapes;
}

// The secondary form of a path (its folder replaced by the current one), or
// false when it does not fit the path buffer.
bool SecondaryPath(const char* path, std::string& out)
{
    // The longest path accepted has 511 characters, leaving one byte for the terminator; the
    // unchecked strcpy below depends on this test.
    if (!path || std::strlen(path) >= size_t(kPathBuffer))
        return false;
    char buffer[kPathBuffer];
    std::strcpy(buffer, path);
    if (!PrependCurrentDirectory(kPathBuffer, buffer))
        return false;
    out = buffer;
    return true;
}

// A file that can't be opened and a damaged one both give false, and Deserialize changes nothing
// on failure, so the caller can go on to another source with the same buffer.
bool ReadPackedFile(FPFBuffer* buffer, const std::string& fpfName)
{
    BufferedFile file;
    file.SetFlags(BufferedFile::kWholeFile);
    if (!file.Open(fpfName.c_str()))
        return false;
    return buffer->Deserialize(file);
}

} // namespace

// ---- lifetime ------------------------------------------------------------------------------------

FPFBuffer::FPFBuffer(const char* nameIn, uint8_t* dataIn, uint32_t sizeIn, std::vector<Sprite*>* shapesIn)
    : name(CopyName(nameIn)), data(dataIn), size(sizeIn), shapes(shapesIn)
{
}

FPFBuffer::~FPFBuffer()
{
    DeleteContents();
    rect = Rect::Empty();
    switchBitmaps = false;
    delete[] name;
    name = nullptr;
}

void FPFBuffer::DeleteContents()
{
    delete[] data;
    data = nullptr;
    size = 0;
    DeleteShapes(shapes);
    shapes = nullptr;
}

// Takes ownership of both pointers. The old contents are freed first, so neither argument may be
// the one the buffer already holds.
void FPFBuffer::SetContents(uint8_t* newData, uint32_t newSize, std::vector<Sprite*>* newShapes)
{
    DeleteContents();
    data = newData;
    size = newSize;
    shapes = newShapes;
    streamFaultReported = false;
}

void FPFBuffer::SetName(const char* newName)
{
    // Copied before the old name is freed, so newName may point into the current name. Null leaves
    // the buffer unnamed, and lookups then pass over it.
    char* copy = CopyName(newName);
    delete[] name;
    name = copy;
}

// ---- registry ------------------------------------------------------------------------------------

FPFBuffer* FPFBuffer::Find(const char* key, FPFBufferRegistry* registry)
{
    if (!key)
        return nullptr;
    if (registry)
        if (FPFBuffer* found = registry->Find(key))
            return found;
    // Searched from the end, so among equal names in the global list the latest added wins.
    const std::vector<FPFBuffer*>& list = GlobalList();
    for (size_t i = list.size(); i-- > 0;)
        if (list[i]->name && CompareNames(list[i]->name, key) == 0)
            return list[i];
    return nullptr;
}

// Each successful call gives the caller one reference to return through Release. A found buffer is
// counted up here, while a new one relies on the count it was constructed with.
FPFBuffer* FPFBuffer::GetOrCreate(const char* key, FPFLoadContext* context, FPFBufferRegistry* registry)
{
    if (!key)
        return nullptr;
    if (FPFBuffer* found = Find(key, registry)) {
        found->AddRef();
        return found;
    }
    FPFBuffer* created = Create(key, context);
    if (!created)
        return nullptr;
    if (registry)
        registry->Add(created);
    else
        AddToGlobalList(created);
    return created;
}

void FPFBuffer::AddToGlobalList(FPFBuffer* buffer)
{
    if (buffer)
        GlobalList().push_back(buffer);
}

// Pass the same registry that GetOrCreate was given: only through it can the registry's entry be
// removed along with the buffer.
void FPFBuffer::Release(FPFBufferRegistry* registry)
{
    if (--refCount > 0)
        return;
    std::vector<FPFBuffer*>& list = GlobalList();
    // A buffer is never deleted while the global list still points at it,
    // whatever its name.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i] == this) {
            list.erase(list.begin() + ptrdiff_t(i));
            delete this;
            return;
        }
    }
    // Erase deletes this buffer when it finds it, so no member may be touched after it returns
    // true. Names starting with '*' skip the registry and are deleted directly, as are buffers it
    // does not hold.
    if (name && name[0] != '*' && registry && registry->Erase(this))
        return;
    delete this;
}

const std::vector<FPFBuffer*>& GetFPFBufferList() { return GlobalList(); }

void ResetFPFBuffersForTesting()
{
    std::vector<FPFBuffer*> list;
    // The global list is emptied before the deletions, so it never shows a half-destroyed buffer.
    // Reference counts are ignored: pointers still held elsewhere become invalid.
    list.swap(GlobalList());
    for (FPFBuffer* b : list)
        delete b;
}

// Deletes the remaining buffers whatever their reference counts, so their holders must be finished
// with them before the registry goes.
FPFBufferRegistry::~FPFBufferRegistry()
{
    for (const Entry& e : entries)
        delete e.buffer;
}

// Gives the first position whose name is not less than the key, or the size when there is none.
// With names a, c, c the key "b" gives 1, "c" gives 1 and "d" gives 3.
size_t FPFBufferRegistry::LowerBound(const char* key) const
{
    size_t lo = 0, hi = entries.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (CompareNames(entries[mid].name, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void FPFBufferRegistry::Add(FPFBuffer* buffer)
{
    if (!buffer || !buffer->GetName())
        return;
    size_t at = LowerBound(buffer->GetName());
    // Stepping past equal names puts a duplicate after the older ones, so Find keeps returning the
    // one added first.
    while (at < entries.size() && CompareNames(entries[at].name, buffer->GetName()) == 0)
        ++at;
    // The entry keeps the buffer's own name pointer, not a copy. Renaming a registered buffer
    // would leave the entry pointing at freed memory and could break the sort order.
    entries.insert(entries.begin() + ptrdiff_t(at), Entry{buffer->GetName(), buffer});
}

FPFBuffer* FPFBufferRegistry::Find(const char* key) const
{
    if (!key)
        return nullptr;
    const size_t at = LowerBound(key);
    if (at < entries.size() && CompareNames(entries[at].name, key) == 0)
        return entries[at].buffer;
    return nullptr;
}

bool FPFBufferRegistry::Erase(FPFBuffer* buffer)
{
    if (!buffer || !buffer->GetName())
        return false;
    // Duplicates are allowed, so the whole run of equal names is searched and the match is made by
    // pointer. A buffer that isn't here is left alive for the caller to delete.
    for (size_t at = LowerBound(buffer->GetName());
         at < entries.size() && CompareNames(entries[at].name, buffer->GetName()) == 0; ++at) {
        if (entries[at].buffer == buffer) {
            entries.erase(entries.begin() + ptrdiff_t(at));
            delete buffer;
            return true;
        }
    }
    return false;
}

// ---- names ------------------------------------------------------------------------------------------

std::string MakeFPFName(const char* path)
{
    // Only a three-letter extension in a name longer than five characters is replaced: "fire.pdc"
    // becomes "fire.fpf", but "a.pdc", with exactly five, becomes "a.pdc.fpf". A null path gives
    // ".fpf".
    std::string out = path ? path : "";
    if (out.size() > 5 && out[out.size() - 4] == '.')
        out.replace(out.size() - 3, 3, "fpf");
    else
        out += ".fpf";
    return out;
}

// ---- loading ----------------------------------------------------------------------------------------

FPFBuffer* FPFBuffer::Create(const char* path, FPFLoadContext* context)
{
    // Null is returned only for a null argument. When no source can be loaded the caller still
    // gets a buffer, empty and named by the requested path, so a later request finds it instead of
    // trying the files again.
    if (!path || !context)
        return nullptr;
    auto* buffer = new FPFBuffer(nullptr, nullptr, 0, nullptr);
    if (buffer->LoadPacked(path))
        return buffer;
    // A converted buffer keeps the name of the file it was read from only
    // when it was written as an .fpf file beside it; otherwise it is named by
    // the requested path, under which its users look it up again.
    if (buffer->LoadFromParticleFrame(path, context) && g_GfxSettings.WriteFPF) {
        buffer->SaveToFile(MakeFPFName(buffer->name).c_str());
        return buffer;
    }
    buffer->SetName(path);
    return buffer;
}

bool FPFBuffer::LoadPacked(const char* path)
{
    if (!path)
        return false;
    // The buffer takes the path it was asked for, not the .fpf name. With IgnoreSpritePaths set,
    // only the secondary path is tried.
    if (!g_GfxSettings.IgnoreSpritePaths && ReadPackedFile(this, MakeFPFName(path))) {
        SetName(path);
        return true;
    }
    std::string secondary;
    if (SecondaryPath(path, secondary) && ReadPackedFile(this, MakeFPFName(secondary.c_str()))) {
        SetName(secondary.c_str());
        return true;
    }
    return false;
}

bool FPFBuffer::LoadFromParticleFrame(const char* path, FPFLoadContext* context)
{
    if (!path || !context)
        return false;
    std::unique_ptr<PDCParticleSystem> particles;
    std::string readPath = path;
    if (!g_GfxSettings.IgnoreSpritePaths) {
        particles.reset(LoadPDC(path));
        if (!particles) {
            Report("Can't load particle system frame or no particles in the frame:");
            Report(path);
            Report("Trying secondary path....");
        }
    }
    if (!particles) {
        std::string secondary;
        // When the path doesn't fit, `secondary` stays empty and the report below names the
        // original path instead.
        if (SecondaryPath(path, secondary))
            particles.reset(LoadPDC(secondary.c_str()));
        if (!particles) {
            Report("Last try ended: Can't load particle system frame:");
            Report(secondary.empty() ? path : secondary.c_str());
            return false;
        }
        readPath = secondary;
    }
    FPFBufferCreator creator(particles.get(), context->owner, 100, context->originX, context->originY,
                             context->zoomX, context->zoomY);
    // From here a failure leaves the buffer without data or shapes, though its name stays. The
    // earlier returns keep the old contents.
    DeleteContents();
    uint8_t* newData = nullptr;
    uint32_t newSize = 0;
    std::vector<Sprite*>* newShapes = nullptr;
    if (!CreateFPFBuffer(&creator, &newData, &newSize, &newShapes)) {
        Report("Can't create FPF buffer");
        return false;
    }
    SetContents(newData, newSize, newShapes);
    SetName(readPath.c_str());
    // The rectangle belonged to the previous contents; left empty, it is computed again when asked
    // for.
    rect = Rect::Empty();
    return true;
}

// ---- packed record -----------------------------------------------------------------------------------

bool FPFBuffer::Deserialize(SerialReader& reader)
{
    // Everything is read into locals and handed to SetContents at the end, so each early return
    // leaves the buffer as it was. Once the shape list exists, those returns must free it too.
    bool numbersMissing = false;
    char magic[4];
    if (!reader.Read(magic, 4) || std::memcmp(magic, "FPFB", 4) != 0)
        return false;
    int32_t version = 0;
    if (!serial::ReadI32(reader, version))
        return false;
    if (version != 0) {
        Report("Unknown version of .FPF file");
        return false;
    }
    uint32_t n = 0;
    if (!serial::ReadU32(reader, n))
        return false;
    std::vector<uint8_t> stream;
    try {
        while (stream.size() < n) {
            // For n = 150000 the slices are 65536, 65536 and 18928 bytes. A record that claims
            // gigabytes but holds a few bytes fails on its first slice.
            const uint32_t slice = std::min<uint32_t>(kReadSlice, n - uint32_t(stream.size()));
            const size_t at = stream.size();
            stream.resize(at + slice);
            if (!reader.Read(stream.data() + at, slice))
                return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    Rect r;
    if (!serial::ReadI32(reader, r.left) || !serial::ReadI32(reader, r.top) || !serial::ReadI32(reader, r.right) ||
        !serial::ReadI32(reader, r.bottom))
        return false;
    uint8_t hasShapes = 0;
    if (!serial::ReadU8(reader, hasShapes))
        return false;

    std::vector<Sprite*>* newShapes = nullptr;
    if (hasShapes) {
        newShapes = new std::vector<Sprite*>();
        int32_t arrayVersion = -1;
        if (!serial::ReadI32(reader, arrayVersion)) {
            DeleteShapes(newShapes);
            return false;
        }
        if (arrayVersion == 0) {
            int32_t count = 0;
            if (!serial::ReadI32(reader, count) || count < 0) {
                DeleteShapes(newShapes);
                return false;
            }
            // Records without a bitmap name must not get placeholder bitmaps.
            const int32_t savedCounter = g_SpritePlaceholderCounter;
            // The counter is global, so the loop never returns directly: a failure only clears
            // `ok`, and the saved value is put back before the error is handled.
            g_SpritePlaceholderCounter = -1;
            bool ok = true;
            for (int32_t i = 0; i < count && ok; ++i) {
                uint8_t present = 0;
                ok = serial::ReadU8(reader, present);
                if (!ok || !present) {
                    if (ok)
                        newShapes->push_back(nullptr);
                    continue;
                }
                auto* shape = new Sprite(static_cast<const char*>(nullptr));
                ok = shape->ReadPackedV0(reader);
                if (ok && !ShapeInRange(shape)) {
                    Report("ERROR: FPFBuffer::Deserialize: a shape lies out of range; the .FPF file is damaged");
                    ok = false;
                }
                // Added even when reading failed, so that DeleteShapes frees it with the rest.
                newShapes->push_back(shape);
            }
            g_SpritePlaceholderCounter = savedCounter;
            if (!ok) {
                DeleteShapes(newShapes);
                return false;
            }
            // The shape table: the sprite number of each shape.
            char tag[4];
            // The table is optional: a record ending here still loads, with its numbers marked
            // missing. If three shapes are followed by only two numbers, those two are applied and
            // the mark is set as well.
            numbersMissing = !newShapes->empty();
            if (reader.Read(tag, 4) && std::memcmp(tag, "SNUM", 4) == 0) {
                size_t numbered = 0;
                for (Sprite* shape : *newShapes) {
                    int32_t number = -1;
                    if (!serial::ReadI32(reader, number))
                        break;
                    // The number of an absent shape is read and dropped, which keeps the following
                    // ones in step.
                    if (shape)
                        shape->bitmapId = number;
                    ++numbered;
                }
                numbersMissing = numbered < newShapes->size();
            }
        }
    }
    uint8_t* newData = nullptr;
    if (n) {
        newData = new (std::nothrow) uint8_t[n];
        if (!newData) {
            DeleteShapes(newShapes);
            return false;
        }
        std::memcpy(newData, stream.data(), n);
    }
    SetContents(newData, n, newShapes);
    // A cached rectangle outside the coordinate range the shapes may take is
    // not trusted: it is computed again when asked for.
    rect = r;
    for (int32_t v : {r.left, r.top, r.right, r.bottom})
        if (v < -kMaxShapeCoordinate || v > kMaxShapeCoordinate)
            rect = Rect::Empty();
    shapeNumbersMissing = numbersMissing;
    return true;
}

bool FPFBuffer::Serialize(SerialWriter& writer)
{
    // Each write comes before `&& ok`, so it is attempted even after a failure, and one failed
    // write makes the result false. A buffer with neither data nor shapes takes 4 + 4 + 4 + 16 + 1
    // = 29 bytes.
    bool ok = writer.Write("FPFB", 4);
    ok = serial::WriteI32(writer, 0) && ok;
    ok = serial::WriteU32(writer, size) && ok;
    if (size)
        ok = writer.Write(data, size) && ok;
    for (int32_t v : {rect.left, rect.top, rect.right, rect.bottom})
        ok = serial::WriteI32(writer, v) && ok;
    ok = serial::WriteU8(writer, shapes ? 1 : 0) && ok;
    if (!shapes)
        return ok;
    ok = serial::WriteI32(writer, 0) && ok;
    ok = serial::WriteI32(writer, int32_t(shapes->size())) && ok;
    for (Sprite* shape : *shapes) {
        ok = serial::WriteU8(writer, shape ? 1 : 0) && ok;
        if (!shape)
            continue;
        // Shapes are stored without their bitmap (it comes from the owner).
        Bitmap* saved = shape->bitmap;
        shape->bitmap = nullptr;
        ok = shape->WritePackedV0(writer) && ok;
        // The bitmap is only set aside for the call and its reference count is untouched, so it
        // must be restored before anything else uses the shape.
        shape->bitmap = saved;
    }
    ok = writer.Write("SNUM", 4) && ok;
    // One number per entry, -1 for an absent shape, because Deserialize reads as many numbers as
    // there are entries.
    for (Sprite* shape : *shapes)
        ok = serial::WriteI32(writer, shape ? shape->bitmapId : -1) && ok;
    return ok;
}

bool FPFBuffer::SaveToFile(const char* path)
{
    FileWriterWin32 writer;
    if (!path || !writer.Open(path)) {
        Report("ERROR: Can't open .fpf file for writing. The filename:");
        Report(path ? path : "(null)");
        return false;
    }
    const bool ok = Serialize(writer);
    writer.Close();
    return ok;
}

// ---- sprites -----------------------------------------------------------------------------------------

bool FPFBuffer::RegisterSprites(Animation* owner)
{
    // No shape list gives false, while an empty one is a success with nothing to do. Stopping
    // early leaves the bitmaps already given to earlier shapes in place.
    if (!shapes)
        return false;
    if (shapes->empty())
        return true;
    const char* shownName = name ? name : "(unnamed)";
    // Without the sprite numbers every shape falls back to the owner's last
    // sprite, which is right only for an owner of one sprite.
    if (shapeNumbersMissing && !shapeNumbersWarned && owner && owner->GetSpriteCount() > 1) {
        Report("Warning in FPFBuffer::RegisterSprites! The .FPF file has no sprite numbers: every particle shows the "
               "owner's last sprite. The FPFBuffer name:");
        Report(shownName);
        shapeNumbersWarned = true;
    }
    for (Sprite* shape : *shapes) {
        if (!shape)
            continue;
        Sprite* sprite = owner ? owner->GetSprite(shape->bitmapId) : nullptr;
        if (!sprite) {
            Report("Invalid auxilary sprites in FPFBuffer::RegisterSprites. The FPFBuffer name:");
            Report(shownName);
            return false;
        }
        Bitmap* bitmap = sprite->GetBitmap();
        if (!bitmap) {
            Report("ERROR: Missing bitmap in FPFBuffer::RegisterSprites. The FPFBuffer name:");
            Report(shownName);
            continue;
        }
        if (!shape->bitmap) {
            // The first owner to register supplies the bitmap, and the shape holds its own
            // reference to it. Later owners never replace it.
            shape->bitmap = bitmap;
            bitmap->AddRef();
            continue;
        }
        if (shape->bitmap == bitmap)
            continue;
        // Another owner brings a different bitmap for the same shape: the first one stays and the
        // flag records the difference. Equal sizes are accepted, but 64x64 against 64x32 ends with
        // false, with the flag already set.
        switchBitmaps = true;
        if (shape->bitmap->width != bitmap->width || shape->bitmap->height != bitmap->height) {
            Report("Warning in FPFBuffer::RegisterSprites! The same FPFBuffer used with sprites with different "
                   "dimensions. The FPFBuffer name:");
            Report(shownName);
            Report("The already registred bitmap:");
            Report(shape->bitmap->GetName() ? shape->bitmap->GetName() : "(unnamed)");
            Report("The bitmap we are trying to registed:");
            Report(bitmap->GetName() ? bitmap->GetName() : "(unnamed)");
            return false;
        }
    }
    return true;
}
