/*
 * Checks the model behind the synchronization pane, from a device's capabilities to the settings
 * record handed to the camera manager. Rebuild turns a capability record and the current settings
 * into two grids, Custom and Glasses; a test then changes a row's value and calls OnValueChanged,
 * which limits the value and updates the rows that depend on it. RecordFor reads the grids back
 * into a record for one mode, and Apply sends such a record on or refuses with a message. The
 * Apply tests need the core and a camera manager, most others just a model. The rest covers the
 * texts for rates and device names.
 */
#include "modules/synchronization/cSynchronizationModel.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cModuleInterface.h"
#include "camera/CameraManager.h"
#include "modules/synchronization/cModuleSynchronization.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using CameraLibrary::SyncSettings;
using CameraLibrary::SyncStatus;
using Model = cSynchronizationModel;

const TarvexTest::AppTestEnvironment kEnvironment;

// A hub-like device: one output, global offset, sources 0, 2 and 7, triggers
// 2 to 6, pulse types 0 to 3, polarity, adjustable internal frequency, glasses
// type and video frame rate, wired sync.
SyncStatus OneOutputDevice() {
    // Only what the device offers is set; everything else keeps the defaults of SyncStatus.
    SyncStatus s;
    s.DevicePresent = 1;
    s.Flag1 = 1;
    s.Flag3 = 1;
    s.SyncOutputCount = 1;
    s.OffsetIsGlobal = 1;
    for (int v : {0, 2, 7}) s.InputSourceOffered[v] = 1;
    for (int v = 2; v <= 6; ++v) s.InputTriggerOffered[v] = 1;
    for (int v = 0; v <= 3; ++v) s.OutputPulseTypeOffered[v] = 1;
    s.Flag54 = 1;
    s.WiredSyncOffered = 1;
    s.Flag56 = 1;
    return s;
}

// A full synchronisation device: stereo source, two outputs, offset per input,
// sources 0, 1 and 8 to 12, triggers 2 to 4, pulse types 2 to 12, polarity,
// record triggering, input monitor, divider to 256, input multiplier.
SyncStatus FullDevice() {
    SyncStatus s;
    s.DevicePresent = 1;
    s.Flag2 = 1;
    s.SyncOutputCount = 2;
    // With an offset per input the offset row belongs to "Sync Input" instead of "Synchronization
    // Control".
    s.OffsetIsGlobal = 0;
    for (int v : {0, 1, 8, 9, 10, 11, 12}) s.InputSourceOffered[v] = 1;
    for (int v : {2, 3, 4}) s.InputTriggerOffered[v] = 1;
    for (int v = 2; v <= 12; ++v) s.OutputPulseTypeOffered[v] = 1;
    s.Flag54 = 1;
    s.Flag56 = 0;
    s.Flag57 = 1;
    s.Flag58 = 1;
    s.InputMultiplierOffered = 1;
    s.Flag60 = 1;
    return s;
}

// Flattens a grid into one list in display order: each category, marked when hidden, followed by
// its subcategories as "parent/child". Comparing such lists checks order and visibility as well as
// presence; rows are not included.
std::vector<std::string> Captions(const Model::Grid& grid) {
    std::vector<std::string> captions;
    for (const auto& c : grid.categories) {
        captions.push_back(c.caption + (c.visible ? "" : " (hidden)"));
        for (const auto& sub : c.subCategories) captions.push_back(c.caption + "/" + sub.caption);
    }
    return captions;
}

std::vector<int> OptionValues(const Model::Row* row) {
    std::vector<int> values;
    // A missing row gives an empty list, so the comparison fails with a readable difference
    // instead of a crash.
    if (row)
        for (const auto& o : row->options) values.push_back(o.value);
    return values;
}

struct RowsCase {
    std::string name;
    // A function instead of a record, so the capabilities are built when the test runs and not
    // when the table is set up.
    std::function<SyncStatus()> status;
    bool superUser;
    // Expected captions of the custom grid, in order; the test also reads the third entry to learn
    // what the first output is called.
    std::vector<std::string> custom;
    std::vector<std::string> glasses;
    std::vector<int> sources;
    double dividerMax;
    std::vector<int> pulseTypes;  // output 1, with source 2 chosen
};

class GridRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(GridRows, FollowTheCapabilityRecord) {
    Model model;
    SyncSettings record;
    // Not 0, because the internal source takes pulse type 1 out of the list and the table expects
    // the whole list.
    record.InputSource = 2;
    model.Rebuild(GetParam().status(), record, GetParam().superUser);
    EXPECT_EQ(Captions(model.Custom()), GetParam().custom);
    EXPECT_EQ(Captions(model.Glasses()), GetParam().glasses);
    EXPECT_EQ(OptionValues(model.Custom().Find("Sync Input", "Source")), GetParam().sources);
    const Model::Row* divider = model.Custom().Find("Sync Input", "Input Divider");
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->sliderMax, GetParam().dividerMax);
    // A device with one output names the category "External Sync Output", one with two names them
    // "Output 1" and "Output 2". The size check comes first so that a short list is not read past
    // its end.
    const char* output1 = GetParam().custom.size() > 2 && GetParam().custom[2] == "Output 1" ? "Output 1"
                                                                                              : "External Sync Output";
    EXPECT_EQ(OptionValues(model.Custom().Find(output1, "Pulse Type")), GetParam().pulseTypes);
}

// Without a device the custom grid looks like that of the full device, and only the glasses grid
// says that nothing is connected. The divider goes to 15 on the device with one output and to 256
// otherwise. Super user rights add one glasses category and leave the custom grid alone.
INSTANTIATE_TEST_SUITE_P(
    Devices, GridRows,
    ::testing::Values(
        RowsCase{"NoDeviceFallsBack",
                 [] { return SyncStatus(); },
                 false,
                 {"Synchronization Control (hidden)", "Sync Input", "Output 1", "Output 2", "Record Triggering",
                  "Input Monitor"},
                 {"3D Glasses not active", "3D Glasses not active/Connect Kalvior sync device"},
                 {0, 1, 8, 9, 10, 11, 12},
                 256,
                 {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        RowsCase{"OneOutput",
                 OneOutputDevice,
                 false,
                 {"Synchronization Control", "Sync Input", "External Sync Output"},
                 {"Stereo Settings", "Additional Options"},
                 {0, 2, 7},
                 15,
                 {0, 1, 2, 3}},
        RowsCase{"OneOutputSuperUser",
                 OneOutputDevice,
                 true,
                 {"Synchronization Control", "Sync Input", "External Sync Output"},
                 {"Stereo Settings", "Additional Options", "Advanced User Options"},
                 {0, 2, 7},
                 15,
                 {0, 1, 2, 3}},
        RowsCase{"FullDevice",
                 FullDevice,
                 false,
                 {"Synchronization Control (hidden)", "Sync Input", "Output 1", "Output 2", "Record Triggering",
                  "Input Monitor"},
                 {"Stereo Settings", "Input Monitor"},
                 {0, 1, 8, 9, 10, 11, 12},
                 256,
                 {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}),
    [](const auto& info) { return info.param.name; });

TEST(cSynchronizationModel, CapabilityFlagsOutsideTheRecordsTablesAreNeverRead) {
    // Source 13 and trigger 13 live in the record's spare bytes; values past
    // them are simply not offered.
    SyncStatus s = FullDevice();
    s.Reserved26 = 1;
    s.Reserved34[6] = 1;
    Model model;
    SyncSettings record;
    // Neither 99 nor -3 is a pulse type, so both rows fall back to 4, which this device offers.
    record.Output1PulseType = 99;
    record.Output2PulseType = -3;
    model.Rebuild(s, record, false);
    EXPECT_EQ(model.Custom().Find("Output 1", "Pulse Type")->value, 4);
    EXPECT_EQ(model.Custom().Find("Output 2", "Pulse Type")->value, 4);
    EXPECT_FALSE(model.PulseTypeOffered(0, 13));
    // Type 3 is offered, so this is refused for the output: the indexes start at 0 and the device
    // has two outputs.
    EXPECT_FALSE(model.PulseTypeOffered(2, 3));
    EXPECT_FALSE(model.PulseTypeOffered(0, -1));
}

struct ClampCase {
    std::string name;
    std::string row;
    // Put into the row as if the user had typed it, before the model is told.
    double typed;
    // What the row holds afterwards: the nearest limit for a value out of range, otherwise the
    // typed value.
    double kept;
    // Empty when the value is accepted without a word.
    std::string message;
};

class Clamps : public ::testing::TestWithParam<ClampCase> {};

TEST_P(Clamps, KeepTypedValuesInRangeAndSayWhy) {
    Model model;
    SyncStatus s = OneOutputDevice();
    // Decides which of the two offset rows exists, the global one or the one per input. The
    // frequency cases run with the offset per input.
    s.OffsetIsGlobal = GetParam().row == "Global Sync Offset (us)";
    model.Rebuild(s, SyncSettings(), false);
    Model::Row* row = model.Custom().Find("Synchronization Control", GetParam().row);
    // The row is in one of two categories, depending on the case, so the second is tried when the
    // first does not have it.
    if (row == nullptr) row = model.Custom().Find("Sync Input", GetParam().row);
    ASSERT_NE(row, nullptr);
    row->value = GetParam().typed;
    // Setting the value alone changes nothing else; this call does the limiting, writes the kept
    // value back into the row and returns the message.
    const Model::Message message = model.OnValueChanged(*row);
    EXPECT_EQ(row->value, GetParam().kept);
    EXPECT_EQ(message.text, GetParam().message);
    // The caption is filled only together with a text.
    EXPECT_EQ(message.caption, message.Shown() ? "Synchronization Error" : "");
}

const std::string kFrequencyMessage =
    "Unable to change synchronization settings.  Value out of Range: Valid range for Internal Sync Freq is 8-120Hz.";
// Used for both offset rows, so the offset per input reports its range in the same words.
const std::string kOffsetMessage =
    "Unable to change synchronization settings.  Value out of Range: Valid range for Global Sync Offset is 0-65862.";

// The cases sit right at the limits: 7 becomes 8, 121 becomes 120 and 65863 becomes 65862, while
// 65862 itself is kept without a message.
INSTANTIATE_TEST_SUITE_P(
    Rows, Clamps,
    ::testing::Values(ClampCase{"FrequencyBelow", "Internal Sync Freq (Hz)", 7, 8, kFrequencyMessage},
                      ClampCase{"FrequencyAbove", "Internal Sync Freq (Hz)", 121, 120, kFrequencyMessage},
                      ClampCase{"FrequencyInRange", "Internal Sync Freq (Hz)", 60, 60, ""},
                      ClampCase{"GlobalOffsetAbove", "Global Sync Offset (us)", 65863, 65862, kOffsetMessage},
                      ClampCase{"OffsetBelow", "Sync Offset (us)", -1, 0, kOffsetMessage},
                      ClampCase{"OffsetInRange", "Sync Offset (us)", 65862, 65862, ""}),
    [](const auto& info) { return info.param.name; });

TEST(cSynchronizationModel, InternalSourceHidesTheExternalRowsAndNarrowsThePulseTypes) {
    Model model;
    SyncStatus s = OneOutputDevice();
    s.Flag58 = 1;  // input monitor
    s.Flag60 = 1;  // multiplier
    SyncSettings record;
    record.InputSource = 2;
    record.Output1PulseType = 1;  // "Pass-Through"
    model.Rebuild(s, record, false);
    Model::Row* source = model.Custom().Find("Sync Input", "Source");
    // Reports a missing row as a failure of its own, so a check for "not visible" cannot pass just
    // because the row does not exist.
    auto visible = [&](const char* category, const char* name) {
        const Model::Row* row = model.Custom().Find(category, name);
        EXPECT_NE(row, nullptr) << name;
        return row && row->visible;
    };
    // An external source is chosen, so the rows for handling its signal show and the internal
    // frequency does not.
    EXPECT_TRUE(visible("Sync Input", "Input Divider"));
    EXPECT_FALSE(visible("Synchronization Control", "Internal Sync Freq (Hz)"));
    EXPECT_EQ(model.Custom().Find("External Sync Output", "Pulse Type")->value, 1);

    source->value = 0;
    // Changing the source touches rows in other categories too: the global offset hides, the
    // internal frequency appears and the output's pulse types are listed anew.
    model.OnValueChanged(*source);
    for (const char* name : {"Input Divider", "Input Multiplier", "Final Frame Rate", "Input Trigger"})
        EXPECT_FALSE(visible("Sync Input", name)) << name;
    EXPECT_FALSE(visible("Synchronization Control", "Global Sync Offset (us)"));
    EXPECT_TRUE(visible("Synchronization Control", "Internal Sync Freq (Hz)"));
    const Model::Row* pulse = model.Custom().Find("External Sync Output", "Pulse Type");
    // Type 1, the pass-through, is gone from the list while the source is internal.
    EXPECT_EQ(OptionValues(pulse), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(pulse->value, 4);

    source->value = 7;  // USB sync
    model.OnValueChanged(*source);
    EXPECT_TRUE(visible("Sync Input", "USB Sync-In Control"));
    EXPECT_TRUE(visible("Sync Input", "Input Trigger"));
    // With an external source again, pass-through is back in the list.
    EXPECT_EQ(OptionValues(model.Custom().Find("External Sync Output", "Pulse Type")), (std::vector<int>{0, 1, 2, 3}));
}

TEST(cSynchronizationModel, SoftwareTriggerHidesTheEdgeAndMonitorRowsFollowTheSource) {
    Model model;
    SyncSettings record;
    // The source that belongs to the "Hi-Z" row of the input monitor, as the checks below show.
    record.InputSource = 10;
    model.Rebuild(FullDevice(), record, false);
    Model::Row* trigger = model.Custom().Find("Record Triggering", "Trigger Source");
    // The record leaves the trigger source at its default, which shows up as 13, the software
    // trigger.
    EXPECT_EQ(trigger->value, 13);
    EXPECT_FALSE(model.Custom().Find("Record Triggering", "Trigger Edge")->visible);
    // Any value other than the software trigger would need an edge; 9 is used here to bring that
    // row back.
    trigger->value = 9;
    model.OnValueChanged(*trigger);
    EXPECT_TRUE(model.Custom().Find("Record Triggering", "Trigger Edge")->visible);
    // Only the monitor row of the chosen source is active. These rows stay in the grid and are
    // merely marked inactive.
    for (const char* name : {"SMPTE Time Code In", "Video Genlock In", "Lo-Z", "Isolated", "Reserved"})
        EXPECT_FALSE(model.Custom().Find("Input Monitor", name)->active) << name;
    EXPECT_TRUE(model.Custom().Find("Input Monitor", "Hi-Z")->active);
    // The glasses grid has its own monitor rows, and they follow the same source.
    EXPECT_TRUE(model.Glasses().Find("Input Monitor", "Hi-Z")->active);
    EXPECT_FALSE(model.Glasses().Find("Input Monitor", "Lo-Z")->active);
}

TEST(cSynchronizationModel, FinalFrameRateUsesMultiplierOneWhenTheRowIsAbsent) {
    Model model;
    SyncStatus s = FullDevice();
    s.Flag60 = 0;  // no multiplier row
    SyncSettings record;
    record.InputSource = 9;  // Lo-Z, rate 2
    record.InputTrigger = 2;  // either edge: twice
    record.InputDivider = 4;
    model.Rebuild(s, record, false);
    // Only the entry at index 2 is large, so reading a neighbour by mistake would change the
    // result clearly.
    const float rates[6] = {1, 2, 100, 4, 5, 6};
    // 100 divided by 4 and doubled for both edges is 50, with the missing multiplier counted as 1.
    EXPECT_DOUBLE_EQ(model.FinalFrameRate(rates), 1.0 / 4.0 * 2.0 * 100.0);
    // The record itself gets 0 for the missing row; the 1 is used only in the calculation.
    EXPECT_EQ(model.RecordFor(1, 55, 100).InputMultiplier, 0);
}

// The records "Apply" hands to the camera manager, per mode.
TEST(cSynchronizationModel, RecordsPerModeCarryTheGridsValues) {
    Model model;
    SyncSettings record;
    record.InputSource = 11;
    record.InputTrigger = 4;
    record.InputDivider = 3;
    record.InputMultiplier = 2;
    record.SyncOffset = 250;
    record.Output1PulseType = 5;
    record.Output1Polarity = 1;
    record.Output2PulseType = 7;
    record.Output2Polarity = 1;
    record.RecordTriggerSource = 10;
    record.RecordTriggerEdge = 5;
    record.FineTune = 12.5;
    record.GlassesOffset = 3;
    model.Rebuild(FullDevice(), record, true);

    // The second and third arguments do not come from the grids; they go straight into the record
    // as group exposure and group frame rate.
    const SyncSettings custom = model.RecordFor(1, 70, 120);
    EXPECT_EQ(custom.Mode, 1);
    EXPECT_EQ(custom.GroupExposure, 70);
    EXPECT_EQ(custom.GroupFrameRate, 120);
    EXPECT_EQ(custom.InputSource, 11);
    EXPECT_EQ(custom.InputTrigger, 4);
    EXPECT_EQ(custom.InputDivider, 3);
    EXPECT_EQ(custom.InputMultiplier, 2);
    EXPECT_EQ(custom.SyncOffset, 250.0f);
    EXPECT_EQ(custom.Output1PulseType, 5);
    EXPECT_EQ(custom.Output1Polarity, 1);
    EXPECT_EQ(custom.Output2PulseType, 7);
    EXPECT_EQ(custom.Output2Polarity, 1);
    EXPECT_EQ(custom.RecordTriggerSource, 10);
    EXPECT_EQ(custom.RecordTriggerEdge, 5);
    EXPECT_EQ(custom.CameraSync, 0);  // no "Camera Sync" row without the glasses type
    EXPECT_EQ(custom.GlassesOffset, 0.0f);
    EXPECT_EQ(custom.GlassesType, SyncSettings().GlassesType);
    // The 12.5 set above is not carried over, because custom mode leaves this field at its
    // default. The glasses record below does carry it.
    EXPECT_EQ(custom.FineTune, SyncSettings().FineTune);

    // The full device has a stereo source but no glasses type: the glasses
    // fields without their rows are 0.
    const SyncSettings glasses = model.RecordFor(2, 70, 120);
    EXPECT_EQ(glasses.Mode, 2);
    EXPECT_EQ(glasses.InputSource, 11);
    EXPECT_EQ(glasses.FineTune, 12.5);
    EXPECT_EQ(glasses.GlassesType, 0);
    EXPECT_EQ(glasses.VideoFrameRate, 0);
    EXPECT_EQ(glasses.SyncMode, 0);
    EXPECT_EQ(glasses.GlassesOffset, 0.0f);

    // The same settings on a device that has the glasses rows: now the glasses type, the video
    // frame rate and the offset of 3 reach the record.
    model.Rebuild(OneOutputDevice(), record, true);
    const SyncSettings hub = model.RecordFor(2, 70, 120);
    EXPECT_EQ(hub.GlassesType, 1);
    EXPECT_EQ(hub.VideoFrameRate, 100);
    EXPECT_EQ(hub.GlassesOffset, 3.0f);
    const SyncSettings hubCustom = model.RecordFor(1, 70, 120);
    EXPECT_EQ(hubCustom.Output2PulseType, 0);  // no second output
    EXPECT_EQ(hubCustom.RecordTriggerSource, 0);  // no "Record Triggering"
    EXPECT_EQ(hubCustom.CameraSync, 1);  // sync mode 0: "Camera Sync" set to 1

    // Free run takes nothing from the grids or the arguments: apart from the mode, the whole
    // record has to equal a default one, so 70 and 120 are not in it.
    EXPECT_EQ(model.RecordFor(0, 70, 120), [] {
        SyncSettings s;
        s.Mode = 0;
        return s;
    }());
}

// "Apply" through the process-wide core and camera manager.
class SynchronizationApply : public ::testing::Test {
protected:
    void SetUp() override {
        core.reset(cAppCore::Instance());
        // Both cameras are made with the same arguments except for the first, so they pass the
        // check for one group and one model until a test moves one of them.
        first = core->AddCameraDevice(new TarvexTest::AppTestCamera(401, 11, true), true);
        core->AddCameraDevice(new TarvexTest::AppTestCamera(402, 11, true), true);
        // An empty capability record stands for no device connected.
        model.Rebuild(SyncStatus(), SyncSettings(), false);
    }
    // Ends the core while the manager, a member that is destroyed later, still exists.
    void TearDown() override { core.reset(); }

    CameraLibrary::CameraManager manager{{}};
    std::unique_ptr<cAppCore> core;
    // The entry that AddCameraDevice returned, kept so that a test can move this camera to another
    // group; the fixture does not delete it.
    TrackerCamera* first = nullptr;
    Model model;
};

// Compared as a whole, so this text has to match the model's letter for letter, down to the double
// space.
const std::string kNoDevice =
    "Unable to change synchronization settings.  Custom synchronization requires an Kalvior Synchronziation Device.";
const std::string kTwoGroups =
    "Unable to change synchronization settings.  All cameras must be in a single group and matching model.";

TEST_F(SynchronizationApply, WithoutADeviceOnlyFreeRunGoesThrough) {
    // Custom and glasses mode both need a device; a refusal also leaves clearsModified off.
    for (int mode : {1, 2}) {
        const Model::ApplyResult result = model.Apply(mode);
        EXPECT_EQ(result.outcome, Model::ApplyOutcome::Refused) << mode;
        EXPECT_EQ(result.message.text, kNoDevice);
        EXPECT_EQ(result.message.caption, "Synchronization Error");
        EXPECT_FALSE(result.clearsModified);
    }
    SyncSettings before;
    manager.GetSyncSettings(&before);
    before.Mode = 1;  // something else than the default record
    // Set directly in the manager, past the model, so that the 0 read back below can only come
    // from Apply.
    manager.SetSyncSettings(before);

    const Model::ApplyResult result = model.Apply(0);
    EXPECT_EQ(result.outcome, Model::ApplyOutcome::Applied);
    EXPECT_TRUE(result.clearsModified);
    SyncSettings after;
    manager.GetSyncSettings(&after);
    EXPECT_EQ(after.Mode, 0);
}

TEST_F(SynchronizationApply, CamerasInTwoGroupsAreRefusedInEveryMode) {
    core->MoveCameraToGroup(first, 1);
    // Makes sure that the move really split the cameras; otherwise the refusal below would prove
    // nothing.
    ASSERT_FALSE(cModuleInterface::Instance()->CamerasShareGroupAndModel());
    SyncSettings before;
    manager.GetSyncSettings(&before);
    // Free run reaches the group check; the other modes stop at the device check.
    const Model::ApplyResult result = model.Apply(0);
    EXPECT_EQ(result.outcome, Model::ApplyOutcome::Refused);
    EXPECT_EQ(result.message.text, kTwoGroups);
    SyncSettings after;
    manager.GetSyncSettings(&after);
    // The whole record is compared, so a refusal may not change even one field.
    EXPECT_EQ(after, before);
}

struct RateCase {
    std::string name;
    float rate;
    // In the order in which RateText takes them, after the rate.
    bool noSignal, outOfRange, monitor, paused, playback;
    std::string text;
};

class RateTexts : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTexts, FirstRuleThatHolds) {
    const RateCase& c = GetParam();
    EXPECT_EQ(Model::RateText(c.rate, c.noSignal, c.outOfRange, c.monitor, c.paused, c.playback), c.text);
}

// The first five cases fix the order of the rules: no monitor, paused, playback, no signal, out of
// range. Paused, Playback and NoSignal also set the flags of the rules that come after them, so a
// changed order would show. After that the number decides: 1000 already reads as kHz, 2500000 as
// 2.500 MHz, and 0 as dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RateTexts,
    ::testing::Values(RateCase{"NoMonitor", 100, false, false, false, true, true, "No Monitor"},
                      RateCase{"Paused", 100, true, true, true, true, true, "Paused"},
                      RateCase{"Playback", 100, true, true, true, false, true, "Playback"},
                      RateCase{"NoSignal", 100, true, true, true, false, false, "----"},
                      RateCase{"OutOfRange", 100, false, true, true, false, false, "Out Of Range"},
                      RateCase{"Megahertz", 2500000, false, false, true, false, false, "2.500 MHz"},
                      RateCase{"Kilohertz", 1000, false, false, true, false, false, "1.000 kHz"},
                      RateCase{"Hertz", 119.88f, false, false, true, false, false, "119.880 Hz"},
                      RateCase{"Zero", 0, false, false, true, false, false, "----"}),
    [](const auto& info) { return info.param.name; });

TEST(cSynchronizationModel, TheDeviceNameIsBoundedAndEscapedInTheCaption) {
    EXPECT_EQ(Model::DeviceCaption(""), "Synchronization: No sync device connected");
    // Null is accepted and treated like an empty name.
    EXPECT_EQ(Model::DeviceCaption(nullptr), "Synchronization: No sync device connected");
    EXPECT_EQ(Model::DeviceCaption("Sync Hub"), "Synchronization: Sync Hub");
    // The ampersand is doubled, since a single one in a Windows caption can mark a shortcut
    // letter. The line feed and the control character each become a question mark.
    EXPECT_EQ(Model::DeviceCaption("A&B\n\x01"), "Synchronization: A&&B??");
    const std::string longName(300, 'x');
    // 127 of the 300 characters are kept; the fixed text in front does not count towards them.
    EXPECT_EQ(Model::DeviceCaption(longName.c_str()), "Synchronization: " + std::string(127, 'x'));
}

TEST(cModuleSynchronization, ACaptionIsRewrittenOnlyWhenTheNameChangesBeyondLetterCase) {
    cModuleSynchronization module;
    EXPECT_TRUE(module.DeviceNameChanged(""));  // the first refresh always writes it
    // Each call compares with the name remembered from before, so the order of these calls
    // matters: the same empty name is no longer a change.
    EXPECT_FALSE(module.DeviceNameChanged(""));
    EXPECT_TRUE(module.DeviceNameChanged("Sync Hub"));
    // Differs from "Sync Hub" in letter case only, so the caption stays as it is.
    EXPECT_FALSE(module.DeviceNameChanged("SYNC hub"));
    EXPECT_TRUE(module.DeviceNameChanged("Other"));
}

}  // namespace
