// extract: every record of a setup executable into a directory under its stored name, through
// the loader's own code, refusing the names that the loader refuses, and keeping a file that is
// already there and differs unless told to replace it.
#pragma once

#include <string>
#include <vector>

struct ExtractOptions {
    std::string setup;
    std::string directory = ".";
    bool quiet = false;
    bool overwrite = false;         // replace an existing file that differs
    std::vector<std::string> names; // only these records (any case); empty: all
    unsigned jobs = 1;              // records extracted at once
};

// 0 when every record was written and checked (or found there already, identical), 1
// otherwise.
int RunExtract(const ExtractOptions& options);
