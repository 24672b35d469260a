// Application manifests: checking one that create puts in, and reading the execution level
// that a manifest asks for.
#pragma once

#include "pack/pe/pe_bytes.h"

#include <string>
#include <vector>

// Checks a manifest (at most 64 KiB of UTF-8 whose root element is <assembly>); throws
// CliError saying what is wrong, and gives warnings for what works but is likely a mistake.
std::vector<std::string> CheckManifest(const ByteVector& manifest);

// The level that the manifest asks for ("asInvoker"), or empty when it names none.
std::string ManifestExecutionLevel(const ByteVector& manifest);
