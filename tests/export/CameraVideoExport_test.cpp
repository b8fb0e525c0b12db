/*
 * Exports synthetic takes with ExportCameraVideo and checks the AVI files it leaves on disk. Grey
 * pictures are JPEG-encoded, wrapped in USB packets, turned into camera records and placed on two
 * timeline tracks; the export then runs on that take. The results are judged twice: by reading
 * header fields and chunks at fixed byte offsets, and by letting ffprobe and ffmpeg read the same
 * file. The other tests cover a camera that appears late, a take without a frame rate, and refused
 * or skipped exports.
 */
#include "export/CameraVideoExport.h"

#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "camera/FrameData.h"
#include "camera/JPEGQuantTables.h"
#include "core/cSerializer.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/export/ExportTestTake.h"
#include "tests/support/CameraPackets.h"
#include "tests/support/TempFolder.h"
#include "tools/device_emulator/FramePackets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using TarvexTest::RunCommand;

const TarvexTest::AppTestEnvironment kEnvironment;

using Bytes = std::vector<unsigned char>;

constexpr int kRevision = 12;  // a USB camera with MJPEG video, 640 x 480
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A synthetic grey picture that moves with n: a gradient and a bright square.
Bytes Picture(int n) {
    Bytes image(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The square is 60 x 60 and moves 4 pixels right per step: for n = 3 it covers x 112
            // to 171 and y 200 to 259.
            const bool square = x >= 100 + 4 * n && x < 160 + 4 * n && y >= 200 && y < 260;
            // The remainder keeps the gradient at 0 to 179, so the square at 250 stands out
            // everywhere; x + y = 200 with n = 0 wraps to 20.
            image[static_cast<std::size_t>(y) * kWidth + x] =
                square ? 250 : static_cast<unsigned char>((x + y + 3 * n) % 180);
        }
    return image;
}

// The stored form of a recorded MJPEG camera frame (kind 2: the raw packet),
// read back as a record; the timecode 01:02:03:04 when asked.
std::unique_ptr<CameraLibrary::FrameData> MJPEGRecord(int serial, int frameID, const Bytes& packet,
                                                      bool timecode) {
    // The values below are read back in sequence by ReadCompressedInto, so their order and widths
    // must match what it reads.
    Core::cSerializer stream(64);
    stream.WriteByte(CameraLibrary::FrameData::kFormatVersion);
    // This byte and the block below go together: 3 when the timecode values follow, 0 when they
    // are left out.
    stream.WriteByte(timecode ? 3 : 0);
    if (timecode) {
        // One byte per part, hours highest: 01:02:03:04 packs to 0x01020304.
        stream.WriteInt(4 | 3 << 8 | 2 << 16 | 1 << 24);
        stream.WriteInt(0);
        stream.WriteBool(false);
        for (int i = 0; i < 8; ++i) stream.WriteInt(0);  // six values, sync input value and period
        stream.WriteBool(false);
    }
    stream.WriteBool(false);  // no hardware time stamp
    stream.WriteInt(frameID);
    stream.WriteBool(false);  // not corrupt
    stream.WriteShort(6);     // MJPEG
    stream.WriteShort(kRevision);
    stream.WriteDouble(0.0);
    stream.WriteInt(serial);
    stream.WriteInt(2);
    stream.WriteInt(static_cast<int>(packet.size()));
    // An empty packet still has its size 0 written above, so the record stays readable but carries
    // no picture. MakeVideoTake uses this for the lost packet.
    if (!packet.empty()) stream.WriteBytes(packet.data(), static_cast<int>(packet.size()));
    stream.WriteShort(0);  // objects
    stream.WriteShort(0);  // camera id
    stream.WriteInt(0);    // segments
    return CameraLibrary::FrameData::ReadCompressedInto(stream, 6);
}

// A record of a camera that sends objects, not video.
std::unique_ptr<CameraLibrary::FrameData> ObjectRecord(int serial) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->SetCameraSerial(serial);
    record->SetCameraRevision(kRevision);
    const unsigned char objects[CameraLibrary::FrameData::kCompressedObjectBytes] = {1, 2, 3};
    record->SetObjects(objects, 1, 3);
    return record;
}

