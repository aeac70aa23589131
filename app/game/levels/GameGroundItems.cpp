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
    // The first of the files that exists is remembered for the frame; the
    // files after it are looked for only when its picture does not load.
    static constexpr const char* kExtensions[] = {".chr", ".ani", ".tga"};
    const auto known = groundPictureFiles.find(path);
    const int firstFile = known == groundPictureFiles.end() ? -2 : known->second;
    for (int e = firstFile >= 0 ? firstFile : firstFile == -1 ? 3 : 0; e < 3; ++e) {
        const std::string file = path + kExtensions[e];
        if (e != firstFile) {
            if (!FileExists(file.c_str()))
                continue;
            if (firstFile == -2)
                groundPictureFiles.emplace(path, e);
        }
        if ((picture = CreateGfxFromFile(file.c_str())) != nullptr)
            break;
    }
    if (firstFile == -2)
        groundPictureFiles.emplace(path, -1); // no file: kept only when none was found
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
