#include "app/outputs/cStreamingService.h"

#include "app/core/StatusEventManager.h"
#include "app/core/cAppCore.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UID.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestEnvironment.h"

#include <Eigen/Geometry>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <array>
#include <thread>
#include <atomic>
#include <stdexcept>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// A four-marker rigid body's template, in metres around its pivot.
constexpr float kTemplate[4][3] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.06f, 0}, {0.02f, 0.03f, 0.08f}};

// A free UDP port on 127.0.0.1 (bound and released at once).
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A core with rigid bodies, skeletons in a skeleton solver of the test's own,
// and live markers delivered frame by frame.
class StreamingScene : public ::testing::Test {
protected:
    StreamingScene() {
        core->ApplicationSettings().RightHandedSystem = 0;
        // Frames are solved on the delivering thread, so that each delivered
        // frame has reached the outputs when DeliverFrame returns.
        core->SkeletonSolver()->SetThreaded(false);
        // The skeletons streamed are the test's own, so that the live solve
        // of the delivered markers does not move them.
        core->Streaming().SetSkeletonSolver(&solver);
    }
    ~StreamingScene() override { core.reset(); }

    cTrackable* AddRigidBody(int id, const char* name) {
        TrackableFrameMarker templ[4];
        for (int i = 0; i < 4; ++i) {
            templ[i].x = kTemplate[i][0];
            templ[i].y = kTemplate[i][1];
            templ[i].z = kTemplate[i][2];
            templ[i].size = 0.014f;
        }
        auto* body = new cTrackable(4, templ, false);
        body->SetID(id);
        TrackableSettings settings = body->Settings();
        settings.SetName(name);
        body->SetSettings(settings);
        core->TrackableEngine()->AddTrackable(body, false);
        return body;
    }

    // A hip-only skeleton (bones of template 36) with two track markers on its hip.
    SkeletonSolver::CSkeleton* AddSkeleton(int id, const char* name) {
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        skeleton->SetName(name);
        skeleton->CreateBones(36, 1.8f);
        SkeletonSolver::CBone* hip = skeleton->bones.FindBone(1);
        hip->AddTrackMarker(SkeletonSolver::CMarker(1, 1, 0, CVector3(0.1f, 1.0f, 0.0f)), 0, false);
        hip->AddTrackMarker(SkeletonSolver::CMarker(2, 2, 0, CVector3(-0.1f, 1.0f, 0.0f)), 0, false);
        solver.AddSkeleton(skeleton, false);
        return skeleton;
    }

    // Publishes one live frame of markers (ids 10, 11, ...) and delivers it.
    void DeliverLiveFrame(int frame, const std::vector<std::array<float, 3>>& positions) {
        MoCapCore::ActiveMarkerList& live = *core->ActiveMarkerList();
        live.ClearLiveMarkers();
        for (std::size_t i = 0; i < positions.size(); ++i) {
            MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
            ASSERT_NE(marker, nullptr);
            marker->SetID(MoCapCore::MakeLegacyID(1, static_cast<int>(10 + i)));
            marker->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(positions[i][0], positions[i][1],
                                                                      positions[i][2]));
            marker->SetSize(0.015f);
        }
        live.CommitLiveFrame();
        MoCapCore::MarkerHandle current = live.CurrentMarkers();
        core->DeliverFrame(frame, current ? current.Get() : nullptr, true);
    }

    // The rigid body's markers placed at an offset, for enough frames to track it.
    void TrackBodyAt(float x, float y, float z) {
        std::vector<std::array<float, 3>> positions;
        for (const auto& p : kTemplate) positions.push_back({p[0] + x, p[1] + y, p[2] + z});
        for (int frame = 0; frame < 10; ++frame) DeliverLiveFrame(frame, positions);
    }

    CameraLibrary::CameraManager cameras{{}};
    SkeletonSolver::CSkeletonSolver solver;
    std::unique_ptr<cAppCore> core{new cAppCore()};
};

