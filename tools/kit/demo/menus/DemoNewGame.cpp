// What a new game needs of the demo: a start configuration that starts a
// single-player game straight in the demo level, and the texts of the
// new-game pages (classes, attributes, magic books and skills, questions).
// The player classes' character types are among the demo's character types.
#include "tools/kit/demo/DemoData.h"

#include <string>

#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

void AddDemoNewGameTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"ChooseYourCharacter", u"Choose your character")
        .Add(u"PlayerType_Priest", u"Priest")
        .Add(u"PlayerType_Paladin", u"Paladin")
        .Add(u"PlayerType_Rogue", u"Rogue")
        .Add(u"Attributes", u"Attributes")
        .Add(u"NewGame_DistPoints", u"Points to distribute")
        .Add(u"MagicalBooks", u"Books of magic")
        .Add(u"Health", u"Health")
        .Add(u"Mana", u"Mana")
        .Add(u"Stamina", u"Stamina")
        .Add(u"Abilities", u"Abilities")
        .Add(u"Portrait", u"Portrait")
        .Add(u"NewGame_Err_PointsLeft", u"Some attribute points are still free. Distribute them evenly?")
        .Add(u"NewGame_Err_BooksLeft", u"Not every book of magic is chosen yet. Choose the rest at random?")
        // What each attribute does, shown over its buttons and values.
        .Add(u"BaseAttribInfo_0", u"Strength: the force of blows and the weight one can carry.")
        .Add(u"BaseAttribInfo_1", u"Dexterity: the aim of shots and the skill of the hands.")
        .Add(u"BaseAttribInfo_2", u"Constitution: health and endurance.")
        .Add(u"BaseAttribInfo_3", u"Intelligence: mana and the strength of spells.")
        .Add(u"BaseAttribInfo_4", u"Speed: how fast one walks and strikes.");
    // The skills' names, also on these pages (DemoSkills.cpp).
    AddDemoSkillTexts(texts);
}

std::string DemoNewGameConfig()
{
    // The priest starts in the middle of the demo level's scene.
    return "; A new single-player game started straight in the demo level.\r\n"
           "gametype=single\r\n"
           "level_name=" + std::string(kDemoLevelName) + "\r\n"
           "player_maintype=priest\r\n"
           "player_chartype=player_knez\r\n"
           "player_x=" + std::to_string(kDemoSceneWidth / 2) + "\r\n"
           "player_y=" + std::to_string(kDemoSceneHeight / 2) + "\r\n"
           "spawn_beings=all\r\n"
           "sound=yes\r\n";
}

bool AddDemoNewGame(DemoSet& set, std::string* error)
{
    return set.WriteLoose(kNewGameConfigName, DemoNewGameConfig(), error);
}

} // namespace demo
