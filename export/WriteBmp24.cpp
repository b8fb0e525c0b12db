/*
 * Lays out a 24-bit BMP from three separate colour planes. The size is checked first, the 54-byte
 * header is then built low byte first, and one row buffer is refilled for each image row. The
 * target is replaced only by the Commit at the end, so each earlier return leaves it alone.
 */
#include "export/WriteBmp24.h"

#include "platform/FileReplacement.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

void Put16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

bool WriteBmp24(const std::string& path, int width, int height, const unsigned char* red,
                const unsigned char* green, const unsigned char* blue) {
    if (width <= 0 || height == 0 || !red || !green || !blue) return false;
    const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(height));
    // BMP rows must fill a multiple of 4 bytes, and 3 * width + (width & 3) always does: width 5
    // gives 15 + 1 = 16, width 6 gives 18 + 2 = 20.
    const std::uint64_t padding = static_cast<std::uint64_t>(width & 3);
    const std::uint64_t rowBytes = 3u * static_cast<std::uint64_t>(width) + padding;
    const std::uint64_t fileSize = rows * rowBytes + 54u;
    // The header holds the file size in 32 bits; the 64-bit sum above lets a larger image be
    // refused instead of wrapping.
    if (fileSize > std::numeric_limits<std::uint32_t>::max()) return false;

    Platform::FileReplacement file(path.c_str());
    if (!file.IsOpen()) {
        std::fputs("\n", stdout);
        std::fputs("BMP_24_WRITE - Fatal error!\n", stdout);
        std::fputs("  Could not open the output file.\n", stdout);
        std::fflush(stdout);
        return false;
    }

    std::vector<unsigned char> header;
    header.reserve(54);
    header.push_back('B');
    header.push_back('M');
    Put32(header, static_cast<std::uint32_t>(fileSize));
    Put16(header, 0);
    Put16(header, 0);
    Put32(header, 54);
    Put32(header, 40);
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header, static_cast<std::uint32_t>(height));
    Put16(header, 1);
    Put16(header, 24);
    for (int i = 0; i < 6; ++i) Put32(header, 0);  // compression, size, resolutions, colours
    if (!file.Write(header.data(), header.size())) return false;

    // Zeroed once: the loop below writes only the first 3 * width bytes, so the padding stays zero
    // in every row.
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes), 0);
    for (std::uint64_t r = rows; r-- > 0;) {
        const std::size_t first = static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = blue[first + x];
            row[3 * x + 1] = green[first + x];
            row[3 * x + 2] = red[first + x];
        }
        if (!file.Write(row.data(), row.size())) return false;
    }
    return file.Commit();
}
