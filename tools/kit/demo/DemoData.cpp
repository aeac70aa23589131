/*
 * Gathers the demo's data files in memory and puts them on disk as one folder. Entries given to
 * Pack stay in a map keyed by archive name until WriteArchives turns each key into a file, while
 * WriteLoose writes at once and leaves the map alone. WriteDemoData fixes the order: the folder,
 * then the content areas, then the archives, stopping at the first failure. CheckDemoFile works on
 * a finished folder and needs no DemoSet.
 */
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/game/saves/GameSaveFormat.h"
#include "foundation/Archive/HarnelArchive.h"

namespace demo {

// The folder is put in front even of an empty path. With folder "out", "Data\main.itm" becomes
// "out/Data/main.itm".
std::string DemoSet::LoosePath(const std::string& gamePath) const
{
    std::string relative = gamePath;
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    return _folder + "/" + relative;
}

// Does not look for an entry of the same path: packing a path twice keeps both, so a caller that
// may repeat one has to ask Packed first.
void DemoSet::Pack(const std::string& gamePath, std::string data, const std::string& archive)
{
    // The [] makes the archive's list on its first file, so archives need no declaring.
    _archives[archive].push_back(kit::ArchiveFile{gamePath, std::move(data)});
}

// Searches every archive, not just "main.dat", but knows nothing of loose files. Slashes are not
// converted, so "Data/main.itm" does not match an entry "Data\main.itm".
bool DemoSet::Packed(const std::string& gamePath) const
{
    auto lower = [](std::string text) {
        // The cast matters: tolower is undefined for the negative values a plain char may hold
        // above 127.
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string wanted = lower(gamePath);
    for (const auto& [name, files] : _archives)
        for (const kit::ArchiveFile& file : files)
            if (lower(file.path) == wanted)
                return true;
    return false;
}

bool DemoSet::WriteLoose(const std::string& gamePath, const std::string& data, std::string* error)
{
    const std::filesystem::path path = LoosePath(gamePath);
    std::error_code ec;
    // The error code keeps this from throwing; its value is not looked at, because without the
    // folder the stream fails to open and the test below reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    // Binary mode keeps line ends as given; an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    if (!out) {
        if (error)
            *error = "can't write " + path.string();
        return false;
    }
    return true;
}

bool DemoSet::WriteArchives(std::string* error) const
{
    // Goes by archive name, in the map's order. A failure leaves the archives written before it on
    // disk.
    for (const auto& [name, files] : _archives)
        if (!kit::WriteArchive(_folder + "/" + name, files, error))
            return false;
    return true;
}

bool WriteDemoData(const std::string& folder, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The code is tested, not the return value, which is also false when the folder already
    // exists.
    if (ec) {
        if (error)
            *error = "can't make the folder " + folder + ": " + ec.message();
        return false;
    }
    // The && chain runs strictly left to right, so an area can find through Packed only what
    // earlier areas packed. If one fails, no archive is written, though loose files from before it
    // remain.
    DemoSet set(folder);
    // One content area after another; the archives are written last.
    return AddDemoSettings(set, error) &&
           AddDemoFonts(set, error) &&
           AddDemoTexts(set, error) &&
           AddDemoSound(set, error) &&
           AddDemoAmbience(set, error) &&
           AddDemoItems(set, error) &&
           AddDemoCharTypes(set, error) &&
           AddDemoProjectiles(set, error) &&
           AddDemoObjectGfx(set, error) &&
           AddDemoHolyGround(set, error) &&
           AddDemoCharacters(set, error) &&
           AddDemoEffects(set, error) &&
           AddDemoVideo(set, error) &&
           AddDemoTrees(set, error) &&
           AddDemoScene(set, error) &&
           AddDemoLevel(set, error) &&
           AddDemoHillbrandt(set, error) &&
           AddDemoCryptLevel(set, error) &&
           AddDemoCrypt(set, error) &&
           AddDemoVeterans(set, error) &&
           AddDemoNewGame(set, error) &&
           AddDemoJournal(set, error) &&
           AddDemoInterfaceSounds(set, error) &&
           AddDemoDialogue(set, error) &&
           AddDemoHud(set, error) &&
           AddDemoCursors(set, error) &&
           AddDemoNewGameScreens(set, error) &&
           AddDemoAutomap(set, error) &&
           AddDemoItemPictures(set, error) &&
           AddDemoBookPages(set, error) &&
           AddDemoItemUsePictures(set, error) &&
           AddDemoStatsFloatBox(set, error) &&
           AddDemoMenu(set, error) &&
           AddDemoMenuActions(set, error) &&
           AddDemoWorldMap(set, error) &&
           AddDemoNetwork(set, error) &&
           set.WriteArchives(error);
}

bool CheckDemoFile(const std::string& folder, const std::string& path, std::string* error)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    // What the game mounts from its folder, and a demo save's archive.
    const bool mounted = slash == std::string::npos && HarnelArchive::IsMountedName(name.c_str());
    const std::string savesPrefix = std::string(kDemoSavesFolder) + "/";
    // The parent must be the saves folder plus exactly one more name. If that folder is "saves",
    // the prefix is 6 long: "saves/first" passes, "saves/a/b" has a further slash, and "saves" is
    // too short to match.
    const bool saved = name == savefile::kArchiveName && parent.compare(0, savesPrefix.size(), savesPrefix) == 0 &&
                       parent.find('/', savesPrefix.size()) == std::string::npos && parent.size() > savesPrefix.size();
    // True here means not checked; the file need not even exist.
    if (!mounted && !saved)
        return true;
    return kit::CheckArchive(folder + "/" + path, error);
}

} // namespace demo
