// extract: every record of a setup executable into a directory under its stored name, through
// the loader's own code, refusing the names that the loader refuses.
// Calls: pack/setup_reader, pack/progress, library/record_name.
#pragma once

#include <string>
#include <vector>

struct ExtractOptions {
    std::string setup;
    std::string directory = ".";
    bool quiet = false;
    std::vector<std::string> names; // only these records (any case); empty: all
};

// 0 when every record was written and checked, 1 otherwise.
int RunExtract(const ExtractOptions& options);
