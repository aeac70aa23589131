// Glyph rendering over FreeType and fontconfig; see Glyphs.h.
#include "platform/graphics/Glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/core/CodePage.h"
#include "platform/files/Files.h"

namespace {

// Implements a GDI-style text interface whose handles are addresses of heap objects, drawing into
// 32-bit pixel buffers in memory. A caller creates a device context, selects a bitmap and a font
// into it, then measures or draws; a text call fails if a selection it needs is absent. Font
// creation tries the registered files, then fontconfig, then a standard face, and derives the
// pixel metrics once. Text calls fetch glyphs through a per-font cache and blend them row by row.
// Handles, registrations and the FreeType library share one recursive mutex, while a font's cache
// and face have their own.
constexpr const char* kStandardFamily = "DejaVu Sans";
constexpr const char* kStandardFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Reported for both axes, so a caller turning points into pixels with MulDiv gets 12 * 96 / 72 =
// 16 pixels for 12 points.
constexpr int kScreenDpi = 96;
// Bounds each side of a bitmap. At the limit, 16384 x 16384 pixels of 4 bytes come to 1 GiB.
constexpr int kMaxDibSide = 16384;

// Read by Lookup before a downcast, since the handle value carries no type of its own.
enum class Kind { Dc, Font, Bitmap };

// Common base of what the live set holds. The virtual destructor matters because DeleteObject and
// ~Library delete through an Object pointer.
struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
};

struct GlyphImage {
    int left = 0;    // pen to the first column of the coverage
    int top = 0;     // baseline to the first row (upwards)
    int width = 0;
    int rows = 0;
    int advance = 0; // whole pixels
    std::vector<uint8_t> coverage; // rows x width, 0..255
    // True for a space as well as for a glyph that failed to load or render. The advance can still
    // be non-zero, so callers move the pen even when there is nothing to blend.
    bool Blank() const { return width <= 0 || rows <= 0; }
};

// An open FreeType face fixed at one size, with metrics in whole pixels that MakeFont fills before
// the handle is published. A lookup can overwrite the face's glyph slot and grow the cache, so
// even measuring needs the mutex.
struct FontObject : Object {
    FontObject() : Object(Kind::Font) {}
    ~FontObject() override;

    std::mutex mutex;
    FT_Face face = nullptr;
    std::string family;
    double em = 12.0;
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool synthBold = false;
    bool synthItalic = false;
    bool mono = false;
    bool underline = false;
    bool strikeOut = false;
    int underlineOffset = 1;   // below the baseline
    int underlineThickness = 1;
    int strikeOffset = 3;      // above the baseline
    int strikeThickness = 1;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    // Counts the device contexts holding this font. DeleteObject refuses while it is above zero,
    // which keeps their raw pointers valid. It is changed under the library mutex, not under this
    // font's own.
    int selectedCount = 0;
    std::unordered_map<uint32_t, GlyphImage> cache;

    const GlyphImage& Glyph(uint32_t codePoint); // caller holds mutex
};

struct BitmapObject : Object {
    BitmapObject() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    bool topDown = true;
    // CreateDIBSection hands out the address of this storage, so the vector must not be resized
    // while the bitmap lives.
    std::vector<uint32_t> pixels;
    int selectedCount = 0;

    // Maps a y counted from the top to its place in memory. In a bottom-up bitmap of height 10, y
    // = 0 is stored row 9. There is no range check: callers clip y to 0..height-1 first.
    uint32_t* Row(int y) { return pixels.data() + size_t(topDown ? y : height - 1 - y) * size_t(width); }
};

// Drawing state plus two borrowed pointers. Both start null, and the selectedCount of the object
// pointed to stands in for ownership, so a change of either pointer must adjust the counts.
struct DcObject : Object {
    DcObject() : Object(Kind::Dc) {}
    FontObject* font = nullptr;
    BitmapObject* bitmap = nullptr;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT align = TA_LEFT | TA_TOP;
    int mapMode = MM_TEXT;
    int graphicsMode = GM_COMPATIBLE;
};

struct RegisteredFace {
    std::string family;
    std::string style;
    int index = 0;
    bool bold = false;
    bool italic = false;
};

// One font file added by the program. Adding and removing match on the given spelling, while the
// file is opened through the resolved path. The count tracks repeated additions of the same name.
struct RegisteredFile {
    std::string given;
    std::string resolved;
    int count = 0;
    std::vector<RegisteredFace> faces;
};

// The bold and italic flags describe the face that was found, not the one requested; MakeFont
// synthesises the difference.
struct FaceChoice {
    std::string path;
    int index = 0;
    std::string family;
    bool bold = false;
    bool italic = false;
};

