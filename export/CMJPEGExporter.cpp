/*
 * Builds an AVI file in one forward pass with corrections at the end. Open writes a fixed 312-byte
 * header with zeros for what is not yet known, AddFrame appends chunks and notes their sizes, and
 * Close turns those notes into the index, fills in the zeros and commits. mEnd follows the append
 * position, from which the RIFF and movi sizes are worked out. The first failed write sets
 * mWriteFailed, which blocks further writes and the commit until the next Open.
 */
#include "export/CMJPEGExporter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::uint64_t kMaxRiffBytes = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kIndexEntryBytes = 16;
constexpr std::uint32_t kKeyFrame = 0x10;

// Little-endian byte builder for the fixed headers.
class LittleEndian {
public:
    LittleEndian& Four(const char* code) {
        mBytes.insert(mBytes.end(), code, code + 4);
        return *this;
    }
    LittleEndian& U32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
        return *this;
    }
    LittleEndian& U16(std::uint16_t value) {
        mBytes.push_back(static_cast<unsigned char>(value));
        mBytes.push_back(static_cast<unsigned char>(value >> 8));
        return *this;
    }
    LittleEndian& Zeros(std::size_t count) {
        mBytes.insert(mBytes.end(), count, 0);
        return *this;
    }
    const std::vector<unsigned char>& Bytes() const { return mBytes; }

private:
    std::vector<unsigned char> mBytes;
};

void PutU32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

CMJPEGExporter::CMJPEGExporter() = default;

CMJPEGExporter::~CMJPEGExporter() = default;

std::string CMJPEGExporter::NumberedPath(const std::string& path, int fileNumber) {
    if (fileNumber == 0) return path;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A dot in a directory name is no extension: "a.b/clip" with number 2 has its dot at 1, before
    // the name at 4, and becomes "a.b/clip(2)".
    if (dot == std::string::npos || dot < nameStart) dot = path.size();
    return path.substr(0, dot) + "(" + std::to_string(fileNumber) + ")" + path.substr(dot);
}

bool CMJPEGExporter::Fail(const std::string& reason) {
    mLastError = reason;
    return false;
}

bool CMJPEGExporter::Append(const void* data, std::size_t count) {
    if (mWriteFailed || !mFile->Write(data, count)) {
        mWriteFailed = true;
        return false;
    }
    mEnd += count;
    return true;
}

bool CMJPEGExporter::Open(const std::string& path, int fileNumber, int width, int height,
                          int /*bitDepth*/, double frameRate) {
    mFile.reset();
    mLastError.clear();
    if (!std::isfinite(frameRate) || frameRate <= 0.0)
        return Fail("the frame rate is not a positive number");
    // The stream header gives the rate as a fraction over a scale of 1000: 120 is stored as
    // 120000. The range is tested before the cast, because casting a double too large for the
    // field is undefined.
    const double rateTimes1000 = frameRate * 1000.0;
    if (rateTimes1000 > std::numeric_limits<std::uint32_t>::max())
        return Fail("the frame rate does not fit the stream header");
    // Worked out in 64 bits, as 65535 x 65535 x 3 does not fit in 32. A negative width gives a
    // meaningless product, but the test below rejects it. The 0xFFFF limit comes from the 16-bit
    // frame rectangle in strh.
    const std::uint64_t bufferSize = static_cast<std::uint64_t>(width) * 3u *
                                     static_cast<std::uint64_t>(height > 0 ? height : 0);
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        bufferSize > std::numeric_limits<std::uint32_t>::max())
        return Fail("the image size does not fit the headers");

    const std::string target = NumberedPath(path, fileNumber);
    auto file = std::make_unique<Platform::FileReplacement>(target.c_str());
    if (!file->IsOpen()) return Fail("cannot create " + target);
    mFile = std::move(file);
    mEnd = 0;
    mWriteFailed = false;
    mFrameCount = 0;
    mFrameSizes.clear();

    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const auto buffer = static_cast<std::uint32_t>(bufferSize);
    LittleEndian out;
    out.Four("RIFF").U32(0).Four("AVI ");
    out.Four("LIST").U32(0).Four("hdrl");
    out.Four("avih").U32(56)
        .U32(static_cast<std::uint32_t>(1000000.0 / frameRate))  // microseconds per frame
        .U32(0)                                                  // maximum bytes per second
        .U32(0)                                                  // padding granularity
        .U32(0x10)                                               // has an index
        .U32(0)                                                  // total frames, patched
        .U32(0)                                                  // initial frames
        .U32(1)                                                  // streams
        .U32(buffer)
        .U32(w)
        .U32(h)
        .Zeros(16);
    out.Four("LIST").U32(0).Four("strl");
    out.Four("strh").U32(56)
        .Four("vids")
        .Four("mjpg")
        .U32(0)              // flags
        .U16(0)              // priority
        .U16(0)              // language
        .U32(0)              // initial frames
        .U32(1000)           // scale
        .U32(static_cast<std::uint32_t>(rateTimes1000))
        .U32(0)              // start
        .U32(0)              // length, patched
        .U32(buffer)
        .U32(10000)          // quality
        .U32(0)              // sample size
        .U16(0).U16(0).U16(static_cast<std::uint16_t>(w)).U16(static_cast<std::uint16_t>(h));
    out.Four("strf").U32(40)
        .U32(40)
        .U32(w)
        .U32(h)
        .U16(1)
        .U16(24)
        .Four("MJPG")
        .U32(0)   // image size
        .U32(0)   // horizontal resolution
        .U32(0)   // vertical resolution
        .U32(0)   // colours used
        .U32(0);  // colours important
    out.Four("ISMP").U32(kTimecodeBytes).Zeros(kTimecodeBytes);
    out.Four("LIST").U32(0).Four("movi");
    // The offsets patched later are constants, so a header of another length would send the
    // patches to the wrong place. Fields reordered within the same length pass this test; the
    // constants must then be changed too.
    if (out.Bytes().size() != kFirstFrameAt || !Append(out.Bytes().data(), out.Bytes().size())) {
        mFile.reset();
        return Fail("cannot write " + target);
    }
    return true;
}

