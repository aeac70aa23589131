// Player messages on the console and sounds heard at a point of the world.
#include <string>

#include "foundation/Report.h"
#include "media/Sound/SoundManager.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

constexpr const char* kConsoleWindow = "consoleinfobox_sb";
constexpr int64_t kConsoleScrollUs = 500000;

} // namespace

// Kinds without a case, such as 0, 2 or 6, get the default colour, so any number is accepted.
uint32_t GetMessageColour(int colourKind)
{
    switch (colourKind) {
    case 1: return 0xFFD26B00u;
    case 3: return 0xFFE8A150u;
    case 4: return 0xFFA9B800u;
    case 5: return 0xFF00FF00u;
    case 7: return 0xFFFFC800u;
    default: return 0xFFEED5AAu;
    }
}

// Returns false only when there is no session, no id or no text for the id, and out is then empty
// because it is cleared first. A text that does not fit its arguments still counts as success.
bool RulesEngine::FormatLocalizedText(std::u16string& out, const char* npTextId, std::initializer_list<FormatArg> args)
{
    out.clear();
    const char16_t* text = _session != nullptr && npTextId != nullptr ? _session->GetLocalizedText(npTextId, true)
                                                                      : nullptr;
    if (text == nullptr) {
        const std::string line = std::string("ERROR: Localized text not found (id: ") +
                                 (npTextId != nullptr ? npTextId : "(null)") +
                                 ") (error in file Local\\texts.txt)";
        // Without a session, or in a headless one, the error goes only to the log; otherwise it
        // goes through Report.
        if (_session == nullptr || _session->IsHeadless())
            ErrorLog::WriteLine(line.c_str());
        else
            Report(line.c_str());
        return false;
    }
    // A text whose conversions do not fit the arguments is shown raw (and logged).
    CheckedFormatLogged(out, npTextId, text, args);
    // The limit counts UTF-16 units of the finished text, after the arguments are filled in.
    if (out.size() > kMessageLimit)
        out.resize(kMessageLimit);
    return true;
}

// False means no session or no text. ShowConsoleMessage returns true on every path, so true does
// not prove that the message was shown.
bool RulesEngine::MessageToPlayer(int playerSlot, int colourKind, const char* npTextId,
                                  std::initializer_list<FormatArg> args)
{
    if (_session == nullptr)
        return false; // no game linked
    std::u16string text;
    if (!FormatLocalizedText(text, npTextId, args))
        return false;
    return ShowConsoleMessage(playerSlot, colourKind, text.c_str());
}

// The text is formatted once and the same string goes to each active slot, whether local or
// remote.
bool RulesEngine::MessageToAllPlayers(int colourKind, const char* npTextId, std::initializer_list<FormatArg> args)
{
    std::u16string text;
    if (!FormatLocalizedText(text, npTextId, args))
        return false;
    for (int s = 0; s < kRulesPlayerSlots; ++s) {
        // _session needs no test of its own here, because FormatLocalizedText fails without one.
        const PlayerSlot* player = _session->GetPlayer(s);
        if (player != nullptr && player->active)
            ShowConsoleMessage(s, colourKind, text.c_str());
    }
    return true;
}

bool RulesEngine::ShowConsoleMessage(int playerSlot, int colourKind, const char16_t* npText)
{
    if (_session == nullptr)
        return true; // no game linked
    if (npText == nullptr)
        return true;
    // A message for another slot never reaches the local console. Only the server of a network
    // game passes it on, and otherwise it is dropped without an error.
    if (playerSlot != _session->GetLocalPlayerSlot()) {
        if (playerSlot >= 0 && playerSlot < kRulesPlayerSlots && _session->IsNetworkGame() && _session->IsServer())
            _session->SendConsoleText(playerSlot, colourKind, npText);
        return true;
    }
    const uint32_t colour = GetMessageColour(colourKind);
    RulesConsole* console = _session->FindConsole(kConsoleWindow);
    if (console == nullptr)
        return true;
    // Makes room before adding: at kConsoleLines parts the oldest goes, so the new line brings the
    // count back to the limit.
    if (console->GetPartCount() > kConsoleLines - 1)
        console->RemoveFirstPart();
    console->AddLine(npText, colour);
    console->ScrollToLastPart(kConsoleScrollUs);
    return true;
}

// The player's being is the listener: gain and offsets are worked out from its centre to the point
// x, y. Without a being or a centre nothing is played.
bool RulesEngine::PlaySoundForPlayer(int playerSlot, const char* npSound, int volumeCategory, int x, int y)
{
    if (_session == nullptr || playerSlot < 0 || playerSlot >= kRulesPlayerSlots || npSound == nullptr)
        return false;
    int levelSlot = -1;
    int index = -1;
    if (!_session->GetPlayerBeing(playerSlot, &levelSlot, &index))
        return false;
    Being* being = FindBeing(levelSlot, index);
    int lx = 0;
    int ly = 0;
    if (being == nullptr || !GetBeingCentre(*being, &lx, &ly))
        return false;
    double dx = 0, dy = 0, gain = 0;
    SoundManager::GetDistanceGain(lx, ly, x, y, &dx, &dy, &gain);
    // The volume category is applied only to local playback; the message to a remote player
    // carries just gain and offsets.
    if (playerSlot == _session->GetLocalPlayerSlot())
        _session->PlaySoundFile(npSound, volumeCategory, gain, dx, dy);
    else
        _session->SendPlaySound(playerSlot, npSound, gain, dx, dy);
    return true;
}

bool RulesEngine::PlaySoundForAllPlayers(const char* npSound, int volumeCategory, int x, int y)
{
    if (_session == nullptr)
        return true;
    // A failure for one player does not stop the others; it only turns the result to false. With
    // no active player the result stays true.
    bool all = true;
    for (int s = 0; s < kRulesPlayerSlots; ++s) {
        const PlayerSlot* player = _session->GetPlayer(s);
        if (player != nullptr && player->active && !PlaySoundForPlayer(s, npSound, volumeCategory, x, y))
            all = false;
    }
    return all;
}
