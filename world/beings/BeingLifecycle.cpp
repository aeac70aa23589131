// Construction, creation from a character type, release and resurrection.
#include <cstdio>
#include <string>

#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "platform/core/Random.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"

namespace {

// Used only in levels loaded without graphics, for layered types and for types whose own animation
// cannot be loaded.
constexpr char kFallbackCharacter[] = "Animations\\skret_kopac.chr";
constexpr int kIdleSoundDelay = 10000; // ms
constexpr int kIdleSoundSpread = 10000;
constexpr int kStartingItemFlags = 2;  // GiveItem: a starting item
constexpr int kArrowsCreateFlags = 6;  // CreateItem: no curse, plain
constexpr int kEvenWithoutHealth = 8; // DamageBeing flag: a being without health is healed too

// The character builder's base and the layers every being of it wears, by
// the layered type's player class.
struct BuilderBase {
    // A nullptr among the layers is an unused place and is skipped when the builder is filled.
    const char* base;
    const char* layers[3];
};
// The position is the index: LayersCharId 0 and 1 pick the first two rows, higher ids the third.
// Reordering the rows changes what beings wear.
const BuilderBase kBuilderBases[] = {
    {"knez", {"sukneNormal", "rukavyNormalni", "kapucenandana"}},
    {"paladin", {"zasteraNormal", nullptr, nullptr}},
    {"zlodej", {nullptr, nullptr, nullptr}},
};

// Every class but 0 and 1 gets "_thi". "_pri" is also the file InitFromCharType falls back to for
// dialogue.
const char* ClassSuffix(int playerClass)
{
    return playerClass == 0 ? "_pri" : playerClass == 1 ? "_pal" : "_thi";
}

std::string CharacterPath(const char* npBaseName)
{
    // The name is appended to a std::string, so it must not be null.
    return std::string("Animations\\") + npBaseName + ".chr";
}

void LogLine(const std::string& text) { ErrorLog::WriteLine(text.c_str()); }

// A random 0 .. n - 1.
int RandomBelow(int n) { return static_cast<int>(static_cast<int64_t>(GameRand()) * n / (GAME_RAND_MAX + 1)); }

} // namespace

// Keeps only the address of the links, so they must outlive the being, destructor included. The
// being has no type and no graphics until Create or InitFromCharType has run.
Being::Being(const BeingLinks& links) : _links(&links)
{
    for (ActionRecord& record : behaviour.actions)
        record = ActionRecord();
    for (CharSkillEntry& skill : attribs.skills)
        skill = CharSkillEntry();
    ScheduleIdleSound();
}

Being::~Being()
{
    // Goes first: it walks the effects to detach their animations, so ClearEffects may only follow
    // it. The builder, the patrol, the effects and the bag are not touched by Release and are let
    // go here.
    Release();
    builder.reset();
    behaviour.patrol.Free();
    ClearEffects();
    inventory.bag.Free();
}

// The rules' clock, used for action records. The idle sound runs on GameClock instead, so the two
// times should not be compared.
int64_t Being::Now() const { return _links->rules->GetTime(); }

void Being::ScheduleIdleSound()
{
    // gameTime is divided by 1000 to get milliseconds. The next sound is due 10 to 20 seconds from
    // now; the + 1 makes the upper end possible.
    nextIdleSound = GameClock::gameTime / 1000 + kIdleSoundDelay + RandomBelow(kIdleSoundSpread + 1);
}

bool Being::Create(int levelSlotIn, int beingIndex, const char* npCharTypeName, bool playerCharacter, int flagsIn)
{
    // Slot and index are needed inside InitFromCharType, for the scene and for the party leader,
    // so they are set before it.
    levelSlot = levelSlotIn;
    index = beingIndex;
    if (!InitFromCharType(npCharTypeName, playerCharacter, flagsIn))
        return false;
    // InitFromCharType leaves health at 1; only here is it filled, once the attributes are in
    // place.
    health = GetAttribute(kAttrMaxHealth);
    // Cleared for every being here; InitFromCharType does this for player characters alone.
    behaviour.strategyKind = 0;
    behaviour.state = 0;
    behaviour.strategyTarget = -1;
    behaviour.flag = 1;
    behaviour.stepTime = 0;
    name[0] = 0;
    behaviour.spellRuleText.clear();
    behaviour.spellRuleTime = 0;
    PlaySound(0);
    CreatePortrait();
    return true;
}

