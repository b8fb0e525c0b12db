#include "app/takes/cTake.h"

#include "app/takes/LabelWarehouse.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "camera/FrameData.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/Joint.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/StoredBytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using TarvexTest::Bytes;

Bytes ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    Bytes bytes(static_cast<std::size_t>(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

using TarvexTest::CalibrationBytes;
using TarvexTest::TimelineBytes;

std::unique_ptr<CameraLibrary::FrameData> ObjectRecord(int serial, int revision, int count) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->SetCameraSerial(serial);
    record->SetCameraRevision(revision);
    std::vector<unsigned char> objects(
        static_cast<std::size_t>(count * CameraLibrary::FrameData::kCompressedObjectBytes));
    for (std::size_t i = 0; i < objects.size(); ++i) objects[i] = static_cast<unsigned char>(i * 7 + serial);
    record->SetObjects(objects.data(), count, 3);
    return record;
}

// A track of count frames at rate with one record per serial.
void AddTrack(cTimeline& timeline, int count, double rate, const std::vector<int>& serials,
              int revision = 21) {
    cTimelineTrack* track = timeline.AddTrack();
    track->SetFrameRate(rate);
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<cTimelineFrame>(static_cast<int>(serials.size()));
        frame->SetTime(i / rate);
        for (int serial : serials) frame->AddRecord(ObjectRecord(serial, revision, 1 + i % 3));
        track->AddFrame(std::move(frame));
    }
}

cTrackable* NewRigidBody(int id, float offset) {
    TrackableFrameMarker markers[4] = {};
    const float xs[4] = {0.0f, 0.1f, 0.0f, 0.05f};
    const float ys[4] = {0.0f, 0.0f, 0.12f, 0.04f};
    for (int i = 0; i < 4; ++i) {
        markers[i].x = xs[i] + offset;
        markers[i].y = ys[i];
        markers[i].z = 0.03f * i;
        markers[i].size = 0.014f;
    }
    auto* body = new cTrackable(4, markers, true);
    body->SetID(id);
    TrackableSettings settings = body->Settings();
    settings.SetName(("Body " + std::to_string(id)).c_str());
    body->SetSettings(settings);
    return body;
}

SkeletonSolver::CSkeleton* NewSkeleton(int id, const char* name) {
    auto* skeleton = new SkeletonSolver::CSkeleton(id);
    skeleton->CreateBones(36, 1.7f);
    skeleton->SetName(name);
    return skeleton;
}

// A take of the core with its own reader and writer, as the take manager makes them.
std::unique_ptr<cTake> NewTake(cAppCore* core) {
    return std::make_unique<cTake>(nullptr, new Fennick::BinaryReader(new Core::cSerializer(16), true),
                                   new Fennick::BinaryWriter(new Core::cSerializer(16), true), core);
}

Bytes WriteTake(cTake& take) {
    Core::cSerializer stream(16);
    Fennick::BinaryWriter writer(&stream, false);
    EXPECT_TRUE(take.Write(writer, false));
    return ContentOf(stream);
}

bool ReadTake(cTake& take, const Bytes& bytes, bool summaryOnly = false, bool* hadSummary = nullptr,
              std::int64_t* left = nullptr) {
    Core::cSerializer stream(16);
    if (!bytes.empty()) stream.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    Fennick::BinaryReader reader(&stream, false);
    bool summary = false;
    const bool ok = take.Read(reader, summaryOnly, summary);
    if (hadSummary) *hadSummary = summary;
    if (left) *left = reader.Remaining();
    return ok;
}

// How a read ends: "read", "refused" (false), or the text it threw.
std::string ReadOutcome(cTake& take, const Bytes& bytes) {
    try {
        return ReadTake(take, bytes) ? "read" : "refused";
    } catch (const std::exception& error) {
        return error.what();
    }
}

class TakeFileTest : public ::testing::Test {
protected:
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};

    // A take with two tracks, two rigid bodies, a skeleton and a marker set.
    std::unique_ptr<cTake> FullTake() {
        auto take = NewTake(core.get());
        cTimeline* timeline = new cTimeline();
        AddTrack(*timeline, 12, 120.0, {101, 102});
        AddTrack(*timeline, 6, 60.0, {201});
        take->SetTimeline(timeline);
        core->TrackableEngine()->AddTrackable(NewRigidBody(3, 0.0f), false);
        core->TrackableEngine()->AddTrackable(NewRigidBody(4, 1.0f), false);
        core->AddSkeleton(NewSkeleton(5, "Walker"));
        auto* group = new MoCapCore::LabelGroup("Props");
        group->AddLabel("Tip");
        group->AddLabel("Base");
        core->LabelWarehouse()->AddGroup(group);
        take->AddRigidBody(core->TrackableByID(3));
        take->AddRigidBody(core->TrackableByID(4));
        take->AddSkeleton(core->SkeletonByID(5));
        take->AddMarkerSet(group);
        return take;
    }
};

