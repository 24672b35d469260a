// Application manifests, read as text: the root element and the requested execution level are
// all the packer needs of the XML.
#include "pack/pe/manifest.h"

#include "pack/pe/utf16.h"

#include <cstring>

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

} // namespace

std::vector<std::string> CheckManifest(const ByteVector& manifest) {
    std::vector<std::string> warnings;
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
    if (ExecutionLevel(text).empty())
        warnings.push_back("names no requestedExecutionLevel: Windows may ask for "
                           "administrator rights to start a program named like a setup");
    return warnings;
}

std::string ManifestExecutionLevel(const ByteVector& manifest) {
    return ExecutionLevel(ManifestText(manifest));
}
