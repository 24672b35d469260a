// The loader's resource section: the PE headers that locate it, the three-level resource tree
// (type, name, language), the icon group, version and manifest formats, and the PE checksum.
// Everything is read byte by byte with bounds checks; the tree is rebuilt whole on a rewrite.
// Calls: pack/cli_error, the C library (pread).
#include "pack/pe/pe_resources.h"

#include "pack/base/cli_error.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {

constexpr uint16_t RT_ICON = 3;
constexpr uint16_t RT_GROUP_ICON = 14;
constexpr uint16_t RT_VERSION = 16;
constexpr uint16_t RT_MANIFEST = 24;
constexpr uint16_t LANGUAGE_US_ENGLISH = 0x0409;
constexpr uint16_t CODE_PAGE_UNICODE = 1200;
constexpr uint32_t FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD;
constexpr size_t DIRECTORY_RESOURCE = 2;
constexpr size_t DIRECTORY_SECURITY = 4;
constexpr size_t DIRECTORY_RELOCATIONS = 5;
constexpr size_t SECTION_HEADER_SIZE = 40;
constexpr size_t MANIFEST_LIMIT = 65536;

uint16_t Get16(const ByteVector& bytes, size_t at) {
    if (at + 2 > bytes.size()) throw CliError("ends inside its headers");
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Get32(const ByteVector& bytes, size_t at) {
    if (at + 4 > bytes.size()) throw CliError("ends inside its headers");
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                 static_cast<uint32_t>(bytes[at + 3]) << 24);
}

