// The paths a fuzz target is given on its command line, made absolute before
// the target changes its working folder (fuzz::GameFolder): libFuzzer reads
// its corpus folders, runs the files it is given and writes what it finds
// through them long after the first input ran.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz {

// Rewrites, in the command line libFuzzer hands LLVMFuzzerInitialize, every
// argument that is not a flag (corpus folders and input files) and the value
// of every flag that names a file or folder, as an absolute path. The new
// strings live as long as the process.
inline void MakePathArgumentsAbsolute(int* npArgc, char*** npArgv)
{
    static const char* const kPathFlags[] = {"-artifact_prefix=",   "-exact_artifact_path=", "-dict=",
                                             "-merge_control_file=", "-features_dir=",       "-data_flow_trace=",
                                             "-mutation_graph_file=", "-stop_file="};
    static std::vector<std::string> kept;
    static std::vector<char*> arguments;
    if (npArgc == nullptr || npArgv == nullptr || *npArgv == nullptr)
        return;
    const auto absolute = [](const std::string& path) {
        std::error_code error;
        const std::filesystem::path made = std::filesystem::absolute(path, error);
        // A prefix such as "found/" keeps its closing separator.
        return error ? path : made.string();
    };
    kept.clear();
    kept.reserve(size_t(*npArgc));
    for (int i = 0; i < *npArgc; ++i) {
        std::string argument = (*npArgv)[i] ? (*npArgv)[i] : "";
        if (i > 0 && !argument.empty() && argument[0] != '-') {
            argument = absolute(argument);
        } else if (i > 0) {
            for (const char* flag : kPathFlags) {
                const size_t length = std::strlen(flag);
                if (argument.size() > length && argument.compare(0, length, flag) == 0) {
                    argument = flag + absolute(argument.substr(length));
                    break;
                }
            }
        }
        kept.push_back(std::move(argument));
    }
    arguments.clear();
    for (std::string& argument : kept)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    *npArgv = arguments.data();
}

} // namespace fuzz
