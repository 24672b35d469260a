// The single way of failing: one modal "Ostrel Error" box, then exit status 1.
// Every layer reports through these entry points; none of them returns.
#pragma once

#include <cstdarg>
#include <cstdint>

extern const char ERROR_PREFIX[];  // "Ostrel Error: Unable to complete the installation process.  "
extern const char FATAL_CAPTION[]; // "Ostrel Error"
extern const char GENERIC_FATAL_TEXT[];

constexpr uint32_t FATAL_MESSAGE_CHARS = 999; // the message buffer, without its terminator
constexpr int32_t FATAL_LIST_END = 2;         // ends the insert list of FatalErrorCode

[[noreturn]] void FatalError(const char* format, ...);
[[noreturn]] void FatalErrorText(const char* text);
// The message for a number; shows the generic text whatever the number. Callers pass the
// number followed directly by FATAL_LIST_END.
[[noreturn]] const char* FatalErrorCode(int32_t number, ...);
// Installed by the press engine for each callback a request leaves empty.
[[noreturn]] void DefaultEngineCallback(const char* text);

// Formats into a buffer of FATAL_MESSAGE_CHARS + 1, cutting a longer message at the end.
// Exposed so that tests can check the cut without ending the process.
void FormatFatalMessage(char* buffer, const char* format, va_list args);
