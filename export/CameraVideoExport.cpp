/*
 * Turns the MJPEG records of a take's timeline into video files, one for each camera found on a
 * track. The take is made current first, then each track is scanned for its cameras. For each
 * camera a decoder and an exporter are set up, and the take's range is walked in strides of the
 * divisor. A record goes from its timeline frame through the camera's decoding into a padded JPEG
 * chunk, and from there to the exporter, which is opened before the first frame and closed after
 * the last. A camera whose file fails marks the whole result as incomplete, but the next cameras
 * are still exported.
 */
#include "export/CameraVideoExport.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/FrameData.h"
#include "camera/modules/cModuleIPPDecompressor.h"
#include "export/CMJPEGExporter.h"
#include "export/TakeSampling.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <vector>

namespace {

// The camera scan, the frame copy and the frame size query share this value, so all three have to
// agree on it.
constexpr int kVideoTypeMJPEG = 6;

// The camera that decodes one serial's records: the core's camera of that
// serial, else a stand-alone camera of the record's revision with its own
// MJPEG decompressor, released again with the object.
class DecodingCamera {
public:
    // mCamera stays null when the core has no device for the serial and no virtual camera can be
    // made, so callers test Camera() first. mOwned is set only for the virtual camera, which keeps
    // the destructor away from the core's own device.
    DecodingCamera(cAppCore& core, const CameraLibrary::FrameData& record) {
        if (TrackerCamera* tracker = core.CameraBySerial(record.CameraSerial()))
            mCamera = tracker->Device();
        if (mCamera || !core.CameraManager()) return;
        mCamera = core.CameraManager()->CreateVirtualCamera(record.CameraRevision(), true,
                                                            record.CameraSerial());
        if (!mCamera) return;
        mOwned = true;
        mDecompressor = std::make_unique<CameraLibrary::cModuleIPPDecompressor>();
        mCamera->AttachModule(mDecompressor.get());
        mCamera->SetKeepMJPEGPacketData(true);
    }
    ~DecodingCamera() {
        if (!mOwned) return;
        // The module is detached while it still exists: members are destroyed after this body, so
        // mDecompressor outlives both calls.
        mCamera->DetachModule(mDecompressor.get());
        mCamera->Release();
    }
    DecodingCamera(const DecodingCamera&) = delete;
    DecodingCamera& operator=(const DecodingCamera&) = delete;

    CameraLibrary::Camera* Camera() const { return mCamera; }

private:
    CameraLibrary::Camera* mCamera = nullptr;
    bool mOwned = false;
    std::unique_ptr<CameraLibrary::cModuleIPPDecompressor> mDecompressor;
};

// Adds every MJPEG record of `serial` in `frame` to the file. False when a
// frame does not fit the file or cannot be written.
bool AddRecordedFrames(CameraLibrary::Camera& camera, int serial, const cTimelineFrame& frame,
                       CMJPEGExporter& exporter) {
    for (int i = 0; i < frame.Count(); ++i) {
        CameraLibrary::FrameData* record = frame.FrameAt(i);
        if (!record || record->CameraSerial() != serial || record->Type() != kVideoTypeMJPEG)
            continue;
        // The decoded frame is freed at the end of each pass. A record that does not decode, has
        // no data or builds no JPEG is passed over without failing the file.
        std::unique_ptr<CameraLibrary::Frame> decoded(camera.DecodeFrame(*record));
        if (!decoded) continue;
        const int jpegSize = decoded->MJPEGDataSize();
        if (jpegSize < 1) continue;
        // Keeps the sum below within int: INT_MAX - 9 plus 9 is exactly INT_MAX.
        if (jpegSize > INT_MAX - 9) return false;
        // The chunk is the JPEG stream plus 8 bytes, rounded up to an even
        // size; the bytes after the stream are zeros.
        const int chunkSize = (jpegSize + 8 + 1) & ~1;
        std::vector<unsigned char> chunk(static_cast<std::size_t>(chunkSize), 0);
        if (decoded->BuildJPEG(chunk.data(), chunkSize) == 0) continue;
        if (!exporter.AddFrame(chunk.data(), chunkSize)) return false;
    }
    return true;
}

// The first MJPEG record of every camera that recorded MJPEG video on the
// track, in the order the cameras first appear. Not only the first frame's:
// a frame group can go out without one of its cameras (a late frame), and the
// first recorded one may be such a group.
std::vector<const CameraLibrary::FrameData*> VideoCameras(const cTimelineTrack& track) {
    std::vector<const CameraLibrary::FrameData*> cameras;
    for (int f = 0; f < track.FrameCount(); ++f) {
        const cTimelineFrame* frame = track.FrameAtIndex(f);
        for (int i = 0; frame && i < frame->Count(); ++i) {
            const CameraLibrary::FrameData* record = frame->FrameAt(i);
            if (!record || record->Type() != kVideoTypeMJPEG) continue;
            const int serial = record->CameraSerial();
            // Keeps one record per serial, the first one met, so a camera with thousands of frames
            // still gets one file per track.
            if (std::none_of(cameras.begin(), cameras.end(),
                             [serial](const CameraLibrary::FrameData* r) { return r->CameraSerial() == serial; }))
                cameras.push_back(record);
        }
    }
    return cameras;
}

}  // namespace

