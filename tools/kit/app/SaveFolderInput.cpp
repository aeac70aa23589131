// Saves made from a short description of their entries.
#include "tools/kit/app/SaveFolderInput.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/Archive/ArchiveFormat.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/StrUtil.h"

namespace kit {

namespace {

void Put(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Take(size_t n, const uint8_t** npOut)
    {
        if (size - at < n)
            return false;
        *npOut = data + at;
        at += n;
        return true;
    }
    bool Number(int bytes, uint32_t* npOut)
    {
        const uint8_t* p = nullptr;
        if (!Take(size_t(bytes), &p))
            return false;
        *npOut = 0;
        for (int i = 0; i < bytes; ++i)
            *npOut |= uint32_t(p[i]) << (8 * i);
        return true;
    }
    bool Text(size_t n, std::string* npOut)
    {
        const uint8_t* p = nullptr;
        if (!Take(n, &p))
            return false;
        npOut->assign(reinterpret_cast<const char*>(p), n);
        return true;
    }
};

std::string Numbered(const std::string& name, int number)
{
    std::string out;
    for (char c : name)
        out += c == '#' ? std::to_string(number) : std::string(1, c);
    return out;
}

std::string Widened(const std::string& text)
{
    std::string bytes("\xFF\xFE", 2);
    for (unsigned char c : text) {
        bytes += char(c);
        bytes += '\0';
    }
    return bytes;
}

bool SameName(const std::string& a, const std::string& b) { return StrCmpI(a.c_str(), b.c_str()) == 0; }

// Leaves out the entries of that name and those that share their data.
void RemoveEntries(std::vector<SaveEntry>& entries, const std::string& name)
{
    std::vector<int> moved(entries.size(), -1);
    std::vector<SaveEntry> kept;
    for (size_t i = 0; i < entries.size(); ++i) {
        SaveEntry& e = entries[i];
        if (SameName(e.name, name) || (e.shares >= 0 && moved[size_t(e.shares)] < 0))
            continue;
        if (e.shares >= 0)
            e.shares = moved[size_t(e.shares)];
        moved[i] = int(kept.size());
        kept.push_back(std::move(e));
    }
    entries.swap(kept);
}

} // namespace

std::string EncodeSaveInput(const std::vector<SaveInputRecord>& records)
{
    std::string out;
    for (const SaveInputRecord& r : records) {
        out += char(r.flags);
        Put(out, uint32_t(std::min<size_t>(r.name.size(), 255)), 1);
        out += r.name.substr(0, 255);
        Put(out, uint32_t(std::min<size_t>(r.data.size(), 65535)), 2);
        out += r.data.substr(0, 65535);
        if (r.flags & SaveInputRecord::kBase)
            Put(out, r.at, 4);
        if (r.flags & SaveInputRecord::kPad)
            Put(out, r.pad, 4);
        if (r.flags & SaveInputRecord::kCopies)
            Put(out, r.copies, 2);
    }
    return out;
}

std::vector<SaveInputRecord> DecodeSaveInput(const uint8_t* npData, size_t size)
{
    std::vector<SaveInputRecord> records;
    Reader in{npData, npData ? size : 0};
    for (;;) {
        SaveInputRecord r;
        uint32_t flags = 0, length = 0, number = 0;
        if (!in.Number(1, &flags) || !in.Number(1, &length) || !in.Text(length, &r.name) || !in.Number(2, &length) ||
            !in.Text(length, &r.data))
            break;
        r.flags = uint8_t(flags);
        if ((r.flags & SaveInputRecord::kBase) && !in.Number(4, &r.at))
            break;
        if ((r.flags & SaveInputRecord::kPad) && !in.Number(4, &r.pad))
            break;
        if ((r.flags & SaveInputRecord::kCopies) && !in.Number(2, &number))
            break;
        r.copies = uint16_t(number);
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<SaveEntry> ExpandSaveInput(const std::vector<SaveInputRecord>& records,
                                       const std::vector<std::pair<std::string, std::string>>& base,
                                       const SaveInputLimits& limits)
{
    std::vector<SaveEntry> out;
    size_t bytes = 0;
    const auto fits = [&](size_t more) { return out.size() < limits.maxEntries && more <= limits.maxBytes - bytes; };
    for (const SaveInputRecord& r : records) {
        if ((r.flags & SaveInputRecord::kBase) && r.name == "*") {
            for (const auto& [name, data] : base)
                if (fits(data.size())) {
                    out.push_back({name, data, -1});
                    bytes += data.size();
                }
            continue;
        }
        const std::string first = Numbered(r.name, 0);
        std::string data = (r.flags & SaveInputRecord::kText) ? Widened(r.data) : r.data;
        if (r.flags & SaveInputRecord::kBase) {
            // The entry as the records before made it, else the base save's.
            std::string into;
            bool made = false;
            for (size_t i = out.size(); i-- > 0 && !made;)
                if (SameName(out[i].name, first)) {
                    into = out[i].shares >= 0 ? out[size_t(out[i].shares)].data : out[i].data;
                    made = true;
                }
            for (size_t i = 0; i < base.size() && !made; ++i)
                if (SameName(base[i].first, first)) {
                    into = base[i].second;
                    made = true;
                }
            const size_t at = (r.flags & SaveInputRecord::kFromEnd) ? into.size() - std::min<size_t>(r.at, into.size())
                                                                    : size_t(r.at);
            if (at > limits.maxBytes || data.size() > limits.maxBytes - at ||
                ((r.flags & SaveInputRecord::kInsert) && into.size() > limits.maxBytes - data.size()))
                continue;
            if (r.flags & SaveInputRecord::kInsert) {
                if (into.size() < at)
                    into.resize(at);
                into.insert(at, data);
            } else {
                if (into.size() < at + data.size())
                    into.resize(at + data.size());
                std::copy(data.begin(), data.end(), into.begin() + ptrdiff_t(at));
            }
            data.swap(into);
        }
        if (r.flags & SaveInputRecord::kPad) {
            if (r.pad > limits.maxBytes || data.size() > limits.maxBytes - r.pad)
                continue;
            data.append(r.pad, '\0');
        }
        if (r.flags & SaveInputRecord::kReplace)
            RemoveEntries(out, first);
        if (!fits(data.size()))
            continue;
        const int owner = int(out.size());
        bytes += data.size();
        out.push_back({first, data, -1});
        const int copies = (r.flags & SaveInputRecord::kCopies) ? r.copies : 0;
        for (int c = 1; c <= copies; ++c) {
            const bool shared = (r.flags & SaveInputRecord::kShared) != 0;
            if (!fits(shared ? 0 : data.size()))
                break;
            out.push_back({Numbered(r.name, c), shared ? std::string() : data, shared ? owner : -1});
            if (!shared)
                bytes += data.size();
        }
    }
    return out;
}

bool PackSaveEntries(const std::string& path, const std::vector<SaveEntry>& entries, std::string* npError)
{
    const auto fail = [&](const std::string& why) {
        if (npError)
            *npError = why;
        return false;
    };
    HarnelArchive archive;
    if (archive.OpenArchive(path.c_str(), GENERIC_WRITE) != 0)
        return fail("cannot create " + path);
    // The entries in the order written (an entry the writer refuses, such
    // as one without a file name, is left out); an entry that shares is
    // written empty and pointed at its data afterwards.
    std::vector<int> written;
    std::vector<int> writtenAs(entries.size(), -1);
    bool sharing = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const SaveEntry& e = entries[i];
        HANDLE h = archive.OpenFile(e.name.c_str(), GENERIC_WRITE);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        const bool shares = e.shares >= 0 && writtenAs[size_t(e.shares)] >= 0;
        sharing |= shares;
        DWORD done = 0;
        const bool wrote =
            shares || e.data.empty() || (archive.WriteFile(h, e.data.data(), DWORD(e.data.size()), &done) &&
                                         done == e.data.size());
        if (!archive.CloseFile(h) || !wrote)
            return fail("cannot write " + e.name);
        writtenAs[i] = int(written.size());
        written.push_back(shares ? e.shares : -1);
    }
    archive.SortDirectory();
    if (!archive.CloseArchives())
        return fail("cannot close " + path);
    if (!sharing)
        return true;

    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto get = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(bytes[at + size_t(i)] ^ kArchiveScrambleValue)) << (8 * i);
        return v;
    };
    const size_t size = bytes.size();
    const size_t count = get(size - 16);
    const size_t dir = size - kArchiveTrailerSize - get(size - 8) - get(size - 12) - count * kArchiveDirEntrySize;
    if (count != written.size())
        return fail("the directory of " + path + " is not the one written");
    // The writer lays the entries' data down in the order written, so the
    // data offsets tell which directory entry is which.
    std::vector<size_t> order(count);
    for (size_t k = 0; k < count; ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return get(dir + a * kArchiveDirEntrySize + 16) < get(dir + b * kArchiveDirEntrySize + 16);
    });
    for (size_t k = 0; k < count; ++k) {
        if (written[k] < 0)
            continue;
        const size_t to = dir + order[k] * kArchiveDirEntrySize;
        const size_t from = dir + order[size_t(writtenAs[size_t(written[k])])] * kArchiveDirEntrySize;
        // Size, stored size, data offset and first block length.
        std::copy(bytes.begin() + ptrdiff_t(from + 8), bytes.begin() + ptrdiff_t(from + 22),
                  bytes.begin() + ptrdiff_t(to + 8));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return out ? true : fail("cannot write " + path);
}

} // namespace kit
