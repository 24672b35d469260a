// The loader's resource section: found through the PE layout, read as a resource tree, and
// rebuilt whole from the old tree and create's edits (icon, manifest, version), with the
// headers that follow the section's new size.
#include "pack/pe/pe_resources.h"

#include "pack/pe/icon_group.h"
#include "pack/pe/manifest.h"
#include "pack/pe/pe_image.h"
#include "pack/pe/resource_tree.h"
#include "pack/pe/version_info.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The section that the resource directory names, by its index.
std::optional<size_t> ResourceSectionIndex(const ByteVector& image, const PeLayout& layout) {
    const uint32_t rva = ReadDataDirectory(image, layout, DIRECTORY_RESOURCE).address;
    if (rva == 0) return std::nullopt;
    for (size_t i = 0; i < layout.sections.size(); ++i)
        if (layout.sections[i].virtualAddress == rva) return i;
    throw CliError("has a resource directory that starts no section");
}

std::vector<Resource> ReadResources(const ByteVector& image, const PeSection& section) {
    const uint32_t size = std::min(section.virtualSize, section.rawSize);
    const ByteVector bytes(image.begin() + section.rawOffset,
                           image.begin() + section.rawOffset + size);
    return ReadResourceTree(bytes, section.virtualAddress);
}

// The index of the resource section of an image that can be rewritten: unsigned, and with
// nothing behind its resources but the base relocations, which move behind the new ones.
size_t RewritableResourceSection(const ByteVector& image, const PeLayout& layout) {
    const std::optional<size_t> found = ResourceSectionIndex(image, layout);
    if (!found) throw CliError("has no resource section to rewrite");
    if (ReadDataDirectory(image, layout, DIRECTORY_SECURITY).address != 0)
        throw CliError("is signed: build the setup from an unsigned loader and sign the setup");
    const uint32_t relocationRva = ReadDataDirectory(image, layout, DIRECTORY_RELOCATIONS).address;
    for (size_t i = *found + 1; i < layout.sections.size(); ++i)
        if (layout.sections[i].virtualAddress != relocationRva || i != layout.sections.size() - 1)
            throw CliError("has sections other than the relocations behind its resources ('" +
                           layout.sections[i].name + "')");
    const PeSection& last = layout.sections.back();
    if (uint64_t{last.rawOffset} + last.rawSize != image.size())
        throw CliError("carries data behind its last section");
    return *found;
}

// The edits in place of the resources of their kinds, each under the language (and for the
// icon group, the name) of the first resource it replaces.
void EditResources(std::vector<Resource>& resources, const ResourceEdits& edits) {
    if (edits.icon) {
        ResourceName groupName = ResourceId(1);
        uint16_t language = LANGUAGE_US_ENGLISH;
        RemoveType(resources, RT_GROUP_ICON, &groupName, &language);
        RemoveType(resources, RT_ICON, nullptr, nullptr);
        const std::vector<Resource> icons = IconResources(*edits.icon, groupName, language);
        resources.insert(resources.end(), icons.begin(), icons.end());
    }
    if (edits.manifest) {
        uint16_t language = LANGUAGE_US_ENGLISH;
        RemoveType(resources, RT_MANIFEST, nullptr, &language);
        resources.push_back({ResourceId(RT_MANIFEST), ResourceId(PROCESS_MANIFEST_ID), language, 0,
                             *edits.manifest});
    }
    if (!edits.versionStrings.empty()) {
        uint16_t language = LANGUAGE_US_ENGLISH;
        RemoveType(resources, RT_VERSION, nullptr, &language);
        resources.push_back({ResourceId(RT_VERSION), ResourceId(1), language, 0,
                             VersionResource(edits.versionStrings)});
    }
}

} // namespace

std::vector<std::string> CheckResourceEdits(const ResourceEdits& edits) {
    std::vector<std::string> warnings;
    if (edits.icon) CheckIconFile(*edits.icon);
    if (edits.manifest) CheckManifest(*edits.manifest);
    const std::vector<std::string> version = CheckVersionStrings(edits.versionStrings);
    warnings.insert(warnings.end(), version.begin(), version.end());
    return warnings;
}

