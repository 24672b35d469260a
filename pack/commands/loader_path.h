// Which loader create starts from: --loader, else OSTREL_LOADER, else the first that exists of
// the installed place beside the packer (PREFIX/bin/ostrel-pack finds
// PREFIX/share/ostrel/ostrel.exe), the Win32 build beside a native build, and the packer's own
// folder.
#pragma once

#include <string>
#include <vector>

// The loader's file name, wherever it is installed.
inline constexpr char LOADER_FILE_NAME[] = "ostrel.exe";

// The places looked at for a packer at tool (its own absolute path), in order.
std::vector<std::string> LoaderCandidates(const std::string& tool);

// The loader to use; throws CliError saying where it looked when none is there.
std::string ResolveLoader(const std::string& given, const char* environment,
                          const std::string& tool);

// The packer's own path, from /proc/self/exe; empty when the system does not say.
std::string ToolPath();
