// The ambient sound of the demo village: "Data\AmbientAudioInfo.txt", the
// sound areas of the village map, the music of the areas (and of the hills
// and the main menu) and the wolf's fight music and the environment streams
// (short Ogg Vorbis files made by the ffmpeg command line), and the
// environment waves.
//
// The areas: "village" (the first area, the default: the whole level), the
// exclusive "square" around the well where the player starts, the exclusive
// "woods" along the northern edge where the wolf waits, and the non-exclusive
// "brook" along the eastern edge, which plays beside the others.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tools/kit/demo/media/DemoAmbience.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

namespace {

struct OggClip {
    const char* path; // game path
    const char* source; // the ffmpeg lavfi source and filters
};

// Tunes and textures of a few seconds each, looped by the game. The noise
// sources are seeded, so that the same ffmpeg writes the same clips.
const OggClip kClips[] = {
    {"Audio\\Music\\village",
     "aevalsrc=0.10*sin(2*PI*(262+65*floor(mod(t*2\\,4)))*t)+0.06*sin(2*PI*392*t):s=22050:d=4"},
    {"Audio\\Music\\woods", "aevalsrc=0.10*sin(2*PI*(220+55*floor(mod(t\\,3)))*t)+0.05*sin(2*PI*165*t):s=22050:d=4"},
    {"Audio\\Music\\hills", "aevalsrc=0.09*sin(2*PI*(196+49*floor(mod(t*1.5\\,4)))*t)+0.05*sin(2*PI*294*t):s=22050:d=4"},
    // The main menu's tune: a slow chord.
    {"Audio\\Music\\Chram", "aevalsrc=0.07*sin(2*PI*147*t)+0.05*sin(2*PI*220*t)+0.04*sin(2*PI*(294+4*sin(2*PI*0.5*t))*t):s=22050:d=4"},
    {"Audio\\Music\\fight_wolf", "aevalsrc=0.16*sin(2*PI*110*t)*lt(mod(t*4\\,1)\\,0.5)+0.06*sin(2*PI*233*t):s=22050:d=3"},
    {"Audio\\Environment\\fountain", "anoisesrc=c=pink:a=0.06:r=22050:d=3:seed=1,lowpass=f=1800"},
    {"Audio\\Environment\\forest_wind", "anoisesrc=c=brown:a=0.12:r=22050:d=3:seed=2,tremolo=f=0.4:d=0.6"},
    {"Audio\\Environment\\brook", "anoisesrc=c=white:a=0.04:r=22050:d=3:seed=3,highpass=f=1500,tremolo=f=3:d=0.3"},
};

// The environment waves: short sounds that the areas repeat or loop.
const char* const kWaves[] = {"dog_bark", "cricket", "leaves", "owl"};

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

std::vector<uint8_t> AmbientTable()
{
    TagTableWriter t;
    t.Open(u"infos").NewLine();
    t.Open(u"info", {{u"name", u"village"}});
    t.Element(u"musicNormal", {}, u"village");
    t.Element(u"sound", {{u"repeat", u"20000"}, {u"reprange", u"8000"}, {u"from", u"6:00"}, {u"to", u"20:00"},
                         {u"volume", u"60"}},
              u"dog_bark");
    // Crickets at night, through midnight.
    t.Element(u"sound", {{u"repeat", u"9000"}, {u"reprange", u"3000"}, {u"from", u"21:00"}, {u"to", u"5:00"},
                         {u"fade", u"0:30"}, {u"volume", u"70"}},
              u"cricket");
    t.Close().NewLine();
    t.Open(u"info", {{u"name", u"square"}});
    t.Element(u"musicNormal", {}, u"village");
    t.Element(u"sound", {{u"loop", u"ogg"}, {u"volume", u"80"}}, u"fountain");
    t.Element(u"sound", {{u"repeat", u"9000"}, {u"reprange", u"3000"}, {u"from", u"21:00"}, {u"to", u"5:00"},
                         {u"fade", u"0:30"}, {u"volume", u"70"}},
              u"cricket");
    t.Close().NewLine();
    t.Open(u"info", {{u"name", u"woods"}});
    t.Element(u"musicNormal", {}, u"woods");
    t.Element(u"sound", {{u"loop", u"ogg"}}, u"forest_wind");
    t.Element(u"sound", {{u"loop", u"simple"}, {u"from", u"6:00"}, {u"to", u"21:00"}, {u"fade", u"1:00"},
                         {u"volume", u"50"}},
              u"leaves");
    t.Element(u"sound", {{u"repeat", u"12000"}, {u"reprange", u"4000"}, {u"from", u"22:00"}, {u"to", u"4:00"},
                         {u"fade", u"0:30"}},
              u"owl");
    t.Close().NewLine();
    // The hills of hillbrandt: their own tune and the wind.
    t.Open(u"info", {{u"name", u"hillbrandt"}});
    t.Element(u"musicNormal", {}, u"hills");
    t.Element(u"sound", {{u"loop", u"ogg"}, {u"volume", u"60"}}, u"forest_wind");
    t.Close().NewLine();
    t.Open(u"info", {{u"name", u"brook"}, {u"exclusive", u"false"}});
    t.Element(u"sound", {{u"loop", u"ogg"}, {u"volume", u"70"}}, u"brook");
    t.Close().NewLine();
    t.Close().NewLine();
    return t.Bytes();
}

} // namespace

