#include "app/takes/Project.h"
#include "app/core/StatusEventManager.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cModuleFactory.h"
#include "app/outputs/cStreamableTrackable.h"
#include "app/outputs/cStreamingService.h"
#include "app/outputs/cVrpnOutputs.h"
#include "app/outputs/vrpn_Connection.h"
#include "camera/modules/cModuleLinearWand.h"
#include "camera/modules/cModuleProjection.h"
#include "camera/modules/cModuleTrefoil.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/FrameLockOrderWatch.h"
#include "tests/app/ProjectTestData.h"
#include "tests/support/StubCalibrationModules.h"
#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;
const bool kStubsRegistered = TarvexTest::RegisterStubCalibrationModules();

using TarvexTest::Bytes;
using TarvexTest::ContentOf;
using TarvexTest::Fill;

// A module with settings of its own: a number and a text.
class SettingsModule : public cApplicationModule {
public:
    static constexpr int kType = 42;
    const char* Name() override { return "cModuleHistory"; }
    int ModuleType() override { return kType; }
    void SaveSettings(Core::cSerializer& s) override {
        s.WriteInt(number);
        s.WriteString(text.c_str(), 64);
    }
    void LoadSettings(Core::cSerializer& s) override {
        number = s.ReadInt();
        char buffer[64] = {};
        s.ReadString(buffer, 64);
        text = buffer;
        ++loads;
    }
    int number = 0;
    std::string text;
    int loads = 0;
};

const bool kSettingsModuleRegistered = [] {
    new TarvexTest::StubModuleSource<SettingsModule>("cModuleHistory");
    return true;
}();


SettingsModule* Module(cAppCore& core) { return dynamic_cast<SettingsModule*>(core.FindModule(SettingsModule::kType)); }

// A core with two cameras, as the project tests need it.
struct ProjectCore {
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    Fennick::Project project{*core};
    // secondWidth: the image width of camera 32's imager.
    explicit ProjectCore(int secondWidth = 1280) {
        core->AddCameraDevice(new TarvexTest::AppTestCamera(31, 11, true), true);
        core->AddCameraDevice(new TarvexTest::AppTestCamera(32, 11, true, secondWidth), true);
    }
    Bytes Written() {
        Core::cSerializer out(16);
        EXPECT_EQ(project.Write(out), 0);
        return ContentOf(out);
    }
    int Read(const Bytes& bytes) {
        Core::cSerializer in(16);
        return project.Read(Fill(in, bytes));
    }
};

// A project with something of every kind: rigid bodies, a skeleton, module
// settings, a camera's module settings and a calibration.
Bytes FullProject() {
    ProjectCore source;
    cAppCore& core = *source.core;
    core.TrackableEngine()->AddTrackable(TarvexTest::MakeBody(3, 0.01f * 3), false);
    core.TrackableEngine()->AddTrackable(TarvexTest::MakeBody(8, 0.01f * 8), false);
    auto* skeleton = new SkeletonSolver::CSkeleton(12);
    EXPECT_TRUE(skeleton->CreateBones(1, 1.8f));
    core.AddSkeleton(skeleton);
    Module(core)->number = 77;
    Module(core)->text = "seventy-seven";
    TrackerCamera* camera = core.CameraBySerial(32);
    CameraLibrary::LinearWandSettings wand = camera->LinearWandModule()->Settings();
    wand.enabled = true;
    wand.wandLength = 500.0;
    camera->LinearWandModule()->SetSettings(wand);
    CameraCalibration values = camera->Calibration();
    values.fx = 950;
    values.position[1] = 1.5f;
    camera->SetCalibration(values);
    return source.Written();
}

class ProjectTest : public ::testing::Test {
protected:
    TarvexTest::TempFolder folder{"project"};
};

TEST_F(ProjectTest, AProjectWrittenReadAndWrittenAgainIsByteIdentical) {
    const Bytes file = FullProject();
    ProjectCore fresh;
    ASSERT_EQ(fresh.Read(file), 0);
    EXPECT_FALSE(fresh.project.IsModified());
    cAppCore& core = *fresh.core;
    ASSERT_EQ(core.TrackableEngine()->TrackableCount(), 2);
    EXPECT_EQ(core.TrackableEngine()->Trackable(1)->ID(), 8);
    ASSERT_EQ(core.SkeletonCount(), 1);
    EXPECT_EQ(core.SkeletonAt(0)->ID(), 12);
    EXPECT_EQ(Module(core)->number, 77);
    EXPECT_EQ(Module(core)->text, "seventy-seven");
    EXPECT_TRUE(core.CameraBySerial(32)->LinearWandModule()->Settings().enabled);
    EXPECT_EQ(core.CameraBySerial(32)->LinearWandModule()->Settings().wandLength, 500.0);
    EXPECT_EQ(core.CameraBySerial(32)->Calibration().fx, 950.0);
    EXPECT_EQ(fresh.Written(), file);
}

