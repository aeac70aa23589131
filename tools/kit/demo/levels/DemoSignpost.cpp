#include "tools/kit/demo/levels/DemoSignpost.h"

#include <string>

namespace demo {

namespace {

constexpr const char* kPicture = "graphics\\demo\\signpost.tga";
// The post stands on the map object's area (520, 420 to 536, 436); its board
// rises above it.
constexpr int kX = 512, kY = 388, kWidth = 32, kHeight = 48;

} // namespace

kit::TileDesc DemoSignpostNode()
{
    kit::TileDesc post = Leaf("signpost", kX, kY, kWidth, kHeight);
    kit::AniDesc still = kit::LoopAni({kPicture}, 100);
    still.frames[0].width = kWidth, still.frames[0].height = kHeight;
    still.x = kX, still.y = kY, still.width = kWidth, still.height = kHeight;
    still.state = 3;
    post.front = {still};
    post.grid = BaseLineGrid(post, kHeight - 6); // the foot of the post
    return post;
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
}

} // namespace demo
