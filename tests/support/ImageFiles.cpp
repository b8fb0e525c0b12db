/*
 * Writes and reads one narrow form of PNG, with zlib doing the compression and the checksums.
 * WritePng puts a filter byte before each pixel row, compresses all rows into a single IDAT chunk
 * and saves the file in one write. ReadPng takes the reverse path: it walks the chunks, joins the
 * IDAT data, inflates it to the exact size that the header implies and drops the filter bytes.
 * Both report failure by returning false.
 */
#include "tests/support/ImageFiles.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace TarvexTest {

namespace {

// PNG stores integers with the high byte first, whatever the machine's order: 258 becomes 00 00 01
// 02.
void PutU32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// The length field counts the data alone, while the CRC covers the type and the data but not the
// length. The type must have four characters.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    PutU32(out, static_cast<uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

// The caller must supply width x height x 3 bytes in image.rgb, since the rows are taken by
// offset.
bool WritePng(const std::string& path, const RgbImage& image) {
    std::string raw;
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        raw.append(reinterpret_cast<const char*>(image.rgb.data()) + y * rowBytes, rowBytes);
    }
    // compressBound gives the largest size the result can have; compress2 then replaces it with
    // the real one, to which the buffer is cut below.
    uLongf compressedSize = compressBound(raw.size());
    std::string compressed(compressedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9) != Z_OK)
        return false;
    compressed.resize(compressedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutU32(header, static_cast<uint32_t>(image.width));
    PutU32(header, static_cast<uint32_t>(image.height));
    // The explicit length keeps the zero bytes, at which a plain C string would end. With the two
    // sizes the header comes to 13 bytes, as ReadPng demands.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", compressed);
    PutChunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

namespace {

uint32_t GetU32(const std::string& data, size_t at) {
    // The cast to uint8_t comes first because char may be signed: 0x89 would otherwise widen to
    // 0xFFFFFF89 and spoil the higher bytes.
    return static_cast<uint32_t>(static_cast<uint8_t>(data[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(data[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(data[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(data[at + 3]));
}

}  // namespace

// The size is stored in image before the pixels are checked, so after a false return image may be
// partly changed.
bool ReadPng(const std::string& path, RgbImage& image) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0)
        return false;
    std::string compressed;
    bool header = false;
    // A chunk takes 12 bytes besides its data: length, type and CRC, four each. The condition also
    // keeps the subtraction in the next check from wrapping below zero.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = GetU32(file, at);
        if (length > file.size() - at - 12) return false;
        const std::string type = file.substr(at + 4, 4);
        const std::string data = file.substr(at + 8, length);
        if (type == "IHDR") {
            if (length != 13 || data.compare(8, 5, std::string("\x08\x02\x00\x00\x00", 5)) != 0)
                return false;
            image.width = static_cast<int>(GetU32(data, 0));
            image.height = static_cast<int>(GetU32(data, 4));
            header =
                image.width > 0 && image.height > 0 && image.width < 65536 && image.height < 65536;
        } else if (type == "IDAT") {
            compressed += data;
        }
        // Chunks of other types are passed over, and IDAT data is gathered in file order, since it
        // forms one compressed stream.
        at += 12 + length;
    }
    if (!header) return false;
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    // One filter byte per row is added: a 2 x 2 image inflates to (6 + 1) x 2 = 14 bytes, of which
    // 12 reach image.rgb. uncompress fails on longer data, and the size comparison catches shorter
    // data.
    std::string raw((rowBytes + 1) * image.height, '\0');
    uLongf rawSize = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                   reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
        rawSize != raw.size())
        return false;
    image.rgb.resize(rowBytes * image.height);
    for (int y = 0; y < image.height; ++y) {
        const char* row = raw.data() + y * (rowBytes + 1);
        if (row[0] != 0) return false;
        std::copy(row + 1, row + 1 + rowBytes, image.rgb.begin() + y * rowBytes);
    }
    return true;
}

}  // namespace TarvexTest