bool ExportCameraVideo(cAppCore& core, const std::string& path, const MoCapCore::UID& takeID,
                       int frameDivisor, MoCapCore::IProgressIndicator* progress,
                       std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    MoCapCore::TakeManager* takes = core.TakeManager();
    if (!takes) return fail("no take manager");
    if (frameDivisor < 1) return fail("the frame divisor must be 1 or more");
    MoCapCore::Take* take = takes->FindTakeByID(takeID);
    if (!take) return fail("no take has this ID");
    if (!take->HasVideoData()) return fail("the take holds no camera video");

    // Stands outside the try block, so the take is still current when an exception is caught and
    // when the progress task is ended.
    CurrentTakeScope current(*takes, takeID);
    bool complete = true;
    bool progressOpen = false;
    try {
        const MoCapCore::FrameRange range = take->FrameRange();
        const double period = take->FramePeriod();
        // A period of 0.01 s with a divisor of 4 gives 1 / 0.04 = 25 frames per second.
        const double frameRate = period > 0.0 ? 1.0 / (frameDivisor * period) : 120.0;
        cTimeline* timeline = take->Timeline();
        const int trackCount = timeline ? timeline->TrackCount() : 0;

        // One step per exported take frame and camera.
        if (progress) {
            long long steps = 0;
            // Rounds up to match the export loop: the range 0 to 10 with a divisor of 3 gives (10
            // + 2) / 3 = 4 steps, for frames 0, 3, 6 and 9. An empty or reversed range gives 0.
            const long long framesPerCamera =
                range.last > range.first ? (static_cast<long long>(range.last) - range.first +
                                            frameDivisor - 1) / frameDivisor
                                         : 0;
            for (int t = 0; t < trackCount; ++t)
                if (const cTimelineTrack* track = timeline->TrackAt(t))
                    steps += framesPerCamera * static_cast<long long>(VideoCameras(*track).size());
            progress->Begin("Exporting video", static_cast<std::uint32_t>(
                                                   std::min<long long>(steps, UINT32_MAX)));
            // Set only once Begin has returned, so that End below closes a task that was really
            // begun, also after an exception.
            progressOpen = true;
        }

        // Advances only after a completed file, so a camera that is skipped or fails leaves its
        // number to the next one.
        int fileNumber = 0;
        for (int t = 0; t < trackCount; ++t) {
            const cTimelineTrack* track = timeline->TrackAt(t);
            if (!track) continue;
            for (const CameraLibrary::FrameData* record : VideoCameras(*track)) {
                DecodingCamera camera(core, *record);
                if (!camera.Camera()) continue;
                int width = 0;
                int height = 0;
                camera.Camera()->FrameSize(kVideoTypeMJPEG, width, height);

                CMJPEGExporter exporter;
                if (!exporter.Open(path, fileNumber, width, height, 24, frameRate)) continue;
                exporter.WriteTimecode(timeline->TimecodeAt(range.first));
                bool fits = true;
                // k is 64 bits wide, so adding a large divisor close to the int limit cannot wrap
                // around. The first refused frame ends the loop.
                for (long long k = range.first; fits && k < range.last; k += frameDivisor) {
                    // A frame number without a frame on this track adds nothing to the file but
                    // still counts as a progress step.
                    if (const cTimelineFrame* frame = track->FrameAt(static_cast<int>(k)))
                        fits = AddRecordedFrames(*camera.Camera(), record->CameraSerial(), *frame,
                                                 exporter);
                    if (progress) progress->Step();
                }
                // Close is not called once a frame was refused. A later camera's failure replaces
                // the error text of an earlier one.
                if (fits && exporter.Close()) {
                    ++fileNumber;
                } else {
                    complete = false;
                    if (error)
                        *error = exporter.LastError().empty() ? "a video file could not be written"
                                                              : exporter.LastError();
                }
            }
        }
    } catch (const std::exception& e) {
        complete = false;
        if (error) *error = e.what();
    } catch (...) {
        complete = false;
        if (error) *error = "the export failed";
    }
    if (progressOpen) progress->End();
    return complete;
}