TEST_F(TakeFileTest, RoundTripIntoAFreshCoreGivesTheSameTakeAndAssets) {
    auto take = FullTake();
    const int groupNumber = core->LabelWarehouse()->GroupAt(0)->GroupNumber();
    const Bytes file = WriteTake(*take);
    const Bytes timeline = TimelineBytes(*take->Timeline());
    const Bytes calibration = CalibrationBytes(*take->Calibration());
    core.reset();

    core.reset(new cAppCore());
    auto loaded = NewTake(core.get());
    ASSERT_TRUE(ReadTake(*loaded, file));
    EXPECT_EQ(TimelineBytes(*loaded->Timeline()), timeline);
    EXPECT_EQ(CalibrationBytes(*loaded->Calibration()), calibration);
    EXPECT_EQ(loaded->RigidBodyIDs(), (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(loaded->SkeletonIDs(), (std::vector<std::int32_t>{5}));
    EXPECT_EQ(loaded->MarkerSetIDs(), (std::vector<std::int32_t>{groupNumber}));
    ASSERT_NE(loaded->RigidBody(1), nullptr);
    EXPECT_EQ(loaded->RigidBodyName(1), "Body 4");
    EXPECT_EQ(loaded->RigidBody(1)->TemplateCount(), 4);
    ASSERT_NE(loaded->Skeleton(0), nullptr);
    EXPECT_EQ(loaded->SkeletonName(0), "Walker");
    ASSERT_NE(loaded->MarkerSet(0), nullptr);
    EXPECT_EQ(loaded->MarkerSet(0)->Labels().size(), 2u);
    EXPECT_EQ(loaded->FrameRange().first, 0);
    EXPECT_EQ(loaded->FrameRange().last, 11);
    // What was read writes back to the same bytes.
    EXPECT_EQ(WriteTake(*loaded), file);
}

TEST_F(TakeFileTest, AnEmptyTakeWithoutCamerasSavesAndLoads) {
    auto take = NewTake(core.get());
    ASSERT_EQ(take->Calibration()->cameraCount.Get(), 0);
    const Bytes file = WriteTake(*take);
    auto loaded = NewTake(core.get());
    loaded->Calibration()->cameraCount.Set(3);
    ASSERT_TRUE(ReadTake(*loaded, file));
    EXPECT_EQ(loaded->Calibration()->cameraCount.Get(), 0);
    EXPECT_EQ(loaded->Calibration()->groupCount.Get(), 0);
    EXPECT_TRUE(loaded->Timeline()->IsEmpty());
    EXPECT_TRUE(loaded->IsEmpty());
}

TEST_F(TakeFileTest, SavingAndLoadingThroughTheFileKeepsTheBytes) {
    TarvexTest::TempFolder folder("tarvex-take-file");
    auto take = FullTake();
    const MoCapCore::FilePath path(folder.Path() + "/walk.tak");
    ASSERT_TRUE(take->SaveTo(path));
    auto loaded = NewTake(core.get());
    ASSERT_TRUE(loaded->Reader()->OpenFile(path));
    bool hadSummary = false;
    ASSERT_TRUE(loaded->Read(*loaded->Reader(), false, hadSummary));
    EXPECT_TRUE(hadSummary);
    EXPECT_EQ(TimelineBytes(*loaded->Timeline()), TimelineBytes(*take->Timeline()));
    EXPECT_EQ(loaded->RigidBodyIDs(), take->RigidBodyIDs());
}

TEST_F(TakeFileTest, TheWriterLeavesOutAssetsTheCoreNoLongerHolds) {
    auto take = FullTake();
    core->TrackableEngine()->RemoveTrackable(0);  // rigid body 3
    const Bytes file = WriteTake(*take);
    EXPECT_EQ(take->RigidBodyIDs(), (std::vector<std::int32_t>{4}));

    core->TrackableEngine()->DeleteAllTrackables();
    auto loaded = NewTake(core.get());
    ASSERT_TRUE(ReadTake(*loaded, file));
    EXPECT_EQ(loaded->RigidBodyIDs(), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(core->TrackableEngine()->TrackableCount(), 1);
    // The header's summary names the same single rigid body.
    EXPECT_EQ(loaded->CachedRigidBodies().size(), 1u);
}

TEST_F(TakeFileTest, ReadingReplacesRigidBodiesAndSkeletonsButKeepsExistingMarkerSets) {
    auto take = FullTake();
    const Bytes file = WriteTake(*take);
    cTrackable* before = core->TrackableByID(4);
    MoCapCore::LabelGroup* group = core->LabelWarehouse()->GroupAt(0);
    group->AddLabel("Extra");

    ASSERT_TRUE(ReadTake(*NewTake(core.get()), file));
    EXPECT_EQ(core->TrackableEngine()->TrackableCount(), 2);
    EXPECT_NE(core->TrackableByID(4), before);
    EXPECT_EQ(core->SkeletonCount(), 1);
    ASSERT_EQ(core->LabelWarehouse()->GroupCount(), 1);
    EXPECT_EQ(core->LabelWarehouse()->GroupAt(0), group);
    EXPECT_EQ(group->Labels().size(), 3u);
}

TEST_F(TakeFileTest, HeaderOnlyReadStopsAfterTheHeader) {
    auto take = FullTake();
    const Bytes file = WriteTake(*take);
    core->TrackableEngine()->DeleteAllTrackables();
    auto loaded = NewTake(core.get());
    bool hadSummary = false;
    std::int64_t left = 0;
    ASSERT_TRUE(ReadTake(*loaded, file, true, &hadSummary, &left));
    EXPECT_TRUE(hadSummary);
    EXPECT_GT(left, 1000);
    EXPECT_EQ(core->TrackableEngine()->TrackableCount(), 0);
    EXPECT_EQ(loaded->CachedRigidBodies().size(), 2u);
    EXPECT_EQ(loaded->CachedSkeletons().size(), 1u);
}

// Every cut of a good file and a few damaged counts fail without applying
// anything: the take and the core keep what they held.
TEST_F(TakeFileTest, DamagedFilesFailAndApplyNothing) {
    auto take = FullTake();
    const Bytes file = WriteTake(*take);
    core->TrackableEngine()->DeleteAllTrackables();
    core->RemoveAllSkeletons();
    core->LabelWarehouse()->Clear();

    std::vector<Bytes> damaged;
    for (std::size_t cut = 5; cut < file.size(); cut += 1 + cut / 8) damaged.emplace_back(file.begin(), file.begin() + cut);
    Bytes version7 = file;
    version7[4] = 7;
    damaged.push_back(version7);
    Bytes trailer = file;
    trailer.back() ^= 0xFF;
    damaged.push_back(trailer);

    for (const Bytes& bytes : damaged) {
        auto loaded = NewTake(core.get());
        cTimeline* timeline = new cTimeline();
        AddTrack(*timeline, 2, 100.0, {7});
        loaded->SetTimeline(timeline);
        const Bytes before = TimelineBytes(*timeline);
        EXPECT_NE(ReadOutcome(*loaded, bytes), "read") << bytes.size() << " bytes";
        EXPECT_EQ(TimelineBytes(*loaded->Timeline()), before) << bytes.size() << " bytes";
        EXPECT_TRUE(loaded->RigidBodyIDs().empty());
        EXPECT_EQ(core->TrackableEngine()->TrackableCount(), 0) << bytes.size() << " bytes";
        EXPECT_EQ(core->SkeletonCount(), 0) << bytes.size() << " bytes";
        EXPECT_EQ(core->LabelWarehouse()->GroupCount(), 0) << bytes.size() << " bytes";
    }
}

// A marker keyed on every frame of [first, last] and a joint keyed on every
// third, named after prefix, with positions that follow the frame and seed.
void AddMarkerAndJoint(cTake& take, const std::string& prefix, int first, int last, float seed) {
    auto* marker = new MoCapCore::RealMarker(true);
    marker->SetName(prefix + " Marker");
    auto* joint = new MoCapCore::Joint();
    joint->SetName(prefix + " Joint");
    for (int f = first; f <= last; ++f) {
        marker->SetPositionKey(f, MoCapCore::Vector3f(seed + 0.01f * f, 1.0f, -seed));
        if ((f - first) % 3 == 0) joint->SetPositionKey(f, MoCapCore::Vector3f(seed, 0.02f * f, 0.0f));
    }
    take.GetScene()->AddNode(marker);
    take.GetScene()->AddNode(joint);
}

// Node names with their position key counts and first and last keyed frames,
// in scene order.
std::vector<std::string> SceneKeys(const cTake& take) {
    std::vector<std::string> out;
    for (const MoCapCore::INode* node : take.GetScene()->Nodes()) {
        const MoCapCore::Vector3fChannel* channel = node->PositionChannel();
        out.push_back(node->Name() + " " + std::to_string(channel ? channel->KeyCount() : -1) + " " +
                      std::to_string(node->FrameRange().first) + ".." +
                      std::to_string(node->FrameRange().last));
    }
    return out;
}

template <typename Write>
std::int64_t WrittenSize(Write&& write) {
    Core::cSerializer stream(16);
    Fennick::BinaryWriter writer(&stream, false);
    write(writer, stream);
    return stream.Size();
}

void PutInt(Bytes& bytes, std::int64_t at, std::int32_t value) {
    ASSERT_LE(at + 4, static_cast<std::int64_t>(bytes.size()));
    std::memcpy(bytes.data() + at, &value, 4);
}

// A take file made from a take of one set of assets, loaded into a take that
// already holds other data; each damaged copy must fail and leave that take
// and the core exactly as they were.
class DamagedTakeFileTest : public TakeFileTest {
protected:
    // Where the blocks of the source file begin and end.
    struct Layout {
        std::int64_t headerAssetCount = 0;
        std::int64_t headerEnd = 0;
        std::int64_t sceneRecordEnd = 0;
        std::int64_t firstChannelType = 0;
        std::int64_t sceneEnd = 0;
        std::int64_t timelineStart = 0;
        std::int64_t timelineTrackCount = 0;
        std::int64_t timelineEnd = 0;
        std::int64_t calibrationEnd = 0;
        std::int64_t skeletonStart = 0;
        std::int64_t labelCount = 0;
        std::int64_t trailer = 0;
    };

    void SetUp() override {
        // The source: the full take with a scene of its own.
        auto source = FullTake();
        const MoCapCore::LabelGroup* group = core->LabelWarehouse()->GroupAt(0);
        AddMarkerAndJoint(*source, "Source", 0, 11, 0.5f);
        source->RefreshSummary();
        file = WriteTake(*source);

        layout.headerAssetCount = 5 + 1 + 4 + 8 + 4 + 4 + 8 + 8 + 1;
        layout.headerEnd = 5 + WrittenSize([&](auto& w, auto&) { source->WriteHeader(w); });
        layout.sceneRecordEnd =
            layout.headerEnd + WrittenSize([&](auto& w, auto&) { source->GetScene()->Write(w); });
        layout.firstChannelType =
            layout.sceneRecordEnd + 1 + 16 + 4 +
            WrittenSize([](auto& w, auto&) { w.WriteString(MoCapCore::Take::kPositionChannelClass); }) + 1;
        layout.sceneEnd = layout.headerEnd + WrittenSize([&](auto& w, auto&) { source->WriteScene(w, false); });
        // Three id lists, each a count and its ids.
        const std::int64_t idsEnd = layout.sceneEnd + 3 * 4 +
                                    4 * static_cast<std::int64_t>(source->RigidBodyIDs().size() +
                                                                  source->SkeletonIDs().size() +
                                                                  source->MarkerSetIDs().size());
        layout.timelineStart = idsEnd;
        layout.timelineTrackCount = idsEnd + static_cast<std::int64_t>(TimelineBytes(cTimeline()).size()) - 4;
        layout.timelineEnd = idsEnd + static_cast<std::int64_t>(TimelineBytes(*source->Timeline()).size());
        layout.calibrationEnd =
            layout.timelineEnd + static_cast<std::int64_t>(CalibrationBytes(*source->Calibration()).size());
        layout.trailer = static_cast<std::int64_t>(file.size()) - 4;
        const std::int64_t groupSize = WrittenSize([&](auto& w, auto&) { group->Write(w); });
        const std::int64_t skeletonSize = WrittenSize([&](auto&, auto& s) { core->SkeletonByID(5)->Save(s); });
        layout.skeletonStart = layout.trailer - groupSize - 4 - skeletonSize;
        // The group record ends with its label count and the names "Tip" and "Base".
        layout.labelCount = layout.trailer - 9 - 4;

        // The core keeps none of the source's assets; the target has its own.
        core->TrackableEngine()->DeleteAllTrackables();
        core->RemoveAllSkeletons();
        core->LabelWarehouse()->Clear();
        target = NewTake(core.get());
        cTimeline* held = new cTimeline();
        AddTrack(*held, 5, 100.0, {7});
        target->SetTimeline(held);
        target->Calibration()->groupCount.Set(1);
        core->TrackableEngine()->AddTrackable(NewRigidBody(7, 2.0f), false);
        core->AddSkeleton(NewSkeleton(8, "Runner"));
        target->AddRigidBody(core->TrackableByID(7));
        target->AddSkeleton(core->SkeletonByID(8));
        AddMarkerAndJoint(*target, "Kept", 100, 120, 2.0f);
        target->RefreshSummary();
    }

    // Everything the take and the core hold that a read could change.
    struct State {
        Bytes written;
        MoCapCore::UID id;
        std::vector<std::string> scene;
        double period = 0.0;
        MoCapCore::FrameRange summaryFrames;
        std::uint32_t summaryFlags = 0;
        std::size_t summaryRigidBodies = 0;
        Bytes timeline;
        Bytes calibration;
        std::vector<std::int32_t> rigidBodyIDs, skeletonIDs, markerSetIDs;
        int trackables = 0, skeletons = 0, groups = 0;

        bool operator==(const State&) const = default;
    };
    State Capture() {
        State state;
        state.written = WriteTake(*target);
        state.id = target->ID();
        state.scene = SceneKeys(*target);
        state.period = target->FramePeriod();
        state.summaryFrames = target->CachedFrameRange();
        state.summaryFlags = target->CachedDataFlags();
        state.summaryRigidBodies = target->CachedRigidBodies().size();
        state.timeline = TimelineBytes(*target->Timeline());
        state.calibration = CalibrationBytes(*target->Calibration());
        state.rigidBodyIDs = target->RigidBodyIDs();
        state.skeletonIDs = target->SkeletonIDs();
        state.markerSetIDs = target->MarkerSetIDs();
        state.trackables = core->TrackableEngine()->TrackableCount();
        state.skeletons = core->SkeletonCount();
        state.groups = core->LabelWarehouse()->GroupCount();
        return state;
    }

    Bytes Cut(std::int64_t size) const { return Bytes(file.begin(), file.begin() + size); }
    Bytes WithInt(std::int64_t at, std::int32_t value) const {
        Bytes bytes = file;
        PutInt(bytes, at, value);
        return bytes;
    }

    Bytes file;
    Layout layout;
    std::unique_ptr<cTake> target;
};

TEST_F(DamagedTakeFileTest, ADamagedFileLeavesTheTakeAsItWas) {
    ASSERT_EQ(layout.trailer, layout.labelCount + 13);
    ASSERT_LT(layout.calibrationEnd, layout.skeletonStart);
    const State before = Capture();
    ASSERT_EQ(before.scene.size(), 2u);
    ASSERT_EQ(before.scene[0], "Kept Marker 21 100..120");

    // A block that fails its own checks throws its text, which the caller of
    // the load gets; other damage makes the read return false.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* outcome;
    };
    const Case cases[] = {
        {"cut after the header", Cut(layout.headerEnd), "Timeline file not supported"},
        {"cut inside the scene record", Cut((layout.headerEnd + layout.sceneRecordEnd) / 2), "refused"},
        {"cut inside the channel list", Cut(layout.firstChannelType + 10), "Timeline file not supported"},
        {"cut after the scene block", Cut(layout.sceneEnd), "Timeline file not supported"},
        {"cut inside the timeline", Cut((layout.sceneEnd + layout.timelineEnd) / 2), "corrupt compressed frame"},
        {"cut inside the calibration record", Cut((layout.timelineEnd + layout.calibrationEnd) / 2),
         "Accessing uninitialized property"},
        {"cut inside the skeleton block", Cut(layout.skeletonStart + 10), "refused"},
        {"cut before the trailer", Cut(layout.trailer), "refused"},
        {"a header asset count past the end", WithInt(layout.headerAssetCount, 0x7FFFFFFF), "refused"},
        {"a channel record of another type", WithInt(layout.firstChannelType, 99), "refused"},
        {"a timeline block without its magic", WithInt(layout.timelineStart, 0), "Timeline file not supported"},
        {"a timeline track count past the end", WithInt(layout.timelineTrackCount, 0x7FFFFFFF),
         "corrupt compressed frame"},
        {"a skeleton block without its magic", WithInt(layout.skeletonStart, 0), "invalid skeleton"},
        {"a label-group record with a label count past the end", WithInt(layout.labelCount, 0x7FFFFFFF),
         "refused"},
        {"a wrong trailer", WithInt(layout.trailer, 0), "refused"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadOutcome(*target, c.bytes), c.outcome) << c.name;
        const State after = Capture();
        EXPECT_EQ(after.scene, before.scene) << c.name;
        EXPECT_EQ(after.id, before.id) << c.name;
        EXPECT_EQ(after.summaryFrames, before.summaryFrames) << c.name;
        EXPECT_EQ(after.timeline, before.timeline) << c.name;
        EXPECT_EQ(after.calibration, before.calibration) << c.name;
        EXPECT_TRUE(after == before) << c.name;
    }

    // The file itself is whole: it replaces everything, and writes back the same.
    ASSERT_TRUE(ReadTake(*target, file));
    EXPECT_EQ(SceneKeys(*target),
              (std::vector<std::string>{"Source Marker 12 0..11", "Source Joint 4 0..9"}));
    EXPECT_EQ(target->RigidBodyIDs(), (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(core->TrackableEngine()->TrackableCount(), 3);
    EXPECT_EQ(WriteTake(*target), file);
}

// Hand-made files of the older layouts.
class OldTakeFile {
public:
    OldTakeFile() : writer(&stream, false) {}
    Core::cSerializer stream{16};
    Fennick::BinaryWriter writer;

    void Begin(int version) {
        writer.WriteInt(cTake::kMagic);
        writer.WriteByte(static_cast<std::uint8_t>(version));
    }
    // An empty scene and channel block of a version-3 to 6 file.
    void EmptyScene(MoCapCore::Take& source) { source.WriteScene(writer, false); }
    void IDs(const std::vector<std::int32_t>& ids) {
        writer.WriteInt(static_cast<std::int32_t>(ids.size()));
        for (std::int32_t id : ids) writer.WriteInt(id);
    }
    void Timeline(const cTimeline& timeline) { timeline.Write(stream); }
    void Calibration() {
        cCalibrationData data;
        data.Write(stream);
    }
    void RigidBodies(std::vector<cTrackable*> bodies) {
        writer.WriteInt(static_cast<std::int32_t>(bodies.size()));
        for (cTrackable* body : bodies) {
            body->Save(stream);
            delete body;
        }
    }
    void Count(int n) { writer.WriteInt(n); }
    void End() { writer.WriteInt(cTake::kTrailer); }
    Bytes Content() const { return ContentOf(stream); }
};

TEST_F(TakeFileTest, VersionFiveHasNoMarkerSetsAndKeepsTheTakesList) {
    cTimeline timeline;
    AddTrack(timeline, 3, 120.0, {9});
    auto source = NewTake(nullptr);
    OldTakeFile file;
    file.Begin(5);
    source->WriteHeader(file.writer);
    file.EmptyScene(*source);
    file.IDs({8});
    file.IDs({});
    file.Timeline(timeline);
    file.Calibration();
    file.RigidBodies({NewRigidBody(8, 0.0f)});
    file.Count(0);
    file.End();

    auto* group = new MoCapCore::LabelGroup("Kept");
    core->LabelWarehouse()->AddGroup(group);
    auto loaded = NewTake(core.get());
    loaded->AddMarkerSet(group);
    ASSERT_TRUE(ReadTake(*loaded, file.Content()));
    EXPECT_EQ(loaded->RigidBodyIDs(), (std::vector<std::int32_t>{8}));
    EXPECT_EQ(loaded->MarkerSetIDs(), (std::vector<std::int32_t>{group->GroupNumber()}));
    EXPECT_EQ(TimelineBytes(*loaded->Timeline()), TimelineBytes(timeline));
    ASSERT_NE(core->TrackableByID(8), nullptr);
}

// Channel records of version 1 count their keys in 1/6000 s from the
// recording's start: once the whole file has read they become frames at the
// timeline's rate.
TEST_F(TakeFileTest, OldChannelRecordsAreRetimedToFrames) {
    cTimeline timeline;
    AddTrack(timeline, 8, 120.0, {9});
    auto source = NewTake(nullptr);
    auto* marker = new MoCapCore::RealMarker(true);
    marker->SetName("Old");
    source->GetScene()->AddNode(marker);
    OldTakeFile file;
    file.Begin(5);
    source->WriteHeader(file.writer);
    source->GetScene()->Write(file.writer);
    file.writer.WriteByte(4);
    file.writer.WriteInt64Pair(MoCapCore::UID(3, 4));
    file.writer.WriteInt(1);
    file.writer.WriteString(MoCapCore::Take::kPositionChannelClass);
    file.writer.WriteByte(1);
    file.writer.WriteInt(MoCapCore::kPositionChannel);
    file.writer.WriteInt64Pair(marker->ID());
    for (int i = 0; i < 3; ++i) file.writer.WriteFloat(0.0f);
    file.writer.WriteInt(2);
    for (std::uint32_t tick : {100u, 300u}) {
        file.writer.WriteUInt(tick);
        for (int i = 0; i < 3; ++i) file.writer.WriteFloat(1.0f);
    }
    file.IDs({});
    file.IDs({});
    file.Timeline(timeline);
    file.Calibration();
    file.Count(0);
    file.Count(0);
    file.End();

    auto loaded = NewTake(core.get());
    ASSERT_TRUE(ReadTake(*loaded, file.Content()));
    EXPECT_EQ(loaded->ID(), MoCapCore::UID(3, 4));
    ASSERT_EQ(loaded->GetScene()->Nodes().size(), 1u);
    const MoCapCore::Vector3fChannel* channel = loaded->GetScene()->Nodes()[0]->PositionChannel();
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->KeyCount(), 2);
    EXPECT_EQ(channel->KeyFrame(0), 2);
    EXPECT_EQ(channel->KeyFrame(1), 6);
}

TEST_F(TakeFileTest, VersionThreeHasNoHeaderAndIsReadWholeEvenForTheSummary) {
    cTimeline timeline;
    AddTrack(timeline, 4, 100.0, {9});
    auto source = NewTake(nullptr);
    OldTakeFile file;
    file.Begin(3);
    file.EmptyScene(*source);
    file.IDs({});
    file.IDs({});
    file.Timeline(timeline);
    file.Calibration();
    file.Count(0);
    file.Count(0);
    file.End();

    auto loaded = NewTake(core.get());
    bool hadSummary = true;
    std::int64_t left = -1;
    ASSERT_TRUE(ReadTake(*loaded, file.Content(), true, &hadSummary, &left));
    EXPECT_FALSE(hadSummary);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(TimelineBytes(*loaded->Timeline()), TimelineBytes(timeline));
}

TEST_F(TakeFileTest, VersionTwoReadsTheCalibrationAtTheEnd) {
    cTimeline timeline;
    AddTrack(timeline, 2, 100.0, {9});
    auto source = NewTake(nullptr);
    OldTakeFile file;
    file.Begin(2);
    file.Count(0);  // the oldest scene block: no channel list
    file.IDs({});
    file.IDs({});
    file.Timeline(timeline);
    file.Calibration();
    file.Count(0);  // the field of scene blocks before version 2
    file.Count(0);
    file.Count(0);
    cCalibrationData last;
    last.cameraCount.Set(0);
    last.groupCount.Set(1);
    last.Write(file.stream);
    file.End();

    auto loaded = NewTake(core.get());
    ASSERT_TRUE(ReadTake(*loaded, file.Content()));
    EXPECT_EQ(loaded->Calibration()->groupCount.Get(), 1);

    // Without a readable record at the end the read fails.
    OldTakeFile broken;
    broken.Begin(2);
    broken.Count(0);
    broken.IDs({});
    broken.IDs({});
    broken.Timeline(timeline);
    broken.Calibration();
    broken.Count(0);
    broken.Count(0);
    broken.Count(0);
    broken.Count(12345);
    broken.End();
    EXPECT_FALSE(ReadTake(*NewTake(core.get()), broken.Content()));
}

TEST_F(TakeFileTest, VersionZeroIsATimelineWithTheCalibrationAtTheEnd) {
    cTimeline timeline;
    AddTrack(timeline, 5, 50.0, {9, 10});
    OldTakeFile file;
    file.Begin(0);
    file.Timeline(timeline);
    file.Count(0);
    file.Count(0);
    file.Calibration();
    file.End();
    auto loaded = NewTake(core.get());
    ASSERT_TRUE(ReadTake(*loaded, file.Content()));
    EXPECT_EQ(TimelineBytes(*loaded->Timeline()), TimelineBytes(timeline));
}

TEST_F(TakeFileTest, ABareTimelineIsReadAsATakeAndRestoresItsCameras) {
    cTimeline timeline;
    // Revision 11: a camera the camera manager can stand in for.
    AddTrack(timeline, 3, 100.0, {41, 42}, 11);
    AddTrack(timeline, 3, 100.0, {43}, 11);
    AddTrack(timeline, 3, 100.0, {44}, 11);
    Core::cSerializer stream(16);
    timeline.Write(stream);

    auto loaded = NewTake(core.get());
    ASSERT_TRUE(ReadTake(*loaded, ContentOf(stream)));
    EXPECT_EQ(TimelineBytes(*loaded->Timeline()), TimelineBytes(timeline));
    EXPECT_EQ(core->CameraGroupCount(), 3);
    const int groupOf[4] = {0, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        TrackerCamera* camera = core->CameraBySerial(41 + i);
        ASSERT_NE(camera, nullptr) << 41 + i;
        EXPECT_EQ(camera->Group(), core->CameraGroupAt(groupOf[i])) << 41 + i;
    }
    for (int g = 0; g < 3; ++g) EXPECT_EQ(core->CameraGroupAt(g)->Track(), loaded->Timeline()->TrackAt(g));
    EXPECT_EQ(loaded->RestoredGroupCount(), 3);
}

// Selecting or importing a take reads a bare timeline without the caller
// holding frame processing; the frame worker walks the group table that the
// restore grows, so every group must be added while the lock is held.
TEST_F(TakeFileTest, ABareTimelineAddsItsGroupsWhileFrameProcessingWaits) {
    struct GroupWatch : cAppCoreListener {
        cAppCore* core = nullptr;
        int changes = 0;
        int takenByAnotherThread = 0;
        void OnCameraGroupsChanged() override {
            ++changes;
            // The frame worker's view: another thread trying the lock.
            std::thread worker([this] {
                if (core->TryLockFrameProcessing()) {
                    ++takenByAnotherThread;
                    core->UnlockFrameProcessing();
                }
            });
            worker.join();
        }
    } watch;
    watch.core = core.get();
    cTimeline timeline;
    AddTrack(timeline, 2, 100.0, {51}, 11);
    AddTrack(timeline, 2, 100.0, {52}, 11);
    AddTrack(timeline, 2, 100.0, {53}, 11);
    Core::cSerializer stream(16);
    timeline.Write(stream);
    const int before = core->CameraGroupCount();
    ASSERT_LT(before, 3);

    auto loaded = NewTake(core.get());
    // The time manager's thread raises time changes through the listener at
    // any moment; stopped, it cannot still be inside the watch's call when
    // the watch goes out of scope.
    core->TimeManager()->Stop();
    cAppCoreListener* const previous = core->Listener();
    core->SetListener(&watch);
    const bool read = ReadTake(*loaded, ContentOf(stream));
    core->SetListener(previous);
    ASSERT_TRUE(read);
    EXPECT_EQ(core->CameraGroupCount(), 3);
    EXPECT_GE(watch.changes, 3 - before);
    EXPECT_EQ(watch.takenByAnotherThread, 0);
}

// The frame worker reads the current take (its data flags, its frame range)
// under the frame-processing lock; a take read while it is current (an archive
// copy made the current take of its session) is applied wholly under that
// lock, so the worker sees the take before or after, never half replaced (a
// change outside it is a data race that ThreadSanitizer reports, or a read of
// the timeline just freed).
TEST_F(TakeFileTest, ReadingATakeAppliesItWhileFrameProcessingWaits) {
    const Bytes file = WriteTake(*FullTake());
    auto current = NewTake(core.get());
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    int lastFrame = 0;
    std::thread worker([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            core->LockFrameProcessing();
            if (current->HasMarkerData() || current->HasCameraData()) lastFrame = current->FrameRange().last;
            core->UnlockFrameProcessing();
            started.store(true);
        }
    });
    while (!started.load()) std::this_thread::yield();
    bool read = true;
    for (int i = 0; i < 6; ++i) read = ReadTake(*current, file) && read;
    stop.store(true);
    worker.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(current->FrameRange().last, 11);
    EXPECT_TRUE(lastFrame == 0 || lastFrame == 11) << lastFrame;
}

// The project panel's archive command for one take, as it drives the data
// model (its questions and refusals left out): a copy made at the end of the
// session "Archive" reads what the take writes and is unloaded with saving;
// then the take's 2D data is cleared, and a take that was unloaded for this is
// loaded first and unloaded again at the end.
bool ArchiveTake(MoCapCore::TakeManager& takes, MoCapCore::Take& take) {
    takes.BeginUpdate();
    MoCapCore::Take* copy = takes.FindSessionByName("Archive")->CreateTakeNamed(take.Name() + "-archive", false);
    const bool wasUnloaded = take.IsUnloaded();
    if (wasUnloaded) take.Load(false);
    Core::cSerializer buffer(16);
    bool saved = false;
    {
        Fennick::BinaryWriter writer(&buffer, false);
        saved = take.Write(writer, true);
    }
    buffer.Rewind();
    if (saved) {
        Fennick::BinaryReader reader(&buffer, false);
        bool hadSummary = false;
        saved = copy->Read(reader, false, hadSummary);
    }
    saved = saved && copy->Save();
    copy->Unload(true);
    take.DeleteData(MoCapCore::FrameRange::Unbounded(), MoCapCore::Take::kCameraData);
    if (wasUnloaded) take.Unload(true);
    takes.EndUpdate();
    return saved;
}

// Group i replays from track i of the current take's timeline.
void ExpectGroupsOnCurrentTimeline(const cAppCore& core, const char* when) {
    const cTimeline* timeline = core.TakeManager()->CurrentTake()->Timeline();
    ASSERT_GT(core.CameraGroupCount(), 0) << when;
    for (int g = 0; g < core.CameraGroupCount(); ++g)
        ASSERT_EQ(timeline->IndexOfTrack(core.CameraGroupAt(g)->Track()), g) << when << ", group " << g;
}

// A core paused on a recording (the frame worker replays from the groups'
// tracks then), its takes in a folder of their own.
class CurrentTimelineTest : public TakeFileTest {
protected:
    TarvexTest::TempFolder folder{"tarvex-current-timeline"};
    MoCapCore::TakeManager& takes = *core->TakeManager();

    void SetUp() override {
        ASSERT_TRUE(takes.SetDataFolder(MoCapCore::FilePath(folder.Path() + "/")));
        core->SetGroupThreadingEnabled(false);
        core->TimeManager()->Pause(false);
    }

    // The current take of a new current session: two tracks of recorded
    // frames and a marker over them.
    MoCapCore::Take* RecordedTake(const std::string& session) {
        takes.CreateSessionWithNewID(session, true, false);
        MoCapCore::Take* take = takes.CreateTake("Walk", true);
        auto* timeline = new cTimeline();
        AddTrack(*timeline, 8, 100.0, {61, 62}, 11);
        AddTrack(*timeline, 8, 100.0, {63}, 11);
        take->SetTimeline(timeline);
        auto* marker = new MoCapCore::RealMarker(true);
        for (int f = 0; f < 8; ++f) marker->SetPositionKey(f, MoCapCore::Vector3f(0.1f * f, 1.0f, 0.0f));
        take->GetScene()->AddNode(marker);
        return take;
    }

    void ReplayFrame(int frame) {
        core->TimeManager()->SetCurrentFrame(frame, false);
        core->ProcessPendingFrames(true, true);
    }
};

// A take is read again while it is current when it is archived while current:
// the first archive of a take into the session "Archive", current and empty,
// makes the copy that session's current take, unloaded once saved. Archiving
// that copy loads it again (a new timeline in place of the one the groups are
// on) and unloads it again (another).
TEST_F(CurrentTimelineTest, AnArchiveCopyArchivedWhileCurrentKeepsTheGroupsOnItsTracks) {
    MoCapCore::Take* walk = RecordedTake("Capture");
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "recorded take"));

    takes.CreateSessionWithNewID("Archive", true, false);
    ASSERT_TRUE(ArchiveTake(takes, *walk));
    MoCapCore::Take* copy = takes.CurrentTake();
    ASSERT_EQ(copy->Name(), "Walk-archive");
    ASSERT_TRUE(copy->IsUnloaded());
    // What the panel asks of a take before it archives it.
    ASSERT_TRUE(copy->HasCameraData() && copy->HasMarkerData());
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "first archive"));

    ASSERT_TRUE(ArchiveTake(takes, *copy));
    ASSERT_EQ(takes.CurrentTake(), copy);
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "copy archived"));
    ReplayFrame(3);
    MoCapCore::Take* second = takes.FindTakeByName("Walk-archive-archive");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->HasCameraData());
}

