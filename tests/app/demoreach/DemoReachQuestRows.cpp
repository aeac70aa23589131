// The reach table's rows of the village's quests and the standing they
// bring (DemoReach.h): the smith's supplies handed to the archer of the
// watch, the elder's liking once the wolf's quest has made the player
// known, and the elder's gift of coin.
#include <string>

#include "tests/app/demoreach/DemoReach.h"
#include "world/chartypes/CharType.h"

namespace {

using demoreach::Demo;

const demoreach::Rows rows{
    {"a quest completed by a dialogue (\"donequest\"): its reward, its action and the item it takes (\"getitem\")",
     "the carter's letter from behind the village's signpost, handed to the archer of the watch for the smith",
     "supplies",
     {{"bag", "start", "taken", "(0,1:0,23,0)"}, {"done", "start", "handed", "supplies"}, {"money", "start", "handed", "25"},
      {"exp", "start", "handed", "50"}, {"notes", "start", "handed", "ledger"}, {"bag", "taken", "handed"}},
     [](Demo& demo) {
         if (!demo.HasStatement("guard_archer", "donequest supplies"))
             return std::string("nobody takes the smith's supplies in");
         return demo.HasStatement("guard_archer", "getitem letter_sealed") ? std::string()
                                                                           : std::string("the archer keeps no letter");
     }},
    {"popularity follows alignment once the game's fame reaches a being's Cognizance",
     "the village elder, before the wolf's quest and after it",
     "journey",
     {{"popularity", "quest", "returned", "73"}},
     [](Demo& demo) {
         const CharType* elder = demo.Type("elder");
         if (elder == nullptr)
             return std::string("no elder");
         return elder->attribs.Cognizance > 0 ? std::string()
                                              : std::string("alignments count for the elder from the start");
     }},
    {"persuasion by coin on a second temper (\"pers_money\")", "the village elder's gift, beside the huntress's coin",
     "gift",
     {{"popularity", "greet", "gift", "52"}, {"money", "again", "gift", "2"}},
     [](Demo& demo) {
         const CharType* elder = demo.Type("elder");
         const CharType* huntress = demo.Type("hunter");
         if (elder == nullptr || huntress == nullptr)
             return std::string("no elder or huntress");
         if (demo.StatementValue("elder", "pers_money") <= 0)
             return std::string("the elder takes no coin");
         return elder->attribs.ArchType != huntress->attribs.ArchType ? std::string()
                                                                      : std::string("the elder's temper is the huntress's");
     }},
};

} // namespace
