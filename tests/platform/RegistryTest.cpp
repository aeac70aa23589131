// The per-user settings file behind the registry calls: round trips, missing
// keys and values, short buffers, atomic rewrites, damaged files and the
// choice of folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/Registry.h"
#include "tests/platform/TestFolder.h"

namespace {

// The C++ escapes stand for single backslashes. The same spelling, in brackets, is the section
// header expected in the settings file.
constexpr const char* kGameKey = "Software\\Lindow Harnel\\Tarrowmere";

// googletest builds a new fixture object for each test, so every test has its own folder member.
// The environment is shared by the whole process, so it has to be put back by hand.
class RegistryTest : public ::testing::Test {
protected:
    // The old values are copied into strings before setenv runs, because the pointers from getenv
    // may not survive a change of the environment. HOME is saved too, since one test overwrites
    // and then removes it.
    void SetUp() override
    {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        hadXdg = xdg != nullptr;
        if (xdg)
            savedXdg = xdg;
        const char* home = std::getenv("HOME");
        hadHome = home != nullptr;
        if (home)
            savedHome = home;
        setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
    }
    void TearDown() override
    {
        // The flags tell a variable that was unset from one that was set but empty. Restoring an
        // unset one as an empty string would leave the process different from how it started.
        if (hadXdg)
            setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
    }