// For failures after the graphics may have entered the scene: Release takes them out again. It
// returns false so that a caller can return its result directly.
bool Being::FailInit()
{
    Release();
    return false;
}

// Builds the being from its type and may be run again on the same being, as it first drops the old
// graphics, effects and inventory. The order of the steps matters: items and pools need the type,
// the flags and the attributes set before them. True does not promise a gfx: a layered type has
// only its builder and rebuildPending.
bool Being::InitFromCharType(const char* npCharTypeName, bool playerCharacter, int flagsIn)
{
    BeingSession& session = *_links->session;
    BeingRules& rules = *_links->rules;

    // 1. A clean start.
    DropGfx();
    charType = nullptr;
    staminaCheckTime = 0;
    staminaGainTime = 1;
    manaTime = 0;
    mana = 0;
    ClearEffects();
    behaviour.movementFlag = 1;
    behaviour.conversationPartner = -1;
    // A player character starts out as not controlled by anyone; a player's slot has to be given
    // to it later.
    playerSlot = playerCharacter ? kUncontrolledCharacter : kNoPlayer;
    _links->inventory->ResetInventory(inventory);
    // Player characters make no idle sounds. Others get their first one within 10 seconds, without
    // the fixed delay of ScheduleIdleSound, which spreads out beings created together.
    if (playerCharacter)
        nextIdleSound = kNever;
    else
        nextIdleSound = GameClock::gameTime / 1000 + RandomBelow(kIdleSoundSpread + 1);

    // 2. The type.
    const char* typeName = npCharTypeName != nullptr ? npCharTypeName : "";
    const int typeIndex = _links->charTypes->FindByName(typeName);
    if (typeIndex < 0) {
        LogLine(std::string("ERROR: Can't create being, CharType \"") + typeName + "\" not found");
        return false;
    }
    CharType& type = *_links->charTypes->GetType(typeIndex);
    // Points into the type table, so the entry must stay where it is for as long as the being uses
    // it.
    charType = &type;

    // 3. Flags and party.
    if (playerCharacter) {
        flags = kBeingPlayerCharacter;
        // A player character leads its own party. The index is cut to eight bits, so it has to fit
        // in them.
        partyLeader = static_cast<uint8_t>(index);
    } else {
        flags = 0;
        partyLeader = kNewBeingPartyLeader;
    }

    // 4. Graphics.
    const bool layered = type.LayersType == 1;
    const bool withoutGraphics = session.IsLoadedWithoutGraphics(levelSlot);
    const std::string mainPath = CharacterPath(type.MainLayer);
    // Such a level still gets a gfx, only without bitmaps; it gets no event callback and does not
    // enter the scene.
    if (withoutGraphics) {
        if (!layered)
            gfx = _links->gfx->CreateCharacterGfx(mainPath.c_str(), kGfxWithoutBitmaps);
        // Serves two cases: a layered type, which has no main file to try, and a main file that
        // failed to load. It relies on DropGfx having emptied gfx at the start.
        if (gfx == nullptr)
            gfx = _links->gfx->CreateCharacterGfx(kFallbackCharacter, kGfxWithoutBitmaps);
        if (gfx == nullptr) {
            LogLine(std::string("ERROR: Can't load animation even withour bitmaps and neither \"") + mainPath +
                    "\" nor \"" + kFallbackCharacter + "\" for CharType \"" + type.GetName() + "\"");
            return false;
        }
    } else {
        _links->charTypes->LoadProjectileDefs(type);
        if (layered) {
            builder = _links->gfx->CreateCharacterGfxCreator2();
            if (builder != nullptr) {
                const BuilderBase& base = kBuilderBases[type.LayersCharId <= 1 ? type.LayersCharId : 2];
                builder->SetCharType(base.base);
                for (const char* layer : base.layers)
                    if (layer != nullptr)
                        builder->AddLayer(layer);
            }
            // There is no gfx yet. The pending rebuild has to make it from the builder, so code
            // that runs before that must allow for a null gfx.
            rebuildPending = true;
        } else {
            gfx = _links->gfx->CreateCharacterGfx(mainPath.c_str(), kGfxFullLoad);
            if (gfx == nullptr) {
                LogLine("ERROR: Can't load animation \"" + mainPath + "\" for CharType \"" + type.GetName() + "\"");
                return false;
            }
            for (const CharTypeLayer& layer : type.GetLayers()) {
                if (!layer.itemTypes.empty())
                    continue; // worn only with its items
                const std::string layerPath = CharacterPath(layer.name.c_str());
                std::unique_ptr<BeingCharacterGfx> extra =
                    _links->gfx->CreateCharacterGfx(layerPath.c_str(), kGfxExtraLayer);
                if (extra == nullptr) {
                    LogLine("ERROR: Can't load animation \"" + layerPath + "\" for CharType \"" + type.GetName() +
                            "\"");
                    return false;
                }
                // The layer is moved into the gfx. On failure a plain reset is enough, since the
                // gfx has not entered the scene yet.
                if (!gfx->AddLayer(std::move(extra))) {
                    gfx.reset();
                    return false;
                }
            }
            // The gfx keeps a pointer to this being for its events, so it must not outlive it or
            // be handed to another. Set before AddToScene, so that a gfx without its callback
            // never enters the scene.
            if (!gfx->SetEventCallback(&Being::OnGfxEvent, this))
                return FailInit();
            session.AddToScene(levelSlot, *gfx);
            // Tells DropGfx that there is something to take out of the scene; without it the scene
            // would keep a gfx that is gone.
            _gfxInScene = true;
        }
    }

    // 5. A player character starts without a strategy.
    if (playerCharacter) {
        behaviour.strategyKind = 0;
        behaviour.state = 0;
        behaviour.strategyFlag = 0;
    }

    // 6. The attribute block.
    attribs = type.attribs;
    for (int s = kFirstSkillId; s <= kLastSkillId; ++s)
        AddSkillPoints(s, 0);

    // 7. Point pools; an easy game softens other beings' resistances.
    if (playerCharacter) {
        // Four points for each level after the first: level 1 starts with 0, level 5 with 16.
        abilityPoints = attribs.level * 4 - 4;
        attributePoints = attribs.level * 4 - 4;
    } else {
        abilityPoints = 0;
        attributePoints = 0;
        if (session.GetDifficulty() == 0)
            for (uint8_t& value : attribs.imunities)
                value = static_cast<uint8_t>(value * 3 / 20 * 5);
    }
    // Needs the level copied in with the attribute block above.
    attribs.experience = rules.GetExperienceForLevel(*this, attribs.level);

    // 8. Dialogue.
    dialog.reset();
    if (attribs.dialogue[0] != 0) {
        dialog = session.CreateDialog();
        if (dialog == nullptr)
            return FailInit();
        // The suffix follows the class of the session's player, not this being: the same speaker
        // can have a different file for each class.
        std::string path =
            std::string("Local\\dlg\\") + attribs.dialogue + ClassSuffix(session.GetPlayerClass()) + ".dlg";
        bool loaded = dialog->Load(path.c_str(), attribs.visname);
        const std::string fallback = std::string("Local\\dlg\\") + attribs.dialogue + "_pri.dlg";
        // When the class's own file is already the "_pri" one, it is not tried a second time.
        if (!loaded && fallback != path) {
            // The class's own file, when it is there and cannot be read, is
            // named before the priest's is taken.
            if (const std::string why = dialog->GetLoadFailure(); !why.empty())
                ErrorLog::WriteLine(("Error loading dialog file (" + path + "): " + why).c_str());
            path = fallback;
            loaded = dialog->Load(path.c_str(), attribs.visname);
        }
        // A missing dialogue does not stop the creation: it is reported and the being goes on
        // without one. path names the file tried last.
        if (!loaded) {
            const std::string why = dialog->GetLoadFailure();
            Report(("Error loading dialog file (" + path + ")" + (why.empty() ? "" : ": " + why)).c_str(), true);
            dialog.reset();
        }
    }

    // 9. Pools.
    stamina = GetAttribute(kAttrMaxStamina);
    mana = GetAttribute(kAttrMaxMana);
    // Only a start value, which Create replaces with the maximum. A caller that comes straight to
    // this method is left with 1.
    health = 1;

    // 10. Money: min .. f x max, f = 1, 1.5 or 2 by difficulty.
    {
        const int difficulty = session.GetDifficulty();
        const int64_t low = type.MinMoney;
        int64_t high = difficulty == 0 ? type.MaxMoney : difficulty == 1 ? int64_t(type.MaxMoney) * 3 / 2
                                                                         : int64_t(type.MaxMoney) * 2;
        // A maximum below the minimum gives a span of 1, so the money is exactly the minimum.
        if (high < low)
            high = low;
        const int64_t span = high - low + 1;
        // 64 bits keep the product from overflowing. With minimum 10, maximum 30 and difficulty 1,
        // high is 45 and span 36, so the result lies from 10 to 45, both included.
        const int64_t value = low + static_cast<int64_t>(GameRand()) * span / (GAME_RAND_MAX + 1);
        // The doubled maximum can exceed 32 bits, hence the cap.
        money = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
    }

    // 11. Starting items.
    if ((flagsIn & 2) == 0) {
        ItemDatabase& items = *_links->items;
        for (int i = 0; i < static_cast<int>(type.items.count); ++i) {
            // Entries marked as later are not handed out at creation.
            const int32_t chtFlags = type.items.data[i].cht_flags;
            if (chtFlags & kChtLater)
                continue;
            ItemRecord item;
            if (!type.CreateItem(item, i, items))
                continue;
            // Other beings know what they carry; a player character's starting items stay
            // unidentified if they were created so.
            if (!playerCharacter && items.IsUnidentified(item))
                item.flags |= kItemIdentified;
            if (chtFlags & kChtEquip) {
                // Tries each slot that accepts the item. What is worn there is taken out, merged
                // with the new item and put back, so a stack can spread over several slots. The
                // loop ends when nothing of the item is left; any rest goes to GiveItem below.
                for (int slot = 0; slot < kEquipmentSlots && !item.IsEmpty(); ++slot) {
                    if (!rules.CanPlaceItem(*this, kPlaceEquipment, slot, item))
                        continue;
                    ItemRecord worn;
                    rules.TakeItem(*this, kPlaceEquipment, slot, &worn, false);
                    items.MergeStack(worn, item);
                    rules.PlaceItem(*this, kPlaceEquipment, slot, worn);
                }
            }
            if (!item.IsEmpty())
                rules.GiveItem(*this, item, kStartingItemFlags);
        }
        // Inside the starting items block, so a caller that turns those off gets an unstocked
        // trader.
        if (type.IsTrader())
            rules.RestockTrader(*this);
    }

    // 12. The default weapon's layers are worn in the weapon slot.
    if (!withoutGraphics && !layered) {
        bool isDefault = false;
        const ItemRecord* weapon = rules.GetWeapon(*this, &isDefault);
        if (weapon != nullptr && isDefault) {
            rules.RemoveItemLayers(*this, *weapon, kSlotWeapon, 0);
            rules.AddItemLayers(*this, *weapon, kSlotWeapon, 0);
        }
    }

    // 13. Light.
    UpdateLight();
    return true;
}

