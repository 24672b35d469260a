// list: what a setup executable's library holds, read with the loader's own readers.
#pragma once

#include <string>

struct ListOptions {
    std::string setup;
    bool json = false;
    bool quiet = false;
};

// Exit statuses: 0 when all is well, 1 when something is wrong with the setup.
int RunList(const ListOptions& options);
