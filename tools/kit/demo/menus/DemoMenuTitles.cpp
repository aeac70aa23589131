// The fixed titles of the demo's menu pages and of the HUD's stats page,
// and the credits list of the credits page.
#include "tools/kit/demo/DemoData.h"

#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

void AddDemoMenuTitleTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"Difficulty", u"Difficulty")
        .Add(u"Load", u"Load game")
        .Add(u"Save", u"Save game")
        .Add(u"Options", u"Options")
        .Add(u"Audio", u"Audio")
        .Add(u"Video", u"Video")
        .Add(u"Controls", u"Controls")
        .Add(u"Cinematics", u"Cinematics")
        .Add(u"Credits", u"Credits")
        .Add(u"Experience", u"Experience")
        .Add(u"ResForce_0", u"Magic")
        .Add(u"ResForce_1", u"Fire")
        .Add(u"ResForce_2", u"Frost")
        .Add(u"ResForce_3", u"Lightning")
        .Add(u"ResForce_4", u"Poison")
        // The level's name in the list of saved games (a conversation
        // starts with an autosave).
        .Add(u"level_village", u"The village")
        .Add(u"level_hillbrandt", u"The hills of Hillbrandt")
        .Add(u"level_crypt", u"The old crypt")
        .Add(u"AttribPoints", u"Attribute points")
        .Add(u"AbilPoints", u"Skill points")
        // The credits end at the first missing number.
        .Add(u"CreditsText_01", u"Design and rules")
        .Add(u"CreditsText_02", u"The demo team")
        .Add(u"CreditsText_03", u"Pictures and scenes")
        .Add(u"CreditsText_04", u"Written by the demo's writers")
        .Add(u"CreditsText_05", u"Sound")
        .Add(u"CreditsText_06", u"Made with ffmpeg and oggenc")
        .Add(u"CreditsText_07", u"Thanks for playing");
}

} // namespace demo
