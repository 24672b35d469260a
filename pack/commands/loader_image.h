// The loader that a setup starts with: checked before anything is written (a regular file with
// the file-count slot exactly once), read whole, and written first with the slot patched.
#pragma once

#include "pack/commands/input_file.h"
#include "pack/commands/setup_output.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Loader {
    std::unique_ptr<InputFile> file;
    uint64_t slotOffset;
    std::vector<uint8_t> image; // what goes into the setup: the file's bytes, resources replaced
};

// Throws CliError, naming "the loader 'path'", when path is no loader that create can use.
Loader OpenLoader(const std::string& path);

// The loader's image, with count in its slot unless count is nothing.
void WriteLoader(const Loader& loader, OutputSink& sink, std::optional<uint32_t> count);
