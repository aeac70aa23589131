// The animation editing tools: scaling, re-aiming and smoothing movement
// offsets, combining and interleaving animations, transparency maps, and
// building animations from cropped image files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "platform/files/Files.h"
#include "render/images/ZCombine.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/sprites/TransparencyMap.h"

namespace {

// Rounds half away from zero into the int32 range.
int32_t RoundToInt(double v)
{
    // The negated comparison also catches NaN, which yields INT32_MIN. The limits lie half a unit
    // outside the range because -2147483648.5 would round away to a value that does not fit.
    // Checking first matters, as long has 32 bits on Windows.
    if (!(v > -2147483648.5))
        return INT32_MIN;
    if (!(v < 2147483647.5))
        return INT32_MAX;
    return int32_t(std::lround(v));
}

int32_t TruncateToInt(double v)
{
    // The limits are a whole unit wide here, since cutting toward zero still brings -2147483648.9
    // to INT32_MIN. NaN gives INT32_MIN as well.
    if (!(v > -2147483649.0))
        return INT32_MIN;
    if (!(v < 2147483648.0))
        return INT32_MAX;
    return int32_t(v);
}

bool HasTrailingSeparator(const std::string& folder)
{
    return !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
}

} // namespace

// Gives the bitmap a new name and carries it into each group entry that refers to the bitmap. The
// bitmap owns its name as a new[] array, so the replacement has to be allocated in the same way.
void RenameBitmap(Bitmap* bitmap, const std::string& name)
{
    char* fresh = new char[name.size() + 1];
    std::memcpy(fresh, name.c_str(), name.size() + 1);
    char* old = bitmap->_npName;
    bitmap->_npName = fresh;
    for (int g = 0; g < GetBitmapGroupCount(); ++g) {
        BitmapGroup* group = GetBitmapGroupAt(g);
        bool held = false;
        for (BitmapGroup::Entry& e : group->_entries)
            if (e.bitmap == bitmap) {
                e.name = fresh;
                held = true;
            }
        // The entries are kept in name order, ignoring case, so a changed name means sorting that
        // group again. Groups without the bitmap are left alone.
        if (held)
            std::stable_sort(group->_entries.begin(), group->_entries.end(),
                             [](const BitmapGroup::Entry& a, const BitmapGroup::Entry& b) {
                                 return StrCmpI(a.name, b.name) < 0;
                             });
    }
    // The old array is freed last, after the entries have received the new name, so the sort does
    // not compare freed memory.
    delete[] old;
}

// ---- scaling and bitmaps -------------------------------------------------------------------------------

void Animation::Scale(float sx, float sy)
{
    // Has to run before x and y change below, because ScaleSprites hands the animation's position
    // to the frames.
    ScaleSprites(sx, sy);
    if (particleSystem)
        particleSystem->Scale(sx, sy);
    // Both edges are scaled and the size is taken from their difference, so the far edge lands
    // where scaling puts it. With x 10, width 5 and factor 1.5 the right edge is 23, x becomes 15
    // and the width 8. The edges must be computed while x and y still hold their old values.
    const int32_t right = TruncateToInt(double(sx) * double(uint32_t(x + width)) + 0.5);
    const int32_t bottom = TruncateToInt(double(sy) * double(uint32_t(y + height)) + 0.5);
    x = RoundToInt(double(sx) * x);
    y = RoundToInt(double(sy) * y);
    // The subtraction is unsigned because the two edges may be clamped to opposite ends of the
    // range, where a signed difference would overflow.
    width = int32_t(uint32_t(right) - uint32_t(x));
    height = int32_t(uint32_t(bottom) - uint32_t(y));
    InvalidateBounds();
}

void Animation::ScaleSprites(float sx, float sy)
{
    for (Sprite* s : sprites)
        s->Scale(sx, sy, x, y);
    InvalidateBounds();
}

