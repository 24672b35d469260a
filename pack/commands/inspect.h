// list and test: what a setup executable's library holds, and whether every record in it would
// extract, read with the loader's own code.
// Calls: pack/setup_reader, pack/progress, library/record_name.
#pragma once

#include <cstdint>
#include <string>

struct ListOptions {
    std::string setup;
    bool json = false;
    bool quiet = false;
};

struct TestOptions {
    std::string setup;
    bool quiet = false;
    unsigned jobs = 1; // records tested at once
};

// Exit statuses: 0 when all is well, 1 when something is wrong with the setup.
int RunList(const ListOptions& options);
int RunTest(const TestOptions& options);

// "1996-10-15 18:58:26" from an MS-DOS time stamp (separator between date and time given).
std::string DosTimeText(uint32_t fileTime, char separator);