bool CMJPEGExporter::WriteTimecode(const CameraLibrary::Timecode& timecode) {
    if (!mFile) return false;
    // All 80 bytes are written, zeros included, so a second call leaves nothing of a longer
    // earlier text. mEnd stays, as Open already reserved the space.
    char text[kTimecodeBytes] = {};
    CameraLibrary::Timecode::Format(timecode, text, sizeof text);
    if (mWriteFailed || !mFile->WriteAt(kTimecodeAt, text, sizeof text)) {
        mWriteFailed = true;
        return false;
    }
    return true;
}

bool CMJPEGExporter::AddFrame(const unsigned char* data, long size) {
    if (!mFile) return false;
    if (size < 0 || (size > 0 && data == nullptr)) return Fail("no frame data");
    // What the file will hold at Close with this frame: the chunks so far, this
    // chunk and the index entries of every frame.
    const std::uint64_t closedSize = mEnd + 8u + static_cast<std::uint64_t>(size) + 8u +
                                     kIndexEntryBytes * (static_cast<std::uint64_t>(mFrameCount) + 1u);
    // The RIFF size leaves out its own 8-byte head. A first frame of 1000 bytes closes at 312 + 8
    // + 1000 + 8 + 16 = 1344, so 1336 is compared. The limit also keeps the 32-bit sums in Close
    // from overflowing.
    if (closedSize - 8u > kMaxRiffBytes)
        return Fail("the file would pass the 4 GiB that its 32-bit sizes describe");
    LittleEndian head;
    head.Four("00dc").U32(static_cast<std::uint32_t>(size));
    if (!Append(head.Bytes().data(), head.Bytes().size())) return false;
    if (size > 0 && !Append(data, static_cast<std::size_t>(size))) return false;
    // Noted only after the whole chunk is written, so the index lists no partial frame.
    mFrameSizes.push_back(size);
    ++mFrameCount;
    return true;
}

bool CMJPEGExporter::Close() {
    if (!mFile) return false;
    // Taking the file out of mFile closes the exporter whatever follows; without Commit the local
    // object is simply dropped at return.
    std::unique_ptr<Platform::FileReplacement> file = std::move(mFile);

    const std::uint64_t moviEnd = mEnd;
    LittleEndian index;
    index.Four("idx1").U32(kIndexEntryBytes * static_cast<std::uint32_t>(mFrameSizes.size()));
    // Offsets count from the "movi" type at 308, so the first chunk, at 312, has offset 4. After a
    // 1000-byte frame the next has 4 + 1000 + 8 = 1012. No padding is counted and AddFrame writes
    // none, which is why frame sizes must be even: RIFF aligns chunks to two bytes.
    std::uint32_t offset = 4;
    for (long size : mFrameSizes) {
        index.Four("00dc").U32(kKeyFrame).U32(offset).U32(static_cast<std::uint32_t>(size));
        offset += static_cast<std::uint32_t>(size) + 8u;
    }
    // Written to the local file directly, because Append goes through mFile, which is now empty.
    bool ok = !mWriteFailed && file->Write(index.Bytes().data(), index.Bytes().size());
    const std::uint64_t fileEnd = moviEnd + index.Bytes().size();

    unsigned char word[4];
    auto patch = [&](std::uint32_t at, std::uint64_t value) {
        PutU32(word, static_cast<std::uint32_t>(value));
        ok = ok && file->WriteAt(at, word, sizeof word);
    };
    patch(kRiffSizeAt, fileEnd - 8u);
    // Both header lists end where the movi LIST begins, at 300, and a list's size counts from just
    // after its size field: 300 - 20 = 280 for hdrl, 300 - 96 = 204 for strl.
    patch(kHdrlSizeAt, kMoviSizeAt - 4u - (kHdrlSizeAt + 4u));
    patch(kStrlSizeAt, kMoviSizeAt - 4u - (kStrlSizeAt + 4u));
    patch(kMoviSizeAt, moviEnd - (kMoviSizeAt + 4u));
    patch(kTotalFramesAt, static_cast<std::uint64_t>(mFrameCount));
    patch(kStreamLengthAt, static_cast<std::uint64_t>(mFrameCount));
    ok = ok && file->Commit();
    mFrameSizes.clear();
    if (!ok) return Fail("cannot write the video file");
    return true;
}
