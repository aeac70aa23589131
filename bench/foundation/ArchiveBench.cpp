// Archive throughput and lookup benchmarks.
//
//  ReadAllEntries/compressible:0|1: every entry of a large archive of mixed
//    1 KB - 2 MB entries (random data, so stored blocks; or text-like data,
//    so compressed blocks) read whole through LHFS, and the same bytes read as
//    loose files, in one run. Each iteration is one round of both, the side
//    going first alternating; archive_MBps and loose_MBps come from each
//    side's best round, ratio is archive_MBps / loose_MBps and ratio_median
//    the median of the rounds' own ratios. An untimed first pass checks that
//    both ways give the same bytes.
//  DecompressBlocks: the block decompressor on 64 blocks of mixed data
//    (text-like and 32-bit pictures), beside LZ4 and zlib decoding the same
//    blocks compressed their own way. The three take turns within every
//    iteration (the order rotates), each timed by the thread's processor
//    time, so all figures come from one run under the same load: output MB/s
//    of each and the ratios to the block decoder.
//  DecompressDemoArchives: the block decoder on every compressed block of
//    the demo data set's archives, beside LZ4 decoding the same bytes.
//  MountAndLookup: 20 archives of 5,000 entries mounted into one directory,
//    then 100,000 random paths looked up (lookups per second; mount_ms).
// A summary of these figures is printed after the table.
//
// The data lives in a temporary folder made at the first use; its size is
// TM_BENCH_ARCHIVE_MB megabytes (default 200). TM_BENCH_ROUNDS sets the rounds
// of ReadAllEntries (default 5). The archive is copied in one piece after it
// was written (see Data()); TM_BENCH_ARCHIVE_AS_WRITTEN=1 reads it as the
// engine's writer left it instead.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <lz4.h>
#include <zlib.h>

#include "bench/BenchClock.h"
#include "foundation/Archive/ArchiveFormat.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/LHFS.h"
#include "platform/files/Files.h"
#include "tools/kit/demo/DemoData.h"

