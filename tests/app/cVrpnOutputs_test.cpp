/*
 * Runs the VRPN and trackd outputs end to end: marker frames built from known body placements go
 * into a cAppCore, and test clients connected to its two outputs compare the reports with those
 * placements. The usual order is AddBody, EnableOutputs, Connect, then FramesUntilReports, because
 * a client needs the port of an enabled output and a report needs a tracked body. PumpUntil drives
 * the waiting, taking a step to run, a client and a condition; the step is usually DeliverFrame,
 * but may hand over a pose or do nothing. VRPN senders carry the body's name, trackd senders its
 * list index.
 */
#include "app/outputs/cVrpnOutputs.h"

#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/outputs/cStreamableTrackable.h"
#include "app/outputs/vrpn_Connection.h"
#include "app/outputs/vrpn_RigidBody_Tracker.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/UID.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/VrpnTestClient.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using TarvexTest::PumpUntil;
using TarvexTest::VrpnTestClient;

constexpr double kDegrees = M_PI / 180.0;

// Two rigid bodies of different shapes, each placed by a known rotation and
// translation (metres).
struct BodyPlacement {
    // Points in the body's own frame; a marker's world place is rotation * point + translation.
    // The first point of both bodies is the origin, so the translation is also where that marker
    // lies.
    std::vector<Eigen::Vector3d> templ;
    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
};

// Eigen applies the right-hand factor first: a 20 degree tilt about x, then a 30 degree turn about
// y. The second point (0.1, 0, 0) is untouched by the tilt, turns to (0.0866, 0, -0.05) and ends
// up at (1.0866, 0.5, 0.2) in the world.
BodyPlacement Wand() {
    return {{{0, 0, 0}, {0.1, 0, 0}, {0, 0.06, 0}, {0.02, 0.03, 0.08}},
            (Eigen::AngleAxisd(30 * kDegrees, Eigen::Vector3d::UnitY()) *
             Eigen::AngleAxisd(20 * kDegrees, Eigen::Vector3d::UnitX()))
                .toRotationMatrix(),
            {1.0, 0.5, 0.25}};
}

// A turn about z is the same after mirroring in z, so the right-handed setting changes only this
// body's position, z -0.5 becoming 0.5. The wand's turns about x and y are what show the setting
// in the rotation.
BodyPlacement Clip() {
    return {{{0, 0, 0}, {0.15, 0, 0}, {0, 0.09, 0}, {0.05, 0.02, 0.12}},
            Eigen::AngleAxisd(-40 * kDegrees, Eigen::Vector3d::UnitZ()).toRotationMatrix(),
            {-1.0, 0.8, -0.5}};
}

class VrpnOutputsScene : public ::testing::Test {
protected:
    VrpnOutputsScene() {
        // Tests without a parameter expect unmirrored values; the parameterised ones overwrite
        // this before they add a body.
        core->ApplicationSettings().RightHandedSystem = 0;
        // Frames are solved on the delivering thread: each delivered frame has
        // reached the outputs when DeliverFrame returns.
        core->SkeletonSolver()->SetThreaded(false);
    }
    // The core goes while every other member of the fixture still exists.
    ~VrpnOutputsScene() override { core.reset(); }

    // Adding order matters to callers: it sets the list index, and so the trackd name, of each
    // body. The returned pointer is for inspection and settings; the fixture never deletes it.
    cStreamableTrackable* AddBody(int id, const char* name, const BodyPlacement& placement) {
        std::vector<TrackableFrameMarker> markers(placement.templ.size());
        for (std::size_t i = 0; i < markers.size(); ++i) {
            markers[i].x = float(placement.templ[i].x());
            markers[i].y = float(placement.templ[i].y());
            markers[i].z = float(placement.templ[i].z());
            markers[i].size = 0.014f;
        }
        auto* body = new cStreamableTrackable(int(markers.size()), markers.data(), false);
        body->SetID(id);
        // The name is changed on a copy of the settings, and the body sees it when the copy is set
        // back.
        TrackableSettings settings = body->Settings();
        settings.SetName(name);
        settings.calculationTime = 1000.0;
        body->SetSettings(settings);
        EXPECT_TRUE(core->TrackableEngine()->AddTrackable(body, false));
        return body;
    }

