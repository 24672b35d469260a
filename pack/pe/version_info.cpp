// The version resource: a tree of nodes (length, value length, type, key, value, children,
// each part at a 4-byte boundary) whose root holds VS_FIXEDFILEINFO.
#include "pack/pe/version_info.h"

#include "pack/base/wording.h"
#include "pack/pe/pe_bytes.h"
#include "pack/pe/resource_tree.h"
#include "pack/pe/utf16.h"

#include <algorithm>
#include <optional>

namespace {

// A node's header, then its key (UTF-16, zero-terminated) from NODE_AT_KEY.
constexpr size_t NODE_AT_LENGTH = 0;
constexpr size_t NODE_AT_VALUE_LENGTH = 2; // in UTF-16 units for text, in bytes otherwise
constexpr size_t NODE_AT_TYPE = 4;
constexpr size_t NODE_AT_KEY = 6;
constexpr uint16_t NODE_BINARY = 0;
constexpr uint16_t NODE_TEXT = 1;
constexpr size_t NODE_ALIGNMENT = 4;
// VS_FIXEDFILEINFO, the root's value.
constexpr uint32_t FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD;
constexpr uint32_t FIXED_FILE_INFO_VERSION = 0x00010000;
constexpr size_t FIXED_FILE_INFO_SIZE = 52;
constexpr size_t FIXED_AT_SIGNATURE = 0;
constexpr size_t FIXED_AT_FILE_VERSION_HIGH = 8;
constexpr size_t FIXED_AT_FILE_VERSION_LOW = 12;
constexpr size_t FIXED_AT_PRODUCT_VERSION_HIGH = 16;
constexpr size_t FIXED_AT_PRODUCT_VERSION_LOW = 20;
constexpr uint16_t CODE_PAGE_UNICODE = 1200;

// The two words of a fixed version (1.2.3.4 as 0x00010002, 0x00030004).
struct FixedVersion {
    bool given = false;
    uint32_t high = 0, low = 0;
    std::string tooLarge; // the first part above 65535, which leaves the version not given
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Up to four numbers at the start of text ("1.2.3" of "1.2.3 beta"), apart by dots or by commas
// as resource scripts write them ("2,4,1,0", "2, 4, 1, 0"); not given when text does not start
// with a number or a part is above 65535.
FixedVersion NumericVersion(const std::string& text) {
    uint32_t parts[4] = {};
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (i >= text.size() || !IsDigit(text[i])) {
            if (part == 0) return {};
            break;
        }
        const size_t first = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        const std::string digits = text.substr(first, i - first);
        if (digits.size() > 5 || std::stoul(digits) > 0xFFFF) return {false, 0, 0, digits};
        parts[part] = static_cast<uint32_t>(std::stoul(digits));
        if (i + 1 >= text.size() || (text[i] != '.' && text[i] != ',')) break;
        if (text[i++] == ',')
            while (i < text.size() && text[i] == ' ') ++i;
    }
    return {true, parts[0] << 16 | parts[1], parts[2] << 16 | parts[3], ""};
}

// The fixed file and product versions of the strings: each numeric version stands in for the
// other when only one is given.
std::pair<FixedVersion, FixedVersion> FixedVersions(const VersionStrings& strings) {
    FixedVersion fileVersion, productVersion;
    for (const auto& [key, value] : strings) {
        if (key == "FileVersion") fileVersion = NumericVersion(value);
        if (key == "ProductVersion") productVersion = NumericVersion(value);
    }
    return {fileVersion.given ? fileVersion : productVersion,
            productVersion.given ? productVersion : fileVersion};
}

std::string VersionText(uint32_t high, uint32_t low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

// The keys that Windows shows a file's version strings under.
constexpr const char* STANDARD_KEYS[] = {"Comments",        "CompanyName",      "FileDescription",
                                         "FileVersion",     "InternalName",     "LegalCopyright",
                                         "LegalTrademarks", "OriginalFilename", "PrivateBuild",
                                         "ProductName",     "ProductVersion",   "SpecialBuild"};

std::string Lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The standard key that key is likely a slip for (another case, or up to two edits away).
std::optional<std::string> CloseStandardKey(const std::string& key) {
    std::optional<std::string> best;
    size_t bestDistance = 3;
    for (const char* standard : STANDARD_KEYS) {
        if (key == standard) return std::nullopt;
        const size_t distance = EditDistance(Lowered(key), Lowered(standard));
        if (distance < bestDistance) {
            best = standard;
            bestDistance = distance;
        }
    }
    return best;
}

// One node of the version tree: length, value length, type, key, value, children, each
// part at a 4-byte boundary.
ByteVector VersionNode(const std::u16string& key, const ByteVector& value, uint16_t valueLength,
                       bool text, const std::vector<ByteVector>& children) {
    ByteVector node(NODE_AT_KEY, 0);
    for (char16_t c : key) Append16(node, c);
    Append16(node, 0);
    PadTo(node, NODE_ALIGNMENT);
    node.insert(node.end(), value.begin(), value.end());
    for (const ByteVector& child : children) {
        PadTo(node, NODE_ALIGNMENT);
        node.insert(node.end(), child.begin(), child.end());
    }
    Put16(node, NODE_AT_LENGTH, static_cast<uint16_t>(node.size()));
    Put16(node, NODE_AT_VALUE_LENGTH, valueLength);
    Put16(node, NODE_AT_TYPE, text ? NODE_TEXT : NODE_BINARY);
    return node;
}

} // namespace

ByteVector VersionResource(const VersionStrings& strings) {
    std::vector<ByteVector> stringNodes;
    for (const auto& [key, value] : strings) {
        ByteVector text;
        const std::u16string value16 = Utf16(value, "the value of " + key);
        for (char16_t c : value16) Append16(text, c);
        Append16(text, 0);
        stringNodes.push_back(VersionNode(Utf16(key, "the key " + key), text,
                                          static_cast<uint16_t>(value16.size() + 1), true, {}));
    }
    const auto [file, product] = FixedVersions(strings);
    ByteVector fixed;
    Append32(fixed, FIXED_FILE_INFO_SIGNATURE);
    Append32(fixed, FIXED_FILE_INFO_VERSION);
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

namespace {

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
    const uint16_t length = Get16(data, start + NODE_AT_LENGTH);
    if (length < NODE_AT_KEY || start + length > limit)
        throw CliError("has a damaged version resource");
    VersionNodeView node{start,
                         start + length,
                         u"",
                         0,
                         Get16(data, start + NODE_AT_VALUE_LENGTH),
                         Get16(data, start + NODE_AT_TYPE) == NODE_TEXT,
                         0};
    size_t at = start + NODE_AT_KEY;
    for (;; at += 2) {
        if (at + 2 > node.end) throw CliError("has a damaged version resource");
        const uint16_t c = Get16(data, at);
        if (c == 0) break;
        node.key.push_back(static_cast<char16_t>(c));
    }
    node.value = AlignUp(at + 2, NODE_ALIGNMENT);
    const size_t valueBytes = node.text ? 2 * size_t{node.valueLength} : node.valueLength;
    node.children = std::min(node.end, AlignUp(node.value + valueBytes, NODE_ALIGNMENT));
    if (node.value + valueBytes > node.end) throw CliError("has a damaged version resource");
    return node;
}

std::vector<VersionNodeView> VersionChildren(const ByteVector& data, const VersionNodeView& node) {
    std::vector<VersionNodeView> children;
    for (size_t at = node.children; at + NODE_AT_KEY <= node.end;
         at = AlignUp(at, NODE_ALIGNMENT)) {
        children.push_back(ReadVersionNode(data, at, node.end));
        at = children.back().end;
    }
    return children;
}

} // namespace

std::vector<std::string> CheckVersionStrings(const VersionStrings& strings) {
    std::vector<std::string> warnings;
    for (size_t i = 0; i < strings.size(); ++i) {
        const auto& [key, value] = strings[i];
        if (key.empty()) throw CliError("--version-info needs a KEY before the '='");
        for (size_t j = 0; j < i; ++j)
            if (strings[j].first == key)
                throw CliError("--version-info " + key + " is given twice");
        Utf16(key, "the --version-info key " + key);
        Utf16(value, "the --version-info value of " + key);
        if (const std::optional<std::string> close = CloseStandardKey(key))
            warnings.push_back("--version-info " + key + " is not a standard key (did you mean " +
                               *close +
                               "?): Windows shows version strings under the standard keys only");
    }
    const auto [file, product] = FixedVersions(strings);
    for (const auto& [key, value] : strings) {
        const bool fileKey = key == "FileVersion";
        if (!fileKey && key != "ProductVersion") continue;
        const FixedVersion& shown = fileKey ? file : product;
        const std::string result = ": Windows shows the " +
                                   std::string(fileKey ? "file's" : "product's") + " version as " +
                                   VersionText(shown.high, shown.low);
        const FixedVersion read = NumericVersion(value);
        if (!read.tooLarge.empty())
            warnings.push_back("--version-info " + key + " '" + value + "' has the part " +
                               read.tooLarge +
                               ", above 65535, the largest that a part of a Windows version "
                               "number holds" +
                               result);
        else if (fileKey && !read.given)
            warnings.push_back("--version-info FileVersion '" + value +
                               "' does not start with a number" + result);
    }
    return warnings;
}

VersionSummary DescribeVersion(const ByteVector& data) {
    VersionSummary summary;
    const VersionNodeView root = ReadVersionNode(data, 0, data.size());
    if (root.valueLength >= FIXED_FILE_INFO_SIZE &&
        Get32(data, root.value + FIXED_AT_SIGNATURE) == FIXED_FILE_INFO_SIGNATURE) {
        summary.fileVersion = VersionText(Get32(data, root.value + FIXED_AT_FILE_VERSION_HIGH),
                                          Get32(data, root.value + FIXED_AT_FILE_VERSION_LOW));
        summary.productVersion =
            VersionText(Get32(data, root.value + FIXED_AT_PRODUCT_VERSION_HIGH),
                        Get32(data, root.value + FIXED_AT_PRODUCT_VERSION_LOW));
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
                summary.strings.emplace_back(Utf8(entry.key), Utf8(value));
            }
            return summary; // the first table is the one shown
        }
    }
    return summary;
}