namespace {

namespace fs = std::filesystem;

// Temporary folders made here are removed at exit.
std::string MakeTempFolder()
{
    static std::vector<std::string> made;
    char pattern[] = "/tmp/tm_archive_bench_XXXXXX";
    std::string folder = mkdtemp(pattern);
    if (made.empty())
        std::atexit([] {
            std::error_code ec;
            for (const std::string& f : made)
                fs::remove_all(f, ec);
        });
    made.push_back(folder);
    return folder;
}

std::string MakeEntryData(std::mt19937& rng, size_t size, bool compressible)
{
    std::string s(size, '\0');
    if (!compressible)
    {
        for (size_t i = 0; i < size; i += 4)
        {
            uint32_t v = rng();
            for (size_t k = 0; k < 4 && i + k < size; ++k)
                s[i + k] = static_cast<char>(v >> (8 * k));
        }
        return s;
    }
    // Text-like: words from a small vocabulary, with numbers and runs.
    static const char* words[] = {"sword ", "shield ", "potion ", "goblin ", "<item ", "name=\"", "\"/>\r\n",
                                  "damage ", "armour ", "level ", "quest ", "gold ", "                "};
    size_t at = 0;
    while (at < size)
    {
        uint32_t r = rng();
        std::string piece = (r & 7) == 0 ? std::to_string(r >> 8) + " " : words[(r >> 3) % 13];
        for (char c : piece)
        {
            if (at >= size)
                break;
            s[at++] = c;
        }
    }
    return s;
}

// A 32-bit picture as sprite sheets hold them: shaded shapes with a little
// noise on a transparent surround, rows of 128 pixels.
std::string MakePictureData(std::mt19937& rng, size_t size)
{
    std::string s(size, '\0');
    constexpr int kWidth = 128;
    const int cx = int(rng() % kWidth), cy = int(rng() % 64), r = 20 + int(rng() % 40);
    const uint32_t base = rng() & 0x00FFFFFFu;
    for (size_t i = 0; i + 4 <= size; i += 4)
    {
        const int x = int(i / 4) % kWidth, y = int(i / 4) / kWidth;
        const int dx = x - cx, dy = y % 128 - cy;
        uint32_t pixel = 0;
        if (dx * dx + dy * dy < r * r)
        {
            const uint32_t shade = uint32_t(128 + dx + dy) & 0xFF;
            const uint32_t noise = rng() & 3;
            pixel = 0xFF000000u | ((base + (shade << 16) + (shade << 8) + shade + noise) & 0x00FFFFFFu);
        }
        std::memcpy(&s[i], &pixel, 4);
    }
    return s;
}

struct BigData
{
    std::string folder;
    std::vector<std::string> stored, compressible;  // entry paths (with backslashes, loose files alike)
    uint64_t storedBytes = 0, compressibleBytes = 0;
};

void WriteLoose(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

void CopyInOnePiece(const std::string& path)
{
    std::string data;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return;
        std::fseek(f, 0, SEEK_END);
        data.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        const bool read = std::fread(data.data(), 1, data.size(), f) == data.size();
        std::fclose(f);
        if (!read)
            return;
    }
    const std::string copy = path + ".copy";
    WriteLoose(copy, data);
    fs::rename(copy, path);
}

const BigData& Data()
{
    static BigData data = [] {
        BigData d;
        const char* mbText = std::getenv("TM_BENCH_ARCHIVE_MB");
        const uint64_t total = uint64_t(mbText ? std::atoi(mbText) : 200) << 20;
        d.folder = MakeTempFolder();
        std::mt19937 rng(1234);
        HarnelArchive archive;
        const std::string archivePath = d.folder + "/bench.dat";
        archive.OpenArchive(archivePath.c_str(), GENERIC_WRITE);
        uint64_t written = 0;
        for (int i = 0; written < total; ++i)
        {
            // Log-uniform sizes from 1 KB to 2 MB.
            double f = std::uniform_real_distribution<double>(0.0, 11.0)(rng);
            size_t size = static_cast<size_t>(1024.0 * std::pow(2.0, f));
            bool compressible = (i % 2) == 0;
            std::string content = MakeEntryData(rng, size, compressible);
            std::string name = (compressible ? "text\\" : "noise\\") + std::string("e") + std::to_string(i) + ".bin";
            HANDLE h = archive.OpenFile(name.c_str(), GENERIC_WRITE);
            DWORD n = 0;
            archive.WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n);
            archive.CloseFile(h);
            std::string loose = d.folder + "/loose/" + name;
            std::replace(loose.begin(), loose.end(), '\\', '/');
            WriteLoose(loose, content);
            (compressible ? d.compressible : d.stored).push_back(name);
            (compressible ? d.compressibleBytes : d.storedBytes) += size;
            written += size;
        }
        archive.SortDirectory();
        archive.CloseArchives();
        // The archive is then copied in one piece, as an installer would: the
        // page cache of a file depends on the sizes of the writes that made it
        // (the engine writes an archive block by block; each loose file is
        // written whole), and reading a file cached in many small pieces costs
        // the system far more. Both sides are read from a cache laid out alike.
        if (!std::getenv("TM_BENCH_ARCHIVE_AS_WRITTEN"))
            CopyInOnePiece(archivePath);
        // Let the new files reach the disk now rather than during the timed reads.
        ::sync();
        return d;
    }();
    return data;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The figures the runs below measure, printed together once every benchmark
// has run.
struct Summary
{
    struct Read
    {
        bool measured = false;
        int rounds = 0;
        double archiveMBps = 0, looseMBps = 0, ratioMedian = 0;
    } read[2];  // [0] stored blocks, [1] compressed blocks
    double decompressMBps = 0, lz4MBps = 0, zlibMBps = 0;
    double lookupsPerSecond = 0, mountMs = 0;
    size_t lookupEntries = 0;

    static void Print()
    {
        const Summary& s = Get();
        std::printf("\nArchive summary\n");
        static const char* kinds[2] = {"stored blocks    ", "compressed blocks"};
        for (int k = 0; k < 2; ++k)
        {
            const Read& r = s.read[k];
            if (!r.measured)
                continue;
            std::printf("  read every entry, %s: LHFS %8.0f MB/s, loose files %8.0f MB/s, ratio %.2f "
                        "(median of %d rounds %.2f)%s\n",
                        kinds[k], r.archiveMBps, r.looseMBps, r.archiveMBps / r.looseMBps, r.rounds, r.ratioMedian,
                        k == 0 ? ", aim >= 0.70" : "");
        }
        if (s.decompressMBps > 0)
            std::printf("  block decoding, mixed text and pictures: %.0f MB/s of output; LZ4 %.0f MB/s, zlib %.0f "
                        "MB/s on the same blocks: %.2f of LZ4 (aim >= 0.5), %.2f times zlib\n",
                        s.decompressMBps, s.lz4MBps, s.zlibMBps, s.decompressMBps / s.lz4MBps,
                        s.decompressMBps / s.zlibMBps);
        if (s.lookupsPerSecond > 0)
            std::printf("  path lookups over %zu mounted entries: %.0f per second (mounting took %.0f ms)\n",
                        s.lookupEntries, s.lookupsPerSecond, s.mountMs);
        std::fflush(stdout);
    }