void Put16(ByteVector& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(ByteVector& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Append16(ByteVector& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void Append32(ByteVector& bytes, uint32_t value) {
    Append16(bytes, static_cast<uint16_t>(value));
    Append16(bytes, static_cast<uint16_t>(value >> 16));
}

void PadTo(ByteVector& bytes, size_t alignment) {
    while (bytes.size() % alignment != 0) bytes.push_back(0);
}

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

struct Section {
    size_t headerOffset;
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
};

// The headers of a PE32 image, as far as the resource section needs them.
struct PeLayout {
    size_t optionalHeader;
    uint32_t sectionAlignment, fileAlignment;
    uint32_t directoryCount;
    std::vector<Section> sections;

    size_t DirectoryOffset(size_t index) const { return optionalHeader + 96 + 8 * index; }
};

PeLayout ReadLayout(const ByteVector& image) {
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z')
        throw CliError("is no Windows executable (no MZ header)");
    const uint32_t peOffset = Get32(image, 0x3C);
    if (peOffset > image.size() - 4 || Get32(image, peOffset) != 0x00004550)
        throw CliError("is no PE executable");
    const uint16_t sectionCount = Get16(image, peOffset + 6);
    const uint16_t optionalSize = Get16(image, peOffset + 20);
    PeLayout layout{};
    layout.optionalHeader = peOffset + 24;
    if (Get16(image, layout.optionalHeader) != 0x10B)
        throw CliError("is no 32-bit PE executable (PE32)");
    layout.sectionAlignment = Get32(image, layout.optionalHeader + 32);
    layout.fileAlignment = Get32(image, layout.optionalHeader + 36);
    layout.directoryCount = Get32(image, layout.optionalHeader + 92);
    if (layout.fileAlignment == 0 || layout.sectionAlignment < layout.fileAlignment ||
        (layout.fileAlignment & (layout.fileAlignment - 1)) != 0 ||
        (layout.sectionAlignment & (layout.sectionAlignment - 1)) != 0 ||
        layout.directoryCount <= DIRECTORY_RELOCATIONS || optionalSize < 96 + 8 * 6)
        throw CliError("has PE headers that are not sound");
    const size_t table = layout.optionalHeader + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const size_t at = table + i * SECTION_HEADER_SIZE;
        if (at + SECTION_HEADER_SIZE > image.size()) throw CliError("ends inside its headers");
        Section section{at,
                        "",
                        Get32(image, at + 8),
                        Get32(image, at + 12),
                        Get32(image, at + 16),
                        Get32(image, at + 20)};
        section.name.assign(reinterpret_cast<const char*>(&image[at]),
                            strnlen(reinterpret_cast<const char*>(&image[at]), 8));
        if (section.rawSize != 0 && (section.rawOffset > image.size() ||
                                     section.rawSize > image.size() - section.rawOffset))
            throw CliError("has a section '" + section.name + "' that lies beyond its end");
        layout.sections.push_back(section);
    }
    return layout;
}

std::pair<uint32_t, uint32_t> Directory(const ByteVector& image, const PeLayout& layout,
                                        size_t index) {
    return {Get32(image, layout.DirectoryOffset(index)),
            Get32(image, layout.DirectoryOffset(index) + 4)};
}

// The section that the resource directory names, by its index.
std::optional<size_t> ResourceSectionIndex(const ByteVector& image, const PeLayout& layout) {
    const auto [rva, size] = Directory(image, layout, DIRECTORY_RESOURCE);
    if (rva == 0) return std::nullopt;
    for (size_t i = 0; i < layout.sections.size(); ++i)
        if (layout.sections[i].virtualAddress == rva) return i;
    throw CliError("has a resource directory that starts no section");
}

// One resource: the path through the tree and the data. A name is an ID or a string.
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

struct Resource {
    ResourceName type, name;
    uint16_t language;
    uint32_t codePage;
    ByteVector data;
};

class TreeReader {
  public:
    TreeReader(const ByteVector& section, uint32_t sectionRva) : bytes(section), rva(sectionRva) {}

    std::vector<Resource> ReadAll() {
        std::vector<Resource> resources;
        for (const auto& [type, typeDir] : Entries(0, true))
            for (const auto& [name, nameDir] : Entries(typeDir, true))
                for (const auto& [language, dataEntry] : Entries(nameDir, false)) {
                    Resource resource{type, name, language.id, Get32(bytes, dataEntry + 8), {}};
                    const uint32_t dataRva = Get32(bytes, dataEntry);
                    const uint32_t size = Get32(bytes, dataEntry + 4);
                    if (dataRva < rva || dataRva - rva > bytes.size() ||
                        size > bytes.size() - (dataRva - rva))
                        throw CliError("has resource data outside its resource section");
                    resource.data.assign(bytes.begin() + (dataRva - rva),
                                         bytes.begin() + (dataRva - rva + size));
                    resources.push_back(std::move(resource));
                }
        return resources;
    }

  private:
    // The entries of the directory at offset: each name with the offset it points to, which
    // must be a directory when subdirectories are expected and a data entry otherwise.
    std::vector<std::pair<ResourceName, uint32_t>> Entries(uint32_t offset, bool subdirectories) {
        const uint32_t count = uint32_t{Get16(bytes, offset + 12)} + Get16(bytes, offset + 14);
        std::vector<std::pair<ResourceName, uint32_t>> entries;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = offset + 16 + 8 * size_t{i};
            const uint32_t nameField = Get32(bytes, at);
            const uint32_t target = Get32(bytes, at + 4);
            ResourceName name;
            if (nameField & 0x80000000) {
                const uint32_t stringAt = nameField & 0x7FFFFFFF;
                const uint16_t length = Get16(bytes, stringAt);
                for (uint16_t c = 0; c < length; ++c)
                    name.text.push_back(static_cast<char16_t>(Get16(bytes, stringAt + 2 + 2 * c)));
                if (name.text.empty()) throw CliError("has an empty resource name");
            } else {
                name.id = static_cast<uint16_t>(nameField);
            }
            if (((target & 0x80000000) != 0) != subdirectories)
                throw CliError("has a resource tree that is not three levels deep");
            entries.emplace_back(name, target & 0x7FFFFFFF);
        }
        return entries;
    }

    const ByteVector& bytes;
    uint32_t rva;
};

// The tree in the order Windows searches it, laid out as directories, data entries, names and
// then the data, each datum at an 8-byte boundary.
ByteVector WriteTree(std::vector<Resource> resources, uint32_t sectionRva) {
    std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        if (!(a.type == b.type)) return a.type < b.type;
        if (!(a.name == b.name)) return a.name < b.name;
        return a.language < b.language;
    });
    // Groups of the sorted list: types, then names within each type.
    struct Group {
        size_t first, last; // a range of resources
    };
    std::vector<Group> types, names;
    for (size_t i = 0; i < resources.size(); ++i) {
        if (i == 0 || !(resources[i].type == resources[i - 1].type)) types.push_back({i, i});
        if (i == 0 || !(resources[i].type == resources[i - 1].type) ||
            !(resources[i].name == resources[i - 1].name))
            names.push_back({i, i});
        types.back().last = names.back().last = i + 1;
    }
    const auto directorySize = [](size_t entries) { return 16 + 8 * entries; };
    size_t offset = directorySize(types.size());
    std::vector<size_t> typeDirs, nameDirs;
    for (const Group& type : types) {
        typeDirs.push_back(offset);
        size_t count = 0;
        for (const Group& name : names) count += name.first >= type.first && name.last <= type.last;
        offset += directorySize(count);
    }
    for (const Group& name : names) {
        nameDirs.push_back(offset);
        offset += directorySize(name.last - name.first);
    }
    const size_t dataEntries = offset;
    offset += 16 * resources.size();
    // Every string name once, with its offset.
    std::map<std::u16string, size_t> strings;
    for (const Resource& resource : resources)
        for (const ResourceName* name : {&resource.type, &resource.name})
            if (!name->text.empty() && !strings.count(name->text)) {
                strings[name->text] = offset;
                offset += 2 + 2 * name->text.size();
            }

    ByteVector tree(offset, 0);
    const auto writeDirectory = [&](size_t at,
                                    const std::vector<std::pair<ResourceName, uint32_t>>& entries) {
        uint16_t named = 0;
        for (const auto& entry : entries) named += !entry.first.text.empty();
        Put16(tree, at + 12, named);
        Put16(tree, at + 14, static_cast<uint16_t>(entries.size() - named));
        for (size_t i = 0; i < entries.size(); ++i) {
            const ResourceName& name = entries[i].first;
            Put32(tree, at + 16 + 8 * i,
                  name.text.empty() ? name.id
                                    : 0x80000000 | static_cast<uint32_t>(strings[name.text]));
            Put32(tree, at + 20 + 8 * i, entries[i].second);
        }
    };
    std::vector<std::pair<ResourceName, uint32_t>> rootEntries;
    size_t nameIndex = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        rootEntries.emplace_back(resources[types[t].first].type, 0x80000000 | typeDirs[t]);
        std::vector<std::pair<ResourceName, uint32_t>> typeEntries;
        for (; nameIndex < names.size() && names[nameIndex].last <= types[t].last; ++nameIndex) {
            const Group& name = names[nameIndex];
            typeEntries.emplace_back(resources[name.first].name, 0x80000000 | nameDirs[nameIndex]);
            std::vector<std::pair<ResourceName, uint32_t>> languageEntries;
            for (size_t r = name.first; r < name.last; ++r) {
                ResourceName language;
                language.id = resources[r].language;
                languageEntries.emplace_back(language, dataEntries + 16 * r);
            }
            writeDirectory(nameDirs[nameIndex], languageEntries);
        }
        writeDirectory(typeDirs[t], typeEntries);
    }
    writeDirectory(0, rootEntries);
    for (const auto& [text, at] : strings) {
        Put16(tree, at, static_cast<uint16_t>(text.size()));
        for (size_t c = 0; c < text.size(); ++c) Put16(tree, at + 2 + 2 * c, text[c]);
    }
    for (size_t r = 0; r < resources.size(); ++r) {
        PadTo(tree, 8);
        Put32(tree, dataEntries + 16 * r, sectionRva + static_cast<uint32_t>(tree.size()));
        Put32(tree, dataEntries + 16 * r + 4, static_cast<uint32_t>(resources[r].data.size()));
        Put32(tree, dataEntries + 16 * r + 8, resources[r].codePage);
        tree.insert(tree.end(), resources[r].data.begin(), resources[r].data.end());
    }
    return tree;
}

