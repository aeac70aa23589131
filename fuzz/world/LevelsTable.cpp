// Fuzz target: "graphics\Levels.txt" from arbitrary bytes. The input's first
// line names the level; the rest is the table. Whatever the table holds, a
// level that loads has a graphics base that is one plain file name with its
// class suffix, short enough for its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/StrUtil.h"
#include "fuzz/FuzzSupport.h"
#include "world/level/Level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::GameFolder::Path();
    static const bool made = [] {
        std::error_code ignored;
        std::filesystem::create_directories("graphics", ignored);
        return true;
    }();
    (void)made;

    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    const size_t nameLength = end ? size_t(end - data) : size;
    const std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(nameLength, 300));
    const size_t rest = end ? size - nameLength - 1 : 0;
    if (FILE* f = std::fopen("graphics/Levels.txt", "wb")) {
        if (rest)
            std::fwrite(end + 1, 1, rest, f);
        std::fclose(f);
    }

    Level level;
    if (level.Load(name.c_str(), Level::kNoGraphics | Level::kNoMap) && level.name[0]) {
        const size_t length = strnlen(level.graphicsBase, sizeof level.graphicsBase);
        if (length >= sizeof level.graphicsBase || length < 4 || !IsPlainName(level.graphicsBase) ||
            std::strcmp(level.graphicsBase + length - 4, "_pri") != 0)
            std::abort();
    }
    return 0;
}
