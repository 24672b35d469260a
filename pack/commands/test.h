// test: whether every record of a setup executable would extract as the loader extracts it,
// and whether the loader would treat the records as their names suggest.
#pragma once

#include <string>

struct TestOptions {
    std::string setup;
    bool quiet = false;
    unsigned jobs = 1; // records tested at once
};

// Exit statuses: 0 when all is well, 1 when something is wrong with the setup.
int RunTest(const TestOptions& options);
