// The controls page of the demo's options: one line for every key, button
// and wheel the game binds, in "GameControlsText_NNa" (the keys) and
// "GameControlsText_NNb" (what they do).
#include <cstdio>
#include <string>

#include "app/Input.h"
#include "platform/dinput/DInput.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

// Keeps one ordered table of the controls and turns it into numbered text pairs. Each row joins
// the input slots of a control with two texts, one naming the keys and one telling what they do.
// The text writer walks the same table that callers get here, so a row's place in the table is its
// line number on the page.
const std::vector<DemoControl>& DemoControls()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A row put in the middle shifts the numbers of all rows after it.
    static const std::vector<DemoControl> controls = {
        {{kSlotMouseButton0}, u"Left button", u"Walk, attack, take, talk, use"},
        {{kSlotMouseButton0 + 1}, u"Right button", u"Item information; cast the belt's spell; cancel"},
        {{kSlotWheelUp, kSlotWheelDown}, u"Mouse wheel", u"Scroll a list or the messages"},
        {{DIK_LEFT, DIK_UP, DIK_RIGHT, DIK_DOWN},
         u"Arrow keys",
         u"Walk; scroll the view (a screen with Ctrl)"},
        {{DIK_NUMPAD1, DIK_NUMPAD2, DIK_NUMPAD3, DIK_NUMPAD4, DIK_NUMPAD6, DIK_NUMPAD7, DIK_NUMPAD8, DIK_NUMPAD9},
         u"Keypad 1-9",
         u"Walk in eight directions"},
        {{DIK_1, DIK_2, DIK_3, DIK_4, DIK_5, DIK_6, DIK_7, DIK_8, DIK_9, DIK_0},
         u"1 ... 9, 0",
         u"Use belt slot 1 ... 10"},
        {{DIK_ESCAPE}, u"Escape", u"Game menu; close a panel or box"},
        {{DIK_I}, u"I", u"Inventory"},
        {{DIK_C}, u"C", u"Character sheet"},
        {{DIK_Q}, u"Q", u"Journal: quests"},
        {{DIK_N}, u"N", u"Journal: notes"},
        {{DIK_P}, u"P", u"Journal: proofs"},
        {{DIK_S}, u"S", u"Spell book"},
        {{DIK_K}, u"K", u"Skills"},
        {{DIK_M}, u"M", u"Level map"},
        {{DIK_W}, u"W", u"Next weapon set"},
        {{DIK_R}, u"R", u"Run or walk"},
        {{DIK_T}, u"T", u"Fight stance on or off"},
        {{DIK_Z}, u"Z", u"Fight cursor"},
        {{DIK_A}, u"A", u"Companions: charge"},
        {{DIK_F}, u"F", u"Companions: hold weapons"},
        {{DIK_G}, u"G", u"Companions: stay here"},
        {{DIK_X}, u"X", u"Companions: attack this one"},
        {{DIK_D}, u"D", u"Companions may drink your potions"},
        {{DIK_LMENU}, u"Left Alt", u"Show the names around"},
        {{DIK_F4}, u"F4", u"Always show the item names"},
        {{DIK_GRAVE}, u"`", u"Console line and chat"},
        {{DIK_PAUSE}, u"Pause", u"Pause the game"},
        {{DIK_F6}, u"F6", u"Quick save"},
        {{DIK_F9}, u"F9", u"Quick load"},
        {{DIK_F7}, u"F7", u"Screenshot"},
        {{DIK_F3}, u"F3", u"Show the place and the time"},
        {{DIK_LBRACKET}, u"[", u"Test mode: an hour later"},
        {{DIK_RBRACKET}, u"]", u"Test mode: reload the ambience"},
        {{DIK_BACK}, u"Backspace", u"Test mode: end the game at once"},
    };
    return controls;
}

// Numbers the rows from 1 in table order and adds two texts for each; the slot codes are not used
// here.
void AddDemoControlTexts(LocalizedTextsWriter& texts)
{
    int line = 0;
    for (const DemoControl& control : DemoControls()) {
        char key[32];
        // Counted up before use: the first row is 01, and the tenth gives "GameControlsText_10a"
        // with "Q" and "GameControlsText_10b" with "Journal: quests".
        ++line;
        std::snprintf(key, sizeof key, "GameControlsText_%02da", line);
        // Widens the key char by char, which is right only because it is plain ASCII.
        texts.Add(std::u16string(key, key + std::char_traits<char>::length(key)), control.keys);
        // The same number again, so that both halves of the row stay paired; the buffer is free
        // for reuse, as the string above copied it.
        std::snprintf(key, sizeof key, "GameControlsText_%02db", line);
        texts.Add(std::u16string(key, key + std::char_traits<char>::length(key)), control.action);
    }
}

} // namespace demo
