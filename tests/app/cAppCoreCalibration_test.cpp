#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/cBlockControlMask.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// A test camera with an object mask of 8-pixel blocks that sends nowhere.
class MaskedTestCamera : public TarvexTest::AppTestCamera {
public:
    MaskedTestCamera(int serial, int width, int height) : AppTestCamera(serial, 11, true, width, height) {
        SetMask(new CameraLibrary::cBlockControlMask(nullptr, width, height, 8));
    }
};

class CalibrationTest : public ::testing::Test {
protected:
    CameraLibrary::CameraManager cameras{{}};

    static TrackerCamera* Add(cAppCore& core, int serial, int width = 1280) {
        return core.AddCameraDevice(new TarvexTest::AppTestCamera(serial, 11, true, width, 1024), true);
    }
    // Two cameras, one with a calibrated camera model and one with plain values.
    static void Calibrate(cAppCore& core) {
        TrackerCamera* a = Add(core, 11);
        TrackerCamera* b = Add(core, 12);
        CameraCalibration values = b->Calibration();
        values.fx = 900;
        values.fy = 905;
        values.cx = 630;
        values.cy = 500;
        values.k[0] = -0.1;
        values.position[0] = 2.0f;
        values.position[2] = -1.0f;
        b->SetCalibration(values);
        Core::CameraModel model;
        model.width = 1280;
        model.height = 1024;
        model.lensCoefficient = 1.0f;
        const float m[9] = {-1100, 0, 0, 0, -1080, 0, -640, -512, -1};
        for (int i = 0; i < 9; ++i) model.cameraMatrix[i] = m[i];
        model.rotation[0] = model.rotation[4] = model.rotation[8] = 1.0f;
        model.position[1] = 2.5f;
        a->SetCameraModel(model);
        a->Device()->SetExposure(33);
        SyncGroupSettings settings = a->Group()->GetSettings();
        settings.residual = 6.0;
        settings.minimumRays = 3;
        a->Group()->ApplySettings(settings);
    }
    static TrackerCamera* AddMasked(cAppCore& core, int serial) {
        return core.AddCameraDevice(new MaskedTestCamera(serial, 1280, 1024), true);
    }
    static std::vector<unsigned char> Bytes(cCalibrationData& data) {
        Core::cSerializer stream(1024);
        data.Write(stream);
        std::vector<unsigned char> bytes(stream.Size());
        stream.Rewind();
        for (unsigned char& byte : bytes) byte = stream.ReadByte();
        return bytes;
    }
};

// An Ethernet test camera that takes part in the camera manager's numbering.
class NumberedTestCamera : public TarvexTest::AppTestCamera {
public:
    explicit NumberedTestCamera(int serial) : AppTestCamera(serial, 11, true) {}
    bool UsesCameraIDOrder() override { return true; }
    void SetCameraID(int id) override { cameraID = id; }
};

// The cameras are numbered by serial when they arrive; ordering them by their
// angle about the vertical axis (after a calibration, a project or a take's
// calibration) moves only the cameras a calibration placed: the others stand
// where the core put them when they were found (in a row along x, in the
// order they were found, which is no order for the user) and keep the order
// of their numbers, after the placed ones.
TEST_F(CalibrationTest, OrderingByAngleMovesOnlyTheCamerasACalibrationPlaced) {
    std::unique_ptr<cAppCore> core(new cAppCore());
    std::map<int, TrackerCamera*> bySerial;
    for (int serial : {13, 10, 12, 11}) {
        auto* device = new NumberedTestCamera(serial);
        ASSERT_TRUE(cameras.AddCamera(device));
        device->AddRef();  // the core's reference; the manager keeps its own
        bySerial[serial] = core->AddCameraDevice(device, true);
    }
    const auto numbers = [&] {
        std::vector<int> out;
        for (const auto& [serial, camera] : bySerial) out.push_back(camera->Device()->CameraID());
        return out;
    };
    ASSERT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4}));
    core->RenumberCamerasByAngle();
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4})) << "no camera is calibrated: nothing moves";

    // Calibrated cameras go by angle, ascending: 12 (-90), 10 (0), 13 (90);
    // 11, which no calibration placed, comes after them.
    const std::map<int, std::pair<float, float>> places = {{12, {-1.0f, 0.0f}}, {10, {0.0f, 1.0f}},
                                                           {13, {1.0f, 0.0f}}};
    for (const auto& [serial, xz] : places) {
        CameraCalibration values = bySerial[serial]->Calibration();
        values.position[0] = xz.first;
        values.position[2] = xz.second;
        values.orientation[0] = values.orientation[8] = -1.0f;
        bySerial[serial]->SetCalibration(values);
    }
    core->RenumberCamerasByAngle();
    EXPECT_EQ(numbers(), (std::vector<int>{2, 4, 1, 3}));
    core->RenumberCamerasByAngle();
    EXPECT_EQ(numbers(), (std::vector<int>{2, 4, 1, 3})) << "ordering again changes nothing";
    core.reset();
}

