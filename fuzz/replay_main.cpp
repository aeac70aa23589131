// Replays a fuzz target's seed corpus: every file of the folders (or the files)
// named on the command line is fed once to LLVMFuzzerTestOneInput.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int RunOne(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv)
{
    int inputs = 0, failures = 0;
    // Targets may change the working folder: every path is made absolute first.
    std::vector<std::filesystem::path> roots;
    for (int i = 1; i < argc; ++i)
        roots.push_back(std::filesystem::absolute(argv[i]));
    for (const std::filesystem::path& root : roots) {
        if (std::filesystem::is_directory(root)) {
            std::vector<std::filesystem::path> files;
            for (auto& entry : std::filesystem::recursive_directory_iterator(root))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (auto& f : files) {
                failures += RunOne(f);
                ++inputs;
            }
        } else {
            failures += RunOne(root);
            ++inputs;
        }
    }
    // An empty corpus still exercises the empty input.
    if (inputs == 0)
        LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("replayed %d inputs\n", inputs);
    return failures ? 1 : 0;
}
