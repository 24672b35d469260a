// What the tests of the built ostrel-pack share: test data (noise, prose, a stand-in loader),
// file helpers, and a fixture with a scratch directory, a loader and the usual four files.
#pragma once

#include "tests/fixtures/library_writer.h"
#include "tests/native/pack/tool_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_data.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace packtest {

using fixtures::Bytes;
using nlohmann::json;

// A stand-in loader: code-like bytes with a stray "RR", the slot (slots times), more bytes.
Bytes LoaderImage(int slots);
Bytes FileBytes(const std::string& path);
// 'path', as the tool's messages quote files.
std::string Quote(const std::string& path);
bool Contains(const std::string& text, const std::string& part);
uint16_t Little16(const Bytes& bytes, size_t at);
// Sets a file's modification time to the local time that an MS-DOS stamp names.
void SetModificationTime(const std::string& path, uint32_t dosTime);
// Whether text holds a byte that a terminal could act on (a control byte or DEL).
bool HoldsControlBytes(const std::string& text);
// Every file under a directory with its bytes (nothing for one that is not a regular file).
std::map<std::string, Bytes> Contents(const std::string& directory);
// What the loader's own driver writes into temp for the setup, by name.
std::map<std::string, Bytes> LoaderWrites(const std::string& setup, const std::string& temp);
// Waits for a started tool that an interruption ended: natively by that signal; under Wine,
// which makes SIGINT the console's Ctrl-C, with an interrupted Windows program's status. The
// files that a Windows program deleted while they were open lose their names when its handles
// are closed, which wineserver does just after the process is gone: under Wine this also
// waits (10 s at most) until no entry of folder starts with prefix.
void ExpectEndedByInterruption(pid_t tool, int signal, const std::string& folder,
                               const std::string& prefix);

// Public, so that the lambdas of case tables can reach it.
class PackCli : public ::testing::Test {
  public:
    void SetUp() override;

    std::string Write(const std::string& name, const Bytes& bytes);
    // The four files of the usual setup: an engine under another name, text, noise, nothing.
    std::vector<std::string> UsualFiles();
    ToolRun Create(const std::vector<std::string>& inputs, std::vector<std::string> options = {});
    json List(const std::string& path);
    void ExpectExtractedExactly(const std::string& into);

    TempFolder dir{"pack"};
    std::string loader;
    std::string setup = dir.File("setup.exe");
    std::vector<std::pair<std::string, Bytes>> files;
};

} // namespace packtest
