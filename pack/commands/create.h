// create: the loader's bytes with the file-count slot patched, then one record per file in the
// order given, each compressed by the press encoder or stored when that is not smaller.
#pragma once

#include "pack/commands/record_time.h"
#include "pack/commands/setup_resources.h"

#include <string>
#include <vector>

enum class PackLevel { Store, Fast, Normal, Best };

struct CreateOptions {
    std::string output;
    std::string loader;
    PackLevel level = PackLevel::Normal;
    bool noCount = false;
    bool quiet = false;
    bool strict = false;             // every warning refuses the setup
    bool independentRecords = false; // no record copies from the records before it
    unsigned jobs = 1;               // records compressed at once
    std::string engine;              // stored first as "w32.exe" when given
    std::string splash;              // stored next as "flash.bmp" when given
    std::vector<std::string> files;  // FILE or FILE=NAME
    std::vector<std::string> lists;  // the @LIST files that the files came from
    ResourceOptions resources;       // --icon, --manifest, --version-info
    RecordTimes times;               // --mtime, SOURCE_DATE_EPOCH
};

// Writes the setup executable; the exit status of the command.
int RunCreate(const CreateOptions& options);
