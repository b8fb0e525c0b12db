// Fennick::Project: the project file and the file operations around it.

#include "app/takes/Project.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/StatusEventManager.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/outputs/cStreamableTrackable.h"
#include "app/outputs/cStreamingService.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "skeleton/CSkeletonSolver.h"
#include "app/takes/LabelWarehouse.h"
#include "app/takes/cTimeline.h"
#include "app/outputs/cVrpnOutputs.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/SyncSettings.h"
#include "camera/modules/cModuleLinearWand.h"
#include "camera/modules/cModuleProjection.h"
#include "camera/modules/cModuleTrefoil.h"
#include "core/cCalibrationData.h"
#include "core/cRefusal.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/DateTimeString.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"


#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Fennick {

// The parts of a project file that its content keeps as read.
namespace projectfile {

// Written as the first byte of the streaming block and counted in kBytes; it is separate from the
// version of the whole file.
constexpr int kStreamingBlockVersion = 1;

// One camera's module settings.
struct CameraEntry {
    // The key by which Apply finds the camera; an entry whose serial matches no camera is passed
    // over.
    std::int32_t serial = 0;
    CameraLibrary::LinearWandSettings wand;
    CameraLibrary::TrefoilSettings clip;
    CameraLibrary::ProjectionSettings projection;
};

// The streaming block's values.
struct StreamingBlock {
    bool enabled = false;
    bool rigidBodies = true;
    bool markers = true;
    bool vrpn = false;
    std::int32_t vrpnPort = 3883;
    bool trackd = false;
    std::uint32_t interfaceAddress = 0;
    std::uint32_t multicastAddress = 0;
    std::int32_t commandPort = 1510;
    std::int32_t dataPort = 1511;
    bool multicast = true;

    // Fields are stored by position, without names or lengths, so Write, Read and kBytes must
    // change together.
    void Write(Core::cSerializer& s) const {
        s.WriteByte(kStreamingBlockVersion);
        s.WriteBool(enabled);
        // A fixed slot: Read steps over it. It has to stay, because the fields behind it are found
        // only by their position.
        s.WriteBool(true);
        s.WriteBool(rigidBodies);
        s.WriteBool(markers);
        s.WriteBool(vrpn);
        s.WriteInt(vrpnPort);
        s.WriteBool(trackd);
        s.WriteUInt(interfaceAddress);
        s.WriteUInt(multicastAddress);
        s.WriteInt(commandPort);
        s.WriteInt(dataPort);
        s.WriteBool(multicast);
    }
    // Version byte, five flags, VRPN port, trackd flag, two addresses, two ports, multicast flag:
    // 28 bytes. The reader compares this with what remains before it reads the block.
    static constexpr int kBytes = 1 + 5 + 4 + 1 + 4 + 4 + 4 + 4 + 1;
    void Read(Core::cSerializer& s) {
        s.ReadByte();
        enabled = s.ReadBool();
        s.ReadBool();
        rigidBodies = s.ReadBool();
        markers = s.ReadBool();
        vrpn = s.ReadBool();
        vrpnPort = s.ReadInt();
        trackd = s.ReadBool();
        interfaceAddress = s.ReadUInt();
        multicastAddress = s.ReadUInt();
        commandPort = s.ReadInt();
        dataPort = s.ReadInt();
        multicast = s.ReadBool();
    }
};

}  // namespace projectfile

