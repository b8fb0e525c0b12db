#include "tools/device_emulator/DemoProject.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/devices/CameraRev11.h"
#include "core/cSerializer.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tools/synthetic_scene/Subject.h"
#include "ui/mainframe/ProjectAppLayer.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace TarvexEmulator {

namespace {

namespace S = SyntheticScene;

// A device that stands for one emulated camera while the project is made:
// its serial, revision and image size, and nothing to send anything to.
class EmulatedCameraStandIn : public CameraLibrary::Camera {
public:
    // The project records the camera at frameRate, the rate the scene's
    // frames are taken at (it sets the program's cameras to it).
    EmulatedCameraStandIn(int serial, int width, int height, int frameRate) : mWidth(width), mHeight(height) {
        mSerial = serial;
        mRevision = 11;
        mFrameRate = frameRate;
        // The exposure, threshold and LED intensity the program's camera of
        // this revision starts with: the project stores them, and opening it
        // gives them to the emulated cameras (the base camera's zeros would
        // set a threshold of 0, every lit pixel counted).
        CameraLibrary::CameraRev11 program;
        mExposure = program.Exposure();
        mThreshold = program.Threshold();
        mIntensity = program.Intensity();
        SetModelName();
        SetInitialized();
    }
    ~EmulatedCameraStandIn() override { StopCommandThread(); }

    void SetModelName() override {
        mImageWidth = mWidth;
        mImageHeight = mHeight;
        Set(0, 0, mWidth - 1, mHeight - 1);
        mImagerWindow.Set(0, 0, mWidth - 1, mHeight - 1);
    }
    const std::vector<unsigned char>& BuiltInFPGAImage() override { return mImage; }
    bool IsEthernet() override { return true; }
    bool IsUSB() override { return false; }
    // No imager to write.
    void ApplyExposure(int) override {}

private:
    int mWidth, mHeight;
    std::vector<unsigned char> mImage{0};
};

// Shows points as the core's live markers (one committed frame), as the
// markers a user selects an asset's markers among.
void ShowLiveMarkers(cAppCore& core, const std::vector<Eigen::Vector3d>& points, double diameter_m) {
    MoCapCore::ActiveMarkerList& live = *core.ActiveMarkerList();
    live.ClearSelection();
    live.ClearLiveMarkers();
    for (std::size_t i = 0; i < points.size(); ++i) {
        MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
        marker->SetID(MoCapCore::MakeLegacyID(1, static_cast<int>(100 + i)));
        marker->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(static_cast<float>(points[i].x()),
                                                                  static_cast<float>(points[i].y()),
                                                                  static_cast<float>(points[i].z())));
        marker->SetSize(static_cast<float>(diameter_m));
    }
    live.CommitLiveFrame();
}

// Gives the camera the model as the program's calibration does: a model of
// the division lens (a lens coefficient) as it is, one of the polynomial lens
// as its lens and pose values (the form the project stores it in, and reads
// back into the same model).
void Calibrate(TrackerCamera& camera, const Core::CameraModel& model) {
    if (model.lensCoefficient != 0.0f) {
        camera.SetCameraModel(model);
        return;
    }
    CameraCalibration c = camera.Calibration();
    c.fx = model.intrinsicBlock[0];
    c.fy = model.intrinsicBlock[4];
    c.cx = -model.intrinsicBlock[2];
    c.cy = -model.intrinsicBlock[5];
    c.k[0] = model.k1;
    c.k[1] = model.k2;
    c.k[2] = model.k3;
    c.p[0] = c.p[1] = 0.0;
    for (int i = 0; i < 3; ++i) c.position[i] = model.position[i];
    for (int i = 0; i < 9; ++i) c.orientation[i] = model.rotation[i];
    camera.SetCalibration(c);
}