// Reading a project again merges it: the rigid bodies and the skeleton it
// holds are already there under their IDs and are refused, not doubled.
TEST_F(ProjectTest, ReReadingAProjectRefusesAssetsOfIDsAlreadyHeld) {
    const Bytes file = FullProject();
    ProjectCore target;
    target.core->TrackableEngine()->AddTrackable(TarvexTest::MakeBody(5, 0.01f * 5), false);
    ASSERT_EQ(target.Read(file), 0);
    ASSERT_EQ(target.Read(file), 0);
    std::vector<int> ids;
    for (int i = 0; i < target.core->TrackableEngine()->TrackableCount(); ++i)
        ids.push_back(target.core->TrackableEngine()->Trackable(i)->ID());
    EXPECT_EQ(ids, (std::vector<int>{5, 3, 8}));
    EXPECT_EQ(target.core->SkeletonCount(), 1);
    std::vector<Fennick::StatusEvent> events;
    target.core->StatusEventManager()->CopyAllEvents(events);
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.front().message.find("2 rigid bodies and 1 skeletons"), std::string::npos)
        << events.front().message;
}

// Offsets into the file the damage tests need, found from its layout.
struct Layout {
    std::size_t moduleCount;  // the module entry count
};

Layout LayoutOf(const Bytes& file) {
    // magic, version, build text with its 0, build number, streaming block,
    // synchronisation settings, two counts.
    Core::cSerializer sync(16);
    CameraLibrary::SyncSettings().Write(sync);
    const std::size_t text = std::string(cAppCore::BuildDateText()).size() + 1;
    return {4 + 1 + text + 4 + 28 + static_cast<std::size_t>(sync.Size()) + 8};
}

TEST_F(ProjectTest, AModuleEntryOfAnUnknownIDIsSkippedByItsByteCount) {
    Bytes file = FullProject();
    const std::size_t at = LayoutOf(file).moduleCount;
    ASSERT_EQ(file[at], 3);  // the three registered modules
    ProjectCore fresh;
    // Insert an unknown entry with 5 bytes of its own before the others.
    Bytes unknown = {0x39, 0x05, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5};
    file[at] = 4;
    file.insert(file.begin() + static_cast<long>(at) + 4, unknown.begin(), unknown.end());
    ASSERT_EQ(fresh.Read(file), 0);
    EXPECT_EQ(Module(*fresh.core)->number, 77);
    EXPECT_EQ(Module(*fresh.core)->loads, 1);
    EXPECT_EQ(fresh.core->TrackableEngine()->TrackableCount(), 2);
}

// A module that reads more than its entry holds reads zeros, not the next
// entry; the file stays in step.
TEST_F(ProjectTest, AModuleReadsOnlyItsOwnBytes) {
    Bytes file = FullProject();
    const std::size_t at = LayoutOf(file).moduleCount;
    // The settings module's entry comes first: id 42, then its byte count.
    ASSERT_EQ(file[at + 4], SettingsModule::kType);
    const std::size_t count = at + 8;
    const std::uint32_t length = file[count] | file[count + 1] << 8;
    // Keep only the number: the text's bytes go.
    const std::size_t textStart = count + 4 + 4;
    file.erase(file.begin() + static_cast<long>(textStart), file.begin() + static_cast<long>(count + 4 + length));
    file[count] = 4;
    file[count + 1] = 0;
    ProjectCore fresh;
    ASSERT_EQ(fresh.Read(file), 0);
    EXPECT_EQ(Module(*fresh.core)->number, 77);
    EXPECT_EQ(Module(*fresh.core)->text, "");
    EXPECT_EQ(fresh.core->TrackableEngine()->TrackableCount(), 2);
}

