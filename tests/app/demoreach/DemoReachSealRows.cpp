// The reach table's rows of the shrine (DemoReach.h): the seal types it
// offers besides the crypt chest's two, each lying in its offering chest,
// with the projectiles its type looses and the launch entry "Seal<type>" of
// the players' walkers, who cast it; and the book of Liber Luc bought with
// the grave fiend's hoard (all in the shrine play-through).
#include <string>
#include <vector>

#include "app/Application.h"
#include "tests/app/demoreach/DemoReach.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/crypt/DemoShrineChest.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/map/Map.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

using demoreach::Demo;

// Whether the offering chest holds a seal of the type, and the walkers'
// launch table and the projectile details know what it looses.
std::string Seal(Demo& demo, int sealType, const std::vector<const char*>& projectiles)
{
    ItemDatabase& items = *demo.app.items;
    auto ofType = [&](int typeIndex) {
        const ItemType* item = items.GetType(typeIndex);
        return item != nullptr && item->itemClass == kItemSeal && item->seal.type == sealType;
    };
    std::string missing;
    Map map;
    bool placed = false;
    if (map.Load((std::string("graphics\\") + demo::kCryptGraphics + "_pri.map").c_str()))
        for (const MapItem& item : map.items)
            placed = placed || ((item.flags & 1) && ofType(items.FindType(item.name)) &&
                                map.FindNearestContainer(item.x, item.y) == map.FindIAObj(demo::kShrineChestName));
    if (!placed)
        missing += "the offering chest holds no seal of type " + std::to_string(sealType) + "; ";

    ProjectileTable& table = *demo.app.projectiles;
    const std::string key = "Seal" + std::to_string(sealType);
    const int walker = table.FindCharEntry("walker", true);
    if (table.FindItemEntry(walker, key.c_str()) < 0)
        missing += "the walkers' launch table has no " + key + "; ";
    for (const char* name : projectiles)
        if (table.FindDetails(name) < 0)
            missing += std::string("no details of the projectile ") + name + "; ";
    return missing;
}

const demoreach::Rows rows{
    {"a seal of type 0: a ball of fire", "the offering chest's \"seal_fire\" (cast in the shrine play-through)",
     [](Demo& demo) { return Seal(demo, 0, {"fireball"}); }},
    {"a seal of type 2: five flames in a fan, a kind-32 mark, a splash",
     "the offering chest's \"seal_fan\" (cast in the shrine play-through)",
     [](Demo& demo) { return Seal(demo, 2, {"goraphiel"}); }},
    {"a seal of type 3: a ball of lightning", "the offering chest's \"seal_spark\" (cast in the shrine play-through)",
     [](Demo& demo) { return Seal(demo, 3, {"marchiel-lightball"}); }},
    {"a seal of type 5: two to seven bolts", "the offering chest's \"seal_storm\" (cast in the shrine play-through)",
     [](Demo& demo) { return Seal(demo, 5, {"mirael-01", "mirael-02", "mirael-03"}); }},
    {"a seal of type 6: a ball of ice", "the offering chest's \"seal_frost\" (cast in the shrine play-through)",
     [](Demo& demo) { return Seal(demo, 6, {"ziraliah-iceball"}); }},
    {"a seal of type 7: sixteen shards in a ring, without aim, a kind-32 mark, a splash",
     "the offering chest's \"seal_ring\" (cast in the shrine play-through)",
     [](Demo& demo) { return Seal(demo, 7, {"vidergo"}); }},
    {"a seal of type 8: a great ball of ice that slows", "the offering chest's \"seal_ice\" (cast in the shrine play-through)",
     [](Demo& demo) { return Seal(demo, 8, {"elgaroth-megaiceball"}); }},
    {"a ware bought for more than a veteran's purse: the book of Liber Luc",
     "the grave fiend's hoard of gold, with which the thief buys it from the shrine's keeper (the shrine play-through)",
     [](Demo& demo) {
         // The keeper asks 1.75 times the book's value of one he likes no
         // more than 50, more than any veteran holds: the fiend's gold makes
         // up the rest (the shrine play-through buys it).
         ItemDatabase& items = *demo.app.items;
         const ItemType* book = items.GetType(items.FindType("book_luc"));
         const CharType* fiend = demo.Type("grave_fiend");
         if (book == nullptr || fiend == nullptr)
             return std::string("no book of Liber Luc or no grave fiend");
         if (fiend->MinMoney * 2 < book->price * 350 / 200)
             return std::string("the grave fiend's gold pays for less than half the book of Liber Luc");
         return std::string();
     }},
};

} // namespace
