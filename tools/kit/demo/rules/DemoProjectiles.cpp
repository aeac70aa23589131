// The demo's projectile details and its archer's launch table; every other
// main layer of the demo's character types gets a launch table without
// weapons, since the game reads the table of each being's main layer (the
// players' walkers' with the seals' launch points).
#include <set>
#include <string>

#include "tools/kit/world/CharTypeTableWriter.h"
#include "tools/kit/world/ProjectileTableWriter.h"
#include "tools/kit/demo/DemoData.h"

namespace demo {

bool AddDemoProjectiles(DemoSet& set, std::string*)
{
    const std::vector<uint8_t> details = DemoProjectileDetails();
    const std::vector<uint8_t> archer = DemoArcherPrj();
    set.Pack("Data\\ProjDetails.txt", std::string(details.begin(), details.end()));
    set.Pack("Animations\\guard_archer.prj", std::string(archer.begin(), archer.end()));
    std::set<std::u16string> layers;
    for (const KitCharType& type : DemoCharTypes())
        for (const auto& [name, value] : type.fields)
            if (name == u"MainLayer" && value != u"guard_archer" && layers.insert(value).second) {
                PrjFileWriter writer;
                // The players' walkers cast seals with their first attack
                // (moves 48 to 55 of their graphics).
                if (value == u"walker")
                    writer.Add({value, DemoSealLaunches(48)});
                else
                    writer.Add({value, {}});
                const std::vector<uint8_t> table = writer.Bytes();
                set.Pack("Animations\\" + std::string(value.begin(), value.end()) + ".prj",
                         std::string(table.begin(), table.end()));
            }
    for (const char* sound : {"arrow_hit", "ember_hit"})
        set.Pack(std::string("Audio\\Projectiles\\") + sound + ".wav", MakeDemoWave(sound));
    return true;
}

} // namespace demo
