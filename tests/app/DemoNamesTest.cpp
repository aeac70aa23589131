// The demo gives the game every name it asks for: the texts of its messages,
// tooltips and pages, the interface sounds, the effect pictures, the
// character it falls back to, the icons of every spell and skill, and the
// map and loading page of every level, each looked up through the game's own
// loaders after its start-up; and its controls page names every binding of
// the input.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/Input.h"
#include "app/game/Game.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/LocalizedTexts.h"
#include "platform/threads/Handle.h"
#include "rules/magic/Spells.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "tests/app/AppFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/DemoGameNames.h"
#include "world/beings/SkillDefinitions.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/chartypes/CharType.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"
#include "world/items/ItemTypes.h"
#include "world/level/LevelsInfo.h"

namespace {

std::string Join(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += "\n  " + name;
    return out;
}

class DemoNames : public apptest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        Start();
        ASSERT_NE(app->texts, nullptr);
        ASSERT_NE(app->game, nullptr);
    }

    // Whether the dialogue (its priest's file) has a "join" statement.
    static bool JoinsByDialogue(const char* dialogue)
    {
        void* data = nullptr;
        DWORD size = 0;
        if (!LHFS::LoadFile((std::string("Local\\dlg\\") + dialogue + "_pri.dlg").c_str(), &data, &size) || !data)
            return false;
        std::string text;
        for (DWORD i = 0; i + 1 < size; i += 2)
            text += char(static_cast<const unsigned char*>(data)[i]);
        for (size_t at = text.find("join;"); at != std::string::npos; at = text.find("join;", at + 1))
            if (at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1])))
                return true;
        return false;
    }

    static bool Opens(const std::string& path)
    {
        HANDLE file = LHFS::CreateFile(path.c_str(), GENERIC_READ);
        if (file == INVALID_HANDLE_VALUE || file == nullptr)
            return false;
        LHFS::CloseHandle(file);
        return true;
    }
};

TEST_F(DemoNames, EveryTextTheGameAsksForIsThere)
{
    std::vector<std::string> ids(demo::GameTextIds().begin(), demo::GameTextIds().end());
    auto numbered = [&](const char* prefix, int first, int last) {
        for (int n = first; n <= last; ++n)
            ids.push_back(prefix + std::to_string(n));
    };
    numbered("SkillName_", 0, kSkillCount - 1);
    numbered("SkillDesc_", 0, kSkillCount - 1);
    numbered("SpellName_", 0, kSpellCount - 1);
    numbered("SpellDesc_", 0, kSpellCount - 1);
    numbered("SkillLevel_", 1, 4);
    numbered("MagicSkillLevel_", 1, 4);
    numbered("BaseAttrib_", 1, 5);
    numbered("BaseAttribInfo_", 0, 4);
    numbered("Imun_", 0, 4);
    for (int skill = kFirstSkillId; skill <= kLastSkillId; ++skill) {
        ids.push_back(std::string("Abil_") + GetSkillDefinition(skill)->name);
        ids.push_back(std::string("ScrollAbil_") + GetSkillDefinition(skill)->name);
    }
    // A companion's death names its type's word group.
    for (int t = 0; t < app->charTypes->GetCount(); ++t)
        ids.push_back("FriendKilled_" + std::to_string(app->charTypes->GetType(t)->AttribNameGroup));
    // The world map's places are labelled.
    TileGfx* worldMap = app->game->worldMapGfx != nullptr ? app->game->worldMapGfx->root : nullptr;
    ASSERT_NE(worldMap, nullptr);
    for (int i = 0; i < worldMap->GetVirtualTileGfxCount(); ++i)
        if (const char* place = worldMap->GetVirtualTileGfx(i)->GetName())
            ids.push_back(std::string("level_") + place);

    std::vector<std::string> missing;
    for (const std::string& id : ids)
        if (app->texts->Get(id.c_str(), false) == nullptr)
            missing.push_back(id);
    EXPECT_TRUE(missing.empty()) << "texts missing:" << Join(missing);
    // Each id once: of two texts under one id, the lookup finds either,
    // depending on how many texts there are.
    std::vector<std::string> twice;
    for (uint32_t i = 1; i < app->texts->GetCount(); ++i)
        if (LocalizedTexts::CompareIds(app->texts->GetEntry(i - 1).id, app->texts->GetEntry(i).id) == 0)
            twice.push_back(app->texts->GetEntry(i).id);
    EXPECT_TRUE(twice.empty()) << "texts under one id twice:" << Join(twice);
}