// Runs the standard-library Python client against the server on the given
// command port; streams one frame once the client says it is ready.
class PythonClient {
public:
    explicit PythonClient(int commandPort) {
        const std::string command = std::string(TARVEX_PYTHON) + " " + TarvexTest::TestPath("TARVEX_STREAMING_CLIENT") + " " +
                                    std::to_string(commandPort);
        mPipe = popen(command.c_str(), "r");
    }
    ~PythonClient() {
        if (mPipe != nullptr) pclose(mPipe);
    }
    bool Started() const { return mPipe != nullptr; }
    // Lines up to and including "ready" (false at the end of the output).
    bool WaitReady(std::vector<std::string>& lines) {
        std::string line;
        while (ReadLine(line)) {
            if (line == "ready") return true;
            lines.push_back(line);
        }
        return false;
    }
    // The rest of the output and the client's exit status.
    int Finish(std::vector<std::string>& lines) {
        std::string line;
        while (ReadLine(line)) lines.push_back(line);
        const int status = pclose(mPipe);
        mPipe = nullptr;
        return status;
    }

private:
    bool ReadLine(std::string& line) {
        char buffer[4096];
        if (std::fgets(buffer, sizeof(buffer), mPipe) == nullptr) return false;
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return true;
    }
    FILE* mPipe = nullptr;
};

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines)
        if (line == wanted) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::ostringstream out;
    for (const std::string& line : lines) out << line << "\n";
    return out.str();
}

TEST_F(StreamingScene, PythonClientGetsModelDefinitionsAndAFrameOnLoopback) {
    cTrackable* body = AddRigidBody(5, "Wand");
    AddSkeleton(3, "Walker");
    TrackBodyAt(1.0f, 0.5f, 0.25f);
    ASSERT_TRUE(body->CurrentState().tracked);

    cStreamingService& streaming = core->Streaming();
    const int commandPort = FreeLoopbackPort();
    streaming.SetStreamingMulticast(false);
    streaming.SetStreamingCommandPort(commandPort);
    streaming.SetStreamingDataPort(FreeLoopbackPort());
    streaming.SetStreamingInterface(htonl(INADDR_LOOPBACK));
    ASSERT_EQ(streaming.Settings().streamingInterface, htonl(INADDR_LOOPBACK));
    streaming.SetStreamingEnabled(true);
    ASSERT_TRUE(streaming.HasServer());

    PythonClient client(commandPort);
    ASSERT_TRUE(client.Started());
    std::vector<std::string> lines;
    ASSERT_TRUE(client.WaitReady(lines)) << Joined(lines);
    EXPECT_TRUE(streaming.ClientDetected());
    DeliverLiveFrame(10, {{1.0f, 0.5f, 0.25f},
                          {1.1f, 0.5f, 0.25f},
                          {1.0f, 0.56f, 0.25f},
                          {1.02f, 0.53f, 0.33f},
                          {-2.0f, 0.0f, 0.0f}});
    EXPECT_EQ(client.Finish(lines), 0) << Joined(lines);
    const std::string all = Joined(lines);

    EXPECT_TRUE(Contains(lines, "ping Tarvex 1.1.0.0 2.4.0.0")) << all;
    EXPECT_TRUE(Contains(lines, "response unitsToMillimeters 1000.0")) << all;
    EXPECT_TRUE(Contains(lines, "response FrameRate 0.0")) << all;
    // The model definitions in their order: rigid body, its marker set, the
    // skeleton with its bones and its marker set, and "all".
    EXPECT_TRUE(Contains(lines, "rigidbody Wand 5 -1 0.0000 0.0000 0.0000")) << all;
    EXPECT_TRUE(Contains(lines, "markerset Wand 4 Marker 1|Marker 2|Marker 3|Marker 4")) << all;
    const int boneCount = solver.Skeleton(0)->bones.GetSize();
    EXPECT_TRUE(Contains(lines, "skeleton Walker 3 " + std::to_string(boneCount))) << all;
    EXPECT_TRUE(Contains(lines, "bone Walker-Hip 1 0")) << all;
    EXPECT_TRUE(Contains(lines, "bone Walker-Ab 2 1")) << all;
    EXPECT_TRUE(Contains(lines, "markerset Walker 2 Walker-Hip-1|Walker-Hip-2")) << all;
    EXPECT_TRUE(Contains(lines, "markerset all 6 Wand_Marker 0|Wand_Marker 1|Wand_Marker 2|"
                                "Wand_Marker 3|Walker-Hip-1|Walker-Hip-2"))
        << all;

    // The frame: the body's pose and marker ids, the skeleton's bones, the
    // markers with their ids.
    EXPECT_NE(all.find(" sets 2 unlabeled 5 bodies 1 skeletons 1 labeled 5\n"), std::string::npos)
        << all;
    EXPECT_TRUE(Contains(lines, "frameset Wand 4")) << all;
    EXPECT_TRUE(Contains(lines, "frameset all 4")) << all;
    EXPECT_TRUE(Contains(lines, "body 5 1.0000 0.5000 0.2500 0.0000 0.0000 0.0000 1.0000 4 10,11,12,13"))
        << all;
    // Bones in world coordinates: the left shin (type 15) from its world matrix.
    const float* shin = solver.Skeleton(0)->bones.FindBone(15)->worldMatrix;
    char expected[128];
    std::snprintf(expected, sizeof(expected), "skelbody 3 %d %.4f %.4f %.4f", (3 << 16) | 15,
                  shin[12], shin[13], shin[14]);
    EXPECT_TRUE(Contains(lines, expected)) << all;
    EXPECT_TRUE(Contains(lines, "labeled 14 -2.0000 0.0000 0.0000 0.0150")) << all;
}