TEST_F(CalibrationTest, WrittenDataAppliedToAFreshCoreGivesTheSameRecords) {
    cCalibrationData written;
    {
        std::unique_ptr<cAppCore> core(new cAppCore());
        Calibrate(*core);
        core->WriteCalibrationData(written);
        EXPECT_EQ(written.Camera(0).calibrationForm.Get(), 0);  // a calibrated model
        EXPECT_EQ(written.Camera(1).calibrationForm.Get(), 1);  // values
    }
    std::unique_ptr<cAppCore> fresh(new cAppCore());
    Add(*fresh, 11);
    Add(*fresh, 12);
    fresh->ApplyCalibrationData(written, false);
    cCalibrationData rewritten;
    fresh->WriteCalibrationData(rewritten);
    EXPECT_EQ(Bytes(rewritten), Bytes(written));
    EXPECT_EQ(fresh->CameraBySerial(11)->Device()->Exposure(), 33);
    EXPECT_DOUBLE_EQ(fresh->CameraGroupAt(0)->GetSettings().residual, 6.0);
}

// A mask made by "Block Visible Markers" goes into the record, through its
// stored form, and onto the same camera of a fresh core, which sends it.
TEST_F(CalibrationTest, BlockingMasksAreWrittenAndAppliedAgain) {
    const int columns = 1280 / 8, rows = 1024 / 8;
    std::vector<unsigned char> blocks(static_cast<std::size_t>(columns) * rows, 0);
    for (int row = 10; row < 14; ++row)
        for (int column = 30; column < 37; ++column) blocks[row * columns + column] = 0xFF;
    blocks[(rows - 1) * columns + columns - 1] = 0xFF;
    auto maskBits = [&](TrackerCamera& camera) {
        std::vector<unsigned char> bits(blocks.size());
        camera.Device()->GetBlockingMask(bits.data(), static_cast<int>(bits.size()));
        return bits;
    };
    // Which block centres the camera's object filter blocks: what was sent.
    auto blockedCentres = [&](TrackerCamera& camera) {
        std::vector<bool> blocked;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                blocked.push_back(camera.Device()->IsMaskBlocked(column * 8 + 4, row * 8 + 4));
        return blocked;
    };

    std::vector<unsigned char> writtenBits;
    std::vector<bool> writtenCentres;
    std::vector<unsigned char> stored;
    {
        std::unique_ptr<cAppCore> core(new cAppCore());
        TrackerCamera* masked = AddMasked(*core, 11);
        Add(*core, 12);  // no mask: its record holds none
        masked->Device()->SetBlockingMask(blocks.data(), static_cast<int>(blocks.size()));
        masked->Device()->UpdateBlockingMask();
        writtenBits = maskBits(*masked);
        writtenCentres = blockedCentres(*masked);
        ASSERT_NE(std::count(writtenCentres.begin(), writtenCentres.end(), true), 0);
        cCalibrationData written;
        core->WriteCalibrationData(written);
        EXPECT_TRUE(written.Camera(0).maskImage.IsSet());
        EXPECT_EQ(written.Camera(0).maskImage.Width(), columns);
        EXPECT_EQ(written.Camera(0).maskImage.Height(), rows);
        EXPECT_EQ(written.Camera(0).maskImage.BlockWidth(), 8);
        EXPECT_FALSE(written.Camera(1).maskImage.IsSet());
        stored = Bytes(written);
    }
    cCalibrationData read;
    {
        Core::cSerializer stream(1024);
        stream.WriteBytes(stored.data(), static_cast<int>(stored.size()));
        stream.Rewind();
        ASSERT_TRUE(read.Read(stream));
    }
    std::unique_ptr<cAppCore> fresh(new cAppCore());
    TrackerCamera* masked = AddMasked(*fresh, 11);
    Add(*fresh, 12);
    fresh->ApplyCalibrationData(read, false);
    EXPECT_EQ(maskBits(*masked), writtenBits);
    EXPECT_EQ(blockedCentres(*masked), writtenCentres);
    // Written again, the record holds the same mask.
    cCalibrationData rewritten;
    fresh->WriteCalibrationData(rewritten);
    EXPECT_EQ(Bytes(rewritten), stored);
}

