// The three-level resource tree of a PE image (type, name, language): read from a resource
// section, and written whole in the order Windows searches it.
#pragma once

#include "pack/pe/pe_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t RT_ICON = 3;
constexpr uint16_t RT_GROUP_ICON = 14;
constexpr uint16_t RT_VERSION = 16;
constexpr uint16_t RT_MANIFEST = 24;
constexpr uint16_t PROCESS_MANIFEST_ID = 1; // the manifest read when the process is created
constexpr uint16_t LANGUAGE_US_ENGLISH = 0x0409;

// A name in the tree: an ID or a string.
struct ResourceName {
    std::u16string text; // empty: the ID is the name
    uint16_t id = 0;

    bool operator<(const ResourceName& other) const {
        // Named entries come before ID entries in a resource directory, each in ascending order.
        if (text.empty() != other.text.empty()) return !text.empty();
        return text.empty() ? id < other.id : text < other.text;
    }
    bool operator==(const ResourceName& other) const {
        return text == other.text && id == other.id;
    }
};

ResourceName ResourceId(uint16_t id);

// One resource: the path through the tree and the data.
struct Resource {
    ResourceName type, name;
    uint16_t language;
    uint32_t codePage;
    ByteVector data;
};

// The resources of a resource section's bytes, which start at sectionRva; throws CliError when
// the tree is not three levels deep or its data lie outside the section.
std::vector<Resource> ReadResourceTree(const ByteVector& section, uint32_t sectionRva);

// The tree laid out as directories, data entries, names and then the data, each datum at an
// 8-byte boundary, for a section at sectionRva.
ByteVector WriteResourceTree(std::vector<Resource> resources, uint32_t sectionRva);

// Removes every resource of the type (an ID), giving the name and language of the first.
void RemoveType(std::vector<Resource>& resources, uint16_t type, ResourceName* firstName,
                uint16_t* firstLanguage);

// The first resource of the type (an ID), or null.
const Resource* FindFirst(const std::vector<Resource>& resources, uint16_t type);