TEST_F(DemoNames, EverySoundAndPictureTheGameAsksForIsThere)
{
    std::vector<std::string> files;
    std::vector<std::string> sounds(demo::GameInterfaceSounds().begin(), demo::GameInterfaceSounds().end());
    for (int itemClass = 0; itemClass < kItemClassCount; ++itemClass)
        for (const char* sound : {GetItemClassInfo(itemClass)->putSound, GetItemClassInfo(itemClass)->useSound})
            if (*sound != '\0')
                sounds.emplace_back(sound);
    for (const std::string& sound : sounds)
        files.push_back("Audio\\" + sound + ".wav");
    // The icons of the book, the belt and the cursor, active and normal.
    auto icons = [&](const char* icon) {
        for (const char* look : {"_a.tga", "_n.tga"})
            files.push_back(std::string("Graphics\\icons\\") + icon + look);
    };
    for (int spell = 0; spell < kSpellCount; ++spell)
        icons(GetSpellDefinition(spell)->icon);
    for (int skill = kFirstSkillId; skill <= kLastSkillId; ++skill)
        icons(GetSkillDefinition(skill)->icon);
    // Every level's map and loading page.
    ASSERT_NE(app->game->levelsInfo, nullptr);
    int levels = 0;
    for (const LevelsInfoEntry& level : app->game->levelsInfo->entries) {
        if (level.name.empty())
            continue;
        ++levels;
        files.push_back("Graphics\\UI\\automap\\" + level.name + ".GFX");
        files.push_back("graphics\\ui\\loading_" + level.loadingPicture + "_pri.gfx");
    }
    EXPECT_GE(levels, 2) << "the village and the hills";
    // A being a dialogue makes join the party shows its type's portrait.
    for (int t = 0; t < app->charTypes->GetCount(); ++t) {
        const CharType* type = app->charTypes->GetType(t);
        if (type->attribs.dialogue[0] != '\0' && JoinsByDialogue(type->attribs.dialogue))
            files.push_back(std::string("graphics\\UI\\portraits\\") + type->attribs.name + ".ani");
    }

    // Each seal of the item table looses the projectile of its seal type in
    // the direction it is cast (the fanned types name theirs otherwise).
    static const char* const kSuffixes[] = {"_l", "_lu", "_u", "_ru", "_r", "_rd", "_d", "_ld"};
    for (int t = 0; t < app->items->GetTypeCount(); ++t) {
        const ItemType* type = app->items->GetType(t);
        const SealTypeDefinition* seal = type->itemClass == kItemSeal ? GetSealTypeDefinition(type->seal.type) : nullptr;
        if (seal == nullptr || type->seal.type == 2 || type->seal.type == 5 || type->seal.type == 7)
            continue;
        for (const char* suffix : kSuffixes)
            files.push_back(std::string("Animations\\Proj\\") + seal->projectile + "\\" + seal->projectile + suffix +
                            ".pro");
    }
    std::vector<std::string> missing;
    for (const std::string& file : files)
        if (!Opens(file))
            missing.push_back(file);
    // The effects are animations with pictures.
    for (const char* effect : demo::GameEffectPictures()) {
        Animation animation(effect);
        if (animation.GetFrameCount() < 1)
            missing.push_back(effect);
    }
    // The characters load as a being on a level without graphics loads them.
    GameCharacterGfxFactory characters;
    for (const char* file : demo::GameCharacterFiles())
        if (characters.CreateCharacterGfx(file, kGfxWithoutBitmaps) == nullptr)
            missing.push_back(file);
    // The character types the code names are in the table, drawn by their
    // main layer's character.
    for (const char* name : demo::GameCharacterTypes()) {
        const CharType* type = app->charTypes->GetType(app->charTypes->FindByName(name));
        const std::string file = type != nullptr ? std::string("Animations\\") + type->MainLayer + ".chr" : name;
        if (type == nullptr || characters.CreateCharacterGfx(file.c_str(), kGfxWithoutBitmaps) == nullptr)
            missing.push_back(std::string("character type ") + name);
    }
    EXPECT_TRUE(missing.empty()) << "files missing:" << Join(missing);
}

TEST_F(DemoNames, TheControlsPageListsEveryBinding)
{
    // Every slot the input binds is named by a line of the page.
    ASSERT_NE(app->input, nullptr);
    std::vector<std::string> unnamed;
    int bound = 0;
    for (int slot = 0; slot < kInputSlotCount; ++slot) {
        if (app->input->GetBinding(slot) == kUnbound)
            continue;
        ++bound;
        bool named = false;
        for (const demo::DemoControl& control : demo::DemoControls())
            for (int s : control.slots)
                named |= s == slot;
        if (!named)
            unnamed.push_back("slot " + std::to_string(slot));
    }
    EXPECT_GE(bound, 40) << "the default bindings are made";
    EXPECT_TRUE(unnamed.empty()) << "bindings without a line:" << Join(unnamed);

    // The page shows one row a line, the keys and what they do.
    app->game->ShowControlsPage();
    DialogWindow* list = app->game->ui->FindDlgWnd("menu-options-controls_sb");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->treeParts.size(), demo::DemoControls().size());
    DialogWindow* keys = app->game->ui->FindDlgWnd("GameControlsText_07bmenu-fb-opt-control-title_dw");
    DialogWindow* action = app->game->ui->FindDlgWnd("GameControlsText_07bmenu-fb-opt-control-text_dw");
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(keys->GetTextPartCount(), 1);
    EXPECT_EQ(keys->GetTextPart(0)->text, demo::DemoControls()[6].keys);
    EXPECT_EQ(action->GetTextPart(0)->text, demo::DemoControls()[6].action);
}

} // namespace
