#include "world/level/LevelsInfo.h"

#include <strings.h>

#include "app/Placeholder.h"

bool LevelsInfo::Load(const char* npFileName) { TM_PLACEHOLDER(false); }
int LevelsInfo::FindLevel(const char* npName, bool addIfMissing)
{
    if (!npName)
        return -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (strcasecmp(entries[i].name.c_str(), npName) == 0)
            return int(i);
    if (!addIfMissing)
        return -1;
    LevelsInfoEntry entry;
    entry.name = npName;
    entries.push_back(entry);
    return int(entries.size()) - 1;
}