// A file that can't be opened gives an empty result, not an error; U32 on it then throws.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
    // Little-endian, as AVI stores its numbers: the bytes 20 4E 00 00 give 20000. at() throws on a
    // file that is too short, and the top byte is cast before the shift because 0x80 or more
    // shifted by 24 does not fit an int.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

class CountingProgress : public MoCapCore::IProgressIndicator {
public:
    void Begin(const std::string&, std::uint32_t stepCount) override {
        ++begun;
        announced = stepCount;
    }
    void Step() override { ++steps; }
    void SetPercent(std::uint32_t) override {}
    void SetTaskName(const std::string&) override {}
    std::int32_t Percent() const override { return 0; }
    const std::string& TaskName() const override { return mName; }
    void End() override { ++ended; }
    int begun = 0, ended = 0;
    std::uint32_t steps = 0, announced = 0;

private:
    // Stays empty; it exists because TaskName returns a reference and needs an object that
    // outlives the call.
    std::string mName;
};

class CameraVideoExportTest : public ::testing::Test {
protected:
    // Take frames 0 to 100 at `rate`: track 0 holds cameras 101 and 102 (video)
    // and 103 (objects), track 1 camera 104 (video). Camera 102's frame 10 lost
    // its packet; with `lateStart`, camera 102 is missing from the first frame
    // (its frame came too late for the group).
    MoCapCore::Take* MakeVideoTake(const std::string& name, double rate, bool lateStart = false) {
        // With false the new take does not become the current one, so a take made current
        // beforehand stays so until the export.
        MoCapCore::Take* take = core->TakeManager()->CreateTake(name, false);
        cTimeline* timeline = take->Timeline();
        // Four pictures are encoded once and reused by frame % 4, so frame 98 shows picture 2.
        std::vector<Bytes> scans;
        for (int n = 0; n < 4; ++n)
            scans.push_back(TarvexEmulator::MJPEGScanData(Picture(n), kWidth, kHeight,
                                                          CameraLibrary::JPEGQuantTableHigh()));
        auto packet = [&](int frame) {
            return TarvexTest::MakeUsbPacket(1, 0x86, static_cast<std::uint32_t>(frame), scans[frame % 4]);
        };
        cTimelineTrack* first = timeline->AddTrack();
        cTimelineTrack* second = timeline->AddTrack();
        for (cTimelineTrack* track : {first, second}) track->SetFrameRate(rate);
        for (int f = 0; f <= 100; ++f) {
            auto a = std::make_unique<cTimelineFrame>(3);
            // A rate of 0 can't be divided by, so such a take gets frames 0.01 s apart. At 100 fps
            // the times are the same: frame 50 lies at 0.5 s.
            a->SetTime(rate > 0 ? f / rate : f * 0.01);
            // Only frame 0 of camera 101 carries a timecode; the first exported file is checked
            // for it.
            a->AddRecord(MJPEGRecord(101, f, packet(f), f == 0));
            if (!(lateStart && f == 0)) a->AddRecord(MJPEGRecord(102, f, f == 10 ? Bytes() : packet(f), false));
            a->AddRecord(ObjectRecord(103));
            first->AddFrame(std::move(a));
            auto b = std::make_unique<cTimelineFrame>(1);
            b->SetTime(rate > 0 ? f / rate : f * 0.01);
            b->AddRecord(MJPEGRecord(104, f, packet(f), false));
            second->AddFrame(std::move(b));
        }
        return take;
    }

    std::unique_ptr<cAppCore> core{new cAppCore()};
    TarvexTest::TempFolder folder;
};