// Reading a project holds the take manager's notifications while the first
// session read becomes current, which unloads the takes of the session before
// it (their timelines replaced) and then reads the listed take files; the
// groups are bound to the new current take only once the notifications go
// out, and the frame worker replays in between.
TEST_F(CurrentTimelineTest, TheTakeLeftWhileNotificationsAreHeldTakesTheGroupsOffItsTracks) {
    MoCapCore::Take* walk = RecordedTake("Capture");
    MoCapCore::Session* capture = takes.CurrentSession();
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "recorded take"));
    MoCapCore::Session* next = takes.CreateSessionWithNewID("Next", false, false);

    takes.BeginUpdate();
    takes.SetCurrentSession(next);
    ASSERT_TRUE(walk->IsUnloaded());
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "held"));
    ReplayFrame(2);
    takes.EndUpdate();
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "sent"));

    // And back: the take is loaded again and current.
    takes.SetCurrentSession(capture);
    ASSERT_EQ(takes.CurrentTake(), walk);
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "back"));
    EXPECT_EQ(core->CameraGroupAt(0)->Track()->FrameCount(), 8);
    ReplayFrame(2);
}

// Deleting the current take permanently lets it go (its neighbour, or the
// session's default take, becomes current) and unloads it with saving; when
// that save fails the take stays loaded, its timeline with it, and the groups
// are still on its tracks as it is destroyed. The project panel deletes takes
// inside a held batch, so the groups are bound again only once the batch ends:
// the frame worker replays in between.
TEST_F(CurrentTimelineTest, ACurrentTakeRemovedWhileNotificationsAreHeldTakesTheGroupsOffItsTracks) {
    MoCapCore::Take* walk = RecordedTake("Capture");
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "recorded take"));
    // A folder where the take's file goes: the take cannot be saved.
    std::filesystem::create_directories(MoCapCore::ToSystemPath(walk->FilePath().FullPath()));

    takes.BeginUpdate();
    ASSERT_TRUE(takes.RemoveTake(walk->ID(), true));
    ReplayFrame(2);
    takes.EndUpdate();
    EXPECT_EQ(takes.CurrentSession()->TakeCount(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectGroupsOnCurrentTimeline(*core, "sent"));
    ReplayFrame(3);
}

