// Judging a setup's records the way the loader will: the library's findings about the names,
// and the splash bitmap read through the loader's own load sequence, worded for the user with
// what to do about each.
#include "pack/setup/setup_judge.h"

#include "library/byte_order.h"
#include "library/pe_layout.h"
#include "library/record_list.h"
#include "library/record_rules.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/setup/record_names.h"
#include "splash/judge.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace {

// An ImageReader over a plain descriptor, read at a kept position.
struct DescriptorImage {
    int descriptor;
    uint32_t position = 0;

    static uint32_t Read(void* context, void* buffer, uint32_t count) {
        auto* image = static_cast<DescriptorImage*>(context);
        uint32_t done = 0;
        while (done < count) {
            const ssize_t got = OsReadAt(image->descriptor, static_cast<uint8_t*>(buffer) + done,
                                         count - done, image->position);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<uint32_t>(got);
            image->position += static_cast<uint32_t>(got);
        }
        return done;
    }
    static bool Seek(void* context, uint32_t position) {
        static_cast<DescriptorImage*>(context)->position = position;
        return true;
    }
    static uint32_t Tell(void* context) { return static_cast<DescriptorImage*>(context)->position; }
};

// Why the loader does not show a bitmap, in words.
std::string SplashReason(SplashResult result) {
    switch (result) {
    case SPLASH_CANT_OPEN:
        return "it cannot be read";
    case SPLASH_HEADERS_SHORT:
        return "the file ends inside its headers";
    case SPLASH_NOT_A_BITMAP:
        return "it is not a BMP file (no \"BM\" file header, and no 12- or 40-byte image header)";
    case SPLASH_HEADER_SIZE:
        return "its image header is not the 40-byte one (a 108- or 124-byte V4 or V5 header, as "
               "ImageMagick writes by default)";
    case SPLASH_SIZE_UNKNOWN:
        return "its size cannot be computed (the row length, rows, colour table or image block "
               "do not fit 32 bits)";
    case SPLASH_LAYOUT_REFUSED:
        return "its layout is refused (bit fields without room for their masks)";
    case SPLASH_NO_HEADER_MEMORY:
        return "its header block is too large to be had";
    case SPLASH_NO_PALETTE:
        return "it has no colour table and is not 24-bit (16- and 32-bit images cannot be "
               "shown)";
    case SPLASH_PALETTE_REFUSED:
        return "its palette cannot be made";
    case SPLASH_RLE_NOT_LOADED:
        return "its compressed image is too large to be loaded";
    case SPLASH_BITMAP_REFUSED:
        return "no bitmap can be made of its compression, depth or size (run-length rows stored "
               "top row first among them)";
    default:
        return "the loader refuses it (result " + std::to_string(result) + ")";
    }
}

// Why the file at descriptor is no program that CreateProcessA starts, or nothing: an MS-DOS
// header ("MZ") whose e_lfanew leads to a PE signature and COFF header, without the DLL flag.
std::optional<std::string> NoProgramReason(int descriptor) {
    constexpr uint16_t IMAGE_FILE_DLL = 0x2000;
    uint8_t dos[DOS_HEADER_SIZE];
    const ssize_t got = OsReadAt(descriptor, dos, sizeof dos, 0);
    if (got == 0) return "it is empty";
    if (got < 2 || dos[0] != DOS_MAGIC[0] || dos[1] != DOS_MAGIC[1]) return "no MZ header";
    uint8_t pe[OPTIONAL_HEADER_AT];
    if (got != static_cast<ssize_t>(sizeof dos) ||
        OsReadAt(descriptor, pe, sizeof pe, ReadLe32(dos + DOS_AT_LFANEW)) !=
            static_cast<ssize_t>(sizeof pe) ||
        !IsPeSignature(pe))
        return "an MZ header, but no PE header: an MS-DOS program";
    if (ReadLe16(pe + COFF_HEADER_AT + COFF_AT_CHARACTERISTICS) & IMAGE_FILE_DLL)
        return "a DLL, not a program";
    return std::nullopt;
}

// Each record that the loader writes, in order: its position and the name of its file.
std::vector<std::pair<size_t, std::string>> WrittenNames(const std::vector<std::string>& names) {
    std::vector<std::pair<size_t, std::string>> written;
    size_t front = 0;
    while (front < names.size() && SameNameIgnoringCase(names[front], PASSED_OVER_NAME)) ++front;
    bool splashPending = true;
    for (size_t position = front; position < names.size(); ++position) {
        const RecordRule rule = ClassifyRecord(
            names[position].c_str(), static_cast<uint32_t>(position - front), splashPending);
        if (rule == RecordRule::Splash) splashPending = false;
        if (const char* output = RecordOutputName(rule, names[position].c_str()))
            written.emplace_back(position, output);
    }
    return written;
}