// Frames leave from the rigid-body step, which runs for every frame while an
// output is on, rigid bodies or not.
TEST_F(StreamingScene, AMarkersOnlySceneStillStreamsItsFrames) {
    cStreamingService& streaming = core->Streaming();
    const int commandPort = FreeLoopbackPort();
    streaming.SetStreamingMulticast(false);
    streaming.SetStreamingCommandPort(commandPort);
    streaming.SetStreamingDataPort(FreeLoopbackPort());
    streaming.SetStreamingInterface(htonl(INADDR_LOOPBACK));
    streaming.SetStreamingEnabled(true);

    PythonClient client(commandPort);
    ASSERT_TRUE(client.Started());
    std::vector<std::string> lines;
    ASSERT_TRUE(client.WaitReady(lines)) << Joined(lines);
    DeliverLiveFrame(0, {{0.5f, 1.0f, 2.0f}, {0.25f, 1.5f, 2.5f}});
    EXPECT_EQ(client.Finish(lines), 0) << Joined(lines);
    const std::string all = Joined(lines);
    EXPECT_NE(all.find(" sets 1 unlabeled 2 bodies 0 skeletons 0 labeled 2\n"), std::string::npos) << all;
    EXPECT_TRUE(Contains(lines, "labeled 11 0.2500 1.5000 2.5000 0.0150")) << all;
}

// ---- requests ----

struct RequestCase {
    const char* name;
    std::uint16_t messageId;
    std::string payload;      // sent with its NUL unless empty
    int handled;              // the handler's result
    std::uint16_t replyId;
    float replyValue;         // for message 3
};

