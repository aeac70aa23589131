/*
 * Assembles a player character from separate graphics files, chosen by layer, part and weapon
 * variant. The part list caches loaded graphics and hands out copies, while the creator keeps the
 * char type, the weapon category and the layer names in stacking order. Changes to these bring the
 * list's entries into line. Building takes copies for one part, chains them behind the base layer,
 * z-combines the chain and merges the further parts into the walk graphics. Char type and category
 * must be set before that, and the caller owns the result.
 */
#include "chargfx/builder/CharacterGfxCreator.h"

#include <strings.h>

#include <algorithm>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/UniMove.h"
#include "chargfx/types/CharGfxType.h"
#include "chargfx/types/CharGfxTypePreload.h"
#include "foundation/Report.h"
#include "render/textures/Bitmap.h"
#include "scene/caches/CharGfxTypeCache.h"

namespace {

bool EqualNoCase(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

} // namespace

// ---- entries ------------------------------------------------------------------------------------------

MainCharacterPart::~MainCharacterPart() { ReleaseLoaded(); }

void MainCharacterPart::ReleaseLoaded()
{
    if (preload) {
        CharGfxTypePreload::Release(preload);
        preload = nullptr;
    }
    delete graphics;
    graphics = nullptr;
}

std::string MainCharacterPart::GetPath() const
{
    return MakePartChrPath(layer.c_str(), charType.c_str(), variant, part);
}

bool MainCharacterPart::Set(const char* npLayer, int newVariant, int newPart, const char* npCharType, int mode)
{
    // A null layer name keeps the present one, which SetWeaponCategory uses to move an entry to
    // another part or variant. A call refused here has changed nothing, so the entry still holds
    // its old values.
    const std::string newLayer = npLayer ? npLayer : layer;
    if (newLayer.empty() || newVariant == -1 || !npCharType || !*npCharType)
        return false;
    // A match returns before the mode is looked at, so an unloaded entry stays unloaded. Layer
    // names compare without case, the char type exactly.
    if (EqualNoCase(layer, newLayer.c_str()) && variant == newVariant && part == newPart && charType == npCharType)
        return true;
    ReleaseLoaded();
    layer = newLayer;
    variant = newVariant;
    part = newPart;
    charType = npCharType;
    switch (mode) {
    case 1:
        return Preload();
    case 2: {
        // Build is called for its side effect: it leaves its result in graphics, and the returned
        // copy is not needed.
        CharacterGfx* copy = Build();
        delete copy;
        return graphics != nullptr;
    }
    default:
        return true;
    }
}

bool MainCharacterPart::Preload()
{
    if (preload || graphics)
        return true;
    const std::string path = GetPath();
    if (path.empty())
        return false;
    preload = CharGfxTypePreload::Get(path.c_str(), 0);
    return preload != nullptr;
}

CharacterGfx* MainCharacterPart::Build()
{
    if (!graphics) {
        if (preload) {
            // The preload is used up here. The type reference is held until the character has been
            // created from the type's name. If the preload yields no type or no character, the
            // path is tried below.
            CharGfxType* type = TakePreloadedCharGfxType(preload);
            CharGfxTypePreload::Release(preload);
            preload = nullptr;
            if (type) {
                graphics = CreateCharacterGfx(type->GetName(), 0);
                ReleaseCharGfxType(type);
            }
        }
        if (!graphics) {
            const std::string path = GetPath();
            if (!path.empty())
                graphics = CreateCharacterGfx(path.c_str(), 0);
        }
    }
    // The entry keeps graphics as a template, so later calls clone it without loading. The caller
    // must delete the copy.
    return graphics ? graphics->Clone(true, true) : nullptr;
}

// ---- part list ------------------------------------------------------------------------------------------

MainCharacterPart* MainCharacterPartList::Find(const char* npLayer, const char* npCharType, int variant,
                                               int part) const
{
    if (!npLayer || !npCharType)
        return nullptr;
    for (const auto& entry : entries)
        if (EqualNoCase(entry->layer, npLayer) && entry->charType == npCharType && entry->variant == variant &&
            entry->part == part)
            return entry.get();
    return nullptr;
}

MainCharacterPart* MainCharacterPartList::Get(const char* npLayer, const char* npCharType, int category, int part,
                                              const char* npPreviousLayer)
{
    const int variant = FindPartChrVariant(npLayer, npCharType, category, part, exists);
    if (variant == -1)
        return nullptr;
    if (MainCharacterPart* found = Find(npLayer, npCharType, variant, part))
        return found;
    // An entry of the previous layer is taken over whatever its variant, since Set replaces that
    // too. The list holds entries by pointer, so the address stays valid when the vector moves its
    // elements.
    MainCharacterPart* entry = nullptr;
    if (npPreviousLayer)
        for (const auto& e : entries)
            if (EqualNoCase(e->layer, npPreviousLayer) && e->part == part && e->charType == npCharType) {
                entry = e.get();
                break;
            }
    if (!entry) {
        entries.push_back(std::make_unique<MainCharacterPart>());
        entry = entries.back().get();
    }
    if (!entry->Set(npLayer, variant, part, npCharType, loadMode)) {
        // A failed Set removes the entry even if it was taken over from the previous layer. The
        // loop must end after the erase, which invalidates the iterator.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->get() == entry) {
                entries.erase(it);
                break;
            }
        return nullptr;
    }
    return entry;
}

