/*
 * Builds a PDC file image one attribute at a time. The typed setters encode their values
 * big-endian and hand them to Add, which appends them to one body and counts them. Bytes puts the
 * header in front at the end, when the count is known.
 */
#include "tools/kit/scene/PDCWriter.h"

#include <cstdio>
#include <cstring>

void PutBigI32(std::vector<uint8_t>& out, int32_t value)
{
    const uint32_t v = uint32_t(value);
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Shifting the bit pattern out from the top makes the result independent of the host's byte order:
// 1.0 becomes 3F F0 and six zero bytes.
void PutBigDouble(std::vector<uint8_t>& out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(uint8_t(bits >> shift));
}

// The name is preceded by its length in bytes and has no terminator. The data gets no length, so a
// reader must derive it from the type id and what it knows of the counts.
PDCWriter& PDCWriter::Add(const std::string& name, int32_t typeId, std::vector<uint8_t> data)
{
    PutBigI32(body, int32_t(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    PutBigI32(body, typeId);
    body.insert(body.end(), data.begin(), data.end());
    ++attributes;
    return *this;
}

PDCWriter& PDCWriter::Int(const std::string& name, int32_t value)
{
    std::vector<uint8_t> d;
    PutBigI32(d, value);
    return Add(name, 0, std::move(d));
}

PDCWriter& PDCWriter::Double(const std::string& name, double value)
{
    std::vector<uint8_t> d;
    PutBigDouble(d, value);
    return Add(name, 2, std::move(d));
}

PDCWriter& PDCWriter::Vector(const std::string& name, PDCVec3 value)
{
    std::vector<uint8_t> d;
    PutBigDouble(d, value.x);
    PutBigDouble(d, value.y);
    PutBigDouble(d, value.z);
    return Add(name, 4, std::move(d));
}

PDCWriter& PDCWriter::IntArray(const std::string& name, const std::vector<int32_t>& values)
{
    std::vector<uint8_t> d;
    for (int32_t v : values)
        PutBigI32(d, v);
    return Add(name, 1, std::move(d));
}

PDCWriter& PDCWriter::DoubleArray(const std::string& name, const std::vector<double>& values)
{
    std::vector<uint8_t> d;
    for (double v : values)
        PutBigDouble(d, v);
    return Add(name, 3, std::move(d));
}

PDCWriter& PDCWriter::VectorArray(const std::string& name, const std::vector<PDCVec3>& values)
{
    std::vector<uint8_t> d;
    for (const PDCVec3& v : values) {
        PutBigDouble(d, v.x);
        PutBigDouble(d, v.y);
        PutBigDouble(d, v.z);
    }
    return Add(name, 5, std::move(d));
}

// Neither the type id nor the size of the data is checked, so malformed attributes can be written
// too.
PDCWriter& PDCWriter::Raw(const std::string& name, int32_t typeId, const std::vector<uint8_t>& data)
{
    return Add(name, typeId, data);
}

std::vector<uint8_t> PDCWriter::Bytes() const
{
    std::vector<uint8_t> out{'P', 'D', 'C', ' '};
    PutBigI32(out, 1); // format version
    PutBigI32(out, 1); // byte-order marker
    PutBigI32(out, 0); // spare
    PutBigI32(out, 0); // spare
    PutBigI32(out, particleCount);
    // The override changes the header's count alone; the body still holds all the attributes
    // added.
    PutBigI32(out, hasAttributeCountOverride ? attributeCountOverride : attributes);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool PDCWriter::WriteFile(const std::string& path) const
{
    const std::vector<uint8_t> bytes = Bytes();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and an error while
    // flushing also gives false.
    return std::fclose(f) == 0 && ok;
}