void Animation::ScaleSpritePositions(float sx, float sy)
{
    // With a particle system present, the frames in the sprite list are not moved; Scale, by
    // contrast, treats both.
    if (particleSystem) {
        particleSystem->Scale(sx, sy);
    } else {
        for (Sprite* s : sprites)
            s->MoveByScaledPosition(sx, sy, x, y);
    }
    InvalidateBounds();
}

void Animation::ReplaceBitmap(Bitmap* old, Bitmap* replacement, int mode)
{
    for (Sprite* s : sprites)
        s->ReplaceBitmap(old, replacement, mode);
    InvalidateBounds();
}

// ---- movement offsets --------------------------------------------------------------------------------------

void Animation::ScaleAnimation(int dx, int dy)
{
    // Re-aims the path from the first frame to the last so that it ends at (dx, dy) from the
    // first. The first frame stays put, and the middle frames are turned and stretched with the
    // path.
    const int n = GetSpriteCount();
    if (n < 2)
        return;
    Sprite* firstSprite = sprites.front();
    Sprite* lastSprite = sprites.back();
    const double fx = firstSprite->x1, fy = firstSprite->y1;
    const double ddx = double(lastSprite->x1) - fx, ddy = double(lastSprite->y1) - fy;
    if (ddx == dx && ddy == dy)
        return;
    if (n > 2) {
        // With middle frames, an old path of no length gives nothing to project on, and a new one
        // of no length has no normal. Nothing is moved then, not even the last frame. Two frames
        // need neither, so they skip this test.
        if ((ddx == 0 && ddy == 0) || (dx == 0 && dy == 0))
            return;
        const double dd = ddx * ddx + ddy * ddy;
        if (dd == 0) {
            Report("Denominator is zero in Animation::ScaleAnimation.");
            return;
        }
        // The unit normal of the new path; a frame keeps its distance from the
        // path and its side of it.
        const double length = std::sqrt(double(dx) * dx + double(dy) * dy);
        const double nx = -double(dy) / length, ny = double(dx) / length;
        for (int i = 1; i < n - 1; ++i) {
            Sprite* s = sprites[size_t(i)];
            const double px = s->x1 - fx, py = s->y1 - fy;
            // The position along the old path as a fraction, which may lie outside 0 to 1 for a
            // frame beyond either end. Old path (10, 0) and a frame at (5, 2) give t 0.5, distance
            // 2 and side 20, so sign +1. For a new path (0, 20) the normal is (-1, 0) and the
            // frame goes to (-2, 10).
            const double t = (px * ddx + py * ddy) / dd;
            const double ox = t * ddx, oy = t * ddy; // the foot on the old path
            const double distance = std::hypot(px - ox, py - oy);
            const double side = ddx * py - ddy * px; // which side of the old path
            const double sign = side < 0 ? -1.0 : 1.0;
            const double newX = fx + t * dx + sign * distance * nx;
            const double newY = fy + t * dy + sign * distance * ny;
            s->SetPos(RoundToInt(newX), RoundToInt(newY));
        }
    }
    // The last frame is placed directly from the first and not through the projection, so the
    // wanted offset is met without rounding error.
    lastSprite->SetPos(firstSprite->x1 + dx, firstSprite->y1 + dy);
    InvalidateBounds();
}

void Animation::SpreadMoveOffset(int dx, int dy, int gapStart, int gapEnd)
{
    if (GetSpriteCount() < 2)
        return;
    // The gap is what the last frame still lacks to stand at (dx, dy) from the first. With the
    // first at 0, the last at 98 and dx 100 it is 2, small enough for two single jumps; a gap
    // above 2 on either axis is spread over the frames.
    const int gx = sprites.front()->x1 + dx - sprites.back()->x1;
    const int gy = sprites.front()->y1 + dy - sprites.back()->y1;
    if (std::abs(gx) <= 2 && std::abs(gy) <= 2)
        DistributeGap(gx, gy, gapStart, gapEnd);
    else
        InterpolateMoveOffset(dx, dy);
}