bool MainCharacterPartList::AddLayerParts(const char* npLayer, const char* npCharType, int category,
                                          const char* npPreviousLayer)
{
    // Parts added before a failure remain in the list.
    for (int part = 0; part < kCharacterPartCount; ++part)
        if (IsPartUsed(category, part) && !Get(npLayer, npCharType, category, part, npPreviousLayer))
            return false;
    return true;
}

CharacterGfx* MainCharacterPartList::GetGfx(const char* npLayer, const char* npCharType, int category, int part,
                                            bool create)
{
    // The lookup uses the variant found for this category, so an entry at another variant does not
    // count; without create that gives null.
    const int variant = FindPartChrVariant(npLayer, npCharType, category, part, exists);
    MainCharacterPart* entry = Find(npLayer, npCharType, variant, part);
    if (!entry && create)
        entry = Get(npLayer, npCharType, category, part, nullptr);
    return entry ? entry->Build() : nullptr;
}

void MainCharacterPartList::SetLoadMode(int mode)
{
    loadMode = mode;
    // Mode 0 leaves loaded graphics alone. The stored mode also applies to entries that Get sets
    // later.
    for (const auto& entry : entries) {
        if (mode == 1)
            entry->Preload();
        else if (mode == 2)
            delete entry->Build();
    }
}

void MainCharacterPartList::RemoveLayer(const char* npLayer)
{
    if (!npLayer)
        return;
    std::erase_if(entries, [&](const std::unique_ptr<MainCharacterPart>& e) { return EqualNoCase(e->layer, npLayer); });
}

bool MainCharacterPartList::Remove(const char* npLayer, const char* npCharType, int variant, int part)
{
    MainCharacterPart* entry = Find(npLayer, npCharType, variant, part);
    if (!entry)
        return false;
    std::erase_if(entries, [&](const std::unique_ptr<MainCharacterPart>& e) { return e.get() == entry; });
    return true;
}

// ---- builder ---------------------------------------------------------------------------------------------

void CharacterGfxCreator::SetCharType(const char* npName)
{
    if (!npName || !*npName || charType == npName)
        return;
    charType = npName;
    parts.Clear();
    layerNames.clear();
    // Without a weapon category just the walk part is added, with category 0 used to find its
    // file. SetWeaponCategory adds the other base parts later.
    if (weaponCategory == -1)
        parts.Get(kBaseLayer, charType.c_str(), 0, kPartWalk, nullptr);
    else
        parts.AddLayerParts(kBaseLayer, charType.c_str(), weaponCategory, nullptr);
}