// --- icons -------------------------------------------------------------------------------------

struct IconImage {
    uint8_t width, height, colours, reserved;
    uint16_t planes, bitCount;
    ByteVector data;
};

// The images of an .ico file, checked: type 1, at least one image, each inside the file and
// holding a bitmap header or a PNG.
std::vector<IconImage> ReadIconFile(const ByteVector& file) {
    const auto fail = [](const std::string& why) {
        return CliError("is no usable .ico file: " + why);
    };
    if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1)
        throw fail("it does not start with an icon directory");
    const uint16_t count = Get16(file, 4);
    if (count == 0) throw fail("it holds no image");
    if (6 + 16 * size_t{count} > file.size()) throw fail("its directory is cut short");
    std::vector<IconImage> images;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = 6 + 16 * size_t{i};
        IconImage image{file[at],
                        file[at + 1],
                        file[at + 2],
                        file[at + 3],
                        Get16(file, at + 4),
                        Get16(file, at + 6),
                        {}};
        const uint32_t size = Get32(file, at + 8);
        const uint32_t offset = Get32(file, at + 12);
        if (size < 8 || offset > file.size() || size > file.size() - offset)
            throw fail("image " + std::to_string(i + 1) + " lies outside the file");
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        const bool png = std::memcmp(image.data.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
        const uint32_t header = Get32(image.data, 0);
        if (!png && header != 40 && header != 108 && header != 124)
            throw fail("image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG");
        images.push_back(std::move(image));
    }
    return images;
}

