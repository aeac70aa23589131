// Reading and writing the packed little-endian game messages: the reader
// never reads past the message's length, and every read reports whether the
// field was there.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class MessageReader {
public:
    MessageReader(const uint8_t* npData, uint32_t size) : _data(npData), _size(size) {}

    uint8_t Type() const { return _size ? _data[0] : 0; }
    uint32_t Size() const { return _size; }
    uint32_t Left() const { return _size - _pos; }
    // Skips the type byte.
    bool Start() { return Skip(1); }

    bool Skip(uint32_t n)
    {
        if (n > Left())
            return false;
        _pos += n;
        return true;
    }
    bool U8(uint8_t* v) { return Bytes(v, 1); }
    bool U16(uint16_t* v)
    {
        uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        *v = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool I32(int32_t* v)
    {
        uint64_t u;
        if (!Unsigned(&u, 4))
            return false;
        *v = static_cast<int32_t>(static_cast<uint32_t>(u));
        return true;
    }
    bool I64(int64_t* v)
    {
        uint64_t u;
        if (!Unsigned(&u, 8))
            return false;
        *v = static_cast<int64_t>(u);
        return true;
    }
    // A zero-terminated 8-bit text; false when the terminator is missing or
    // the text has more than maxChars characters.
    bool AnsiText(std::string* text, size_t maxChars)
    {
        const void* end = std::memchr(_data + _pos, 0, Left());
        if (!end)
            return false;
        const size_t length = static_cast<const uint8_t*>(end) - (_data + _pos);
        if (length > maxChars)
            return false;
        text->assign(reinterpret_cast<const char*>(_data + _pos), length);
        _pos += uint32_t(length + 1);
        return true;
    }
    // A zero-terminated UTF-16LE text; false when the terminator is missing
    // or the text has more than maxChars characters.
    bool WideText(std::u16string* text, size_t maxChars)
    {
        text->clear();
        for (uint32_t at = _pos; _size - at >= 2; at += 2) {
            const char16_t c = char16_t(_data[at] | _data[at + 1] << 8);
            if (c == 0) {
                _pos = at + 2;
                return true;
            }
            if (text->size() >= maxChars)
                return false;
            text->push_back(c);
        }
        text->clear();
        return false;
    }
    bool F64(double* v)
    {
        uint64_t u;
        if (!Unsigned(&u, 8))
            return false;
        std::memcpy(v, &u, sizeof u);
        return true;
    }
    bool I16(int16_t* v)
    {
        uint16_t u;
        if (!U16(&u))
            return false;
        *v = static_cast<int16_t>(u);
        return true;
    }
    // The bytes at the read position (Left() of them).
    const uint8_t* Here() const { return _data + _pos; }
    // The whole message has been read.
    bool AtEnd() const { return _pos == _size; }
    // A text in a fixed field of the size: up to its first zero, or the
    // whole field less one character.
    bool AnsiField(std::string* text, uint32_t fieldSize)
    {
        if (fieldSize == 0 || fieldSize > Left())
            return false;
        const char* start = reinterpret_cast<const char*>(_data + _pos);
        text->assign(start, strnlen(start, fieldSize - 1));
        _pos += fieldSize;
        return true;
    }

private:
    bool Bytes(void* out, uint32_t n)
    {
        if (n > Left())
            return false;
        std::memcpy(out, _data + _pos, n);
        _pos += n;
        return true;
    }
    bool Unsigned(uint64_t* v, uint32_t n)
    {
        uint8_t b[8];
        if (!Bytes(b, n))
            return false;
        *v = 0;
        for (uint32_t i = 0; i < n; ++i)
            *v |= uint64_t(b[i]) << (8 * i);
        return true;
    }

    const uint8_t* _data;
    uint32_t _size;
    uint32_t _pos = 0;
};

class MessageWriter {
public:
    explicit MessageWriter(uint8_t type) { bytes.push_back(type); }

    MessageWriter& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    MessageWriter& U16(uint16_t v) { return Unsigned(v, 2); }
    MessageWriter& I16(int16_t v) { return Unsigned(static_cast<uint16_t>(v), 2); }
    MessageWriter& I32(int32_t v) { return Unsigned(static_cast<uint32_t>(v), 4); }
    MessageWriter& F64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return Unsigned(u, 8);
    }
    // The UTF-16LE text cut to maxChars characters, and its terminator.
    MessageWriter& WideText(const char16_t* npText, size_t maxChars)
    {
        for (size_t i = 0; npText && i < maxChars && npText[i]; ++i)
            Unsigned(uint16_t(npText[i]), 2);
        return Unsigned(0, 2);
    }
    MessageWriter& I64(int64_t v) { return Unsigned(static_cast<uint64_t>(v), 8); }
    MessageWriter& Zeros(size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // The text and its terminator.
    MessageWriter& AnsiText(const char* npText)
    {
        const size_t length = npText ? std::strlen(npText) : 0;
        const size_t at = bytes.size();
        bytes.resize(at + length + 1); // the terminator comes zeroed
        if (length != 0)
            std::memcpy(bytes.data() + at, npText, length);
        return *this;
    }
    // The text cut to fieldSize - 1 characters in a zero-filled field.
    MessageWriter& AnsiField(const char* npText, size_t fieldSize)
    {
        const size_t length = npText ? strnlen(npText, fieldSize - 1) : 0;
        bytes.insert(bytes.end(), npText, npText + length);
        bytes.insert(bytes.end(), fieldSize - length, 0);
        return *this;
    }

    const uint8_t* Data() const { return bytes.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;

private:
    MessageWriter& Unsigned(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};
