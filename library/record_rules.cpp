// The record rules that the loader applies and the packer judges by.
#include "library/record_rules.h"

#include "library/record_name.h"

RecordRule ClassifyRecord(const char* name, uint32_t fileIndex, bool splashPending) {
    if (SameNameIgnoringCase(name, ENGINE_RECORD_NAME) && fileIndex <= ENGINE_LAST_INDEX)
        return RecordRule::Engine;
    if (SameNameIgnoringCase(name, SKIPPED_RECORD_NAME) && fileIndex <= ENGINE_LAST_INDEX)
        return RecordRule::SkipData;
    if (SameNameIgnoringCase(name, INSTALL_DATA_NAME)) return RecordRule::InstallData;
    if (SameNameIgnoringCase(name, SPLASH_NAME) && fileIndex <= SPLASH_LAST_INDEX && splashPending)
        return RecordRule::Splash;
    return RecordRule::Plain;
}

const char* RecordOutputName(RecordRule rule, const char* name) {
    if (rule == RecordRule::SkipData) return nullptr;
    return rule == RecordRule::Engine ? ENGINE_NAME : name;
}
