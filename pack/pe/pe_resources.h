// The resource section of the loader's PE image: reading it for list, and rewriting it in a
// setup's copy of the loader for create's --icon, --version-info and --manifest. Narrow on
// purpose: the section is rebuilt whole and may only be followed by the base relocations,
// which move behind it (nothing refers to their address but the data directory).
#pragma once

#include "pack/pe/pe_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What create puts in the place of the loader's own resources; nothing given keeps them.
struct ResourceEdits {
    std::optional<ByteVector> icon;     // the bytes of an .ico file
    std::optional<ByteVector> manifest; // the bytes of an application manifest
    std::vector<std::pair<std::string, std::string>> versionStrings; // KEY=VALUE, in order (UTF-8)

    bool Empty() const { return !icon && !manifest && versionStrings.empty(); }
};

// Checks each edit on its own (an .ico that holds icons, a manifest whose root is an assembly,
// keys that are not empty nor given twice); throws CliError naming what is wrong. Gives
// warnings for what works but is likely a mistake.
std::vector<std::string> CheckResourceEdits(const ResourceEdits& edits);

// The image with its resource section rebuilt from the old one and the edits. Section sizes,
// SizeOfImage, SizeOfInitializedData and the data directory follow; the checksum is left to
// SetPeChecksum. Throws CliError when the image is not one that can be rewritten so.
ByteVector RewriteResources(const ByteVector& image, const ResourceEdits& edits);

// What the resource section of a PE image holds, as list shows it; nothing when the bytes are
// no PE image or carry no resources.
struct ResourceSummary {
    std::vector<std::string> icons; // "32x32, 4 bits" per image of the first icon group
    std::optional<uint32_t> manifestBytes;
    std::string executionLevel; // from the manifest, empty when it names none
    std::optional<std::string> fileVersion, productVersion; // the numeric versions, "1.0.0.0"
    std::vector<std::pair<std::string, std::string>> versionStrings;
};
std::optional<ResourceSummary> DescribeResources(const ByteVector& image);

// The manifest that Windows reads when it creates the process (RT_MANIFEST 1); nothing when the
// bytes are no PE image or carry none.
std::optional<ByteVector> ProcessManifest(const ByteVector& image);
