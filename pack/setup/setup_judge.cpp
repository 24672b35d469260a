// Judging a setup's records the way the loader will: the library's findings about the names,
// and the splash bitmap read through the loader's own load sequence, worded for the user with
// what to do about each.
#include "pack/setup/setup_judge.h"

#include "library/record_list.h"
#include "library/record_rules.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/setup/record_names.h"
#include "splash/judge.h"

#include <cerrno>

namespace {

// An ImageReader over a plain descriptor, read with pread from a kept position.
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

SetupJudgement JudgeSetup(const std::vector<std::string>& names,
                          const std::vector<std::string>& labels,
                          const std::function<int(size_t position)>& openSplash) {
    SetupJudgement judgement;
    const std::string engineRecords = FirstRecords(ENGINE_LAST_INDEX);
    for (const RecordListProblem& found : JudgeRecordList(names)) {
        const std::string label = found.position < labels.size() ? labels[found.position] : "";
        switch (found.kind) {
        case RecordListFinding::NoEngineCommand:
            judgement.errors.push_back(
                "no record named " + QuotedName(ENGINE_RECORD_NAME) + " (among " + engineRecords +
                ") or " + QuotedName(INSTALL_DATA_NAME) +
                ": this setup would end with \"Error finding installation engine\" on every run; "
                "give the engine with --engine FILE, or put a file named " +
                ENGINE_RECORD_NAME + " among " + engineRecords);
            break;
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
    std::vector<std::string> warnings = LoaderWarnings(names);
    judgement.warnings.insert(judgement.warnings.end(), warnings.begin(), warnings.end());

    const size_t splash = ShownSplashPosition(names);
    if (splash < names.size()) {
        const int descriptor = openSplash(splash);
        if (descriptor >= 0) {
            const SplashResult result = JudgeSplashDescriptor(descriptor);
            OsClose(descriptor);
            const std::string label = splash < labels.size() ? labels[splash] : names[splash];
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
                    "with `convert in.png -alpha off BMP3:flash.bmp` (ImageMagick)");
        }
    }
    return judgement;
}
