/*
 * Tests saving a camera bar's calibration to the bar's own storage and loading it back, with a
 * fake storage input in place of hardware. Bar builds the bar device and its child imagers on that
 * input. The CameraBarStorage tests put them in a core beside an unrelated camera, then save or
 * load through the core and inspect the stored files, the calibrations or the number of storage
 * accesses. The rescan tests instead let the core find the devices through the camera manager. In
 * both, the input is set to failed before the core is destroyed.
 */
#include "app/cameras/CameraCalibration.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/devices/CameraRev16.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/support/FakeStorageInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using TarvexTest::Bytes;

const TarvexTest::AppTestEnvironment kEnvironment;

// A bar bound to its input without the start-up handshake, named with its
// serial (which names and numbers its children) and given the revision the
// handshake would report.
template <typename Base>
class TestBar : public Base {
public:
    using CameraLibrary::Camera::SetInput;
    // Serial and revision are set before the model name is made, since the name is built from the
    // serial. The members belong to a dependent base class, so they need this-> to be found.
    void Name(int serial, int revision) {
        this->mSerial = serial;
        this->mRevision = revision;
        this->SetModelName();
    }
};

class TestChild : public CameraLibrary::CameraRev16Child {
public:
    // Stops the thread while the object is still whole. Once this destructor ends, the derived
    // part is gone and a running thread could reach a half-destroyed device.
    ~TestChild() override { StopCommandThread(); }
    void SetRevision(int revision) { mRevision = revision; }
};

// Apart from the two arguments, the values are fixed binary fractions such as 0.125 and -0.0625.
// They print exactly with six decimals, so the tests can compare text and numbers without
// rounding.
CameraCalibration Lens(double cx, float x) {
    CameraCalibration c;
    c.cx = cx;
    c.cy = 240.25;
    c.fx = c.fy = 740.5;
    c.k[0] = 0.125;
    c.p[1] = -0.0625;
    c.position[0] = x;
    c.position[2] = 1.5f;
    return c;
}

// A three-imager (revision 16) or two-imager (revision 17) bar on a storage
// input, its devices in imager order: the bar, then its children. The input
// outlives the devices.
struct Bar {
    // Builds the devices in a fixed order: bind the bar to the input, bind the children to the
    // bar, link them, name the bar, and only then mark them all initialized.
    explicit Bar(bool threeImagers) {
        CameraLibrary::CameraRev16* device;
        if (threeImagers) {
            auto* bar = new TestBar<CameraLibrary::CameraRev16>();
            bar->SetInput(&input);
            device = bar;
        } else {
            auto* bar = new TestBar<CameraLibrary::CameraRev17>();
            bar->SetInput(&input);
            device = bar;
        }
        // Generous for a loaded machine: the fake answers at once.
        device->SetStorageChunkTimeLimit(5000);
        devices.push_back(device);
        barDevice = device;
        std::vector<TestChild*> children;
        // A three-imager bar has children 1 and 2, while a two-imager bar has only child 2.
        for (int n : threeImagers ? std::vector<int>{1, 2} : std::vector<int>{2}) {
            auto* child = new TestChild();
            child->BindToBar(device, n, &input);
            child->SetRevision(threeImagers ? 16 : 17);
            children.push_back(child);
            devices.push_back(child);
        }
        // The children are linked before the bar is named, because naming the bar also names and
        // numbers them. A two-imager bar passes null as its second child.
        device->SetChildren(children[0], children.size() > 1 ? children[1] : nullptr);
        if (threeImagers) {
            // Name belongs to the test template and not to the device base class, so the pointer
            // is cast back to the type created above for the same flag.
            static_cast<TestBar<CameraLibrary::CameraRev16>*>(device)->Name(70000, 16);
        } else {
            static_cast<TestBar<CameraLibrary::CameraRev17>*>(device)->Name(70000, 17);
        }
        for (CameraLibrary::Camera* imager : devices) imager->SetInitialized();
    }
    // What the bar's storage gives for the named file. The read is queued
    // behind every write the bar was given before, so it sees them.
    std::string Stored(const char* name) {
        Core::cSerializer out;
        devices[0]->ReadStorageFile(name, out);
        // A file that does not exist comes back as an empty string, which the raw calibration test
        // relies on.
        std::string bytes(static_cast<size_t>(out.Size()), '\0');
        if (!bytes.empty()) out.ReadBytes(bytes.data(), out.Size());
        return bytes;
    }