// --- version information -----------------------------------------------------------------------

std::u16string Utf16(const std::string& text, const std::string& what) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        if (length == 0 || i + length > text.size()) throw CliError(what + " is not valid UTF-8");
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) throw CliError(what + " is not valid UTF-8");
            code = code << 6 | (next & 0x3F);
        }
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000) ||
            code == 0)
            throw CliError(what + " is not valid UTF-8");
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD; // a lone surrogate
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// The two words of a fixed version (1.2.3.4 as 0x00010002, 0x00030004).
struct FixedVersion {
    bool given = false;
    uint32_t high = 0, low = 0;
};

// Up to four dot-separated numbers at the start of text ("1.2.3" of "1.2.3 beta"); not given
// when text does not start with a number below 65536.
FixedVersion NumericVersion(const std::string& text) {
    uint32_t parts[4] = {};
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            if (part == 0) return {};
            break;
        }
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[i++] - '0');
            if (value > 0xFFFF) return {};
        }
        parts[part] = value;
        if (i + 1 >= text.size() || text[i] != '.') break;
        ++i;
    }
    return {true, parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
}

// One node of the version tree: length, value length, type, key, value, children, each
// part at a 4-byte boundary.
ByteVector VersionNode(const std::u16string& key, const ByteVector& value, uint16_t valueLength,
                       bool text, const std::vector<ByteVector>& children) {
    ByteVector node(6, 0);
    for (char16_t c : key) Append16(node, c);
    Append16(node, 0);
    PadTo(node, 4);
    node.insert(node.end(), value.begin(), value.end());
    for (const ByteVector& child : children) {
        PadTo(node, 4);
        node.insert(node.end(), child.begin(), child.end());
    }
    Put16(node, 0, static_cast<uint16_t>(node.size()));
    Put16(node, 2, valueLength);
    Put16(node, 4, text ? 1 : 0);
    return node;
}

