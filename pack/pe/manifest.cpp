// Application manifests, read as text: the root element and the requested execution level are
// all the packer needs of the XML.
#include "pack/pe/manifest.h"

#include "pack/pe/utf16.h"

#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace {

constexpr size_t MANIFEST_LIMIT = 65536;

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

// Where the value of requestedExecutionLevel's level attribute lies in text, as {start, end}.
std::optional<std::pair<size_t, size_t>> ExecutionLevelSpan(const std::string& text) {
    const size_t element = text.find("requestedExecutionLevel");
    if (element == std::string::npos) return std::nullopt;
    const size_t attribute = text.find("level=", element);
    const size_t close = text.find('>', element);
    if (attribute == std::string::npos || attribute > close || attribute + 7 > text.size())
        return std::nullopt;
    const char quote = text[attribute + 6];
    const size_t end = text.find(quote, attribute + 7);
    if (end == std::string::npos) return std::nullopt;
    return std::pair<size_t, size_t>{attribute + 7, end};
}

// The level that the manifest asks for ("asInvoker"), or empty.
std::string ExecutionLevel(const std::string& text) {
    const auto span = ExecutionLevelSpan(text);
    return span ? text.substr(span->first, span->second - span->first) : "";
}

std::string ManifestText(const ByteVector& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

} // namespace

void CheckManifest(const ByteVector& manifest) {
    if (manifest.size() > MANIFEST_LIMIT)
        throw CliError("is larger than 64 KiB, more than a manifest needs");
    const std::string text = ManifestText(manifest);
    try {
        Utf16(text, "it");
    } catch (const CliError&) {
        throw CliError("is not valid UTF-8, the encoding Windows reads a manifest in");
    }
    if (RootElement(text) != "assembly")
        throw CliError("is no application manifest: its first element is not <assembly>");
}

std::string ManifestExecutionLevel(const ByteVector& manifest) {
    return ExecutionLevel(ManifestText(manifest));
}

int ExecutionLevelRank(const std::string& level) {
    for (size_t rank = 0; rank < std::size(EXECUTION_LEVELS); ++rank)
        if (level == EXECUTION_LEVELS[rank]) return static_cast<int>(rank);
    return -1;
}

ByteVector WithExecutionLevel(const ByteVector& manifest, const std::string& level) {
    const std::string trustInfo = "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security>"
                                  "<requestedPrivileges><requestedExecutionLevel level=\"" +
                                  level +
                                  "\" uiAccess=\"false\"/></requestedPrivileges></security>"
                                  "</trustInfo>";
    if (manifest.empty()) {
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                                 "manifestVersion=\"1.0\">" +
                                 trustInfo + "</assembly>\n";
        return ByteVector(text.begin(), text.end());
    }
    std::string text(manifest.begin(), manifest.end());
    if (const auto span = ExecutionLevelSpan(text)) {
        text.replace(span->first, span->second - span->first, level);
    } else {
        // Into the root element, before its end tag: the last "</" that closes an assembly.
        size_t end = text.size();
        for (;;) {
            end = end == 0 ? std::string::npos : text.rfind("</", end - 1);
            if (end == std::string::npos)
                throw CliError("has no end tag </assembly> to put the execution level before");
            size_t name = end + 2;
            while (name < text.size() && !std::strchr(" \t\r\n>", text[name])) ++name;
            const std::string tag = text.substr(end + 2, name - end - 2);
            const size_t colon = tag.find(':');
            if ((colon == std::string::npos ? tag : tag.substr(colon + 1)) == "assembly") break;
        }
        text.insert(end, trustInfo);
    }
    return ByteVector(text.begin(), text.end());
}
