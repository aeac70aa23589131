/*
 * Loads one character part's file for each layer and merges their frames by depth into pictures.
 * Update matches the layer list against the entries it has and loads what is missing;
 * CombineFrames then walks the files in step, one record per file and frame, and ZCombineFrame
 * merges the records. GetFrame and CreateCharacterGfx serve the outcome. The changed flag links
 * the steps: it is set when the entries change and cleared after a complete combination, so an
 * interrupted one is redone.
 */
#include "chargfx/builder/LayerPartBuilder.h"

#include <algorithm>
#include <new>

#include "chargfx/builder/CombinedFramePicture.h"
#include "chargfx/builder/Interrupter.h"
#include "chargfx/builder/LayerParts.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/FrameSource.h"
#include "foundation/Report.h"
#include "platform/threads/Thread.h"
#include "render/device/D3DFramework.h"
#include "render/images/ZBuffer.h"
#include "render/images/ZCombine.h"
#include "render/textures/Bitmap.h"

namespace {

// Builds the little-endian value byte by byte, so the address needs no alignment: the bytes 10 27
// 00 00 (hex) give 10000.
uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t GetI32(const uint8_t* p) { return int32_t(GetU32(p)); }

// One frame record as read under a cursor.
struct FrameRecord {
    bool hasPicture = false;
    Rect rect{0, 0, 0, 0};
    const uint8_t* colours = nullptr;
    uint32_t colourLength = 0;
    const uint8_t* depths = nullptr;
    uint32_t depthLength = 0;
    uint32_t next = 0; // the following record; 0: the records end
};

void ReportRecord(const char* message, const LayerPartFile& file)
{
    Report(message);
    Report(file.GetPath() ? file.GetPath() : "");
}

// Reads the record at the entry's cursor (an ended cursor gives an empty
// record that ends). Records outside the frame section end the records; a
// data record that cannot be a picture gives none.
FrameRecord ReadRecord(const LayerPartBuilderEntry& entry)
{
    FrameRecord record;
    if (entry.cursor == 0 || !entry.file)
        return record;
    const LayerPartFile& file = *entry.file;
    const uint8_t* image = file.GetImage();
    // Positions are 64-bit so that adding a large stated size cannot wrap past the end checks.
    const uint64_t end = LayerPartFrameSectionEnd(file);
    const uint64_t at = entry.cursor;
    if (!image || at + 4 > end) {
        ReportRecord("Layer part frame records run past the end of the frames:", file);
        return record;
    }
    const uint32_t size = GetU32(image + at);
    // Size 0 is a frame without a picture in this file: just the four size bytes are skipped and
    // the next record follows.
    if (size == 0) {
        record.next = uint32_t(at + 4);
        return record;
    }
    if (size == LayerPartBuilder::kEmptyLastRecord)
        return record;
    uint64_t length = 0;
    // The last data record has no length of its own: it reaches to the end of the section, and
    // next stays 0 to end the records.
    if (size == LayerPartBuilder::kDataLastRecord) {
        length = end - (at + 4);
    } else {
        length = size;
        if (at + 4 + length > end) {
            ReportRecord("Layer part frame record runs past the end of the frames:", file);
            return record;
        }
        // Set before the picture is checked, so a bad picture costs this frame only and the file's
        // later frames stay in step. With the cursor at 100 and a size of 60, the data is 104 to
        // 163 and the next record starts at 164.
        record.next = uint32_t(at + 4 + length);
    }
    const uint8_t* p = image + at + 4;
    // The fixed head is four rectangle values and the colour length, 20 bytes. This test also
    // keeps length - 20 below from wrapping.
    if (length < 20) {
        ReportRecord("Layer part frame record too short:", file);
        return record;
    }
    const Rect rect{GetI32(p), GetI32(p + 4), GetI32(p + 8), GetI32(p + 12)};
    const uint32_t colourLength = GetU32(p + 16);
    // Widened first, because the difference of two extreme 32-bit coordinates would overflow an
    // int.
    const int64_t w = int64_t(rect.right) - rect.left, h = int64_t(rect.bottom) - rect.top;
    if (w <= 0 || h <= 0 || w > LayerPartBuilder::kMaxSide || h > LayerPartBuilder::kMaxSide ||
        colourLength > length - 20) {
        ReportRecord("Layer part frame record with a bad rectangle or colour length:", file);
        return record;
    }
    record.hasPicture = true;
    record.rect = rect;
    record.colours = p + 20;
    record.colourLength = colourLength;
    // Depth data fills what the colours leave: of 60 bytes, 20 are the head, and a colour length
    // of 30 leaves 10 for depths.
    record.depths = p + 20 + colourLength;
    record.depthLength = uint32_t(length - 20 - colourLength);
    return record;
}

D3DFORMAT FirstFormat(const std::vector<LayerPartBuilderEntry>& entries)
{
    // The list must not be empty. The first layer's file sets the pixel format for the merged
    // picture.
    const LayerPartFile& file = *entries.front().file;
    if (LayerPartFrameSectionEnd(file) < LayerPartBuilder::kFirstRecord)
        return D3DFMT_UNKNOWN;
    return D3DFORMAT(GetI32(file.GetImage() + LayerPartBuilder::kFormatOffset));
}

// The first file's frame count, held to what any file's records could hold:
// frames past the records of every file would all be empty.
int32_t FrameCount(const std::vector<LayerPartBuilderEntry>& entries)
{
    const LayerPartFile& first = *entries.front().file;
    if (LayerPartFrameSectionEnd(first) < LayerPartBuilder::kFirstRecord)
        return 0;
    const int32_t stated = GetI32(first.GetImage() + LayerPartBuilder::kFrameCountOffset);
    uint32_t most = 0;
    for (const LayerPartBuilderEntry& entry : entries) {
        const uint32_t end = LayerPartFrameSectionEnd(*entry.file);
        // A record takes at least its 4 size bytes, so a section reaching 40 bytes past the first
        // record allows 11 frames at most. A stated count of a million is cut to the largest such
        // limit, and a negative one becomes 0.
        if (end >= LayerPartBuilder::kFirstRecord)
            most = std::max(most, (end - LayerPartBuilder::kFirstRecord) / 4 + 1);
    }
    return int32_t(std::clamp<int64_t>(stated, 0, int64_t(most)));
}

} // namespace

