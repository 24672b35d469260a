// The fixture of the file-operation cases, and what the shared ones (files_test.cpp) expect of
// the target under them. The native and the Win32 runtime tests both build those cases; each
// target's own file test defines these, beside the cases that only make sense there.
#pragma once

#include "platform/platform.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace files_test {

inline const std::string PREFIX = "Ostrel Error: Unable to complete the installation process.  ";

// A fresh folder for each case, and files written and read whole.
class Files : public testing::Test {
  protected:
    TempFolder folder{"files"};
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = folder.File(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A handle that names no open file.
extern const FileHandle CLOSED_HANDLE;

// The system's texts as a fatal report ends with them: for a file that is not there, and for
// an operation on CLOSED_HANDLE.
std::string MissingFileText();
std::string ClosedHandleText();

} // namespace files_test
