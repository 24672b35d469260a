// The three-level resource tree: directories of entries that lead to directories, then to data
// entries. Each field is named; everything is read with bounds checks.
#include "pack/pe/resource_tree.h"

#include <algorithm>
#include <map>

namespace {

// A resource directory: a 16-byte header with the counts of named and ID entries, then the
// entries, named ones first.
constexpr size_t DIRECTORY_HEADER_SIZE = 16;
constexpr size_t DIRECTORY_AT_NAMED_ENTRIES = 12;
constexpr size_t DIRECTORY_AT_ID_ENTRIES = 14;
// An entry: the name (an ID, or the offset of a string with NAME_IS_STRING) and the target (the
// offset of a directory with TARGET_IS_DIRECTORY, or of a data entry).
constexpr size_t ENTRY_SIZE = 8;
constexpr size_t ENTRY_AT_NAME = 0;
constexpr size_t ENTRY_AT_TARGET = 4;
constexpr uint32_t NAME_IS_STRING = 0x80000000;
constexpr uint32_t TARGET_IS_DIRECTORY = 0x80000000;
constexpr uint32_t OFFSET_BITS = 0x7FFFFFFF;
// A data entry: where the data lie (a virtual address), their size and code page.
constexpr size_t DATA_ENTRY_SIZE = 16;
constexpr size_t DATA_AT_RVA = 0;
constexpr size_t DATA_AT_SIZE = 4;
constexpr size_t DATA_AT_CODE_PAGE = 8;
// A string name: its length in UTF-16 units, then the units.
constexpr size_t STRING_AT_LENGTH = 0;
constexpr size_t STRING_AT_UNITS = 2;
constexpr size_t DATA_ALIGNMENT = 8;

size_t DirectorySize(size_t entries) {
    return DIRECTORY_HEADER_SIZE + ENTRY_SIZE * entries;
}

size_t EntryAt(size_t directory, size_t index) {
    return directory + DIRECTORY_HEADER_SIZE + ENTRY_SIZE * index;
}

size_t StringSize(const std::u16string& text) {
    return STRING_AT_UNITS + 2 * text.size();
}

class TreeReader {
  public:
    TreeReader(const ByteVector& section, uint32_t sectionRva) : bytes(section), rva(sectionRva) {}

    std::vector<Resource> ReadAll() {
        std::vector<Resource> resources;
        for (const auto& [type, typeDir] : Entries(0, true))
            for (const auto& [name, nameDir] : Entries(typeDir, true))
                for (const auto& [language, dataEntry] : Entries(nameDir, false))
                    resources.push_back({type, name, language.id,
                                         Get32(bytes, dataEntry + DATA_AT_CODE_PAGE),
                                         Data(dataEntry)});
        return resources;
    }

  private:
    ByteVector Data(uint32_t dataEntry) {
        const uint32_t dataRva = Get32(bytes, dataEntry + DATA_AT_RVA);
        const uint32_t size = Get32(bytes, dataEntry + DATA_AT_SIZE);
        if (dataRva < rva || dataRva - rva > bytes.size() || size > bytes.size() - (dataRva - rva))
            throw CliError("has resource data outside its resource section");
        return ByteVector(bytes.begin() + (dataRva - rva), bytes.begin() + (dataRva - rva + size));
    }

    ResourceName Name(uint32_t field) {
        ResourceName name;
        if ((field & NAME_IS_STRING) == 0) {
            name.id = static_cast<uint16_t>(field);
            return name;
        }
        const uint32_t at = field & OFFSET_BITS;
        const uint16_t length = Get16(bytes, at + STRING_AT_LENGTH);
        for (uint16_t c = 0; c < length; ++c)
            name.text.push_back(static_cast<char16_t>(Get16(bytes, at + STRING_AT_UNITS + 2 * c)));
        if (name.text.empty()) throw CliError("has an empty resource name");
        return name;
    }

    // The entries of the directory at offset: each name with the offset it points to, which
    // must be a directory when subdirectories are expected and a data entry otherwise.
    std::vector<std::pair<ResourceName, uint32_t>> Entries(uint32_t offset, bool subdirectories) {
        const uint32_t count = uint32_t{Get16(bytes, offset + DIRECTORY_AT_NAMED_ENTRIES)} +
                               Get16(bytes, offset + DIRECTORY_AT_ID_ENTRIES);
        std::vector<std::pair<ResourceName, uint32_t>> entries;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = EntryAt(offset, i);
            const uint32_t nameField = Get32(bytes, at + ENTRY_AT_NAME);
            const uint32_t target = Get32(bytes, at + ENTRY_AT_TARGET);
            ResourceName name = Name(nameField);
            if (((target & TARGET_IS_DIRECTORY) != 0) != subdirectories)
                throw CliError("has a resource tree that is not three levels deep");
            entries.emplace_back(std::move(name), target & OFFSET_BITS);
        }
        return entries;
    }

    const ByteVector& bytes;
    uint32_t rva;
};

// A range of the sorted resources that share a type, or a type and a name.
struct Group {
    size_t first, last;
};

// Where each part of the tree goes: the directories of each type and of each name, the data
// entries, and every string name once.
struct TreePlan {
    std::vector<Group> types, names;
    std::vector<size_t> typeDirs, nameDirs;
    size_t dataEntries = 0;
    std::map<std::u16string, size_t> strings;
    size_t size = 0; // up to the first datum

    size_t DataEntry(size_t resource) const { return dataEntries + DATA_ENTRY_SIZE * resource; }
};