ByteVector VersionResource(const std::vector<std::pair<std::string, std::string>>& strings) {
    FixedVersion fileVersion, productVersion;
    std::vector<ByteVector> stringNodes;
    for (const auto& [key, value] : strings) {
        if (key == "FileVersion") fileVersion = NumericVersion(value);
        if (key == "ProductVersion") productVersion = NumericVersion(value);
        ByteVector text;
        const std::u16string value16 = Utf16(value, "the value of " + key);
        for (char16_t c : value16) Append16(text, c);
        Append16(text, 0);
        stringNodes.push_back(VersionNode(Utf16(key, "the key " + key), text,
                                          static_cast<uint16_t>(value16.size() + 1), true, {}));
    }
    // Each numeric version stands in for the other when only one is given.
    const FixedVersion file = fileVersion.given ? fileVersion : productVersion;
    const FixedVersion product = productVersion.given ? productVersion : fileVersion;
    ByteVector fixed;
    Append32(fixed, FIXED_FILE_INFO_SIGNATURE);
    Append32(fixed, 0x00010000);
    Append32(fixed, file.high);
    Append32(fixed, file.low);
    Append32(fixed, product.high);
    Append32(fixed, product.low);
    Append32(fixed, 0x3F);    // the flags that are defined
    Append32(fixed, 0);       // none of them set
    Append32(fixed, 0x40004); // VOS_NT_WINDOWS32
    Append32(fixed, 1);       // VFT_APP
    for (int i = 0; i < 3; ++i) Append32(fixed, 0);
    ByteVector translation;
    Append16(translation, LANGUAGE_US_ENGLISH);
    Append16(translation, CODE_PAGE_UNICODE);
    const ByteVector table = VersionNode(u"040904B0", {}, 0, true, stringNodes);
    const ByteVector stringInfo = VersionNode(u"StringFileInfo", {}, 0, true, {table});
    const ByteVector var = VersionNode(u"Translation", translation, 4, false, {});
    const ByteVector varInfo = VersionNode(u"VarFileInfo", {}, 0, true, {var});
    return VersionNode(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false,
                       {stringInfo, varInfo});
}

// The version tree read back: the fixed versions and the strings of its first string table.
struct VersionNodeView {
    size_t start, end; // of the node within the resource
    std::u16string key;
    size_t value; // where the value starts
    uint16_t valueLength;
    bool text;
    size_t children; // where the children start
};

VersionNodeView ReadVersionNode(const ByteVector& data, size_t start, size_t limit) {
    const uint16_t length = Get16(data, start);
    if (length < 6 || start + length > limit) throw CliError("has a damaged version resource");
    VersionNodeView node{
        start, start + length, u"", 0, Get16(data, start + 2), Get16(data, start + 4) == 1, 0};
    size_t at = start + 6;
    for (;; at += 2) {
        if (at + 2 > node.end) throw CliError("has a damaged version resource");
        const uint16_t c = Get16(data, at);
        if (c == 0) break;
        node.key.push_back(static_cast<char16_t>(c));
    }
    node.value = (at + 2 + 3) / 4 * 4;
    const size_t valueBytes = node.text ? 2 * size_t{node.valueLength} : node.valueLength;
    node.children = std::min(node.end, (node.value + valueBytes + 3) / 4 * 4);
    if (node.value + valueBytes > node.end) throw CliError("has a damaged version resource");
    return node;
}

std::vector<VersionNodeView> VersionChildren(const ByteVector& data, const VersionNodeView& node) {
    std::vector<VersionNodeView> children;
    for (size_t at = node.children; at + 6 <= node.end; at = (at + 3) / 4 * 4) {
        children.push_back(ReadVersionNode(data, at, node.end));
        at = children.back().end;
    }
    return children;
}

