// How messages name a record and its method.
#pragma once

#include "pack/setup/setup_reader.h"

#include <cstdint>
#include <string>

// "stored", "compressed", "deleted" or "method N".
std::string MethodName(uint16_t method);
// The record's position for messages: record 2 ("readme.txt").
std::string RecordLabel(const LibraryRecord& record);
// With its offset: record 2 ("readme.txt", at offset 46210).
std::string RecordPlace(const LibraryRecord& record);
// A record that no header names yet: record 2 (at offset 46210).
std::string RecordPlace(uint32_t index, uint32_t offset);
