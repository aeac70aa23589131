// Test fixtures for the sound layer: sines written as WAVE files by the test
// itself and encoded to Ogg Vorbis with oggenc, all in a fresh temp folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"

namespace soundtest {

constexpr double kPi = 3.14159265358979323846;

inline std::string MakeTempFolder()
{
    return testkit::MakeTempFolder("snd");
}

inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void PutId(std::vector<uint8_t>& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

// 16-bit samples of a sine (interleaved when channels is 2, both alike).
inline std::vector<int16_t> Sine(uint32_t rate, double hz, uint32_t frames, double amplitude, int channels = 1)
{
    std::vector<int16_t> s;
    s.reserve(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        auto v = static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * kPi * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            s.push_back(v);
    }
    return s;
}

inline std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    for (int16_t v : samples)
        Put16(out, static_cast<uint16_t>(v));
    return out;
}

struct WaveSpec {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    std::vector<uint8_t> extra; // extra format bytes (written with their size for non-PCM)
};

// A RIFF WAVE image with a "fmt " chunk and a "data" chunk holding `data`.
inline std::vector<uint8_t> WaveImage(const WaveSpec& spec, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> fmt;
    Put16(fmt, spec.tag);
    Put16(fmt, spec.channels);
    Put32(fmt, spec.rate);
    const uint16_t align = static_cast<uint16_t>(spec.channels * spec.bits / 8);
    Put32(fmt, spec.rate * align);
    Put16(fmt, align);
    Put16(fmt, spec.bits);
    if (spec.tag != 1) {
        Put16(fmt, static_cast<uint32_t>(spec.extra.size()));
        fmt.insert(fmt.end(), spec.extra.begin(), spec.extra.end());
    }
    std::vector<uint8_t> body;
    PutId(body, "WAVE");
    PutId(body, "fmt ");
    Put32(body, static_cast<uint32_t>(fmt.size()));
    body.insert(body.end(), fmt.begin(), fmt.end());
    if (fmt.size() & 1)
        body.push_back(0);
    PutId(body, "data");
    Put32(body, static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    if (data.size() & 1)
        body.push_back(0);
    std::vector<uint8_t> out;
    PutId(out, "RIFF");
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

using testkit::ReadFileBytes;
using testkit::WriteFileBytes;

// The message of a test that needs oggenc, which the project's dependencies
// install: without it the test fails rather than skips.
constexpr const char* kNoOggenc = "oggenc (vorbis-tools) is missing: run scripts/install-deps.sh";

inline bool HaveOggenc()
{
    return std::system("oggenc --version > /dev/null 2>&1") == 0;
}

// Encodes 16-bit PCM samples to an Ogg Vorbis file with oggenc.
inline bool EncodeOgg(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate, int channels)
{
    WaveSpec spec;
    spec.rate = rate;
    spec.channels = static_cast<uint16_t>(channels);
    std::string wav = path + ".src.wav";
    if (!WriteFileBytes(wav, WaveImage(spec, Bytes(samples))))
        return false;
    std::string command = "oggenc -Q -q 6 -o '" + path + "' '" + wav + "' > /dev/null 2>&1";
    bool ok = std::system(command.c_str()) == 0;
    std::remove(wav.c_str());
    return ok;
}

} // namespace soundtest