    // Declared first, so it is ready before the constructor body binds devices to it.
    TarvexTest::FakeStorageInput input;
    std::vector<CameraLibrary::Camera*> devices;  // owned by the core once added
    CameraLibrary::CameraRev16* barDevice = nullptr;
};

// A three-imager bar and one other camera in the core.
class CameraBarStorage : public ::testing::Test {
protected:
    void SetUp() override {
        core.reset(new cAppCore());
        for (CameraLibrary::Camera* device : bar.devices) imagers.push_back(core->AddCameraDevice(device, true));
        other = core->AddCameraDevice(new TarvexTest::AppTestCamera(4242, 11, true, 640, 480), true);
        // The bar's imagers get cx 320.5, 321.5 and 322.5 and x positions 0, 0.25 and 0.5, so a
        // calibration landing on the wrong imager shows up.
        for (int i = 0; i < 3; ++i) imagers[i]->SetCalibration(Lens(320.5 + i, 0.25f * i));
        other->SetCalibration(Lens(300, 2.0f));
    }
    void TearDown() override {
        bar.input.SetFailed(true);  // the devices are let go for good
        core.reset();
    }
    double Cx(int i) { return imagers[i]->Calibration().cx; }

    // The manager and the bar are declared before the core, so both outlive it and the devices it
    // lets go.
    CameraLibrary::CameraManager cameras{{}};
    Bar bar{true};
    std::unique_ptr<cAppCore> core;
    std::vector<TrackerCamera*> imagers;
    TrackerCamera* other = nullptr;
};

TEST_F(CameraBarStorage, SavedCalibrationLoadsBackOntoTheImagers) {
    // Saving starts from a child and loading below from the bar device: either imager stands for
    // the whole bar.
    ASSERT_TRUE(core->SaveCalibrationToCameraBar(imagers[1]));
    const std::string record = bar.Stored("calibration.cal");
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(record[0]), 0xFF) << "a calibration record";
    EXPECT_EQ(static_cast<unsigned char>(record[1]), 0x88);

    // One block per imager in the core's order, none for the other camera.
    const std::string text = bar.Stored("calibration.txt");
    // A result of 0 means the text begins with this block, not merely that it contains it.
    EXPECT_EQ(text.find("Imager,0\nPrinX,320.500000\nPrinY,240.250000\nFocalX,740.500000\n"
                        "FocalY,740.500000\nCoef0,0.125000\nCoef1,0.000000\nCoef2,0.000000\n"
                        "Tang0,0.000000\nTang1,-0.062500\nPosX,0.000000\nPosY,0.000000\n"
                        "PosZ,1.500000\nOrient,0,1.000000\nOrient,1,0.000000\n"),
              0u)
        << text;
    // The blocks follow the core's order but are numbered 0, 2, 1: bit 31 of the serial gives 2
    // and bit 30 gives 1.
    EXPECT_NE(text.find("Orient,8,1.000000\n\nImager,2\nPrinX,321.500000\n"), std::string::npos)
        << "b: serial bit 31, after the empty line closing a's block";
    EXPECT_NE(text.find("\n\nImager,1\nPrinX,322.500000\n"), std::string::npos) << "c: serial bit 30";
    EXPECT_EQ(text.find("PrinX,300.000000"), std::string::npos) << "no block for the other camera";
    // A block has 1 imager line, 4 for principal point and focal lengths, 3 coefficients, 2
    // tangential terms, 3 positions, 9 orientation values and an empty line: 23, so 69 for three
    // imagers.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * 23) << "23 lines a block";
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    // Overwrites the calibrations in memory, so the values checked below can only come from the
    // load.
    for (int i = 0; i < 3; ++i) imagers[i]->SetCalibration(Lens(100, 9.0f));
    other->SetCalibration(Lens(111, 9.0f));
    ASSERT_TRUE(core->LoadCalibrationFromCameraBar(imagers[0]));
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(Cx(i), 320.5 + i) << i;
        EXPECT_FLOAT_EQ(imagers[i]->Calibration().position[0], 0.25f * i) << i;
    }
    EXPECT_DOUBLE_EQ(other->Calibration().cx, 300) << "it was saved with the bar's cameras";
}