    // One live frame with the markers of the placements given.
    void DeliverFrame(const std::vector<BodyPlacement>& visible) {
        MoCapCore::ActiveMarkerList& live = *core->ActiveMarkerList();
        // Each frame starts from an empty live list, so a body left out of `visible` has no
        // markers in it.
        live.ClearLiveMarkers();
        // Numbering restarts in every frame, so the same list of bodies gives the same marker IDs:
        // with wand and clip, the wand has 10 to 13 and the clip 14 to 17.
        int id = 10;
        for (const BodyPlacement& placement : visible) {
            for (const Eigen::Vector3d& point : placement.templ) {
                const Eigen::Vector3d world = placement.rotation * point + placement.translation;
                MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
                ASSERT_NE(marker, nullptr);
                marker->SetID(MoCapCore::MakeLegacyID(1, id++));
                marker->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(float(world.x()), float(world.y()),
                                                                          float(world.z())));
                marker->SetSize(0.015f);
            }
        }
        // The acquired markers have to be committed before CurrentMarkers is asked for the frame.
        // The handle is kept in a local variable so that it lasts through the DeliverFrame call
        // using its raw pointer.
        live.CommitLiveFrame();
        MoCapCore::MarkerHandle current = live.CurrentMarkers();
        core->DeliverFrame(mFrame++, current ? current.Get() : nullptr, true);
    }

    // Switches both outputs on, on free ports.
    void EnableOutputs() {
        cVrpnOutputs& outputs = core->VrpnOutputs();
        outputs.EnableVrpnStreaming(true, 0);
        // EnableTrackdStreaming takes no port, so the port has to be set before the switch.
        outputs.SetTrackdPort(0);
        outputs.EnableTrackdStreaming(true);
        ASSERT_NE(outputs.VrpnConnection(), nullptr);
        ASSERT_NE(outputs.TrackdConnection(), nullptr);
    }

    // Connects the client to a connection the frames serve.
    void Connect(VrpnTestClient& client, vrpn_Connection* connection, const std::vector<BodyPlacement>& visible) {
        // The outputs were enabled with port 0, so the number actually in use has to be read from
        // the connection.
        ASSERT_TRUE(client.RequestConnection(connection->Port()));
        ASSERT_TRUE(PumpUntil([&] { DeliverFrame(visible); }, client, [&] { return client.Connected(); }));
    }

    // Delivers frames until every named sender has a report at `client`.
    bool FramesUntilReports(VrpnTestClient& client, const std::vector<BodyPlacement>& visible,
                            const std::vector<std::string>& senders) {
        // Any report the client still holds counts, including one from before this call. A test
        // that needs new reports has to call ClearReports first.
        return PumpUntil([&] { DeliverFrame(visible); }, client, [&] {
            for (const std::string& sender : senders)
                if (client.ReportsOf(sender).empty()) return false;
            return true;
        });
    }

    // Reads whatever is still on its way to the client.
    void Drain(VrpnTestClient& client) {
        for (int i = 0; i < 3; ++i) client.Pump(5);
    }

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    int mFrame = 0;
};

// The orientation a client gets: the rotation that places the body in the
// world; with the right-handed setting the world is mirrored in z, and the
// rotation with it.
Eigen::Matrix3d Reported(const Eigen::Matrix3d& rotation, bool flip) {
    const Eigen::Matrix3d mirror = Eigen::Vector3d(1, 1, -1).asDiagonal();
    // Mirroring on both sides keeps the determinant at +1, so the result is still a rotation. The
    // wand's 30 degrees about y and 20 about x become -30 and -20.
    return flip ? Eigen::Matrix3d(mirror * rotation * mirror) : rotation;
}

// The report's quaternion (x, y, z, w) against the rotation that placed the
// body, up to the sign of the whole quaternion.
void ExpectQuaternion(const VrpnTestClient::Report& report, const Eigen::Matrix3d& rotation, bool flip) {
    const Eigen::Quaterniond truth(Reported(rotation, flip));
    Eigen::Vector4d expected(truth.x(), truth.y(), truth.z(), truth.w());
    const Eigen::Vector4d got(report.quat[0], report.quat[1], report.quat[2], report.quat[3]);
    // q and -q describe the same rotation. A negative dot product means the report has the
    // opposite sign, so the expected value is negated before the difference is taken.
    if (expected.dot(got) < 0) expected = -expected;
    // For small errors the difference of unit quaternions is about half the angle between them, so
    // 2e-3 allows roughly 0.23 degrees.
    EXPECT_LT((expected - got).norm(), 2e-3) << "got " << got.transpose() << " expected " << expected.transpose();
}

