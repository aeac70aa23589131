// What the fuzz targets that make beings in a level share: a small world of
// items and character types ("orc", the type the seed blobs name, and two
// more), being links whose graphics draw nothing, and a level game link that
// hands those links to Level::AddBeing.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>

#include "scene/animation/Animation.h"
#include "tests/world/beings/NullBeingLinks.h"
#include "tests/world/level/NullLevelLink.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace fuzzworld {

class Factory : public NullCharacterGfxFactory {
public:
    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char*, int) override
    {
        return std::make_unique<NullCharacterGfx>();
    }
    Animation* CreateEffectAnimation(const char*) override { return new Animation(); }
    void ReleaseEffectAnimation(Animation* animation) override { delete animation; }
};

struct BeingWorld {
    NullBeingRules rules;
    NullBeingSession session;
    Factory factory;
    ItemDatabase items;
    InventoryManager inventory;
    CharTypeTable types;
    BeingLinks links;

    BeingWorld()
    {
        const char* itemNames[] = {"sword", "ring", "shield", "flask"};
        const int classes[] = {kItemWeapon, kItemRing, kItemShield, kItemPotion};
        for (int i = 0; i < 4; ++i) {
            items.AddType(classes[i]);
            std::strcpy(items.GetType(i)->name, itemNames[i]);
        }
        items.RecountTypes();
        for (const char* name : {"orc", "guard", "player_knez"}) {
            if (!types.AddEntry())
                continue;
            CharType& type = *types.GetType(types.GetCount() - 1);
            std::snprintf(type.attribs.name, sizeof type.attribs.name, "%s", name);
            std::snprintf(type.MainLayer, sizeof type.MainLayer, "%s", "orc");
        }
        inventory.SetItemDatabase(&items);
        links.charTypes = &types;
        links.items = &items;
        links.inventory = &inventory;
        links.rules = &rules;
        links.session = &session;
        links.gfx = &factory;
    }
};

// The game link of the level: beings are made with the world's links.
class BeingLink : public NullLevelLink {
public:
    explicit BeingLink(BeingWorld& world) : _world(world) {}
    const BeingLinks* GetBeingLinks() override { return &_world.links; }
    ItemDatabase* GetItems() override { return &_world.items; }

private:
    BeingWorld& _world;
};

// Installs a link for the lifetime of the object.
class LinkScope {
public:
    explicit LinkScope(LevelGameLink& link) : _old(Level::SetGameLink(&link)) {}
    ~LinkScope() { Level::SetGameLink(_old); }
    LinkScope(const LinkScope&) = delete;
    LinkScope& operator=(const LinkScope&) = delete;

private:
    LevelGameLink* _old;
};

} // namespace fuzzworld