void Animation::InterpolateMoveOffset(int dx, int dy)
{
    const int n = GetSpriteCount();
    if (n < 2)
        return;
    const float stepX = float(sprites.front()->x1 + dx - sprites.back()->x1) / float(n - 1);
    const float stepY = float(sprites.front()->y1 + dy - sprites.back()->y1) / float(n - 1);
    if (stepX == 0.0f && stepY == 0.0f)
        return;
    float sx = 0.0f, sy = 0.0f;
    for (int i = 1; i < n; ++i) {
        // The running sum is rounded and not the single step, so rounding errors do not pile up. A
        // gap of 10 over 5 frames has a step of 2.5 and moves the frames by 0, 3, 5, 8 and 10.
        sx += stepX;
        sy += stepY;
        sprites[size_t(i)]->Move(RoundToInt(sx), RoundToInt(sy));
    }
    InvalidateBounds();
}

void Animation::DistributeGap(int gx, int gy, int from, int to)
{
    const int n = GetSpriteCount();
    // A negative index counts from the end, so -1 is the last frame. If either index is still
    // outside the list, nothing is moved.
    if (from < 0)
        from += n;
    if (to < 0)
        to += n;
    if (from < 0 || from >= n || to < 0 || to >= n)
        return;
    // Division cuts toward zero and the rest goes into the first jump: a gap of -1 splits into -1
    // and 0, a gap of 2 into 1 and 1. Both loops run to the end of the list, so the last frame
    // receives the whole gap whichever index is larger.
    const int halfX = gx / 2, halfY = gy / 2;
    const int restX = gx - 2 * halfX, restY = gy - 2 * halfY;
    for (int i = from; i < n; ++i)
        sprites[size_t(i)]->Move(halfX + restX, halfY + restY);
    for (int i = to; i < n; ++i)
        sprites[size_t(i)]->Move(halfX, halfY);
    InvalidateBounds();
}

// ---- combining -----------------------------------------------------------------------------------------------

bool Animation::CombineAnimations(Animation** inputs, int count)
{
    if (!inputs || count <= 0)
        return false;
    int frames = 0;
    for (int i = 0; i < count; ++i) {
        const Animation* in = inputs[i];
        // Inputs are checked before anything is changed. Frames with explicit corners are refused
        // because the pieces are placed by their first corner alone.
        if (!in || in->state == PLAY_GROUPS || in->state == SAMPLED_PARTICLE_SYSTEM || in->GetFrameCount() < 1)
            return false;
        for (const Sprite* s : in->sprites)
            if (s->HasExplicitCorners())
                return false;
        // The longest input sets the length. With inputs of 3 and 5 frames, the last two frames
        // are built from the second input alone, which then also supplies their timing.
        frames = std::max(frames, in->GetFrameCount());
    }
    // The new frames are built before the old ones go, so this animation may
    // also be one of the inputs.
    std::vector<Sprite*> combined;
    combined.reserve(size_t(frames));
    bool allCombined = true;
    for (int k = 0; k < frames; ++k) {
        std::vector<ZCombinePiece> pieces;
        const Sprite* model = nullptr; // frame k of the first input that has one
        for (int i = 0; i < count; ++i) {
            const Animation* in = inputs[i];
            const Sprite* s = in->GetSprite(k);
            if (k >= in->GetSpriteCount() || !s)
                continue;
            if (!model)
                model = s;
            if (s->bitmap)
                s->bitmap->EnsureLoaded();
            // Pieces are placed in the space shared by the inputs, position plus frame offset. The
            // result is brought back by subtracting this animation's position: at x 100, a picture
            // starting at 130 gets the offset 30.
            pieces.push_back(ZCombinePiece{s->bitmap, in->x + s->x1, in->y + s->y1});
        }
        auto* frame = new Sprite(0);
        int ox = 0, oy = 0;
        SimpleTexD3D8* picture =
            pieces.empty() ? nullptr : ZCombineBitmaps(pieces.data(), int(pieces.size()), &ox, &oy);
        if (picture) {
            frame->bitmap = picture; // the new picture's only reference
            frame->x1 = ox - x;
            frame->y1 = oy - y;
        } else {
            allCombined = false;
            if (model) {
                // The model frame goes on using this bitmap, so it is passed through SetBitmap and
                // not simply assigned like the new picture above.
                frame->SetBitmap(model->bitmap);
                frame->x1 = model->x1;
                frame->y1 = model->y1;
            }
        }
        if (model) {
            frame->delay = model->delay;
            frame->duration = model->duration;
        }
        combined.push_back(frame);
    }
    for (Sprite* s : sprites)
        delete s;
    sprites = std::move(combined);
    delete particleSystem;
    particleSystem = nullptr;
    // The particle system has just been deleted, so its state cannot stay. The range is set after
    // SetState, so that it covers the new frames whatever that call does to it.
    if (state == PLAY_GROUPS || state == SAMPLED_PARTICLE_SYSTEM)
        SetState(HELD_FRAME);
    first = current = 0;
    last = frames - 1;
    InvalidateBounds();
    // False here means that at least one frame has no combined picture; the animation has been
    // replaced all the same. The early false results leave it unchanged.
    return allCombined;
}

