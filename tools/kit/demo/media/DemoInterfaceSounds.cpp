// The interface sounds of the demo: the quest and page sounds, the panels,
// the skills, the party's orders, and the put-down and use sounds of every
// item class. Each is a short wave of its own ("Audio\" + name + ".wav").
#include <string>
#include <vector>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/DemoGameNames.h"
#include "world/items/ItemTypes.h"

namespace demo {

bool AddDemoInterfaceSounds(DemoSet& set, std::string*)
{
    std::vector<std::string> names(GameInterfaceSounds().begin(), GameInterfaceSounds().end());
    for (int itemClass = 0; itemClass < kItemClassCount; ++itemClass)
        if (const ItemClassInfo* info = GetItemClassInfo(itemClass))
            for (const char* sound : {info->putSound, info->useSound})
                if (sound != nullptr && *sound != '\0')
                    names.emplace_back(sound);
    for (const std::string& name : names) {
        const std::string path = "Audio\\" + name + ".wav";
        if (!set.Packed(path))
            set.Pack(path, MakeDemoWave(name.substr(name.rfind('\\') + 1)));
    }
    return true;
}

} // namespace demo