// The process-wide state: the FreeType library, the live handles and the
// registered font files. One mutex guards all of it (FreeType wants face
// creation and destruction serialised on a library).
struct Library {
    Library()
    {
        if (FT_Init_FreeType(&ft) != 0)
            ft = nullptr;
    }
    ~Library()
    {
        // Objects the program never freed go with the library.
        for (Object* object : live) {
            // Faces have to be closed while the FreeType library still exists, so this runs before
            // FT_Done_FreeType.
            if (object->kind == Kind::Font) {
                FontObject* font = static_cast<FontObject*>(object);
                if (font->face && ft)
                    FT_Done_Face(font->face);
                // With the face cleared, ~FontObject has nothing to close. Otherwise it would
                // close the face a second time and call Lib() while the library is being
                // destroyed.
                font->face = nullptr;
            }
            delete object;
        }
        live.clear();
        if (ft)
            FT_Done_FreeType(ft);
        if (fontconfigReady)
            FcFini();
    }

    // Recursive because locked functions call others that lock again: DeleteDC calls Lookup, and
    // DeleteObject runs ~FontObject, each taking this mutex on the same thread.
    std::recursive_mutex mutex;
    // Null when FreeType failed to start. MakeFont and AddFontResourceA test for that and fail
    // instead of using it.
    FT_Library ft = nullptr;
    bool fontconfigReady = false;
    std::unordered_set<Object*> live;
    std::vector<RegisteredFile> files;
};

Library& Lib()
{
    // Built on first use, and C++ makes that initialisation thread-safe, so no explicit start-up
    // call is needed.
    static Library library;
    return library;
}

FontObject::~FontObject()
{
    // The face is null when MakeFont gave up before opening one, or when ~Library has already
    // closed it. Otherwise closing it needs the library mutex, like opening it.
    if (face) {
        std::lock_guard<std::recursive_mutex> lock(Lib().mutex);
        FT_Done_Face(face);
        face = nullptr;
    }
}

template <class T>
T* Lookup(const void* handle, Kind kind)
{
    // Turns a handle into a typed pointer, or null for a null, unknown or wrong-kind handle. The
    // lock is released on return, so the result is not protected against a deletion on another
    // thread unless the caller holds the library mutex itself.
    if (!handle)
        return nullptr;
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    Object* object = static_cast<Object*>(const_cast<void*>(handle));
    // Membership is tested before the object is read. The address of a deleted object fails the
    // set lookup and is not dereferenced for its kind.
    if (!lib.live.count(object) || object->kind != kind)
        return nullptr;
    return static_cast<T*>(object);
}

void Track(Object* object)
{
    // From here on the handle is accepted by Lookup, so creators call this last, once the object
    // is complete.
    std::lock_guard<std::recursive_mutex> lock(Lib().mutex);
    Lib().live.insert(object);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    // Folds ASCII letters only, independent of the locale. Other bytes, such as those of UTF-8
    // names, must be identical to match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// ---- face lookup (library mutex held) -------------------------------------------

bool FindRegistered(Library& lib, const std::string& name, bool bold, bool italic, FaceChoice& out)
{
    // Keeps the highest-scoring face over all registered files. Only a strictly better score
    // replaces the best, so on a tie the earliest registration wins. The output is left untouched
    // when nothing matches.
    int bestScore = -1;
    for (const RegisteredFile& file : lib.files) {
        for (const RegisteredFace& face : file.faces) {
            bool byFamily = EqualNoCase(face.family, name);
            // Lets a caller name one style directly, such as a family followed by "Bold", as well
            // as the family alone.
            bool byFull = EqualNoCase(face.family + " " + face.style, name);
            if (!byFamily && !byFull)
                continue;
            // The weights 4, 2 and 1 rank a full-name match above any style match, and boldness
            // above slant. For a family name with bold upright wanted, the regular face scores 0 +
            // 1 = 1, bold italic 2 + 0 = 2 and bold 2 + 1 = 3.
            int score = byFull ? 4 : 0;
            score += (face.bold == bold) ? 2 : 0;
            score += (face.italic == italic) ? 1 : 0;
            if (score > bestScore) {
                bestScore = score;
                out.path = file.resolved;
                out.index = face.index;
                out.family = face.family;
                out.bold = face.bold;
                out.italic = face.italic;
            }
        }
    }
    return bestScore >= 0;
}

bool FindInstalled(Library& lib, const std::string& name, bool bold, bool italic, FaceChoice& out)
{
    // Fontconfig is started only when a name was not found among the registered files. A failed
    // start leaves the flag false, so the next lookup tries again.
    if (!lib.fontconfigReady) {
        if (!FcInit())
            return false;
        lib.fontconfigReady = true;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Matching expects the configuration's substitutions and then the defaults to have been
    // applied to the pattern, in this order.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;

    // Fontconfig answers with its closest font even when the family is not installed. The result
    // therefore counts as found only if one of its family names equals the requested one; several
    // are checked because a font can list more than one.
    bool found = false;
    FcChar8* family = nullptr;
    std::string familyName;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        if (EqualNoCase(reinterpret_cast<const char*>(family), name)) {
            familyName = reinterpret_cast<const char*>(family);
            found = true;
            break;
        }
    }
    FcChar8* file = nullptr;
    if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        // The strings belong to the match pattern, so they are copied before it is destroyed
        // below.
        out.path = reinterpret_cast<const char*>(file);
        out.index = index;
        out.family = familyName;
        // Demibold already counts as bold here, so such a face gets no artificial emboldening on
        // top.
        out.bold = weight >= FC_WEIGHT_DEMIBOLD;
        out.italic = slant != FC_SLANT_ROMAN;
    } else {
        found = false;
    }
    FcPatternDestroy(match);
    return found;
}

