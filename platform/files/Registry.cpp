/*
 * Emulates a small set of registry calls on top of one text file. Create, open, query and set take
 * the process-wide lock, turn the HKEY into a base path with BasePath, and work on a Store that
 * Load has just parsed from disk. A change edits that Store and passes it to Save, which composes
 * the whole text again. No parsed data outlives a call: an open handle is a KeyHandle holding a
 * path, so the key is looked up again by name when it is used.
 */
#include "platform/files/Registry.h"

#include "platform/files/Files.h"
#include "platform/threads/Handle.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kFolderName = "tarrowmere";
constexpr const char* kFileName = "settings.reg";
constexpr uint32_t kKeyMagic = 0x5245474Bu; // "KGER"

// One named value with its raw bytes. A REG_DWORD is kept as four bytes, lowest first, so queries
// can copy the data out without looking at the type.
struct Value {
    std::string name;
    DWORD type = REG_BINARY;
    std::vector<uint8_t> data;
};

// Keys form a flat list rather than a tree: the full path is the identity, and a parent key has no
// link to the keys below it.
struct Key {
    std::string path; // below HKEY_CURRENT_USER, backslash separated, no outer separators
    std::vector<Value> values;
};

// Keys stay in file order, with new ones at the end. Adding a key can move the vector's storage,
// so a Key pointer from FindKey must not be used after a push_back.
struct Store {
    std::vector<Key> keys;
};

// What an HKEY other than a root points to. It holds the path instead of a Key pointer because the
// Store a key was found in is gone when the call returns.
struct KeyHandle {
    uint32_t magic;
    std::string path;
};

// Guards LiveHandles, the set of cleaned paths in Load, and the whole load, change and save
// sequence, so two threads of this process cannot overwrite each other's changes. The mutex is not
// recursive: the helpers here expect it to be held and must not take it again.
std::mutex& Lock()
{
    static std::mutex mutex;
    return mutex;
}

// Owns the KeyHandle objects that NewHandle allocates, until RegCloseKey erases and deletes them.
// Use it with Lock held.
std::set<KeyHandle*>& LiveHandles()
{
    static std::set<KeyHandle*> handles;
    return handles;
}

// Folds ASCII letters without consulting the locale, so name matching does not change with the
// user's language settings.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Joins a base path and a sub-key, dropping empty components. False for a
// name with a line break or a bracket that the file could not hold.
bool JoinPath(const std::string& base, const char* subKey, std::string* out)
{
    // Builds the result in a local copy, so *out is untouched on failure. Example: base "Software"
    // with subKey "/A\\\\B\\" gives "Software\\A\\B" in the same escaped notation, because empty
    // parts between separators are skipped.
    std::string path = base;
    std::string part;
    const char* text = subKey ? subKey : "";
    for (const char* p = text;; ++p) {
        char c = *p;
        // Key paths are written between brackets without any escaping, so these characters would
        // break the line apart when it is read back.
        if (c == '\r' || c == '\n' || c == '[' || c == ']')
            return false;
        // The terminating zero counts as a separator too, so the last component is flushed before
        // the loop ends.
        if (c == '\\' || c == '/' || c == 0) {
            if (!part.empty()) {
                if (!path.empty())
                    path += '\\';
                path += part;
                part.clear();
            }
            if (c == 0)
                break;
            continue;
        }
        part += c;
    }
    *out = path;
    return true;
}

// What a call does with the settings file: only read it, or change it.
enum class Access { kRead, kWrite };

// Base path of a root or an open key. The other roots hold nothing to read
// and refuse changes.
LONG BasePath(HKEY key, Access access, std::string* out)
{
    // The root maps to an empty path; JoinPath then adds no leading separator.
    if (key == HKEY_CURRENT_USER) {
        out->clear();
        return ERROR_SUCCESS;
    }
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT)
        return access == Access::kWrite ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    auto* handle = reinterpret_cast<KeyHandle*>(key);
    // The set lookup has to come first: it compares the pointer's value alone, so a closed or
    // made-up handle is rejected before its memory is read.
    if (!LiveHandles().count(handle) || handle->magic != kKeyMagic)
        return ERROR_INVALID_HANDLE;
    *out = handle->path;
    return ERROR_SUCCESS;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "hex:" list: two-digit bytes separated by commas; stops at the first item
