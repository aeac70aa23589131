#include "tools/kit/demo/levels/DemoSignpost.h"

#include <cstdlib>
#include <string>

namespace demo {

namespace {

constexpr const char* kPicture = "graphics\\demo\\signpost.tga";
// The post stands on the map object's area (520, 420 to 536, 436); its board
// rises above it.
constexpr int kX = 512, kY = 388, kWidth = 32, kHeight = 48;

// The waymark's post rises from its cells; its board points west.
constexpr const char* kWaymarkPicture = "graphics\\demo\\waymark.tga";
constexpr int kWaymarkWidth = 48, kWaymarkHeight = 96, kWaymarkRise = 64, kWaymarkFoot = 88;

kit::AniDesc Still(const char* picture, int x, int y, int w, int h)
{
    kit::AniDesc still = kit::LoopAni({picture}, 100);
    still.frames[0].width = w, still.frames[0].height = h;
    still.x = x, still.y = y, still.width = w, still.height = h;
    still.state = 3;
    return still;
}

} // namespace

kit::TileDesc DemoSignpostNode()
{
    kit::TileDesc post = Leaf("signpost", kX, kY, kWidth, kHeight);
    post.front = {Still(kPicture, kX, kY, kWidth, kHeight)};
    post.grid = BaseLineGrid(post, kHeight - 6); // the foot of the post
    return post;
}

mapkit::SmallObject DemoWaymarkObject()
{
    mapkit::SmallObject waymark;
    waymark.name = kVillageWaymarkName;
    waymark.kind = 6; // a transfer object
    waymark.area = kVillageWaymark;
    waymark.link = "map";
    waymark.state = 0x4000; // shown; the world map moves nobody, so no place or facing
    return waymark;
}

void FinishDemoWaymark(mapkit::Object& waymark) { waymark.points.clear(); }

kit::TileDesc DemoWaymarkNode()
{
    const int x = kVillageWaymark.x1, y = kVillageWaymark.y1 - kWaymarkRise;
    kit::TileDesc waymark = Leaf(kVillageWaymarkName, x, y, kWaymarkWidth, kWaymarkHeight);
    waymark.front = {Still(kWaymarkPicture, x, y, kWaymarkWidth, kWaymarkHeight)};
    waymark.grid = BaseLineGrid(waymark, kWaymarkFoot);
    return waymark;
}

void PackDemoSignpost(DemoSet& set)
{
    set.Pack(kPicture, Picture(kWidth, kHeight, [](int x, int y) -> uint32_t {
                 if (y >= 4 && y < 18) // the board, with a darker rim
                     return (y == 4 || y == 17 || x == 0 || x == kWidth - 1) ? 0xFF5C4326u : 0xFFB08A58u;
                 if (x >= 13 && x < 19) // the post
                     return 0xFF6B4E2Cu;
                 return 0u;
             }));
    // A post with a board pointing west, the hills' waymark turned round.
    set.Pack(kWaymarkPicture, Picture(kWaymarkWidth, kWaymarkHeight, [](int x, int y) -> uint32_t {
                 if (x >= 20 && x < 28)
                     return 0xFF5A3A1Eu;
                 if (y >= 10 && y < 34 && x < 44 && x >= 4 + std::abs(y - 22) / 2)
                     return (y == 10 || y == 33) ? 0xFF3A2410u : 0xFFB08850u;
                 return 0u;
             }));
}

} // namespace demo