TEST_F(CameraVideoExportTest, OneFilePerVideoCameraEveryNthFrameReadByFfmpeg) {
    // Made current first, so that the test can tell a restored current take from the exported one.
    MoCapCore::Take* other = core->TakeManager()->CreateTake("Other", true);
    MoCapCore::Take* take = MakeVideoTake("Video", 100.0);
    ASSERT_TRUE(take->HasVideoData());
    ASSERT_EQ(take->FrameRange().first, 0);
    // The range includes both ends, 101 frames, yet the counts below show that frame 100 is not
    // exported: step 2 gives 0 to 98, which is 50 frames.
    ASSERT_EQ(take->FrameRange().last, 100);

    const std::string path = folder.PathOf("x.avi");
    CountingProgress progress;
    std::string error;
    ASSERT_TRUE(ExportCameraVideo(*core, path, take->ID(), 2, &progress, &error)) << error;
    EXPECT_EQ(core->TakeManager()->CurrentTake(), other) << "the current take is restored";
    EXPECT_EQ(progress.begun, 1);
    EXPECT_EQ(progress.ended, 1);
    // Three video cameras with 50 sampled frames each. The lost frame of camera 102 still counts
    // as a step, so there are 150 steps for 149 pictures.
    EXPECT_EQ(progress.announced, 3u * 50u);
    EXPECT_EQ(progress.steps, 3u * 50u);
    EXPECT_FALSE(std::filesystem::exists(folder.PathOf("x(3).avi"))) << "camera 103 sends no video";

    // Frames 0, 2, ..., 98; camera 102 lost frame 10.
    const struct {
        const char* name;
        int frames;
    } files[] = {{"x.avi", 50}, {"x(1).avi", 49}, {"x(2).avi", 50}};
    // The numbers in the names count video cameras only: camera 104 gets x(2).avi although camera
    // 103 comes before it.
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string avi = folder.PathOf(file.name);
        const Bytes b = ReadFile(avi);
        // The first picture chunk starts at byte 312; the size must be known before the unchecked
        // indexing below.
        ASSERT_GT(b.size(), 312u);
        // Bytes 32 and 48 are the main header's frame duration and frame count. Half of 100 fps is
        // 50, and 1000000 / 50 = 20000.
        EXPECT_EQ(U32(b, 32), 20000u) << "microseconds per frame at half of 100 fps";
        EXPECT_EQ(U32(b, 48), static_cast<std::uint32_t>(file.frames));
        // Bytes 132 and 140 are the stream header's rate and length. The rate is in thousandths of
        // a frame per second, which ffprobe reduces to 50/1 below.
        EXPECT_EQ(U32(b, 132), 50000u);
        EXPECT_EQ(U32(b, 140), static_cast<std::uint32_t>(file.frames));
        // Every chunk is an even-sized JPEG stream followed by zero bytes.
        std::size_t at = 312;
        for (int i = 0; i < file.frames; ++i) {
            // Stops the test on a wrong tag, since the size after it would send the walk to an
            // arbitrary place.
            ASSERT_EQ(std::string(b.begin() + at, b.begin() + at + 4), "00dc");
            const std::uint32_t size = U32(b, at + 4);
            EXPECT_EQ(size % 2, 0u);
            EXPECT_EQ(b[at + 8], 0xFF);
            EXPECT_EQ(b[at + 9], 0xD8);
            // The size leaves out the 8 bytes of tag and size. As it is even, RIFF adds no padding
            // byte and the next chunk starts right at the end.
            const std::size_t end = at + 8 + size;
            // Steps back over the trailing zeros to the end-of-image marker FF D9, whose last byte
            // is not zero. The lower bound stops the search at the start of the payload.
            std::size_t eoi = end;
            while (eoi > at + 8 && b[eoi - 1] == 0) --eoi;
            ASSERT_GE(end - eoi, 7u) << "the 8 bytes after the stream are zeros";
            EXPECT_EQ(b[eoi - 2], 0xFF);
            EXPECT_EQ(b[eoi - 1], 0xD9);
            at = end;
        }

        // nb_frames comes from the header, while -count_frames makes ffprobe count the frames it
        // really reads; both must agree.
        const std::string probe = RunCommand(std::string(TARVEX_FFPROBE) +
                                      " -v error -count_frames -show_entries "
                                      "stream=codec_type,codec_name,width,height,r_frame_rate,nb_frames,"
                                      "nb_read_frames -of default=noprint_wrappers=1 '" + avi + "'");
        const std::string frames = std::to_string(file.frames);
        // ffprobe prints the fields in its own order, not in the order they were asked for.
        EXPECT_EQ(probe, "codec_name=mjpeg\ncodec_type=video\nwidth=640\nheight=480\nr_frame_rate=50/1\n"
                         "nb_frames=" + frames + "\nnb_read_frames=" + frames + "\n");
        int status = -1;
        // Errors go to stderr, so 2>&1 is needed to capture them; with -v error a clean decode
        // prints nothing.
        const std::string decodeErrors =
            RunCommand(std::string(TARVEX_FFMPEG) + " -v error -i '" + avi + "' -f null - 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(decodeErrors, "") << "every frame decodes";
    }
    // The first file carries the timecode of the take's first frame.
    const Bytes first = ReadFile(path);
    // Reads the text from byte 220 up to its terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&first[220])), "01:02:03:04.00");
}

