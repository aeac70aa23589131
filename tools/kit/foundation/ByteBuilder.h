// A little-endian byte builder for the binary records that writers, tests
// and fuzz seeds put together field by field, with patching of offsets that
// are known only after the record they point to was appended; and a bounded
// SerialReader over a byte span to read them back.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/Stream/SerialReader.h"

namespace kit {

class ByteBuilder {
public:
    ByteBuilder& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    ByteBuilder& I8(int8_t v) { return U8(uint8_t(v)); }
    ByteBuilder& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    ByteBuilder& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    ByteBuilder& I32(int32_t v) { return U32(uint32_t(v)); }
    ByteBuilder& I64(int64_t v) { return U32(uint32_t(uint64_t(v))).U32(uint32_t(uint64_t(v) >> 32)); }
    ByteBuilder& F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    ByteBuilder& F64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return I64(int64_t(bits));
    }
    ByteBuilder& I32s(std::initializer_list<int32_t> values)
    {
        for (int32_t v : values)
            I32(v);
        return *this;
    }
    ByteBuilder& Raw(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    ByteBuilder& Raw(const std::vector<uint8_t>& more) { return Raw(more.data(), more.size()); }
    ByteBuilder& Tag(const char* fourCC)
    {
        for (int i = 0; i < 4; ++i)
            U8(uint8_t(fourCC[i]));
        return *this;
    }
    // int32 length, then the bytes without terminator.
    ByteBuilder& Name(const std::string& s)
    {
        I32(int32_t(s.size()));
        return Raw(s.data(), s.size());
    }
    // The bytes and a terminating zero.
    ByteBuilder& CString(const std::string& s) { return Raw(s.c_str(), s.size() + 1); }

    // Overwrites four bytes at a position already written.
    ByteBuilder& PatchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
        return *this;
    }
    size_t Size() const { return bytes.size(); }

    std::vector<uint8_t> bytes;
};

// Reads from a byte span; a read past its end fails and delivers nothing.
class SpanReader : public SerialReader {
public:
    SpanReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    explicit SpanReader(const std::vector<uint8_t>& v) : SpanReader(v.data(), v.size()) {}

    bool Read(void* buffer, DWORD size) override
    {
        if (size > _size - _pos)
            return false;
        if (size)
            std::memcpy(buffer, _data + _pos, size);
        _pos += size;
        return true;
    }
    size_t Position() const { return _pos; }
    size_t Remaining() const { return _size - _pos; }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
};

} // namespace kit
