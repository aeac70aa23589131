// The graphics base a level loads from, which also names its state file.
#include <cstring>
#include <string>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/Stream/BufferedFile.h"
#include "world/level/Level.h"

namespace {

constexpr size_t kLevelsLineSize = 1024;

// The base "Graphics\Levels.txt" maps the name to (lines "name,base"); the
// name itself when the table has no line for it. A mapping that is not a
// plain name, or too long to carry a class suffix, is ignored.
std::string MapGraphicsBase(const char* npName)
{
    std::string base = npName;
    BufferedFile file;
    if (!file.Open("Graphics\\Levels.txt"))
        return base;
    char line[kLevelsLineSize];
    for (;;) {
        int length = int(sizeof line);
        if (!file.ReadLine(line, &length)) {
            if (length == 0)
                break;
            continue; // a line too long for the buffer maps nothing
        }
        char* comma = std::strchr(line, ',');
        if (!comma)
            continue;
        *comma = 0;
        if (StrCmpI(line, npName) != 0)
            continue;
        const char* mapped = comma + 1;
        if (IsPlainName(mapped) && std::strlen(mapped) + 4 < size_t(Level::kGraphicsBaseSize))
            base = mapped;
        else
            ErrorLog::WriteLine("WARNING: Graphics\\Levels.txt maps a level to a name that cannot be a file name");
        break;
    }
    file.Close();
    return base;
}

} // namespace

std::string Level::FindGraphicsBase(const char* npName, int playerClass)
{
    if (!npName || !*npName)
        return std::string();
    std::string base = MapGraphicsBase(npName);
    const char* suffix = "_pri";
    if (playerClass == 1 && FileExists(("graphics\\" + base + "_pal.gfx").c_str()))
        suffix = "_pal";
    else if (playerClass == 2 && FileExists(("graphics\\" + base + "_thi.gfx").c_str()))
        suffix = "_thi";
    return base + suffix;
}