// Scene first, then the gfx: the scene was given a reference to it. Also fine without a gfx, and
// one that was never added is only freed.
void Being::DropGfx()
{
    if (gfx != nullptr && _gfxInScene)
        _links->session->RemoveFromScene(levelSlot, *gfx);
    _gfxInScene = false;
    gfx.reset();
}

// Takes down what ties the being to its surroundings, for the destructor and for FailInit. Effects
// lose their animations while the gfx is still there, but stay in the list, as do the items in the
// bag.
void Being::Release()
{
    ReleaseMoves();
    ReleasePortrait();
    for (int i = 0; i < GetEffectCount(); ++i)
        DetachEffectAnimations(i);
    DropGfx();
    behaviour.path.Free();
    dialog.reset();
}

void Being::Resurrect()
{
    BeingRules& rules = *_links->rules;
    behaviour.behaviourWord = 0;
    behaviour.killedWord = 0;
    behaviour.flag = 1;
    if (gfx != nullptr) {
        const int state = gfx->GetAutomatState();
        // Keeps the low three bits of the automaton's state, so 13 gives 5; a negative state
        // counts as 0.
        gfx->RespawnCharacter(state >= 0 ? (state & 7) : 0, -1);
    }
    // Gives back health through the damage rules. The flag is needed because the being has no
    // health at this point and would otherwise not be healed.
    rules.DamageBeing(*this, -1, GetAttribute(kAttrMaxHealth), 0, kEvenWithoutHealth);
    mana = GetAttribute(kAttrMaxMana);
    stamina = GetAttribute(kAttrMaxStamina);

    // A bow without arrows gets a quiver of the first arrows.
    const ItemRecord* weapon = rules.GetWeapon(*this, nullptr);
    // The limit here is 32 but 30 in IsRangedWeaponHeld, so weapons with 31 or 32 count as ranged
    // yet get no quiver. A quiver already worn is left alone.
    if (WeaponRangeByte(weapon) > 32 && inventory.equipment[kSlotQuiver].IsEmpty()) {
        ItemDatabase& items = *_links->items;
        const int arrows = items.FindArrowsType();
        ItemRecord quiver;
        if (arrows >= 0 && items.CreateItem(quiver, arrows, kArrowsCreateFlags))
            rules.PlaceItem(*this, kPlaceEquipment, kSlotQuiver, quiver);
    }
    rules.ResolveBeingOverlaps(*this, false);
    // UpdateLight removes the light of a being that is not alive, so it has to run again, and only
    // after the health is back.
    UpdateLight();
}