FaceChoice ChooseFace(Library& lib, const std::string& name, bool bold, bool italic)
{
    // Tries the sources in order: registered files, the installed family, the installed standard
    // family, then a fixed path. A failed search writes nothing into the choice, so at the last
    // step bold and italic are still false and MakeFont will synthesise both if wanted.
    FaceChoice choice;
    if (!name.empty() && FindRegistered(lib, name, bold, italic, choice))
        return choice;
    if (!name.empty() && FindInstalled(lib, name, bold, italic, choice))
        return choice;
    if (FindInstalled(lib, kStandardFamily, bold, italic, choice))
        return choice;
    choice.path = kStandardFile;
    choice.index = 0;
    choice.family = kStandardFamily;
    return choice;
}

// ---- glyphs ---------------------------------------------------------------------------

int RoundPixels(double value) { return int(std::lround(value)); }

const GlyphImage& FontObject::Glyph(uint32_t codePoint)
{
    // Returns a reference into the cache. It stays valid as more glyphs are added, because an
    // unordered_map does not move its elements when it rehashes.
    auto it = cache.find(codePoint);
    if (it != cache.end())
        return it->second;

    GlyphImage image;
    // A code point the font lacks gives index 0, the font's missing-glyph shape, which is then
    // loaded and cached like any other.
    FT_UInt index = FT_Get_Char_Index(face, codePoint);
    FT_Int32 flags = mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    // On failure the image stays blank with advance 0 and is cached all the same, so a bad glyph
    // is not loaded again on each use.
    if (FT_Load_Glyph(face, index, flags) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (synthBold)
            FT_GlyphSlot_Embolden(slot);
        if (synthItalic)
            FT_GlyphSlot_Oblique(slot);
        // Read after emboldening, which can widen the advance. The value is in 1/64 pixel and is
        // rounded to the nearest: 672 (10.5 pixels) gives (672 + 32) >> 6 = 11.
        image.advance = int((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bitmap = slot->bitmap;
            image.left = slot->bitmap_left;
            image.top = slot->bitmap_top;
            image.width = int(bitmap.width);
            image.rows = int(bitmap.rows);
            if (!image.Blank()) {
                // The pixels are copied out because the slot's bitmap is reused by the next glyph
                // loaded on this face.
                image.coverage.assign(size_t(image.width) * size_t(image.rows), 0);
                int pitch = bitmap.pitch;
                for (int y = 0; y < image.rows; ++y) {
                    // A negative pitch means rows are stored from the bottom up. With 3 rows and a
                    // pitch of -4, y = 0 reads from offset 8 and y = 2 from offset 0, so the
                    // coverage ends up top row first either way.
                    const uint8_t* row = pitch >= 0 ? bitmap.buffer + ptrdiff_t(y) * pitch
                                                    : bitmap.buffer + ptrdiff_t(image.rows - 1 - y) * -pitch;
                    uint8_t* out = image.coverage.data() + size_t(y) * size_t(image.width);
                    for (int x = 0; x < image.width; ++x) {
                        // Monochrome bitmaps pack 8 pixels per byte, leftmost in the high bit: x =
                        // 10 tests mask 0x20 in byte 1. Widening to 0 or 255 lets BlendGlyph treat
                        // both modes alike.
                        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                            out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                        else
                            out[x] = row[x];
                    }
                }
            }
        }
    }
    return cache.emplace(codePoint, std::move(image)).first->second;
}

void AbcOf(const GlyphImage& g, ABC& abc)
{
    // Splits the advance into space before, ink and space after. A blank glyph puts its whole
    // advance into B. Otherwise the three add up to the advance: left 1, width 7 and advance 9
    // give C = 1. A or C goes negative when the ink overhangs its cell.
    if (g.Blank()) {
        abc.abcA = 0;
        abc.abcB = UINT(std::max(0, g.advance));
        abc.abcC = 0;
    } else {
        abc.abcA = g.left;
        abc.abcB = UINT(g.width);
        abc.abcC = g.advance - g.left - g.width;
    }
}

HFONT MakeFont(int height, int weight, bool italic, bool underline, bool strikeOut, DWORD quality,
               const std::string& name)
{
    Library& lib = Lib();
    auto font = std::make_unique<FontObject>();
    // Weights are reduced to two choices, regular or bold, from semibold upwards. The requested
    // number itself is kept for GetTextMetricsA.
    bool wantBold = weight >= FW_SEMIBOLD;
    {
        // Held across choosing and opening, so the registered list cannot change in between and
        // FreeType sees one face creation at a time.
        std::lock_guard<std::recursive_mutex> lock(lib.mutex);
        if (!lib.ft)
            return nullptr;
        FaceChoice choice = ChooseFace(lib, name, wantBold, italic);
        FT_Face face = nullptr;
        if (FT_New_Face(lib.ft, choice.path.c_str(), choice.index, &face) != 0) {
            // The chosen file went away: the standard face, as a last resort.
            choice.path = kStandardFile;
            choice.index = 0;
            choice.family = kStandardFamily;
            // The standard file is a plain upright face, so the flags are reset to let the
            // synthesis below supply the requested style.
            choice.bold = choice.italic = false;
            if (FT_New_Face(lib.ft, choice.path.c_str(), 0, &face) != 0)
                return nullptr;
        }
        font->face = face;
        font->family = choice.family;
        font->synthBold = wantBold && !choice.bold;
        font->synthItalic = italic && !choice.italic;
    }
    FT_Face face = font->face;
    // Selects Unicode so that Glyph can pass code points straight to FT_Get_Char_Index.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    double upem = face->units_per_EM > 0 ? double(face->units_per_EM) : 2048.0;
    double ascUnits = face->ascender;
    // FreeType gives the descender as a negative number below the baseline; the code works with a
    // positive depth.
    double descUnits = -double(face->descender);
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks an absent OS/2 table with version 0xFFFF. When present, its Windows ascent
    // and descent replace the general ones, since they define the cell height on Windows.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascUnits = os2->usWinAscent;
        descUnits = os2->usWinDescent;
    }
    if (ascUnits + descUnits <= 0) {
        ascUnits = upem * 0.8;
        descUnits = upem * 0.2;
    }

    // A negative height sets the em size and the cell follows; a positive one sets the whole cell.
    // With 1000 units per em, ascent 900 and descent 300, -24 gives em 24, ascent 22 and descent
    // 7, while 24 gives em 24 * 1000 / 1200 = 20, ascent 18 and descent 6.
    if (height < 0) {
        font->em = -double(height);
        font->ascent = RoundPixels(ascUnits * font->em / upem);
        font->descent = RoundPixels(descUnits * font->em / upem);
    } else if (height > 0) {
        font->em = double(height) * upem / (ascUnits + descUnits);
        font->ascent = RoundPixels(ascUnits * height / (ascUnits + descUnits));
        // Taken as the remainder rather than rounded separately, so ascent plus descent equals the
        // requested height exactly.
        font->descent = height - font->ascent;
    } else {
        font->em = 12.0;
        font->ascent = RoundPixels(ascUnits * font->em / upem);
        font->descent = RoundPixels(descUnits * font->em / upem);
    }
    font->em = std::clamp(font->em, 1.0, 4096.0);
    if (FT_IS_SCALABLE(face))
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(font->em * 64.0)), 72, 72);
    else if (face->num_fixed_sizes > 0)
        FT_Select_Size(face, 0);
    // The part of the cell beyond the em: an ascent of 18, a descent of 6 and an em of 20 leave 4.
    font->internalLeading = std::max(0, font->ascent + font->descent - RoundPixels(font->em));

    double scale = font->em / upem;
    font->weight = weight == FW_DONTCARE ? FW_NORMAL : weight;
    font->italic = italic;
    font->mono = quality == NONANTIALIASED_QUALITY;
    font->underline = underline;
    font->strikeOut = strikeOut;
    if (face->underline_thickness > 0) {
        // FreeType's position is negative below the baseline and marks the middle of the line,
        // hence the sign change here and the half thickness taken off in DrawText16. The minimum
        // of 1 keeps small fonts from losing the line.
        font->underlineOffset = std::max(1, RoundPixels(-face->underline_position * scale));
        font->underlineThickness = std::max(1, RoundPixels(face->underline_thickness * scale));
    }
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        font->strikeOffset = std::max(1, RoundPixels(os2->yStrikeoutPosition * scale));
        font->strikeThickness = std::max(1, RoundPixels(os2->yStrikeoutSize * scale));
    } else {
        font->strikeOffset = std::max(1, font->ascent / 3);
        font->strikeThickness = font->underlineThickness;
    }
    font->maxCharWidth = std::max(1, RoundPixels(face->max_advance_width * scale));
    if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
        font->aveCharWidth = std::max(1, RoundPixels(os2->xAvgCharWidth * scale));
    else
        font->aveCharWidth = std::max(1, font->Glyph('x').advance);

    FontObject* raw = font.release();
    Track(raw);
    return reinterpret_cast<HFONT>(raw);
}

