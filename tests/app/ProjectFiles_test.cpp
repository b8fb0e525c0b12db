/*
 * Runs gtest cases that save, load and import rigid-body and calibration files through
 * Fennick::Project and compare the outcome as bytes, ID lists or camera values. The fixture holds
 * one core with its project; a second core writes input or receives a load, so that nothing can
 * pass merely because the data was already there. Input files are built as byte buffers, altered
 * where a test needs damage, then fed in through a stream or a file in the temporary folder. The
 * tests rely on return codes: 0 for done, 1 for a path that cannot be opened, 3 for content that
 * is refused. The checked calibration file import also reports refusals by throwing
 * std::runtime_error.
 */
#include "app/takes/Project.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "calibration/cCalibrationModule.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/ProjectTestData.h"
#include "tests/support/StubCalibrationModules.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Objects at namespace scope in one source file are initialised in order of declaration, so this
// environment exists before the stub module is registered below. Both are in place before a
// fixture builds its first cAppCore.
const TarvexTest::AppTestEnvironment kEnvironment;
const bool kStubsRegistered = TarvexTest::RegisterStubCalibrationModule2();

using TarvexTest::Bytes;
using TarvexTest::ContentOf;
using TarvexTest::Fill;

// A path that cannot be opened yields an empty buffer instead of an error, so a missing file shows
// up as a failed comparison in the caller. The empty braces make the end-of-stream iterator.
Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters because tests write the same path again with shorter content, and an old tail
// would change what is read. The stream's destructor flushes and closes the file, so the bytes can
// be read once this returns.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}


// Keeps the engine's own order, so comparing the result checks the order in which bodies were
// added as well as which ones are present.
std::vector<int> EngineIDs(cAppCore& core) {
    std::vector<int> ids;
    for (int i = 0; i < core.TrackableEngine()->TrackableCount(); ++i)
        ids.push_back(core.TrackableEngine()->Trackable(i)->ID());
    return ids;
}

// Members are built from top to bottom and destroyed in reverse. The camera manager therefore
// exists before the core and outlives it, and the core exists before the project that is
// constructed from it. Keep this order when adding members.
class ProjectFilesTest : public ::testing::Test {
protected:
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    Fennick::Project project{*core};
    TarvexTest::TempFolder folder{"project-files"};

    // The rigid-body file of bodies with the given IDs.
    Bytes RigidBodyFile(const std::vector<int>& ids) {
        CameraLibrary::CameraManager otherCameras{{}};
        std::unique_ptr<cAppCore> other(new cAppCore());
        // The second argument grows with the ID, about 0.04 for body 4 and 0.09 for body 9, so the
        // bodies in one file differ in more than their ID.
        for (int id : ids) other->TrackableEngine()->AddTrackable(TarvexTest::MakeBody(id, 0.01f * id), false);
        Fennick::Project writer(*other);
        const std::string path = folder.PathOf("bodies.tra");
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // Bytes. After a failure here the helper carries on and returns whatever the path holds.
        EXPECT_EQ(writer.SaveRigidBodiesFile(path.c_str()), Fennick::Project::kDone);
        return FileBytes(path);
    }

    // The camera is handed over as a raw pointer and the fixture never deletes it. The default
    // revision 11 is neither kTernil nor kPairon, so such a camera does not count as a bar imager.
    TrackerCamera* Add(int serial, int revision = 11) {
        return core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, revision, true), true);
    }
};

// ---------------------------------------------------------------------------
// Rigid-body files

