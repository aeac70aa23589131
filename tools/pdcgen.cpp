// pdcgen: writes a PDC particle frame (the particle tool's export format) for
// fixtures and experiments, and optionally its FPF conversion.
//
//   pdcgen [options] OUTPUT.pdc
//     --particles N     number of particles (default 100)
//     --sprites K       per-particle sprite numbers 0..K-1 (spriteNumPP);
//                       without it one spriteNum 0 for the whole frame
//     --rgb             per-particle colours (rgbPP)
//     --shared-rgb      one colour for every particle, given per particle
//     --alpha           per-particle opacity (opacityPP)
//     --twist DEG       spriteTwist for the whole frame
//     --radius R        particles lie on a ring of this radius (default 50)
//     --seed S          seed of the game's generator for the jitter (default 1)
//     --stream FILE     also converts the frame (with K placeholder sprites of
//                       16 x 16) and writes the raw particle stream
//     --fpf FILE        the same conversion written as an ".fpf" file
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Random.h"
#include "render/textures/Bitmap.h"
#include "scene/animation/Animation.h"
#include "scene/particles/FPFBuffer.h"
#include "scene/particles/FPFBufferCreator.h"
#include "scene/particles/PDCParticles.h"
#include "scene/sprites/Sprite.h"
#include "tools/kit/foundation/ToolUsage.h"
#include "tools/kit/scene/PDCWriter.h"

namespace {

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: pdcgen [--particles N] [--sprites K] [--rgb] [--shared-rgb] [--alpha] [--twist DEG] "
                      "[--radius R] [--seed S] [--stream FILE] [--fpf FILE] OUTPUT.pdc\n");
}

int Usage()
{
    PrintUsage(stderr);
    return 2;
}

bool ParseLong(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

bool ParseDouble(const char* text, double* out)
{
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end && !*end && std::isfinite(*out);
}

// A fraction in [0, 1) from the game's generator.
double Jitter() { return double(GameRand()) / 32768.0; }

bool WriteAll(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (kit::AsksForHelp(argc, argv)) {
        PrintUsage(stdout);
        return 0;
    }
    long particles = 100, sprites = 0, seed = 1;
    bool rgb = false, sharedRgb = false, alpha = false, hasTwist = false;
    double twist = 0, radius = 50;
    std::string output, streamPath, fpfPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--particles" && hasValue) {
            if (!ParseLong(argv[++i], 1, 10000000, &particles))
                return Usage();
        } else if (arg == "--sprites" && hasValue) {
            if (!ParseLong(argv[++i], 1, 1000, &sprites))
                return Usage();
        } else if (arg == "--seed" && hasValue) {
            if (!ParseLong(argv[++i], 0, 0x7FFFFFFF, &seed))
                return Usage();
        } else if (arg == "--twist" && hasValue) {
            if (!ParseDouble(argv[++i], &twist))
                return Usage();
            hasTwist = true;
        } else if (arg == "--radius" && hasValue) {
            if (!ParseDouble(argv[++i], &radius))
                return Usage();
        } else if (arg == "--stream" && hasValue) {
            streamPath = argv[++i];
        } else if (arg == "--fpf" && hasValue) {
            fpfPath = argv[++i];
        } else if (arg == "--rgb") {
            rgb = true;
        } else if (arg == "--shared-rgb") {
            sharedRgb = true;
        } else if (arg == "--alpha") {
            alpha = true;
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            return Usage();
        }
    }
    if (output.empty())
        return Usage();

    GameSRand(unsigned(seed));
    const int32_t n = int32_t(particles);
    std::vector<PDCVec3> position, colour;
    std::vector<double> opacity;
    std::vector<int32_t> spriteNum;
    for (int32_t i = 0; i < n; ++i) {
        const double angle = 2 * 3.14159265358979 * i / n;
        position.push_back({radius * std::cos(angle) + Jitter(), radius * std::sin(angle) + Jitter(), 0});
        colour.push_back(sharedRgb ? PDCVec3{1.0, 0.5, 0.25} : PDCVec3{Jitter(), Jitter(), Jitter()});
        opacity.push_back(Jitter());
        spriteNum.push_back(sprites ? int32_t(GameRand() % sprites) : 0);
    }
    PDCWriter writer(n);
    writer.VectorArray("position", position);
    if (sprites)
        writer.IntArray("spriteNumPP", spriteNum);
    else
        writer.Int("spriteNum", 0);
    if (rgb || sharedRgb)
        writer.VectorArray("rgbPP", colour);
    if (alpha)
        writer.DoubleArray("opacityPP", opacity);
    if (hasTwist)
        writer.Double("spriteTwist", twist);
    if (!writer.WriteFile(output)) {
        std::fprintf(stderr, "pdcgen: cannot write %s\n", output.c_str());
        return 1;
    }
    if (streamPath.empty() && fpfPath.empty())
        return 0;

    // Convert with placeholder sprites of 16 x 16.
    const auto bytes = writer.Bytes();
    std::unique_ptr<PDCParticleSystem> system(ReadPDC(bytes.data(), bytes.size()));
    if (!system) {
        std::fprintf(stderr, "pdcgen: the frame cannot be read back\n");
        return 1;
    }
    Animation owner;
    for (long k = 0; k < std::max(sprites, 1L); ++k) {
        const std::string name = "*sprite" + std::to_string(k);
        auto* bitmap = new Bitmap(name.c_str());
        bitmap->width = bitmap->height = 16;
        auto* sprite = new Sprite(static_cast<const char*>(nullptr));
        sprite->SetBitmap(bitmap);
        bitmap->Release();
        owner.AddSprite(sprite);
    }
    FPFBufferCreator creator(system.get(), &owner, 100, 0, 0, 1.0f, 1.0f);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<Sprite*>* shapes = nullptr;
    if (!CreateFPFBuffer(&creator, &data, &size, &shapes)) {
        std::fprintf(stderr, "pdcgen: the frame cannot be converted\n");
        return 1;
    }
    FPFBuffer buffer(output.c_str(), data, size, shapes);
    if (!streamPath.empty() && !WriteAll(streamPath, data, size)) {
        std::fprintf(stderr, "pdcgen: cannot write %s\n", streamPath.c_str());
        return 1;
    }
    if (!fpfPath.empty() && !buffer.SaveToFile(fpfPath.c_str())) {
        std::fprintf(stderr, "pdcgen: cannot write %s\n", fpfPath.c_str());
        return 1;
    }
    return 0;
}
