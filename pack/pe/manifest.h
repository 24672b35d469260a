// Application manifests: checking one that create puts in, and reading or setting the execution
// level that a manifest asks for.
#pragma once

#include "pack/pe/pe_bytes.h"

#include <string>
#include <vector>

// Checks a manifest (at most 64 KiB of UTF-8 whose root element is <assembly>); throws
// CliError saying what is wrong. Its execution level is create's to judge, with the engine's.
void CheckManifest(const ByteVector& manifest);

// The level that the manifest asks for ("asInvoker"), or empty when it names none.
std::string ManifestExecutionLevel(const ByteVector& manifest);

// The levels Windows knows, from the least to the most rights.
inline constexpr const char* EXECUTION_LEVELS[] = {"asInvoker", "highestAvailable",
                                                   "requireAdministrator"};

// A level's place in EXECUTION_LEVELS; -1 for an empty or unknown one.
int ExecutionLevelRank(const std::string& level);

// The manifest asking for level: its requestedExecutionLevel's level replaced, or a trustInfo
// put in before </assembly> when it names none; a manifest of that alone when manifest is empty.
// Throws CliError when the manifest has no end tag to put it before.
ByteVector WithExecutionLevel(const ByteVector& manifest, const std::string& level);