bool Animation::XOR(Animation* other)
{
    // Relies on the order of the state values, in which the playing states run without a gap from
    // PLAY_ONCE to SAMPLED_PARTICLE_SYSTEM.
    auto playing = [](const Animation* a) { return a->state >= PLAY_ONCE && a->state <= SAMPLED_PARTICLE_SYSTEM; };
    if (!other || !playing(this) || !playing(other))
        return false;
    if (state == SAMPLED_PARTICLE_SYSTEM && !particleSystem) {
        Report("ERROR in Animation::XOR: Animation in SAMPLED_PARTICLE_SYSTEM but sps is 0!");
        return false;
    }
    if (other->state == SAMPLED_PARTICLE_SYSTEM && !other->particleSystem) {
        Report("ERROR in Animation::XOR(2): Animation in SAMPLED_PARTICLE_SYSTEM but sps is 0!");
        return false;
    }
    const uint32_t otherPlay = other->GetPlayDuration();
    if (state == SAMPLED_PARTICLE_SYSTEM) {
        if (!particleSystem->frames.empty()) {
            // Inserting at end() - 1 puts the pictureless frame before the last one, so A, B, C
            // becomes A, B, new, C. This needs a non-empty list. The cached rectangle is reset by
            // hand because the list is changed directly and not through AddFrame.
            particleSystem->frames.insert(particleSystem->frames.end() - 1, new SPSFrame(nullptr, nullptr, otherPlay));
            particleSystem->rect = Rect::Empty();
        }
    } else if (!sprites.empty()) {
        InsertSprite(new Sprite(int(otherPlay)), -1);
    }
    // Read after the insertion above, so it is measured with the new frame in place, whereas the
    // other animation's duration was taken before either list changed.
    const uint32_t ownPlay = GetPlayDuration();
    if (other->state == SAMPLED_PARTICLE_SYSTEM)
        other->particleSystem->AddFrame(new SPSFrame(nullptr, nullptr, ownPlay));
    else
        other->AddSprite(new Sprite(int(ownPlay)));
    InvalidateBounds();
    other->InvalidateBounds();
    return true;
}

// ---- transparency maps ---------------------------------------------------------------------------------------

