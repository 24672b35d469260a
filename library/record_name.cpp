// Which record names may become files in the extraction directory: a plain name that stays in
// the directory, is no device, and is written by Windows under exactly that name. Pure string
// logic.
#include "library/record_name.h"

#include <cstdint>

char FoldNameCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

namespace {

// True when the first length characters of name equal word, without regard to case.
bool SameWord(const char* name, uint32_t length, const char* word) {
    uint32_t i = 0;
    for (; i < length && word[i] != '\0'; ++i)
        if (FoldNameCase(name[i]) != word[i]) return false;
    return i == length && word[i] == '\0';
}

// The part before the first dot decides: "nul.txt" reaches the device as "nul" does. Windows
// drops trailing blanks there too, so "CON " is the console as well.
bool IsDeviceName(const char* name) {
    uint32_t stem = 0;
    while (name[stem] != '\0' && name[stem] != '.') ++stem;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    static const char* const plainDevices[] = {"CON",    "PRN",     "AUX",   "NUL",
                                               "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : plainDevices)
        if (SameWord(name, stem, device)) return true;
    if (stem == 4 && name[3] >= '1' && name[3] <= '9')
        return SameWord(name, 3, "COM") || SameWord(name, 3, "LPT");
    return false;
}

// Separators and the drive colon would leave the directory; the rest Windows refuses in a name.
bool IsRefusedChar(char c) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
    for (const char* refused = "\\/:<>\"|?*"; *refused != '\0'; ++refused)
        if (c == *refused) return true;
    return false;
}

} // namespace

bool SameNameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (FoldNameCase(*a) != FoldNameCase(*b)) return false;
    return *a == *b;
}

bool IsSafeRecordName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    const char* c = name;
    for (; *c != '\0'; ++c)
        if (IsRefusedChar(*c)) return false;
    // Windows drops a trailing blank or dot, so "a." would write "a", and "." or "..." the
    // directory itself.
    if (c[-1] == ' ' || c[-1] == '.') return false;
    return !IsDeviceName(name);
}
