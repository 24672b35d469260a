// The second half of the run: the library search and the pre-scan, the record loop with the
// record-name rules, the stored copies and press runs, the launch of the engine and the orderly
// end. What stops a library reader comes back as a result, and the texts of its boxes are here.
#pragma once

#include "loader/startup.h"

#include <cstdint>

// From the open executable to the last record written and the engine torn down: the search, the
// pre-scan and every record. Ends the run on any failure. Gives the number of records read.
uint32_t ExtractLibrary(LoaderState* state);

// ExtractLibrary, then the launch of the engine and the end of the process; never returns.
[[noreturn]] void RunDriver(LoaderState* state);
