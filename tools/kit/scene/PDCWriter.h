// Writer of PDC particle caches (the particle tool's export format, which the
// game only reads): a big-endian file of a 28-byte header and a list of
// named, typed attributes. Attributes are written in the order they were
// added; any type may be given any name, so fixtures can also carry the
// wrong types, unknown names and lying sizes that readers must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PDCVec3 {
    double x, y, z;
};

class PDCWriter {
public:
    explicit PDCWriter(int32_t particleCount) : particleCount(particleCount) {}

    // Type 0 / 2 / 4: one value for the whole frame.
    PDCWriter& Int(const std::string& name, int32_t value);
    PDCWriter& Double(const std::string& name, double value);
    PDCWriter& Vector(const std::string& name, PDCVec3 value);
    // Type 1 / 3 / 5: one value per particle (any number of values; a reader
    // expects exactly the particle count).
    PDCWriter& IntArray(const std::string& name, const std::vector<int32_t>& values);
    PDCWriter& DoubleArray(const std::string& name, const std::vector<double>& values);
    PDCWriter& VectorArray(const std::string& name, const std::vector<PDCVec3>& values);
    // An attribute of any type id with raw (already big-endian) data bytes.
    PDCWriter& Raw(const std::string& name, int32_t typeId, const std::vector<uint8_t>& data);

    // The header's attribute count; by default the number of attributes added.
    PDCWriter& SetAttributeCount(int32_t count)
    {
        attributeCountOverride = count;
        hasAttributeCountOverride = true;
        return *this;
    }

    std::vector<uint8_t> Bytes() const;
    bool WriteFile(const std::string& path) const;

    int32_t particleCount;

private:
    PDCWriter& Add(const std::string& name, int32_t typeId, std::vector<uint8_t> data);

    std::vector<uint8_t> body;
    int32_t attributes = 0;
    int32_t attributeCountOverride = 0;
    bool hasAttributeCountOverride = false;
};

// Big-endian encodings, for raw attribute data.
void PutBigI32(std::vector<uint8_t>& out, int32_t value);
void PutBigDouble(std::vector<uint8_t>& out, double value);