std::vector<mapkit::SoundArea> DemoSoundAreas()
{
    const int right = kDemoSceneWidth - 1, bottom = kDemoSceneHeight - 1;
    std::vector<mapkit::SoundArea> areas(4);
    areas[0].name = "village";
    areas[0].rects = {{0, 0, right, bottom}};
    areas[1].name = "square";
    areas[1].rects = {{460, 400, 820, 760}};
    areas[2].name = "woods";
    areas[2].rects = {{0, 0, right, 260}};
    areas[3].name = "brook";
    areas[3].rects = {{1060, 300, right, bottom}};
    return areas;
}

std::vector<mapkit::SmallObject> DemoAreaObjects()
{
    std::vector<mapkit::SmallObject> objects(2);
    for (mapkit::SmallObject& object : objects)
        object.kind = 12; // an area object
    objects[0].name = "square_area";
    objects[0].area = mapkit::Rect{460, 400, 821, 761};
    objects[0].sound = "square";
    objects[1].name = "woods_area";
    objects[1].area = mapkit::Rect{0, 0, kDemoSceneWidth, 261};
    objects[1].sound = "woods";
    return objects;
}

bool AddDemoAmbience(DemoSet& set, std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        return false;
    };
    const std::vector<uint8_t> table = AmbientTable();
    set.Pack("Data\\AmbientAudioInfo.txt", std::string(table.begin(), table.end()));
    for (const char* wave : kWaves)
        set.Pack(std::string("Audio\\Environment\\") + wave + ".wav", MakeDemoWave(std::string("env_") + wave));

    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "tm_demo_ambience_XXXXXX").string();
    if (ec || !mkdtemp(pattern.data()))
        return fail("can't make a scratch folder for the ambient sounds");
    ScratchFolder scratch{pattern};
    if (scratch.path.find('\'') != std::string::npos)
        return fail("the scratch folder's name has a quote: " + scratch.path);
    for (const OggClip& clip : kClips) {
        const std::string out = scratch.path + "/clip.ogg";
        // Bit-exact: the Ogg stream serials are fixed, not random.
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" +
                                    std::string(clip.source) +
                                    "' -ac 2 -ar 22050 -c:a libvorbis -q:a 2 -fflags +bitexact -flags +bitexact '" +
                                    out + "'";
        if (std::system(command.c_str()) != 0)
            return fail(std::string("ffmpeg could not make ") + clip.path + ".ogg (is the ffmpeg command installed?)");
        std::ifstream in(out, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            return fail(std::string("ffmpeg made no ") + clip.path + ".ogg");
        set.Pack(std::string(clip.path) + ".ogg", std::move(bytes));
    }
    return true;
}

} // namespace demo
