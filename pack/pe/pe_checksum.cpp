// The PE checksum: the field in the optional header, and the sum of a file's 16-bit words.
#include "pack/pe/pe_checksum.h"

#include "pack/base/os/os.h"
#include "pack/pe/pe_image.h"

#include <algorithm>

std::optional<uint64_t> PeChecksumOffset(const ByteVector& image) {
    try {
        const PeLayout layout = ReadPeLayout(image);
        const uint64_t offset = layout.optionalHeader + OPTIONAL_AT_CHECKSUM;
        if (Get32(image, offset) == 0) return std::nullopt;
        return offset;
    } catch (const CliError&) {
        return std::nullopt;
    }
}

uint32_t PeChecksum(int fd, uint64_t length, uint64_t checksumOffset) {
    // The sum of the file's 16-bit little-endian words with the carries folded back in, plus
    // the file's length; the checksum field itself counts as zero.
    uint64_t sum = 0;
    uint8_t buffer[65536];
    for (uint64_t at = 0; at < length;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, length - at));
        const ssize_t got = OsReadAt(fd, buffer, want, at);
        if (got <= 0) throw CliError("cannot read back the setup: " + SystemErrorText());
        for (ssize_t i = 0; i < got; i += 2) {
            const uint64_t position = at + static_cast<uint64_t>(i);
            uint32_t word = buffer[i];
            if (i + 1 < got) word |= uint32_t{buffer[i + 1]} << 8;
            if (position >= checksumOffset && position < checksumOffset + 4) word = 0;
            sum += word;
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        at += static_cast<uint64_t>(got);
        if (got % 2 != 0 && at < length) throw CliError("cannot read back the setup");
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length);
}