// Damaged files: refused or failed with a code, never a crash, and nothing
// applied when the damage lies before the sessions.
TEST_F(ProjectTest, DamagedProjectsFailWithTheirCodes) {
    const Bytes file = FullProject();
    ProjectCore target;
    const auto untouched = [&] {
        return target.core->TrackableEngine()->TrackableCount() == 0 && target.core->SkeletonCount() == 0 &&
               Module(*target.core)->loads == 0;
    };
    Bytes wrongMagic = file;
    wrongMagic[0] = 'X';
    EXPECT_THROW(target.Read(wrongMagic), std::runtime_error);
    EXPECT_THROW(target.Read({}), std::runtime_error);

    const std::size_t modules = LayoutOf(file).moduleCount;
    Bytes hugeModuleCount = file;
    hugeModuleCount[modules + 3] = 0x40;
    EXPECT_EQ(target.Read(hugeModuleCount), 3);
    Bytes longModuleEntry = file;
    longModuleEntry[modules + 8 + 3] = 0x40;  // the first entry claims 1 GiB
    EXPECT_EQ(target.Read(longModuleEntry), 3);
    EXPECT_TRUE(untouched());

    // Cut anywhere before the sessions: refused, or a skeleton's own text.
    for (std::size_t cut = modules; cut < file.size() / 2; cut += 97) {
        SCOPED_TRACE(cut);
        try {
            EXPECT_NE(target.Read(Bytes(file.begin(), file.begin() + static_cast<long>(cut))), 0);
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(untouched());
    }
    Bytes badTrailer = file;
    badTrailer.back() ^= 1;
    EXPECT_EQ(target.Read(badTrailer), 2);
    EXPECT_EQ(target.Read(Bytes(file.begin(), file.end() - 3)), 2);
}

// A file refused at its end (camera entries, trailer) changes nothing of the
// open project: what it writes is byte for byte what it wrote before, the
// check alone gives the same answers, and a whole file passes the check
// without being applied either.
TEST_F(ProjectTest, AFileRefusedAtItsEndLeavesTheOpenProjectAsItWas) {
    const Bytes file = FullProject();
    Core::cSerializer records(16);
    CameraLibrary::LinearWandSettings().Write(records);
    CameraLibrary::TrefoilSettings().Write(records);
    CameraLibrary::ProjectionSettings().Write(records);
    const std::size_t entry = 4 + static_cast<std::size_t>(records.Size());
    const std::size_t cameraCount = file.size() - 4 - 2 * entry - 4;  // two cameras, then the trailer
    ASSERT_EQ(file[cameraCount], 2);
    const auto withByte = [&](std::size_t at, std::uint8_t value) {
        Bytes damaged = file;
        damaged[at] = value;
        return damaged;
    };
    const auto cut = [&](std::size_t size) { return Bytes(file.begin(), file.begin() + static_cast<long>(size)); };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"a wrong trailer", withByte(file.size() - 1, file.back() ^ 1)},
        {"the trailer cut short", cut(file.size() - 3)},
        {"no trailer", cut(file.size() - 4)},
        {"one camera entry more than the file holds", withByte(cameraCount, 3)},
        {"a camera count past the end", withByte(cameraCount + 3, 0x40)},
        {"cut inside the camera entries", cut(cameraCount + 4 + entry + entry / 2)},
        {"cut inside the take list", cut(cameraCount - 2)},
    };

    ProjectCore target;
    target.core->TrackableEngine()->AddTrackable(TarvexTest::MakeBody(5, 0.05f), false);
    Module(*target.core)->number = 11;
    const Bytes before = target.Written();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::cSerializer checked(16);
        EXPECT_EQ(target.project.Check(Fill(checked, c.bytes)), Fennick::Project::kBadTrailer);
        EXPECT_EQ(target.Read(c.bytes), Fennick::Project::kBadTrailer);
        EXPECT_EQ(target.core->TrackableEngine()->TrackableCount(), 1);
        EXPECT_EQ(target.core->SkeletonCount(), 0);
        EXPECT_EQ(Module(*target.core)->loads, 0);
        EXPECT_EQ(target.Written(), before);
    }
    Core::cSerializer whole(16);
    EXPECT_EQ(target.project.Check(Fill(whole, file)), Fennick::Project::kDone);
    EXPECT_EQ(target.Written(), before);
    ASSERT_EQ(target.Read(file), Fennick::Project::kDone);
    EXPECT_EQ(target.core->TrackableEngine()->TrackableCount(), 3);
}