// ---- drawing ---------------------------------------------------------------------------

struct ClipBox {
    // Half-open pixel box: right and bottom lie just outside it.
    int left, top, right, bottom;
};

void FillBox(BitmapObject& bitmap, const ClipBox& clip, int left, int top, int right, int bottom, COLORREF color)
{
    // Cutting the box to the clip keeps Row and the column index inside the bitmap. If the two do
    // not overlap, the loops simply do not run.
    left = std::max(left, clip.left);
    top = std::max(top, clip.top);
    right = std::min(right, clip.right);
    bottom = std::min(bottom, clip.bottom);
    // COLORREF holds red in the low byte, whereas the pixels hold blue there. RGB(255, 128, 0) is
    // 0x000080FF as a COLORREF and becomes 0x00FF8000. The top byte of each pixel is preserved.
    uint32_t value = uint32_t(GetBValue(color)) | (uint32_t(GetGValue(color)) << 8) |
                     (uint32_t(GetRValue(color)) << 16);
    for (int y = top; y < bottom; ++y) {
        uint32_t* row = bitmap.Row(y);
        for (int x = left; x < right; ++x)
            row[x] = (row[x] & 0xFF000000u) | value;
    }
}

inline uint32_t BlendChannel(uint32_t dst, uint32_t src, uint32_t a)
{
    // Adding 127 before dividing rounds to the nearest value. Coverage 0 returns dst and 255
    // returns src exactly; dst 100, src 200 and coverage 128 give 38427 / 255 = 150.
    return (dst * (255 - a) + src * a + 127) / 255;
}

