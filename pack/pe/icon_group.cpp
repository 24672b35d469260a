// Icons: an .ico file's directory of images, and the group resource, which lists the same
// images by resource ID in place of their file offsets.
#include "pack/pe/icon_group.h"

#include <cstring>

namespace {

// The directory that starts an .ico file and an icon group alike: reserved, type 1, count.
constexpr size_t ICON_DIRECTORY_SIZE = 6;
constexpr size_t ICON_DIRECTORY_AT_RESERVED = 0;
constexpr size_t ICON_DIRECTORY_AT_TYPE = 2;
constexpr size_t ICON_DIRECTORY_AT_COUNT = 4;
constexpr uint16_t ICON_TYPE = 1;
// An image's entry: its size and colours, then (in a file) where the image lies, or (in a
// group) the ID of its icon resource.
constexpr size_t ICON_AT_WIDTH = 0; // 0 stands for 256
constexpr size_t ICON_AT_HEIGHT = 1;
constexpr size_t ICON_AT_BIT_COUNT = 6;
constexpr size_t ICON_AT_BYTES = 8;
constexpr size_t ICON_FIELDS_SIZE = 12; // what the two kinds of entry share
constexpr size_t FILE_ENTRY_SIZE = 16;
constexpr size_t FILE_ENTRY_AT_OFFSET = 12;
constexpr size_t GROUP_ENTRY_SIZE = 14;
constexpr size_t GROUP_ENTRY_AT_ID = 12;
constexpr size_t IMAGE_MIN_SIZE = 8; // a PNG signature, or more than a bitmap header's size

struct IconImage {
    const uint8_t* fields; // the ICON_FIELDS_SIZE bytes of its file entry
    ByteVector data;
};

std::vector<IconImage> ReadIconFile(const ByteVector& file) {
    const auto fail = [](const std::string& why) {
        return CliError("is no usable .ico file: " + why);
    };
    if (file.size() < ICON_DIRECTORY_SIZE || Get16(file, ICON_DIRECTORY_AT_RESERVED) != 0 ||
        Get16(file, ICON_DIRECTORY_AT_TYPE) != ICON_TYPE)
        throw fail("it does not start with an icon directory");
    const uint16_t count = Get16(file, ICON_DIRECTORY_AT_COUNT);
    if (count == 0) throw fail("it holds no image");
    if (ICON_DIRECTORY_SIZE + FILE_ENTRY_SIZE * size_t{count} > file.size())
        throw fail("its directory is cut short");
    std::vector<IconImage> images;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = ICON_DIRECTORY_SIZE + FILE_ENTRY_SIZE * size_t{i};
        const uint32_t size = Get32(file, at + ICON_AT_BYTES);
        const uint32_t offset = Get32(file, at + FILE_ENTRY_AT_OFFSET);
        if (size < IMAGE_MIN_SIZE || offset > file.size() || size > file.size() - offset)
            throw fail("image " + std::to_string(i + 1) + " lies outside the file");
        IconImage image{&file[at], ByteVector(file.begin() + offset, file.begin() + offset + size)};
        const bool png = std::memcmp(image.data.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
        const uint32_t header = Get32(image.data, 0); // a bitmap's header size
        if (!png && header != 40 && header != 108 && header != 124)
            throw fail("image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG");
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace

void CheckIconFile(const ByteVector& file) {
    ReadIconFile(file);
}

std::vector<Resource> IconResources(const ByteVector& file, const ResourceName& groupName,
                                    uint16_t language) {
    const std::vector<IconImage> images = ReadIconFile(file);
    std::vector<Resource> resources;
    ByteVector group(ICON_DIRECTORY_SIZE, 0);
    Put16(group, ICON_DIRECTORY_AT_TYPE, ICON_TYPE);
    Put16(group, ICON_DIRECTORY_AT_COUNT, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const uint16_t id = static_cast<uint16_t>(i + 1);
        const size_t at = group.size();
        group.insert(group.end(), images[i].fields, images[i].fields + ICON_FIELDS_SIZE);
        group.resize(at + GROUP_ENTRY_SIZE);
        Put32(group, at + ICON_AT_BYTES, static_cast<uint32_t>(images[i].data.size()));
        Put16(group, at + GROUP_ENTRY_AT_ID, id);
        resources.push_back({ResourceId(RT_ICON), ResourceId(id), language, 0, images[i].data});
    }
    resources.push_back({ResourceId(RT_GROUP_ICON), groupName, language, 0, group});
    return resources;
}

std::vector<std::string> DescribeIconGroup(const ByteVector& group) {
    std::vector<std::string> icons;
    const uint16_t count = Get16(group, ICON_DIRECTORY_AT_COUNT);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = ICON_DIRECTORY_SIZE + GROUP_ENTRY_SIZE * size_t{i};
        const auto side = [](uint8_t value) { return value == 0 ? 256 : value; };
        const uint8_t width = static_cast<uint8_t>(Get16(group, at + ICON_AT_WIDTH) & 0xFF);
        icons.push_back(std::to_string(side(width)) + "x" +
                        std::to_string(side(group.at(at + ICON_AT_HEIGHT))) + ", " +
                        std::to_string(Get16(group, at + ICON_AT_BIT_COUNT)) + " bits");
    }
    return icons;
}