// The loader makes its device bitmap at the display's depth, 32 bits a pixel on today's screens.
// Wine made one of 478 MiB beside the 24-bit image's own 358 MiB and refused one of 496 MiB; a
// quarter GiB is twice an 8K screen's and stays well below that.
constexpr uint64_t DEVICE_BYTES_PER_PIXEL = 4;
constexpr uint64_t DEVICE_BITMAP_WARN_BYTES = uint64_t{256} << 20;

// Width and height of the bitmap at descriptor (its "BM" file header optional, a 40- or 12-byte
// image header), 0 and 0 when they cannot be read.
std::pair<uint64_t, uint64_t> BitmapSize(int descriptor) {
    uint8_t bytes[FILE_HEADER_BYTES + INFO_HEADER_BYTES] = {};
    const ssize_t got = OsReadAt(descriptor, bytes, sizeof bytes, 0);
    const size_t at = got >= 2 && bytes[0] == 'B' && bytes[1] == 'M' ? FILE_HEADER_BYTES : 0;
    if (got < static_cast<ssize_t>(at + 12)) return {0, 0};
    const uint8_t* header = bytes + at;
    if (ReadLe32(header) == 12) return {ReadLe16(header + 4), ReadLe16(header + 6)};
    if (got < static_cast<ssize_t>(at + INFO_HEADER_BYTES)) return {0, 0};
    const InfoHeader info = DecodeInfoHeader(header);
    const auto size = [](int32_t value) {
        return static_cast<uint64_t>(value < 0 ? -int64_t{value} : int64_t{value});
    };
    return {size(info.biWidth), size(info.biHeight)};
}

SplashResult JudgeSplashDescriptor(int descriptor) {
    DescriptorImage image{descriptor};
    const ImageReader reader{&image, DescriptorImage::Read, DescriptorImage::Seek,
                             DescriptorImage::Tell};
    return JudgeSplashBitmap(reader);
}

} // namespace

size_t ShownSplashPosition(const std::vector<std::string>& names) {
    size_t front = 0;
    while (front < names.size() && SameNameIgnoringCase(names[front], PASSED_OVER_NAME)) ++front;
    for (size_t position = front; position < names.size(); ++position)
        if (ClassifyRecord(names[position].c_str(), static_cast<uint32_t>(position - front),
                           true) == RecordRule::Splash)
            return position;
    return names.size();
}

size_t EngineFilePosition(const std::vector<std::string>& names) {
    size_t last = names.size();
    for (const auto& [position, output] : WrittenNames(names))
        if (SameNameIgnoringCase(output, ENGINE_NAME)) last = position;
    return last;
}