TEST_F(ProjectFilesTest, RigidBodiesSavedAndLoadedIntoAFreshCoreSaveTheSameBytes) {
    const std::string empty = folder.PathOf("empty.tra");
    ASSERT_EQ(project.SaveRigidBodiesFile(empty.c_str()), 0);
    // Three little-endian 32-bit words make up the header: 0x20 + 0x1A * 256 gives 6688. The
    // second word starts at byte 4 and the body count at byte 8, offsets which the damage test
    // below relies on.
    EXPECT_EQ(FileBytes(empty), (Bytes{0x20, 0x1A, 0, 0, 0xA2, 0x22, 0, 0, 0, 0, 0, 0}));  // 6688, 8866, 0

    const Bytes file = RigidBodyFile({4, 9});
    const std::string path = folder.PathOf("in.tra");
    WriteFile(path, file);
    ASSERT_EQ(project.LoadRigidBodiesFile(path.c_str()), 0);
    EXPECT_EQ(EngineIDs(*core), (std::vector<int>{4, 9}));
    const std::string again = folder.PathOf("again.tra");
    ASSERT_EQ(project.SaveRigidBodiesFile(again.c_str()), 0);
    // The file came from another core, so equal bytes show that loading and saving lose nothing
    // the format stores.
    EXPECT_EQ(FileBytes(again), file);

    // The records' end words are not checked: a file whose writer closed a
    // record with another word loads whole.
    Bytes otherEndWord = file;
    otherEndWord.back() ^= 0x10;
    const std::string other = folder.PathOf("other.tra");
    WriteFile(other, otherEndWord);
    // The engine still holds 4 and 9 from the first load and refuses an ID it already has, so it
    // must be emptied before the same bodies can load again.
    core->TrackableEngine()->DeleteAllTrackables();
    ASSERT_EQ(project.LoadRigidBodiesFile(other.c_str()), 0);
    EXPECT_EQ(EngineIDs(*core), (std::vector<int>{4, 9}));

    EXPECT_EQ(project.LoadRigidBodiesFile(folder.PathOf("missing.tra").c_str()), 1);
    EXPECT_EQ(project.SaveRigidBodiesFile(folder.PathOf("no/such/folder.tra").c_str()), 1);
}

// A damaged file adds nothing at all: every record is read before the engine
// sees the first.
TEST_F(ProjectFilesTest, DamagedRigidBodyFilesAreRefusedWhole) {
    const Bytes file = RigidBodyFile({4, 9});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes wrongSecondMagic = file;
    wrongSecondMagic[4] ^= 1;
    cases.push_back({"second magic word differs", wrongSecondMagic});
    Bytes hugeCount = file;
    // The count is 2, so setting its third byte makes it 0x007F0002, or 8323074 bodies.
    hugeCount[10] = 0x7F;  // a count that the bytes left cannot hold
    cases.push_back({"count beyond the bytes left", hugeCount});
    Bytes negativeCount = file;
    // Sets the sign bit of the little-endian count: 0x80000002 reads as -2147483646.
    negativeCount[11] = 0x80;
    cases.push_back({"negative count", negativeCount});
    // The cuts leave no data at all, a header broken inside its second word, a whole header
    // without records, and records that break off. The last cut lacks a single byte: the end
    // word's value is not checked, but the word must be there in full.
    for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{12}, std::size_t{100},
                            file.size() / 2 + 3, file.size() - 1})
        cases.push_back({"cut short", Bytes(file.begin(), file.begin() + static_cast<long>(cut))});

    // A body that is already present shows both sides of a refusal: it must survive, and neither 4
    // nor 9 may join it.
    core->TrackableEngine()->AddTrackable(TarvexTest::MakeBody(1, 0), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        Core::cSerializer stream(16);
        EXPECT_EQ(project.ReadRigidBodies(Fill(stream, c.bytes)), 3);
        EXPECT_EQ(EngineIDs(*core), (std::vector<int>{1}));
    }
}

