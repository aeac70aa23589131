// Wide bitmap fonts and the .bfi format; see D3D8FontW.h.
#include "render/fonts/D3D8FontW.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/files/Files.h"
#include "render/textures/Bitmap.h"
#include "render/device/D3DFramework.h"
#include "render/fonts/FontSheet.h"
#include "render/device/RenderStateCache.h"
#include "render/textures/TextureRect.h"
#include "render/textures/TextureLoad.h"

namespace {

// Counted in UTF-16 units, not bytes. LoadFromMemory returns false for shorter text; LoadFromFile
// does not apply this limit.
constexpr unsigned kMinBfiLength = 361;
constexpr size_t kMaxWord = 2047;
// 64 MiB, checked before the read buffer is allocated, so the file's size cannot ask for more
// memory than that.
constexpr DWORD kMaxBfiFileBytes = 64u << 20;

// One format per header line, in file order. Parse uses one index for this table, kReadErrors, the
// first 17 entries of kLineErrors and its own targets array, so an inserted or moved line must
// change in all of them.
const char* const kLineFormats[17] = {
    "FileVersion=%f\r\n",    "FontName=%s\r\n",        "FontSize=%d\r\n",       "LineGap=%d\r\n",
    "DefaultChar='%c'\r\n",  "BreakChar='%c'\r\n",     "ColorOp=%d\r\n",        "AlphaOp=%d\r\n",
    "SrcBlendFactor=%d\r\n", "DestBlendFactor=%d\r\n", "BlendOp=%d\r\n",        "WriteAlpha=%d\r\n",
    "WriteRed=%d\r\n",       "WriteGreen=%d\r\n",      "WriteBlue=%d\r\n",      "TextScaleX=%f\r\n",
    "TextScaleY=%f\r\n",
};

const char* const kReadErrors[17] = {
    "Error reading FileVersion of .bfi.", "Error reading FontName.",        "Error reading FontSize.",
    "Error reading LineGap.",             "Error reading DefaultChar.",     "Error reading BreakChar.",
    "Error reading ColorOp.",             "Error reading AlphaOp.",         "Error reading SrcBlendFactor.",
    "Error reading DestBlendFactor.",     "Error reading BlendOp.",         "Error reading WriteAlpha.",
    "Error reading WriteRed.",            "Error reading WriteGreen.",      "Error reading WriteBlue.",
    "Error reading TextScaleX.",          "Error reading TextScaleY.",
};

// One entry more than there are header lines: the last is thrown when no line feed follows the
// header, that is, when there is not one terminated line after it.
const char* const kLineErrors[18] = {
    "Error reading line (1) in .bfi.",  "Error reading line (2) in .bfi.",  "Error reading line (3) in .bfi.",
    "Error reading line (4) in .bfi.",  "Error reading line (5) in .bfi.",  "Error reading line (6) in .bfi.",
    "Error reading line (7) in .bfi.",  "Error reading line (8) in .bfi.",  "Error reading line (9) in .bfi.",
    "Error reading line (10) in .bfi.", "Error reading line (11) in .bfi.", "Error reading line (12) in .bfi.",
    "Error reading line (13) in .bfi.", "Error reading line (14) in .bfi.", "Error reading line (15) in .bfi.",
    "Error reading line (16) in .bfi.", "Error reading line (17) in .bfi.", "Error reading line (18) in .bfi.",
};

// Makes 13 conversions; Parse compares the result with that number and passes its outputs in this
// same order. CharAscent is read to complete the line but is not stored in the glyph.
const char* const kGlyphFormat =
    "Character='%c' u1=%f v1=%f u2=%f v2=%f WidthA=%d WidthB=%d WidthC=%d ScreenRectLeft=%d "
    "ScreenRectTop=%d ScreenRectRight=%d ScreenRectBottom=%d CharAscent=%d\r\n";

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Formatted input over a bounded UTF-16 text: %d, %f, %s (one word of at most
// 2047 characters) and %c; whitespace in the format matches any run of
// whitespace, other characters must match. Returns the conversions made.
class Scanner {
public:
    Scanner(const char16_t* p, const char16_t* end) : _p(p), _end(end) {}

    // Stops at the first mismatch and returns the count so far; outputs already written and text
    // already consumed stay that way. Text after the last conversion does not affect the count: a
    // missing closing quote in DefaultChar still returns 1, though the position then stays in
    // front of the mismatch. The outputs are untyped, so each must point to the type its
    // conversion writes: int32_t, float, std::u16string or char16_t.
    int Scan(const char* format, std::initializer_list<void*> outs)
    {
        auto out = outs.begin();
        int done = 0;
        for (const char* f = format; *f; ++f) {
            if (*f == ' ' || *f == '\r' || *f == '\n' || *f == '\t') {
                // Matches an empty run too, so the "\r\n" that ends a format accepts a lone line
                // feed or the end of the text.
                SkipSpace();
                continue;
            }
            if (*f != '%') {
                // The cast through unsigned char keeps a format byte above 0x7F from being
                // sign-extended into a different UTF-16 unit.
                if (_p >= _end || *_p != char16_t(static_cast<unsigned char>(*f)))
                    return done;
                ++_p;
                continue;
            }
            ++f;
            if (out == outs.end())
                return done;
            bool ok = false;
            switch (*f) {
            case 'd':
                ok = ReadInt(static_cast<int32_t*>(*out));
                break;
            case 'f':
                ok = ReadFloat(static_cast<float*>(*out));
                break;
            case 's':
                ok = ReadWord(static_cast<std::u16string*>(*out));
                break;
            case 'c':
                // Takes exactly one UTF-16 unit without skipping whitespace, so a quoted blank is
                // read as the character itself.
                if (_p < _end) {
                    *static_cast<char16_t*>(*out) = *_p++;
                    ok = true;
                }
                break;
            default:
                return done;
            }
            if (!ok)
                return done;
            ++done;
            ++out;
        }
        return done;
    }

    const char16_t* Position() const { return _p; }

private:
    void SkipSpace()
    {
        while (_p < _end && IsSpace(*_p))
            ++_p;
    }

    // Moves the position only on success, as do the other two readers, apart from the leading
    // whitespace, which is consumed either way.
    bool ReadInt(int32_t* out)
    {
        SkipSpace();
        const char16_t* p = _p;
        bool negative = false;
        if (p < _end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        if (p >= _end || !IsDigit(*p))
            return false;
        int64_t value = 0;
        while (p < _end && IsDigit(*p)) {
            // Once the value reaches 2^40 further digits are consumed but not added, so the 64-bit
            // sum cannot overflow and the clamp below still sees an out-of-range number. For
            // 99999999999999 the value stops at 9999999999999 and becomes INT32_MAX.
            if (value < (int64_t(1) << 40))
                value = value * 10 + (*p - '0');
            ++p;
        }
        if (negative)
            value = -value;
        if (value > INT32_MAX)
            value = INT32_MAX;
        if (value < INT32_MIN)
            value = INT32_MIN;
        *out = int32_t(value);
        _p = p;
        return true;
    }

    bool ReadFloat(float* out)
    {
        SkipSpace();
        std::string text;
        const char16_t* p = _p;
        if (p < _end && (*p == '+' || *p == '-'))
            text.push_back(char(*p++));
        size_t digits = 0;
        while (p < _end && IsDigit(*p) && text.size() < 64) {
            text.push_back(char(*p++));
            ++digits;
        }
        if (p < _end && *p == '.') {
            text.push_back('.');
            ++p;
            while (p < _end && IsDigit(*p) && text.size() < 64) {
                text.push_back(char(*p++));
                ++digits;
            }
        }
        // Digits on either side of the point are enough: "5." and ".5" are numbers, while "." or a
        // lone sign is not.
        if (digits == 0)
            return false;
        // The exponent is taken only if a digit follows it; "2e" yields 2 and leaves the "e"
        // unread.
        if (p < _end && (*p == 'e' || *p == 'E')) {
            const char16_t* q = p + 1;
            std::string exponent = "e";
            if (q < _end && (*q == '+' || *q == '-'))
                exponent.push_back(char(*q++));
            if (q < _end && IsDigit(*q)) {
                while (q < _end && IsDigit(*q) && exponent.size() < 8)
                    exponent.push_back(char(*q++));
                // Digits that no longer fit in the exponent copy are still consumed, so the
                // position ends up behind the whole number.
                while (q < _end && IsDigit(*q))
                    ++q;
                text += exponent;
                p = q;
            }
        }
        *out = strtof(text.c_str(), nullptr);
        _p = p;
        return true;
    }

    bool ReadWord(std::u16string* out)
    {
        SkipSpace();
        const char16_t* p = _p;
        while (p < _end && !IsSpace(*p) && size_t(p - _p) < kMaxWord)
            ++p;
        if (p == _p)
            return false;
        out->assign(_p, p);
        _p = p;
        return true;
    }

    const char16_t* _p;
    const char16_t* _end;
};

const char16_t* FindLineFeed(const char16_t* p, const char16_t* end)
{
    for (; p < end; ++p)
        if (*p == u'\n')
            return p;
    return nullptr;
}

// Rounds halves away from zero; values beyond the int range (or not numbers)
// are clamped so that hostile glyph values cannot overflow.
int ClampToInt(float value)
{
    // Written as a negated comparison so that NaN, which fails every ordered comparison, enters
    // this branch as well and becomes 0. The bound 2147483520 is the largest float below 2^31;
    // converting a float outside the int range is undefined behaviour.
    if (!(value > -2147483520.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483520.0f)
        return INT32_MAX;
    // Truncates toward zero, unlike RoundHalfAway: 2.7 gives 2 here and 3 there.
    return int(value);
}

int RoundHalfAway(float value)
{
    // The range is tested before lround because its result is unspecified when the value does not
    // fit in a long, which has 32 bits on Windows.
    if (!(value > -2147483520.0f) || value >= 2147483520.0f)
        return ClampToInt(value);
    return int(std::lround(value));
}

// Counts UTF-16 units up to the terminating zero, which the text must have even when a caller
// passes an explicit count.
size_t WideLength(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

std::vector<D3D8FontW*>& FontList()
{
    // Fonts still listed at exit are deleted with the list.
    struct List {
        ~List()
        {
            for (D3D8FontW* font : fonts)
                delete font;
        }
        std::vector<D3D8FontW*> fonts;
    };
    // Constructed on first use, so fonts can be added during static initialization elsewhere
    // without depending on the order of the files.
    static List list;
    return list.fonts;
}

} // namespace

// The font holds one reference to its texture, taken by AddRef in LoadSheet or received from
// CreateTexture, and gives it back here.
D3D8FontW::~D3D8FontW()
{
    if (texture) {
        texture->Release();
        texture = nullptr;
    }
}

// Returns null for a character without an entry. The drawing and layout loops then try
// defaultChar, and skip the character without advancing if that is missing too.
const FontGlyphW* D3D8FontW::FindGlyph(char16_t c) const
{
    auto it = glyphs.find(c);
    return it == glyphs.end() ? nullptr : &it->second;
}

// Reports failure by throwing a string literal, so callers catch const char*. The header goes into
// locals first and is copied to the members only when all 17 lines are good; a bad header leaves
// the font as it was. With checkLines each line must end in a line feed and the next starts right
// after it; without it, reading resumes where the scanner stopped.
void D3D8FontW::Parse(const char16_t* text, size_t length, bool checkLines)
{
    const char16_t* end = text + length;
    // The length is tested first so that empty text is not read. Text in the opposite byte order
    // would show 0xFFFE here and is rejected.
    if (length < 1 || text[0] != 0xFEFF)
        throw "Error reading initial byte order mark. File not in Unicodeor encoding is not UTF-16LE.";
    const char16_t* p = text + 1;

    float version = 0, scaleX = 0, scaleY = 0;
    std::u16string fontName;
    int32_t size = 0, gap = 0, colorOpValue = 0, alphaOpValue = 0, src = 0, dest = 0, blendOp = 0;
    int32_t writeA = 0, writeR = 0, writeG = 0, writeB = 0;
    char16_t defaultCharValue = 0, breakCharValue = 0;
    void* const targets[17] = {&version, &fontName, &size,  &gap,    &defaultCharValue, &breakCharValue,
                               &colorOpValue, &alphaOpValue, &src, &dest, &blendOp, &writeA, &writeR,
                               &writeG, &writeB, &scaleX, &scaleY};

    for (int line = 0; line < 17; ++line) {
        const char16_t* lineFeed = FindLineFeed(p, end);
        if (checkLines && !lineFeed)
            throw kLineErrors[line];
        Scanner scanner(p, end);
        if (scanner.Scan(kLineFormats[line], {targets[line]}) != 1)
            throw kReadErrors[line];
        if (line == 0 && version != 1.0f)
            throw "Invalid or unsupported FileVersion of .bfi.";
        // With checkLines, whatever follows the value on its line is ignored. Without it, leftover
        // text stays in front of the next line's name and makes that line fail.
        p = checkLines ? lineFeed + 1 : scanner.Position();
    }
    if (checkLines && !FindLineFeed(p, end))
        throw kLineErrors[17];

    name = fontName;
    fontSize = size;
    lineGap = gap;
    defaultChar = defaultCharValue;
    breakChar = breakCharValue;
    colorOp = uint8_t(colorOpValue);
    alphaOp = uint8_t(alphaOpValue);
    // Source factor in the low four bits, destination factor in the high four: src 5 and dest 6
    // give 0x65.
    blendState = uint8_t(((dest & 0xF) << 4) | (src & 0xF));
    // The low four bits use Direct3D's colour write mask order (red 1, green 2, blue 4, alpha 8),
    // and the blend operation sits in bits 4 to 6. Operation 1 with all channels written gives
    // 0x1F.
    writeAndBlendOp = uint8_t(((blendOp & 0x7) << 4) | (writeA ? 8 : 0) | (writeR ? 1 : 0) | (writeG ? 2 : 0) |
                              (writeB ? 4 : 0));
    textScaleX = scaleX;
    textScaleY = scaleY;

    while (p < end) {
        char16_t c = 0;
        FontGlyphW g;
        int32_t ascent = 0;
        Scanner scanner(p, end);
        int values = scanner.Scan(kGlyphFormat, {&c, &g.u1, &g.v1, &g.u2, &g.v2, &g.widthA, &g.widthB, &g.widthC,
                                                 &g.screenLeft, &g.screenTop, &g.screenRight, &g.screenBottom,
                                                 &ascent});
        // The first line that does not yield all 13 values ends the table without an error; lines
        // after it are not read.
        if (values != 13)
            break;
        glyphs.emplace(c, g); // a character listed twice keeps its first line
        if (checkLines) {
            const char16_t* lineFeed = FindLineFeed(p, end);
            // The last glyph line may lack its line feed: its glyph has already been stored by
            // this point.
            if (!lineFeed)
                break;
            p = lineFeed + 1;
        } else {
            p = scanner.Position();
        }
    }
}

// The previous texture is released only once the new sheet is known to have one, so a failed load
// throws and keeps the old picture.
void D3D8FontW::LoadSheet(const char* sheetFile)
{
    Bitmap* sheet = GetBitmap(sheetFile, 0, nullptr);
    TexPieceD3D8* piece = sheet ? sheet->GetTexPiece() : nullptr;
    if (!piece || !piece->texture) {
        if (sheet)
            sheet->Release();
        throw "Error loading image with font character table.";
    }
    if (texture)
        texture->Release();
    texture = piece->texture;
    // The font takes its own reference before letting go of the sheet, because the sheet's release
    // may drop the one that kept the texture alive.
    texture->AddRef();
    sheet->Release();
}

// Unusable arguments return false, while bad text or a bad image throws, so callers must handle
// both. The text is parsed before the sheet is loaded; when the sheet throws, the new metrics are
// already in place.
bool D3D8FontW::LoadFromMemory(const char16_t* text, unsigned length, const char* sheetFile)
{
    if (!text || !sheetFile || length < kMinBfiLength)
        return false;
    Parse(text, length, true);
    LoadSheet(sheetFile);
    return true;
}

bool D3D8FontW::LoadFromFile(const char* bfiPath, const char* sheetFile)
{
    if (!bfiPath || !sheetFile)
        return false;
    HANDLE file = CreateFileA(bfiPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw "Cannot open .bfi file.";
    DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE || size > kMaxBfiFileBytes) {
        CloseHandle(file);
        throw "Cannot open .bfi file.";
    }
    std::vector<uint8_t> bytes(size);
    DWORD read = 0;
    // An empty file skips the read and fails later in Parse for its missing byte order mark. A
    // short read counts as a failure.
    bool ok = size == 0 || (ReadFile(file, bytes.data(), size, &read, nullptr) && read == size);
    CloseHandle(file);
    if (!ok)
        throw "Cannot open .bfi file.";
    // A trailing odd byte is dropped: 7 bytes give 3 units. The units are assembled low byte
    // first, so the bytes FF FE become 0xFEFF.
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    Parse(text.data(), text.size(), false);
    LoadSheet(sheetFile);
    return true;
}

// The drawing methods do not call this, so it has to run before them for the font's blend, write
// mask and texture settings to apply.
void D3D8FontW::SetRenderStates()
{
    SetBackBufferABState(blendState);
    SetBackBufferWriteAndBlendOpState(writeAndBlendOp);
    SetTextureColorOp(colorOp);
    SetTextureAlphaOp(alphaOp);
    BeginDrawSpritesWithTexture(texture);
}

void D3D8FontW::DrawTextLine(float x, float y, DWORD color, const char16_t* text, int count)
{
    // A count beyond the terminating zero draws nothing at all; it is not cut to the length.
    if (!text || count <= 0 || size_t(count) > WideLength(text))
        return;
    const float sx = textScaleX, sy = textScaleY;
    const CornerColors colors{{color, color, color, color}};
    float penX = x;
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const FontGlyphW* g = FindGlyph(text[i]);
        if (!g)
            g = FindGlyph(defaultChar);
        if (!g)
            continue;
        if (first) {
            // Cancels the A width that the quad adds below, so the first glyph starts at x. With
            // scale 1, x 100, A 3 and screenLeft 0, the pen moves to 97 and the left edge is 97 +
            // 3 = 100. Layout likewise leaves out A at a line start, which keeps measured and
            // drawn positions in step.
            penX -= sx * float(g->widthA);
            first = false;
        }
        // A negative u1 marks a glyph without a picture: no quad is drawn, but the pen still
        // advances.
        if (g->u1 >= 0.0f) {
            const int ix = ClampToInt(penX), iy = ClampToInt(y);
            // Sums in floating point: glyph values come from files.
            const float left = float(ix) + float(RoundHalfAway((float(g->screenLeft) + float(g->widthA)) * sx));
            const float right = float(ix) + float(RoundHalfAway((float(g->screenRight) + float(g->widthA)) * sx));
            const float top = float(iy) + float(RoundHalfAway(float(g->screenTop) * sy));
            const float bottom = float(iy) + float(RoundHalfAway(float(g->screenBottom) * sy));
            SpriteQuad quad;
            // The screen rectangle's right and bottom are exclusive, while the quad takes the last
            // covered pixel: edges 10 and 18 give corners at 10 and 17.
            quad.Set(left, top, right - 1, top, left, bottom - 1, right - 1, bottom - 1);
            DrawSpriteQuadD3D8(texture, &quad, nullptr, TexCoordRect{g->u1, g->v1, g->u2, g->v2}, &colors, false);
        }
        penX += sx * (float(g->widthA) + float(g->widthB) + float(g->widthC));
    }
}

// Shared by measuring and drawing so that both break lines alike. onLine receives each line as a
// half-open range with its y; after a wrap it is called once more with -1, -1 and the new line's
// y. Returning false from it stops the walk, which still counts as success. The result is false
// only when a glyph does not fit even on a line of its own.
template <class OnLineT>
bool D3D8FontW::Layout(const char16_t* text, int count, float left, float top, bool limited, int limit, int indent,
                       Rect* box, OnLineT onLine)
{
    const float sx = textScaleX, sy = textScaleY;
    const float advance = float(lineGap) * sy;
    float penX = left + float(indent);
    float penY = top;
    int lineStart = 0;
    int lastBreak = -1;
    int breaks = 0;
    bool firstLine = true;
    auto newLine = [&](int nextStart) {
        // Returns to left without the indent, which therefore applies to the first line only.
        penX = left;
        penY += advance;
        breaks = 0;
        lastBreak = -1;
        lineStart = nextStart;
        firstLine = false;
    };
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c == u'\n') {
            if (!onLine(lineStart, i, firstLine, penY))
                return true;
            newLine(i + 1);
            continue;
        }
        // The break character is also laid out as an ordinary glyph. If it is the one that passes
        // the limit, the line ends just before it and the next starts just after it.
        if (c == breakChar) {
            lastBreak = i;
            ++breaks;
        }
        const FontGlyphW* g = FindGlyph(c);
        if (!g)
            g = FindGlyph(defaultChar);
        if (!g)
            continue;
        const bool firstOfLine = i == lineStart;
        float x = penX;
        if (!firstOfLine)
            x += sx * float(g->widthA);
        const int rightEdge = RoundHalfAway(x + float(g->screenRight) * sx);
        if (!limited || rightEdge <= limit) {
            if (box)
                box->Include(Rect{RoundHalfAway(x + float(g->screenLeft) * sx),
                                  RoundHalfAway(penY + float(g->screenTop) * sy), rightEdge,
                                  RoundHalfAway(penY + float(g->screenBottom) * sy)});
            // The A width is already in x, or left out at a line start, so only B and C are added.
            penX = x + sx * (float(g->widthB) + float(g->widthC));
            continue;
        }
        // The glyph passes the limit: wrap.
        int nextStart;
        int lineEnd;
        // The break character belongs to neither line. In "ab cd" with the blank as break
        // character and "d" passing the limit, the line is 0 to 2 and the next starts at 3, so "c"
        // is laid out again there.
        if (breaks > 0) {
            lineEnd = lastBreak;
            // Wrapping a glyph that already starts a full-width line would repeat forever, so the
            // walk gives up. An indented first line is the exception: it is reported empty and the
            // glyph gets one more try without the indent.
            nextStart = lastBreak + 1;
        } else if (firstOfLine && !(firstLine && indent != 0)) {
            return false; // wider than a whole line
        } else {
            lineEnd = i;
            nextStart = i;
        }
        if (!onLine(lineStart, lineEnd, firstLine, penY))
            return true;
        newLine(nextStart);
        if (!onLine(-1, -1, false, penY)) // tells the caller where the next line starts
            return true;
        // The loop's increment then lands on nextStart.
        i = nextStart - 1;
    }
    onLine(lineStart, count, firstLine, penY);
    return true;
}

// The rectangle carries input and output. On entry left and top are the origin, right is the wrap
// limit if it is greater than left (otherwise lines do not wrap), and bottom is the first line's
// indent; on return it holds the box around the glyphs. A count of zero or less means the whole
// text.
bool D3D8FontW::GetTextRect(const char16_t* text, int count, Rect* rect)
{
    if (!text || !rect)
        return false;
    const size_t length = WideLength(text);
    if (count <= 0)
        count = int(length);
    else if (size_t(count) > length)
        return false;
    // Copied before SetEmpty, which overwrites the limits that the layout still needs.
    const Rect in = *rect;
    const bool limited = in.right > in.left;
    rect->SetEmpty();
    return Layout(text, count, float(in.left), float(in.top), limited, in.right, in.bottom, rect,
                  [](int, int, bool, float) { return true; });
}

// Works in two passes: GetTextRect measures the wrapped text from origin 0, then Layout runs again
// with the origin moved so that the measured box starts at the rectangle's top left corner.
bool D3D8FontW::DrawTextToRect(const Rect& rect, DWORD color, const char16_t* text, int count, int indent)
{
    if (!text)
        return false;
    const size_t length = WideLength(text);
    if (count <= 0)
        count = int(length);
    else if (size_t(count) > length)
        return false;
    if (!rect.IsValid() || indent >= rect.right - rect.left)
        return false;
    // Bottom is not a height here; it hands the indent to GetTextRect.
    Rect measured{0, 0, rect.right - rect.left, indent};
    if (!GetTextRect(text, count, &measured))
        return false;
    if (measured.IsEmpty() || !measured.IsValid())
        return true; // nothing with a box to draw
    // In 64 bits: measures of hostile glyph values can be extreme.
    const float startX = float(int64_t(rect.left) - measured.left);
    const float firstY = float(int64_t(rect.top) - measured.top);
    // The limit moves by the same amount as the origin, so both passes have the same room. For a
    // rectangle from 50 to 150 and a measured left of -2, the origin is 52 and the limit 152:
    // still 100 wide.
    const int limit = int(std::clamp<int64_t>(int64_t(rect.right) - measured.left, INT32_MIN, INT32_MAX));
    Layout(text, count, startX, firstY, true, limit, indent, nullptr,
           [&](int start, int end, bool firstLine, float penY) {
               // Stops when a wrapped line would start at or below the bottom edge. A line that
               // starts above it is drawn in full, and a line feed does not trigger this test.
               if (start < 0) // a wrap moved to a new line
                   return penY < float(rect.bottom);
               DrawTextLine(firstLine ? startX + float(indent) : startX, penY, color, text + start, end - start);
               return true;
           });
    return true;
}

bool D3D8FontW::CreateFromWindowsFont(int points, const char16_t* faceName, int textureSize, int orientation,
                                      int weight, bool italic, bool underline, bool strikeOut,
                                      DWORD pitchAndFamily, DWORD textColor, DWORD backgroundColor,
                                      int backgroundMode)
{
    // A textureSize below 1 lets the point size choose the sheet's size. The sheet is square, so
    // both device limits are checked against the same number.
    const int size = textureSize >= 1 ? textureSize : GlyphSheetSizeForPoints(points);
    if (MaxTextureWidth() < uint32_t(size) || MaxTextureHeight() < uint32_t(size))
        return false;
    IDirect3DTexture8* sheetTexture = nullptr;
    if (!g_pD3DDevice ||
        FAILED(g_pD3DDevice->CreateTexture(UINT(size), UINT(size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           &sheetTexture)))
        return false;
    // The old texture goes only after the new one exists, so a failed creation leaves the font
    // drawable. If building the sheet fails after this, the font has no texture.
    if (texture)
        texture->Release();
    texture = sheetTexture;

    GlyphSheetOptions options;
    options.points = points;
    options.face = faceName ? faceName : u"";
    options.textureSize = size;
    options.orientation = orientation;
    options.weight = weight;
    options.italic = italic;
    options.underline = underline;
    options.strikeOut = strikeOut;
    options.pitchAndFamily = pitchAndFamily;
    options.textColor = textColor;
    options.backgroundColor = backgroundColor;
    options.backgroundMode = backgroundMode;
    GlyphSheet sheet;
    if (!BuildGlyphSheet(options, sheet)) {
        texture->Release();
        texture = nullptr;
        return false;
    }
    for (const SheetGlyph& s : sheet.glyphs) {
        // Characters that found no room on the sheet get no entry, so drawing falls back to
        // defaultChar for them.
        if (!s.placed)
            continue;
        FontGlyphW g;
        // Pixel positions become fractions of the sheet: x 64 on a 256 sheet gives 0.25.
        g.u1 = float(s.x) / float(size);
        g.v1 = float(s.y) / float(size);
        g.u2 = float(s.x + s.boxWidth) / float(size);
        g.v2 = float(s.y + s.cellHeight) / float(size);
        const Rect empty = Rect::Empty();
        g.screenLeft = empty.left;
        g.screenTop = empty.top;
        g.screenRight = empty.right;
        g.screenBottom = empty.bottom;
        g.widthA = s.abc.abcA;
        g.widthB = int32_t(s.abc.abcB);
        g.widthC = s.abc.abcC;
        glyphs.emplace(s.ch, g);
    }
    // Only ever raises the line step, so a larger value set earlier is kept.
    if (sheet.lineGap > lineGap)
        lineGap = sheet.lineGap;

    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return false;
    // Copied row by row because the texture's pitch may be larger than the 4 bytes per pixel of
    // the packed source: a 256 sheet has rows of 1024 bytes, but the next row starts Pitch bytes
    // further on.
    for (int y = 0; y < size; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch;
        memcpy(row, sheet.argb.data() + size_t(y) * size_t(size), size_t(size) * 4);
    }
    texture->UnlockRect(0);
    return true;
}

// ---- the global list ------------------------------------------------------------------

void AddFontW(D3D8FontW* font)
{
    // The list takes ownership: the font must come from new, be added once and not be deleted
    // elsewhere, since DeleteAllFontsW or the exit cleanup deletes it.
    if (font)
        FontList().push_back(font);
}

// Compares names exactly, including case, and returns the earliest added match or null. The list
// still owns the result, which is invalid after DeleteAllFontsW.
D3D8FontW* FindFontW(const std::u16string& name)
{
    for (D3D8FontW* font : FontList())
        if (font->name == name)
            return font;
    return nullptr;
}

int GetFontCountW() { return int(FontList().size()); }

void DeleteAllFontsW()
{
    std::vector<D3D8FontW*> fonts;
    // The shared list is emptied before the first delete, so it never holds pointers to fonts
    // already destroyed, and the cleanup at exit finds nothing to delete twice.
    fonts.swap(FontList());
    for (D3D8FontW* font : fonts)
        delete font;
}