// that is not a byte and keeps what came before.
void ParseHexList(const char* p, const char* end, std::vector<uint8_t>* out)
{
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        // A lone digit at the end is dropped: "0a,1" yields the single byte 0a.
        if (end - p < 2)
            return;
        int hi = HexDigit(p[0]);
        int lo = HexDigit(p[1]);
        if (hi < 0 || lo < 0)
            return;
        // Caps the list at the size RegSetValueExA accepts; bytes beyond it are left out and the
        // value keeps the first REGISTRY_MAX_VALUE_SIZE.
        if (out->size() >= REGISTRY_MAX_VALUE_SIZE)
            return;
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
        p += 2;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p == end)
            return;
        if (*p != ',')
            return;
        ++p;
    }
}

// Reads one line whose first character is the opening quote, which the caller has checked. On
// false the caller discards *value, which may already be partly filled.
bool ParseValueLine(const char* p, const char* end, Value* value)
{
    // "name"
    ++p; // opening quote
    std::string name;
    for (;;) {
        if (p >= end)
            return false;
        char c = *p++;
        if (c == '"')
            break;
        // A backslash makes the next character literal, whatever it is, which undoes AppendQuoted.
        // The name a"b is stored as "a\"b" and comes back unchanged.
        if (c == '\\') {
            if (p >= end)
                return false;
            c = *p++;
        }
        name += c;
    }
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p >= end || *p != '=')
        return false;
    ++p;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    value->name = name;
    value->data.clear();
    // Only the text is folded to lower case, so the prefixes passed in must be lower case
    // themselves.
    auto startsWith = [&](const char* prefix) {
        size_t n = std::strlen(prefix);
        if (static_cast<size_t>(end - p) < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (Lower(p[i]) != prefix[i])
                return false;
        return true;
    };
    if (startsWith("hex:")) {
        value->type = REG_BINARY;
        ParseHexList(p + 4, end, &value->data);
        return true;
    }
    if (startsWith("hex(")) {
        p += 4;
        DWORD type = 0;
        int digits = 0;
        // Eight hex digits fill 32 bits, so the limit keeps the type from overflowing. A ninth
        // digit then fails the check for ")" and the line is skipped.
        while (p < end && HexDigit(*p) >= 0 && digits < 8) {
            type = type * 16 + static_cast<DWORD>(HexDigit(*p));
            ++p;
            ++digits;
        }
        if (digits == 0 || end - p < 2 || p[0] != ')' || p[1] != ':')
            return false;
        value->type = type;
        ParseHexList(p + 2, end, &value->data);
        return true;
    }
    if (startsWith("dword:")) {
        p += 6;
        uint32_t number = 0;
        int digits = 0;
        while (p < end && HexDigit(*p) >= 0 && digits < 8) {
            number = number * 16 + static_cast<uint32_t>(HexDigit(*p));
            ++p;
            ++digits;
        }
        if (digits == 0)
            return false;
        value->type = REG_DWORD;
        // Stores the lowest byte first, whatever the machine's byte order: dword:0000002a becomes
        // 2a, 00, 00, 00.
        for (int i = 0; i < 4; ++i)
            value->data.push_back(static_cast<uint8_t>(number >> (8 * i)));
        return true;
    }
    return false;
}

// Returns a pointer into the store, or null. It is valid until the list of keys changes.
Key* FindKey(Store& store, const std::string& path)
{
    for (auto& key : store.keys)
        if (SameName(key.path, path))
            return &key;
    return nullptr;
}

Value* FindValue(Key& key, const std::string& name)
{
    for (auto& value : key.values)
        if (SameName(value.name, name))
            return &value;
    return nullptr;
}

// Adds the text's keys and values to the store and skips what it cannot read. Comments and skipped
// lines leave no trace in the Store, so they are absent from the text that a later Save writes.
void Parse(const std::string& text, Store* store)
{
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        const char* p = text.data() + pos;
        const char* end = text.data() + eol;
        pos = eol + 1;
        if (end > p && end[-1] == '\r')
            --end;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p == end || *p == ';' || *p == '#')
            continue;
        if (*p == '[') {
            // Searches backwards for the last closing bracket, so text after it is ignored. An
            // earlier bracket stays inside the name, which JoinPath then refuses.
            const char* close = end;
            while (close > p && *(close - 1) != ']')
                --close;
            // Cleared before the header is checked, so values under an unreadable header are
            // dropped instead of landing in the previous key.
            current = nullptr;
            if (close == p)
                continue; // no closing bracket: the values below belong nowhere
            std::string inner(p + 1, close - 1);
            std::string path;
            if (!JoinPath("", inner.c_str(), &path))
                continue;
            // A key that appears twice is merged: the second section continues the first one's
            // values.
            current = FindKey(*store, path);
            if (!current) {
                store->keys.push_back(Key{path, {}});
                current = &store->keys.back();
            }
            continue;
        }
        if (*p == '"' && current) {
            Value value;
            if (!ParseValueLine(p, end, &value))
                continue;
            // For a repeated name the later line wins, taking the earlier one's place in the list
            // along with its own spelling of the name.
            if (Value* existing = FindValue(*current, value.name))
                *existing = std::move(value);
            else
                current->values.push_back(std::move(value));
        }
    }
}