// Rigid bodies are appended, never replaced; one the engine cannot take (an ID
// it holds already, or a 33rd body) is reported instead of dropped quietly.
TEST_F(ProjectFilesTest, RefusedRigidBodiesAreReported) {
    core->TrackableEngine()->AddTrackable(TarvexTest::MakeBody(9, 0), false);
    Core::cSerializer duplicate(16);
    EXPECT_EQ(project.ReadRigidBodies(Fill(duplicate, RigidBodyFile({4, 9, 5, 4}))), 3);
    // A refused body does not end the load: 9 is already held, yet 5, which follows it in the
    // list, still goes in. The result is 3 although 4 and 5 were added, so this code does not mean
    // that the engine is unchanged.
    EXPECT_EQ(EngineIDs(*core), (std::vector<int>{9, 4, 5}));

    std::vector<int> many;
    for (int id = 100; id < 131; ++id) many.push_back(id);  // 31 more: 34 in all
    Core::cSerializer full(16);
    EXPECT_EQ(project.ReadRigidBodies(Fill(full, RigidBodyFile(many))), 3);
    EXPECT_EQ(core->TrackableEngine()->TrackableCount(), cTrackableEngine::kMaxTrackables);
    // Three bodies are held and the limit is 32, so 29 of the 31 fit: IDs 100 to 128. Bodies 129
    // and 130 are refused.
    EXPECT_EQ(EngineIDs(*core).back(), 128);

    Core::cSerializer none(16);
    core->TrackableEngine()->DeleteAllTrackables();
    // A file with a count of zero is valid and reports success, unlike an empty stream, which is
    // refused.
    EXPECT_EQ(project.ReadRigidBodies(Fill(none, RigidBodyFile({}))), 0);
    Core::cSerializer fresh(16);
    EXPECT_EQ(project.ReadRigidBodies(Fill(fresh, RigidBodyFile({2, 3}))), 0);
    EXPECT_EQ(EngineIDs(*core), (std::vector<int>{2, 3}));
}

// ---------------------------------------------------------------------------
// Calibration files

class CalibrationFilesTest : public ProjectFilesTest {
protected:
    // Two cameras: one with values, one with a calibrated camera model.
    void Calibrate() {
        TrackerCamera* a = Add(21);
        TrackerCamera* b = Add(22);
        // Starting from the camera's current values leaves the fields that are not set below as
        // they were.
        CameraCalibration values = a->Calibration();
        values.fx = 900;
        values.fy = 905;
        values.cx = 630;
        values.cy = 500;
        values.position[0] = 2.0f;
        a->SetCalibration(values);
        Core::CameraModel model;
        model.width = 1280;
        model.height = 1024;
        model.lensCoefficient = 1.0f;
        // Entries 6 and 7 are minus half the image size, 1280 / 2 and 1024 / 2, which puts the
        // image centre in the middle.
        const float m[9] = {-1100, 0, 0, 0, -1080, 0, -640, -512, -1};
        for (int i = 0; i < 9; ++i) model.cameraMatrix[i] = m[i];
        model.rotation[0] = model.rotation[4] = model.rotation[8] = 1.0f;
        model.position[1] = 2.5f;
        b->SetCameraModel(model);
        // The load test expects to find 44 on camera 22 of another core, which shows that the
        // exposure travels with the calibration data.
        b->Device()->SetExposure(44);
    }
    // Turns a core's calibration state into bytes, so that two cores, or one core before and after
    // an operation, can be compared in everything the format stores. No file is involved, which
    // lets the save test check the file against it.
    static Bytes CalibrationBytes(cAppCore& core) {
        cCalibrationData data;
        core.WriteCalibrationData(data);
        Core::cSerializer stream(16);
        data.Write(stream);
        return ContentOf(stream);
    }
};

