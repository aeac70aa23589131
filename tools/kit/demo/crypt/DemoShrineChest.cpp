#include "tools/kit/demo/crypt/DemoShrineChest.h"

#include <string>

#include "tools/kit/demo/levels/DemoHillbrandt.h"

namespace demo {

namespace {

constexpr const char* kPicture = "graphics\\crypt\\offering_chest.tga";
constexpr int kPictureHeight = 40; // the lid rises 8 pixels above its cells

} // namespace

void AddShrineChest(mapkit::SmallMap& level)
{
    const mapkit::Rect& r = kShrineChest;
    mapkit::SmallObject chest;
    chest.name = kShrineChestName;
    chest.kind = 1;         // a container
    chest.state = 0x4000;   // open: its picture stays shown
    const int midX = (r.x1 + r.x2) / 2, midY = (r.y1 + r.y2) / 2;
    chest.area = r;
    chest.approach = {{midX, r.y1 - 20}, {r.x1 - 20, midY}, {r.x2 + 20, midY}, {midX, r.y2 + 20}};
    level.objects.push_back(chest);

    for (const char* seal : {"seal_fire", "seal_fan", "seal_spark", "seal_storm", "seal_frost", "seal_ring", "seal_ice"}) {
        mapkit::Item item;
        item.flags = 1; // into the nearest container
        item.x = midX, item.y = midY;
        item.name = seal;
        level.items.push_back(item);
    }
}

void AddShrineChestProp(kit::TileDesc& field)
{
    const mapkit::Rect& r = kShrineChest;
    const int top = r.y2 - kPictureHeight;
    if (HoldsProp(field, r.x1, top, r.x2 - r.x1, kPictureHeight))
        field.children.push_back(HillsProp(kShrineChestName, kPicture, r.x1, top, r.x2 - r.x1, kPictureHeight, 24));
}

void PackShrineChestPicture(DemoSet& set)
{
    // Pale wood bound in bronze, its lid thrown back.
    const int w = kShrineChest.x2 - kShrineChest.x1;
    set.Pack(kPicture, Picture(w, kPictureHeight, [w](int x, int y) {
                 if (y < 10)
                     return (x >= 4 && x < w - 4) ? 0xFF9A7040u : 0u; // the open lid
                 const bool band = (x >= 6 && x < 10) || (x >= w - 10 && x < w - 6) || (y >= 22 && y < 25);
                 if (band)
                     return 0xFFB08A3Cu;
                 return y < 16 ? 0xFF2A1A10u : 0xFFB8925Cu; // the dark inside, then the front
             }));
}

} // namespace demo
