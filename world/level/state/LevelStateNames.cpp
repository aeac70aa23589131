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
// plain name, or too long to carry a class suffix, is ignored with a warning:
// shown through Report when asked, else only logged.
std::string MapGraphicsBase(const char* npName, bool reportBadMapping)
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
        // Lines may also end in a lone LF (the reader keeps it as text).
        bool found = false;
        for (char* text = line; text && !found;) {
            char* next = std::strchr(text, '\n');
            if (next)
                *next++ = 0;
            char* comma = std::strchr(text, ',');
            if (comma) {
                *comma = 0;
                if (StrCmpI(text, npName) == 0) {
                    found = true;
                    const char* mapped = comma + 1;
                    if (IsPlainName(mapped) && std::strlen(mapped) + 4 < size_t(Level::kGraphicsBaseSize))
                        base = mapped;
                    else if (reportBadMapping)
                        Report("WARNING: Graphics\\Levels.txt maps the level to a name that cannot be a file name",
                               false);
                    else
                        ErrorLog::WriteLine(
                            "WARNING: Graphics\\Levels.txt maps a level to a name that cannot be a file name");
                }
            }
            text = next;
        }
        if (found)
            break;
    }
    file.Close();
    return base;
}

} // namespace

std::string Level::FindGraphicsBase(const char* npName, int playerClass, bool reportBadMapping)
{
    if (!npName || !*npName)
        return std::string();
    std::string base = MapGraphicsBase(npName, reportBadMapping);
    const char* suffix = "_pri";
    if (playerClass == 1 && FileExists(("graphics\\" + base + "_pal.gfx").c_str()))
        suffix = "_pal";
    else if (playerClass == 2 && FileExists(("graphics\\" + base + "_thi.gfx").c_str()))
        suffix = "_thi";
    return base + suffix;
}
