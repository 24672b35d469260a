// create's side of the loader's resources: the files and KEY=VALUE pairs of --icon, --manifest
// and --version-info, the setup's copy of the loader with them in place, and the PE checksum of
// the finished setup.
#pragma once

#include "pack/pe/pe_resources.h"

#include <cstdint>
#include <string>
#include <vector>

struct ResourceOptions {
    std::string icon;                     // --icon FILE.ico
    std::string manifest;                 // --manifest FILE
    std::vector<std::string> versionInfo; // --version-info KEY=VALUE, in order
    std::string executionLevel;           // --execution-level; empty: the engine's, at least
};

// The edits that the options ask for, read and checked; warnings are added to warnings.
ResourceEdits ReadResourceEdits(const ResourceOptions& options, std::vector<std::string>* warnings);

// The loader's bytes for the setup: as they are when edits is empty, else with the resource
// section rewritten, and the count slot still found once, at slotOffset. name: the loader as
// messages call it.
ByteVector LoaderForSetup(const ByteVector& loader, const ResourceEdits& edits, uint64_t slotOffset,
                          const std::string& name);

// Writes the PE checksum of the whole setup in fd (length bytes) when the loader has one set,
// so that it covers the library too.
void SetSetupChecksum(int fd, uint64_t length, const ByteVector& loader);