void Animation::CreateTransparencyMap(uint32_t cellWidth, uint32_t cellHeight)
{
    if (!cellWidth || !cellHeight)
        return;
    const Rect b = *BoundingRect();
    if (!b.IsValid())
        return;
    auto cellsOver = [](int64_t low, int64_t high, int64_t cell) {
        // Rounds the length up to whole cells, then adds one if cells counted from the grid line
        // at or before the start fall short of the end. With cells of 32, a span from 30 to 62
        // gives 1 at first; that ends at pixel 31, before 61, so the result is 2.
        int64_t n = (high - low + cell - 1) / cell;
        if (cell * (n + low / cell) - 1 < high - 1)
            ++n;
        return n;
    };
    const int64_t columns = cellsOver(b.left, b.right, cellWidth);
    const int64_t rows = cellsOver(b.top, b.bottom, cellHeight);
    if (columns * cellWidth > 0xFFFFFFFFll || rows * cellHeight > 0xFFFFFFFFll)
        return;
    auto* map = new TransparencyMap;
    if (!map->Create(uint32_t(columns * cellWidth), uint32_t(rows * cellHeight), cellWidth, cellHeight)) {
        delete map;
        return;
    }
    SetTransparencyMap(map);
}

bool Animation::CropTransparencyMap(int column, int row, int columns, int rows)
{
    const TransparencyMap* old = transparencyMap;
    if (columns <= 0 || rows <= 0 || !old || old->cellWidth <= 0 || old->cellHeight <= 0)
        return false;
    // These locals hide the animation's own width and height. They are computed in 64 bits so that
    // a product too large for Create is noticed and not wrapped.
    const uint64_t width = uint64_t(columns) * uint32_t(old->cellWidth);
    const uint64_t height = uint64_t(rows) * uint32_t(old->cellHeight);
    auto* map = new TransparencyMap;
    if (width > 0xFFFFFFFFull || height > 0xFFFFFFFFull ||
        !map->Create(uint32_t(width), uint32_t(height), uint32_t(old->cellWidth), uint32_t(old->cellHeight))) {
        delete map;
        return false;
    }
    map->originColumn = column;
    map->originRow = row;
    // The requested area may reach beyond the old map, and cells with no old counterpart keep this
    // value. An old map over columns 2 to 5, cropped to 3 columns from 4, fills new columns 0 and
    // 1 and leaves column 2 as set here.
    map->Fill(0x8014);
    for (uint32_t r = 0; r < old->rows; ++r) {
        for (uint32_t c = 0; c < old->columns; ++c) {
            const int64_t gc = int64_t(old->originColumn) + c, gr = int64_t(old->originRow) + r;
            if (gc >= column && gc < int64_t(column) + columns && gr >= row && gr < int64_t(row) + rows)
                map->SetCell(int(gc - column), int(gr - row), uint16_t(old->GetCell(int(c), int(r))));
        }
    }
    // Comes after the copy loop because the old map, which this call replaces, is read until then.
    SetTransparencyMap(map);
    return true;
}