TEST_F(CalibrationFilesTest, SavedCalibrationLoadsIntoAFreshCoreAndBecomesItsSnapshot) {
    Calibrate();
    const std::string path = folder.PathOf("system.cal");
    ASSERT_EQ(project.SaveCalibrationFile(path.c_str()), 0);
    const Bytes file = FileBytes(path);
    EXPECT_EQ(file, CalibrationBytes(*core));

    CameraLibrary::CameraManager otherCameras{{}};
    std::unique_ptr<cAppCore> fresh(new cAppCore());
    // The fresh core gets the same two serials, because stored records are matched to cameras by
    // serial.
    fresh->AddCameraDevice(new TarvexTest::AppTestCamera(21, 11, true), true);
    fresh->AddCameraDevice(new TarvexTest::AppTestCamera(22, 11, true), true);
    Fennick::Project reader(*fresh);
    auto* module = dynamic_cast<cModuleVexoCalibration*>(fresh->ModuleByID(7));
    // The cast gives null when module 7 is absent or of another type, so the test has to stop here
    // before using the pointer.
    ASSERT_NE(module, nullptr);
    // Leaves an unapplied result behind on purpose: a successful load has to clear it.
    module->SetPendingResult("Exceptional");
    ASSERT_EQ(reader.LoadCalibrationFile(path.c_str()), 0);
    EXPECT_EQ(module->PendingResult(), "");
    EXPECT_EQ(CalibrationBytes(*fresh), file);
    EXPECT_EQ(fresh->CameraBySerial(22)->Device()->Exposure(), 44);
    Core::cSerializer snapshot(16);
    fresh->CalibrationSnapshot().Write(snapshot);
    EXPECT_EQ(ContentOf(snapshot), file);

    EXPECT_EQ(reader.LoadCalibrationFile(folder.PathOf("missing.cal").c_str()), 1);
}

// A damaged calibration file is a failure that changes no camera, not a
// success that changes nothing.
TEST_F(CalibrationFilesTest, DamagedCalibrationFilesChangeNothing) {
    Calibrate();
    const Bytes file = CalibrationBytes(*core);
    CameraLibrary::CameraManager otherCameras{{}};
    std::unique_ptr<cAppCore> fresh(new cAppCore());
    fresh->AddCameraDevice(new TarvexTest::AppTestCamera(21, 11, true), true);
    fresh->AddCameraDevice(new TarvexTest::AppTestCamera(22, 11, true), true);
    Fennick::Project reader(*fresh);
    const Bytes before = CalibrationBytes(*fresh);
    Bytes wrongMagic = file;
    wrongMagic[0] ^= 1;
    Bytes badEnd = file;
    // One changed bit in the last byte but one must be refused here, whereas a rigid-body file
    // with a changed last byte loads.
    badEnd[file.size() - 2] ^= 1;
    for (const Bytes& bytes : {Bytes{}, Bytes(file.begin(), file.begin() + 10),
                               Bytes(file.begin(), file.begin() + static_cast<long>(file.size() / 2)),
                               Bytes(file.begin(), file.end() - 1), wrongMagic, badEnd}) {
        SCOPED_TRACE(bytes.size());
        for (int import = 0; import < 3; ++import) {
            Core::cSerializer stream(16);
            Fill(stream, bytes);
            // Operation 0 reads, 1 imports from the stream and 2 imports from a file. The comma
            // operator finishes writing bad.cal before the import opens it.
            const int result = import == 0   ? reader.ReadCalibration(stream)
                               : import == 1 ? reader.ImportCalibration(stream)
                                             : (WriteFile(folder.PathOf("bad.cal"), bytes),
                                                reader.ImportCalibrationFile(folder.PathOf("bad.cal").c_str()));
            EXPECT_EQ(result, 3) << "operation " << import;
            EXPECT_EQ(CalibrationBytes(*fresh), before);
        }
    }
}

// ---------------------------------------------------------------------------
// Camera-bar imports

constexpr int kTernil = 16;
// Both constants are hardware revisions. The checked import expects three imagers for revision 16
// and two for revision 17.
constexpr int kPairon = 17;

// The imager index fills the top two bits and the bar number the lower 30, so the index must be 0
// to 3 and the bar below 2^30. ImagerSerial(5, 1) is 1073741829, while ImagerSerial(6, 2) sets the
// sign bit and is -2147483642. Shifting as unsigned avoids overflow of a signed int.
int ImagerSerial(int bar, int imager) { return static_cast<int>((static_cast<std::uint32_t>(imager) << 30) | bar); }

