// Fuzz target: the tagged text reader and the localized-texts loader on
// arbitrary bytes (any encoding the byte-order detection picks).
//
// The input is written to a scratch file and read the way the table loaders
// read: tags, attributes with and without collapsing, texts, nested tags and
// closing tags; then the same file is loaded as a localized-texts table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/LocalizedTexts.h"
#include "foundation/TagReader.h"
#include "fuzz/FuzzSupport.h"

namespace
{

// A scratch file for the input, removed when the process ends.
const fuzz::ScratchFile& Scratch()
{
    static const fuzz::ScratchFile scratch("tagreader");
    return scratch;
}

void Walk(TagReader& reader, int depth)
{
    bool end = false;
    for (int i = 0; i < 64 && reader.NextTag(&end) && !end; ++i)
    {
        bool collapse = (i & 1) != 0;
        for (int a = 0; a < 16 && reader.ReadAttribute(collapse); ++a)
        {
            int position = 0, value = 0, second = 0;
            TagReader::ScanInt(reader.value, &position, &value);
            TagReader::ScanTwoInts(reader.value, &value, &second);
        }
        if (depth < 4 && (i % 3) == 0)
        {
            if (!reader.SkipTagEnd())
                return;
            Walk(reader, depth + 1);
        }
        else if (!reader.ReadText(collapse))
        {
            return;
        }
        if (!reader.ReadClosingTag((i & 2) ? reader.name : nullptr))
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Scratch().Write(data, size))
        return 0;
    const char* path = Scratch().CPath();

    {
        TagReader reader;
        if (reader.Open(path, nullptr, true))
            Walk(reader, 0);
    }
    {
        LocalizedTexts texts;
        texts.Load(path);
        texts.Get("CharConvert", false);
        texts.MapChar(u'a');
        if (texts.GetCount() != 0)
            texts.Get(texts.GetEntry(0).id, false);
    }
    return 0;
}