void CharacterGfxCreator::SetWeaponCategory(int category)
{
    if (category == -1 || category == weaponCategory)
        return;
    const char* type = charType.c_str();
    if (weaponCategory == -1) {
        parts.AddLayerParts(kBaseLayer, type, category, nullptr);
    } else if (!IsRangedWeaponCategory(weaponCategory) && IsRangedWeaponCategory(category)) {
        // Melee attacks become ranged ones: sattack1 turns into lattack and
        // sattack2 goes.
        for (const auto& entry : parts.entries) {
            if (entry->part != kPartSAttack1)
                continue;
            const int variant = FindPartChrVariant(entry->layer.c_str(), type, category, kPartLAttack, parts.exists);
            // A refused Set leaves the part at sattack1, so it is marked -1 here. Erasing has to
            // wait because the loop is still running over the vector.
            if (!entry->Set(nullptr, variant, kPartLAttack, type, 1))
                entry->part = -1; // no file for the new part: dropped below
        }
        std::erase_if(parts.entries, [](const std::unique_ptr<MainCharacterPart>& e) {
            return e->part == kPartSAttack2 || e->part == -1;
        });
    } else if (IsRangedWeaponCategory(weaponCategory) && !IsRangedWeaponCategory(category)) {
        // Back to melee: lattack turns into sattack1 and sattack2 comes back.
        std::vector<std::string> layers;
        // The names are collected first, since the next step turns lattack into sattack1 and the
        // layers could no longer be told apart. Sattack2 follows once erase_if is finished,
        // because Get appends to the same vector.
        for (const auto& entry : parts.entries)
            if (entry->part == kPartLAttack)
                layers.push_back(entry->layer);
        std::erase_if(parts.entries, [&](const std::unique_ptr<MainCharacterPart>& e) {
            if (e->part != kPartLAttack)
                return false;
            const int variant = FindPartChrVariant(e->layer.c_str(), type, category, kPartSAttack1, parts.exists);
            return !e->Set(nullptr, variant, kPartSAttack1, type, 1);
        });
        for (const std::string& layer : layers)
            parts.Get(layer.c_str(), type, category, kPartSAttack2, nullptr);
    }
    // Every entry moves to the variant of the new category.
    std::erase_if(parts.entries, [&](const std::unique_ptr<MainCharacterPart>& e) {
        // Entries already converted above match, and Set returns at once; those without a file for
        // the category are dropped. Mode 1 is passed, so changed entries preload whatever loadMode
        // says.
        const int variant = FindPartChrVariant(e->layer.c_str(), type, category, e->part, parts.exists);
        return !e->Set(nullptr, variant, e->part, type, 1);
    });
    // Stored last because the branches above compare the old category with the new one.
    weaponCategory = category;
}

void CharacterGfxCreator::AddLayer(const char* npName, bool detectWeapon)
{
    if (!npName || !*npName)
        return;
    if (detectWeapon) {
        const int category = WeaponCategoryOfName(npName);
        if (category >= 0)
            SetWeaponCategory(category);
    }
    parts.AddLayerParts(npName, charType.c_str(), weaponCategory, nullptr);
    // The name is kept even if a part found no file; PrepareLayers asks again with create set. Its
    // place in the list is its place in the stack.
    layerNames.emplace_back(npName);
}

bool CharacterGfxCreator::RemoveLayer(const char* npName, bool detectWeapon)
{
    if (!npName)
        return false;
    parts.RemoveLayer(npName);
    for (auto it = layerNames.begin(); it != layerNames.end(); ++it)
        if (*it == npName) {
            layerNames.erase(it);
            break;
        }
    if (detectWeapon && WeaponCategoryOfName(npName) >= 0)
        SetWeaponCategory(0);
    return false;
}

bool CharacterGfxCreator::RenameLayer(const char* npOld, const char* npNew, bool detectWeapon)
{
    if (!npOld || !npNew || !*npNew)
        return false;
    auto at = std::find(layerNames.begin(), layerNames.end(), std::string(npOld));
    if (at == layerNames.end())
        return false;
    int category = weaponCategory;
    // The new name decides. If it is no weapon but the old one was, the category falls back to 0;
    // if neither is, it stays.
    if (detectWeapon) {
        if (WeaponCategoryOfName(npNew) >= 0)
            category = WeaponCategoryOfName(npNew);
        else if (WeaponCategoryOfName(npOld) >= 0)
            category = 0;
    }
    // Entries are taken over while they still carry the old name, and directly for the new
    // category. Going from melee to ranged, for example, the walk entry can be reused, while the
    // old sattack1 and sattack2 are left for RemoveLayer. The other layers follow in
    // SetWeaponCategory.
    parts.AddLayerParts(npNew, charType.c_str(), category, npOld);
    parts.RemoveLayer(npOld); // what the new name did not take over
    *at = npNew;
    SetWeaponCategory(category);
    return true;
}

