// The demo village's journal: its notes and its two quests.
//
//   "wolf"     the grey wolf north of the square; completed by its condition
//              once the global variables "_wolfkilled" (the wolf's death sets
//              it) and "_wolfreported" (telling the elder of it sets it) are
//              both 1;
//   "supplies" the smith's supplies; completed by the script statement
//              "donequest supplies" of the archer of the watch, who takes
//              in the carter's letter from the village's signpost.
//
// The village's first script (its levels-information entry) gives the
// smith's quest and writes the note "arrival"; the elder's talk gives the
// wolf's (DemoDialogue.cpp); the other notes write themselves by their
// conditions.
#include "tools/kit/demo/DemoData.h"

#include "tools/kit/dialogue/JournalWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

std::vector<kit::KitNote> DemoNotes()
{
    kit::KitNote arrival{u"arrival"};
    arrival.text = u"I reached the village at dusk. The smith and the hunters both need a hand.";
    kit::KitNote tracks{u"wolftracks"};
    tracks.quest = u"wolf";
    tracks.text = u"Large paw prints lead north of the square.";
    tracks.cond = u"hasquest wolf";
    kit::KitNote fang{u"wolffang", true};
    fang.quest = u"wolf";
    fang.text = u"The grey wolf's fang: proof that the north road is safe again.";
    fang.cond = u"didquest wolf";
    kit::KitNote ledger{u"ledger"};
    ledger.quest = u"supplies";
    ledger.text = u"The smith wrote my name in his ledger.";
    return {arrival, tracks, fang, ledger};
}

std::vector<kit::KitQuest> DemoQuests()
{
    kit::KitQuest wolf{u"wolf", u"good", u"mid"};
    wolf.title = u"The grey wolf";
    wolf.desc = u"A grey wolf prowls north of the square. The hunters will pay for its hide.";
    wolf.cond = u"_wolfkilled == 1 & _wolfreported == 1";
    wolf.exp = 150;
    wolf.money = 40;
    kit::KitQuest supplies{u"supplies", u"neutral", u"minor"};
    supplies.title = u"Supplies for the smith";
    supplies.desc = u"The smith waits for his iron. Bring word that it has arrived: the watch will pass it on.";
    supplies.exp = 50;
    supplies.money = 25;
    supplies.action = u"note ledger;";
    return {wolf, supplies};
}

void AddDemoJournalTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"NoteWritten", u"New entry in the journal.")
        .Add(u"QuestWritten", u"New quest in the journal.")
        .Add(u"QuestUnWritten", u"A quest was taken off the journal.")
        .Add(u"QuestCompleted", u"Quest completed.");
}

bool AddDemoJournal(DemoSet& set, std::string*)
{
    const std::vector<uint8_t> notes = kit::NotesFileBytes(DemoNotes());
    set.Pack("Local\\notes.txt", std::string(notes.begin(), notes.end()));
    const std::vector<uint8_t> quests = kit::QuestsFileBytes(DemoQuests());
    set.Pack("Local\\quests.txt", std::string(quests.begin(), quests.end()));
    return true;
}

} // namespace demo
