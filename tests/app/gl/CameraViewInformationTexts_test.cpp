// The camera views' information texts as lines, without drawing: the
// top-right block of settings, the bottom-left block of sync and device
// figures and the health events.

#include "app/gl/CameraViewOverlays.h"

#include "camera/CameraManager.h"
#include "camera/HealthMonitor.h"
#include "tests/app/AppTestCameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Label and value are joined into a single string, so one comparison covers both. A separator line
// has neither and is expected as an empty text.
struct Expected {
    std::string text;  // label, then " = value" when there is one
    float r, g, b;
    float scale;
};

// Holds just what differs between the cases. The stamp, the spread, the versions and the packet
// figures are fixed in the test body, which is why their texts recur unchanged in the expected
// lines.
struct StatusCase {
    const char* name;
    int syncState;
    double frameTime;
    bool networkLink;
    int revision;
    std::vector<Expected> lines;  // the bottom one first
};

class StatusLinesTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLinesTest, FromTheBottomUp) {
    const StatusCase& c = GetParam();
    cCameraStatusFigures figures;
    // Seconds, shown with three decimals, so 12.3456 reads 12.346s.
    figures.frameStamp = 12.3456;
    // Also seconds, but shown in milliseconds: 0.00125 becomes 1.25ms. The frame time follows in
    // brackets, 0.0005 as +0.500ms and zero as 0.000ms without a plus sign.
    figures.frameSpread = 0.00125;
    figures.frameTime = c.frameTime;
    figures.syncState = c.syncState;
    figures.networkLink = c.networkLink;
    figures.revision = c.revision;
    // The 250 shows that the version bytes are printed as unsigned numbers; read as a signed char
    // it would come out as -6.
    const unsigned char logic[4] = {1, 2, 3, 4}, firmware[4] = {5, 6, 7, 250};
    std::copy(logic, logic + 4, figures.logicVersion);
    std::copy(firmware, firmware + 4, figures.firmwareVersion);
    const unsigned char bootloader[4] = {9, 0, 1, 2};
    std::copy(bootloader, bootloader + 4, figures.bootloaderVersion);
    // The counts are shown as they are, the data rates divided by 1000: 2500000 reads 2500.000
    // KB/sec. In these cases the network camera alone lists them.
    figures.packets = {1200, 7, 150, 3, 2500000.0f, 1234.5f};
    const std::vector<cCameraInfoLine> lines = CameraStatusLines(figures);
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string text = lines[i].value.empty() ? lines[i].label : lines[i].label + " = " + lines[i].value;
        EXPECT_EQ(text, c.lines[i].text) << "line " << i;
        EXPECT_FLOAT_EQ(lines[i].r, c.lines[i].r) << "line " << i;
        EXPECT_FLOAT_EQ(lines[i].g, c.lines[i].g) << "line " << i;
        EXPECT_FLOAT_EQ(lines[i].b, c.lines[i].b) << "line " << i;
        EXPECT_FLOAT_EQ(lines[i].scale, c.lines[i].scale) << "line " << i;
    }
    // The versions' values line up in one column, wider on a network link.
    for (const cCameraInfoLine& line : lines)
        if (!line.value.empty()) { EXPECT_FLOAT_EQ(line.valueOffset, c.networkLink ? 0.28125f : 0.234375f); }
}

// The expected lines that several cases share. For the stamp and the spread, the error variant
// keeps the text and changes the colour from light blue to red.
const Expected kStamp{"Frame Stamp : 12.346s", 0.75f, 0.75f, 1, 1};
const Expected kStampError{"Frame Stamp : 12.346s", 1, 0.3f, 0.3f, 1};
const Expected kSpreadAhead{"Frame Spread: 1.25ms (+0.500ms)", 0.75f, 0.75f, 1, 1};
const Expected kSpreadFirst{"Frame Spread: 1.25ms (0.000ms)", 0.75f, 0.75f, 1, 1};
const Expected kSpreadError{"Frame Spread: 1.25ms (+0.500ms)", 1, 0.3f, 0.3f, 1};
const Expected kHardware{"Sync: Hardware", 0.75f, 0.75f, 1, 1};
const Expected kNone{"Sync: None", 1, 0.3f, 0.3f, 1};
const Expected kError{"Sync: Error", 1, 0.3f, 0.3f, 1};

