// The demo's character types, their visible names and the short waves of
// their sounds.
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/kit/world/CharTypeTableWriter.h"
#include "tools/kit/demo/DemoData.h"

namespace demo {

namespace {

void Put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, static_cast<uint16_t>(value));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

} // namespace

// A short mono 16-bit wave: a burst of noise under a tone, fading out. The
// name picks the pitch, the length and the noise, so every sound differs.
std::string MakeDemoWave(const std::string& name)
{
    constexpr uint32_t kRate = 22050;
    uint32_t seed = 2166136261u;
    for (char c : name)
        seed = (seed ^ static_cast<uint8_t>(c)) * 16777619u;
    const double pitch = 90.0 + seed % 400;
    const uint32_t samples = kRate / 10 + (seed >> 9) % (kRate / 4);
    const double noise = ((seed >> 20) % 100) / 100.0;

    std::string data;
    uint32_t random = seed;
    for (uint32_t i = 0; i < samples; ++i) {
        random = random * 1103515245u + 12345u;
        const double t = static_cast<double>(i) / kRate;
        const double envelope = std::exp(-6.0 * i / samples);
        const double white = static_cast<double>((random >> 16) & 0x7FFF) / 16384.0 - 1.0;
        const double value = envelope * ((1.0 - noise) * std::sin(2 * M_PI * pitch * t) + noise * white);
        Put16(data, static_cast<uint16_t>(static_cast<int16_t>(value * 12000)));
    }
    std::string wave = "RIFF";
    Put32(wave, static_cast<uint32_t>(36 + data.size()));
    wave += "WAVEfmt ";
    Put32(wave, 16);
    Put16(wave, 1); // PCM
    Put16(wave, 1); // mono
    Put32(wave, kRate);
    Put32(wave, kRate * 2);
    Put16(wave, 2);
    Put16(wave, 16);
    wave += "data";
    Put32(wave, static_cast<uint32_t>(data.size()));
    return wave + data;
}

bool AddDemoCharTypes(DemoSet& set, std::string*)
{
    const std::vector<uint8_t> table = DemoCharTypeTable();
    const std::vector<uint8_t> names = DemoCharTypeNames();
    set.Pack("Data\\main.cht", std::string(table.begin(), table.end()));
    set.Pack("Local\\chtdesc.txt", std::string(names.begin(), names.end()));
    for (const std::string& sound : DemoCharacterSoundNames())
        set.Pack("Audio\\Characters\\" + sound + ".wav", MakeDemoWave(sound));
    return true;
}

} // namespace demo