TEST(TakeObject, IdListsAreUniqueAndMarkModifiedOnlyOnChange) {
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    core->TrackableEngine()->AddTrackable(NewRigidBody(2, 0.0f), false);
    auto take = NewTake(core.get());
    take->SetModified(false);
    take->AddRigidBody(core->TrackableByID(2));
    EXPECT_TRUE(take->IsModified());
    take->SetModified(false);
    take->AddRigidBody(core->TrackableByID(2));
    EXPECT_FALSE(take->IsModified());
    EXPECT_EQ(take->RigidBodyCount(), 1);
    EXPECT_EQ(take->RigidBodyID(0), MoCapCore::UID(0, 2));
    EXPECT_TRUE(take->ContainsAsset(MoCapCore::UID(0, 2)));
    take->RemoveRigidBody(core->TrackableByID(2));
    EXPECT_TRUE(take->IsModified());
    EXPECT_EQ(take->RigidBodyCount(), 0);
    EXPECT_EQ(take->RigidBody(0), nullptr);
}

// A take of a project that holds nothing yet still has its file once the
// project is written, so that the project read again lists it.
TEST(TakeObject, AnEmptyTakeOfAProjectIsSavedAndListedAgain) {
    CameraLibrary::CameraManager cameras{{}};
    TarvexTest::TempFolder folder("tarvex-empty-take");
    std::string projectPath;
    std::string emptyFile;
    {
        std::unique_ptr<cAppCore> core{new cAppCore()};
        MoCapCore::TakeManager& takes = *core->TakeManager();
        ASSERT_TRUE(takes.SetDataFolder(MoCapCore::FilePath(folder.Path() + "/")));
        MoCapCore::Take* walk = takes.CreateTake("Walk", true);
        auto* marker = new MoCapCore::RealMarker(true);
        marker->SetPositionKey(0, MoCapCore::Vector3f(0.1f, 1.0f, 0.0f));
        walk->GetScene()->AddNode(marker);
        MoCapCore::Take* empty = takes.CreateTake("Empty", true);
        ASSERT_TRUE(empty->IsEmpty());
        Fennick::BinaryWriter writer(new Core::cSerializer(16), true);
        takes.Write(writer);
        emptyFile = MoCapCore::ToSystemPath(empty->FilePath().FullPath());
        EXPECT_TRUE(std::filesystem::exists(emptyFile)) << emptyFile;
        projectPath = MoCapCore::ToSystemPath(takes.CurrentSession()->RootFolder().DirectoryString()) + "/empty.qpj";
        ASSERT_TRUE(writer.SaveFile(MoCapCore::FilePath(projectPath)));
    }
    std::unique_ptr<cAppCore> fresh{new cAppCore()};
    Fennick::BinaryReader reader(new Core::cSerializer(16), true);
    ASSERT_TRUE(reader.LoadFile(MoCapCore::FilePath(projectPath)));
    fresh->TakeManager()->Read(reader);
    MoCapCore::Session* session = fresh->TakeManager()->CurrentSession();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->TakeCount(), 2);
    EXPECT_EQ(session->TakeAt(0)->Name(), "Walk");
    EXPECT_EQ(session->TakeAt(1)->Name(), "Empty");
    EXPECT_TRUE(session->TakeAt(1)->IsEmpty());
}

}  // namespace
