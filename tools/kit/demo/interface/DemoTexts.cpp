// The localized texts of the demo.
#include "tools/kit/demo/DemoData.h"

#include "tools/kit/world/ItemTableWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

// Collects the demo's interface texts, each under a name, in one writer, lets a series of helpers
// add theirs to it, then packs the result into the set as a single file.
bool AddDemoTexts(DemoSet& set, std::string*)
{
    LocalizedTextsWriter texts;
    texts.Add(u"SaveSuccessful", u"The game was saved.")
        .Add(u"SaveFailed", u"The game was not saved: the log tells why.")
        .Add(u"SaveName_Refused", u"A save name may not begin or end with a space or a dot.")
        .Add(u"QuickLoad_NoSave", u"There is no quick save to load.")
        .Add(u"LoadFailed", u"The saved game was not loaded: the log tells why.")
        .Add(u"NetworkGame_Ended", u"The network game has ended: the server closed it or can no longer be reached.")
        .Add(u"LevelMap_CantShow_Now", u"The map can't be shown now.")
        .Add(u"LevelMap_CantShow_NonExistent", u"There is no map of this place.")
        .Add(u"GameTip_1", u"Press F7 to take a screenshot.")
        .Add(u"GameTip_2", u"Press the grave key to open the console line.")
        .Add(u"CharConvert", u"aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ");
    // The helpers take the writer by reference, as AddDemoTooltipTexts does, so their entries join
    // the ones above.
    AddDemoItemTexts(texts);
    AddDemoNewGameTexts(texts);
    AddDemoJournalTexts(texts);
    AddDemoDialogueTexts(texts);
    AddDemoMenuTexts(texts);
    AddDemoControlTexts(texts);
    AddDemoMenuActionTexts(texts);
    AddDemoMenuTitleTexts(texts);
    AddDemoGameMessages(texts);
    AddDemoBookTexts(texts);
    AddDemoTooltipTexts(texts);
    AddDemoItemUseTexts(texts);
    // Taken after the last helper: an entry added below this line would not be in the packed file.
    const std::vector<uint8_t> bytes = texts.Bytes();
    // The iterator pair keeps zero bytes, where a plain char pointer would end the string at the
    // first.
    set.Pack("Local\\texts.txt", std::string(bytes.begin(), bytes.end()));
    // No step here reports a failure, so the error string stays unnamed and untouched.
    return true;
}

} // namespace demo
