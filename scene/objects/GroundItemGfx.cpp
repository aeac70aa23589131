/*
 * Shows one owned animation as an object lying in a level and builds such objects from a prepared
 * record, an animation file or a single image. Scene calls go on to the animation with the
 * object's position added or taken off. Objects from .ani and .tga files pass through Wrap, which
 * centres the picture and fixes the draw index. A git record brings its own footprint and may hold
 * no animation, so the scene methods check for that. Save writes the layout that Load reads.
 */
#include "scene/objects/GroundItemGfx.h"

#include <string>

#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "platform/files/Files.h"
#include "scene/CharacterGfxServices.h"
#include "scene/LooseIO.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/TransparencyMap.h"

namespace {

void LogWithPath(const char* text, const char* path) { Report((std::string(text) + path).c_str()); }

// The text, then the path on a line of its own.
void LogThenPath(const char* text, const char* path)
{
    Report(text);
    Report(path);
}

} // namespace

GroundItemGfx::~GroundItemGfx()
{
    delete animation;
    animation = nullptr;
    footprint = Rect{0, 0, 0, 0};
}

void GroundItemGfx::Update()
{
    if (animation)
        animation->Update();
}

bool GroundItemGfx::HitTest(int px, int py, bool boundsOnly)
{
    // The animation knows nothing of the object's position: with the object at (100, 80), the
    // point (110, 85) is tested as (10, 5).
    return animation && animation->HitTest(px - x, py - y, boundsOnly);
}

void GroundItemGfx::SetStartTime(int64_t time, bool force)
{
    if (animation)
        animation->SetStartTime(time, force);
}

bool GroundItemGfx::IntersectsRect(const Rect* view)
{
    if (!view || !animation)
        return false;
    // The animation's bounds include its own offset, so only the object's
    // position is taken off the view.
    Rect moved = *view;
    moved.Offset(-x, -y);
    return animation->IntersectsRect(&moved);
}

void GroundItemGfx::Draw(int dx, int dy, const Rect* clip)
{
    // An item hidden in a pile is only left undrawn; it still updates and answers hit tests.
    if (!hiddenInPile)
        DrawAnimation(animation, dx + x, dy + y, clip);
}

bool GroundItemGfx::GetPileKey(PileKey& key)
{
    // A tinted or marked item gives no key, because the key is made from the animation and the
    // position alone and would not show the difference.
    return animation && tintColor == kNoTint && alphaMark == kNoAlphaMark && animation->GetPileKey(x, y, key);
}

void GroundItemGfx::SetPosition(int newX, int newY)
{
    x = newX;
    y = newY;
}

void GroundItemGfx::UpdateDrawIndex(TransparencyMap* grid, int dx, int dy)
{
    // An index of -2 is fixed by Wrap; a lookup would overwrite it.
    if (drawIndex == -2 || !grid)
        return;
    if (grid->cellWidth <= 0 || grid->cellHeight <= 0) {
        drawIndex = 0xFFFF; // no cells: nothing in front
        return;
    }
    // A negative position wraps to a huge column instead of rounding to cell 0: -1 with cells 32
    // wide gives 134217727.
    const uint32_t column = uint32_t(dx + x) / uint32_t(grid->cellWidth);
    const uint32_t row = uint32_t(dy + y) / uint32_t(grid->cellHeight);
    // The cast keeps the result in 0..65535, so a lookup cannot produce the reserved -2.
    drawIndex = uint16_t(grid->GetCell(int(column), int(row)));
}

bool GroundItemGfx::Load(HANDLE file)
{
    char tag[4];
    if (!loose::ReadBytes(file, tag, 4) || tag[0] != 'E' || tag[1] != '0' || tag[2] != '0' || tag[3] != '0') {
        Report("Unknown version of IGT file");
        return false;
    }
    int32_t box[4];
    uint32_t offset = 0;
    for (int32_t& v : box)
        if (!loose::ReadI32(file, v)) {
            Report("ERROR: Damaged IGT file.");
            return false;
        }
    if (!loose::ReadU32(file, offset)) {
        Report("ERROR: Damaged IGT file.");
        return false;
    }
    footprint = Rect{box[0], box[1], box[2], box[3]};
    // Zero means the record brings no animation; one held from before stays.
    if (offset == 0)
        return true;
    // The animation lies at an absolute offset, so the place after the offset field is kept and
    // restored, also when the animation fails to load.
    const DWORD back = loose::Tell(file);
    auto* read = new Animation;
    const bool ok = loose::SeekTo(file, offset) && read->LoadAni(file);
    loose::SeekTo(file, back);
    if (!ok) {
        delete read;
        return false;
    }
    // The old animation goes only once the new one is completely read.
    delete animation;
    animation = read;
    return true;
}