uint32_t LayerPartFrameSectionEnd(const LayerPartFile& file)
{
    const uint8_t* image = file.GetImage();
    const uint32_t size = file.GetSize();
    if (!image || size < 5)
        return 0;
    // The sum is made in 64 bits and cut to the file's real size: a stated length of 1000 in a
    // 600-byte file ends the section at 600. Callers treat an end before the first record as a
    // file without frames.
    const uint64_t end = 5 + uint64_t(GetU32(image + 1));
    return uint32_t(std::min<uint64_t>(end, size));
}

// The constructing thread is remembered as the device's thread, and pictures combined later on the
// worker can become textures there only. The builder must therefore be made on that thread.
LayerPartBuilder::LayerPartBuilder() : deviceThread(GetCurrentThreadId()) {}

LayerPartBuilder::~LayerPartBuilder() { ReleaseFrames(0); }

// Drops the builder's own reference to the frames at and after the index and shortens the list;
// pictures handed out by GetFrame live on through their extra reference.
void LayerPartBuilder::ReleaseFrames(size_t from)
{
    for (size_t i = from; i < frames.size(); ++i)
        if (Bitmap* bitmap = frames[i].bitmap) {
            frames[i].bitmap = nullptr;
            bitmap->Release();
        }
    frames.resize(std::min(from, frames.size()));
}

void LayerPartBuilder::Clear()
{
    ReleaseFrames(0);
    entries.clear();
    changed = true;
}

bool LayerPartBuilder::MatchesEntry(const LayerPartBuilderEntry& entry, const std::string& layer,
                                    const char* npCharType, int category, int part)
{
    const LayerPartFile* file = entry.file.get();
    if (!file || file->part != part || !npCharType || entry.charType != npCharType)
        return false;
    if (!file->layerName.GetBegin() || layer != file->layerName.GetBegin())
        return false;
    // With another weapon category the file still fits if the lookup for the new category leads to
    // the same variant, which spares a reload when a weapon change does not affect this layer.
    if (file->weaponCategory == category)
        return true;
    return FindLayerVariant(layer.c_str(), entry.charType.c_str(), category, part, ".lp2") == file->variant;
}

