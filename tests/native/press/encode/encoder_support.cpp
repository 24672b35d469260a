// Shared helpers of the encoder tests: compressing to memory, the case table of inputs, and
// decoding our streams with lhasa. Calls: press/encode, tests/fixtures/lzh_writer.
#include "tests/native/press/encode/encoder_support.h"

#include "tests/fixtures/lzh_writer.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace encoder_tests {

Bytes Compress(const Bytes& data, PressLevel level, size_t chunk) {
    VectorSink sink;
    PressEncoder encoder(level, sink);
    for (size_t at = 0; at < data.size(); at += chunk)
        encoder.Write(data.data() + at, std::min(chunk, data.size() - at));
    encoder.Finish();
    return sink.bytes;
}

const Bytes& CompressedCase(const InputCase& input, PressLevel level) {
    static std::map<std::pair<std::string, PressLevel>, Bytes> made;
    const auto key = std::make_pair(input.name, level);
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, Compress(input.data, level)).first;
    return found->second;
}

Bytes Checked(const Bytes& raw) {
    VectorSink sink;
    CheckBlockWriter writer(sink);
    writer.Put(raw.data(), raw.size());
    writer.Finish();
    return sink.bytes;
}

namespace {

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 24-bit bottom-up BMP of a smooth gradient with a few stripes, like a splash bitmap.
Bytes Bitmap(uint32_t width, uint32_t height) {
    const uint32_t stride = (width * 3 + 3) & ~3u;
    const uint32_t size = 54 + stride * height;
    Bytes out(size, 0);
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &out[54 + y * stride + x * 3];
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) ? 200 : 40);
        }
    return out;
}

} // namespace

std::vector<InputCase> EdgeCases() {
    std::vector<InputCase> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one_byte", {0x41}});
    cases.push_back({"two_bytes", {0x00, 0xFF}});
    for (size_t size : {size_t{8191}, size_t{8192}, size_t{8193}})
        cases.push_back({"words_" + std::to_string(size), Prose(size, 7)});
    cases.push_back({"zeros_1m", Bytes(1 << 20, 0)});
    Bytes runs;
    for (int i = 0; i < 200; ++i) runs.insert(runs.end(), 1000 + i * 37, static_cast<uint8_t>(i));
    cases.push_back({"runs", runs});
    Bytes period3;
    for (int i = 0; i < 3000; ++i) period3.push_back(static_cast<uint8_t>("abc"[i % 3]));
    cases.push_back({"period_3", period3});
    // The same 8 KB of noise twice: only matches at the full window distance help.
    const Bytes window = Noise(8192, 11);
    cases.push_back({"full_distance", Concat(Concat(window, window), window)});
    cases.push_back({"noise_200k", Noise(200000, 3)});
    // Over 65535 codes, with matches among the literals: several blocks at every level.
    cases.push_back(
        {"mixed_300k", Concat(Concat(Noise(70000, 5), Prose(160000, 9)), Noise(70000, 5))});
    cases.push_back({"bitmap", Bitmap(320, 200)});
    return cases;
}

std::vector<InputCase> RealFileCases() {
    std::vector<InputCase> cases;
    const char* const paths[] = {
        "/usr/lib/i386-linux-gnu/wine/i386-windows/advpack.dll",
        "/usr/lib/i386-linux-gnu/wine/i386-windows/cards.dll",
        "/usr/lib/i386-linux-gnu/wine/i386-windows/progman.exe",
        "/usr/share/common-licenses/GPL-3",
    };
    for (const char* path : paths) {
        Bytes data = ReadFile(path);
        if (!data.empty()) cases.push_back({path, std::move(data)});
    }
    return cases;
}

const char* LevelName(PressLevel level) {
    switch (level) {
    case PressLevel::Fast:
        return "fast";
    case PressLevel::Normal:
        return "normal";
    case PressLevel::Best:
        return "best";
    }
    return "?";
}

std::optional<Bytes> LhasaExpand(const Bytes& raw, const Bytes& original) {
    const TempFolder folder("encoder-lhasa");
    const std::string archive = folder.File("a.lzh");
    {
        const Bytes bytes = fixtures::LzhArchive("data.bin", raw, original);
        std::ofstream out(archive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::optional<Bytes> result;
    // lhasa checks the member's CRC on "t"; "p" gives the bytes. The "lha" command on these
    // machines may be jlha, so lhasa is named explicitly.
    const std::string test = "lhasa tq " + archive + " >/dev/null 2>&1";
    if (std::system(test.c_str()) == 0) {
        const std::string print = "lhasa pq " + archive + " 2>/dev/null";
        if (FILE* pipe = popen(print.c_str(), "r")) {
            Bytes out;
            uint8_t buffer[65536];
            size_t got;
            while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                out.insert(out.end(), buffer, buffer + got);
            if (pclose(pipe) == 0) result = std::move(out);
        }
    }
    return result;
}

} // namespace encoder_tests
