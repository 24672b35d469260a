// Test bitmaps written byte by byte: either header form, with or without a file header, any
// colour table and pixel rows. Shared by the native and the Win32 splash tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bitmap_writer {

struct TestBitmap {
    uint32_t headerSize = 40; // 12 writes a core header; other values are written as given
    int32_t width = 4;
    int32_t height = 4;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 0;
    bool fileHeader = true;
    uint32_t gapBeforeBits = 0;   // bytes between the colour table and the bits (via bfOffBits)
    bool zeroOffBits = false;     // bfOffBits 0: the bits follow the colour table
    std::vector<uint32_t> colors; // 0xRRGGBB, written as the colour table
    std::vector<uint8_t> pixels;  // the bits as stored, rows padded by the caller
};

inline void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

inline uint32_t Stride(int32_t width, uint16_t bitCount) {
    return (uint32_t(bitCount) * uint32_t(width) + 31) / 32 * 4;
}

inline std::vector<uint8_t> WriteBitmap(const TestBitmap& picture) {
    std::vector<uint8_t> image;
    bool core = picture.headerSize == 12;
    if (core) {
        Put32(image, 12);
        Put16(image, uint32_t(picture.width));
        Put16(image, uint32_t(picture.height));
        Put16(image, 1);
        Put16(image, picture.bitCount);
    } else {
        Put32(image, picture.headerSize);
        Put32(image, uint32_t(picture.width));
        Put32(image, uint32_t(picture.height));
        Put16(image, 1);
        Put16(image, picture.bitCount);
        Put32(image, picture.compression);
        Put32(image, picture.sizeImage);
        Put32(image, 2835);
        Put32(image, 2835);
        Put32(image, picture.clrUsed);
        Put32(image, 0);
        // Longer headers carry fields this reader never looks at.
        while (image.size() < picture.headerSize) image.push_back(0);
    }
    for (uint32_t color : picture.colors) {
        image.push_back(uint8_t(color));       // blue
        image.push_back(uint8_t(color >> 8));  // green
        image.push_back(uint8_t(color >> 16)); // red
        if (!core) image.push_back(0);
    }
    image.insert(image.end(), picture.gapBeforeBits, 0xEE);
    uint32_t bitsOffset = uint32_t(image.size());
    image.insert(image.end(), picture.pixels.begin(), picture.pixels.end());
    if (!picture.fileHeader) return image;
    std::vector<uint8_t> file;
    Put16(file, 0x4D42);
    Put32(file, uint32_t(image.size() + 14));
    Put16(file, 0);
    Put16(file, 0);
    Put32(file, picture.zeroOffBits ? 0 : bitsOffset + 14);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

// Rows of an indexed image (1, 4 or 8 bits), index(x, y) with y = 0 the top row; stored bottom
// row first and padded.
template <class IndexOf>
std::vector<uint8_t> IndexedPixels(int32_t width, int32_t height, uint16_t bitCount,
                                   IndexOf indexOf) {
    uint32_t stride = Stride(width, bitCount);
    std::vector<uint8_t> bits(stride * uint32_t(height), 0);
    for (int32_t row = 0; row < height; ++row) {
        int32_t y = height - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t bit = uint32_t(x) * bitCount;
            uint8_t value = uint8_t(indexOf(x, y));
            uint32_t shift = 8 - bitCount - bit % 8;
            bits[row * stride + bit / 8] |= uint8_t(value << shift);
        }
    }
    return bits;
}

// Rows of a 24-bit image, colorOf(x, y) as 0xRRGGBB, y = 0 the top row.
template <class ColorOf>
std::vector<uint8_t> TrueColorPixels(int32_t width, int32_t height, ColorOf colorOf) {
    uint32_t stride = Stride(width, 24);
    std::vector<uint8_t> bits(stride * uint32_t(height), 0);
    for (int32_t row = 0; row < height; ++row) {
        int32_t y = height - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t color = colorOf(x, y);
            uint8_t* pixel = &bits[row * stride + uint32_t(x) * 3];
            pixel[0] = uint8_t(color);
            pixel[1] = uint8_t(color >> 8);
            pixel[2] = uint8_t(color >> 16);
        }
    }
    return bits;
}

inline bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

} // namespace bitmap_writer