int16_t Animation::GetTransparencyAt(int px, int py, int ox, int oy) const
{
    const TransparencyMap* map = transparencyMap;
    if (!map || map->cellWidth <= 0 || map->cellHeight <= 0 || map->columns == 0 || map->rows == 0)
        return 0;
    const int64_t cw = map->cellWidth, ch = map->cellHeight;
    auto firstCell = [](int64_t offset, int64_t cell, int64_t origin) {
        // Integer division cuts toward zero, so a negative offset is taken one cell lower: -10
        // with cells of 32 gives -1 and not 0.
        return offset / cell - (offset < 0 ? 1 : 0) + origin;
    };
    const int64_t firstColumn = firstCell(int64_t(x) - ox, cw, map->originColumn);
    const int64_t firstRow = firstCell(int64_t(y) - oy, ch, map->originRow);
    const int64_t lastColumn = firstColumn + map->columns - 1, lastRow = firstRow + map->rows - 1;
    const int64_t column = uint32_t(px) / uint32_t(cw), row = uint32_t(py) / uint32_t(ch);
    if (column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow) {
        const uint16_t v = uint16_t(map->GetCell(int(column - firstColumn), int(row - firstRow)));
        if (v == 0xFFFF)
            return -1;
        // The top three bits select the answer and the low 13 hold an extent. Inside the map the
        // extent plays no part: 0x4005 gives 0x2000, while values outside the four listed codes
        // are returned whole.
        switch (v & 0xE000) {
        case 0x4000:
        case 0x6000:
            return 0x2000;
        case 0xA000:
        case 0xC000:
            return int16_t(0x8000);
        default:
            return int16_t(v);
        }
    }
    // A point outside the map takes its answer from the nearest edge cell, if that cell's extent
    // reaches far enough.
    const int64_t nearColumn = std::clamp(column, firstColumn, lastColumn);
    const int64_t nearRow = std::clamp(row, firstRow, lastRow);
    const uint16_t v = uint16_t(map->GetCell(int(nearColumn - firstColumn), int(nearRow - firstRow)));
    // Has to come before the extent test, which would read the low bits of 0xFFFF as an extent of
    // 8191 and could answer 0.
    if (v == 0xFFFF)
        return -1;
    const int64_t extent = v & 0x1FFF;
    // Distance is counted in cells, columns plus rows. An extent of 0 has no limit, and otherwise
    // n reaches n - 1 cells: 0x8014 has extent 20, so it holds at distance 19 and gives 0 at 20.
    const int64_t outside = std::abs(column - nearColumn) + std::abs(row - nearRow);
    if (extent != 0 && extent - 1 < outside)
        return 0;
    // Outside, 0x4000 and 0xA000 give the opposite of their inside answers, while 0x6000 and
    // 0xC000 count inside the map alone and give 0 here.
    switch (v & 0xE000) {
    case 0x4000:
        return int16_t(0x8000);
    case 0xA000:
        return 0x2000;
    case 0x6000:
    case 0xC000:
        return 0;
    default:
        return int16_t(v);
    }
}

// ---- animations from image files -------------------------------------------------------------------------

void Animation::CreateCroppedFromFiles(const char* selection, uint16_t nameOffset, int delay)
{
    if (!selection)
        return;
    const size_t length = std::strlen(selection);
    std::string folder;
    std::vector<std::string> names;
    // An offset inside the string means one full path: "C:\pics\a.bmp" with offset 8 splits into
    // "C:\pics\" and "a.bmp". Otherwise the string is a folder followed by names, each with its
    // own terminator.
    if (nameOffset < length) {
        folder.assign(selection, nameOffset);
        names.emplace_back(selection + nameOffset);
    } else {
        folder = selection;
        // Reads on past the first terminator and stops at an empty name, so the caller's buffer
        // must end with two zero characters in this form.
        for (const char* p = selection + length + 1; *p; p += std::strlen(p) + 1)
            names.emplace_back(p);
    }
    // An empty folder stays empty, since a lone separator in front of the name would point to the
    // root of the drive.
    const std::string prefix = HasTrailingSeparator(folder) || folder.empty() ? folder : folder + "\\";
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        auto* sprite = new Sprite(path.c_str());
        sprite->SetDelay(delay);
        AddSprite(sprite);
        sprite->CropZBuffer(nullptr);
        if (g_GfxSettings.BackupCropped) {
            // For a.bmp in C:\pics the copy is C:\pics\cropped\a.bmp. The directory call simply
            // fails when the folder already exists, and a failed copy sets the error code without
            // throwing, so the loop goes on to the next file.
            const std::string backup = prefix + "cropped\\" + name;
            CreateDirectoryA((prefix + "cropped").c_str(), nullptr);
            std::error_code ignored;
            std::filesystem::copy_file(ResolvePath(path.c_str()), ResolvePath(backup.c_str()),
                                       std::filesystem::copy_options::overwrite_existing, ignored);
            // The cropped picture is saved under the bitmap's name: the copy
            // takes the crop and the source file stays as it was.
            if (sprite->bitmap && FindBitmap(path.c_str(), g_pCurrentBitmapGroup) == sprite->bitmap)
                RenameBitmap(sprite->bitmap, backup);
        }
        sprite->CropTransparentColor();
    }
}
