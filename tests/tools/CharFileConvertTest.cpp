// chrtool's conversion of character files: read through the game's readers
// and written again, a file keeps every byte, play states included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/GfxIni.h"
#include "tests/chargfx/CharKit.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/chargfx/CharFileConvert.h"
#include "tools/kit/chargfx/CharWriter.h"

namespace {

class CharFileConvert : public charkit::CharTypeTest {
protected:
    testkit::TempFolder folder{"tm_chrconvert_", true};
};

TEST_F(CharFileConvert, APackedFileKeepsItsPlayStatesFramesAndColourKeys)
{
    // Moves caught in the middle of playing once or looping, some with
    // vertex colours; frames of no delay, which a read with the time bias
    // would play through at once.
    kit::CharDesc c = kit::SyntheticChar(5, "pics", 3, 0);
    int n = 0;
    for (auto& a : c.animations) {
        if (!a)
            continue;
        a->state = n % 2 ? 6 : 5;
        a->current = 1, a->first = 0, a->last = 2, a->step = 1;
        if (n++ % 3 == 0)
            a->colorKeys = {kit::AniColorKey{{0xFF112233u, 0xFF445566u, 0xFFFFFFFFu, 0x80808080u}, 40},
                            kit::AniColorKey{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF00FF00u, 0xFFFFFFFFu}, 60}};
    }
    const std::vector<uint8_t> packed = kit::PackedChr(c, 1);
    ASSERT_TRUE(folder.Write("in.chr", packed));
    ASSERT_TRUE(g_GfxSettings.TimeBiasAnimationsOnLoad) << "as the tool reads";

    std::string error;
    ASSERT_TRUE(kit::ConvertCharacterFile("in.chr", folder.path + "/out.chr", true, &error)) << error;
    EXPECT_EQ(folder.Read("out.chr"), packed);
    EXPECT_TRUE(g_GfxSettings.TimeBiasAnimationsOnLoad) << "the setting is put back";

    // The loose form read and written again keeps its bytes too.
    ASSERT_TRUE(kit::ConvertCharacterFile("in.chr", folder.path + "/loose.chr", false, &error)) << error;
    ASSERT_TRUE(kit::ConvertCharacterFile("loose.chr", folder.path + "/again.chr", false, &error)) << error;
    EXPECT_EQ(folder.Read("again.chr"), folder.Read("loose.chr"));

    EXPECT_FALSE(kit::ConvertCharacterFile("none.chr", folder.path + "/x.chr", true, &error));
    EXPECT_NE(error.find("none.chr"), std::string::npos) << error;
}

} // namespace