class StreamingRequests : public StreamingScene, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(StreamingRequests, AreAnsweredByKind) {
    const RequestCase& c = GetParam();
    auto request = std::make_unique<sPacket>();
    auto reply = std::make_unique<sPacket>();
    request->messageId = c.messageId;
    request->byteCount = static_cast<std::uint16_t>(c.payload.empty() ? 0 : c.payload.size() + 1);
    std::memcpy(request->payload, c.payload.c_str(), c.payload.size() + 1);
    EXPECT_EQ(cStreamingService::OnStreamingRequest(request.get(), reply.get(), &core->Streaming()),
              c.handled);
    EXPECT_EQ(reply->messageId, c.replyId);
    if (c.replyId == 3) {
        ASSERT_EQ(reply->byteCount, 4);
        float value = -1.0f;
        std::memcpy(&value, reply->payload, 4);
        EXPECT_EQ(value, c.replyValue);
    } else {
        EXPECT_EQ(reply->byteCount, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamingRequests,
    ::testing::Values(RequestCase{"Units", 2, "UnitsToMillimeters", 1, 3, 1000.0f},
                      RequestCase{"UnitsMixedCase", 2, "uNITStOmILLIMETERS", 1, 3, 1000.0f},
                      RequestCase{"FrameRateWithoutCamera", 2, "framerate", 1, 3, 0.0f},
                      RequestCase{"UnknownText", 2, "Temperature", 1, 100, 0.0f},
                      RequestCase{"EmptyText", 2, "", 1, 100, 0.0f},
                      RequestCase{"UnknownMessage", 9, "", 0, 100, 0.0f},
                      // No server runs to serialise the definitions for.
                      RequestCase{"ModelsWithoutServer", 4, "", 1, 100, 0.0f}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(StreamingScene, PingIsAnsweredAsTheApplicationAndPostsAStatusEvent) {
    struct Ping {
        std::string name;
        std::uint8_t version[4];
        std::string detail;
    };
    const Ping pings[] = {{"PelmarkLib", {2, 3, 1, 0}, "PelmarkLib (Pelmark Ver 2.3.1.0)"},
                          {"OtherTool", {9, 9, 9, 9}, ""}};
    for (const Ping& ping : pings) {
        SCOPED_TRACE(ping.name);
        core.reset(new cAppCore());  // a fresh event log: repeats merge into one entry
        auto request = std::make_unique<sPacket>();
        auto reply = std::make_unique<sPacket>();
        sStreamSender sender{};
        std::snprintf(sender.name, sizeof(sender.name), "%s", ping.name.c_str());
        std::memcpy(sender.protocolVersion, ping.version, 4);
        request->messageId = 0;
        request->byteCount = sizeof(sender);
        std::memcpy(request->payload, &sender, sizeof(sender));
        EXPECT_EQ(cStreamingService::OnStreamingRequest(request.get(), reply.get(), &core->Streaming()), 1);
        ASSERT_EQ(reply->messageId, 1);
        ASSERT_EQ(reply->byteCount, 264);
        EXPECT_STREQ(reinterpret_cast<const char*>(reply->payload), "Tarvex");
        const std::uint8_t versions[8] = {1, 1, 0, 0, 2, 4, 0, 0};
        EXPECT_EQ(std::memcmp(reply->payload + 256, versions, 8), 0);

        std::vector<Fennick::StatusEvent> events;
        core->StatusEventManager()->CopyAllEvents(events);
        bool found = false;
        for (const Fennick::StatusEvent& event : events) {
            if (event.message == "Network client connection request received" &&
                event.detail == ping.detail && event.category == 4 && event.severity == 1)
                found = true;
        }
        EXPECT_TRUE(found);
    }
    EXPECT_TRUE(core->Streaming().ClientDetected());
}

// ---- frames ----

class StreamingFrames : public StreamingScene {
protected:
    // A frame filled from the current state; the arrays live as long as the
    // fixture.
    sFrameOfMocapData& Fill() {
        std::memset(frame.get(), 0, sizeof(sFrameOfMocapData));
        arrays = core->Streaming().FillFrameOfMocapData(*frame);
        return *frame;
    }
    const sStreamMarkerSet* Set(const std::string& name) {
        for (int i = 0; i < frame->markerSetCount; ++i)
            if (name == frame->markerSets[i].name) return &frame->markerSets[i];
        return nullptr;
    }
    std::unique_ptr<sFrameOfMocapData> frame = std::make_unique<sFrameOfMocapData>();
    cStreamingService::FrameArraysPtr arrays;
};

TEST_F(StreamingFrames, UntrackedBodyIsSentZeroedAndCountsOnlyInTheAllSet) {
    AddRigidBody(5, "Wand");
    AddRigidBody(6, "Away");  // never seen
    TrackBodyAt(1.0f, 0.5f, 0.25f);
    sFrameOfMocapData& f = Fill();
    ASSERT_EQ(f.rigidBodyCount, 2);
    const sStreamRigidBody& away = f.rigidBodies[1];
    EXPECT_EQ(away.id, 6);
    EXPECT_EQ(away.markerCount, 4);
    for (float value : {away.x, away.y, away.z, away.qx, away.qy, away.qz, away.qw}) EXPECT_EQ(value, 0.0f);
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(away.markerIds[m], 0);
        EXPECT_EQ(away.markerSizes[m], 0.0f);
        EXPECT_EQ(away.markers[m][0], 0.0f);
    }
    EXPECT_NE(Set("Wand"), nullptr);
    EXPECT_EQ(Set("Away"), nullptr);
    ASSERT_NE(Set("all"), nullptr);
    EXPECT_EQ(Set("all")->markerCount, 8);
    EXPECT_FLOAT_EQ(Set("all")->markers[1][0], 1.1f);
}

// A body turned by a known rotation: the frame carries the rotation that
// places it in the world; with the right-handed setting z is negated and the
// rotation is mirrored in z with it.
TEST_F(StreamingFrames, RigidBodiesCarryTheRotationThatPlacesThemMirroredByTheRightHandedSystem) {
    AddRigidBody(5, "Wand");
    const Eigen::Matrix3d turn = (Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitY()) *
                                  Eigen::AngleAxisd(0.35, Eigen::Vector3d::UnitX()) *
                                  Eigen::AngleAxisd(-0.25, Eigen::Vector3d::UnitZ()))
                                     .toRotationMatrix();
    const Eigen::Vector3d at(1.0, 0.5, 0.25);
    std::vector<std::array<float, 3>> positions;
    for (const auto& p : kTemplate) {
        const Eigen::Vector3d world = turn * Eigen::Vector3d(p[0], p[1], p[2]) + at;
        positions.push_back({float(world.x()), float(world.y()), float(world.z())});
    }
    for (int frame = 0; frame < 10; ++frame) DeliverLiveFrame(frame, positions);

    const Eigen::Matrix3d mirror = Eigen::Vector3d(1, 1, -1).asDiagonal();
    for (const bool flip : {false, true}) {
        core->ApplicationSettings().RightHandedSystem = flip ? 1 : 0;
        const sStreamRigidBody body = Fill().rigidBodies[0];
        const double zSign = flip ? -1.0 : 1.0;
        EXPECT_NEAR(body.x, at.x(), 1e-4) << flip;
        EXPECT_NEAR(body.z, zSign * at.z(), 1e-4) << flip;
        EXPECT_NEAR(body.markers[1][2], zSign * positions[1][2], 1e-4) << flip;
        const Eigen::Quaterniond truth(flip ? Eigen::Matrix3d(mirror * turn * mirror) : turn);
        Eigen::Vector4d expected(truth.x(), truth.y(), truth.z(), truth.w());
        const Eigen::Vector4d got(body.qx, body.qy, body.qz, body.qw);
        if (expected.dot(got) < 0) expected = -expected;
        EXPECT_LT((expected - got).norm(), 1e-3) << "flip " << flip << ": got " << got.transpose()
                                                 << ", expected " << expected.transpose();
    }
}

// The GUI thread changes the settings while the frame thread fills frames:
// every frame is filled from one whole set of settings, so markers and rigid
// bodies switched on and off together are streamed together or not at all.
// Under ThreadSanitizer this also shows that the settings are shared safely.
TEST_F(StreamingFrames, SettingsChangedWhileFramesAreFilledAreSeenWhole) {
    AddRigidBody(5, "Wand");
    TrackBodyAt(1.0f, 0.5f, 0.25f);
    cStreamingService& streaming = core->Streaming();
    std::atomic<bool> done{false};
    // The settings keep changing until frames have been filled meanwhile: on
    // a loaded machine this thread could otherwise be through before the
    // first fill.
    std::atomic<int> filled{0};
    std::thread gui([&] {
        for (int i = 0; i < 3000 || filled.load() < 100; ++i) {
            const bool on = i % 2 == 0;
            streaming.SetStreamedDataTypes(on, on);
            streaming.SetStreamSkeletons(on);
            streaming.SetStreamLocalBoneCoordinates(!on);
            streaming.SetStreamSkeletonsAsRigidBodies(!on);
            streaming.SetBoneScale(on ? 1.0f : 0.5f);
            streaming.SetStreamingEnabled(false);
        }
        done = true;
    });
    int frames = 0, torn = 0;
    while (!done.load()) {
        const sFrameOfMocapData& f = Fill();
        if ((f.unlabeledMarkerCount > 0) != (f.rigidBodyCount > 0)) ++torn;
        EXPECT_FALSE(core->AnyLiveOutputEnabled());
        ++frames;
        filled.store(frames);
    }
    gui.join();
    EXPECT_GE(frames, 100);
    EXPECT_EQ(torn, 0) << "of " << frames << " frames";
}

TEST_F(StreamingFrames, CountsBeyondTheRecordsLimitsAreCut) {
    std::vector<std::array<float, 3>> positions;
    for (int i = 0; i < 1200; ++i) positions.push_back({0.01f * i, 1.0f, 0.0f});
    DeliverLiveFrame(0, positions);
    for (int id = 1; id <= 120; ++id) AddSkeleton(id, ("S" + std::to_string(id)).c_str());
    const int bones = solver.Skeleton(0)->bones.GetSize();
    ASSERT_GT(bones * 120, 1000);

    sFrameOfMocapData& f = Fill();
    EXPECT_EQ(f.unlabeledMarkerCount, 256);
    EXPECT_EQ(f.labeledMarkerCount, 1000);
    EXPECT_EQ(f.labeledMarkers[999].id, 10 + 999);
    EXPECT_EQ(f.skeletonCount, 100);
    EXPECT_EQ(f.skeletons[99].id, 100);
    EXPECT_EQ(f.skeletons[99].rigidBodyCount, bones);

    core->Streaming().SetStreamSkeletonsAsRigidBodies(true);
    Fill();
    EXPECT_EQ(f.rigidBodyCount, 1000);
    EXPECT_EQ(f.skeletonCount, 0);
    EXPECT_EQ(f.rigidBodies[999].id, ((999 / bones + 1) << 16) | solver.Skeleton(0)->bones[999 % bones]->typeId);

    // Two descriptions per skeleton and the "all" set would be 241 entries.
    cStreamingService::DescriptionSetPtr set = core->Streaming().BuildDataDescriptions();
    const sDataDescriptions& descriptions = cStreamingService::Descriptions(*set);
    EXPECT_EQ(descriptions.descriptionCount, 200);
    EXPECT_EQ(descriptions.descriptions[198].type, kDescriptionSkeleton);
    EXPECT_EQ(descriptions.descriptions[199].type, kDescriptionMarkerSet);
}

// ---- server life ----

TEST_F(StreamingScene, AServerThatCannotStartLeavesStreamingOff) {
    // A port held without address reuse cannot be bound again.
    const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    const int taken = ntohs(address.sin_port);

    cStreamingService& streaming = core->Streaming();
    streaming.SetStreamingMulticast(false);
    streaming.SetStreamingInterface(htonl(INADDR_LOOPBACK));
    streaming.SetStreamingDataPort(FreeLoopbackPort());
    streaming.SetStreamingCommandPort(taken);
    try {
        streaming.SetStreamingEnabled(true);
        ADD_FAILURE() << "the start did not fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Error initializing server.  See log for details.  Exiting");
    }
    EXPECT_FALSE(streaming.IsStreamingEnabled());
    EXPECT_FALSE(streaming.HasServer());
    EXPECT_THROW(streaming.StreamFrameOfMocapData(), std::runtime_error);

    // A running server moved onto the taken port stops streaming the same way.
    streaming.SetStreamingCommandPort(FreeLoopbackPort());
    streaming.SetStreamingEnabled(true);
    ASSERT_TRUE(streaming.HasServer());
    EXPECT_THROW(streaming.SetStreamingCommandPort(taken), std::runtime_error);
    EXPECT_FALSE(streaming.IsStreamingEnabled());
    EXPECT_FALSE(streaming.HasServer());
    close(blocker);
}

TEST_F(StreamingScene, AddressSettingsKeepOnlyValidValues) {
    cStreamingService& streaming = core->Streaming();
    const int count = streaming.LocalAddressCount();
    ASSERT_GE(count, 1);
    EXPECT_EQ(streaming.LocalAddress(count - 1), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(streaming.LocalAddress(count), 0u);

    streaming.SetStreamingInterface(htonl(INADDR_LOOPBACK));
    EXPECT_EQ(streaming.Settings().streamingInterface, htonl(INADDR_LOOPBACK));
    streaming.SetStreamingInterface(inet_addr("203.0.113.7"));  // not this computer's
    EXPECT_EQ(streaming.Settings().streamingInterface, 0u);

    EXPECT_FALSE(streaming.SetMulticastAddress(inet_addr("10.1.2.3")));
    EXPECT_FALSE(streaming.SetMulticastAddress(inet_addr("240.0.0.1")));
    EXPECT_EQ(streaming.Settings().multicastAddress, inet_addr("239.255.42.99"));
    EXPECT_TRUE(streaming.SetMulticastAddress(inet_addr("224.0.0.1")));
    EXPECT_EQ(streaming.Settings().multicastAddress, inet_addr("224.0.0.1"));
}

}  // namespace