    static Summary& Get()
    {
        static Summary summary;
        static const bool registered = (std::atexit(Print), true);
        (void)registered;
        return summary;
    }
};

int RoundsFromEnvironment()
{
    const char* text = std::getenv("TM_BENCH_ROUNDS");
    int rounds = text ? std::atoi(text) : 5;
    return std::max(rounds, 1);
}

// Reads every named file whole into the buffer, through LHFS or as a loose
// file; false when a file is missing or delivers fewer bytes than its size.
bool ReadThroughLHFS(const std::vector<std::string>& names, std::vector<char>& buffer)
{
    bool ok = true;
    for (const std::string& name : names)
    {
        HANDLE h = LHFS::CreateFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN);
        DWORD size = LHFS::GetFileSize(h);
        DWORD got = 0;
        ok = LHFS::ReadFile(h, buffer.data(), size, &got) && got == size && ok;
        LHFS::CloseHandle(h);
        benchmark::DoNotOptimize(buffer.data());
    }
    return ok;
}

bool ReadLoose(const std::vector<std::string>& names, std::vector<char>& buffer)
{
    bool ok = true;
    for (const std::string& name : names)
    {
        std::string path = "loose\\" + name;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        DWORD size = GetFileSize(h, nullptr);
        DWORD got = 0;
        ok = ReadFile(h, buffer.data(), size, &got, nullptr) && got == size && ok;
        CloseHandle(h);
        benchmark::DoNotOptimize(buffer.data());
    }
    return ok;
}

// Reads every entry both ways and compares the bytes.
bool SameBytesBothWays(const std::vector<std::string>& names)
{
    std::vector<char> a(3 << 20), b(3 << 20);
    for (const std::string& name : names)
    {
        HANDLE h = LHFS::CreateFile(name.c_str(), GENERIC_READ);
        DWORD size = LHFS::GetFileSize(h);
        DWORD got = 0;
        bool ok = size < a.size() && LHFS::ReadFile(h, a.data(), size, &got) && got == size;
        LHFS::CloseHandle(h);
        std::string path = "loose\\" + name;
        h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD got2 = 0;
        ok = ok && ReadFile(h, b.data(), size, &got2, nullptr) && got2 == size;
        CloseHandle(h);
        if (!ok || std::memcmp(a.data(), b.data(), size) != 0)
            return false;
    }
    return true;
}

void BM_ReadAllEntries(benchmark::State& state)
{
    const BigData& d = Data();
    const bool compressible = state.range(0) != 0;
    const std::vector<std::string>& names = compressible ? d.compressible : d.stored;
    const uint64_t bytes = compressible ? d.compressibleBytes : d.storedBytes;
    const fs::path previous = fs::current_path();
    fs::current_path(d.folder);
    LHFS::Open();
    std::vector<char> buffer(3 << 20);
    // An untimed pass that also checks the archive gives the loose files' bytes.
    if (!SameBytesBothWays(names))
        state.SkipWithError("the archive and the loose files differ");
    std::vector<double> archiveTimes, looseTimes;
    bool ok = true;
    for (auto _ : state)
    {
        // The side that goes first alternates, so neither always follows the other.
        const bool archiveFirst = archiveTimes.size() % 2 == 0;
        double archiveTime = 0, looseTime = 0;
        for (int side = 0; side < 2; ++side)
        {
            auto start = std::chrono::steady_clock::now();
            if ((side == 0) == archiveFirst)
            {
                ok = ReadThroughLHFS(names, buffer) && ok;
                archiveTime = Seconds(start);
            }
            else
            {
                ok = ReadLoose(names, buffer) && ok;
                looseTime = Seconds(start);
            }
        }
        archiveTimes.push_back(archiveTime);
        looseTimes.push_back(looseTime);
    }
    LHFS::Close();
    fs::current_path(previous);
    if (!ok)
        state.SkipWithError("a read failed");
    if (archiveTimes.empty())
        return;
    // Best round of each side: the machine may be busy with other work.
    const double mb = double(bytes) / (1 << 20);
    const double archiveBest = *std::min_element(archiveTimes.begin(), archiveTimes.end());
    const double looseBest = *std::min_element(looseTimes.begin(), looseTimes.end());
    std::vector<double> ratios;
    for (size_t i = 0; i < archiveTimes.size(); ++i)
        ratios.push_back(looseTimes[i] / archiveTimes[i]);
    std::sort(ratios.begin(), ratios.end());
    Summary::Read& r = Summary::Get().read[compressible ? 1 : 0];
    r.measured = true;
    r.rounds = static_cast<int>(ratios.size());
    r.archiveMBps = mb / archiveBest;
    r.looseMBps = mb / looseBest;
    r.ratioMedian = ratios[ratios.size() / 2];
    state.counters["entries"] = static_cast<double>(names.size());
    state.counters["MB"] = mb;
    state.counters["archive_MBps"] = r.archiveMBps;
    state.counters["loose_MBps"] = r.looseMBps;
    state.counters["ratio"] = r.archiveMBps / r.looseMBps;
    state.counters["ratio_median"] = r.ratioMedian;
}
BENCHMARK(BM_ReadAllEntries)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("compressible")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(RoundsFromEnvironment());