bool GroundItemGfx::Save(HANDLE file) const
{
    bool ok = loose::WriteBytes(file, "E000", 4);
    for (int32_t v : {footprint.left, footprint.top, footprint.right, footprint.bottom})
        ok = ok && loose::WriteI32(file, v);
    // The offset is written as 0 and patched once the animation's place is known. In a file
    // starting with this record the field is at byte 20 and the animation at 24; without an
    // animation the 0 stays.
    const DWORD offsetField = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    if (ok && animation)
        ok = loose::PatchU32(file, offsetField, loose::WriteTell(file)) && animation->WriteAni(file);
    return ok;
}

bool GroundItemGfx::SaveFile(const char* path) const
{
    HANDLE file = path ? CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        LogWithPath("ERROR: Can't save file: ", path ? path : "(null)");
        return false;
    }
    const bool ok = Save(file);
    CloseHandle(file);
    return ok;
}

void GroundItemGfx::Wrap(Animation* picture)
{
    delete animation;
    animation = picture;
    drawIndex = -2; // drawn after its scene node's back sprites, never looked up
    // The footprint keeps the full size when halving rounds down: a width of 65 gives left -32 and
    // right 33.
    const int32_t left = -int32_t(uint32_t(picture->width) / 2);
    const int32_t top = -int32_t(uint32_t(picture->height) / 2);
    picture->SetPos(left, top);
    footprint = Rect{left, top, left + picture->width, top + picture->height};
}

GroundItemGfx* CreateGroundItemGfx(const char* path)
{
    if (!path)
        return nullptr;
    if (HasExtension(path, "git", false)) {
        HANDLE file = LHFS::CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN);
        if (file == INVALID_HANDLE_VALUE) {
            LogWithPath("ERROR: Can't open file: ", path);
            return nullptr;
        }
        ErrorLog::RestoreFlags(); // callers probing several names silence the log
        auto* item = new GroundItemGfx;
        const bool ok = item->Load(file);
        LHFS::CloseHandle(file);
        if (!ok) {
            delete item;
            return nullptr;
        }
        return item;
    }
    if (HasExtension(path, "ani", false)) {
        auto* picture = new Animation(path);
        // The constructor returns no result, so an animation without frames is the sign of a
        // failed load.
        if (picture->GetFrameCount() <= 0) {
            LogThenPath("Error loading GroundItemGfx: .ani doesn't exist or has no sprites: The filename:", path);
            delete picture;
            return nullptr;
        }
        auto* item = new GroundItemGfx;
        item->Wrap(picture);
        return item;
    }
    if (HasExtension(path, "tga", false)) {
        auto* sprite = new Sprite(path);
        if (!sprite->GetBitmap()) {
            LogThenPath("Error loading GroundItemGfx: .tga doesn't exist: The filename:", path);
            delete sprite;
            return nullptr;
        }
        // A single image becomes an animation of one sprite, so the class needs no second kind of
        // picture.
        auto* picture = new Animation;
        picture->AddSprite(sprite);
        picture->NormalizeOrigin();
        picture->ShowFrame(0);
        auto* item = new GroundItemGfx;
        item->Wrap(picture);
        return item;
    }
    return nullptr;
}

// Unlike CreateObject, this neither places nor respawns a character. Without the character service
// a .chr path gives null with no message.
Movable* CreateGfxFromFile(const char* path)
{
    if (!path)
        return nullptr;
    if (HasExtension(path, "chr", false)) {
        CharacterGfxServices* services = GetCharacterGfxServices();
        return services ? services->CreateCharacterGfx(path, 1) : nullptr;
    }
    return CreateGroundItemGfx(path);
}