std::string VersionText(uint32_t high, uint32_t low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

void DescribeVersion(const ByteVector& data, ResourceSummary& summary) {
    const VersionNodeView root = ReadVersionNode(data, 0, data.size());
    if (root.valueLength >= 52 && Get32(data, root.value) == FIXED_FILE_INFO_SIGNATURE) {
        summary.fileVersion =
            VersionText(Get32(data, root.value + 8), Get32(data, root.value + 12));
        summary.productVersion =
            VersionText(Get32(data, root.value + 16), Get32(data, root.value + 20));
    }
    for (const VersionNodeView& info : VersionChildren(data, root)) {
        if (info.key != u"StringFileInfo") continue;
        for (const VersionNodeView& table : VersionChildren(data, info)) {
            for (const VersionNodeView& entry : VersionChildren(data, table)) {
                std::u16string value;
                for (size_t c = 0; c < entry.valueLength; ++c) {
                    const uint16_t unit = Get16(data, entry.value + 2 * c);
                    if (unit == 0) break;
                    value.push_back(static_cast<char16_t>(unit));
                }
                summary.versionStrings.emplace_back(Utf8(entry.key), Utf8(value));
            }
            return; // the first table is the one shown
        }
    }
}

// --- manifests ---------------------------------------------------------------------------------

// The name of the first element (after the declaration, comments and white space), without a
// namespace prefix.
std::string RootElement(const std::string& text) {
    size_t at = 0;
    for (;;) {
        at = text.find('<', at);
        if (at == std::string::npos) return "";
        if (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0) {
            const size_t end = text.find('>', at);
            if (end == std::string::npos) return "";
            at = end + 1;
            continue;
        }
        size_t end = at + 1;
        while (end < text.size() && !std::strchr(" \t\r\n/>", text[end])) ++end;
        std::string name = text.substr(at + 1, end - at - 1);
        const size_t colon = name.find(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    }
}

// The level that the manifest asks for ("asInvoker"), or empty.
std::string ExecutionLevel(const std::string& text) {
    const size_t element = text.find("requestedExecutionLevel");
    if (element == std::string::npos) return "";
    const size_t attribute = text.find("level=", element);
    const size_t close = text.find('>', element);
    if (attribute == std::string::npos || attribute > close || attribute + 7 > text.size())
        return "";
    const char quote = text[attribute + 6];
    const size_t end = text.find(quote, attribute + 7);
    return end == std::string::npos ? "" : text.substr(attribute + 7, end - attribute - 7);
}

std::string ManifestText(const ByteVector& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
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

ResourceName Id(uint16_t id) {
    ResourceName name;
    name.id = id;
    return name;
}

const Resource* FindFirst(const std::vector<Resource>& resources, uint16_t type) {
    for (const Resource& resource : resources)
        if (resource.type.text.empty() && resource.type.id == type) return &resource;
    return nullptr;
}

std::vector<Resource> ReadResources(const ByteVector& image, const Section& section) {
    const uint32_t size = std::min(section.virtualSize, section.rawSize);
    const ByteVector bytes(image.begin() + section.rawOffset,
                           image.begin() + section.rawOffset + size);
    return TreeReader(bytes, section.virtualAddress).ReadAll();
}

} // namespace

std::vector<std::string> CheckResourceEdits(const ResourceEdits& edits) {
    std::vector<std::string> warnings;
    if (edits.icon) ReadIconFile(*edits.icon);
    if (edits.manifest) {
        if (edits.manifest->size() > MANIFEST_LIMIT)
            throw CliError("is larger than 64 KiB, more than a manifest needs");
        const std::string text = ManifestText(*edits.manifest);
        try {
            Utf16(text, "it");
        } catch (const CliError&) {
            throw CliError("is not valid UTF-8, the encoding Windows reads a manifest in");
        }
        if (RootElement(text) != "assembly")
            throw CliError("is no application manifest: its first element is not <assembly>");
        if (ExecutionLevel(text).empty())
            warnings.push_back("names no requestedExecutionLevel: Windows may ask for "
                               "administrator rights to start a program named like a setup");
    }
    for (size_t i = 0; i < edits.versionStrings.size(); ++i) {
        const auto& [key, value] = edits.versionStrings[i];
        if (key.empty()) throw CliError("--version-info needs a KEY before the '='");
        for (size_t j = 0; j < i; ++j)
            if (edits.versionStrings[j].first == key)
                throw CliError("--version-info " + key + " is given twice");
        Utf16(key, "the --version-info key " + key);
        Utf16(value, "the --version-info value of " + key);
        if (key == "FileVersion" && !NumericVersion(value).given)
            warnings.push_back("--version-info FileVersion '" + value +
                               "' does not start with a number: Windows shows the file's "
                               "version as 0.0.0.0");
    }
    return warnings;
}

ByteVector RewriteResources(const ByteVector& image, const ResourceEdits& edits) {
    const PeLayout layout = ReadLayout(image);
    const std::optional<size_t> found = ResourceSectionIndex(image, layout);
    if (!found) throw CliError("has no resource section to rewrite");
    if (Directory(image, layout, DIRECTORY_SECURITY).first != 0)
        throw CliError("is signed: build the setup from an unsigned loader and sign the setup");
    const size_t index = *found;
    const uint32_t relocationRva = Directory(image, layout, DIRECTORY_RELOCATIONS).first;
    for (size_t i = index + 1; i < layout.sections.size(); ++i)
        if (layout.sections[i].virtualAddress != relocationRva || i != layout.sections.size() - 1)
            throw CliError("has sections other than the relocations behind its resources ('" +
                           layout.sections[i].name + "')");
    const Section& last = layout.sections.back();
    if (uint64_t{last.rawOffset} + last.rawSize != image.size())
        throw CliError("carries data behind its last section");
    const Section& rsrc = layout.sections[index];

    std::vector<Resource> resources = ReadResources(image, rsrc);
    if (edits.icon) {
        ResourceName groupName = Id(1);
        uint16_t language = LANGUAGE_US_ENGLISH;
        RemoveType(resources, RT_GROUP_ICON, &groupName, &language);
        RemoveType(resources, RT_ICON, nullptr, nullptr);
        ByteVector group;
        const std::vector<IconImage> images = ReadIconFile(*edits.icon);
        Append16(group, 0);
        Append16(group, 1);
        Append16(group, static_cast<uint16_t>(images.size()));
        for (size_t i = 0; i < images.size(); ++i) {
            const IconImage& icon = images[i];
            for (uint8_t byte : {icon.width, icon.height, icon.colours, icon.reserved})
                group.push_back(byte);
            Append16(group, icon.planes);
            Append16(group, icon.bitCount);
            Append32(group, static_cast<uint32_t>(icon.data.size()));
            Append16(group, static_cast<uint16_t>(i + 1));
            resources.push_back(
                {Id(RT_ICON), Id(static_cast<uint16_t>(i + 1)), language, 0, icon.data});
        }
        resources.push_back({Id(RT_GROUP_ICON), groupName, language, 0, group});
    }
    if (edits.manifest) {
        uint16_t language = LANGUAGE_US_ENGLISH;
        RemoveType(resources, RT_MANIFEST, nullptr, &language);
        // 1: the manifest that Windows reads when it creates the process.
        resources.push_back({Id(RT_MANIFEST), Id(1), language, 0, *edits.manifest});
    }
    if (!edits.versionStrings.empty()) {
        uint16_t language = LANGUAGE_US_ENGLISH;
        RemoveType(resources, RT_VERSION, nullptr, &language);
        resources.push_back(
            {Id(RT_VERSION), Id(1), language, 0, VersionResource(edits.versionStrings)});
    }

    ByteVector tree = WriteTree(std::move(resources), rsrc.virtualAddress);
    const uint32_t treeSize = static_cast<uint32_t>(tree.size());
    const uint32_t rawSize = AlignUp(treeSize, layout.fileAlignment);
    tree.resize(rawSize, 0);

    ByteVector out(image.begin(), image.begin() + rsrc.rawOffset);
    out.insert(out.end(), tree.begin(), tree.end());
    Put32(out, rsrc.headerOffset + 8, treeSize);
    Put32(out, rsrc.headerOffset + 16, rawSize);
    Put32(out, layout.DirectoryOffset(DIRECTORY_RESOURCE) + 4, treeSize);
    uint32_t imageEnd = rsrc.virtualAddress + AlignUp(treeSize, layout.sectionAlignment);
    int64_t initialisedChange = int64_t{rawSize} - rsrc.rawSize;
    if (index + 1 < layout.sections.size()) {
        // The relocations move behind the new resources, unchanged.
        const Section& relocations = layout.sections.back();
        const uint32_t rva = imageEnd;
        Put32(out, relocations.headerOffset + 12, rva);
        Put32(out, relocations.headerOffset + 20, static_cast<uint32_t>(out.size()));
        Put32(out, layout.DirectoryOffset(DIRECTORY_RELOCATIONS), rva);
        out.insert(out.end(), image.begin() + relocations.rawOffset,
                   image.begin() + relocations.rawOffset + relocations.rawSize);
        imageEnd = rva + AlignUp(std::max(relocations.virtualSize, relocations.rawSize),
                                 layout.sectionAlignment);
    }
    Put32(out, layout.optionalHeader + 56, imageEnd); // SizeOfImage
    const uint32_t initialised = Get32(out, layout.optionalHeader + 8);
    Put32(out, layout.optionalHeader + 8, static_cast<uint32_t>(initialised + initialisedChange));
    return out;
}

std::optional<ResourceSummary> DescribeResources(const ByteVector& image) {
    try {
        const PeLayout layout = ReadLayout(image);
        const std::optional<size_t> index = ResourceSectionIndex(image, layout);
        if (!index) return std::nullopt;
        const std::vector<Resource> resources = ReadResources(image, layout.sections[*index]);
        ResourceSummary summary;
        if (const Resource* group = FindFirst(resources, RT_GROUP_ICON)) {
            const uint16_t count = Get16(group->data, 4);
            for (uint16_t i = 0; i < count; ++i) {
                const size_t at = 6 + 14 * size_t{i};
                const auto side = [](uint8_t value) { return value == 0 ? 256 : value; };
                summary.icons.push_back(std::to_string(side(Get16(group->data, at) & 0xFF)) + "x" +
                                        std::to_string(side(group->data.at(at + 1))) + ", " +
                                        std::to_string(Get16(group->data, at + 6)) + " bits");
            }
        }
        if (const Resource* manifest = FindFirst(resources, RT_MANIFEST)) {
            summary.manifestBytes = static_cast<uint32_t>(manifest->data.size());
            summary.executionLevel = ExecutionLevel(ManifestText(manifest->data));
        }
        if (const Resource* version = FindFirst(resources, RT_VERSION))
            DescribeVersion(version->data, summary);
        return summary;
    } catch (const CliError&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::optional<uint64_t> PeChecksumOffset(const ByteVector& image) {
    try {
        const PeLayout layout = ReadLayout(image);
        const uint64_t offset = layout.optionalHeader + 64;
        if (Get32(image, offset) == 0) return std::nullopt;
        return offset;
    } catch (const CliError&) {
        return std::nullopt;
    }
}

uint32_t PeChecksum(int fd, uint64_t length, uint64_t checksumOffset) {
    // The sum of the file's 16-bit little-endian words with the carries folded back in, plus
    // the file's length; the checksum field itself counts as zero.
    uint64_t sum = 0;
    uint8_t buffer[65536];
    for (uint64_t at = 0; at < length;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, length - at));
        const ssize_t got = pread(fd, buffer, want, static_cast<off_t>(at));
        if (got <= 0) throw CliError("cannot read back the setup: " + SystemErrorText());
        for (ssize_t i = 0; i < got; i += 2) {
            const uint64_t position = at + static_cast<uint64_t>(i);
            uint32_t word = buffer[i];
            if (i + 1 < got) word |= uint32_t{buffer[i + 1]} << 8;
            if (position >= checksumOffset && position < checksumOffset + 4) word = 0;
            sum += word;
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        at += static_cast<uint64_t>(got);
        if (got % 2 != 0 && at < length) throw CliError("cannot read back the setup");
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length);
}