void BlendGlyph(BitmapObject& bitmap, const ClipBox& clip, const GlyphImage& g, int originX, int originY,
                COLORREF color)
{
    // The origin is the top left of the coverage, not the pen position. Pixels outside the clip
    // are skipped one by one, so a glyph may hang partly or wholly off the bitmap.
    const uint32_t r = GetRValue(color), gr = GetGValue(color), b = GetBValue(color);
    for (int y = 0; y < g.rows; ++y) {
        int py = originY + y;
        if (py < clip.top || py >= clip.bottom)
            continue;
        uint32_t* row = bitmap.Row(py);
        const uint8_t* cov = g.coverage.data() + size_t(y) * size_t(g.width);
        for (int x = 0; x < g.width; ++x) {
            int px = originX + x;
            uint32_t a = cov[x];
            if (a == 0 || px < clip.left || px >= clip.right)
                continue;
            uint32_t d = row[px];
            uint32_t nb = BlendChannel(d & 0xFF, b, a);
            uint32_t ng = BlendChannel((d >> 8) & 0xFF, gr, a);
            uint32_t nr = BlendChannel((d >> 16) & 0xFF, r, a);
            row[px] = (d & 0xFF000000u) | (nr << 16) | (ng << 8) | nb;
        }
    }
}

BOOL DrawText16(HDC dc, int x, int y, UINT options, const RECT* rect, const char16_t* text, UINT count,
                const int* dx)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d || !d->bitmap || !d->font || (count > 0 && !text))
        return FALSE;
    BitmapObject& bitmap = *d->bitmap;
    FontObject& font = *d->font;
    // Taken after Lookup has released the library mutex, and held for the whole string because the
    // glyph references and the face belong to the font.
    std::lock_guard<std::mutex> lock(font.mutex);

    ClipBox whole{0, 0, bitmap.width, bitmap.height};
    // The opaque rectangle is filled whatever the background mode, and even for an empty string,
    // which makes this usable as a plain rectangle fill.
    if (rect && (options & ETO_OPAQUE))
        FillBox(bitmap, whole, rect->left, rect->top, rect->right, rect->bottom, d->bkColor);
    ClipBox clip = whole;
    if (rect && (options & ETO_CLIPPED)) {
        clip.left = std::max<int>(clip.left, rect->left);
        clip.top = std::max<int>(clip.top, rect->top);
        clip.right = std::min<int>(clip.right, rect->right);
        clip.bottom = std::min<int>(clip.bottom, rect->bottom);
    }

    int baseline;
    // TA_BASELINE includes the TA_BOTTOM bit, so it must be compared in full and tested first.
    // With ascent 18, descent 6 and y = 100, the baseline lands at 100 for baseline, 94 for bottom
    // and 118 for top alignment.
    if ((d->align & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (d->align & TA_BOTTOM)
        baseline = y - font.descent;
    else
        baseline = y + font.ascent;
    int top = baseline - font.ascent;
    int cellHeight = font.ascent + font.descent;

    int pen = x;
    for (UINT i = 0; i < count; ++i) {
        const GlyphImage& g = font.Glyph(text[i]);
        // Caller-supplied spacing replaces the font's own advance, one entry per UTF-16 unit. It
        // also sets the width of the background and of the lines, so they stay joined across
        // widened gaps.
        int advance = dx ? dx[i] : g.advance;
        // Within a cell the background goes first and the glyph and lines follow, since the fill
        // would otherwise erase them.
        if (d->bkMode == OPAQUE)
            FillBox(bitmap, clip, pen, top, pen + advance, top + cellHeight, d->bkColor);
        if (!g.Blank())
            BlendGlyph(bitmap, clip, g, pen + g.left, baseline - g.top, d->textColor);
        if (font.underline) {
            int lineTop = baseline + font.underlineOffset - font.underlineThickness / 2;
            FillBox(bitmap, clip, pen, lineTop, pen + advance, lineTop + font.underlineThickness, d->textColor);
        }
        if (font.strikeOut) {
            int lineTop = baseline - font.strikeOffset;
            FillBox(bitmap, clip, pen, lineTop, pen + advance, lineTop + font.strikeThickness, d->textColor);
        }
        pen += advance;
    }
    return TRUE;
}

BOOL Extent16(HDC dc, const char16_t* text, int count, SIZE* size)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d || !d->font || !size || count < 0 || (count > 0 && !text))
        return FALSE;
    FontObject& font = *d->font;
    std::lock_guard<std::mutex> lock(font.mutex);
    // The width is the sum of advances, so ink overhanging the last cell is not included. An empty
    // string succeeds with width 0 and the full cell height.
    long width = 0;
    for (int i = 0; i < count; ++i)
        width += font.Glyph(text[i]).advance;
    size->cx = LONG(width);
    size->cy = font.ascent + font.descent;
    return TRUE;
}