// After a rescan the frame worker applies the core's calibration snapshot to
// every camera; a calibration just loaded from the bar must survive that.
TEST_F(CameraBarStorage, ALoadedCalibrationOutlivesTheSnapshotAppliedAfterARescan) {
    ASSERT_TRUE(core->SaveCalibrationToCameraBar(imagers[0]));
    for (int i = 0; i < 3; ++i) imagers[i]->SetCalibration(Lens(100, 9.0f));
    // The snapshot is taken while cx is 100. Unless the load also brings the snapshot up to date,
    // applying it afterwards would put 100 back.
    core->SaveCalibrationSnapshot();
    ASSERT_TRUE(core->LoadCalibrationFromCameraBar(imagers[0]));
    core->ApplyCalibrationData(core->CalibrationSnapshot(), false);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(Cx(i), 320.5 + i) << i;
}

TEST_F(CameraBarStorage, ARawCalibrationIsLoadedAndBothFilesAreWrittenBack) {
    // The raw form: the block is the calibration record itself, with no
    // "calibration.txt".
    ASSERT_TRUE(core->SaveCalibrationToCameraBar(imagers[0]));
    const std::string record = bar.Stored("calibration.cal");
    bar.input.StoreRecord(Bytes(record.begin(), record.end()));
    ASSERT_EQ(bar.Stored("calibration.txt"), "");
    for (int i = 0; i < 3; ++i) imagers[i]->SetCalibration(Lens(100, 9.0f));

    ASSERT_TRUE(core->LoadCalibrationFromCameraBar(imagers[2]));
    EXPECT_DOUBLE_EQ(Cx(0), 320.5);
    EXPECT_DOUBLE_EQ(Cx(2), 322.5);
    // The raw block held no separate files, so finding both here shows that the load wrote them.
    EXPECT_EQ(bar.Stored("calibration.cal").substr(0, 2), "\xFF\x88");
    EXPECT_EQ(bar.Stored("calibration.txt").find("Imager,0\nPrinX,320.500000\n"), 0u);
}

TEST_F(CameraBarStorage, AnUnreadableCalibrationIsTriedEightTimesAndChangesNothing) {
    // The first two bytes match those of a real record, so the data passes for one at its start
    // and fails only further in.
    Bytes damaged(400, 0x5A);
    damaged[0] = 0xFF;
    damaged[1] = 0x88;
    bar.input.StoreRecord(damaged);
    const int readsBefore = bar.input.ChunkReads();
    EXPECT_FALSE(core->LoadCalibrationFromCameraBar(imagers[0]));
    // One read takes four chunks, so eight attempts make 32 chunk reads.
    EXPECT_EQ(bar.input.ChunkReads() - readsBefore, 8 * 4) << "eight reads of 8 + 400 bytes";
    EXPECT_EQ(bar.input.ChunkWrites(), 0);
    EXPECT_DOUBLE_EQ(Cx(0), 320.5);
}

TEST_F(CameraBarStorage, SavingKeepsTheBlockingMasksOfTheGroup) {
    std::vector<std::vector<unsigned char>> before;
    for (TrackerCamera* camera : imagers) {
        CameraLibrary::Camera* device = camera->Device();
        const int size = device->BlockingMaskWidth() * device->BlockingMaskHeight();
        ASSERT_GT(size, 0);
        device->SetBlockingRect(30, 30, 90, 60);
        before.emplace_back(size);
        device->GetBlockingMask(before.back().data(), size);
        // Makes sure that the rectangle really blocked something; otherwise two empty masks would
        // compare equal and prove nothing.
        ASSERT_GT(std::count(before.back().begin(), before.back().end(), 1), 0);
    }
    ASSERT_TRUE(core->SaveCalibrationToCameraBar(imagers[0]));
    int i = 0;
    for (TrackerCamera* camera : imagers) {
        std::vector<unsigned char> after(before[i].size());
        camera->Device()->GetBlockingMask(after.data(), static_cast<int>(after.size()));
        // The index moves on only here, after the buffer above was sized from the same entry.
        // GoogleTest evaluates the argument once.
        EXPECT_EQ(after, before[i++]) << camera->Device()->Name();
    }
}

