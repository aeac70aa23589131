// The synthetic characters of the writers step in the game's directions
// (0 left, 2 up, 4 right, 6 down) in whole steps of 40 x 20 px: a being's
// use reach and its walk come from these offsets.
#include <gtest/gtest.h>

#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/chargfx/LayerPartWriter.h"

namespace {

TEST(SyntheticSteps, LayeredAndPlainCharactersStepInTheGamesDirections)
{
    const int kX[8] = {-40, -40, 0, 40, 40, 40, 0, -40};
    const int kY[8] = {0, -20, -20, -20, 0, 20, 20, 20};
    const kit::CharDesc layered = kit::LayeredPartChar(0, 0, kit::SyntheticPartMoves(0), 2);
    const kit::CharDesc plain = kit::SyntheticChar(4, "chars\\folk", 2);
    for (int d = 0; d < 8; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(layered.stepX[size_t(d)], kX[d]);
        EXPECT_EQ(layered.stepY[size_t(d)], kY[d]);
        EXPECT_EQ(plain.stepX[size_t(d)], kX[d]);
        EXPECT_EQ(plain.stepY[size_t(d)], kY[d]);
    }
}

} // namespace
