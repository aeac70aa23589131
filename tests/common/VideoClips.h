// Short Windows Media clips for the tests of the video path, made by the
// ffmpeg command line the first time each is asked for (once per test
// program). Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/Ffmpeg.h"

namespace testkit {

class VideoClips {
public:
    // One second: 64x48 video at 10 frames a second and a 22050 Hz tone.
    static const std::vector<uint8_t>& OneSecond()
    {
        static const std::vector<uint8_t> clip =
            Make("one.wmv", "-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=22050 "
                            "-t 1 -c:v wmv2 -g 5 -c:a wmav2 -b:a 32k -ac 1");
        return clip;
    }
    // One second of sound only.
    static const std::vector<uint8_t>& AudioOnly()
    {
        static const std::vector<uint8_t> clip =
            Make("audio.wmv", "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 1 -c:a wmav2 -b:a 32k -ac 1");
        return clip;
    }
    // One second of picture only.
    static const std::vector<uint8_t>& VideoOnly()
    {
        static const std::vector<uint8_t> clip =
            Make("video.wmv", "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v wmv2 -g 5");
        return clip;
    }

private:
    static std::vector<uint8_t> Make(const std::string& name, const std::string& arguments)
    {
        if (!HaveFfmpeg())
            return {};
        return FfmpegBytes(name, arguments);
    }
};

} // namespace testkit

// The ffmpeg command comes with the project's dependencies: a test that needs
// the clips fails without it rather than skips.
#define REQUIRE_VIDEO_CLIPS() \
    ASSERT_TRUE(testkit::HaveFfmpeg()) << "the ffmpeg command is missing: run scripts/install-deps.sh"
