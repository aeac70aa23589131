// bfigen: renders a font into a wide bitmap font, a ".bfi" description and
// its ".bmp" glyph sheet.
//
//   bfigen [options] <output base>
//     --face <name>        face to render (default "DejaVu Sans"; a name found
//                          nowhere falls back to DejaVu Sans)
//     --size <points>      size in points (default 12)
//     --name <key>         FontName written into the file (default: the face
//                          without blanks)
//     --font-file <path>   registers a font file first, so its faces can be named
//     --texture <pixels>   sheet size (default: chosen from the size)
//     --bold, --italic
//     --all                every character the face maps (default: the game's
//                          code page)
// Writes <output base>.bfi and <output base>.bmp, making their folder when
// it does not exist yet.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/graphics/Glyphs.h"
#include "tools/kit/foundation/ToolUsage.h"
#include "tools/kit/render/BfiWriter.h"

namespace {

void PrintUsage(FILE* out)
{
    fprintf(out, "usage: bfigen [--face NAME] [--size POINTS] [--name KEY] [--font-file PATH] [--texture N] "
                 "[--bold] [--italic] [--all] OUTPUT_BASE\n");
}

int Usage()
{
    PrintUsage(stderr);
    return 2;
}

bool ParseInt(const char* text, int low, int high, int* out)
{
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (!end || *end || value < low || value > high)
        return false;
    *out = int(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (kit::AsksForHelp(argc, argv)) {
        PrintUsage(stdout);
        return 0;
    }
    BitmapFontOptions options;
    std::string output, fontFile;
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--face" && hasValue)
            options.face = Utf8ToWide(argv[++i]);
        else if (arg == "--size" && hasValue) {
            if (!ParseInt(argv[++i], 1, 400, &options.points))
                return Usage();
        } else if (arg == "--name" && hasValue)
            options.fontName = Utf8ToWide(argv[++i]);
        else if (arg == "--font-file" && hasValue)
            fontFile = argv[++i];
        else if (arg == "--texture" && hasValue) {
            if (!ParseInt(argv[++i], 1, 4096, &options.textureSize))
                return Usage();
        } else if (arg == "--bold")
            options.bold = true;
        else if (arg == "--italic")
            options.italic = true;
        else if (arg == "--all")
            all = true;
        else if (!arg.empty() && arg[0] != '-' && output.empty())
            output = arg;
        else
            return Usage();
    }
    if (output.empty())
        return Usage();
    for (char16_t c : options.fontName)
        if (c == u' ' || c == u'\t') {
            fprintf(stderr, "bfigen: --name must be one word\n");
            return 2;
        }
    if (!fontFile.empty() && AddFontResourceA(fontFile.c_str()) == 0) {
        fprintf(stderr, "bfigen: %s is not a readable font file\n", fontFile.c_str());
        return 1;
    }
    if (all) {
        HDC dc = CreateCompatibleDC(nullptr);
        HFONT font = CreateFontW(-12, 0, 0, 0, options.bold ? FW_BOLD : FW_NORMAL, options.italic, 0, 0,
                                 DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, VARIABLE_PITCH, options.face.c_str());
        SelectObject(dc, font);
        GetFontUnicodeRangeList(dc, options.ranges);
        DeleteDC(dc);
        DeleteObject(font);
    }

    BitmapFont font;
    if (!BuildBitmapFont(options, font)) {
        fprintf(stderr, "bfigen: cannot render the font\n");
        return 1;
    }
    // The output's folder is made when it does not exist yet.
    std::error_code made;
    if (const std::filesystem::path folder = std::filesystem::path(output).parent_path(); !folder.empty())
        std::filesystem::create_directories(folder, made);
    std::string error;
    if (!WriteBitmapFont(font, output + ".bfi", output + ".bmp", &error)) {
        fprintf(stderr, "bfigen: %s\n", error.c_str());
        return 1;
    }
    printf("%s.bfi: %zu glyphs on a %d x %d sheet, line gap %d", output.c_str(), font.glyphs.size(),
           font.sheetSize, font.sheetSize, font.header.lineGap);
    if (font.missing > 0)
        printf(", %d characters did not fit (use --texture)", font.missing);
    printf("\n");
    if (!fontFile.empty())
        RemoveFontResourceA(fontFile.c_str());
    return 0;
}
