// press-archive: packs files as lh5 members of a level-0 .lzh archive with the press encoder,
// streaming each file through in chunks, and prints the stream sizes. For the benchmark
// against jlha and for checking our streams with lhasa. With -c each member takes the window
// as the loader leaves it after the members before as its history (only our engine, run over
// the members in order, expands those). Prints the original size, the streams' size, and their
// size with the check bytes that a setup's records carry.
#include "press/encode/encode.h"
#include "tests/fixtures/lzh_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class FileSink : public ByteSink {
  public:
    explicit FileSink(FILE* file) : file(file) {}
    void Put(const uint8_t* data, size_t size) override {
        if (fwrite(data, 1, size, file) != size) failed = true;
        written += size;
    }
    FILE* file;
    uint64_t written = 0;
    bool failed = false;
};

int Usage() {
    fprintf(stderr, "usage: press-archive [-l fast|normal|best] [-c] -o ARCHIVE.lzh FILE...\n");
    return 2;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    PressLevel level = PressLevel::Normal;
    const char* output = nullptr;
    bool carried = false;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-l") == 0 && i + 1 < argc) {
            const std::string name = argv[++i];
            if (name == "fast")
                level = PressLevel::Fast;
            else if (name == "normal")
                level = PressLevel::Normal;
            else if (name == "best")
                level = PressLevel::Best;
            else
                return Usage();
        } else if (strcmp(argv[i], "-c") == 0) {
            carried = true;
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (output == nullptr || inputs.empty()) return Usage();
    FILE* archive = fopen(output, "wb");
    if (archive == nullptr) {
        perror(output);
        return 1;
    }
    uint64_t originalTotal = 0, packedTotal = 0, checkedTotal = 0;
    std::vector<uint8_t> chunk(1 << 16);
    LoaderWindow window;
    for (const std::string& path : inputs) {
        FILE* in = fopen(path.c_str(), "rb");
        if (in == nullptr) {
            perror(path.c_str());
            return 1;
        }
        const std::string name = BaseName(path);
        const long headerAt = ftell(archive);
        const size_t headerSize = fixtures::LzhHeaderLevel0(name, 0, 0, 0).size();
        std::vector<uint8_t> blank(headerSize, 0);
        fwrite(blank.data(), 1, blank.size(), archive);
        FileSink sink(archive);
        uint64_t original = 0;
        uint16_t crc = 0;
        {
            PressEncoder encoder(level, sink, carried ? &window : nullptr);
            window.StartRecord(name.c_str(), true);
            size_t got;
            while ((got = fread(chunk.data(), 1, chunk.size(), in)) > 0) {
                crc = fixtures::LzhCrc16(chunk.data(), got, crc);
                encoder.Write(chunk.data(), got);
                window.Put(original, chunk.data(), got);
                original += got;
            }
            encoder.Finish();
        }
        fclose(in);
        const std::vector<uint8_t> header = fixtures::LzhHeaderLevel0(
            name, static_cast<uint32_t>(sink.written), static_cast<uint32_t>(original), crc);
        fseek(archive, headerAt, SEEK_SET);
        fwrite(header.data(), 1, header.size(), archive);
        fseek(archive, 0, SEEK_END);
        if (sink.failed) {
            fprintf(stderr, "%s: write failed\n", output);
            return 1;
        }
        originalTotal += original;
        packedTotal += sink.written;
        checkedTotal +=
            sink.written + PRESS_CHECK_BYTES *
                               ((sink.written + PRESS_CHECK_DATA_SIZE - 1) / PRESS_CHECK_DATA_SIZE);
    }
    fputc(0, archive);
    if (fclose(archive) != 0) {
        perror(output);
        return 1;
    }
    printf("%llu %llu %llu\n", static_cast<unsigned long long>(originalTotal),
           static_cast<unsigned long long>(packedTotal),
           static_cast<unsigned long long>(checkedTotal));
    return 0;
}