TEST_F(CameraBarStorage, NothingIsWrittenWhenTheStorageCannotBeRead) {
    bar.input.SetSilent(true);
    // Replaces the generous limit of 5000 set by Bar, since a silent input makes a read wait until
    // its limit runs out.
    bar.barDevice->SetStorageChunkTimeLimit(200);
    EXPECT_FALSE(core->SaveCalibrationToCameraBar(imagers[0]));
    EXPECT_EQ(bar.input.ChunkWrites(), 0);
}

// ---- the device rescan ----

// A stored record in raw form that puts cx = 500 + imager index into each of
// the bar's imagers.
Bytes StoredRecordFor(const std::vector<CameraLibrary::Camera*>& imagers) {
    auto data = std::make_unique<cCalibrationData>();
    data->cameraCount.Set(static_cast<int>(imagers.size()));
    data->groupCount.Set(0);
    for (size_t i = 0; i < imagers.size(); ++i) {
        cCameraRecord& r = data->Camera(static_cast<int>(i));
        r.serialNumber.Set(imagers[i]->Serial());
        r.hardwareRevision.Set(imagers[i]->Revision());
        // Form 1 stores plain lens values and not a calibrated camera model, so setting the
        // principal point is enough to recognise the record later.
        r.calibrationForm.Set(1);
        r.principalPointX.Set(500.0 + imagers[i]->ImagerIndex());
        r.maskRectangleCount.Set(0);
    }
    Core::cSerializer record;
    data->Write(record);
    Bytes bytes(static_cast<size_t>(record.Size()));
    record.ReadBytes(bytes.data(), record.Size());
    return bytes;
}

struct RescanCase {
    const char* name;
    bool threeImagers;
    bool otherCamera;
    bool loads;
};

class CameraBarRescan : public ::testing::TestWithParam<RescanCase> {};

// The rescan loads a bar's calibration once all its imagers, and no other
// camera, are present.
TEST_P(CameraBarRescan, LoadsTheStoredCalibrationOfACompleteBar) {
    const RescanCase& c = GetParam();
    Bar bar(c.threeImagers);
    // The record is in place before the core first looks for devices, so a single rescan can load
    // it.
    bar.input.StoreRecord(StoredRecordFor(bar.devices));
    CameraLibrary::CameraManager cameras{{}};
    for (CameraLibrary::Camera* device : bar.devices) ASSERT_TRUE(cameras.AddCamera(device));
    {
        // This scope ends the core's life before the manager and the bar go.
        std::unique_ptr<cAppCore> core(new cAppCore());
        // The extra camera joins before the rescan, so the core already holds it when the bar is
        // found.
        if (c.otherCamera) core->AddCameraDevice(new TarvexTest::AppTestCamera(4242, 11, true, 640, 480), true);
        core->UpdateConnectedDevices();
        ASSERT_EQ(core->CameraCount(), static_cast<int>(bar.devices.size()) + (c.otherCamera ? 1 : 0));
        for (CameraLibrary::Camera* device : bar.devices) {
            TrackerCamera* imager = core->CameraByID(device->UID());
            ASSERT_NE(imager, nullptr);
            // Compares a yes-or-no result with the expected one: where nothing should load, cx
            // must differ from 500 plus the imager index.
            EXPECT_EQ(imager->Calibration().cx == 500.0 + device->ImagerIndex(), c.loads) << device->Name();
        }
        // If another camera is present, the storage must not even be read.
        EXPECT_EQ(bar.input.ChunkReads() > 0, c.loads);
        bar.input.SetFailed(true);
    }
}

// The columns are the name, three imagers or two, another camera present, and whether the
// calibration is expected to load.
const RescanCase kRescanCases[] = {
    {"ThreeImagerBar", true, false, true},
    {"TwoImagerBar", false, false, true},
    {"ThreeImagerBarAndAnotherCamera", true, true, false},
    {"TwoImagerBarAndAnotherCamera", false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Bars, CameraBarRescan, ::testing::ValuesIn(kRescanCases),
                         [](const ::testing::TestParamInfo<RescanCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // use only letters and digits.
                             return std::string(info.param.name);
                         });

}  // namespace
