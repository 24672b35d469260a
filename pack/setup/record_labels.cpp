// How messages name a record and its method.
#include "pack/setup/record_labels.h"

#include "pack/base/wording.h"

std::string MethodName(uint16_t method) {
    if (method == METHOD_STORED) return "stored";
    if (method == METHOD_COMPRESSED) return "compressed";
    if (method == METHOD_DELETED) return "deleted";
    return "method " + std::to_string(method);
}

std::string RecordLabel(const LibraryRecord& record) {
    return "record " + std::to_string(record.index) + " (\"" + record.info.name + "\")";
}

std::string RecordPlace(const LibraryRecord& record) {
    return "record " + std::to_string(record.index) + " (\"" + EscapedName(record.info.name) +
           "\", at offset " + std::to_string(record.offset) + ")";
}

std::string RecordPlace(uint32_t index, uint32_t offset) {
    return "record " + std::to_string(index) + " (at offset " + std::to_string(offset) + ")";
}