namespace {

using projectfile::CameraEntry;
using projectfile::StreamingBlock;

constexpr std::int32_t kProjectMagic = 0x4A4F5250;  // "PROJ"
constexpr std::int32_t kTrailer = 0x444E4500;       // 00 "E" "N" "D"
// Version 3 files hold neither the application and display settings, read only up to version 1,
// nor the scene, read only up to version 2.
constexpr int kFileVersion = 3;
constexpr int kBuildTextSize = 128;
// The fewest bytes of a module entry (id and byte count) and of a skeleton
// block (magic, version and footer at least).
constexpr int kMinModuleEntryBytes = 8;
// These minimums bound a count read from the file before its loop starts: with 120 bytes left, at
// most 120 / 12 = 10 skeletons are accepted. A value above the true minimum would refuse good
// files.
constexpr int kMinProjectSkeletonBytes = 12;
constexpr int kMinProjectRigidBodyBytes = 11;

// The core's streaming and output settings as the block stores them.
StreamingBlock CurrentStreamingBlock(cAppCore& core) {
    // The block mixes two sources: the streaming settings, and the VRPN and trackd state, which
    // belongs to the outputs object.
    const cStreamingSettings& settings = core.Streaming().Settings();
    const cVrpnOutputs& outputs = core.VrpnOutputs();
    StreamingBlock block;
    block.enabled = settings.streamingEnabled;
    block.rigidBodies = settings.streamRigidBodies;
    block.markers = settings.streamMarkerSets;
    block.vrpn = outputs.IsVrpnEnabled();
    block.vrpnPort = outputs.VrpnPort();
    block.trackd = outputs.IsTrackdEnabled();
    block.interfaceAddress = settings.streamingInterface;
    block.multicastAddress = settings.multicastAddress;
    block.commandPort = settings.commandPort;
    block.dataPort = settings.dataPort;
    block.multicast = settings.multicast;
    return block;
}

// Applies the block: the streaming settings, then the outputs that are on in
// the file (outputs that are off are left as they are). A streaming server
// that cannot start does not keep the VRPN and trackd outputs off: its
// failure is handed back for the caller of Read once the whole project is
// applied.
std::exception_ptr ApplyStreamingBlock(cAppCore& core, const StreamingBlock& block) {
    std::exception_ptr failure;
    try {
        cStreamingService& streaming = core.Streaming();
        // Addresses, ports and data types are set before streaming is enabled, so the server
        // starts with the file's values. The first setter that throws skips the rest: after a
        // refused multicast address, the interface is set but the ports are not.
        streaming.SetStreamingInterface(block.interfaceAddress);
        streaming.SetMulticastAddress(block.multicastAddress);  // refuses a non-group address
        streaming.SetStreamingCommandPort(block.commandPort);
        streaming.SetStreamingDataPort(block.dataPort);
        streaming.SetStreamingMulticast(block.multicast);
        streaming.SetStreamedDataTypes(block.markers, block.rigidBodies);
        if (block.enabled) streaming.SetStreamingEnabled(true);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (block.vrpn) core.VrpnOutputs().EnableVrpnStreaming(true, block.vrpnPort);
    if (block.trackd) core.VrpnOutputs().EnableTrackdStreaming(true);
    return failure;
}

// The bytes a record of default values takes: the records of a camera entry
// have fixed lengths.
template <typename Record>
int StoredSize() {
    // Measured by writing a default record to a scratch stream, so the size follows the record's
    // own Write when its fields change.
    Core::cSerializer s(16);
    Record().Write(s);
    return s.Size();
}

// Puts a settings record's values and snapshot back as they were, unless
// told to keep what was read since.
template <typename Values>
class SettingsRollback {
public:
    // Copies both the current values and the snapshot, since reading into the record may change
    // either; default values stand in for a snapshot that does not exist.
    explicit SettingsRollback(cSettingsRecord<Values>& record)
        : mRecord(record), mValues(record), mSnapshot(record.Snapshot() ? *record.Snapshot() : Values()) {}
    SettingsRollback(const SettingsRollback&) = delete;
    SettingsRollback& operator=(const SettingsRollback&) = delete;
    ~SettingsRollback() {
        if (mKept) return;
        // UpdateSnapshot takes the record's current values, so the old snapshot has to pass
        // through the record first. With values 5 and snapshot 3, the record becomes 3, the
        // snapshot is taken as 3, and the record goes back to 5.
        static_cast<Values&>(mRecord) = mSnapshot;
        mRecord.UpdateSnapshot();
        static_cast<Values&>(mRecord) = mValues;
    }
    void Keep() { mKept = true; }

private:
    cSettingsRecord<Values>& mRecord;
    const Values mValues;
    const Values mSnapshot;
    bool mKept = false;
};

}  // namespace

// A whole project file, read but not applied. The settings blocks of old
// files are read aside, and put in place when the file is applied.
struct ProjectContent {
    int version = 0;
    // Set only for files up to version 1; when empty, Apply leaves the core's settings as they
    // are.
    std::optional<cApplicationValues> application;
    std::optional<cDisplayValues> display;
    StreamingBlock streaming;
    CameraLibrary::SyncSettings sync;
    // Module id and a stream holding just that module's bytes, in file order.
    std::vector<std::pair<int, std::unique_ptr<Core::cSerializer>>> modules;
    std::vector<std::unique_ptr<cTrackable>> rigidBodies;
    // Rigid bodies read beyond the engine's limit and dropped; MergeAssets goes on counting from
    // here, so the user gets one total.
    int rigidBodiesRefused = 0;
    std::vector<std::unique_ptr<SkeletonSolver::CSkeleton>> skeletons;
    std::unique_ptr<cCalibrationData> calibration;
    MoCapCore::TakeManager::ProjectSessions sessions;
    std::vector<CameraEntry> cameras;
};


// ---------------------------------------------------------------------------
// Writing

int Project::Write(Core::cSerializer& serializer) {
    // Built aside, so that a failure leaves the caller's stream as it was.
    Core::cSerializer out(1024);
    // The order of the writes from here on is the file format; ReadProjectContent reads the same
    // sequence and must be changed with it.
    out.WriteInt(kProjectMagic);
    out.WriteByte(kFileVersion);
    out.WriteString(cAppCore::BuildDateText(), kBuildTextSize);
    out.WriteInt(cAppCore::BuildNumber());
    CurrentStreamingBlock(mCore).Write(out);
    CameraLibrary::SyncSettings sync;
    mCore.CameraManager()->GetSyncSettings(&sync);
    sync.Write(out);
    out.WriteInt(mCore.CameraGroupCount());
    out.WriteInt(mCore.CameraCount());

    out.WriteInt(mCore.ModuleCount());
    for (int i = 0; i < mCore.ModuleCount(); ++i) {
        cApplicationModule* module = mCore.ModuleAt(i);
        // Saved to a stream of its own first, because the byte count stands ahead of the settings.
        // With it, a reader can step over a module it does not know.
        Core::cSerializer settings(16);
        module->SaveSettings(settings);
        out.WriteInt(module->ModuleType());
        out.WriteUInt(static_cast<std::uint32_t>(settings.Size()));
        out.WriteSerializer(settings);
    }

    {
        cTrackableEngine& engine = *mCore.TrackableEngine();
        // Frame processing stays locked over both lists, so the counts written match the assets
        // that follow. The residual marker listener is locked inside it, and only for the rigid
        // bodies; MergeAssets takes the two locks in the same order.
        mCore.LockFrameProcessing();
        mCore.ResidualMarkerListener()->Lock();
        out.WriteInt(engine.TrackableCount());
        for (int i = 0; i < engine.TrackableCount(); ++i) engine.Trackable(i)->Save(out);
        mCore.ResidualMarkerListener()->Unlock();
        out.WriteInt(mCore.SkeletonCount());
        for (int i = 0; i < mCore.SkeletonCount(); ++i) mCore.SkeletonAt(i)->Save(out);
        mCore.UnlockFrameProcessing();
    }

    // Leaving here or at the take failure below drops the local stream, so the caller's stream
    // gets nothing and the project stays marked as modified.
    if (WriteCalibration(out) != kDone) return kFileFailed;
    {
        BinaryWriter writer(&out, false);
        try {
            mCore.TakeManager()->Write(writer);
        } catch (const MoCapCore::TakeSaveError&) {
            return kTakeNotSaved;
        }
    }

    out.WriteInt(mCore.CameraCount());
    for (int i = 0; i < mCore.CameraCount(); ++i) {
        TrackerCamera* camera = mCore.CameraAt(i);
        // A camera without a device still gets an entry, with serial 0, so that the number of
        // entries agrees with the count before them.
        out.WriteInt(camera->Device() ? camera->Device()->Serial() : 0);
        camera->LinearWandModule()->Settings().Write(out);
        camera->TrefoilModule()->Settings().Write(out);
        camera->ProjectionModule()->Settings().Write(out);
    }
    out.WriteInt(kTrailer);

    // The one write to the caller's stream, made when the content is complete; the modified flag
    // is cleared only after it.
    serializer.WriteSerializer(out);
    mModified = false;
    return kDone;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Reads a settings record's stream into values of their own: the record reads
// it in place and is put back as it was.
template <typename Values>
Values ReadSettingsAside(cSettingsRecord<Values>& record, Core::cSerializer& s) {
    // The return value is copied before the rollback's destructor runs, so the caller gets the
    // file's values while the record gets its own back. A Read that throws is rolled back as well.
    SettingsRollback<Values> rollback(record);
    record.Read(s);
    return static_cast<const Values&>(record);
}

// Taking the snapshot after the assignment makes the file's values the new reference state of the
// record.
template <typename Values>
void ApplySettings(cSettingsRecord<Values>& record, const std::optional<Values>& values) {
    if (!values) return;
    static_cast<Values&>(record) = *values;
    record.UpdateSnapshot();
}

// Reads a whole project file into c and applies none of it: kDone, or the
// refusal.
int ReadProjectContent(cAppCore& core, Core::cSerializer& s, ProjectContent& c) {
    // A wrong magic number is thrown as a refusal with a text, unlike the later checks, which
    // return a result code.
    if (s.Remaining() < 4 || s.ReadInt() != kProjectMagic) throw Core::cRefusal("Not a project file");
    c.version = s.ReadByte();
    char buildText[kBuildTextSize];
    s.ReadString(buildText, kBuildTextSize);
    // The build text and number are read only to move past them.
    s.ReadInt();
    // Old files keep these two blocks ahead of the streaming block, so they must be consumed here
    // for the rest to line up.
    if (c.version <= 1) {
        c.application = ReadSettingsAside(core.ApplicationSettings(), s);
        c.display = ReadSettingsAside(core.DisplaySettings(), s);
    }
    if (s.Remaining() < StreamingBlock::kBytes) return Project::kDataRejected;
    c.streaming.Read(s);
    c.sync.Read(s);
    // Camera group count and camera count, not used here: the camera entries near the end have a
    // count of their own.
    s.ReadInt();
    s.ReadInt();

    const int moduleCount = s.ReadInt();
    // Dividing what remains, instead of multiplying the count, cannot overflow: with 80 bytes
    // left, 10 modules pass and 11 are refused.
    if (moduleCount < 0 || moduleCount > s.Remaining() / kMinModuleEntryBytes) return Project::kDataRejected;
    for (int i = 0; i < moduleCount; ++i) {
        const int id = s.ReadInt();
        const std::uint32_t length = s.ReadUInt();
        // Tested before the buffer is allocated, so a damaged length cannot ask for more memory
        // than the file has bytes; it also makes the casts to int below fit.
        if (length > static_cast<std::uint32_t>(s.Remaining())) return Project::kDataRejected;
        // A module reads its settings within its own bytes, whatever it does
        // with them.
        auto settings = std::make_unique<Core::cSerializer>(16);
        std::vector<std::uint8_t> bytes(length);
        if (length > 0) {
            s.ReadBytes(bytes.data(), static_cast<int>(length));
            settings->WriteBytes(bytes.data(), static_cast<int>(length));
        }
        c.modules.emplace_back(id, std::move(settings));
    }

    const int bodyCount = s.ReadInt();
    if (bodyCount < 0 || bodyCount > s.Remaining() / kMinProjectRigidBodyBytes) return Project::kDataRejected;
    try {
        for (int i = 0; i < bodyCount; ++i) {
            // The body is read even when the limit is reached, since only reading it moves the
            // stream on to the next one.
            auto body = std::make_unique<cStreamableTrackable>(s);
            if (static_cast<int>(c.rigidBodies.size()) < cTrackableEngine::kMaxTrackables) {
                c.rigidBodies.push_back(std::move(body));
            } else {
                ++c.rigidBodiesRefused;
            }
        }
    } catch (const std::runtime_error&) {
        return Project::kDataRejected;
    }
    const int skeletonCount = s.ReadInt();
    if (skeletonCount < 0 || skeletonCount > s.Remaining() / kMinProjectSkeletonBytes) return Project::kDataRejected;
    for (int i = 0; i < skeletonCount; ++i) {
        auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>();
        // No handler surrounds this, so the exception leaves Parse and Read instead of becoming a
        // result code; nothing has been applied by then.
        skeleton->Load(s);  // throws "invalid skeleton" texts
        c.skeletons.push_back(std::move(skeleton));
    }
    // The scene is read and thrown away; the calibration starts right behind it.
    if (c.version <= 2) {
        MoCapCore::Scene scene;
        BinaryReader reader(&s, false);
        scene.Read(reader);
    }
    c.calibration = std::make_unique<cCalibrationData>();
    try {
        // Both ways of failing, false and an exception, become the same result.
        if (!c.calibration->Read(s)) return Project::kDataRejected;
    } catch (const std::exception&) {
        return Project::kDataRejected;
    }

    {
        BinaryReader reader(&s, false);
        // Parsed here and only held; the take manager receives the sessions in Apply.
        c.sessions = core.TakeManager()->ParseSessions(reader);
    }

    // The camera entries are read whole before any camera takes its settings.
    const int entrySize = 4 + StoredSize<CameraLibrary::LinearWandSettings>() +
                          StoredSize<CameraLibrary::TrefoilSettings>() +
                          StoredSize<CameraLibrary::ProjectionSettings>();
    const int cameraCount = s.ReadInt();
    // The entry size is exact, not a minimum. A count that does not fit is reported like a missing
    // trailer.
    if (cameraCount < 0 || cameraCount > s.Remaining() / entrySize) return Project::kBadTrailer;
    c.cameras.resize(static_cast<std::size_t>(cameraCount));
    for (CameraEntry& entry : c.cameras) {
        entry.serial = s.ReadInt();
        entry.wand.Read(s);
        entry.clip.Read(s);
        entry.projection.Read(s);
    }
    // Finding the trailer where it is expected shows that the blocks before it were read with the
    // right lengths.
    if (s.Remaining() < 4 || s.ReadInt() != kTrailer) return Project::kBadTrailer;
    return Project::kDone;
}

}  // namespace

// Defined here and not in the header, because destroying or replacing mContent needs the complete
// ProjectContent type, which only this file has.
Project::Parsed::Parsed() = default;
Project::Parsed::~Parsed() = default;
Project::Parsed::Parsed(Parsed&&) noexcept = default;
Project::Parsed& Project::Parsed::operator=(Parsed&&) noexcept = default;

// The time manager is switched before parsing, so this happens also when the file is then refused.
// Parse and Apply are separate steps: a result other than kDone returns before any of the file's
// content is applied.
int Project::Read(Core::cSerializer& s) {
    MoCapCore::TimeManager& time = *mCore.TimeManager();
    const auto mode = time.GetMode();
    if (mode == MoCapCore::TimeManager::kModeLive || mode == MoCapCore::TimeManager::kModeRecording) {
        time.GoLive();
    } else {
        time.Pause(false);
    }
    Parsed parsed;
    const int result = Parse(s, parsed);
    if (result != kDone) return result;
    return Apply(parsed);
}

// The content is handed over only on kDone; after a refusal, parsed is as the caller passed it in.
int Project::Parse(Core::cSerializer& s, Parsed& parsed) {
    auto content = std::make_unique<ProjectContent>();
    const int result = ReadProjectContent(mCore, s, *content);
    if (result == kDone) parsed.mContent = std::move(content);
    return result;
}

// Runs the full parse and lets the content go with the local, so the answer is the one Read would
// get from Parse. It needs the core too: old files pass through its settings records, which are
// put back.
int Project::Check(Core::cSerializer& s) {
    Parsed parsed;
    return Parse(s, parsed);
}

// Uses the content up: a second call with the same Parsed finds it empty and returns
// kDataRejected. When the calibration check throws, the content has not been moved yet and stays
// with the caller.
int Project::Apply(Parsed& parsed) {
    if (!parsed.mContent) return kDataRejected;
    // A calibration the connected cameras refuse throws here, before any of
    // the file is applied.
    mCore.CheckCalibrationData(*parsed.mContent->calibration);
    const std::unique_ptr<ProjectContent> content = std::move(parsed.mContent);
    ProjectContent& c = *content;

    // Apply, in the file's order.
    ApplySettings(mCore.ApplicationSettings(), c.application);
    ApplySettings(mCore.DisplaySettings(), c.display);
    const std::exception_ptr streamingFailure = ApplyStreamingBlock(mCore, c.streaming);
    mCore.CameraManager()->SetSyncSettings(c.sync);
    for (auto& [id, settings] : c.modules) {
        // Settings of a module the core does not have are skipped; its stream is separate, so the
        // other modules are not affected.
        if (cApplicationModule* module = mCore.FindModule(id)) module->LoadSettings(*settings);
    }
    // The file's assets are added to those the core already holds, which are not removed here.
    MergeAssets(std::move(c.rigidBodies), c.rigidBodiesRefused, std::move(c.skeletons));
    mCore.ApplyCalibrationData(*c.calibration, false);
    mCore.SaveCalibrationSnapshot();
    mCore.TakeManager()->Read(std::move(c.sessions));
    for (const CameraEntry& entry : c.cameras) {
        if (TrackerCamera* camera = mCore.CameraBySerial(entry.serial)) {
            camera->LinearWandModule()->SetSettings(entry.wand);
            camera->TrefoilModule()->SetSettings(entry.clip);
            camera->ProjectionModule()->SetSettings(entry.projection);
        }
    }
    mCore.RenumberCamerasByAngle();
    mModified = false;
    // Raised last, so a streaming server that fails to start costs the user none of the project:
    // all of it is applied and the modified flag is cleared before the caller hears of it.
    if (streamingFailure) std::rethrow_exception(streamingFailure);
    return kDone;
}

// Adds the assets whose IDs are free and returns how many were refused, including those counted in
// by the caller. With rigid bodies 1 and 2 in the engine and 2, 3, 3 in the file, the first 3 is
// added and the result is 2.
int Project::MergeAssets(std::vector<std::unique_ptr<cTrackable>> rigidBodies, int refused,
                          std::vector<std::unique_ptr<SkeletonSolver::CSkeleton>> skeletons) {
    cTrackableEngine& engine = *mCore.TrackableEngine();
    int skeletonsRefused = 0;
    mCore.LockFrameProcessing();
    mCore.ResidualMarkerListener()->Lock();
    std::set<int> ids;
    for (int i = 0; i < engine.TrackableCount(); ++i) ids.insert(engine.Trackable(i)->ID());
    for (std::unique_ptr<cTrackable>& body : rigidBodies) {
        // A second asset of an ID already held would make every lookup by ID
        // ambiguous.
        if (!ids.insert(body->ID()).second || !engine.AddTrackable(body.get(), false)) {
            ++refused;
            continue;
        }
        // Active, as a rigid body just made is: takes recorded from now on
        // hold it.
        mCore.SetAssetActive(Fennick::kAssetKindRigidBody, body.release()->ID(), true);
    }
    mCore.ResidualMarkerListener()->Unlock();
    for (std::unique_ptr<SkeletonSolver::CSkeleton>& skeleton : skeletons) {
        // Asked of the core for each skeleton, without a set of IDs like the one for the rigid
        // bodies.
        if (mCore.SkeletonByID(skeleton->ID()) != nullptr) {
            ++skeletonsRefused;
            continue;
        }
        // The ID is read while the skeleton is still owned here; the release follows in a
        // statement of its own.
        mCore.SetAssetActive(Fennick::kAssetKindSkeleton, skeleton->ID(), true);
        mCore.SkeletonSolver()->AddSkeleton(skeleton.release(), false);
    }
    mCore.UnlockFrameProcessing();
    // Reported after both locks are released, so posting the event does not hold up frame
    // processing.
    ReportRefusedAssets(refused, skeletonsRefused);
    return refused + skeletonsRefused;
}

void Project::ReportRefusedAssets(int rigidBodies, int skeletons) {
    // A load without refusals posts nothing.
    if (rigidBodies == 0 && skeletons == 0) return;
    StatusEvent event;
    event.message = "Assets not loaded: " + std::to_string(rigidBodies) + " rigid bodies and " +
                    std::to_string(skeletons) + " skeletons of the file.";
    event.detail = "An asset whose ID is already in use, or a rigid body beyond 32, is not loaded.";
    event.severity = 3;
    mCore.StatusEventManager()->PostEvent(event);
    mCore.NotifyStatusEvent();
}

// ---------------------------------------------------------------------------
// File operations

bool Project::IsModified() const { return mModified || mCore.TakeManager()->IsModified(); }

// Forgets the path and this object's own flag only; IsModified can still be true afterwards
// through the take manager.
void Project::Clear() {
    mPath.clear();
    mModified = false;
}

std::string Project::DefaultFileName() { return "Tarvex Project " + MoCapCore::DateTimeString() + ".qpj"; }

int Project::SaveCurrentTakeAs(const char* path) {
    MoCapCore::Take* take = mCore.TakeManager()->CurrentTake();
    // No current take, a null path, a failed save and a runtime error while saving all give the
    // same result.
    if (take == nullptr || path == nullptr) return kTakeNotSaved;
    try {
        return take->SaveTo(MoCapCore::FilePath(path)) ? kDone : kTakeNotSaved;
    } catch (const std::runtime_error&) {
        return kTakeNotSaved;
    }
}

int Project::SaveTimeline(const char* path) {
    // Collected in memory first, so without a timeline the function returns before any file is
    // touched.
    Core::cSerializer stream(16);
    if (!mCore.WriteCalibrationTimeline(stream)) return kNoTimeline;
    return stream.SaveFile(path) ? kDone : kFileFailed;
}

}  // namespace Fennick