// One imager record with lens and pose values derived from its index.
void SetImagerRecord(cCameraRecord& r, int serial, int revision, int form, double seed) {
    r.serialNumber.Set(serial);
    r.hardwareRevision.Set(revision);
    r.calibrationForm.Set(form);
    r.maskRectangleCount.Set(0);
    r.principalPointX.Set(600 + seed);
    r.principalPointY.Set(500 + seed);
    r.focalLengthX.Set(1000 + seed);
    r.focalLengthY.Set(1001 + seed);
    r.radialK1.Set(0.01 * seed);
    r.radialK2.Set(0.02 * seed);
    r.radialK3.Set(0.03 * seed);
    r.tangentialP1.Set(0.001 * seed);
    r.positionX.Set(seed);
    r.positionY.Set(2 * seed);
    r.positionZ.Set(3 * seed);
    // Indexes 0, 4 and 8 are the diagonal of a 3 by 3 matrix, so the orientation is the identity.
    for (int k = 0; k < 9; ++k) r.orientation[k].Set(k % 4 == 0 ? 1.0 : 0.0);
    // Form 0 adds a camera model on top of the plain values, which are filled in for either form.
    if (form == 0) {
        Core::CameraModel model;
        model.width = 1280;
        model.height = 1024;
        model.lensCoefficient = 1.0f;
        const float m[9] = {-float(1000 + seed), 0, 0, 0, -float(1000 + seed), 0, -640, -512, -1};
        for (int i = 0; i < 9; ++i) model.cameraMatrix[i] = m[i];
        model.rotation[0] = model.rotation[4] = model.rotation[8] = 1.0f;
        model.position[2] = static_cast<float>(seed);
        Core::cCameraCalibrationBlock block;
        // Copies as many bytes as the block has, so the model must be at least that large and
        // share the block's layout.
        std::memcpy(static_cast<void*>(&block), &model, sizeof block);
        r.cameraModel.Set(block);
    }
}

struct ImagerSpec {
    int serial;
    int revision;
    // Form 1 is a record of plain values. Form 0 is accepted by the stream import and refused by
    // the checked file import.
    int form = 1;
};

// Record i is filled from seed 10 * (i + 1), so the first has fx 1010 and the second 1020, and a
// test can tell from a camera's values which record it received. Group residuals grow the same
// way: 0.004, 0.008 and so on. An empty list or zero groups is allowed and makes the files that
// the import must refuse.
Bytes CalibrationWith(const std::vector<ImagerSpec>& imagers, int groups, double residualMetres = 0.004) {
    cCalibrationData data;
    data.cameraCount.Set(static_cast<int>(imagers.size()));
    data.groupCount.Set(groups);
    for (int g = 0; g < groups; ++g) data.Group(g).residualMetres.Set(residualMetres * (g + 1));
    for (std::size_t i = 0; i < imagers.size(); ++i)
        SetImagerRecord(data.Camera(static_cast<int>(i)), imagers[i].serial, imagers[i].revision,
                        imagers[i].form, 10.0 * (i + 1));
    Core::cSerializer stream(16);
    data.Write(stream);
    return ContentOf(stream);
}

struct CheckedImportCase {
    const char* name;
    std::vector<ImagerSpec> file;
    int groups;
    std::vector<int> connectedRevisions;  // one imager each, imager index = place
    const char* refusal;                  // null: imported
};

// Adds a case parameter to the calibration fixture, so every case runs with its own core and
// folder.
class CheckedImportTest : public CalibrationFilesTest,
                          public ::testing::WithParamInterface<CheckedImportCase> {};