// Gives the weapon type's id field as it is. No weapon, an unknown type or an item of another
// class gives 0, which fails both callers' tests.
int Being::WeaponRangeByte(const ItemRecord* npWeapon) const
{
    if (npWeapon == nullptr)
        return 0;
    const ItemType* type = _links->items->GetType(npWeapon->type);
    return type != nullptr && type->itemClass == kItemWeapon ? type->weapon.id : 0;
}

bool Being::IsRangedWeaponHeld()
{
    return WeaponRangeByte(_links->rules->GetWeapon(*this, nullptr)) > 30;
}

void Being::SetRunning(bool on)
{
    running = on ? 1 : 0;
    UpdateSpeedRatio();
}

void Being::SetPartyLeader(uint8_t leader)
{
    partyLeader = leader;
    // Has to follow the assignment: the circle is chosen by partyLeader, and a leader below
    // kNoPartyLeader brings the company circle.
    UpdateSelectionCircle();
    // The portrait follows at the frame's end: a leader may change many
    // times a frame (a server's updates), the portraits once.
    portraitDue = true;
}

bool Being::IsImmobile() const
{
    // Two sources: a bit in the attribute block, copied from the type, and a held effect, which
    // lasts only as long as the being has it.
    return (attribs.abils & 2) != 0 || HasEffectKind(kEffectHeld);
}

ActionRecord& Being::NextActionRecord()
{
    // The records form a ring: after the last one the first is used again and its old contents are
    // cleared. A reference returned here should not be kept, as a later call reuses the record.
    behaviour.actionIndex = (behaviour.actionIndex + 1) % kActionRecords;
    ActionRecord& record = behaviour.actions[behaviour.actionIndex];
    record = ActionRecord();
    record.startTime = Now();
    return record;
}

// ---- the inventory loader's target ---------------------------------------------------------

void Being::TakeItem(int place, int index)
{
    // No out record is given, so the caller does not get the removed item back.
    _links->rules->TakeItem(*this, place, index, nullptr, false);
}

void Being::PlaceItem(int place, int index, const ItemRecord& item)
{
    _links->rules->PlaceItem(*this, place, index, item);
}

bool Being::AssignSpellToBelt(int beltSlot, int spellId)
{
    // The rules find the belt by playerSlot and not by the being, so the slot must be set before
    // belt entries are loaded.
    return _links->rules->AssignSpellToBelt(playerSlot, beltSlot, spellId);
}

bool Being::AssignSkillToBelt(int beltSlot, int skillId)
{
    return _links->rules->AssignSkillToBelt(playerSlot, beltSlot, skillId);
}
