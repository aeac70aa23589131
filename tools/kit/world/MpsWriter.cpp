/*
 * Packs sectors into a little-endian byte image in memory and saves it in a single write; optional
 * stored values replace the computed counts and lengths without changing which vertices follow.
 */
#include "tools/kit/world/MpsWriter.h"

#include <fstream>

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(v >> shift));
}

} // namespace

MpsSector MpsRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t topLink,
                       uint32_t rightLink, uint32_t bottomLink, uint32_t leftLink)
{
    MpsSector s;
    s.tr = 1;
    s.br = 2;
    s.bl = 3;
    s.vertices = {{left, top, topLink}, {right, top, rightLink}, {right, bottom, bottomLink}, {left, bottom, leftLink}};
    return s;
}

std::vector<uint8_t> MpsWriter::Bytes() const
{
    std::vector<uint8_t> out(magic.begin(), magic.end());
    PutU32(out, uint32_t(storedCount.value_or(int32_t(sectors.size()))));
    for (const MpsSector& s : sectors) {
        // Five 32-bit words precede the vertices and each vertex takes three, so a rectangle
        // without padding has 20 + 12 * 4 = 68 bytes.
        const uint32_t natural = 20 + 12 * uint32_t(s.vertices.size()) + s.padding;
        const uint32_t length = s.storedLength.value_or(natural);
        // The length has 16 bits and the object 14; the masks keep larger values out of the
        // neighbouring fields.
        PutU32(out, (length & 0xFFFF) | ((s.object & 0x3FFF) << 16) | (s.passageFlags & 0xC0000000));
        PutU32(out, uint32_t(s.tr));
        PutU32(out, uint32_t(s.br));
        PutU32(out, uint32_t(s.bl));
        PutU32(out, uint32_t(s.storedCount.value_or(int32_t(s.vertices.size()))));
        for (const MpsVertex& v : s.vertices) {
            PutU32(out, uint32_t(v.x));
            PutU32(out, uint32_t(v.y));
            PutU32(out, v.link);
        }
        out.insert(out.end(), s.padding, 0);
    }
    return out;
}

bool MpsWriter::WriteFile(const std::string& path) const
{
    const std::vector<uint8_t> bytes = Bytes();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}