BOOL Abc16(HDC dc, UINT first, UINT last, ABC* abc, bool codePage)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    // The caller's array needs last - first + 1 entries: 65 to 67 fills entries 0 to 2. The upper
    // bounds also keep the inclusive loop from wrapping around at the largest UINT.
    if (!d || !d->font || !abc || last < first || (codePage && last > 255) || last > 0x10FFFF)
        return FALSE;
    FontObject& font = *d->font;
    std::lock_guard<std::mutex> lock(font.mutex);
    for (UINT c = first; c <= last; ++c) {
        uint32_t cp = codePage ? CodePageToWideChar(static_cast<unsigned char>(c)) : c;
        AbcOf(font.Glyph(cp), abc[c - first]);
    }
    return TRUE;
}

std::u16string Widen(const char* text, int count)
{
    // One byte becomes one UTF-16 unit, so counts and dx arrays given for the narrow text still
    // line up with the result. Null text or a non-positive count yields an empty string.
    std::u16string out;
    if (!text || count <= 0)
        return out;
    out.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        out[size_t(i)] = CodePageToWideChar(static_cast<unsigned char>(text[i]));
    return out;
}

std::string Narrow16(const char16_t* text)
{
    // Each unit outside ASCII becomes a question mark.
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text)
        out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

} // namespace

// ---- public functions ------------------------------------------------------------------

int MulDiv(int number, int numerator, int denominator)
{
    // Multiplies in 64 bits so the product cannot overflow, and rounds halves away from zero: (7,
    // 1, 2) gives 4 and (-7, 1, 2) gives -4. A zero denominator or a result beyond int returns -1,
    // which is also a possible valid result.
    if (denominator == 0)
        return -1;
    int64_t product = int64_t(number) * int64_t(numerator);
    int64_t divisor = denominator;
    // Moving the sign to the product leaves a positive divisor, so the rounding below has just two
    // cases.
    if (divisor < 0) {
        divisor = -divisor;
        product = -product;
    }
    int64_t result = product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    return int(result);
}

HDC CreateCompatibleDC(HDC)
{
    DcObject* dc = new DcObject;
    Track(dc);
    return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC dc)
{
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d)
        return FALSE;
    // Gives up the selections so that the font and bitmap can be deleted afterwards; the context
    // does not delete them itself.
    if (d->font)
        --d->font->selectedCount;
    if (d->bitmap)
        --d->bitmap->selectedCount;
    lib.live.erase(d);
    delete d;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD)
{
    // Cleared first, so any failure below leaves the caller with a null pointer.
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Held in 64 bits because negating the smallest 32-bit height would overflow.
    int64_t height = h.biHeight;
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth < 1 || h.biWidth > kMaxDibSide ||
        height == 0 || height > kMaxDibSide || height < -kMaxDibSide)
        return nullptr;
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->width = h.biWidth;
    bitmap->height = int(height < 0 ? -height : height);
    // A negative height means the first row in memory is the top one; a positive height means the
    // bottom one.
    bitmap->topDown = height < 0;
    bitmap->pixels.assign(size_t(bitmap->width) * size_t(bitmap->height), 0);
    // The caller may write pixels here directly. The pointer is good until the bitmap is deleted.
    if (bits)
        *bits = bitmap->pixels.data();
    BitmapObject* raw = bitmap.release();
    Track(raw);
    return reinterpret_cast<HBITMAP>(raw);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    // Null reports a failure, but it is also what the first selection of a kind returns, as a new
    // context holds no font or bitmap.
    if (!d || !object || !lib.live.count(static_cast<Object*>(object)))
        return nullptr;
    Object* o = static_cast<Object*>(object);
    if (o->kind == Kind::Font) {
        FontObject* previous = d->font;
        d->font = static_cast<FontObject*>(o);
        // Counted up before the old one is counted down, so selecting the same font again leaves
        // its count unchanged.
        ++d->font->selectedCount;
        if (previous)
            --previous->selectedCount;
        return previous;
    }
    if (o->kind == Kind::Bitmap) {
        BitmapObject* previous = d->bitmap;
        d->bitmap = static_cast<BitmapObject*>(o);
        ++d->bitmap->selectedCount;
        if (previous)
            --previous->selectedCount;
        return previous;
    }
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object)
{
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    Object* o = static_cast<Object*>(object);
    // Device contexts are refused here because only DeleteDC releases their selections.
    if (!o || !lib.live.count(o) || o->kind == Kind::Dc)
        return FALSE;
    // A selected object must first be replaced in, or freed by the deletion of, each context that
    // holds it.
    if (o->kind == Kind::Font && static_cast<FontObject*>(o)->selectedCount > 0)
        return FALSE;
    if (o->kind == Kind::Bitmap && static_cast<BitmapObject*>(o)->selectedCount > 0)
        return FALSE;
    lib.live.erase(o);
    delete o;
    return TRUE;
}