void LayerPartBuilder::Update(const std::vector<std::string>& layers, const char* npCharType, int category, int part,
                              Interrupter* npInterrupter)
{
    // Entries are moved out of the old list one by one while the list keeps its length, so an
    // index stays valid and the old count can be compared at the end.
    std::vector<LayerPartBuilderEntry> old = std::move(entries);
    std::vector<bool> taken(old.size(), false);
    std::vector<size_t> takenAt(old.size(), 0); // where a kept entry went
    entries.clear();
    entries.reserve(layers.size());
    try {
        for (const std::string& layer : layers) {
            bool kept = false;
            for (size_t i = 0; i < old.size(); ++i) {
                // A taken entry is not matched again, so a layer name listed twice needs two
                // entries.
                if (taken[i] || !MatchesEntry(old[i], layer, npCharType, category, part))
                    continue;
                old[i].file->weaponCategory = category;
                taken[i] = true;
                takenAt[i] = entries.size();
                // Layers are merged in list order (later ones win ties): a
                // file that moved to another place needs new frames.
                if (i != entries.size())
                    changed = true;
                entries.push_back(std::move(old[i]));
                kept = true;
                break;
            }
            if (kept)
                continue;
            // Checked just before each load, so an edit or stop is noticed without loading further
            // files.
            Interrupter::CheckInterrupt(npInterrupter);
            const int variant = FindLayerVariant(layer.c_str(), npCharType, category, part, ".lp2");
            const std::string path = MakeLayerPartPath(layer.c_str(), npCharType, variant, part) + ".lp2";
            LayerPartRef cached(LayerPartCache::Get(path.c_str()));
            if (!cached || !cached->data) {
                Report("Layer part 2 cannot be loaded, the filename:");
                Report(path.c_str());
                // The layer is left out and the build goes on with the rest. It has no entry, so
                // the next Update tries the file again.
                continue;
            }
            LayerPartBuilderEntry entry;
            // The entry works on its own copy, because the layer name, variant, category and part
            // set below belong to this builder and must not alter the cached object.
            entry.file = std::make_shared<LayerPartFile>(*cached.Get());
            entry.file->layerName = StringBase(layer.c_str());
            entry.file->variant = variant;
            entry.file->weaponCategory = category;
            entry.file->part = part;
            entry.cacheEntry = std::move(cached);
            entry.charType = npCharType ? npCharType : "";
            entries.push_back(std::move(entry));
            changed = true;
        }
    } catch (const Orvel::Interrupt&) {
        if (changed) {
            // Keep what was loaded and what was there; the frames are
            // recombined by the next build.
            for (size_t i = 0; i < old.size(); ++i)
                if (!taken[i])
                    entries.push_back(std::move(old[i]));
        } else {
            // Nothing was loaded: the old list comes back as it was.
            std::vector<LayerPartBuilderEntry> restored;
            restored.reserve(old.size());
            // Kept entries were moved into the new list, and takenAt tells where each one went, so
            // the old order is rebuilt exactly.
            for (size_t i = 0; i < old.size(); ++i)
                restored.push_back(taken[i] ? std::move(entries[takenAt[i]]) : std::move(old[i]));
            entries = std::move(restored);
        }
        // Passed on so that the whole build unwinds; the entries are complete again by then.
        throw;
    }
    // Catches layers removed from the end, which neither move nor load a file: going from three
    // entries to the first two sets the flag here.
    if (entries.size() != old.size())
        changed = true;
}

// The entry has no cache reference and an empty character type, so a later completed Update with a
// non-empty type will not match it and drops it.
void LayerPartBuilder::AddFile(std::shared_ptr<LayerPartFile> file)
{
    if (!file)
        return;
    LayerPartBuilderEntry entry;
    entry.file = std::move(file);
    entries.push_back(std::move(entry));
    changed = true;
}

bool LayerPartBuilder::CombineFrames(Interrupter* npInterrupter)
{
    if (entries.empty() || !changed)
        return false;
    // Every combination starts from the first record of each file, also after an interrupted one.
    // Cursor 0 marks a file that adds nothing.
    for (LayerPartBuilderEntry& entry : entries)
        entry.cursor = LayerPartFrameSectionEnd(*entry.file) >= kFirstRecord ? kFirstRecord : 0;
    const int32_t count = FrameCount(entries);
    if (size_t(count) < frames.size())
        ReleaseFrames(size_t(count));
    frames.resize(size_t(count));
    for (CombinedFrame& frame : frames) {
        // An interrupt here leaves some frames new and others old, but the changed flag is still
        // set, so the next call combines all of them again.
        Interrupter::CheckInterrupt(npInterrupter);
        frame.placement = Rect::Empty();
        Bitmap* picture = nullptr;
        ZCombineFrame(picture, frame.placement);
        // The old picture is released after its replacement has been made. Anyone who still holds
        // a reference keeps the old one intact.
        if (frame.bitmap)
            frame.bitmap->Release();
        frame.bitmap = picture;
    }
    changed = false;
    return true;
}