void BM_DecompressBlocks(benchmark::State& state)
{
    struct Block
    {
        std::string input;
        std::vector<BYTE> ours;
        std::vector<char> lz4;
        std::vector<Bytef> zlib;
    };
    std::mt19937 rng(99);
    std::vector<Block> blocks(64);
    uint64_t inputBytes = 0, oursBytes = 0, lz4Bytes = 0, zlibBytes = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        Block& b = blocks[i];
        b.input = i % 2 == 0 ? MakeEntryData(rng, kArchiveBlockCapacity, true)
                             : MakePictureData(rng, kArchiveBlockCapacity);
        const int n = static_cast<int>(b.input.size());
        b.ours.resize(kArchiveBlockBufferSize);
        b.ours.resize(HarnelArchive::CompressBytes(reinterpret_cast<const BYTE*>(b.input.data()), n, b.ours.data()));
        b.lz4.resize(size_t(LZ4_compressBound(n)));
        b.lz4.resize(size_t(LZ4_compress_default(b.input.data(), b.lz4.data(), n, int(b.lz4.size()))));
        uLongf zn = compressBound(uLong(n));
        b.zlib.resize(zn);
        compress2(b.zlib.data(), &zn, reinterpret_cast<const Bytef*>(b.input.data()), uLong(n), Z_DEFAULT_COMPRESSION);
        b.zlib.resize(zn);
        inputBytes += b.input.size();
        oursBytes += b.ours.size();
        lz4Bytes += b.lz4.size();
        zlibBytes += b.zlib.size();
    }
    std::vector<BYTE> out(kArchiveBlockBufferSize);
    z_stream zs{};
    inflateInit(&zs);
    auto decodeOurs = [&](const Block& b) {
        return HarnelArchive::DecompressBlock(out.data(), b.ours.data(), static_cast<DWORD>(b.ours.size()));
    };
    auto decodeLz4 = [&](const Block& b) {
        return LZ4_decompress_safe(b.lz4.data(), reinterpret_cast<char*>(out.data()), int(b.lz4.size()),
                                   int(out.size()));
    };
    auto decodeZlib = [&](const Block& b) {
        inflateReset(&zs);
        zs.next_in = const_cast<Bytef*>(b.zlib.data());
        zs.avail_in = uInt(b.zlib.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        return inflate(&zs, Z_FINISH) == Z_STREAM_END ? int(zs.total_out) : -1;
    };
    // Every decoder must give the input back before anything is timed.
    for (const Block& b : blocks)
    {
        const size_t n = b.input.size();
        const bool same = decodeOurs(b) == n && std::memcmp(out.data(), b.input.data(), n) == 0 &&
                          size_t(decodeLz4(b)) == n && std::memcmp(out.data(), b.input.data(), n) == 0 &&
                          size_t(decodeZlib(b)) == n && std::memcmp(out.data(), b.input.data(), n) == 0;
        if (!same)
        {
            state.SkipWithError("a decoder did not give the input back");
            inflateEnd(&zs);
            return;
        }
    }
    double seconds[3] = {0, 0, 0};
    int64_t rounds = 0;
    for (auto _ : state)
    {
        for (int turn = 0; turn < 3; ++turn)
        {
            const int which = int((rounds + turn) % 3);
            const double start = ThreadSeconds();
            int64_t produced = 0;
            for (const Block& b : blocks)
            {
                produced += which == 0 ? decodeOurs(b) : which == 1 ? decodeLz4(b) : decodeZlib(b);
                benchmark::DoNotOptimize(out.data());
            }
            benchmark::DoNotOptimize(produced);
            seconds[which] += ThreadSeconds() - start;
        }
        ++rounds;
    }
    inflateEnd(&zs);
    const double mb = double(inputBytes) * double(rounds) / (1 << 20);
    const double ours = mb / seconds[0], lz4 = mb / seconds[1], zlib = mb / seconds[2];
    state.SetBytesProcessed(static_cast<int64_t>(inputBytes) * rounds * 3);
    state.counters["ours_MBps"] = ours;
    state.counters["lz4_MBps"] = lz4;
    state.counters["zlib_MBps"] = zlib;
    state.counters["of_lz4"] = ours / lz4;
    state.counters["of_zlib"] = ours / zlib;
    state.counters["stored_ours"] = double(oursBytes) / double(inputBytes);
    state.counters["stored_lz4"] = double(lz4Bytes) / double(inputBytes);
    state.counters["stored_zlib"] = double(zlibBytes) / double(inputBytes);
    Summary& summary = Summary::Get();
    summary.decompressMBps = ours;
    summary.lz4MBps = lz4;
    summary.zlibMBps = zlib;
}
BENCHMARK(BM_DecompressBlocks)->Unit(benchmark::kMillisecond);

