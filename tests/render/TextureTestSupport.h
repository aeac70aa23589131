// Helpers for the texture tests: image files made by the project's own
// writers and a log file whose lines can be read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "platform/graphics/Image.h"
#include "render/images/Tga.h"
#include "tests/common/TempFolder.h"

namespace testing_render {

using testkit::ReadFileBytes;
using testkit::TempFolder;

// Reports go to a log file in a temporary folder while the object lives.
class CapturedLog {
public:
    CapturedLog()
    {
        _file = _folder / "log.txt";
        ErrorLog::SetLogFile(_file.c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
    }
    ~CapturedLog()
    {
        ErrorLog::SetFlags(0);
        ErrorLog::CloseLogFile();
    }
    std::string Text() const
    {
        const auto bytes = ReadFileBytes(_file);
        return std::string(bytes.begin(), bytes.end());
    }
    bool Has(const std::string& line) const { return Text().find(line) != std::string::npos; }

private:
    TempFolder _folder;
    std::string _file;
};

// A BMP file of X8R8G8B8 pixels, texel (x, y) = colour(x, y).
template <class F>
std::vector<uint8_t> MakeBmp(uint32_t w, uint32_t h, F colour)
{
    std::vector<uint32_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            px[size_t(y) * w + x] = colour(x, y) | 0xFF000000u;
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeBmp(w, h, D3DFMT_X8R8G8B8, px.data(), w * 4, out));
    return out;
}

// A 16-bit true-colour TGA file with an alpha bit (A1R5G5B5 texels).
inline std::vector<uint8_t> MakeTga16(uint32_t w, uint32_t h, const std::vector<uint16_t>& texels)
{
    TGAHeader header;
    header.imageType = 2;
    header.width = uint16_t(w);
    header.height = uint16_t(h);
    header.bitsPerPixel = 16;
    header.descriptor = 0x20 | 1; // top row first, one attribute bit
    std::vector<uint8_t> out(kTGAHeaderSize);
    TGAHeaderToBytes(header, out.data());
    for (uint16_t t : texels) {
        out.push_back(uint8_t(t & 0xFF));
        out.push_back(uint8_t(t >> 8));
    }
    return out;
}

} // namespace testing_render
