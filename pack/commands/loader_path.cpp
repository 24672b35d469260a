// The loader's place is found relative to the packer's own path, so that an installed or
// copied prefix works wherever it lies and no path of the build machine is compiled in.
// OSTREL_LOADER_FROM_BIN is the installed loader's folder as seen from the packer's folder.
#include "pack/commands/loader_path.h"

#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"

#include <filesystem>

#ifndef OSTREL_LOADER_FROM_BIN
#define OSTREL_LOADER_FROM_BIN "../share/ostrel"
#endif

std::vector<std::string> LoaderCandidates(const std::string& tool) {
    const std::filesystem::path folder = OsPath(tool).parent_path();
    std::vector<std::string> candidates;
    for (const std::filesystem::path& relative :
         {std::filesystem::path(OSTREL_LOADER_FROM_BIN) / LOADER_FILE_NAME,
          std::filesystem::path("..") / "win32" / LOADER_FILE_NAME,
          std::filesystem::path(LOADER_FILE_NAME)})
        candidates.push_back(OsPathText((folder / relative).lexically_normal()));
    return candidates;
}

std::string ResolveLoader(const std::string& given, const char* environment,
                          const std::string& tool) {
    if (!given.empty()) return given;
    if (environment != nullptr && *environment != 0) return environment;
    const std::vector<std::string> candidates =
        tool.empty() ? std::vector<std::string>{} : LoaderCandidates(tool);
    for (const std::string& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(OsPath(candidate), error)) return candidate;
    }
    std::string looked;
    for (const std::string& candidate : candidates)
        looked += (looked.empty() ? "" : ", ") + ("'" + candidate + "'");
    throw CliError(
        std::string("no loader (") + LOADER_FILE_NAME + ") found: looked at " +
        (looked.empty() ? std::string("nothing, the packer's own path is unknown") : looked) +
        "; give --loader PATH or set OSTREL_LOADER");
}

std::string ToolPath() {
    return OsToolPath();
}
