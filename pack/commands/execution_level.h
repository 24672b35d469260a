// The execution level that a setup's manifest asks for. The loader starts the engine with
// CreateProcessA, which cannot raise rights: a setup must ask for at least the engine's level.
#pragma once

#include "pack/commands/create_inputs.h"
#include "pack/commands/setup_resources.h"

#include <optional>
#include <string>
#include <vector>

// Where in the records the engine is: the last record that the loader writes as KORVEXEC.EXE.
std::optional<size_t> EnginePosition(const std::vector<std::string>& names);

// Sets edits->manifest to the setup's manifest (the given one, else the loader's) asking for
// --execution-level when given, else for the engine's level when that is more than the setup's
// own. Warnings say when the level follows the engine, and when the engine asks for more than
// the setup will have.
void SettleExecutionLevel(const ResourceOptions& options, const std::vector<Input>& inputs,
                          const ByteVector& loader, ResourceEdits* edits,
                          std::vector<std::string>* warnings);
