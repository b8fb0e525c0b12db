#pragma once

// Writes camera video as a RIFF "AVI " file of one MJPEG stream: the headers,
// one "00dc" chunk per JPEG frame as given (no re-encoding), an "idx1" index
// and an 80-byte "ISMP" chunk inside the stream list that carries the start
// timecode as text. Sizes and frame counts are patched in on Close.
//
// The file is written through a Platform::FileReplacement: until Close
// succeeds an existing file of that name is untouched, and an exporter that
// is destroyed open, or whose writes failed, leaves nothing behind.
//
// Threads: one object serves one thread.

#include "core/Timecode.h"
#include "platform/FileReplacement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMJPEGExporter {
public:
    CMJPEGExporter();
    // Abandons a file still open (an existing file of its name stays as it was).
    ~CMJPEGExporter();
    CMJPEGExporter(const CMJPEGExporter&) = delete;
    CMJPEGExporter& operator=(const CMJPEGExporter&) = delete;

    // The name of file number `fileNumber`: the path itself for 0, else the
    // path with "(number)" before its extension ("x.avi" -> "x(1).avi").
    static std::string NumberedPath(const std::string& path, int fileNumber);

    // Starts the file NumberedPath(path, fileNumber) and writes everything up to
    // and including the "movi" list type. bitDepth is not used (the stream
    // header always says 24). False, with LastError() saying why, when the
    // file cannot be created, a size does not fit its 32-bit field or the
    // frame rate is not a positive number. An open file is abandoned first.
    bool Open(const std::string& path, int fileNumber, int width, int height, int bitDepth,
              double frameRate);
    // Writes the timecode as text ("01:02:03:04.05") into the ISMP chunk.
    // False without an open file or when the write fails.
    bool WriteTimecode(const CameraLibrary::Timecode& timecode);
    // Appends one frame chunk of `size` bytes (callers pass even sizes). False
    // without an open file, for a negative size, when the file would pass the
    // 4 GiB that its 32-bit sizes can describe (the frame is then not written
    // and the file stays usable), or when the write fails.
    bool AddFrame(const unsigned char* data, long size);
    // Writes the index, patches every size and count and puts the file in
    // place. False without an open file or when any write of this file failed
    // (the file is then not created and an existing one stays as it was).
    bool Close();

    bool IsOpen() const { return mFile != nullptr; }
    int FrameCount() const { return mFrameCount; }
    const std::string& LastError() const { return mLastError; }

    // File offsets of the fixed layout written by Open.
    static constexpr std::uint32_t kRiffSizeAt = 4;
    static constexpr std::uint32_t kHdrlSizeAt = 16;
    static constexpr std::uint32_t kTotalFramesAt = 48;
    static constexpr std::uint32_t kStrlSizeAt = 92;
    static constexpr std::uint32_t kStreamLengthAt = 140;
    static constexpr std::uint32_t kTimecodeAt = 220;
    static constexpr std::uint32_t kTimecodeBytes = 80;
    static constexpr std::uint32_t kMoviSizeAt = 304;
    static constexpr std::uint32_t kMoviTypeAt = 308;
    static constexpr std::uint32_t kFirstFrameAt = 312;

private:
    bool Fail(const std::string& reason);
    bool Append(const void* data, std::size_t count);

    std::unique_ptr<Platform::FileReplacement> mFile;
    std::uint64_t mEnd = 0;        // bytes written so far (the append position)
    bool mWriteFailed = false;
    int mFrameCount = 0;
    std::vector<long> mFrameSizes;  // every frame chunk's data size, in order
    std::string mLastError;
};
