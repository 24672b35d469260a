// The version resource: written from KEY=VALUE strings, and read back for list.
#pragma once

#include "pack/pe/pe_bytes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

using VersionStrings = std::vector<std::pair<std::string, std::string>>;

// Checks the strings (keys neither empty nor given twice, both sides UTF-8); throws CliError
// saying what is wrong, and gives warnings for what works but is likely a mistake.
std::vector<std::string> CheckVersionStrings(const VersionStrings& strings);

// VS_VERSION_INFO with the fixed versions from FileVersion and ProductVersion (each stands in
// for the other), and the strings in one US English Unicode table.
ByteVector VersionResource(const VersionStrings& strings);

struct VersionSummary {
    std::optional<std::string> fileVersion, productVersion; // "1.0.0.0"
    VersionStrings strings;                                 // of the first string table
};
// throws CliError when the resource is damaged.
VersionSummary DescribeVersion(const ByteVector& resource);