TEST_F(CameraVideoExportTest, ACameraMissingFromTheFirstFrameIsExportedToo) {
    MoCapCore::Take* take = MakeVideoTake("Late", 100.0, true);
    ASSERT_TRUE(ExportCameraVideo(*core, folder.PathOf("z.avi"), take->ID(), 1));
    // Files in the order the cameras first appear: 101 and 102 (from frame 1
    // on, without its lost frame 10) of track 0, then 104 of track 1.
    EXPECT_EQ(U32(ReadFile(folder.PathOf("z.avi")), 48), 100u);
    // Frames 1 to 99 are 99 pictures, less the lost frame 10.
    EXPECT_EQ(U32(ReadFile(folder.PathOf("z(1).avi")), 48), 98u);
    EXPECT_EQ(U32(ReadFile(folder.PathOf("z(2).avi")), 48), 100u);
}

TEST_F(CameraVideoExportTest, ATakeWithoutFramePeriodIsWrittenAt120) {
    MoCapCore::Take* take = MakeVideoTake("NoRate", 0.0);
    ASSERT_LE(take->FramePeriod(), 0.0);
    ASSERT_TRUE(ExportCameraVideo(*core, folder.PathOf("y.avi"), take->ID(), 4));
    const Bytes b = ReadFile(folder.PathOf("y.avi"));
    // 1000000 / 120 is 8333.3, cut to 8333. The fallback rate is not divided by the step of 4,
    // unlike the 100 fps take above.
    EXPECT_EQ(U32(b, 32), 8333u);
    EXPECT_EQ(U32(b, 132), 120000u);
    EXPECT_EQ(U32(b, 48), 25u) << "frames 0, 4, ..., 96";
}

TEST_F(CameraVideoExportTest, RefusalsLeaveFilesAndTheCurrentTakeAlone) {
    MoCapCore::Take* other = core->TakeManager()->CreateTake("Other", true);
    MoCapCore::Take* video = MakeVideoTake("Video", 100.0);
    const std::string path = folder.PathOf("x.avi");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first export.
    std::ofstream(path) << "old";
    std::string error;
    EXPECT_FALSE(ExportCameraVideo(*core, path, MoCapCore::UID(7, 7), 1, nullptr, &error));
    EXPECT_EQ(error, "no take has this ID");
    EXPECT_FALSE(ExportCameraVideo(*core, path, other->ID(), 1, nullptr, &error));
    EXPECT_EQ(error, "the take holds no camera video");
    EXPECT_FALSE(ExportCameraVideo(*core, path, video->ID(), 0, nullptr, &error));
    // The three refused calls share this path, so one check covers them all.
    EXPECT_EQ(ReadFile(path), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(core->TakeManager()->CurrentTake(), other);

    // A folder that does not exist: no camera's file can be made, which is
    // skipped without an error.
    EXPECT_TRUE(ExportCameraVideo(*core, folder.PathOf("missing/x.avi"), video->ID(), 1));
    EXPECT_FALSE(std::filesystem::exists(folder.PathOf("missing")));
}

}  // namespace
