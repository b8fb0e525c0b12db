#include "camera/modules/cModuleIJGDecompressor.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace CameraLibrary {

namespace {

// A fatal libjpeg error jumps back to the decoder instead of ending the
// process; warnings (corrupt entropy data) are counted silently.
struct JumpingErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void ExitByJump(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<JumpingErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

void EmitNothing(j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
}

// Source over one memory block. Reading past its end yields an end-of-image
// marker (libjpeg then fills what is missing); skipping moves within the block.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    if (static_cast<size_t>(count) > src->bytes_in_buffer) {
        FillInputBuffer(cinfo);
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

constexpr int kDestinationComponents = 1;

// Kept free of C++ objects with destructors: a fatal error longjmps out of
// libjpeg back to the setjmp below.
bool DecodeWithJump(jpeg_decompress_struct* cinfo, JumpingErrorManager* errors,
                    jpeg_source_mgr* source, const unsigned char* stream, int size,
                    unsigned char* out, int capacity) {
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    source->init_source = InitSource;
    source->fill_input_buffer = FillInputBuffer;
    source->skip_input_data = SkipInputData;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    source->next_input_byte = stream;
    source->bytes_in_buffer = static_cast<size_t>(size);
    cinfo->src = source;

    jpeg_read_header(cinfo, TRUE);
    jpeg_start_decompress(cinfo);

    // The destination holds one byte per pixel: a grayscale stream must give
    // one component, and a colour stream cannot be taken at all.
    const int components = cinfo->output_components;
    const char* problem = nullptr;
    if (cinfo->out_color_space == JCS_GRAYSCALE) {
        if (components != kDestinationComponents) problem = "Grayscale JPEG at other than 8bps\n";
    } else if (cinfo->out_color_space == JCS_RGB) {
        if (kDestinationComponents != 3) problem = "Color JPG at other than 24bps\n";
    } else {
        problem = "Unsupported JPG colorspace\n";
    }
    const unsigned long long needed = static_cast<unsigned long long>(cinfo->output_width) *
                                      cinfo->output_height * static_cast<unsigned>(components);
    if (!problem && needed > static_cast<unsigned long long>(capacity)) problem = "out of memory\n";
    if (problem) {
        std::fputs(problem, stdout);
        jpeg_destroy_decompress(cinfo);
        return false;
    }

    const size_t rowBytes = static_cast<size_t>(cinfo->output_width) * components;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out + static_cast<size_t>(cinfo->output_scanline) * rowBytes;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

}  // namespace

bool cModuleIJGDecompressor::DecodeStream(const unsigned char* stream, int size,
                                          unsigned char* out, int capacity) {
    if (!stream || size <= 0 || !out || capacity <= 0) return false;
    jpeg_decompress_struct cinfo;
    JumpingErrorManager errors;
    jpeg_source_mgr source;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ExitByJump;
    errors.base.emit_message = EmitNothing;
    return DecodeWithJump(&cinfo, &errors, &source, stream, size, out, capacity);
}

bool cModuleIJGDecompressor::OnPacket(Camera* camera, const unsigned char* bytes, int length,
                                      Frame* frame, int width, int height) {
    std::lock_guard<std::mutex> lock(mMutex);
    DecodeMJPEGPacketIntoFrame(
        mBuilder, camera, bytes, length, frame, width, height, 0,
        [](void*, const unsigned char* stream, int size, unsigned char* out, int capacity) {
            return DecodeStream(stream, size, out, capacity);
        },
        nullptr);
    return true;
}

}  // namespace CameraLibrary