// Gives the folder without creating it, or an empty string when neither variable holds an absolute
// path. The environment is read anew on each call.
std::string ConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/" + kFolderName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/" + kFolderName;
    return std::string();
}

// Reads the store. A missing file is an empty store; a file that exists but
// cannot be read whole (or is too large, or is no regular file: a pipe would
// block the game, a device never end) is an error, so that nothing replaces
// it. Without a configuration folder there is nothing to read, and nowhere to
// write.
LONG Load(Access access, Store* store)
{
    std::string path = RegistryFilePath();
    if (path.empty())
        return access == Access::kWrite ? ERROR_CANTWRITE : ERROR_FILE_NOT_FOUND;
    // The first use of the file in a process: what writes that never
    // finished (their process was killed) left beside it goes.
    static std::set<std::string> cleaned;
    // The set is keyed by path because the environment, and with it the file, can change while the
    // process runs. insert reports true for a new path, so the cleanup runs once for each.
    if (cleaned.insert(path).second)
        RemoveStaleSystemFileCopies(path);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A file that does not exist yet counts as success with an empty store; this is how the
        // first RegCreateKeyExA gets to write one.
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? static_cast<LONG>(ERROR_SUCCESS)
                                                                                : ERROR_CANTREAD;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > REGISTRY_MAX_FILE_SIZE) {
        CloseHandle(file);
        return ERROR_CANTREAD;
    }
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    // An empty file needs no read, and got stays 0.
    const bool read = text.empty() || ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, nullptr);
    CloseHandle(file);
    if (!read)
        return ERROR_CANTREAD;
    // Fewer bytes may arrive than the size promised, for instance when the file shrank in between;
    // the zero padding must not reach Parse.
    text.resize(got);
    Parse(text, store);
    return ERROR_SUCCESS;
}

// Escapes the two characters that ParseValueLine treats specially. Line breaks are not handled
// here; RegSetValueExA refuses names that contain them.
void AppendQuoted(std::string& out, const std::string& name)
{
    out += '"';
    for (char c : name) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Produces text that Parse reads back into the same keys, types and bytes.
std::string Compose(const Store& store)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "; Tarrowmere settings, written by the game.\n";
    for (const auto& key : store.keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& value : key.values) {
            AppendQuoted(out, value.name);
            out += '=';
            // The short form needs exactly four bytes. A REG_DWORD of another length is written as
            // "hex(4):" with its bytes, so its size survives.
            if (value.type == REG_DWORD && value.data.size() == 4) {
                uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                  (static_cast<uint32_t>(value.data[3]) << 24);
                char buffer[16];
                std::snprintf(buffer, sizeof(buffer), "dword:%08x", number);
                out += buffer;
            } else {
                if (value.type == REG_BINARY) {
                    out += "hex:";
                } else {
                    char buffer[24];
                    std::snprintf(buffer, sizeof(buffer), "hex(%x):", static_cast<unsigned>(value.type));
                    out += buffer;
                }
                for (size_t i = 0; i < value.data.size(); ++i) {
                    if (i)
                        out += ',';
                    out += digits[value.data[i] >> 4];
                    out += digits[value.data[i] & 15];
                }
            }
            out += '\n';
        }
    }
    return out;
}