// Merges the current record of each file into one picture. It first widens u over the layers'
// rectangles, then draws each layer at its offset in u, with one depth buffer shared by all
// layers. On failure out stays null and the build goes on.
void LayerPartBuilder::ZCombineFrame(Bitmap*& out, Rect& u)
{
    out = nullptr;
    std::vector<FrameRecord> records;
    records.reserve(entries.size());
    for (const LayerPartBuilderEntry& entry : entries) {
        records.push_back(ReadRecord(entry));
        const FrameRecord& r = records.back();
        if (r.hasPicture) {
            u.left = std::min(u.left, r.rect.left);
            u.top = std::min(u.top, r.rect.top);
            u.right = std::max(u.right, r.rect.right);
            u.bottom = std::max(u.bottom, r.rect.bottom);
        }
    }
    // Cursors move on before any early return below, so a frame that is empty or cannot be made
    // does not put the files out of step for the next one.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].cursor = records[i].next;

    if (u.left >= u.right || u.top >= u.bottom)
        return;
    const int64_t width = int64_t(u.right) - u.left, height = int64_t(u.bottom) - u.top;
    const D3DFORMAT format = entries.empty() ? D3DFMT_UNKNOWN : FirstFormat(entries);
    // Each layer is within the side limit already, but layers lying far apart can still span a
    // huge rectangle, so the union is checked again.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels ||
        !CombinedFramePicture::IsAcceptedFormat(format)) {
        Report("Cannot create texture for z-combination");
        return;
    }
    CombinedFramePicture* picture = nullptr;
    try {
        picture = new CombinedFramePicture(int(width), int(height), format, deviceThread);
    } catch (const std::bad_alloc&) {
        Report("Cannot create texture for z-combination");
        return;
    }
    ZCBuffer depth;
    if (!depth.Create(int32_t(width), int32_t(height), true, 0) || !depth.bytes) {
        Report("Cannot create z-buffer for z-combination");
        // The caller has not received the picture yet, so its single reference is dropped here.
        picture->Release();
        return;
    }
    auto* pixels = reinterpret_cast<uint8_t*>(picture->Pixels());
    const int pitch = picture->PixelPitch();
    for (const FrameRecord& r : records) {
        if (!r.hasPicture)
            continue;
        // Places the layer inside the union. With the union at left 10, top 10 and 50 wide, a
        // layer at left 30, top 20 starts at x 20, y 10: byte 10 * 100 + 40 = 1040 of the pixels
        // and entry 10 * 50 + 20 = 520 of the depths.
        const int64_t x = int64_t(r.rect.left) - u.left, y = int64_t(r.rect.top) - u.top;
        RleReader16 colours;
        colours.Init(r.colours, r.colourLength, kRleRun16);
        RleReader8 depths;
        depths.Init(r.depths, r.depthLength, 0);
        ZTestCopyRle16(depths, colours, pixels + y * pitch + x * 2, pitch, depth.bytes + y * width + x, int(width),
                       r.rect.right - r.rect.left, r.rect.bottom - r.rect.top);
    }
    out = picture;
}

// An unknown index gives null and leaves the placement untouched. A known frame without a picture
// also gives null, but its placement is written. The caller must release a picture it gets.
Bitmap* LayerPartBuilder::GetFrame(int32_t index, Rect* npPlacement) const
{
    if (index < 0 || index >= int32_t(frames.size()))
        return nullptr;
    const CombinedFrame& frame = frames[size_t(index)];
    if (npPlacement)
        *npPlacement = frame.placement;
    if (frame.bitmap)
        frame.bitmap->AddRef();
    return frame.bitmap;
}

void LayerPartBuilder::UploadFrames()
{
    if (!g_pD3DDevice)
        return; // the pictures make their textures when first used
    // The cast also passes over frames without a picture. One that fails to upload keeps its
    // pixels and can be tried again on first use.
    for (CombinedFrame& frame : frames)
        if (auto* picture = dynamic_cast<CombinedFramePicture*>(frame.bitmap))
            if (picture->HasPendingPixels())
                picture->Upload();
}

// The first file able to make a character supplies it; then the chunks of all files, that one
// included, are applied in layer order. Null when no file can make one.
CharacterGfx* LayerPartBuilder::CreateCharacterGfx(FrameSource* npFrames) const
{
    Ptr<FrameSource> hold(npFrames);
    CharacterGfx* character = nullptr;
    for (const LayerPartBuilderEntry& entry : entries) {
        if (entry.file && (character = entry.file->CreateCharacterGfx(npFrames)))
            break;
    }
    if (character)
        for (const LayerPartBuilderEntry& entry : entries)
            if (entry.file)
                entry.file->ApplyChunks(character);
    return character;
}
