// A being's dialogue as the rules engine reaches it: its events and its
// variables.
#include "dialogue/conversation/Dialog.h"
#include "platform/core/CodePage.h"
#include "world/beings/Being.h"

// Null when the being has no dialogue or one of another class; the functions below then return
// false.
Dialog* DialogOf(Being& being) { return dynamic_cast<Dialog*>(being.dialog.get()); }

Dialog* DialogOf(MapDialogue* npDialogue) { return dynamic_cast<Dialog*>(npDialogue); }

bool RunBeingDialogueEvent(Being& being, const char* npEvent)
{
    Dialog* dialog = DialogOf(being);
    return dialog && dialog->RunEvent(being.levelSlot, being.index, npEvent);
}

// The name is converted because the variables are keyed by wide text. False also when the variable
// does not exist, which then is not created.
bool GetBeingDialogueVariable(Being& being, const char* npName, int32_t* npValue)
{
    Dialog* dialog = DialogOf(being);
    if (!dialog || !npName)
        return false;
    const std::u16string name = CodePageToWide(npName);
    return dialog->HasVar(name.c_str(), npValue);
}

// Creates the variable if it is new, unlike the getter.
bool SetBeingDialogueVariable(Being& being, const char* npName, int32_t value)
{
    Dialog* dialog = DialogOf(being);
    if (!dialog || !npName)
        return false;
    const std::u16string name = CodePageToWide(npName);
    dialog->SetVar(name.c_str(), value);
    return true;
}
