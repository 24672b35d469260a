// How ostrel-pack words what it prints: counts with their plural forms, names or messages made
// safe for a terminal (a setup's record names are outside input and may hold any byte), and the
// edit distance behind its "did you mean" suggestions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A path as messages give it: 'in/a.txt'.
std::string QuotedPath(const std::string& path);

// "1 record", "2 records", "0 records"; plural defaults to singular + "s".
std::string Counted(uint64_t count, const std::string& singular, const std::string& plural = "");

// A record name as the tool shows it: printable ASCII as it is, a backslash as "\\", any other
// byte as "\xNN". Reversible, so that the JSON listing can give it the same way.
std::string EscapedName(const std::string& name);

// A message line with the bytes escaped ("\xNN") that a terminal could act on: control bytes,
// DEL, C1 controls and bytes that are no part of valid UTF-8. Readable UTF-8 stays as it is.
std::string TerminalSafe(const std::string& text);

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b);