void ExpectPosition(const VrpnTestClient::Report& report, const Eigen::Vector3d& position, bool flip) {
    EXPECT_NEAR(report.pos[0], position.x(), 1e-3);
    EXPECT_NEAR(report.pos[1], position.y(), 1e-3);
    // Only z changes sign under the right-handed setting; x and y are compared as placed, all
    // within 1 mm.
    EXPECT_NEAR(report.pos[2], flip ? -position.z() : position.z(), 1e-3);
}

// trackd reports carry angles (a, b, c) in degrees in the first three
// quaternion slots and 0 in the fourth: Ry(a) Rx(b) Rz(c) is the rotation that
// placed the body.
void ExpectTrackdAngles(const VrpnTestClient::Report& report, const Eigen::Matrix3d& rotation, bool flip) {
    const double a = report.quat[0] * kDegrees, b = report.quat[1] * kDegrees, c = report.quat[2] * kDegrees;
    // Comparing the rebuilt matrix instead of the angles accepts any triple that describes the
    // same rotation. The wand corresponds to (30, 20, 0), mirrored (-30, -20, 0), and the clip to
    // (0, 0, -40) in both cases.
    const Eigen::Matrix3d rebuilt = (Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()) *
                                     Eigen::AngleAxisd(b, Eigen::Vector3d::UnitX()) *
                                     Eigen::AngleAxisd(c, Eigen::Vector3d::UnitZ()))
                                        .toRotationMatrix();
    EXPECT_LT((rebuilt - Reported(rotation, flip)).norm(), 3e-3)
        << "angles " << report.quat[0] << " " << report.quat[1] << " " << report.quat[2];
    EXPECT_EQ(report.quat[3], 0.0);
}

// The parameter is the right-handed setting: true means clients get the mirrored world.
class VrpnOutputsFlip : public VrpnOutputsScene, public ::testing::WithParamInterface<bool> {};

TEST_P(VrpnOutputsFlip, EachTrackedRigidBodyReportsUnderItsNameAndUnderItsListIndex) {
    const bool flip = GetParam();
    core->ApplicationSettings().RightHandedSystem = flip ? 1 : 0;
    const BodyPlacement wand = Wand(), clip = Clip();
    // Added first, the wand has list index 0 and is trackd's "0"; the clip follows as "1". The IDs
    // 5 and 7 play no part in those names.
    AddBody(5, "Wand", wand);
    AddBody(7, "Clip", clip);
    EnableOutputs();

    VrpnTestClient vrpn({"Wand", "Clip"}), trackd({"0", "1"});
    Connect(vrpn, core->VrpnOutputs().VrpnConnection(), {wand, clip});
    Connect(trackd, core->VrpnOutputs().TrackdConnection(), {wand, clip});
    ASSERT_TRUE(FramesUntilReports(vrpn, {wand, clip}, {"Wand", "Clip"}));
    ASSERT_TRUE(FramesUntilReports(trackd, {wand, clip}, {"0", "1"}));
    Drain(vrpn);

    // Pings to a rigid body's tracker are answered under its name.
    vrpn.Ping("Clip");
    ASSERT_TRUE(PumpUntil([&] { DeliverFrame({wand, clip}); }, vrpn, [&] { return vrpn.Pongs("Clip") == 1; }));

    // The latest report is used, and since the bodies stand still in every delivered frame it can
    // be compared with the placement directly.
    const VrpnTestClient::Report wandReport = vrpn.ReportsOf("Wand").back();
    const VrpnTestClient::Report clipReport = vrpn.ReportsOf("Clip").back();
    EXPECT_EQ(wandReport.sensor, 0);
    ExpectPosition(wandReport, wand.translation, flip);
    ExpectQuaternion(wandReport, wand.rotation, flip);
    ExpectPosition(clipReport, clip.translation, flip);
    ExpectQuaternion(clipReport, clip.rotation, flip);

    const VrpnTestClient::Report first = trackd.ReportsOf("0").back();
    const VrpnTestClient::Report second = trackd.ReportsOf("1").back();
    ExpectPosition(first, wand.translation, flip);
    ExpectTrackdAngles(first, wand.rotation, flip);
    ExpectPosition(second, clip.translation, flip);
    ExpectTrackdAngles(second, clip.rotation, flip);
    // The trackd connection must know bodies by number only, so the name may not even be announced
    // there.
    EXPECT_FALSE(trackd.ServerDescribedSender("Wand"));
    EXPECT_EQ(vrpn.Violations() + trackd.Violations(), 0);
}