CharacterGfx* CharacterGfxCreator::PrepareLayers(int part)
{
    if (charType.empty() || weaponCategory < 0)
        return nullptr;
    const char* type = charType.c_str();
    CharacterGfx* base = parts.GetGfx(kBaseLayer, type, weaponCategory, part, true);
    if (!base)
        return nullptr;
    CharacterGfx* head = base->CloneAsLayer(false, 0);
    delete base;
    if (!head)
        return nullptr;
    for (const std::string& name : layerNames) {
        CharacterGfx* layer = parts.GetGfx(name.c_str(), type, weaponCategory, part, true);
        // A successful AddLayer hands the layer to the head. After a failure it is still owned
        // here, and delete accepts the null of a failed GetGfx.
        if (!layer || !head->AddLayer(layer)) {
            Report("ERROR preparing layer:");
            Report(name.c_str());
            delete layer;
            delete head;
            return nullptr;
        }
    }
    return head;
}

CharacterGfx* CharacterGfxCreator::ZCombinePreparedLayers(CharacterGfx* npGraphics)
{
    // Takes ownership of the argument: it comes back on success and is deleted otherwise. Null is
    // accepted, so the result of PrepareLayers can be passed straight in.
    if (!npGraphics || !npGraphics->type) {
        delete npGraphics;
        return nullptr;
    }
    if (layerNames.empty())
        return npGraphics;
    // The flag is global, so it is put back before the result is checked and both outcomes leave
    // it as found.
    const bool atOnce = g_LoadBitmapsAtOnce;
    g_LoadBitmapsAtOnce = true;
    const bool ok = npGraphics->MergeLayers(true, 3);
    g_LoadBitmapsAtOnce = atOnce;
    if (!ok) {
        Report("ERROR z-combining character.");
        delete npGraphics;
        Report("CharacterGfxCreator::ZCombinePreparedLayers failed");
        return nullptr;
    }
    return npGraphics;
}

CharacterGfx* CharacterGfxCreator::Build()
{
    if (charType.empty() || weaponCategory < 0 || !g_LoadBitmapsAtOnce || !g_DeferredFolderLoading)
        return nullptr;
    CharacterGfx* head = ZCombinePreparedLayers(PrepareLayers(kPartWalk));
    if (!head)
        return nullptr;
    const bool ranged = IsRangedWeaponCategory(weaponCategory);
    // Ranged categories need three parts in all (walk, fight, lattack), melee ones four (walk,
    // fight, sattack1, sattack2). One missing part discards the whole character.
    std::vector<int> more = {kPartFight};
    if (ranged)
        more.push_back(kPartLAttack);
    else
        more.insert(more.end(), {kPartSAttack1, kPartSAttack2});
    for (int part : more) {
        CharacterGfx* partGfx = ZCombinePreparedLayers(PrepareLayers(part));
        if (!partGfx) {
            delete head;
            return nullptr;
        }
        // Merging alters the head's type, which has to be the private copy made in PrepareLayers,
        // not one shared with the cached graphics.
        head->MergeTypeFrom(*partGfx);
        delete partGfx;
    }
    return head;
}

UniMove* CharacterGfxCreator::BuildUniMove(int part, int sourceAction, int actionNumber, int32_t* npFirst)
{
    if (charType.empty() || weaponCategory < 0 || !g_LoadBitmapsAtOnce || !g_DeferredFolderLoading)
        return nullptr;
    CharacterGfx* graphics = ZCombinePreparedLayers(PrepareLayers(part));
    if (!graphics)
        return nullptr;
    auto* move = new UniMove;
    const bool ok = move->Init(graphics, sourceAction, actionNumber, npFirst);
    // Deleted whether or not Init worked, so the move must not need the graphics afterwards.
    delete graphics;
    if (!ok) {
        delete move;
        return nullptr;
    }
    return move;
}
