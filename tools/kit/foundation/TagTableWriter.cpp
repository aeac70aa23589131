#include "tools/kit/foundation/TagTableWriter.h"

#include <cstdio>

#include "foundation/TagReader.h"

std::u16string TagTableWriter::Escape(std::u16string_view text)
{
    // The game's own escaping (a NUL inside the text would end it there).
    const std::u16string plain(text);
    std::u16string out(plain.size() * 2 + 1, u'\0');
    TagReader::EscapeText(plain.c_str(), out.data());
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

TagTableWriter& TagTableWriter::Open(std::u16string_view name, const Attributes& attributes)
{
    _text += u'<';
    _text += name;
    for (const auto& [key, value] : attributes)
    {
        _text += u' ';
        _text += key;
        _text += u"=\"";
        _text += Escape(value);
        _text += u'"';
    }
    _text += u'>';
    _open.emplace_back(name);
    return *this;
}

TagTableWriter& TagTableWriter::Text(std::u16string_view text)
{
    std::u16string escaped = Escape(text);
    // A "#" that would follow a line break already written is escaped too.
    if (!escaped.empty() && escaped[0] == u'#' && !_text.empty() && (_text.back() == u'\r' || _text.back() == u'\n'))
        _text += u'\\';
    _text += escaped;
    return *this;
}

TagTableWriter& TagTableWriter::Close()
{
    if (_open.empty())
        return *this;
    _text += u"</";
    _text += _open.back();
    _text += u'>';
    _open.pop_back();
    return *this;
}

TagTableWriter& TagTableWriter::Element(std::u16string_view name, const Attributes& attributes,
                                        std::u16string_view text)
{
    return Open(name, attributes).Text(text).Close();
}

TagTableWriter& TagTableWriter::Raw(std::u16string_view text)
{
    _text += text;
    return *this;
}

TagTableWriter& TagTableWriter::NewLine()
{
    _text += u"\r\n";
    return *this;
}

std::vector<uint8_t> TagTableWriter::Bytes(bool byteOrderMark) const
{
    std::vector<uint8_t> out;
    out.reserve(_text.size() * 2 + 2);
    if (byteOrderMark)
    {
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
    for (char16_t c : _text)
    {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

std::vector<uint8_t> TagTableWriter::NarrowBytes() const
{
    std::vector<uint8_t> out;
    out.reserve(_text.size());
    for (char16_t c : _text)
        out.push_back(static_cast<uint8_t>(c & 0xFF));
    return out;
}

bool TagTableWriter::Save(const std::string& path, bool byteOrderMark) const
{
    return WriteBytes(path, Bytes(byteOrderMark));
}

LocalizedTextsWriter& LocalizedTextsWriter::Add(std::u16string_view id, std::u16string_view text)
{
    // A line break becomes a backslash and an n, which the escaping doubles
    // into the two backslashes the file holds.
    std::u16string marked;
    for (char16_t c : text)
    {
        if (c == u'\n')
            marked += u"\\n";
        else
            marked += c;
    }
    _table.Element(u"string", {{u"id", std::u16string(id)}}, marked).NewLine();
    return *this;
}

bool TagTableWriter::WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}