// A pose the skeleton solver hands over (solved, or played back from a take:
// the rotation that places the body) reaches the clients as the same
// orientation as one the engine finds from the markers.
TEST_P(VrpnOutputsFlip, APoseHandedOverBySolverReportsTheRotationThatPlacesTheBody) {
    const bool flip = GetParam();
    core->ApplicationSettings().RightHandedSystem = flip ? 1 : 0;
    const BodyPlacement wand = Wand(), clip = Clip();
    AddBody(5, "Wand", wand);
    EnableOutputs();
    VrpnTestClient vrpn({"Wand"}), trackd({"0"});
    Connect(vrpn, core->VrpnOutputs().VrpnConnection(), {wand});
    Connect(trackd, core->VrpnOutputs().TrackdConnection(), {wand});
    ASSERT_TRUE(FramesUntilReports(vrpn, {wand}, {"Wand"}));
    ASSERT_TRUE(FramesUntilReports(trackd, {wand}, {"0"}));

    // The wand handed over in the clip's place and turn.
    const Eigen::Quaterniond turn(clip.rotation);
    const float position[3] = {float(clip.translation.x()), float(clip.translation.y()),
                               float(clip.translation.z())};
    const float orientation[4] = {float(turn.x()), float(turn.y()), float(turn.z()), float(turn.w())};
    // Takes the place of DeliverFrame from here on. With no marker frame in between, the engine
    // doesn't find the wand at its old place again, and SendLiveOutputs passes on the pose set
    // just before it.
    const auto handOver = [&] {
        core->ResidualMarkerListener()->OnRigidBodyPose(5, position, orientation);
        core->SendLiveOutputs();
    };
    // Old reports are still in the list, so the wait looks at the newest one. The wand stood at x
    // = 1.0 and the handed-over pose has x = -1.0, so a report from before can't satisfy it.
    const auto moved = [&](VrpnTestClient& client, const std::string& sender) {
        const std::vector<VrpnTestClient::Report> reports = client.ReportsOf(sender);
        return !reports.empty() && std::fabs(reports.back().pos[0] - clip.translation.x()) < 1e-3;
    };
    ASSERT_TRUE(PumpUntil(handOver, vrpn, [&] { return moved(vrpn, "Wand"); }));
    ASSERT_TRUE(PumpUntil(handOver, trackd, [&] { return moved(trackd, "0"); }));
    ExpectPosition(vrpn.ReportsOf("Wand").back(), clip.translation, flip);
    ExpectQuaternion(vrpn.ReportsOf("Wand").back(), clip.rotation, flip);
    ExpectTrackdAngles(trackd.ReportsOf("0").back(), clip.rotation, flip);
    // The engine's template markers follow the pose.
    const TrackableFrameMarker& marker = core->TrackableEngine()->FindTrackable(5)->CurrentState().outputMarkers[1];
    // For the wand's second point (0.1, 0, 0) this gives about (-0.923, 0.736, -0.5). No mirroring
    // is applied even when `flip` is set: the setting affects what clients receive, not the
    // engine's own state.
    const Eigen::Vector3d expected = clip.rotation * wand.templ[1] + clip.translation;
    EXPECT_LT((Eigen::Vector3d(marker.x, marker.y, marker.z) - expected).norm(), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(RightHandedSystem, VrpnOutputsFlip, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two instances On and Off in the test output instead of by
                             // index.
                             return std::string(info.param ? "On" : "Off");
                         });

TEST_F(VrpnOutputsScene, AnUntrackedRigidBodyHasATrackerButSendsNoReports) {
    const BodyPlacement wand = Wand(), clip = Clip();
    AddBody(5, "Wand", wand);
    cStreamableTrackable* hidden = AddBody(7, "Clip", clip);
    EnableOutputs();
    VrpnTestClient vrpn, trackd;
    Connect(vrpn, core->VrpnOutputs().VrpnConnection(), {wand});
    Connect(trackd, core->VrpnOutputs().TrackdConnection(), {wand});
    ASSERT_TRUE(FramesUntilReports(vrpn, {wand}, {"Wand"}));
    ASSERT_TRUE(FramesUntilReports(trackd, {wand}, {"0"}));
    // The wand's reports have already arrived, so the outputs are known to work. These further
    // frames give the clip every chance to report wrongly before its silence is checked.
    for (int i = 0; i < 5; ++i) {
        DeliverFrame({wand});
        Drain(vrpn);
        Drain(trackd);
    }
    // The rest of the test means something only if the engine really has not found the clip, whose
    // markers were in no frame.
    ASSERT_FALSE(hidden->CurrentState().tracked);
    ASSERT_NE(hidden->VrpnTracker(), nullptr);
    // A sender is announced to the client although it has nothing to report, so clients can see
    // that the body exists.
    EXPECT_TRUE(vrpn.ServerDescribedSender("Clip"));
    EXPECT_TRUE(trackd.ServerDescribedSender("1"));
    EXPECT_TRUE(vrpn.ReportsOf("Clip").empty());
    EXPECT_TRUE(trackd.ReportsOf("1").empty());
}

// With frames paused, both outputs still answer pings and take new clients;
// the new client gets reports once frames come again.
TEST_F(VrpnOutputsScene, ClientsAreServedWhileNoFramesAreDelivered) {
    const BodyPlacement wand = Wand();
    AddBody(5, "Wand", wand);
    EnableOutputs();
    cVrpnOutputs& outputs = core->VrpnOutputs();
    VrpnTestClient vrpn({"Wand"}), trackd({"0"});
    Connect(vrpn, outputs.VrpnConnection(), {wand});
    Connect(trackd, outputs.TrackdConnection(), {wand});
    ASSERT_TRUE(FramesUntilReports(vrpn, {wand}, {"Wand"}));
    ASSERT_TRUE(FramesUntilReports(trackd, {wand}, {"0"}));

    // A step that does nothing: the answers awaited below can't come from work done while
    // delivering a frame.
    const auto noFrame = [] {};
    vrpn.Ping("Wand");
    trackd.Ping("0");
    EXPECT_TRUE(PumpUntil(noFrame, vrpn, [&] { return vrpn.Pongs("Wand") == 1; }));
    EXPECT_TRUE(PumpUntil(noFrame, trackd, [&] { return trackd.Pongs("0") == 1; }));

    VrpnTestClient late({"Wand"});
    late.WantUdp(true);
    ASSERT_TRUE(late.RequestConnection(outputs.VrpnConnection()->Port()));
    // Being connected is not enough here; the wait also covers the descriptions of the sender and
    // of the pong type, which the ping after it relies on.
    ASSERT_TRUE(PumpUntil(noFrame, late, [&] {
        return late.Connected() && late.ServerDescribedSender("Wand") &&
               late.ServerDescribedType("vrpn_Base pong_message");
    }));
    late.Ping("Wand");
    EXPECT_TRUE(PumpUntil(noFrame, late, [&] { return late.Pongs("Wand") == 1; }));
    // No frame was delivered since this client connected, so any report would have to be an old
    // one sent again.
    EXPECT_TRUE(late.Reports().empty());

    EXPECT_TRUE(FramesUntilReports(late, {wand}, {"Wand"}));
    ExpectPosition(late.ReportsOf("Wand").back(), wand.translation, false);
    EXPECT_EQ(vrpn.Violations() + trackd.Violations() + late.Violations(), 0);
}

TEST_F(VrpnOutputsScene, RenamingAndDeletingMoveTheTrackersNames) {
    const BodyPlacement wand = Wand(), clip = Clip();
    cStreamableTrackable* first = AddBody(5, "Wand", wand);
    AddBody(7, "Clip", clip);
    EnableOutputs();
    VrpnTestClient vrpn, trackd;
    Connect(vrpn, core->VrpnOutputs().VrpnConnection(), {wand, clip});
    Connect(trackd, core->VrpnOutputs().TrackdConnection(), {wand, clip});
    ASSERT_TRUE(FramesUntilReports(vrpn, {wand, clip}, {"Wand", "Clip"}));
    ASSERT_TRUE(FramesUntilReports(trackd, {wand, clip}, {"0", "1"}));

    // Renamed: the VRPN tracker appears under the new name at the next
    // frame; the trackd tracker keeps its number.
    Drain(vrpn);
    Drain(trackd);
    // Cleared only after draining. A report under the old name that was still on its way would
    // otherwise arrive after the clearing and break the check that "Wand" has gone silent.
    vrpn.ClearReports();
    trackd.ClearReports();
    TrackableSettings settings = first->Settings();
    settings.SetName("Baton");
    first->SetSettings(settings);
    ASSERT_TRUE(FramesUntilReports(vrpn, {wand, clip}, {"Baton", "Clip"}));
    ASSERT_TRUE(FramesUntilReports(trackd, {wand, clip}, {"0", "1"}));
    EXPECT_TRUE(vrpn.ReportsOf("Wand").empty());
    ExpectPosition(vrpn.ReportsOf("Baton").back(), wand.translation, false);
    EXPECT_FALSE(trackd.ServerDescribedSender("Baton"));

    // The first rigid body deleted: the second one's trackd tracker is now
    // named 0; its VRPN tracker keeps its name.
    core->TrackableEngine()->RemoveTrackable(0);
    // The removal above goes by list position, 0 being the wand, not by its ID 5. `first` is not
    // used after it.
    Drain(vrpn);
    Drain(trackd);
    vrpn.ClearReports();
    trackd.ClearReports();
    ASSERT_TRUE(FramesUntilReports(trackd, {clip}, {"0"}));
    ASSERT_TRUE(FramesUntilReports(vrpn, {clip}, {"Clip"}));
    // Every report since the clearing is checked, not just the last: one of the deleted wand's, at
    // x = 1.0 instead of -1.0, would fail.
    for (const auto& report : trackd.ReportsOf("0")) ExpectPosition(report, clip.translation, false);
    EXPECT_TRUE(trackd.ReportsOf("1").empty());
}

TEST_F(VrpnOutputsScene, SuppressedOutputsAndSwitchingOffSendNothingMore) {
    const BodyPlacement wand = Wand();
    cStreamableTrackable* body = AddBody(5, "Wand", wand);
    EnableOutputs();
    cVrpnOutputs& outputs = core->VrpnOutputs();
    EXPECT_TRUE(core->AnyLiveOutputEnabled());
    VrpnTestClient vrpn;
    Connect(vrpn, outputs.VrpnConnection(), {wand});
    ASSERT_TRUE(FramesUntilReports(vrpn, {wand}, {"Wand"}));

    // Offline solving: frames reach no client.
    core->SetLiveOutputsSuppressed(true);
    // Reports sent before the suppression are read and thrown away first, so that anything
    // received in the loop must have been sent during it.
    Drain(vrpn);
    vrpn.ClearReports();
    for (int i = 0; i < 5; ++i) {
        DeliverFrame({wand});
        Drain(vrpn);
    }
    // The body is still being tracked, so the missing reports come from the suppression and not
    // from a lost body.
    EXPECT_TRUE(body->CurrentState().tracked);
    EXPECT_TRUE(vrpn.Reports().empty());
    core->SetLiveOutputsSuppressed(false);

    // Off: the trackers go with the connection, whose clients are closed.
    outputs.EnableVrpnStreaming(false, outputs.VrpnPort());
    // Both outputs have to be off before AnyLiveOutputEnabled can turn false.
    outputs.EnableTrackdStreaming(false);
    EXPECT_EQ(outputs.VrpnConnection(), nullptr);
    EXPECT_EQ(body->VrpnTracker(), nullptr);
    EXPECT_EQ(body->TrackdTracker(), nullptr);
    EXPECT_EQ(body->TrackdIndex(), -1);
    EXPECT_FALSE(core->AnyLiveOutputEnabled());
    // Frames keep coming while the client waits to see its connection closed, so delivery also has
    // to work with no output present.
    ASSERT_TRUE(PumpUntil([&] { DeliverFrame({wand}); }, vrpn, [&] { return vrpn.Closed(); }));

    // On again: a new connection, and a new client is served.
    outputs.EnableVrpnStreaming(true, 0);
    ASSERT_NE(outputs.VrpnConnection(), nullptr);
    // A new client is needed because the first one's connection was closed along with the output.
    VrpnTestClient again;
    Connect(again, outputs.VrpnConnection(), {wand});
    EXPECT_TRUE(FramesUntilReports(again, {wand}, {"Wand"}));

    // A reset puts both outputs off and the port back.
    core->ResetToDefaults();
    EXPECT_FALSE(outputs.IsVrpnEnabled());
    EXPECT_EQ(outputs.VrpnConnection(), nullptr);
    // The output was last enabled with port 0, so finding the default here shows that the reset
    // restored it.
    EXPECT_EQ(outputs.VrpnPort(), cVrpnOutputs::kDefaultVrpnPort);
    EXPECT_EQ(body->VrpnTracker(), nullptr);
}

}  // namespace
