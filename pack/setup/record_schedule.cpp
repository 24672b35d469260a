// The loader's order of decoding: first every record that stands on its own, several at once,
// then the rest on one engine that passes over the records before each as the loader's does.
#include "pack/setup/record_schedule.h"

#include "library/record_rules.h"
#include "pack/setup/record_pool.h"

#include <memory>

bool LoaderExpands(const LibraryRecord& record) {
    // The splash rule does not decide whether a record is expanded: any splash state will do.
    return record.dataComplete && record.info.method == METHOD_COMPRESSED &&
           ClassifyRecord(record.info.name, record.index, false) != RecordRule::SkipData;
}

std::optional<std::string> RecordRun::Decode(int output, Progress* progress) {
    decoded = true;
    if (alone) return decoder.Decode(record, output, progress, &again);
    if (!LoaderExpands(record)) return decoder.DecodeAside(record, output, progress);
    return decoder.Decode(record, output, progress);
}

void DecodeInLoaderOrder(const SetupFile& setup, const std::vector<LibraryRecord>& records,
                         const std::vector<Pick>& picks, unsigned jobs,
                         const std::function<void(size_t, RecordRun&)>& work) {
    std::vector<bool> ordered(records.size(), false);
    std::vector<size_t> alone;
    for (size_t i = 0; i < records.size(); ++i) {
        if (picks[i] == Pick::InOrder) ordered[i] = true;
        if (picks[i] == Pick::Any) alone.push_back(i);
    }
    if (jobs > 1 && alone.size() > 1) {
        // Each on an engine of its own; those whose bytes depend on the records before them
        // come again below.
        std::unique_ptr<bool[]> again(new bool[records.size()]());
        ForEachRecord(setup, alone.size(), jobs, [&](RecordDecoder& decoder, size_t item) {
            const size_t i = alone[item];
            RecordRun run(decoder, records[i], true);
            work(i, run);
            again[i] = run.Again();
        });
        for (const size_t i : alone) ordered[i] = again[i];
    } else {
        for (const size_t i : alone) ordered[i] = true;
    }
    size_t end = records.size();
    while (end > 0 && !ordered[end - 1]) --end;
    if (end == 0) return;
    RecordDecoder decoder(setup);
    for (size_t i = 0; i < end; ++i) {
        if (ordered[i]) {
            RecordRun run(decoder, records[i], false);
            work(i, run);
            if (!run.Decoded() && LoaderExpands(records[i])) decoder.PassOver(records[i]);
        } else if (LoaderExpands(records[i])) {
            decoder.PassOver(records[i]);
        }
    }
}
