// Writing saved games for tests and fuzz seeds.
#include "tools/kit/app/SaveGameWriter.h"

#include <filesystem>
#include <fstream>

namespace kit {

std::string MainRecordBytes(const std::string& text)
{
    std::string bytes("\xFF\xFE", 2);
    for (unsigned char c : text) {
        bytes += char(c);
        bytes += '\0';
    }
    return bytes;
}

std::string SimpleMainRecord(const std::string& level, int characters)
{
    std::string text = "<main>\n"
                       "  <Debug_TimerSave>0</Debug_TimerSave>\n"
                       "  <playerType>1</playerType>\n"
                       "  <gameType>0</gameType>\n"
                       "  <gameDifficulty>2</gameDifficulty>\n\n"
                       "  <gameShare_Fame>7</gameShare_Fame>\n\n"
                       "  <misGameTime>0010000000000000</misGameTime>\n"
                       "  <aiActTime>0000000000000000</aiActTime>\n\n"
                       "  <gameActions>\n  </gameActions>\n\n"
                       "  <notes>\n  </notes>\n\n"
                       "  <quests>\n  </quests>\n\n"
                       "  <globalVars>\n  </globalVars>\n\n"
                       "  <playerCharsInfo>\n";
    for (int i = 0; i < characters; ++i) {
        text += "    <playerChar fileid=\"" + std::to_string(i) + "\" level=\"" + level + "\" levelfile=\"" + level +
                "_pri\">\n      <pcPosX>" + std::to_string(100 + i) + "</pcPosX>\n      <pcPosY>200</pcPosY>\n"
                "      <pcPosDir>3</pcPosDir>\n    </playerChar>\n";
    }
    text += "  </playerCharsInfo>\n</main>\n";
    return text;
}

bool WriteSaveFolder(const std::string& folder, const std::string& recordText, const std::vector<ArchiveFile>& entries,
                     const std::string& info, std::string* npError)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::vector<ArchiveFile> files = entries;
    files.push_back({"main_save_data.dat", MainRecordBytes(recordText)});
    if (!WriteArchive(folder + "/save.npk", files, npError))
        return false;
    if (!info.empty()) {
        std::ofstream out(folder + "/info.dat", std::ios::binary);
        out.write(info.data(), std::streamsize(info.size()));
        if (!out) {
            if (npError)
                *npError = "info.dat cannot be written";
            return false;
        }
    }
    return true;
}

} // namespace kit
