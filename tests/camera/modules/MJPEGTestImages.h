#pragma once

// Gray test images as baseline JPEGs encoded with libjpeg, and the entropy
// data a camera in MJPEG mode would send for them (the stream without header
// and end marker).

#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace TarvexTest {

using Bytes = std::vector<unsigned char>;

// A gradient with a few sharp edges, so that every quantisation step shows.
inline Bytes GrayTestImage(int width, int height) {
    Bytes image(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[static_cast<size_t>(y) * width + x] =
                static_cast<unsigned char>((x * 3 + y * 2) % 200 + ((x / 16 + y / 16) % 2) * 55);
    return image;
}

// Encodes a grayscale image as a baseline JPEG with the standard Huffman
// tables and the given quantisation table (natural order); components 3
// encodes the gray image as an RGB JPEG.
inline Bytes EncodeJPEG(const Bytes& gray, int width, int height, const unsigned char* table,
                        int components = 1) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (table) {
        unsigned int basic[64];
        for (int i = 0; i < 64; ++i) basic[i] = table[i];
        jpeg_add_quant_table(&cinfo, 0, basic, 100, TRUE);
    }
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(static_cast<size_t>(width) * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned char* src = &gray[static_cast<size_t>(cinfo.next_scanline) * width];
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) row[x * components + c] = src[x];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes result(out, out + size);
    std::free(out);
    return result;
}

// The entropy-coded data of a single-scan JPEG: after the SOS segment, up to
// the final end-of-image marker.
inline Bytes ScanData(const Bytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            const size_t start = i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
            return Bytes(jpeg.begin() + start, jpeg.end() - 2);
        }
    }
    return {};
}

// libjpeg's own decode of a complete JPEG to grayscale.
inline Bytes DecodeWithLibjpeg(const Bytes& jpeg) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    Bytes image(static_cast<size_t>(cinfo.output_width) * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &image[static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

}  // namespace TarvexTest
