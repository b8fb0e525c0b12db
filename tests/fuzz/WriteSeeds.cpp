// Writes a small seed corpus for every fuzz target, made by the readers' own
// writers, into <folder>/<target>/:
//   fuzz_seeds <folder>
// Each seed is a well-formed input of its target (with the target's leading
// selector bytes where it has them), so that the fuzzer starts inside the
// formats instead of having to find their magic words first.

#include "app/takes/LabelWarehouse.h"
#include "app/takes/Project.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "camera/CameraManager.h"
#include "camera/FrameData.h"
#include "core/cCalibrationData.h"
#include "core/cProperty.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/LabelGroup.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSet.h"
#include "skeleton/CTrajectoryFrameSet.h"
#include "skeleton/SkeletonSetFile.h"
#include "skeleton/creator/TemplateTables.h"
#include "tests/app/AppTestCameras.h"
#include "tests/fuzz/SeedFiles.h"
#include "tools/synthetic_scene/Subject.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TarvexFuzz::Bytes;

// Fills the program's own objects with small, fixed content, lets them write themselves into a
// serializer and stores the bytes as seeds under gFolder. main sets that folder and redirects the
// home variables before a group runs. Masks, rigid bodies, skeletons, the spool and the creator
// come first and need no core; then one core with cameras, bodies, a skeleton and a label group
// serves the calibration, take and project groups. The bar calibration gets a second core, and the
// reader seeds run last, while the scratch home still exists. Checked steps that fail end the
// process with status 1.
fs::path gFolder;

void SaveOne(const std::string& target, const std::string& name, const Bytes& bytes);

// Take files seed both take targets.
void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
    SaveOne(target, name, bytes);
    if (target == "app_take_fuzz") SaveOne("app_take_core_fuzz", name, bytes);
}

// Stores under one target only. The folder is taken from gFolder at the call, so main has to set
// it first.
void SaveOne(const std::string& target, const std::string& name, const Bytes& bytes) {
    TarvexFuzz::WriteSeedFile(gFolder, target, name, bytes);
}

using TarvexFuzz::ContentOf;