// The file import checks the file against the connected bar before any camera
// changes; records go to the imager of the same index and revision, whatever
// the bar's own serial.
TEST_P(CheckedImportTest, ChecksTheFileAgainstTheConnectedBar) {
    const CheckedImportCase& c = GetParam();
    std::vector<TrackerCamera*> imagers;
    // The connected bar is always 777 while the files name bar 5 or 6, so an import that compared
    // whole serials would find no camera.
    for (std::size_t i = 0; i < c.connectedRevisions.size(); ++i)
        imagers.push_back(Add(ImagerSerial(777, static_cast<int>(i)), c.connectedRevisions[i]));
    std::vector<CameraCalibration> before;
    for (TrackerCamera* imager : imagers) before.push_back(imager->Calibration());

    const std::string path = folder.PathOf("bar.cal");
    WriteFile(path, CalibrationWith(c.file, c.groups));
    if (c.refusal != nullptr) {
        try {
            project.ImportCalibrationFile(path.c_str());
            // Reached when the import returns instead of throwing. Without it a missing refusal
            // would go unnoticed.
            ADD_FAILURE() << "imported";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.refusal);
        }
        // One value per imager is enough to notice a record that was applied, since each record
        // carries its own fx.
        for (std::size_t i = 0; i < imagers.size(); ++i)
            EXPECT_EQ(imagers[i]->Calibration().fx, before[i].fx) << "imager " << i << " changed";
        return;
    }
    ASSERT_EQ(project.ImportCalibrationFile(path.c_str()), 0);
    for (std::size_t f = 0; f < c.file.size(); ++f) {
        // The shift is done on an unsigned value because the serial of imager 2 is negative, and a
        // signed shift would give -2 instead of 2.
        const int imager = static_cast<int>(static_cast<std::uint32_t>(c.file[f].serial) >> 30);
        // The seed follows the record's place in the file, not the imager index.
        // PaironFileIntoPaironBar lists imager 1 first, so imager 1 must end with fx 1010 and
        // imager 0 with 1020; matching by position would swap them.
        const double seed = 10.0 * (f + 1);
        const CameraCalibration got = core->CameraBySerial(ImagerSerial(777, imager))->Calibration();
        EXPECT_EQ(got.fx, 1000 + seed);
        EXPECT_EQ(got.cy, 500 + seed);
        EXPECT_EQ(got.k[2], 0.03 * seed);
        EXPECT_EQ(got.p[0], 0.001 * seed);
        EXPECT_EQ(got.p[1], 0.0);  // not in the record: 0
        EXPECT_EQ(got.position[2], static_cast<float>(3 * seed));
    }
}

// The first two cases import and the others each expect an exact message. TwoTernilImagers and
// ThreePaironImagers also fix which message is given: the file's own imager count is reported even
// though the connected bar has a different number.
const CheckedImportCase kCheckedImportCases[] = {
    {"PaironFileIntoPaironBar", {{ImagerSerial(5, 1), kPairon}, {ImagerSerial(5, 0), kPairon}}, 1,
     {kPairon, kPairon}, nullptr},
    {"TernilFileIntoTernilBar",
     {{ImagerSerial(6, 0), kTernil}, {ImagerSerial(6, 1), kTernil}, {ImagerSerial(6, 2), kTernil}}, 2,
     {kTernil, kTernil, kTernil}, nullptr},
    {"NoCameraRecords", {}, 1, {kPairon, kPairon}, "Invalid camera count"},
    {"NoGroupRecords", {{ImagerSerial(5, 0), kPairon}, {ImagerSerial(5, 1), kPairon}}, 0, {kPairon, kPairon},
     "Invalid camera group count"},
    {"NoImagersInFile", {{5, 11}}, 1, {kPairon, kPairon}, "There are no Rodel imagers in the calibration file"},
    {"TwoTernilImagers", {{ImagerSerial(6, 0), kTernil}, {ImagerSerial(6, 1), kTernil}}, 1,
     {kTernil, kTernil, kTernil},
     "There are Rodel Ternil imagers in the calibration file but not 3 imagers"},
    {"ThreePaironImagers",
     {{ImagerSerial(5, 0), kPairon}, {ImagerSerial(5, 1), kPairon}, {ImagerSerial(5, 2), kPairon}}, 1,
     {kPairon, kPairon}, "There are Rodel Pairon imagers in the calibration file but not 2 imagers"},
    {"PaironFileIntoTernilBar", {{ImagerSerial(5, 0), kPairon}, {ImagerSerial(5, 1), kPairon}}, 1,
     {kTernil, kTernil, kTernil},
     "Device connected is a Ternil and there are not a matching amount of Ternil imagers in the "
     "calibration file"},
    {"TernilFileIntoPaironBar",
     {{ImagerSerial(6, 0), kTernil}, {ImagerSerial(6, 1), kTernil}, {ImagerSerial(6, 2), kTernil}}, 1,
     {kPairon, kPairon},
     "Device connected is a Pairon and there are not a matching amount of Pairon imagers in the "
     "calibration file"},
    // The second imager's record holds only a camera model: refused before the
    // first imager is changed.
    {"CameraModelRecord", {{ImagerSerial(5, 0), kPairon, 1}, {ImagerSerial(5, 1), kPairon, 0}}, 1,
     {kPairon, kPairon}, "Calibration is from the Svoboda algorithm...deal breaker"},
};