// The block decoder on the project's own archives: every compressed block
// of the demo data set's archives (written by the demo's writer into a
// scratch folder), beside LZ4 decoding the same blocks' bytes compressed its
// own way, in turns (thread processor time). "of_lz4" is the ratio of the
// whole run; the min/median/max of the rounds' ratios are beside it.
void BM_DecompressDemoArchives(benchmark::State& state)
{
    char pattern[] = "/tmp/tm_bench_demo_archives_XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "";
    std::string error;
    if (folder.empty() || !demo::WriteDemoData(folder, &error)) {
        state.SkipWithError(("the demo data could not be written: " + error).c_str());
        return;
    }
    struct Block {
        std::vector<BYTE> stored;
        std::vector<char> lz4;
        size_t size = 0;
    };
    std::vector<Block> blocks;
    std::vector<BYTE> out(kArchiveBlockBufferSize);
    uint64_t rawBytes = 0;
    for (const auto& file : fs::directory_iterator(folder)) {
        if (file.path().extension() != ".dat")
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < kArchiveHeaderSize + kArchiveTrailerSize)
            continue;
        ScrambleBytes(bytes.data() + kArchiveHeaderSize, bytes.size() - kArchiveHeaderSize);
        // The entries' blocks end where the directory starts (the trailer
        // gives its size); each entry's blocks end with a zero length.
        auto u32 = [&](size_t at) {
            return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24;
        };
        const size_t trailer = bytes.size() - kArchiveTrailerSize;
        const uint64_t directory = uint64_t(u32(trailer)) * kArchiveDirEntrySize + u32(trailer + 4) + u32(trailer + 8);
        if (directory > trailer - kArchiveHeaderSize)
            continue;
        const size_t end = trailer - size_t(directory);
        for (size_t at = kArchiveHeaderSize; at + 2 <= end;) {
            const size_t length = size_t(bytes[at]) | size_t(bytes[at + 1]) << 8;
            at += 2;
            if (length == 0)
                continue;
            if (at + length > end)
                break;
            Block b;
            b.stored.assign(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + length));
            at += length;
            if (b.stored[0] == kBlockTagRaw)
                continue; // stored as they are: a copy either way
            const WORD n = HarnelArchive::DecompressBlock(out.data(), b.stored.data(), DWORD(b.stored.size()));
            if (n == kBlockCorrupt)
                break;
            b.size = n;
            b.lz4.resize(size_t(LZ4_compressBound(n)));
            b.lz4.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(out.data()), b.lz4.data(), n,
                                                     int(b.lz4.size()))));
            rawBytes += n;
            blocks.push_back(std::move(b));
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (blocks.empty()) {
        state.SkipWithError("the demo's archives hold no compressed block");
        return;
    }
    double seconds[2] = {0, 0};
    std::vector<double> ratios;
    int64_t rounds = 0;
    for (auto _ : state) {
        double round[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const int which = int((rounds + turn) % 2);
            const double start = ThreadSeconds();
            int64_t produced = 0;
            for (const Block& b : blocks) {
                produced += which == 0 ? HarnelArchive::DecompressBlock(out.data(), b.stored.data(),
                                                                        DWORD(b.stored.size()))
                                       : LZ4_decompress_safe(b.lz4.data(), reinterpret_cast<char*>(out.data()),
                                                             int(b.lz4.size()), int(out.size()));
                benchmark::DoNotOptimize(out.data());
            }
            benchmark::DoNotOptimize(produced);
            round[which] = ThreadSeconds() - start;
            seconds[which] += round[which];
        }
        ratios.push_back(round[1] / round[0]);
        ++rounds;
    }
    std::sort(ratios.begin(), ratios.end());
    const double mb = double(rawBytes) * double(rounds) / (1 << 20);
    state.counters["blocks"] = double(blocks.size());
    state.counters["MB"] = double(rawBytes) / (1 << 20);
    state.counters["ours_MBps"] = mb / seconds[0];
    state.counters["lz4_MBps"] = mb / seconds[1];
    state.counters["of_lz4"] = seconds[1] / seconds[0];
    state.counters["of_lz4_min"] = ratios.front();
    state.counters["of_lz4_median"] = ratios[ratios.size() / 2];
    state.counters["of_lz4_max"] = ratios.back();
}
BENCHMARK(BM_DecompressDemoArchives)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CompressBlocks(benchmark::State& state)
{
    std::mt19937 rng(98);
    std::string input = MakeEntryData(rng, kArchiveBlockCapacity, true);
    std::vector<BYTE> stored(kArchiveBlockBufferSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(HarnelArchive::CompressBytes(reinterpret_cast<const BYTE*>(input.data()),
                                                              kArchiveBlockCapacity, stored.data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kArchiveBlockCapacity);
}
BENCHMARK(BM_CompressBlocks);

void BM_MountAndLookup(benchmark::State& state)
{
    static std::string folder;
    static std::vector<std::string> paths;
    if (folder.empty())
    {
        folder = MakeTempFolder();
        for (int a = 0; a < 20; ++a)
        {
            HarnelArchive archive;
            std::string name = folder + "/arc" + std::to_string(a) + ".dat";
            archive.OpenArchive(name.c_str(), GENERIC_WRITE);
            for (int e = 0; e < 5000; ++e)
            {
                std::string path = "Data" + std::to_string(e % 37) + "\\Sub" + std::to_string((e / 37) % 11) +
                                   "\\file_" + std::to_string(a) + "_" + std::to_string(e) + ".bin";
                HANDLE h = archive.OpenFile(path.c_str(), GENERIC_WRITE);
                DWORD n = 0;
                archive.WriteFile(h, path.data(), 16, &n);
                archive.CloseFile(h);
                paths.push_back(path);
            }
            archive.SortDirectory();
            archive.CloseArchives();
        }
    }
    std::mt19937 rng(7);
    std::vector<std::string> queries;
    for (int i = 0; i < 100000; ++i)
    {
        std::string q = paths[rng() % paths.size()];
        if (i % 3 == 0)
            for (char& c : q)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (i % 10 == 0)
            q += "x";  // a miss
        queries.push_back(q);
    }
    double mountTime = 0, lookupTime = 0;
    int64_t found = 0;
    size_t entries = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        HarnelArchive archive;
        auto start = std::chrono::steady_clock::now();
        for (int a = 0; a < 20; ++a)
            archive.OpenArchive((folder + "/arc" + std::to_string(a) + ".dat").c_str(), GENERIC_READ);
        mountTime += Seconds(start);
        entries = archive.CountFolderEntries(nullptr);
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        for (const std::string& q : queries)
            found += archive.FindPath(q.c_str()) >= 0;
        lookupTime += Seconds(start);
        state.PauseTiming();
        archive.CloseArchives();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
    state.counters["found_fraction"] = double(found) / (100000.0 * double(state.iterations()));
    state.counters["mount_ms"] = 1000.0 * mountTime / double(state.iterations());
    Summary& summary = Summary::Get();
    summary.lookupsPerSecond = 100000.0 * double(state.iterations()) / lookupTime;
    summary.mountMs = 1000.0 * mountTime / double(state.iterations());
    summary.lookupEntries = entries;
}
BENCHMARK(BM_MountAndLookup)->Unit(benchmark::kMillisecond);

} // namespace
