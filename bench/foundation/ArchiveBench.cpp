// Archive throughput and lookup benchmarks.
//
//  ReadAllEntries/stored|compressible: every entry of a large archive of mixed
//    1 KB - 2 MB entries read through LHFS, and the same bytes read as loose
//    files, in one run: archive_MBps, loose_MBps and their ratio.
//  DecompressBlocks: the block decompressor alone on compressible blocks
//    (output MB/s).
//  MountAndLookup: 20 archives of 5,000 entries mounted into one directory,
//    then 100,000 random paths looked up (lookups per second; mount_ms).
//
// The data lives in a temporary folder made at the first use; its size is
// TM_BENCH_ARCHIVE_MB megabytes (default 200).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/LHFS.h"
#include "platform/Files.h"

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
        return d;
    }();
    return data;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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
    double archiveTime = 0, looseTime = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
        {
            HANDLE h = LHFS::CreateFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN);
            DWORD size = LHFS::GetFileSize(h);
            DWORD got = 0;
            LHFS::ReadFile(h, buffer.data(), size, &got);
            LHFS::CloseHandle(h);
            benchmark::DoNotOptimize(buffer.data());
        }
        archiveTime += Seconds(start);

        start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
        {
            std::string path = "loose\\" + name;
            HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            DWORD size = GetFileSize(h, nullptr);
            DWORD got = 0;
            ReadFile(h, buffer.data(), size, &got, nullptr);
            CloseHandle(h);
            benchmark::DoNotOptimize(buffer.data());
        }
        looseTime += Seconds(start);
    }
    LHFS::Close();
    fs::current_path(previous);
    const double mb = double(bytes) * double(state.iterations()) / (1 << 20);
    state.counters["entries"] = static_cast<double>(names.size());
    state.counters["archive_MBps"] = mb / archiveTime;
    state.counters["loose_MBps"] = mb / looseTime;
    state.counters["ratio"] = looseTime / archiveTime;
}
BENCHMARK(BM_ReadAllEntries)->Arg(0)->Arg(1)->ArgName("compressible")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecompressBlocks(benchmark::State& state)
{
    std::mt19937 rng(99);
    std::vector<std::vector<BYTE>> blocks;
    for (int i = 0; i < 64; ++i)
    {
        std::string input = MakeEntryData(rng, kArchiveBlockCapacity, true);
        std::vector<BYTE> stored(kArchiveBlockBufferSize);
        WORD n = HarnelArchive::CompressBytes(reinterpret_cast<const BYTE*>(input.data()), kArchiveBlockCapacity,
                                              stored.data());
        stored.resize(n);
        blocks.push_back(stored);
    }
    std::vector<BYTE> out(kArchiveBlockBufferSize);
    uint64_t produced = 0, storedBytes = 0;
    for (auto _ : state)
        for (const auto& b : blocks)
        {
            produced += HarnelArchive::DecompressBlock(out.data(), b.data(), static_cast<DWORD>(b.size()));
            storedBytes += b.size();
            benchmark::DoNotOptimize(out.data());
        }
    state.SetBytesProcessed(static_cast<int64_t>(produced));
    state.counters["ratio_stored"] = double(storedBytes) / double(produced);
}
BENCHMARK(BM_DecompressBlocks);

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
    double mountTime = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        HarnelArchive archive;
        auto start = std::chrono::steady_clock::now();
        for (int a = 0; a < 20; ++a)
            archive.OpenArchive((folder + "/arc" + std::to_string(a) + ".dat").c_str(), GENERIC_READ);
        mountTime += Seconds(start);
        state.ResumeTiming();
        for (const std::string& q : queries)
            found += archive.FindPath(q.c_str()) >= 0;
        state.PauseTiming();
        archive.CloseArchives();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
    state.counters["found_fraction"] = double(found) / (100000.0 * double(state.iterations()));
    state.counters["mount_ms"] = 1000.0 * mountTime / double(state.iterations());
}
BENCHMARK(BM_MountAndLookup)->Unit(benchmark::kMillisecond);

} // namespace