void MakeProject(const EmulatorScene& content, cAppCore& core) {
    const S::Scene& scene = *content.scene;
    const int frameRate = static_cast<int>(std::lround(scene.FrameRate()));
    for (const S::SyntheticCamera& sceneCamera : scene.Cameras()) {
        const S::Intrinsics& lens = sceneCamera.GetIntrinsics();
        TrackerCamera* camera = core.AddCameraDevice(
            new EmulatedCameraStandIn(sceneCamera.Serial(), lens.width, lens.height, frameRate), true);
        if (camera == nullptr) throw std::runtime_error("the core refused a camera");
        if (content.calibrated) Calibrate(*camera, sceneCamera.Model());
    }
    if (content.calibrated) {
        SyncGroup* group = core.CameraGroupAt(0);
        if (group == nullptr) throw std::runtime_error("the core has no camera group");
        SyncGroupSettings settings = group->GetSettings();
        settings.enabled = 1;
        group->ApplySettings(settings);
    }
    AddEmulatorSceneAssets(content, core);
}

}  // namespace

void AddEmulatorSceneAssets(const EmulatorScene& content, cAppCore& core) {
    if (!content.rigidBodyAtStart.empty()) {
        ShowLiveMarkers(core, content.rigidBodyAtStart, 0.014);
        core.CreateRigidBodyFromSelection(false);
        // Its axes drawn, so that its turning shows.
        cTrackable& body = *core.TrackableEngine()->Trackable(core.TrackableEngine()->TrackableCount() - 1);
        TrackableSettings settings = body.Settings();
        settings.showOrientation = true;
        body.SetSettings(settings);
    }
    for (const S::WalkingSubject& walker : content.walkers) {
        const S::Subject subject(walker.templateCode, walker.dimensions, S::WalkPose(walker.walk, 0.0));
        std::vector<Eigen::Vector3d> points;
        for (const S::SubjectMarker& marker : subject.Markers()) points.push_back(marker.position);
        ShowLiveMarkers(core, points, subject.Markers().front().diameter_m);
        try {
            core.CreateSkeletonFromSelection(walker.templateCode, static_cast<float>(subject.MeasuredHeight()),
                                             nullptr);
        } catch (int code) {
            throw std::runtime_error("the skeleton of template " + std::to_string(walker.templateCode) +
                                     " could not be made (" + std::to_string(code) + ")");
        }
    }
    core.ActiveMarkerList()->ClearLiveMarkers();
}

bool WriteEmulatorProject(const EmulatorScene& content, const std::string& path, std::string* error) {
    try {
        // No buses: the core's cameras are the stand-ins only.
        CameraLibrary::CameraManager noBuses{{}};
        std::unique_ptr<cAppCore> core(new cAppCore());
        MakeProject(content, *core);
        Core::cSerializer out(1024);
        Fennick::Project project(*core);
        if (project.Write(out) != Fennick::Project::kDone) throw std::runtime_error("the project cannot be written");
        // The window's block, empty: the program keeps its own layout.
        WriteProjectAppLayer(out, CProjectAppLayer{});
        if (!out.SaveFile(path.c_str())) throw std::runtime_error("cannot write " + path);
        return true;
    } catch (const std::exception& failure) {
        if (error) *error = failure.what();
        return false;
    }
}

namespace {

// FNV-1a over the file's bytes, as 16 hexadecimal digits; none when the file
// cannot be read.
std::optional<std::string> Fingerprint(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::uint64_t hash = 14695981039346656037ull;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        hash ^= static_cast<unsigned char>(*it);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

}  // namespace

ProjectRefresh RefreshEmulatorProject(const EmulatorScene& scene, const std::string& path, std::string* error) {
    const std::string written = path + ".emulator";
    if (const std::optional<std::string> present = Fingerprint(path)) {
        if (*present != ReadText(written)) return ProjectRefresh::kKept;
    }
    if (!WriteEmulatorProject(scene, path, error)) return ProjectRefresh::kFailed;
    const std::optional<std::string> now = Fingerprint(path);
    std::ofstream out(written, std::ios::trunc);
    if (now) out << *now << "\n";
    if (!now || !out.flush()) {
        if (error) *error = "cannot write " + written;
        return ProjectRefresh::kFailed;
    }
    return ProjectRefresh::kWritten;
}

}  // namespace TarvexEmulator
