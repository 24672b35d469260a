// The UTF-16 of Windows' resources and the UTF-8 of the tool's arguments and output.
#pragma once

#include <string>

// text as UTF-16; throws CliError ("<what> is not valid UTF-8") on a bad or overlong sequence,
// a surrogate or a zero.
std::u16string Utf16(const std::string& text, const std::string& what);
// text as UTF-8, a lone surrogate as U+FFFD.
std::string Utf8(const std::u16string& text);