TreePlan PlanTree(const std::vector<Resource>& resources) {
    TreePlan plan;
    for (size_t i = 0; i < resources.size(); ++i) {
        const bool newType = i == 0 || !(resources[i].type == resources[i - 1].type);
        if (newType) plan.types.push_back({i, i});
        if (newType || !(resources[i].name == resources[i - 1].name)) plan.names.push_back({i, i});
        plan.types.back().last = plan.names.back().last = i + 1;
    }
    size_t offset = DirectorySize(plan.types.size());
    for (const Group& type : plan.types) {
        plan.typeDirs.push_back(offset);
        size_t count = 0;
        for (const Group& name : plan.names)
            count += name.first >= type.first && name.last <= type.last;
        offset += DirectorySize(count);
    }
    for (const Group& name : plan.names) {
        plan.nameDirs.push_back(offset);
        offset += DirectorySize(name.last - name.first);
    }
    plan.dataEntries = offset;
    offset += DATA_ENTRY_SIZE * resources.size();
    for (const Resource& resource : resources)
        for (const ResourceName* name : {&resource.type, &resource.name})
            if (!name->text.empty() && !plan.strings.count(name->text)) {
                plan.strings[name->text] = offset;
                offset += StringSize(name->text);
            }
    plan.size = offset;
    return plan;
}

using Entries = std::vector<std::pair<ResourceName, uint32_t>>;

void WriteDirectory(ByteVector& tree, size_t at, const Entries& entries, const TreePlan& plan) {
    uint16_t named = 0;
    for (const auto& entry : entries) named += !entry.first.text.empty();
    Put16(tree, at + DIRECTORY_AT_NAMED_ENTRIES, named);
    Put16(tree, at + DIRECTORY_AT_ID_ENTRIES, static_cast<uint16_t>(entries.size() - named));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ResourceName& name = entries[i].first;
        const uint32_t field =
            name.text.empty() ? name.id
                              : NAME_IS_STRING | static_cast<uint32_t>(plan.strings.at(name.text));
        Put32(tree, EntryAt(at, i) + ENTRY_AT_NAME, field);
        Put32(tree, EntryAt(at, i) + ENTRY_AT_TARGET, entries[i].second);
    }
}

// The root, a directory per type and one per name, whose entries lead to the data entries.
void WriteDirectories(ByteVector& tree, const std::vector<Resource>& resources,
                      const TreePlan& plan) {
    Entries rootEntries;
    size_t n = 0;
    for (size_t t = 0; t < plan.types.size(); ++t) {
        rootEntries.emplace_back(resources[plan.types[t].first].type,
                                 TARGET_IS_DIRECTORY | plan.typeDirs[t]);
        Entries typeEntries;
        for (; n < plan.names.size() && plan.names[n].last <= plan.types[t].last; ++n) {
            const Group& name = plan.names[n];
            typeEntries.emplace_back(resources[name.first].name,
                                     TARGET_IS_DIRECTORY | plan.nameDirs[n]);
            Entries languageEntries;
            for (size_t r = name.first; r < name.last; ++r)
                languageEntries.emplace_back(ResourceId(resources[r].language), plan.DataEntry(r));
            WriteDirectory(tree, plan.nameDirs[n], languageEntries, plan);
        }
        WriteDirectory(tree, plan.typeDirs[t], typeEntries, plan);
    }
    WriteDirectory(tree, 0, rootEntries, plan);
}

} // namespace

ResourceName ResourceId(uint16_t id) {
    ResourceName name;
    name.id = id;
    return name;
}

std::vector<Resource> ReadResourceTree(const ByteVector& section, uint32_t sectionRva) {
    return TreeReader(section, sectionRva).ReadAll();
}

ByteVector WriteResourceTree(std::vector<Resource> resources, uint32_t sectionRva) {
    // The order Windows searches the tree in.
    std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        if (!(a.type == b.type)) return a.type < b.type;
        if (!(a.name == b.name)) return a.name < b.name;
        return a.language < b.language;
    });
    const TreePlan plan = PlanTree(resources);
    ByteVector tree(plan.size, 0);
    WriteDirectories(tree, resources, plan);
    for (const auto& [text, at] : plan.strings) {
        Put16(tree, at + STRING_AT_LENGTH, static_cast<uint16_t>(text.size()));
        for (size_t c = 0; c < text.size(); ++c) Put16(tree, at + STRING_AT_UNITS + 2 * c, text[c]);
    }
    for (size_t r = 0; r < resources.size(); ++r) {
        PadTo(tree, DATA_ALIGNMENT);
        const size_t entry = plan.DataEntry(r);
        Put32(tree, entry + DATA_AT_RVA, sectionRva + static_cast<uint32_t>(tree.size()));
        Put32(tree, entry + DATA_AT_SIZE, static_cast<uint32_t>(resources[r].data.size()));
        Put32(tree, entry + DATA_AT_CODE_PAGE, resources[r].codePage);
        tree.insert(tree.end(), resources[r].data.begin(), resources[r].data.end());
    }
    return tree;
}

void RemoveType(std::vector<Resource>& resources, uint16_t type, ResourceName* firstName,
                uint16_t* firstLanguage) {
    bool seen = false;
    for (auto it = resources.begin(); it != resources.end();) {
        if (it->type.text.empty() && it->type.id == type) {
            if (!seen && firstName) *firstName = it->name;
            if (!seen && firstLanguage) *firstLanguage = it->language;
            seen = true;
            it = resources.erase(it);
        } else {
            ++it;
        }
    }
}

const Resource* FindFirst(const std::vector<Resource>& resources, uint16_t type) {
    for (const Resource& resource : resources)
        if (resource.type.text.empty() && resource.type.id == type) return &resource;
    return nullptr;
}