// Puts a target's selector bytes in front of a record, so Prefixed({1, 5}, records) starts with 01
// 05.
Bytes Prefixed(std::initializer_list<std::uint8_t> prefix, const Bytes& bytes) {
    Bytes out(prefix);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Writes the low byte first. The value is made unsigned before the shift, so negative numbers give
// their plain bit pattern: -2 becomes FE FF FF FF.
void PutInt(Bytes& out, std::int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

void PutFloat(Bytes& out, float value) {
    std::int32_t bits;
    // Copies the bits instead of converting the number, so 1.0f, which is 0x3F800000, goes out as
    // 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    PutInt(out, bits);
}

// --- records of the lower layers ---

cTrackable* NewRigidBody(int id, int markers, const char* name) {
    std::vector<TrackableFrameMarker> records(static_cast<std::size_t>(markers));
    for (int i = 0; i < markers; ++i) {
        // The x values differ for every marker, so no two coincide: they run 0, 0.08, 0.06, 0.14,
        // 0.12, 0.20. The first three points, (0, 0, 0), (0.08, 0.02, 0) and (0.06, 0.04, 0.04),
        // do not lie on one line, so even the smallest body spans a plane.
        records[i].x = 0.03f * i + (i % 2 ? 0.05f : 0.0f);
        records[i].y = 0.02f * (i % 3);
        records[i].z = 0.04f * (i / 2);
        records[i].size = 0.014f;
    }
    // The body is returned as a raw pointer. RigidBodySeeds keeps it in a unique_ptr, while main
    // hands it to the trackable engine.
    auto* body = new cTrackable(markers, records.data(), true);
    body->SetID(id);
    // This is a copy, so the new name reaches the body only through the SetSettings call.
    TrackableSettings settings = body->Settings();
    settings.SetName(name);
    body->SetSettings(settings);
    return body;
}

// Returns a raw pointer that is not deleted here; the callers pass it on to a skeleton set or to
// the core.
SkeletonSolver::CSkeleton* NewSkeleton(int id, int code, const char* name) {
    auto* skeleton = new SkeletonSolver::CSkeleton(id);
    skeleton->CreateBones(code, 1.75f);
    skeleton->SetName(name);
    return skeleton;
}

// Gets a filled mask by writing the raw form by hand and reading it back: a flag, four ints and
// then one byte per pixel. The pixel count must be width * height, 108 for the 12 by 9 mask used
// below.
Core::cMaskImageProperty MaskFromRaw(int width, int height) {
    Core::cSerializer raw(16);
    raw.WriteBool(true);
    for (int value : {width, height, 8, 4}) raw.WriteInt(value);
    // Five pixels on and ten off, counted on across the row ends. With rows of 12 the pattern
    // shifts from row to row, and some runs cross a row end.
    for (int i = 0; i < width * height; ++i) raw.WriteByte((i / 5) % 3 == 0 ? 255 : 0);
    Core::cMaskImageProperty mask;
    mask.ReadRaw(raw);
    return mask;
}

// Makes three inputs: a raw form with selector 1, and two masks stored by Write with selector 0.
void MaskSeeds() {
    {
        Core::cSerializer raw(16);
        raw.WriteBool(true);
        for (int value : {6, 4, 8, 4}) raw.WriteInt(value);
        // Here 24 is 6 * 4, the size given above; pixels 0, 5, 10, 15 and 20 are on.
        for (int i = 0; i < 24; ++i) raw.WriteByte(i % 5 == 0 ? 255 : 0);
        Save("core_mask_fuzz", "raw", Prefixed({1}, ContentOf(raw)));
    }
    Core::cSerializer runLength(16);
    MaskFromRaw(12, 9).Write(runLength);
    Save("core_mask_fuzz", "run-length", Prefixed({0}, ContentOf(runLength)));

    Core::cSerializer encoded(16);
    for (int i = 0; i < 40; ++i) encoded.WriteByte(i * 13);
    Core::cMaskImageProperty mask;
    // The encoded data are 40 made-up bytes and not the result of encoding a picture, so this seed
    // carries them in the stored form without a matching image.
    mask.Set(80, 64, 8, 8, encoded);
    Core::cSerializer stored(16);
    mask.Write(stored);
    Save("core_mask_fuzz", "encoded", Prefixed({0}, ContentOf(stored)));
}

void RigidBodySeeds() {
    for (int markers : {3, 6}) {
        // The ids are 10 and 13. No engine takes these bodies, so the unique_ptr frees them after
        // the save.
        std::unique_ptr<cTrackable> body(NewRigidBody(7 + markers, markers, "Wand"));
        Core::cSerializer s(16);
        body->Save(s);
        Save("reconstruction_rigid_body_fuzz", "body-" + std::to_string(markers), ContentOf(s));
    }
}

void SkeletonSeeds() {
    SkeletonSolver::CSkeletonSet set;
    for (int code : {36, 24}) {
        // The code also serves as the id, which keeps the two skeletons of the set apart.
        SkeletonSolver::CSkeleton* skeleton = NewSkeleton(code, code, code == 36 ? "Walker" : "Runner");
        Core::cSerializer s(16);
        skeleton->Save(s);
        Save("skeleton_record_fuzz", "code-" + std::to_string(code), ContentOf(s));
        set.Add(skeleton);
    }
    // A file from tmpfile is removed when it is closed, so nothing of it stays in the corpus
    // folder.
    std::FILE* file = std::tmpfile();
    if (file == nullptr || !SkeletonSolver::WriteSkeletonSetFile(file, set, -1, nullptr)) std::exit(1);
    // The size is the position at which the writer stopped, so this has to come before the rewind
    // and relies on the writer leaving off at the end of the file.
    Bytes bytes(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::exit(1);
    std::fclose(file);
    Save("skeleton_set_file_fuzz", "two-skeletons", bytes);
}

// The spool needs a real file, so it is made in the corpus folder, read back as a seed and
// deleted.
void SpoolSeed() {
    const fs::path path = gFolder / "spool.tmp";
    {
        SkeletonSolver::CTrajectoryFrameSet set;
        if (!set.OpenSpool(100.0f, path.c_str())) std::exit(1);
        for (int f = 0; f < 3; ++f) {
            // Frame f holds 2 + f markers, so the spool has records for 2, 3 and 4 of them.
            std::vector<SkeletonSolver::CMarker> records;
            for (int i = 0; i < 2 + f; ++i)
                records.emplace_back(i + 1, i, 0, CVector3(0.1f * i, 1.0f + 0.01f * f, 0.2f));
            // The times 0, 0.01 and 0.02 match the rate of 100 given to OpenSpool.
            set.AppendFrame(f, f / 100.0f)->AddMarkers(static_cast<int>(records.size()), records.data());
        }
        if (!set.FlushToSpool(true)) std::exit(1);
        // The stream below opens the file a second time and cannot see what is still in the buffer
        // of the C file; without this flush the seed could lack its end.
        std::fflush(set.spoolFile);
        std::ifstream in(path, std::ios::binary);
        Save("skeleton_spool_fuzz", "three-frames", Bytes(std::istreambuf_iterator<char>(in), {}));
        set.CloseSpool();
    }
    // Done after the block, when the set and the reading stream are gone and no longer hold the
    // file.
    fs::remove(path);
}

void CreatorSeeds() {
    const auto templates = SkeletonSolver::Templates();
    for (int code : SyntheticScene::PlacementCodes()) {
        int pick = -1;
        // There is no break, so the last template with this code wins. The bound of 240 keeps the
        // index within the single byte it gets in the seed.
        for (std::size_t i = 0; i < templates.size() && i < 240; ++i) {
            if (templates[i].code == code) pick = static_cast<int>(i);
        }
        // A code without a template in that range gets no seed, and the others are still written.
        if (pick < 0) continue;
        const auto markers = SyntheticScene::Subject(code).Markers();
        // The head is three bytes: the template index and the marker count in 16 bits, low byte
        // first.
        Bytes seed{static_cast<std::uint8_t>(pick), static_cast<std::uint8_t>(markers.size() & 0xFF),
                   static_cast<std::uint8_t>(markers.size() >> 8)};
        for (const auto& marker : markers) {
            // A marker takes 13 bytes, three floats and one more byte, so 40 markers make a seed
            // of 3 + 520 = 523 bytes.
            for (int axis = 0; axis < 3; ++axis) PutFloat(seed, static_cast<float>(marker.position[axis]));
            // Markers above 18 mm in diameter get 0 and smaller ones 200, so the byte depends on
            // the size and not on the position.
            seed.push_back(marker.diameter_m > 0.018 ? 0 : 200);
        }
        Save("skeleton_creator_fuzz", "code-" + std::to_string(code), seed);
    }
}

// --- the application's files ---

std::unique_ptr<CameraLibrary::FrameData> ObjectRecord(int serial, int revision, int count) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->SetCameraSerial(serial);
    record->SetCameraRevision(revision);
    std::vector<unsigned char> objects(static_cast<std::size_t>(count * CameraLibrary::FrameData::kCompressedObjectBytes));
    // Made-up content that wraps at 256: with serial 31, byte 33 is 231 + 31 - 256 = 6. Adding the
    // serial makes the records of two cameras differ.
    for (std::size_t i = 0; i < objects.size(); ++i) objects[i] = static_cast<unsigned char>(i * 7 + serial);
    record->SetObjects(objects.data(), count, 3);
    return record;
}

// Returns a new timeline that the caller must take over; the seeds keep one in a unique_ptr and
// give another to a take.
cTimeline* NewTimeline() {
    auto* timeline = new cTimeline();
    // One row per track. The 0 marks an unused place, so the second track has records from camera
    // 41 alone.
    const int serials[2][2] = {{31, 32}, {41, 0}};
    for (int t = 0; t < 2; ++t) {
        cTimelineTrack* track = timeline->AddTrack();
        track->SetFrameRate(t == 0 ? 120.0 : 60.0);
        for (int i = 0; i < 3; ++i) {
            auto frame = std::make_unique<cTimelineFrame>(2);
            // Frames lie one period apart: 0, 1/120 and 2/120 of a second on the first track, and
            // twice that spacing on the second.
            frame->SetTime(i / track->FrameRate());
            for (int serial : serials[t]) {
                // The object count alternates with the frame: 1, 2, 1.
                if (serial != 0) frame->AddRecord(ObjectRecord(serial, 11, 1 + i % 2));
            }
            track->AddFrame(std::move(frame));
        }
    }
    return timeline;
}

// Members are built in this order and destroyed in reverse, so the camera manager exists for the
// whole life of the core. Keep cameras ahead of core.
struct Core2 {
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
};

// Expects a core that holds the trackable with id 3, the skeleton with id 5 and the label groups,
// as main sets it up.
void TimelineAndTakeSeeds(cAppCore& core) {
    std::unique_ptr<cTimeline> timeline(NewTimeline());
    Core::cSerializer block(16);
    timeline->Write(block);
    Save("app_timeline_fuzz", "two-tracks", ContentOf(block));
    Core::cSerializer empty(16);
    cTimeline().Write(empty);
    Save("app_timeline_fuzz", "empty", ContentOf(empty));

    // Makes a fresh take with a reader and a writer on serializers of their own, so the empty and
    // the full take share no stream.
    auto newTake = [&core] {
        return std::make_unique<cTake>(nullptr, new Fennick::BinaryReader(new Core::cSerializer(16), true),
                                       new Fennick::BinaryWriter(new Core::cSerializer(16), true), &core);
    };
    auto written = [](cTake& take) {
        Core::cSerializer stream(16);
        Fennick::BinaryWriter writer(&stream, false);
        if (!take.Write(writer, false)) std::exit(1);
        return ContentOf(stream);
    };
    {
        auto take = newTake();
        Save("app_take_fuzz", "empty", written(*take));
    }
    auto take = newTake();
    // The take gets a second timeline, because the first one stays with the unique_ptr and is
    // written again for the bare-timeline seed.
    take->SetTimeline(NewTimeline());
    core.WriteCalibrationData(*take->Calibration());
    // Ids 3 and 5 must match those main gives to the body and the skeleton. The core's other body,
    // id 4, is not added to the take.
    take->AddRigidBody(core.TrackableByID(3));
    take->AddSkeleton(core.SkeletonByID(5));
    for (int i = 0; i < core.LabelWarehouse()->GroupCount(); ++i) take->AddMarkerSet(core.LabelWarehouse()->GroupAt(i));
    Save("app_take_fuzz", "full", written(*take));

    // A bare timeline with the calibration record after it, as the wanding
    // timeline file holds them.
    Core::cSerializer bare(16);
    timeline->Write(bare);
    cCalibrationData calibration;
    core.WriteCalibrationData(calibration);
    calibration.Write(bare);
    Save("app_take_fuzz", "bare-timeline", ContentOf(bare));
}

// The first seed takes its cameras from the core, the two that main adds; the second comes from a
// record that was never filled.
void CalibrationSeeds(cAppCore& core) {
    cCalibrationData data;
    core.WriteCalibrationData(data);
    Core::cSerializer record(16);
    data.Write(record);
    const Bytes bytes = ContentOf(record);
    Save("core_calibration_fuzz", "two-cameras", Prefixed({0}, bytes));
    Core::cSerializer none(16);
    cCalibrationData().Write(none);
    Save("core_calibration_fuzz", "no-cameras", Prefixed({0}, ContentOf(none)));
    // The old forms hold the same records after magic and version: version 3
    // (byte 0) and 8 (byte 5) read them with their own field lists.
    const Bytes records(bytes.begin() + 8, bytes.end());
    // After the 1 for an old form, the second byte is the version less 3: 0 stands for version 3
    // and 5 for version 8. The records start after the first eight bytes, so the current header is
    // not repeated.
    Save("core_calibration_fuzz", "old-v3", Prefixed({1, 0}, records));
    Save("core_calibration_fuzz", "old-v8", Prefixed({1, 5}, records));
}

void ProjectSeeds(cAppCore& core) {
    Fennick::Project project(core);
    Core::cSerializer file(16);
    if (project.Write(file) != Fennick::Project::kDone) std::exit(1);
    Save("app_project_fuzz", "two-cameras", ContentOf(file));

    Core::cSerializer bodies(16);
    // This file is put together by hand in the order of its fields: two magic numbers, the count
    // and then the bodies. The count and the loop both use TrackableCount, so they agree.
    bodies.WriteInt(Fennick::Project::kRigidBodyMagicA);
    bodies.WriteInt(Fennick::Project::kRigidBodyMagicB);
    cTrackableEngine& engine = *core.TrackableEngine();
    bodies.WriteInt(engine.TrackableCount());
    for (int i = 0; i < engine.TrackableCount(); ++i) engine.Trackable(i)->Save(bodies);
    Save("app_project_files_fuzz", "rigid-bodies", Prefixed({0}, ContentOf(bodies)));
}

// The calibration of a two-imager camera bar, as the bar keeps it and as a
// calibration file for the bar holds it.
void BarCalibrationSeeds() {
    // A core of its own, so that the calibration holds the two imagers of the bar and not the
    // cameras of the other seeds.
    Core2 bar;
    // The imager number sits above bit 29 and the serial 55 below it, as the shift binds before
    // the or. Imager 0 gives 55 and imager 1 gives 1073741824 + 55 = 1073741879.
    for (std::uint32_t imager = 0; imager < 2; ++imager)
        bar.core->AddCameraDevice(new TarvexTest::AppTestCamera(static_cast<int>(imager << 30 | 55), 17, true), true);
    Fennick::Project project(*bar.core);
    Core::cSerializer record(16);
    if (project.WriteCalibration(record) != Fennick::Project::kDone) std::exit(1);
    const Bytes bytes = ContentOf(record);
    // The same record is stored three times; the selectors 1, 2 and 3 send it to different
    // readers.
    Save("app_project_files_fuzz", "bar-record", Prefixed({1}, bytes));
    Save("app_project_files_fuzz", "calibration", Prefixed({2}, bytes));
    Save("app_project_files_fuzz", "bar-file", Prefixed({3}, bytes));
}

}  // namespace

// WriteReaderSeeds.cpp: the camera targets and the readers of user files,
// device files and what clients send.
void WriteReaderSeeds(const std::filesystem::path& folder);

// Returns 2 for a wrong call, which sets it apart from the status 1 of a seed that could not be
// made.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <folder>\n";
        return 2;
    }
    gFolder = argv[1];
    fs::create_directories(gFolder);
    // The core's settings and documents go to a folder of their own.
    const fs::path home = gFolder / "home.tmp";
    // This and the variables below must come before the first core or settings store, so that
    // their files land here and not in the user's own folders. The last argument of setenv, 1,
    // replaces values that are already set.
    fs::create_directories(home);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        ::setenv(name, home.c_str(), 1);

    MaskSeeds();
    RigidBodySeeds();
    SkeletonSeeds();
    SpoolSeed();
    CreatorSeeds();
    {
        // The block ends the life of this core before BarCalibrationSeeds builds the next one and
        // before the home folder is removed.
        Core2 app;
        cAppCore& core = *app.core;
        // The serials are those of the first track in NewTimeline, so a take made from this core
        // has cameras that match its records. Serial 41 of the second track has none.
        for (int serial : {31, 32}) core.AddCameraDevice(new TarvexTest::AppTestCamera(serial, 11, true), true);
        // The ids given here, 3 for this body and 5 for the skeleton below, are the ones
        // TimelineAndTakeSeeds looks up.
        core.TrackableEngine()->AddTrackable(NewRigidBody(3, 4, "Prop"), false);
        core.TrackableEngine()->AddTrackable(NewRigidBody(4, 5, "Bat"), false);
        core.AddSkeleton(NewSkeleton(5, 36, "Walker"));
        auto* group = new MoCapCore::LabelGroup("Props");
        group->AddLabel("Tip");
        group->AddLabel("Base");
        core.LabelWarehouse()->AddGroup(group);
        // The three groups work on the same core and need the cameras, bodies, skeleton and labels
        // from above, so they come after all of these are added.
        CalibrationSeeds(core);
        TimelineAndTakeSeeds(core);
        ProjectSeeds(core);
    }
    BarCalibrationSeeds();
    WriteReaderSeeds(gFolder);
    // Comes last, because the reader seeds still save settings and lens files there. A run that
    // ends early through exit leaves the folder behind.
    fs::remove_all(home);
    return 0;
}
