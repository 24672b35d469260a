// Helpers shared by the GoogleTest programs of both targets.
#pragma once

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

// A regular expression that matches text exactly as it stands (for EXPECT_EXIT).
inline std::string Literal(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern;
}

// What a fatal report writes to standard error: the caption, then the text.
inline std::string FatalOutput(const std::string& caption, const std::string& text) {
    return Literal(caption + "\n" + text + "\n");
}

// Win32 test programs cannot wait for a box's OK inside a death test: the box is replaced by the
// caption and text on standard error, then the same exit.
inline void ReportFatalToStderr(const char* caption, const char* text, int status) {
    fprintf(stderr, "%s\n%s\n", caption, text);
    fflush(stderr);
    _Exit(status);
}
inline void InstallStderrFatalHandler() {
#ifdef _WIN32
    _setmode(_fileno(stderr), _O_BINARY); // line breaks as the text has them, not CR LF
#endif
    PlatformSetFatalHandler(ReportFatalToStderr);
}
