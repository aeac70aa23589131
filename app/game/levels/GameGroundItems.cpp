// The pictures of the items that lie on a level's ground.
#include <cstring>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/GroundItemGfx.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

constexpr size_t kMaxPicturePath = 199;

} // namespace

bool Game::CreateItemOnGroundGfx(int levelSlot, int index)
{
    Level* level = GetLevel(levelSlot);
    if (!level || index < 0 || uint32_t(index) >= level->groundItems.count)
        return false;
    ItemOnGround& entry = level->groundItems.data[index];
    // A picture already in the scene stays the item's one.
    if (entry.gfx)
        return true;
    // Items in a chest show in its panel; hidden ones once they are found.
    if (entry.container != -1 || entry.hiddenThreshold > 0)
        return true;
    ItemDatabase* items = theApplication ? theApplication->items : nullptr;
    if (!items || entry.item.type < 0 || entry.item.type >= items->GetTypeCount()) {
        Report("Invalid item index!");
        return false;
    }
    char name[260] = {};
    if (!items->GetGroundPictureName(entry.item, name, sizeof name))
        return false;
    std::string path = std::string("Graphics\\Items\\") + name;
    if (path.size() > kMaxPicturePath)
        path.resize(kMaxPicturePath);
    if (!level->scene)
        return true;

    Movable* picture = nullptr;
    ErrorLog::SaveFlags();
    ErrorLog::SetFlags(0);
    // A picture is made for a name alone (its image comes later); only a
    // file that is there counts.
    for (const char* extension : {".chr", ".ani", ".tga"}) {
        const std::string file = path + extension;
        if (FileExists(file.c_str()) && (picture = CreateGfxFromFile(file.c_str())) != nullptr)
            break;
    }
    ErrorLog::RestoreFlags();
    if (!picture) {
        ErrorLog::WriteLine(("Error creating ItemOnGround (" + path + " [.chr | .ani | .tga])").c_str());
        return false;
    }
    picture->SetPosition(entry.x, entry.y);
    level->scene->AddInteractive(picture);
    entry.gfx = picture;
    return true;
}
