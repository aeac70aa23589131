// The dialogues of the crypt's people, "Local\dlg\<name>_pri.dlg", "_pal" and
// "_thi" with their string tables:
//
//   shrine_keeper  the keeper of the wayside shrine: a greeting, once, that
//                  tells of the crypt, or his words to a thief he caught at
//                  his purse; then the player's answers, which also
//                  stand at the top level so that a click on the keeper
//                  starts the talk: one opens the shrine's trade (seals,
//                  books of magic and scrolls), one ends the talk;
//   squire         a veteran's squire: the player's word and his answer, so
//                  that a click (or a spell) finds him.
#include <string>
#include <utility>
#include <vector>

#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/dialogue/DialogueWriter.h"

namespace demo {

namespace {

void PackForEveryClass(DemoSet& set, const std::string& name, const kit::KitDialogue& dialogue,
                       const std::vector<std::pair<std::u16string, std::u16string>>& strings)
{
    const std::vector<uint8_t> file = kit::DialogueFileBytes(dialogue);
    const std::vector<uint8_t> table = kit::DialogueStringsBytes(strings);
    for (const char* suffix : {"_pri", "_pal", "_thi"}) {
        const std::string base = "Local\\dlg\\" + name + suffix;
        set.Pack(base + ".dlg", std::string(file.begin(), file.end()));
        set.Pack(base + ".dlt", std::string(table.begin(), table.end()));
    }
}

} // namespace

bool AddDemoCryptDialogues(DemoSet& set, std::string*)
{
    kit::KitDialogue keeper;
    keeper.parts = {{u"offers", {kit::Line(u"p", u"buy", u"trade;"), kit::Line(u"p", u"leave", u"eod;")}}};
    kit::KitDialogEntry greeting = kit::Line(u"n", u"greeting", u"greeted = 1;", {kit::Include(u"offers")});
    greeting.cond = u"greeted == 0 & StealingDetected == 0";
    // A thief caught at his purse hears of it; the trade stays open all the same.
    kit::KitDialogEntry caught =
        kit::Line(u"n", u"caught", u"StealingDetected = 0; greeted = 1;", {kit::Include(u"offers")});
    caught.cond = u"StealingDetected == 1";
    keeper.body = {caught, greeting, kit::Include(u"offers")};
    PackForEveryClass(set, "shrine_keeper", keeper,
                      {{u"greeting", u"The dead walk in the old crypt up the hill. Take a seal with you, or a prayer."},
                       {u"caught", u"Those are the shrine's alms, not yours. The saints saw your hand, and so did I."},
                       {u"buy", u"Show me what the shrine offers."},
                       {u"leave", u"Farewell."}});

    // The squire never starts a talk: the player's word stands at the top.
    kit::KitDialogue squire;
    squire.body = {kit::Line(u"p", u"onward", u"", {kit::Line(u"n", u"ready", u"eod;")})};
    PackForEveryClass(set, "squire", squire, {{u"onward", u"Stay close."}, {u"ready", u"Ready when you are."}});
    return true;
}

} // namespace demo