SetupJudgement JudgeSetup(const std::vector<std::string>& names,
                          const std::vector<std::string>& labels,
                          const std::function<int(size_t position)>& openRecord) {
    SetupJudgement judgement;
    const std::string engineRecords = FirstRecords(ENGINE_LAST_INDEX);
    for (const RecordListProblem& found : JudgeRecordList(names)) {
        const std::string label = found.position < labels.size() ? labels[found.position] : "";
        switch (found.kind) {
        case RecordListFinding::NoEngineCommand: {
            // install.dat builds the command too, but it mends the setup only when a record
            // already supplies the file that the command starts.
            const bool engineFile =
                std::any_of(names.begin(), names.end(), [](const std::string& name) {
                    return SameNameIgnoringCase(name, ENGINE_NAME);
                });
            judgement.errors.push_back(
                "no record named " + QuotedName(ENGINE_RECORD_NAME) + " (among " + engineRecords +
                ")" + (engineFile ? " or " + QuotedName(INSTALL_DATA_NAME) : "") +
                ": this setup would end with \"Error finding installation engine\" on every run; "
                "give the engine with --engine FILE, " +
                (engineFile
                     ? "put a file named " + std::string(ENGINE_RECORD_NAME) + " among " +
                           engineRecords + ", or add a record named " + INSTALL_DATA_NAME +
                           " to start the " + QuotedName(ENGINE_NAME) + " record as the engine"
                     : "or put a file named " + std::string(ENGINE_RECORD_NAME) + " among " +
                           engineRecords));
            break;
        }
        case RecordListFinding::NoEngineFile:
            judgement.errors.push_back(
                "no record is written as TEMP\\" + std::string(ENGINE_NAME) + " (" +
                QuotedName(INSTALL_DATA_NAME) + " starts the engine, but no " +
                QuotedName(ENGINE_RECORD_NAME) + " among " + engineRecords +
                " records supplies it): every run of this setup would fail to start the engine; "
                "give the engine with --engine FILE, or put a file named " +
                ENGINE_RECORD_NAME + " among " + engineRecords);
            break;
        case RecordListFinding::RefusedName:
            judgement.errors.push_back(label + ": the loader refuses to write a file of this name "
                                               "(a device name, a path character, a trailing "
                                               "blank or dot); give the file another name "
                                               "(FILE=NAME)");
            break;
        case RecordListFinding::DuplicateName:
            judgement.errors.push_back(label + ": the same name without regard to case as " +
                                       labels[found.other] +
                                       " (the loader would write both to one file, the second "
                                       "replacing the first); give one of them another name "
                                       "(FILE=NAME)");
            break;
        default:
            break;
        }
    }
    // Names the loader tells apart that Windows may still write to one file.
    const std::vector<std::pair<size_t, std::string>> written = WrittenNames(names);
    for (size_t later = 0; later < written.size(); ++later)
        for (size_t earlier = 0; earlier < later; ++earlier)
            if (const std::optional<std::string> clash =
                    WindowsNameClash(written[earlier].second, written[later].second)) {
                const auto label = [&](size_t position) {
                    return position < labels.size() ? labels[position] : names[position];
                };
                judgement.errors.push_back(
                    label(written[later].first) + ": Windows may write it to the same file as " +
                    label(written[earlier].first) + " (" + *clash +
                    "), the second replacing the first; give one of them another name "
                    "(FILE=NAME)");
                break;
            }

    std::vector<std::string> warnings = LoaderWarnings(names);
    judgement.warnings.insert(judgement.warnings.end(), warnings.begin(), warnings.end());

    // The loader starts whatever was written to TEMP\KORVEXEC.EXE last.
    const size_t engine = EngineFilePosition(names);
    const bool started = judgement.errors.empty();
    if (engine < names.size() && started) {
        const int descriptor = openRecord(engine);
        if (descriptor >= 0) {
            const std::optional<std::string> reason = NoProgramReason(descriptor);
            OsClose(descriptor);
            const std::string label = engine < labels.size() ? labels[engine] : names[engine];
            const bool replaces =
                ClassifyRecord(names[engine].c_str(), 0, false) != RecordRule::Engine;
            if (reason)
                judgement.errors.push_back(
                    label + ": " +
                    (replaces ? "written over the engine (TEMP\\" + std::string(ENGINE_NAME) +
                                    ") last, it is what the loader starts, and it"
                              : std::string("the engine")) +
                    " is no Windows program (" + *reason +
                    "): every run of this setup would end with \"Windows NT/95 refused to "
                    "execute the command\"; give a Windows program (.exe) as the engine");
        }
    }

    const size_t splash = ShownSplashPosition(names);
    if (splash < names.size()) {
        const int descriptor = openRecord(splash);
        if (descriptor >= 0) {
            const SplashResult result = JudgeSplashDescriptor(descriptor);
            const auto [width, height] = BitmapSize(descriptor);
            OsClose(descriptor);
            const std::string label = splash < labels.size() ? labels[splash] : names[splash];
            const uint64_t deviceBytes = width * height * DEVICE_BYTES_PER_PIXEL;
            if ((result == SPLASH_OK || result == SPLASH_FILE_SHORT) &&
                deviceBytes > DEVICE_BITMAP_WARN_BYTES)
                judgement.warnings.push_back(
                    label + ": a " + std::to_string(width) + " x " + std::to_string(height) +
                    " splash needs a device bitmap of " + std::to_string(deviceBytes >> 20) +
                    " MiB on a 32-bit display, which Windows or Wine may refuse (Wine refused "
                    "one of 496 MiB): a run that holds the whole image would end with \"" +
                    BITMAP_FAILED_TEXT + "\"; keep it to 67108864 pixels (8192 x 8192)");
            if (result == SPLASH_FILE_SHORT)
                judgement.warnings.push_back(
                    label + ": the file ends before the bitmap's colours or pixels do: the "
                            "loader shows the splash with the missing part black");
            else if (result != SPLASH_OK)
                judgement.errors.push_back(
                    label +
                    ": the loader would refuse this splash bitmap and end every run "
                    "with an error box: " +
                    SplashReason(result) +
                    "; make one that it shows, 8 or 24 bits with a 40-byte header, for example "
                    "with `convert in.png -background white -alpha remove -alpha off "
                    "BMP3:flash.bmp` (ImageMagick)");
        }
    }
    return judgement;
}
