// Outputs finished behind the driver. Cutting a finished output to length, flushing it to disk
// and closing it waits for the disk, so a thread of its own does it while the driver expands the
// next record. The driver waits for that thread where a file must be whole on disk (before the
// splash reads one, before a file still pending is opened again, before the engine starts) and
// before any fatal box. A failure of it is reported from the driver's thread, with the texts
// those steps had in line, before any later failure. Without a thread the driver finishes each
// output itself.
// Calls: library/record_name, runtime (fatal, files), platform.
#pragma once

#include "platform/platform.h"

// Before the first output: the thread, and the wait that runs before any fatal box.
void StartOutputCloser();
// A finished output: cut to length, flushed and closed (and path kept) on the thread; or here,
// without one, reporting a failure at once.
void HandOverOutput(FileHandle handle, const char* path);
// Reports the first failure among the outputs finished so far, if there is one.
void ReportOutputFailure();
// Waits until every output handed over is finished, then reports a failure among them.
void WaitForOutputs();
// Before an output is opened: the same file, still pending under its name, is finished first.
void WaitIfOutputPending(const char* path);
// After the last output: waits for them all, reports a failure, and ends the thread.
void StopOutputCloser();