// Sync state 2 is expected as hardware, 1 as an error and 0 as none. Having no sync turns its own
// line red but leaves stamp and spread blue. A bus camera shows versions at revision 21 and not at
// 11, whereas the network camera shows them at 11 too. The case names become part of the test
// names, so they have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cameras, StatusLinesTest,
    ::testing::Values(
        // A camera of an older revision on a bus shows no versions.
        StatusCase{"HardwareSyncOldUsbCamera", 2, 0.0005, false, 11, {kStamp, kSpreadAhead, kHardware}},
        StatusCase{"NoSyncFirstFrameOfItsGroup", 0, 0.0, false, 11, {kStamp, kSpreadFirst, kNone}},
        // A sync error turns the stamp and spread red too.
        StatusCase{"SyncError", 1, 0.0005, false, 11, {kStampError, kSpreadError, kError}},
        StatusCase{"NewerUsbCameraShowsItsVersions",
                   2,
                   0.0005,
                   false,
                   21,
                   {kStamp, kSpreadAhead, kHardware, {"", 0.9f, 0.9f, 1, 1},
                    {"Logic Version = 1.2.3.4", 0.9f, 0.9f, 1, 1},
                    {"Firmware Version = 5.6.7.250", 0.9f, 0.9f, 1, 1}}},
        StatusCase{"NetworkCameraShowsItsVersionsSmaller",
                   2,
                   0.0005,
                   true,
                   11,
                   {kStamp, kSpreadAhead, kHardware, {"", 0.9f, 0.9f, 1, 0.65f},
                    {"Out Of Band Data: = 1.234 KB/sec", 0.9f, 0.9f, 1, 0.65f},
                    {"Bad Data: = 1.234 KB/sec", 0.9f, 0.9f, 1, 0.65f},
                    {"Good Data: = 2500.000 KB/sec", 0.9f, 0.9f, 1, 0.65f},
                    {"Aggregation Failures: = 3", 0.9f, 0.9f, 1, 0.65f},
                    {"Aggregation Successes: = 150", 0.9f, 0.9f, 1, 0.65f},
                    {"Packets Rejected: = 7", 0.9f, 0.9f, 1, 0.65f},
                    {"Packets Accepted = 1200", 0.9f, 0.9f, 1, 0.65f}, {"", 0.9f, 0.9f, 1, 0.65f},
                    {"Logic Version = 1.2.3.4", 0.9f, 0.9f, 1, 0.65f},
                    {"Firmware Version = 5.6.7.250", 0.9f, 0.9f, 1, 0.65f},
                    {"Bootloader Version = 9.0.1.2", 0.9f, 0.9f, 1, 0.65f}}}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// A camera that reports what the test gives it.
class ReportingCamera : public TarvexTest::AppTestCamera {
public:
    ReportingCamera(bool ethernet) : AppTestCamera(7, 11, ethernet, 640, 480) {}
    bool HasTemperature() override { return temperature.has_value(); }
    float Temperature() override { return temperature.value_or(0.0f); }
    bool HasFan() override { return fanSpeed.has_value(); }
    float FanSpeed() override { return fanSpeed.value_or(0.0f); }
    bool IsPoEPlus() override { return poePlus; }
    // An unset value stands for a camera without that sensor: the matching Has method then returns
    // false. A fan speed of 0 is something else, a fan that exists and stands still.
    std::optional<float> temperature, fanSpeed;
    bool poePlus = false;
};

struct SettingCase {
    const char* name;
    bool ethernet, automaticExposure, poePlus;
    std::optional<float> temperature, fanSpeed;
    std::vector<std::string> tail;  // the lines after "Frame Rate"
};

class SettingLinesTest : public ::testing::TestWithParam<SettingCase> {};

// The block reads top down; an empty line parts the camera's own readings
// from its settings, and a stopped fan shows no line.
TEST_P(SettingLinesTest, SettingsThenWhatTheCameraReports) {
    const SettingCase& c = GetParam();
    ReportingCamera device(c.ethernet);
    device.SetAECFlag(c.automaticExposure);
    device.temperature = c.temperature;
    device.fanSpeed = c.fanSpeed;
    device.poePlus = c.poePlus;
    // Exposure and frame rate are taken from the device, so the test does not depend on the
    // camera's defaults. Threshold and intensity are the 200 and 15 passed to CameraSettingLines
    // below.
    std::vector<std::string> expected = {
        c.automaticExposure ? "Automatic Exposure" : "Exposure = " + std::to_string(device.Exposure()),
        "Threshold = 200", "Intensity = 15", "Frame Rate = " + std::to_string(device.FrameRate())};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    std::vector<std::string> texts;
    for (const cCameraInfoLine& line : CameraSettingLines(device, 200, 15)) {
        texts.push_back(line.value.empty() ? line.label : line.label + " = " + line.value);
        EXPECT_FLOAT_EQ(line.r, 0.75f);
        EXPECT_FLOAT_EQ(line.b, 1.0f);
    }
    EXPECT_EQ(texts, expected);
}

// The empty line appears with a temperature or a running fan; a link status by itself, as on the
// PoE+ camera, gets none. The cameras that are not on Ethernet have no link status line at all.
INSTANTIATE_TEST_SUITE_P(
    Cameras, SettingLinesTest,
    ::testing::Values(SettingCase{"UsbCameraReportingNothing", false, false, false, {}, {}, {}},
                      SettingCase{"NetworkCameraOnPoEPlus", true, true, true, {}, {}, {"Link Status = PoE+"}},
                      SettingCase{"TemperatureAndAStoppedFan",
                                  true,
                                  false,
                                  false,
                                  41.25f,
                                  0.0f,
                                  {"", "Temperature = 41.250", "Link Status = PoE"}},
                      SettingCase{"FanOnly", false, false, false, {}, 1200.5f, {"", "Fan Speed = 1200.500"}}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

// Active events only, the camera's before the synchroniser's; an event
// reported twice or more carries its count.
TEST(HealthEventLines, CameraEventsThenSynchroniserEventsWithTheirCounts) {
    // Declared first, so it is there before the first report and is destroyed after both monitors.
    CameraLibrary::CameraManager clock{{}};  // the events' time base
    CameraLibrary::HealthMonitor camera, sync;
    for (int i = 0; i < 5; ++i) camera.Report(CameraLibrary::kHealthDroppedFrame, 60, "Dropped Frame");
    camera.Report(CameraLibrary::kHealthInvalidPacket, 60, "Invalid Packet");
    camera.Report(CameraLibrary::kHealthHeaderCRCFail, 0, "Header CRC Fail");  // held no time: over
    sync.Report(CameraLibrary::kHealthPartialFrameGroup, 60, "Partial Frame Group Delivered");
    sync.Report(CameraLibrary::kHealthPartialFrameGroup, 60, "Partial Frame Group Delivered");
    // Five reports of one event make one line with the count 5, and an event reported once has no
    // count. The lines do not follow the order of the reports: Invalid Packet came after Dropped
    // Frame.
    EXPECT_EQ(HealthEventLines(camera, &sync),
              (std::vector<std::string>{"Invalid Packet", "(5) Dropped Frame", "(2) Partial Frame Group Delivered"}));
    EXPECT_EQ(HealthEventLines(camera, nullptr), (std::vector<std::string>{"Invalid Packet", "(5) Dropped Frame"}));
}

}  // namespace