// Creates the missing folders from the top down. For "/a/b" the prefixes are "" (skipped), "/a"
// and "/a/b". New folders get mode 0700, which shuts out other users.
bool MakeFolders(const std::string& folder)
{
    std::string partial;
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    struct stat info{};
    // mkdir also answers EEXIST when a plain file has the name, so the final path is checked to be
    // a folder.
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes the store whole: to a new file beside the settings file, renamed
// over the old one (WriteWholeSystemFile).
LONG Save(const Store& store)
{
    std::string folder = ConfigFolder();
    if (folder.empty() || !MakeFolders(folder))
        return ERROR_CANTWRITE;
    const std::string text = Compose(store);
    return WriteWholeSystemFile(folder + "/" + kFileName, text.data(), text.size(), 0600) ? ERROR_SUCCESS
                                                                                           : ERROR_CANTWRITE;
}

// The caller holds Lock, and the handle stays allocated until RegCloseKey is called for it.
HKEY NewHandle(const std::string& path)
{
    auto* handle = new KeyHandle{kKeyMagic, path};
    LiveHandles().insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

} // namespace

std::string RegistryFilePath()
{
    std::string folder = ConfigFolder();
    return folder.empty() ? folder : folder + "/" + kFileName;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> guard(Lock());
    std::string base;
    if (LONG status = BasePath(key, Access::kWrite, &base); status != ERROR_SUCCESS)
        return status;
    std::string path;
    if (!JoinPath(base, subKey, &path))
        return ERROR_INVALID_PARAMETER;
    bool created = false;
    // An empty path is the root itself, which needs no entry in the file; it is reported as an
    // existing key.
    if (!path.empty()) {
        Store store;
        if (LONG loaded = Load(Access::kWrite, &store); loaded != ERROR_SUCCESS)
            return loaded;
        // The file is written only when the key is new, so creating an existing key leaves it
        // unchanged.
        if (!FindKey(store, path)) {
            store.keys.push_back(Key{path, {}});
            LONG saved = Save(store);
            if (saved != ERROR_SUCCESS)
                return saved;
            created = true;
        }
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(path);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> guard(Lock());
    std::string base;
    if (LONG status = BasePath(key, Access::kRead, &base); status != ERROR_SUCCESS)
        return status;
    std::string path;
    // A name the file could not hold cannot be there either, so the answer is "not found" rather
    // than a bad parameter.
    if (!JoinPath(base, subKey, &path))
        return ERROR_FILE_NOT_FOUND;
    if (!path.empty()) {
        Store store;
        if (LONG loaded = Load(Access::kRead, &store); loaded != ERROR_SUCCESS)
            return loaded;
        if (!FindKey(store, path))
            return ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandle(path);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    // The roots are fixed constants with no KeyHandle behind them, so there is nothing to free.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(Lock());
    auto* handle = reinterpret_cast<KeyHandle*>(key);
    auto it = LiveHandles().find(handle);
    if (it == LiveHandles().end())
        return ERROR_INVALID_HANDLE;
    // Leaves the set before the memory is freed, so a second close of this handle finds no entry
    // for it and gets ERROR_INVALID_HANDLE.
    LiveHandles().erase(it);
    handle->magic = 0;
    delete handle;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    std::string base;
    if (LONG status = BasePath(key, Access::kRead, &base); status != ERROR_SUCCESS)
        return status;
    Store store;
    if (LONG loaded = Load(Access::kRead, &store); loaded != ERROR_SUCCESS)
        return loaded;
    Key* found = FindKey(store, base);
    // A null name means the value with the empty name.
    Value* value = found ? FindValue(*found, valueName ? valueName : "") : nullptr;
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    // Set before the room is checked, so the caller learns the type even with ERROR_MORE_DATA.
    if (type)
        *type = value->type;
    const DWORD needed = static_cast<DWORD>(value->data.size());
    if (data) {
        // Reports the size needed so the caller can retry: a 5-byte value with room for 4 sets
        // *size to 5 and copies nothing. Passing null data with a size pointer asks for the size
        // alone and succeeds.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed)
            std::memcpy(data, value->data.data(), needed);
    }
    if (size)
        *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    // Null data is accepted together with size 0, which stores an empty value.
    if (size > REGISTRY_MAX_VALUE_SIZE || (size && !data))
        return ERROR_INVALID_PARAMETER;
    std::string name = valueName ? valueName : "";
    if (name.find_first_of("\r\n") != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    std::string base;
    if (LONG status = BasePath(key, Access::kWrite, &base); status != ERROR_SUCCESS)
        return status;
    Store store;
    if (LONG loaded = Load(Access::kWrite, &store); loaded != ERROR_SUCCESS)
        return loaded;
    // Values set directly on HKEY_CURRENT_USER have an empty base path. They go under a "[]"
    // header, which Parse reads back as the same empty path.
    Key* target = FindKey(store, base);
    if (!target) {
        // The key was removed from the file behind our back: bring it back.
        store.keys.push_back(Key{base, {}});
        target = &store.keys.back();
    }
    Value value{name, type, std::vector<uint8_t>(data, data + size)};
    if (Value* existing = FindValue(*target, name)) {
        existing->type = type; // the stored name keeps its letter case
        existing->data = std::move(value.data);
    } else
        target->values.push_back(std::move(value));
    // The change exists only in this call's Store until Save succeeds; its result is the caller's
    // answer.
    return Save(store);
}