// A calibration that the connected cameras refuse (camera 32 has another
// imager here) throws before any of the project is applied.
TEST_F(ProjectTest, ACalibrationTheCamerasRefuseAppliesNothing) {
    const Bytes file = FullProject();
    ProjectCore target(640);
    const int dataPort = target.core->Streaming().Settings().dataPort;
    try {
        target.Read(file);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Camera device physical resolution mismatch");
    }
    EXPECT_EQ(target.core->TrackableEngine()->TrackableCount(), 0);
    EXPECT_EQ(target.core->SkeletonCount(), 0);
    EXPECT_EQ(Module(*target.core)->loads, 0);
    EXPECT_FALSE(target.core->CameraBySerial(32)->LinearWandModule()->Settings().enabled);
    EXPECT_NE(target.core->CameraBySerial(31)->Calibration().fx, 950.0);
    EXPECT_EQ(target.core->Streaming().Settings().dataPort, dataPort);
}

// A file read aside is applied under the frame-processing lock without
// taking the clock's lock, which comes first (another thread holds it here
// meanwhile); a playing clock stops only once the lock is left. The same file
// read whole under the lock takes the clock's lock, as the hold shows.
TEST_F(ProjectTest, AFileReadAsideIsAppliedUnderTheFrameLockWithoutTheClock) {
    const Bytes file = FullProject();
    struct Case {
        const char* name;
        bool playing;
        bool readWhole;  // Read under the lock instead of Parse aside and Apply
    };
    const Case cases[] = {{"live", false, false}, {"playing", true, false}, {"read whole", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCore target;
        cAppCore& core = *target.core;
        MoCapCore::TimeManager& time = *core.TimeManager();
        if (c.playing) {
            time.SetPlaybackSpeed(0.01);
            time.PlayForward();
        }
        const MoCapCore::TimeManager::Mode before = time.GetMode();
        Fennick::Project::Parsed parsed;
        Core::cSerializer in(16);
        Fill(in, file);
        if (!c.readWhole) {
            ASSERT_EQ(target.project.Parse(in, parsed), Fennick::Project::kDone);
        }
        std::optional<TarvexTest::ClockLockHold> hold;
        hold.emplace(time, c.readWhole ? std::chrono::seconds(1) : std::chrono::seconds(10));
        core.LockFrameProcessing();
        const int result = c.readWhole ? target.project.Read(in) : target.project.Apply(parsed);
        hold->Release();
        core.UnlockFrameProcessing();
        const bool waited = hold->GaveUp();
        hold.reset();
        EXPECT_EQ(result, Fennick::Project::kDone);
        EXPECT_EQ(waited, c.readWhole) << "the clock's lock was taken under the frame-processing lock";
        EXPECT_EQ(core.TrackableEngine()->TrackableCount(), 2);
        EXPECT_EQ(Module(core)->number, 77);
        EXPECT_EQ(time.GetMode(), c.playing ? MoCapCore::TimeManager::kModePaused : before);
        // Applied once: a second apply of the same parse has nothing to give.
        EXPECT_EQ(target.project.Apply(parsed), Fennick::Project::kDataRejected);
    }
}

TEST_F(ProjectTest, FileOperations) {
    ProjectCore p;
    const std::string timeline = folder.PathOf("wand.tim");
    EXPECT_EQ(p.project.SaveTimeline(timeline.c_str()), 4);
    EXPECT_FALSE(std::filesystem::exists(timeline));

    const std::string name = Fennick::Project::DefaultFileName();
    EXPECT_EQ(name.rfind("Tarvex Project ", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".qpj");

    p.project.SetPath("/somewhere/x.qpj");
    p.project.Clear();
    EXPECT_EQ(p.project.Path(), "");
}

// ---- the streaming block ----

// A port free for TCP and UDP on every address (bound and released at once).
int FreePort() {
    vrpn_Connection probe(0);
    EXPECT_TRUE(probe.doing_okay());
    return probe.Port();
}

struct StreamingPorts {
    int command = FreePort();
    int data = FreePort();
    int vrpn = FreePort();
};

// A project whose streaming (unicast on loopback, markers off), VRPN and
// trackd outputs are on, with a rigid body and module settings beside them.
Bytes StreamingProject(const StreamingPorts& ports, std::uint32_t group) {
    ProjectCore source;
    cAppCore& core = *source.core;
    core.TrackableEngine()->AddTrackable(TarvexTest::MakeBody(3, 0.03f), false);
    Module(core)->number = 77;
    cStreamingService& streaming = core.Streaming();
    streaming.SetStreamingMulticast(false);
    streaming.SetStreamingInterface(htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(streaming.SetMulticastAddress(group));
    streaming.SetStreamingCommandPort(ports.command);
    streaming.SetStreamingDataPort(ports.data);
    streaming.SetStreamedDataTypes(false, true);
    streaming.SetStreamingEnabled(true);
    core.VrpnOutputs().SetTrackdPort(0);
    core.VrpnOutputs().EnableVrpnStreaming(true, ports.vrpn);
    core.VrpnOutputs().EnableTrackdStreaming(true);
    return source.Written();
}

std::uint32_t Group(const char* text) {
    std::uint32_t address = 0;
    EXPECT_NE(cStreamingService::StringToIPAddress(text, &address), -1);
    return address;
}

TEST_F(ProjectTest, TheStreamingBlockIsWrittenFromTheLiveSettingsAndAppliedWhenRead) {
    const StreamingPorts ports;
    const Bytes file = StreamingProject(ports, Group("239.1.2.3"));

    ProjectCore fresh;
    cAppCore& core = *fresh.core;
    core.VrpnOutputs().SetTrackdPort(0);
    ASSERT_EQ(fresh.Read(file), 0);
    const cStreamingSettings& settings = core.Streaming().Settings();
    EXPECT_EQ(settings.streamingInterface, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(settings.multicastAddress, Group("239.1.2.3"));
    EXPECT_EQ(settings.commandPort, ports.command);
    EXPECT_EQ(settings.dataPort, ports.data);
    EXPECT_FALSE(settings.multicast);
    EXPECT_FALSE(settings.streamMarkerSets);
    EXPECT_TRUE(settings.streamRigidBodies);
    EXPECT_TRUE(settings.streamingEnabled);
    EXPECT_TRUE(core.Streaming().HasServer());
    cVrpnOutputs& outputs = core.VrpnOutputs();
    EXPECT_TRUE(outputs.IsVrpnEnabled());
    EXPECT_EQ(outputs.VrpnPort(), ports.vrpn);
    ASSERT_NE(outputs.VrpnConnection(), nullptr);
    EXPECT_EQ(outputs.VrpnConnection()->Port(), ports.vrpn);
    EXPECT_TRUE(outputs.IsTrackdEnabled());
    EXPECT_NE(outputs.TrackdConnection(), nullptr);
    // The rigid bodies read are the application's, which the outputs send.
    EXPECT_NE(dynamic_cast<cStreamableTrackable*>(core.TrackableEngine()->Trackable(0)), nullptr);

    EXPECT_EQ(fresh.Written(), file);
}

// Outputs that are off in the file stay as they are; a streaming server that
// cannot start is reported to the caller once everything else is applied.
TEST_F(ProjectTest, OutputsOffInTheFileStayOnAndAFailedServerStartComesLast) {
    const Bytes quiet = FullProject();
    {
        ProjectCore fresh;
        cVrpnOutputs& outputs = fresh.core->VrpnOutputs();
        outputs.EnableVrpnStreaming(true, 0);
        const vrpn_Connection* connection = outputs.VrpnConnection();
        ASSERT_NE(connection, nullptr);
        ASSERT_EQ(fresh.Read(quiet), 0);
        EXPECT_TRUE(outputs.IsVrpnEnabled());
        EXPECT_EQ(outputs.VrpnConnection(), connection);
    }

    const StreamingPorts ports;
    const Bytes file = StreamingProject(ports, Group("239.1.2.3"));
    // The command port held without address reuse: the server cannot start.
    const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(ports.command));
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    ProjectCore fresh;
    cAppCore& core = *fresh.core;
    core.VrpnOutputs().SetTrackdPort(0);
    try {
        fresh.Read(file);
        ADD_FAILURE() << "the failed start was not reported";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Error initializing server.  See log for details.  Exiting");
    }
    close(blocker);
    EXPECT_FALSE(core.Streaming().IsStreamingEnabled());
    EXPECT_EQ(core.Streaming().Settings().commandPort, ports.command);
    EXPECT_TRUE(core.VrpnOutputs().IsVrpnEnabled());
    EXPECT_NE(core.VrpnOutputs().VrpnConnection(), nullptr);
    EXPECT_TRUE(core.VrpnOutputs().IsTrackdEnabled());
    EXPECT_EQ(core.TrackableEngine()->TrackableCount(), 1);
    EXPECT_EQ(Module(core)->number, 77);
    EXPECT_FALSE(fresh.project.IsModified());
}

// ---- older versions ----

std::int32_t IntAt(const Bytes& file, std::size_t at) {
    return static_cast<std::int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                     static_cast<std::uint32_t>(file[at + 3]) << 24);
}

// The offset right after the skeleton count of a version-3 file.
std::size_t AfterSkeletons(const Bytes& file) {
    std::size_t at = LayoutOf(file).moduleCount;
    const int modules = IntAt(file, at);
    at += 4;
    for (int i = 0; i < modules; ++i) at += 8 + static_cast<std::size_t>(IntAt(file, at + 4));
    EXPECT_EQ(IntAt(file, at), 0);      // no rigid bodies
    EXPECT_EQ(IntAt(file, at + 4), 0);  // no skeletons
    return at + 8;
}

// A version-2 file holds a scene block after the skeletons; a version-1 file
// also the application and display settings blocks after the build number.
// Both are made here from a version-3 file of a project without assets.
TEST_F(ProjectTest, OlderVersionsReadTheirSettingsAndSceneBlocks) {
    Bytes current;
    {
        ProjectCore source;
        Module(*source.core)->number = 77;
        TrackerCamera* camera = source.core->CameraBySerial(32);
        CameraLibrary::LinearWandSettings wand = camera->LinearWandModule()->Settings();
        wand.wandLength = 500.0;
        camera->LinearWandModule()->SetSettings(wand);
        current = source.Written();
    }
    ASSERT_EQ(current[4], 3);

    // A scene of one recorded marker with keys, which the reader skips.
    Bytes scene;
    {
        MoCapCore::Scene recorded;
        auto* marker = new MoCapCore::RealMarker(true);
        for (int frame = 0; frame < 3; ++frame)
            marker->SetPositionKey(frame, MoCapCore::Vector3<float>(0.1f * frame, 1.0f, 2.0f));
        ASSERT_TRUE(recorded.AddNode(marker));
        Core::cSerializer out(16);
        Fennick::BinaryWriter writer(&out, false);
        recorded.Write(writer);
        scene = ContentOf(out);
    }
    ASSERT_GT(scene.size(), 40u);
    Bytes version2 = current;
    version2[4] = 2;
    const std::size_t sceneAt = AfterSkeletons(current);
    version2.insert(version2.begin() + static_cast<long>(sceneAt), scene.begin(), scene.end());

    // Settings blocks whose values differ from the core's defaults.
    Bytes settings;
    {
        ProjectCore writer;
        writer.core->ApplicationSettings().RightHandedSystem = 0;
        writer.core->DisplaySettings().GridSize = 12.5;
        Core::cSerializer out(16);
        writer.core->ApplicationSettings().Write(out);
        writer.core->DisplaySettings().Write(out);
        settings = ContentOf(out);
        writer.core->ResetToDefaults();  // what the destructors store
    }
    Bytes version1 = version2;
    version1[4] = 1;
    const std::size_t settingsAt = 4 + 1 + std::string(cAppCore::BuildDateText()).size() + 1 + 4;
    version1.insert(version1.begin() + static_cast<long>(settingsAt), settings.begin(), settings.end());

    for (const Bytes* file : {&version2, &version1}) {
        SCOPED_TRACE(static_cast<int>((*file)[4]));
        ProjectCore fresh;
        cAppCore& core = *fresh.core;
        ASSERT_EQ(core.ApplicationSettings().RightHandedSystem, 1);
        ASSERT_EQ(fresh.Read(*file), 0);
        EXPECT_EQ(Module(core)->number, 77);
        EXPECT_EQ(core.CameraBySerial(32)->LinearWandModule()->Settings().wandLength, 500.0);
        EXPECT_EQ(core.ApplicationSettings().RightHandedSystem, file == &version1 ? 0 : 1);
        EXPECT_EQ(core.DisplaySettings().GridSize, file == &version1 ? 12.5 : cDisplayValues().GridSize);
        // Written again it is a version-3 file: the old blocks are gone.
        EXPECT_EQ(fresh.Written(), current);
        core.ResetToDefaults();
    }

    // A version-1 file cut short after its settings blocks is refused, and
    // the settings it carried are not kept.
    Bytes cut(version1.begin(), version1.begin() + static_cast<long>(settingsAt + settings.size() + 10));
    ProjectCore fresh;
    EXPECT_EQ(fresh.Read(cut), Fennick::Project::kDataRejected);
    EXPECT_EQ(fresh.core->ApplicationSettings().RightHandedSystem, 1);
    EXPECT_EQ(fresh.core->DisplaySettings().GridSize, cDisplayValues().GridSize);
    fresh.core->ResetToDefaults();
}

}  // namespace
