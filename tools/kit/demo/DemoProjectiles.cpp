// The demo's projectile details and its archer's launch table.
#include <string>

#include "tools/kit/world/ProjectileTableWriter.h"
#include "tools/kit/demo/DemoData.h"

namespace demo {

// Packs the two generated tables byte for byte, then a wave for each hit sound, whose name serves
// both as file name and as the argument to MakeDemoWave. It always returns true.
bool AddDemoProjectiles(DemoSet& set, std::string*)
{
    const std::vector<uint8_t> details = DemoProjectileDetails();
    const std::vector<uint8_t> archer = DemoArcherPrj();
    set.Pack("Data\\ProjDetails.txt", std::string(details.begin(), details.end()));
    set.Pack("Animations\\guard_archer.prj", std::string(archer.begin(), archer.end()));
    for (const char* sound : {"arrow_hit", "ember_hit"})
        set.Pack(std::string("Audio\\Projectiles\\") + sound + ".wav", MakeDemoWave(sound));
    return true;
}

} // namespace demo
