// Fuzz target: the tagged text reader and the localized-texts loader on
// arbitrary bytes (any encoding the byte-order detection picks).
//
// The input is written to a scratch file and read the way the table loaders
// read: tags, attributes with and without collapsing, texts, nested tags and
// closing tags; then the same file is loaded as a localized-texts table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "foundation/LocalizedTexts.h"
#include "foundation/TagReader.h"

namespace
{

// A scratch file for the input, removed when the process ends.
struct ScratchFile
{
    std::string path = "/tmp/tm_fuzz_tagreader_XXXXXX";
    ScratchFile()
    {
        int fd = mkstemp(path.data());
        if (fd >= 0)
            close(fd);
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

const std::string& ScratchPath()
{
    static const ScratchFile scratch;
    return scratch.path;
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
    const std::string& path = ScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    {
        TagReader reader;
        if (reader.Open(path.c_str(), nullptr, true))
            Walk(reader, 0);
    }
    {
        LocalizedTexts texts;
        texts.Load(path.c_str());
        texts.Get("CharConvert", false);
        texts.MapChar(u'a');
        if (texts.GetCount() != 0)
            texts.Get(texts.GetEntry(0).id, false);
    }
    return 0;
}