int SetMapMode(HDC dc, int mode)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d)
        return 0;
    int previous = d->mapMode;
    d->mapMode = mode;
    return previous;
}

int SetGraphicsMode(HDC dc, int mode)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    // An unknown mode changes nothing and returns 0, which is not one of the two accepted values.
    if (!d || (mode != GM_COMPATIBLE && mode != GM_ADVANCED))
        return 0;
    int previous = d->graphicsMode;
    d->graphicsMode = mode;
    return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d)
        return CLR_INVALID;
    COLORREF previous = d->textColor;
    // Dropping the top byte means a stored colour cannot equal CLR_INVALID, so that return value
    // is unambiguous.
    d->textColor = color & 0x00FFFFFFu;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d)
        return CLR_INVALID;
    COLORREF previous = d->bkColor;
    d->bkColor = color & 0x00FFFFFFu;
    return previous;
}

int SetBkMode(HDC dc, int mode)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    // Only these two modes are stored, so DrawText16 can treat anything but OPAQUE as transparent.
    if (!d || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int previous = d->bkMode;
    d->bkMode = mode;
    return previous;
}

UINT SetTextAlign(HDC dc, UINT align)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d)
        return GDI_ERROR;
    UINT previous = d->align;
    d->align = align;
    return previous;
}

int GetDeviceCaps(HDC dc, int index)
{
    if (!Lookup<DcObject>(dc, Kind::Dc))
        return 0;
    return (index == LOGPIXELSX || index == LOGPIXELSY) ? kScreenDpi : 0;
}

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut, DWORD,
                  DWORD, DWORD, DWORD quality, DWORD, const char* faceName)
{
    std::string name;
    if (faceName)
        name.assign(faceName, strnlen(faceName, 32));
    return MakeFont(height, weight, italic != 0, underline != 0, strikeOut != 0, quality, name);
}

HFONT CreateFontW(int height, int, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut, DWORD,
                  DWORD, DWORD, DWORD quality, DWORD, const char16_t* faceName)
{
    // A null name comes back empty, which makes ChooseFace go straight to the standard family.
    std::string name = Narrow16(faceName);
    if (name.size() > 32)
        name.resize(32);
    return MakeFont(height, weight, italic != 0, underline != 0, strikeOut != 0, quality, name);
}

int AddFontResourceA(const char* fileName)
{
    if (!fileName || !*fileName)
        return 0;
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    if (!lib.ft)
        return 0;
    for (RegisteredFile& file : lib.files) {
        // Adding the same name again just raises its count and reports the faces already known,
        // without reopening the file.
        if (file.given == fileName) {
            ++file.count;
            return int(file.faces.size());
        }
    }
    RegisteredFile file;
    file.given = fileName;
    file.resolved = ResolvePath(fileName);
    FT_Face probe = nullptr;
    // Index -1 asks FreeType to check the format and report the number of faces without loading
    // one.
    if (FT_New_Face(lib.ft, file.resolved.c_str(), -1, &probe) != 0)
        return 0;
    FT_Long faces = probe->num_faces;
    FT_Done_Face(probe);
    // A collection file can hold several faces, of which at most the first 64 are examined. Faces
    // that fail to open, have no family name or are not scalable are skipped.
    for (FT_Long i = 0; i < faces && i < 64; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib.ft, file.resolved.c_str(), i, &face) != 0)
            continue;
        if (face->family_name && FT_IS_SCALABLE(face)) {
            RegisteredFace entry;
            entry.family = face->family_name;
            entry.style = face->style_name ? face->style_name : "";
            entry.index = int(i);
            entry.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
            entry.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            file.faces.push_back(entry);
        }
        FT_Done_Face(face);
    }
    if (file.faces.empty())
        return 0;
    file.count = 1;
    int added = int(file.faces.size());
    lib.files.push_back(std::move(file));
    return added;
}