ByteVector RewriteResources(const ByteVector& image, const ResourceEdits& edits) {
    const PeLayout layout = ReadPeLayout(image);
    const size_t index = RewritableResourceSection(image, layout);
    const PeSection& rsrc = layout.sections[index];
    std::vector<Resource> resources = ReadResources(image, rsrc);
    EditResources(resources, edits);
    ByteVector tree = WriteResourceTree(std::move(resources), rsrc.virtualAddress);
    const uint32_t treeSize = static_cast<uint32_t>(tree.size());
    const uint32_t rawSize = AlignUp(treeSize, layout.fileAlignment);
    tree.resize(rawSize, 0);

    ByteVector out(image.begin(), image.begin() + rsrc.rawOffset);
    out.insert(out.end(), tree.begin(), tree.end());
    Put32(out, rsrc.headerOffset + SECTION_AT_VIRTUAL_SIZE, treeSize);
    Put32(out, rsrc.headerOffset + SECTION_AT_SIZE_OF_RAW_DATA, rawSize);
    Put32(out, layout.DirectoryOffset(DIRECTORY_RESOURCE) + DATA_DIRECTORY_AT_SIZE, treeSize);
    uint32_t imageEnd = rsrc.virtualAddress + AlignUp(treeSize, layout.sectionAlignment);
    if (index + 1 < layout.sections.size()) {
        // The relocations move behind the new resources, unchanged.
        const PeSection& relocations = layout.sections.back();
        const uint32_t rva = imageEnd;
        Put32(out, relocations.headerOffset + SECTION_AT_VIRTUAL_ADDRESS, rva);
        Put32(out, relocations.headerOffset + SECTION_AT_POINTER_TO_RAW_DATA,
              static_cast<uint32_t>(out.size()));
        Put32(out, layout.DirectoryOffset(DIRECTORY_RELOCATIONS) + DATA_DIRECTORY_AT_ADDRESS, rva);
        out.insert(out.end(), image.begin() + relocations.rawOffset,
                   image.begin() + relocations.rawOffset + relocations.rawSize);
        imageEnd = rva + AlignUp(std::max(relocations.virtualSize, relocations.rawSize),
                                 layout.sectionAlignment);
    }
    Put32(out, layout.optionalHeader + OPTIONAL_AT_SIZE_OF_IMAGE, imageEnd);
    const size_t initialisedAt = layout.optionalHeader + OPTIONAL_AT_SIZE_OF_INITIALIZED_DATA;
    const int64_t initialisedChange = int64_t{rawSize} - rsrc.rawSize;
    Put32(out, initialisedAt, static_cast<uint32_t>(Get32(out, initialisedAt) + initialisedChange));
    return out;
}

std::optional<ByteVector> ProcessManifest(const ByteVector& image) {
    try {
        const PeLayout layout = ReadPeLayout(image);
        const std::optional<size_t> index = ResourceSectionIndex(image, layout);
        if (!index) return std::nullopt;
        for (const Resource& resource : ReadResources(image, layout.sections[*index]))
            if (resource.type == ResourceId(RT_MANIFEST) &&
                resource.name == ResourceId(PROCESS_MANIFEST_ID))
                return resource.data;
    } catch (const CliError&) {
    } catch (const std::out_of_range&) {
    }
    return std::nullopt;
}

std::optional<ResourceSummary> DescribeResources(const ByteVector& image) {
    try {
        const PeLayout layout = ReadPeLayout(image);
        const std::optional<size_t> index = ResourceSectionIndex(image, layout);
        if (!index) return std::nullopt;
        const std::vector<Resource> resources = ReadResources(image, layout.sections[*index]);
        ResourceSummary summary;
        if (const Resource* group = FindFirst(resources, RT_GROUP_ICON))
            summary.icons = DescribeIconGroup(group->data);
        if (const Resource* manifest = FindFirst(resources, RT_MANIFEST)) {
            summary.manifestBytes = static_cast<uint32_t>(manifest->data.size());
            summary.executionLevel = ManifestExecutionLevel(manifest->data);
        }
        if (const Resource* version = FindFirst(resources, RT_VERSION)) {
            VersionSummary described = DescribeVersion(version->data);
            summary.fileVersion = described.fileVersion;
            summary.productVersion = described.productVersion;
            summary.versionStrings = std::move(described.strings);
        }
        return summary;
    } catch (const CliError&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}
