// Cropping the transparent border off sprite pictures and their z-buffer
// images.
#include <string>

#include "foundation/Report.h"
#include "platform/files/Files.h"
#include "render/textures/TexelOps.h"
#include "render/textures/TextureLoad.h"
#include "render/textures/TextureRect.h"
#include "scene/GfxIni.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/ZCombineZBufCallback.h"

namespace {

// "a.tga" -> "aZB.tga"; empty for a name shorter than four characters.
std::string ZBufferName(const char* image)
{
    const std::string name = image ? image : "";
    // The last four characters are taken as the extension without looking for a dot, so "a.jpeg"
    // would become "a.ZBjpeg".
    if (name.size() < 4)
        return {};
    return name.substr(0, name.size() - 4) + "ZB" + name.substr(name.size() - 4);
}

// The z-buffer bitmap of the picture's name, loaded, with a reference; null
// when the name has none.
Bitmap* LoadZBuffer(Bitmap* image)
{
    const std::string name = ZBufferName(image ? image->GetName() : nullptr);
    if (name.empty())
        return nullptr;
    Bitmap* z = GetBitmap(name.c_str(), 0, g_pCurrentBitmapGroup);
    if (z)
        z->EnsureLoaded();
    return z;
}

// Both pointers must be non-null and both pictures loaded before the call. The positive-size test
// stops two pictures of size 0 x 0 from counting as a match.
bool SameSize(Bitmap* z, Bitmap* image)
{
    return z->width > 0 && z->height > 0 && z->width == image->width && z->height == image->height;
}

// Where a cropped z-buffer image is saved: beside it in "cropped\" when
// cropped images are kept apart, else over it.
std::string CroppedTarget(const char* zName)
{
    const std::string name = zName ? zName : "";
    if (!g_GfxSettings.BackupCropped)
        return name;
    // Either kind of slash ends the folder part: "art\aZB.tga" goes to "art\cropped\aZB.tga", and
    // a bare name goes to "cropped\" under the current directory. The folder may exist already, so
    // the result of its creation is not used.
    const size_t slash = name.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    CreateDirectoryA((folder + "cropped").c_str(), nullptr);
    return folder + "cropped\\" + (slash == std::string::npos ? name : name.substr(slash + 1));
}

} // namespace

Bitmap* StdZCombineZBufCallback::GetZBuffer(Bitmap* image)
{
    if (!image)
        return nullptr;
    // The picture is loaded first because the size comparison reads its width and height. A
    // z-buffer of another size gives its reference back here; a matching one passes its reference
    // on to the caller.
    image->EnsureLoaded();
    Bitmap* z = LoadZBuffer(image);
    if (z && !SameSize(z, image)) {
        z->Release();
        z = nullptr;
    }
    return z;
}

void Sprite::CropTransparentColor()
{
    if (!bitmap)
        return;
    Rect shifts{0, 0, 0, 0};
    if (bitmap->CropTransparent(&shifts, true)) {
        PositionSpriteAfterCropTransparentColor(shifts.left, shifts.top, shifts.right, shifts.bottom);
        return;
    }
    Report("Sprite::CropTransparentColor: Can't crop image.");
    Report("The sprite uses bitmap with filename:");
    Report(bitmap->GetName() ? bitmap->GetName() : "");
}

void Sprite::PositionSpriteAfterCropTransparentColor(int l, int t, int r, int b)
{
    // This test stands before the flag checks, so a scaled or deformed sprite whose picture lost
    // nothing passes without an error report. The flags must already fit the corners, as
    // ClassifyCorners leaves them.
    if (!l && !t && !r && !b)
        return;
    if (flags & (kSpriteScaledX | kSpriteScaledY)) {
        Report("ERROR in PositionSpriteAfterCropTransparentColor: cropping scaled sprite");
        return;
    }
    if (flags & kSpriteDeformed) {
        Report("ERROR in PositionSpriteAfterCropTransparentColor: cropping deformed sprite");
        return;
    }
    // Read once before any corner moves, because both axes need the same answer and the x step
    // below rewrites values it depends on.
    const bool explicitCorners = HasExplicitCorners();
    // The picture's left edge lies at the larger x here, so the shifts change sign. With x1 = 100,
    // x2 = 51, l = 10 and r = -5 the corners become 90 and 56: 50 pixels shrink to 35.
    if (flags & kSpriteMirrorX) {
        x1 = x3 = x1 - l;
        x2 = x4 = x2 - r;
    } else if (explicitCorners) {
        x1 = x3 = x1 + l;
        x2 = x4 = x2 + r;
    } else {
        // Only the top-left moves; the right edge follows from the bitmap's new width, so r is not
        // needed.
        x1 += l;
    }
    if (flags & kSpriteMirrorY) {
        y1 = y2 = y1 - t;
        y3 = y4 = y3 - b;
    } else if (explicitCorners) {
        y1 = y2 = y1 + t;
        y3 = y4 = y3 + b;
    } else {
        y1 += t;
    }
}

// The crop box is measured on the picture but cut from the z-buffer image, which keeps the two
// aligned pixel for pixel. That needs equal sizes, so call this while both are still uncropped.
// outCrop is written only when a valid box is found; otherwise it keeps the caller's values.
bool Sprite::CropZBuffer(Rect* outCrop)
{
    if (!bitmap)
        return false;
    bitmap->EnsureLoaded();
    Bitmap* z = LoadZBuffer(bitmap);
    if (!z || !SameSize(z, bitmap)) {
        Report("Error in Sprite::CropZBuffer: Error loading z-buffer image or error uncropped image size doesn't "
               "match uncropped z-buffer image size. Image filename:");
        Report(bitmap->GetName() ? bitmap->GetName() : "");
        if (z) {
            Report("Z-Buffer image filename:");
            Report(z->GetName() ? z->GetName() : "");
            z->Release();
        }
        return false;
    }
    const std::string target = CroppedTarget(z->GetName());
    Rect crop{0, 0, bitmap->width, bitmap->height};
    TexPieceD3D8* picture = bitmap->GetTexPiece();
    if (picture && picture->texture && GetCropRect(picture->texture, &crop) && crop.IsValid()) {
        if (outCrop)
            *outCrop = crop;
        TexPieceD3D8* depth = z->GetTexPiece();
        if (depth && depth->texture) {
            // The copy goes to CutTexture by address and then on to SaveImage, so both work with
            // the same rectangle while crop stays as measured.
            Rect cut = crop;
            if (IDirect3DTexture8* cropped = CutTexture(depth->texture, nullptr, &cut)) {
                SaveImage(cropped, &cut, target.c_str());
                cropped->Release();
            }
        }
    }
    z->Release();
    return true;
}
