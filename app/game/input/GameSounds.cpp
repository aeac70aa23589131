// Interface sounds of one player (played here or sent to the player's
// machine), the put-down sound of an item, and the audio volume sliders.
#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "media/Sound/SoundManager.h"
#include "world/items/ItemDatabase.h"

namespace {

// Interface sounds play at three quarters of the interface category.
constexpr double kInterfaceGain = 750.0;

// The put-down sound of a weapon by its kind.
const char* WeaponSound(int kind)
{
    if (kind >= 33 && kind <= 36)
        return "UI\\PutWeap_Bow";
    if ((kind >= 13 && kind <= 15) || (kind >= 19 && kind <= 24))
        return "UI\\PutWeap_Wood";
    return "UI\\PutWeap_Iron";
}

} // namespace

void Game::PlayPlayerSound(int slot, const char* npSound, bool force)
{
    if (!npSound)
        return;
    if (slot != -1) {
        if (slot < 0 || slot >= kPlayerSlots)
            return;
        PlayerSlot& player = players[slot];
        if (!force && !player.soundFlag)
            return;
        player.soundFlag = 0;
        if (slot != localPlayerSlot) {
            services->SendPlaySound(slot, npSound);
            return;
        }
    }
    services->PlaySound(npSound, int(SoundCategory::Interface), kInterfaceGain);
}

void Game::PlayItemSound(int slot, int type)
{
    const ItemDatabase* items = theApplication ? theApplication->items : nullptr;
    const ItemType* definition = items ? items->GetType(type) : nullptr;
    if (!definition)
        return;
    const char* sound = nullptr;
    if (definition->itemClass == kItemWeapon) {
        sound = WeaponSound(definition->weapon.id);
    } else if (const ItemClassInfo* info = GetItemClassInfo(definition->itemClass)) {
        sound = info->putSound;
    }
    if (sound && sound[0])
        PlayPlayerSound(slot, sound, true);
}

bool Game::OnVolumeSliderChange(Ui::Slider* slider, float fraction)
{
    SoundManager* sound = theApplication ? theApplication->sound : nullptr;
    if (!slider || !sound)
        return true;
    // The name starts with the category as two decimal digits.
    const StringBase name = slider->GetName();
    const char* text = name.GetBegin();
    if (name.GetLength() < 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return true;
    const int category = (text[0] - '0') * 10 + (text[1] - '0');
    if (category >= SoundCategoryCount)
        return true;
    sound->SetVolume(category, fraction, false);
    if (category == int(SoundCategory::Ambient))
        sound->SetVolume(int(SoundCategory::AmbientTrack), fraction, false);
    return true;
}