INSTANTIATE_TEST_SUITE_P(Files, CheckedImportTest, ::testing::ValuesIn(kCheckedImportCases),
                         [](const ::testing::TestParamInfo<CheckedImportCase>& info) {
                             // The name becomes part of the test's name, so gtest needs it to be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// A bar's own record goes to the cameras of the same whole serial (values or a
// camera model) and to the groups the core has.
TEST_F(CalibrationFilesTest, ABarsStoredRecordGoesToMatchingSerialsAndExistingGroups) {
    TrackerCamera* first = Add(ImagerSerial(900, 0), kPairon);
    TrackerCamera* second = Add(ImagerSerial(900, 1), kPairon);
    // Shares imager index 0 with the first camera but belongs to another bar, so it would change
    // if this import matched by index as the checked file import does.
    TrackerCamera* other = Add(ImagerSerial(901, 0), kPairon);
    const double otherFx = other->Calibration().fx;
    const int groups = core->CameraGroupCount();
    // The record below holds one group more than the core has, and that extra group must still fit
    // into the calibration data.
    ASSERT_LT(groups, cCalibrationData::kMaxGroups);

    // One group record more than the core has groups.
    Core::cSerializer stream(16);
    Fill(stream, CalibrationWith({{ImagerSerial(900, 0), kPairon, 1}, {ImagerSerial(900, 1), kPairon, 0}},
                                 groups + 1));
    ASSERT_EQ(project.ImportCalibration(stream), 0);
    EXPECT_EQ(first->Calibration().fx, 1010.0);
    ASSERT_NE(second->CameraModel(), nullptr);
    // The second record has seed 20, which SetImagerRecord stores as the model's third position
    // value.
    EXPECT_EQ(second->CameraModel()->position[2], 20.0f);
    EXPECT_FALSE(second->HasUncalibratedLens());
    EXPECT_EQ(other->Calibration().fx, otherFx);
    // The surplus group record is dropped; the import does not create a group for it.
    EXPECT_EQ(core->CameraGroupCount(), groups);
    for (int g = 0; g < groups; ++g) {
        const SyncGroupSettings settings = core->CameraGroupAt(g)->GetSettings();
        EXPECT_EQ(settings.enabled, 1);
        // The residual is stored in metres and reported a thousand times larger: 0.004 becomes 4
        // for the first group and 0.008 becomes 8 for the second. The tolerance absorbs rounding
        // in the conversion.
        EXPECT_NEAR(settings.residual, 4.0 * (g + 1), 1e-9);
        EXPECT_EQ(settings.minimumAngle, 2.0);
    }

    Core::cSerializer noCameras(16);
    Fill(noCameras, CalibrationWith({}, 1));
    // The stream import returns 3 when there are no camera records, where the checked file import
    // throws "Invalid camera count".
    EXPECT_EQ(project.ImportCalibration(noCameras), 3);
}

}  // namespace