TEST_F(CalibrationTest, OutOfRangeCountsChangeNothingAndMoreGroupsAreAdded) {
    std::unique_ptr<cAppCore> core(new cAppCore());
    cCalibrationData data;
    data.cameraCount.Set(0);
    data.groupCount.Set(3);
    core->ApplyCalibrationData(data, false);
    EXPECT_EQ(core->CameraGroupCount(), 2);
    data.cameraCount.Set(1);
    data.groupCount.Set(17);
    core->ApplyCalibrationData(data, false);
    EXPECT_EQ(core->CameraGroupCount(), 2);

    std::unique_ptr<cAppCore> source(new cAppCore());
    source->AddCameraGroup(nullptr);
    cCalibrationData three;
    source->WriteCalibrationData(three);
    three.cameraCount.Set(1);
    three.Camera(0).serialNumber.Set(4242);  // a camera that is not connected
    core->ApplyCalibrationData(three, false);
    EXPECT_EQ(core->CameraGroupCount(), 3);
    EXPECT_EQ(core->CameraCount(), 0);
}

TEST_F(CalibrationTest, ResolutionMismatchFailsAndLeavesTheSnapshot) {
    cCalibrationData written;
    {
        std::unique_ptr<cAppCore> core(new cAppCore());
        Calibrate(*core);
        core->WriteCalibrationData(written);
    }
    std::unique_ptr<cAppCore> core(new cAppCore());
    Add(*core, 11, 640);  // the same serial, another imager
    Add(*core, 12);
    core->SaveCalibrationSnapshot();
    const std::vector<unsigned char> before = Bytes(core->CalibrationSnapshot());
    try {
        core->ApplyCalibrationData(written, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Camera device physical resolution mismatch");
    }
    EXPECT_EQ(Bytes(core->CalibrationSnapshot()), before);
}

// A record refused after the first camera's (its imager, a group that is not
// there) leaves every camera and the groups as they were.
TEST_F(CalibrationTest, ARefusedRecordChangesNoCameraAndNoGroup) {
    cCalibrationData written;
    {
        std::unique_ptr<cAppCore> core(new cAppCore());
        Calibrate(*core);
        core->AddCameraGroup(nullptr);
        core->WriteCalibrationData(written);
    }
    ASSERT_EQ(written.groupCount.Get(), 3);
    struct Case {
        const char* name;
        int secondWidth;
        int secondGroup;
        const char* text;
    };
    const Case cases[] = {
        {"the second camera's imager differs", 640, 0, "Camera device physical resolution mismatch"},
        {"the second camera's group is beyond the data's", 1280, 5,
         "Unable to move camera to sync group (sync group out of range)"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<cAppCore> core(new cAppCore());
        TrackerCamera* a = Add(*core, 11);
        Add(*core, 12, c.secondWidth);
        a->Device()->SetExposure(77);
        written.Camera(1).cameraGroupIndex.Set(c.secondGroup);
        cCalibrationData before;
        core->WriteCalibrationData(before);
        try {
            core->ApplyCalibrationData(written, false);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.text) << c.name;
        }
        cCalibrationData after;
        core->WriteCalibrationData(after);
        EXPECT_EQ(Bytes(after), Bytes(before)) << c.name;
        EXPECT_EQ(core->CameraGroupCount(), 2) << c.name;
        EXPECT_EQ(a->Device()->Exposure(), 77) << c.name;
    }
}

TEST_F(CalibrationTest, CalibrationOnlyKeepsSettingsButTakesThePose) {
    cCalibrationData written;
    {
        std::unique_ptr<cAppCore> core(new cAppCore());
        Calibrate(*core);
        core->WriteCalibrationData(written);
    }
    std::unique_ptr<cAppCore> core(new cAppCore());
    TrackerCamera* a = Add(*core, 11);
    a->Device()->SetExposure(77);
    core->ApplyCalibrationData(written, true);
    EXPECT_EQ(a->Device()->Exposure(), 77);
    EXPECT_FLOAT_EQ(a->Calibration().position[1], 2.5f);
}

TEST_F(CalibrationTest, TakeDataGivesVirtualCamerasForMissingOnes) {
    cCalibrationData written;
    {
        std::unique_ptr<cAppCore> core(new cAppCore());
        Calibrate(*core);
        core->WriteCalibrationData(written);
    }
    // Offline cameras of revision 11 have the 832 x 832 imager of that model.
    for (int i = 0; i < 2; ++i) {
        written.Camera(i).imageWidth.Set(832);
        written.Camera(i).imageHeight.Set(832);
    }
    std::unique_ptr<cAppCore> core(new cAppCore());
    core->ApplyTakeCalibrationData(written);
    // Virtual cameras need a revision the camera library can build offline.
    if (core->CameraCount() == 0) GTEST_SKIP() << "no offline camera of revision 11 in this build";
    EXPECT_EQ(core->CameraCount(), 2);
    EXPECT_NE(core->CameraBySerial(12), nullptr);
}

}  // namespace