BOOL RemoveFontResourceA(const char* fileName)
{
    if (!fileName)
        return FALSE;
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> lock(lib.mutex);
    for (size_t i = 0; i < lib.files.size(); ++i) {
        if (lib.files[i].given == fileName) {
            // The file leaves the list only when it has been removed as often as it was added.
            // Fonts created from it earlier keep their own open face and go on working.
            if (--lib.files[i].count <= 0)
                lib.files.erase(lib.files.begin() + ptrdiff_t(i));
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* abc) { return Abc16(dc, first, last, abc, true); }
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* abc) { return Abc16(dc, first, last, abc, false); }

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size)
{
    if (count > 0 && !text)
        return FALSE;
    // A negative count widens to an empty string here and is then rejected by Extent16.
    std::u16string wide = Widen(text, count);
    return Extent16(dc, wide.c_str(), count, size);
}

BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size)
{
    return Extent16(dc, text, count, size);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics)
{
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d || !d->font || !metrics)
        return FALSE;
    // Copies metrics fixed by MakeFont, so no glyph is loaded.
    FontObject& font = *d->font;
    std::lock_guard<std::mutex> lock(font.mutex);
    metrics->tmHeight = font.ascent + font.descent;
    metrics->tmAscent = font.ascent;
    metrics->tmDescent = font.descent;
    metrics->tmInternalLeading = font.internalLeading;
    metrics->tmExternalLeading = 0;
    metrics->tmAveCharWidth = font.aveCharWidth;
    metrics->tmMaxCharWidth = font.maxCharWidth;
    metrics->tmWeight = font.weight;
    metrics->tmItalic = font.italic ? 1 : 0;
    return TRUE;
}

bool GetFontUnicodeRangeList(HDC dc, std::vector<WCRANGE>& ranges)
{
    ranges.clear();
    DcObject* d = Lookup<DcObject>(dc, Kind::Dc);
    if (!d || !d->font)
        return false;
    FontObject& font = *d->font;
    std::lock_guard<std::mutex> lock(font.mutex);
    FT_UInt index = 0;
    FT_ULong code = FT_Get_First_Char(font.face, &index);
    // Index 0 marks the end of the character map. Codes arrive in ascending order, so the walk can
    // also stop at the first one past 0xFFFF, which wcLow could not hold.
    while (index != 0 && code <= 0xFFFF) {
        // A code directly after the last range extends it; any other starts a new one. Codes 0x20,
        // 0x21, 0x22 and 0x41 give {0x20, 3} and {0x41, 1}. The sum is done in 32 bits so it
        // cannot wrap, and a range stops growing at 0xFFFF so its count does not either.
        if (!ranges.empty() && uint32_t(ranges.back().wcLow) + ranges.back().cGlyphs == code &&
            ranges.back().cGlyphs < 0xFFFF)
            ++ranges.back().cGlyphs;
        else
            ranges.push_back(WCRANGE{char16_t(code), 1});
        code = FT_Get_Next_Char(font.face, code, &index);
    }
    return true;
}

DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet)
{
    std::vector<WCRANGE> ranges;
    if (!GetFontUnicodeRangeList(dc, ranges))
        return 0;
    // Room for one range is counted even if there are none, as the structure declares its array
    // with at least that.
    size_t slots = std::max<size_t>(ranges.size(), 1);
    DWORD needed = DWORD(offsetof(GLYPHSET, ranges) + slots * sizeof(WCRANGE));
    // Called in two steps: with null to learn the size, then with a buffer whose cbThis states its
    // capacity. Zero means failure in both.
    if (!glyphSet)
        return needed;
    if (glyphSet->cbThis < needed)
        return 0;
    DWORD total = 0;
    for (const WCRANGE& r : ranges)
        total += r.cGlyphs;
    glyphSet->cbThis = needed;
    glyphSet->flAccel = 0;
    glyphSet->cGlyphsSupported = total;
    glyphSet->cRanges = DWORD(ranges.size());
    WCRANGE* out = glyphSet->ranges;
    for (size_t i = 0; i < ranges.size(); ++i)
        out[i] = ranges[i];
    return needed;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                 const int* dx)
{
    if (count > 0 && !text)
        return FALSE;
    std::u16string wide = Widen(text, int(std::min<UINT>(count, INT32_MAX)));
    return DrawText16(dc, x, y, options, rect, wide.c_str(), count, dx);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const char16_t* text, UINT count,
                 const int* dx)
{
    return DrawText16(dc, x, y, options, rect, text, count, dx);
}

std::string GetFontFaceName(HFONT font)
{
    FontObject* f = Lookup<FontObject>(font, Kind::Font);
    // Gives the family of the face actually opened, which differs from the requested name after a
    // fallback. An invalid handle gives an empty string.
    return f ? f->family : std::string();
}