    std::string SettingsPath() const { return folder / "tarrowmere/settings.reg"; }
    // A file that is missing or cannot be opened gives an empty string, so a search in the result
    // then fails with an empty text in its message.
    std::string ReadSettings() const
    {
        std::ifstream in(SettingsPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Writes the file without going through the registry calls, to plant hand-made or damaged
    // content. The stream closes on return, so the bytes are in the file before a test opens a
    // key.
    void WriteSettings(const std::string& text) const
    {
        std::filesystem::create_directories(folder / "tarrowmere");
        std::ofstream out(SettingsPath(), std::ios::binary);
        out << text;
    }

    // EXPECT is used because ASSERT needs a function that returns void. After a failure the handle
    // may still be null; otherwise the caller has to close it.
    HKEY CreateGameKey()
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kGameKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    // The size goes in as the capacity, 256, and comes back as the number of bytes stored. Any
    // failure gives an empty vector, so a test must look at result to tell a failure from an empty
    // value. A value above 256 bytes would not fit.
    std::vector<uint8_t> Query(HKEY key, const char* name, LONG* result, DWORD* type = nullptr)
    {
        std::vector<uint8_t> data(256);
        DWORD size = static_cast<DWORD>(data.size());
        *result = RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
        data.resize(*result == ERROR_SUCCESS ? size : 0);
        return data;
    }

    TestFolder folder;
    bool hadXdg = false, hadHome = false;
    std::string savedXdg, savedHome;
};

} // namespace

TEST_F(RegistryTest, BinaryValueRoundTripsThroughTheFile)
{
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Leading zeros show that the data is not treated as text, and 0xff and 0x80 would show up
    // wrongly if bytes were widened as signed characters.
    const std::vector<uint8_t> bytes = {0x00, 0x00, 0x00, 0x3f, 0xff, 0x10, 0x80, 0x7f};
    ASSERT_EQ(RegSetValueExA(key, "GlobalVolumes", 0, REG_BINARY, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // The file is plain text in the user's configuration folder.
    std::string text = ReadSettings();
    EXPECT_NE(text.find("[Software\\Lindow Harnel\\Tarrowmere]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"GlobalVolumes\"=hex:00,00,00,3f,ff,10,80,7f"), std::string::npos) << text;
    EXPECT_EQ(RegistryFilePath(), SettingsPath());

    // A second open (other letter case) finds the key and the value.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\LINDOW HARNEL\\tarrowmere", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    LONG result = 0;
    DWORD type = 0;
    EXPECT_EQ(Query(key, "globalvolumes", &result, &type), bytes);
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);

    // Size only, and a buffer that is too small.
    DWORD size = 0;
    // Without a buffer the incoming size of 0 does not matter: the call succeeds and reports the 8
    // bytes needed.
    EXPECT_EQ(RegQueryValueExA(key, "GlobalVolumes", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    // Four bytes are offered for an eight-byte value. The value starts with 0x00, so small[0]
    // still being 1 shows that the first byte was not copied before the call gave up.
    uint8_t small[4] = {1, 2, 3, 4};
    size = sizeof(small);
    EXPECT_EQ(RegQueryValueExA(key, "GlobalVolumes", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(small[0], 1);

    // Replacing keeps one value; other types round trip too.
    const uint8_t one[1] = {9};
    ASSERT_EQ(RegSetValueExA(key, "GLOBALVOLUMES", 0, REG_BINARY, one, 1), ERROR_SUCCESS);
    // The bytes are little-endian: 2a 00 00 00 is 0x0000002a, which the file must spell as
    // dword:0000002a.
    const uint8_t word[4] = {0x2a, 0, 0, 0};
    // Quotes and a backslash in the name also delimit or escape text in the file, so this value
    // comes back only if writing and reading agree on the escaping.
    ASSERT_EQ(RegSetValueExA(key, "Count \"x\"\\y", 0, REG_DWORD, word, 4), ERROR_SUCCESS);
    // The terminating zero is part of the stored data, so three bytes go in and three must come
    // back.
    const uint8_t textValue[3] = {'h', 'i', 0};
    ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, textValue, 3), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "GlobalVolumes", &result), std::vector<uint8_t>({9}));
    EXPECT_EQ(Query(key, "Count \"x\"\\y", &result, &type), std::vector<uint8_t>(word, word + 4));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(Query(key, "Name", &result, &type), std::vector<uint8_t>(textValue, textValue + 3));
    EXPECT_EQ(type, REG_SZ);
    // The key is still open here, so the changes must reach the file when a value is set, not when
    // the key is closed.
    text = ReadSettings();
    EXPECT_EQ(text.find("GLOBALVOLUMES"), std::string::npos) << "one value per name: " << text;
    EXPECT_NE(text.find("dword:0000002a"), std::string::npos) << text;
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Opening again reports an existing key.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingKeysValuesAndBadHandles)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kGameKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(std::filesystem::exists(SettingsPath())) << "reading creates nothing";

    // With the key present, the next query can fail only for the missing value. Both cases report
    // the same code.
    key = CreateGameKey();
    LONG result = 0;
    Query(key, "Nothing", &result);
    EXPECT_EQ(result, ERROR_FILE_NOT_FOUND);

    // A sub-key of an open key.
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    const uint8_t b[2] = {1, 2};
    ASSERT_EQ(RegSetValueExA(sub, "v", 0, REG_BINARY, b, 2), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // The sub-key was made relative to an open handle and is now opened by its full path, so both
    // routes must lead to the same entry.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lindow Harnel\\Tarrowmere\\Sub", 0, KEY_READ, &sub),
              ERROR_SUCCESS);
    EXPECT_EQ(Query(sub, "v", &result), std::vector<uint8_t>({1, 2}));
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);

    // Closed or made-up handles are refused, not followed.
    EXPECT_EQ(RegCloseKey(sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(sub, "v", 0, REG_BINARY, b, 2), ERROR_INVALID_HANDLE);
    int dummy = 0;
    // The pointer is neither null nor dangling, so a null check would let it through; it was
    // simply never given out as a handle.
    HKEY madeUp = reinterpret_cast<HKEY>(&dummy);
    EXPECT_EQ(RegQueryValueExA(madeUp, "v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);

    // Other roots are not stored.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    // Names the file could not hold, and oversized values.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Bad]\nName", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_INVALID_PARAMETER);
    // An entry takes one line of the file, so a line break in a name would split it in two.
    EXPECT_EQ(RegSetValueExA(key, "a\nb", 0, REG_BINARY, b, 2), ERROR_INVALID_PARAMETER);
    // One byte above the limit, the smallest size that must be refused.
    std::vector<uint8_t> huge(REGISTRY_MAX_VALUE_SIZE + 1);
    EXPECT_EQ(RegSetValueExA(key, "huge", 0, REG_BINARY, huge.data(), DWORD(huge.size())), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, RewritesAreAtomicAndKeepOtherEntries)
{
    WriteSettings("; hand-written\n[Other\\Program]\n\"Keep\"=hex:01,02\n");
    HKEY key = CreateGameKey();
    const uint8_t b[3] = {7, 8, 9};
    ASSERT_EQ(RegSetValueExA(key, "GlobalVolumes", 0, REG_BINARY, b, 3), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Only the settings file remains: the temporary file was renamed over it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "tarrowmere"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>({"settings.reg"}));
    // WriteSettings made the first file with the process's default permissions. The file that
    // replaced it must give no access to the group or to others.
    auto mode = std::filesystem::status(SettingsPath()).permissions();
    EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    // Setting a value under one key rewrites the whole file, so the entry of an unrelated key has
    // to be carried over.
    HKEY other = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Other\\Program", 0, KEY_READ, &other), ERROR_SUCCESS);
    LONG result = 0;
    EXPECT_EQ(Query(other, "Keep", &result), std::vector<uint8_t>({1, 2}));
    EXPECT_EQ(RegCloseKey(other), ERROR_SUCCESS);
}

// A game killed while it writes the settings (the player's volumes) leaves
// them whole, and the next start removes the file the write left beside them.
TEST_F(RegistryTest, AKilledWriteKeepsTheSettingsAndTheNextStartTidiesUp)
{
    const std::string old = "[Software\\Lindow Harnel\\Tarrowmere]\n\"GlobalVolumes\"=hex:01,02,03\n";
    WriteSettings(old);
    // The style is a global flag, so it is saved for the later tests. With "fast" the child is
    // forked at the statement and works on this folder and the file just written, instead of
    // running the test again from its start.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    // Must run only in the death test's child: the limits stay with the process that sets them,
    // and the signal would end the test program itself.
    const auto write = [&] {
        // Files may grow to 16 bytes: the system ends the process that
        // writes past them, in the middle of its write.
        const rlimit noCore{0, 0}, small{16, 16};
        // The signal's default action dumps core, which would litter the disk.
        setrlimit(RLIMIT_CORE, &noCore);
        // The section header alone takes 35 bytes, so a write of the settings cannot fit in 16,
        // whatever the values are.
        setrlimit(RLIMIT_FSIZE, &small);
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_CURRENT_USER, kGameKey, 0, KEY_ALL_ACCESS, &key);
        const uint8_t b[3] = {7, 8, 9};
        RegSetValueExA(key, "GlobalVolumes", 0, REG_BINARY, b, 3);
        // Reached only if the write did not end the process. The normal exit then fails the
        // expectation of a signal, so the results of the calls above need no check.
        std::exit(0);
    };
    EXPECT_EXIT(write(), testing::KilledBySignal(SIGXFSZ), "");
    GTEST_FLAG_SET(death_test_style, style);
    // The cut-off bytes went to a separate file, so the settings still hold the old text to the
    // last byte.
    EXPECT_EQ(ReadSettings(), old);
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "tarrowmere"))
            found.push_back(entry.path().filename().string());
        return found;
    };
    EXPECT_EQ(names().size(), 2u) << "the killed write's file";

    // The next start, the first use of the settings in a process.
    HKEY key = nullptr;
    // The child changed its own copy of the memory, so 7, 8, 9 cannot be seen here. Opening for
    // reading is enough to remove the leftover file.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kGameKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    LONG result = 0;
    EXPECT_EQ(Query(key, "GlobalVolumes", &result), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(names(), std::vector<std::string>({"settings.reg"}));
}

TEST_F(RegistryTest, DamagedFileYieldsWhatItStillHolds)
{
    // Each line is damaged in its own way, apart from the sound "Short" and its header. "Orphan"
    // stands before any section, and the last line stops in the middle of a byte with no line end.
    WriteSettings("garbage line\r\n"
                  "\"Orphan\"=hex:01\r\n"
                  "[Software\\Lindow Harnel\\Tarrowmere]\r\n"
                  "\"Short\"=hex:00,00,80,3f,00,00\r\n"
                  "\"Broken\"=hex:0a,0b,zz,0c\r\n"
                  "\"NoEquals\" hex:01\r\n"
                  "\"Unterminated=hex:01\r\n"
                  "\"Word\"=dword:\r\n"
                  "\"Cut\"=hex:01,0");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kGameKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    LONG result = 0;
    EXPECT_EQ(Query(key, "Short", &result), std::vector<uint8_t>({0, 0, 0x80, 0x3f, 0, 0}));
    // Reading stops at the first bad pair: 0a and 0b are kept, and the valid 0c after zz is not
    // picked up.
    EXPECT_EQ(Query(key, "Broken", &result), std::vector<uint8_t>({0x0a, 0x0b}));
    // The single digit after the comma is not a whole byte and is dropped, which leaves 01.
    EXPECT_EQ(Query(key, "Cut", &result), std::vector<uint8_t>({1}));
    // These lines give no value at all, not an empty one. "Word" has a proper name but no digits
    // after dword:.
    for (const char* missing : {"Orphan", "NoEquals", "Unterminated", "Word"}) {
        Query(key, missing, &result);
        EXPECT_EQ(result, ERROR_FILE_NOT_FOUND) << missing;
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, UnreadableFileIsNotReplaced)
{
    // A folder, a named pipe or a link to a device where the file should be:
    // reads fail at once (a pipe would wait for a writer for ever, a device
    // never end) and nothing is written.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directories(path); }},
        {"a named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a link to a device", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. The parent folder is then made again, because mkfifo
        // and create_symlink do not create it.
        std::filesystem::remove_all(folder / "tarrowmere");
        std::filesystem::create_directories(folder / "tarrowmere");
        c.make(SettingsPath());
        // symlink_status looks at the link itself. Following it would report the device, and a
        // link replaced by something else could be missed.
        const std::filesystem::file_type type = std::filesystem::symlink_status(SettingsPath()).type();
        // Runs on another thread so that a call that blocks can be noticed after a time limit
        // instead of hanging the test.
        auto create = std::async(std::launch::async, [] {
            HKEY key = nullptr;
            const LONG status =
                RegCreateKeyExA(HKEY_CURRENT_USER, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            return std::make_pair(status, key);
        });
        // The future from std::async waits for its task when destroyed, so the test cannot just
        // fail and leave: the blocked call has to be released first.
        if (create.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the blocked open (and the read after it) go before failing:
            // a writer that comes and goes ends the pipe's data.
            do {
                // Opening for reading and writing without blocking does not wait for another end,
                // so this thread cannot get stuck as well. It fails on a folder, hence the check
                // before close.
                const int other = open(SettingsPath().c_str(), O_RDWR | O_NONBLOCK);
                if (other >= 0)
                    close(other);
            } while (create.wait_for(std::chrono::seconds(1)) != std::future_status::ready);
            ADD_FAILURE() << "the read waited for the other end of the pipe";
        }
        const auto [status, key] = create.get();
        EXPECT_EQ(status, ERROR_CANTREAD);
        EXPECT_EQ(key, nullptr);
        if (key != nullptr)
            RegCloseKey(key);
        EXPECT_EQ(std::filesystem::symlink_status(SettingsPath()).type(), type) << "left as it was";
    }
}

TEST_F(RegistryTest, FolderComesFromXdgConfigHomeOrHome)
{
    EXPECT_EQ(RegistryFilePath(), folder.path + "/tarrowmere/settings.reg");
    // HOME is moved into the test's folder before XDG_CONFIG_HOME becomes unusable, so the
    // fallback never reaches the user's real settings.
    setenv("HOME", folder.path.c_str(), 1);
    // An empty or relative value counts as not set, and the path falls back to .config under HOME.
    for (const char* unusable : {"", "relative/path"}) {
        setenv("XDG_CONFIG_HOME", unusable, 1);
        EXPECT_EQ(RegistryFilePath(), folder.path + "/.config/tarrowmere/settings.reg") << unusable;
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryFilePath(), folder.path + "/.config/tarrowmere/settings.reg");
    // Missing folders are created on the first write.
    HKEY key = CreateGameKey();
    // Creating the key is itself the first write: the file is there before any value is set and
    // before the key is closed.
    EXPECT_TRUE(std::filesystem::exists(folder / ".config/tarrowmere/settings.reg"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // With neither variable set there is no folder to use: the path is empty, and creating a key
    // fails instead of writing somewhere else.
    unsetenv("HOME");
    EXPECT_EQ(RegistryFilePath(), "");
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_CANTWRITE);
}
