// The setup's execution level against the engine's: read from the engine's manifest, raised in
// the setup's manifest or set by --execution-level, and a warning wherever they disagree.
#include "pack/commands/execution_level.h"

#include "library/pe_image.h"
#include "library/record_rules.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/pe/manifest.h"
#include "pack/setup/record_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// An engine whose sections' end is unknown (a COFF symbol table follows them) is read whole up
// to this size; beyond it, its level is not looked for.
constexpr uint64_t UNKNOWN_END_READ_MAX = 64u << 20;

// The engine's bytes up to the end of its sections, where its resources lie: an overlay behind
// them (an archive, say) is never read. Empty when the file cannot be read.
ByteVector EngineImage(const std::string& path) {
    const int descriptor = OsOpenRead(path);
    if (descriptor < 0) return {};
    OsStatus status;
    uint64_t want = 0;
    if (OsStatusOfOpen(descriptor, &status) && status.size <= UINT32_MAX) {
        const FileHandle handle = OsPlatformHandle(descriptor);
        PeImage pe{};
        if (handle != NO_FILE && ReadPeImage(handle, static_cast<uint32_t>(status.size), &pe) &&
            pe.end != 0)
            want = pe.end;
        else if (status.size <= UNKNOWN_END_READ_MAX)
            want = status.size;
        if (handle != NO_FILE) PlatformCloseFile(handle);
    }
    ByteVector image(want);
    for (uint64_t at = 0; at < want;) {
        const ssize_t got = OsReadAt(descriptor, image.data() + at, want - at, at);
        if (got <= 0) {
            image.clear();
            break;
        }
        at += static_cast<uint64_t>(got);
    }
    OsClose(descriptor);
    return image;
}

// The level the engine's own manifest asks for; empty when it has none or the file is no
// program (judged elsewhere).
std::string EngineLevel(const std::string& path) {
    const std::optional<ByteVector> manifest = ProcessManifest(EngineImage(path));
    return manifest ? ManifestExecutionLevel(*manifest) : "";
}

std::string EngineAsks(const std::string& path, const std::string& level) {
    return "the engine " + QuotedPath(path) + " asks for " + level + " in its manifest";
}

// An engine that wants more than the setup asks for: Windows refuses to start it from the loader.
std::string MoreThanTheSetup(const std::string& engine, const std::string& level,
                             const std::string& setupLevel) {
    return EngineAsks(engine, level) + ", more than the setup's " + setupLevel +
           ": unless the setup itself runs with those rights, Windows refuses to start it and "
           "every run ends with \"refused to execute the command\"";
}

// The manifest asking for level, its failure led by what names it.
ByteVector Raised(const std::optional<ByteVector>& manifest, const std::string& level,
                  const std::string& name) {
    try {
        return WithExecutionLevel(manifest.value_or(ByteVector{}), level);
    } catch (const CliError& error) {
        throw CliError(name + " " + error.what());
    }
}

} // namespace

std::optional<size_t> EnginePosition(const std::vector<std::string>& names) {
    const size_t front = PassedOverAtFront(names);
    bool splashPending = true;
    std::optional<size_t> engine;
    for (size_t position = front; position < names.size(); ++position) {
        const RecordRule rule = ClassifyRecord(
            names[position].c_str(), static_cast<uint32_t>(position - front), splashPending);
        if (rule == RecordRule::Splash) splashPending = false;
        const char* written = RecordOutputName(rule, names[position].c_str());
        if (written != nullptr && SameNameIgnoringCase(written, ENGINE_NAME)) engine = position;
    }
    return engine;
}

void SettleExecutionLevel(const ResourceOptions& options, const std::vector<Input>& inputs,
                          const ByteVector& loader, ResourceEdits* edits,
                          std::vector<std::string>* warnings) {
    const std::optional<size_t> position = EnginePosition(NamesOf(inputs));
    const std::string engine = position ? inputs[*position].path : "";
    const std::string engineLevel = position ? EngineLevel(engine) : "";
    const std::string manifestName = edits->manifest
                                         ? "the manifest " + QuotedPath(options.manifest)
                                         : std::string("the loader's manifest");
    const std::optional<ByteVector> base =
        edits->manifest ? edits->manifest : ProcessManifest(loader);
    const std::string baseLevel = base ? ManifestExecutionLevel(*base) : "";

    if (!options.executionLevel.empty()) {
        const std::string& wanted = options.executionLevel;
        if (edits->manifest && !baseLevel.empty() && baseLevel != wanted)
            warnings->push_back(manifestName + " asks for " + baseLevel + ": --execution-level " +
                                wanted + " takes its place");
        if (baseLevel != wanted) edits->manifest = Raised(base, wanted, manifestName);
        if (ExecutionLevelRank(engineLevel) > ExecutionLevelRank(wanted))
            warnings->push_back(MoreThanTheSetup(engine, engineLevel, wanted));
        return;
    }
    // A manifest that names no level runs the setup as its invoker.
    const int setupRank = std::max(ExecutionLevelRank(baseLevel), 0);
    if (edits->manifest) {
        if (ExecutionLevelRank(engineLevel) > setupRank)
            warnings->push_back(
                MoreThanTheSetup(engine, engineLevel,
                                 baseLevel.empty() ? std::string(EXECUTION_LEVELS[0]) : baseLevel) +
                "; --execution-level " + engineLevel + " sets the setup's level");
        else if (baseLevel.empty())
            warnings->push_back(manifestName +
                                " names no requestedExecutionLevel: Windows may ask for "
                                "administrator rights to start a program named like a setup");
        return;
    }
    if (ExecutionLevelRank(engineLevel) <= setupRank) return;
    edits->manifest = Raised(base, engineLevel, manifestName);
    warnings->push_back(EngineAsks(engine, engineLevel) +
                        ": the setup's manifest asks for the same, so that the loader can start "
                        "it (--execution-level sets another level)");
}
