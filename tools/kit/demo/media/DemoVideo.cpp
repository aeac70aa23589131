// The intro video of the demo, made by the ffmpeg command line: two seconds
// of slowly moving colour gradients with a soft two-note chord, fading in
// and out, as Windows Media video and audio. It goes into an archive of its
// own, "video.dat". The same ffmpeg makes the same bytes every time: the
// gradients are seeded, and bit-exact output leaves the library's version
// out of the file.
#include "tools/kit/demo/DemoData.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace demo {

namespace {

// Removes the scratch folder whatever happens.
struct ScratchFolder {
    std::string path;
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

bool AddDemoVideo(DemoSet& set, std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        return false;
    };
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "tm_demo_video_XXXXXX").string();
    if (ec || !mkdtemp(pattern.data()))
        return fail("can't make a scratch folder for the intro video");
    ScratchFolder scratch{pattern};
    const std::string out = scratch.path + "/movie00.wmv";
    if (out.find('\'') != std::string::npos)
        return fail("the scratch folder's name has a quote: " + out);

    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y "
        "-f lavfi -i 'gradients=s=320x240:r=15:c0=0x1a1030:c1=0x8a5a20:speed=0.03:d=2:seed=1,"
        "fade=t=in:d=0.5,fade=t=out:st=1.5:d=0.5' "
        "-f lavfi -i 'aevalsrc=0.2*sin(2*PI*220*t)+0.12*sin(2*PI*330*t):s=22050:c=stereo:d=2,"
        "afade=t=in:d=0.5,afade=t=out:st=1.5:d=0.5' "
        "-t 2 -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 64k -fflags +bitexact -flags +bitexact '" +
        out + "'";
    if (std::system(command.c_str()) != 0)
        return fail("ffmpeg could not make the intro video (is the ffmpeg command installed?)");
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return fail("ffmpeg made no intro video");
    set.Pack("Video\\movie00.wmv", std::move(bytes), kVideoArchive);
    return true;
}

} // namespace demo
