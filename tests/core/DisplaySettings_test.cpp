/*
 * Checks the byte layout of the two settings records and how they reach the persistent store. Two
 * builder functions spell out the default streams field by field and can stop at an older format,
 * so the tests compare written bytes with them or alter single bytes before a record reads them.
 * The closing int32 4660 is added by the callers, not by the builders. The last tests cover
 * storing on destruction, loading into a new record and the snapshot that follows the values.
 */
#include "core/DisplaySettings.h"

#include "core/cPersistentSettings.h"
#include "tests/core/StoredBytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Core::cPersistentSettings;
using Core::cSerializer;
using stored_bytes::Builder;
using stored_bytes::Bytes;
using stored_bytes::ContentOf;
using stored_bytes::Fill;

// The records use the process-wide store; point it at a folder of this test
// program before anything builds it.
const TarvexTest::TempFolder kDataFolder("display-settings");
// Must come after kDataFolder, whose path it uses: objects at namespace scope in one source file
// are initialised in the order of their definitions and destroyed in reverse.
const TarvexTest::ScopedEnvironmentVariable kDataHome("XDG_DATA_HOME", kDataFolder.Path());

// Starts each test with an empty store, so a record stored by an earlier test cannot be loaded
// where defaults are expected.
class SettingsRecords : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure leaves SetUp and skips the test body, so ClearAll is not reached when
        // there is no temporary folder.
        ASSERT_FALSE(kDataFolder.Path().empty());
        ASSERT_TRUE(Store().ClearAll());
    }

    static cPersistentSettings& Store() { return *cPersistentSettings::Instance(); }
};

// The display stream of a record holding the defaults, field by field.
Builder DefaultDisplayStream(int format = 5) {
    Builder b;
    // The fields follow the format byte without padding. Format 5 has 32 bools, 15 doubles and 11
    // four-byte integers: 1 + 32 + 120 + 44 = 197 bytes, or 201 with the closing number.
    b.Byte(format);
    b.Bool(false).Bool(true).Bool(false).Bool(false).Bool(false).Bool(false);  // 1-6
    b.Bool(true).Bool(false).Bool(true).Bool(true).Bool(false).Bool(true);     // 7-12
    b.Double(12).Double(40).Double(60).Int(1).Int(0).Double(1.0);              // 13-18
    b.Double(65).Double(100).Double(30).Double(30);                            // 19-22
    b.Double(100).Double(80).Double(100).Double(10);                           // 23-26
    b.Bool(true).Bool(false).Bool(false).Double(10).Double(40).Bool(false);    // 27-32
    for (int i = 33; i <= 38; ++i) b.Bool(false);                              // 33-38
    b.Bool(true).Bool(true).Bool(true).Bool(false).Bool(false).Bool(false);    // 39-44
    b.Bool(false).Bool(true);                                                  // 45-46
    b.Int(0x66FFCC).Int(0x3C3C3C).Int(0).Int(0x00FF00).Int(0x0000FF);          // 47-51
    b.Int(0x00FFFF).Int(0xFFFFFF);                                             // 52-53
    // Later formats only append fields. Up to its closing number, an older stream therefore
    // differs from the start of a newer one in the format byte alone.
    if (format >= 2) b.Int(0).Double(12);                                      // 54-55
    if (format >= 3) b.UInt(512);                                              // 56
    if (format >= 4) b.Bool(false);                                            // 57
    if (format >= 5) b.Bool(true);                                             // 58
    return b;
}

// Format 4 gives 107 bytes, or 111 with the closing number. The tests below compute byte offsets
// from this field order, so a change here has to be carried over to them.
Builder DefaultApplicationStream(int format = 4) {
    Builder b;
    b.Byte(format);
    b.Int(0).Int(2).Int(1).Int(3).Int(1);                             // 1-5
    b.Bool(false).Bool(false).Double(100).Double(100);                // 6-9
    b.Double(16000).Double(100).Bool(true);                           // 10-12
    b.Bool(true).Bool(true).Bool(true).Int(1).Bool(true).Bool(true);  // 13-18
    b.Int(0).Int(0).Int(2).Int(4);                                    // 19-22
    b.Bool(true).Bool(true).Bool(false);                              // 23-25
    b.Int(0x40200).Int(10).Int(0).Int(7730).Bool(false);              // 26-30
    if (format >= 2) b.Bool(true);                                    // 31
    if (format >= 3) b.Bool(true);                                    // 32
    if (format >= 4) b.Int(0);                                        // 33
    return b;
}

TEST_F(SettingsRecords, NewRecordsHoldTheDefaultsAndWriteThemExactly) {
    cDisplaySettings display(false);
    cSerializer stream(16);
    display.Write(stream);
    EXPECT_EQ(stream.Size(), 201);
    EXPECT_EQ(ContentOf(stream), DefaultDisplayStream().Int(4660).bytes());
    EXPECT_EQ(display.GraphColorScheme, 0);
    // 0x202020 occurs nowhere in the expected stream, so the byte comparison cannot cover this
    // colour and it is checked on the record itself.
    EXPECT_EQ(display.GraphBackgroundColor, 0x202020u);
    EXPECT_EQ(display.GraphScope, 0);
    EXPECT_EQ(display.Snapshot(), nullptr);

    cApplicationSettings application(false);
    cSerializer appStream(16);
    application.Write(appStream);
    EXPECT_EQ(appStream.Size(), 111);
    EXPECT_EQ(ContentOf(appStream), DefaultApplicationStream().Int(4660).bytes());
}

TEST_F(SettingsRecords, EveryFieldRoundTrips) {
    cDisplaySettings display(false);
    // Distinct values in every streamed field.
    cDisplayValues& v = display;
    // The values need to differ from the defaults: a field left at its default would compare equal
    // even if Write or Read skipped it. A new streamed field needs such a value here too.
    v.ShowObjectFilter = 0, v.UncontrolledFlag5 = 1, v.UncontrolledFlag11 = 1, v.SolidCameras = 0;
    v.PaneGap = 3.5, v.LodThreshold = 41, v.TextSize = 99, v.CameraDisplayMode = 0;
    v.MultiCameraDisplayMode = 2, v.RasterPriority = 4.25, v.VisualFpsTarget = 30;
    v.GridTransparency = 1, v.GridSize = 2, v.VideoOverlayFps = 3, v.UntrackedRayTransparency = 4;
    v.TrackedRayTransparency = 5, v.MissingRayTransparency = 6, v.MissingRayThreshold = 7;
    v.DistortionOverlayTransparency = 8, v.DistortionOverlayResolution = 9;
    v.ShowReticles = 1, v.ShowMarkerSize = 1, v.FogEffect = 0, v.ShowLogo = 1;
    v.DistortionOverlayColor = 1, v.Background2DColor = 2, v.Background3DColor = 3;
    v.TrackedRayColor = 4, v.UntrackedRayColor = 5, v.MissingRayColor = 6, v.GridColor = 7;
    v.MarkerDiameterMode = 1, v.MarkerDiameterMm = 14.5, v.MaximumDisplayedRays = 4000;
    v.ShowMarkerCount = 1, v.UndistortVideoOverlay = 0;
    cSerializer stream(16);
    display.Write(stream);

    cDisplaySettings read(false);
    read.Read(stream);
    // Shows that Read consumed the closing number as well as the fields.
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_TRUE(static_cast<const cDisplayValues&>(read) == v);

    cApplicationSettings application(false);
    cApplicationValues& a = application;
    a.ViewportLeftButton = 2, a.ViewportRightButton = 0, a.ViewportMiddleButton = 2;
    a.CameraViewLeftButton = 1, a.CameraViewMiddleButton = 3, a.InvertPan = 1, a.InvertRotate = 1;
    a.PanSensitivity = 150, a.RotateSensitivity = 50, a.Setting10 = 1, a.RightHandedSystem = 0;
    a.RealtimeReconstructionWhileRecording = 0, a.RecordPacketAndGrayscale = 0, a.Setting16 = 7;
    a.ZoomToMouse = 0, a.TrackSelectedMarkers = 0, a.Setting19 = 1, a.Setting20 = 2;
    a.Setting21 = 3, a.Setting22 = 5, a.SwitchToMjpeg = 0, a.BoostExposure = 0;
    a.ActiveMarkerLabeling = 1, a.LiveColor = 11, a.RecordingColor = 12, a.PlaybackColor = 13;
    a.SelectionColor = 14, a.AimingCrosshairs = 0, a.LldpDetection = 1;
    cSerializer appStream(16);
    application.Write(appStream);
    cApplicationSettings appRead(false);
    appRead.Read(appStream);
    EXPECT_TRUE(appStream.AtEnd());
    EXPECT_TRUE(static_cast<const cApplicationValues&>(appRead) == a);
}

TEST_F(SettingsRecords, AFlagIsWrittenTrueOnlyWhenItIsExactlyOne) {
    cDisplaySettings display(false);
    display.ShowMarkerCentroids = 2;
    // Field 2 is true by default, so a 0 in byte 2 shows that -1 was written as false. Byte 0 is
    // the format, which makes the byte index equal to the field number for the first twelve flags.
    display.ShowObjectFilter = -1;
    cSerializer stream(16);
    display.Write(stream);
    const Bytes bytes = ContentOf(stream);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);

    cApplicationSettings application(false);
    application.InvertPan = 2;
    cSerializer appStream(16);
    application.Write(appStream);
    EXPECT_EQ(ContentOf(appStream)[21], 0);  // format byte and five int32 before it
}

TEST_F(SettingsRecords, RetiredApplicationValuesAreWrittenFixedAndSkippedWhenRead) {
    // A stream whose retired values hold other values reads like the defaults.
    Bytes stream = DefaultApplicationStream().Int(4660).bytes();
    // Field 11 comes after the format byte, five int32, two bools and three doubles: 1 + 20 + 2 +
    // 24 = 47. Field 12 is then the bool at 55, and field 30 the bool at 100.
    const std::size_t retiredDouble = 1 + 5 * 4 + 2 + 3 * 8;
    const std::size_t retiredFlag = retiredDouble + 8;
    const std::size_t lastRetired = 1 + 5 * 4 + 2 + 4 * 8 + 1 + 3 + 4 + 2 + 4 * 4 + 3 + 4 * 4;
    // Altering one of the eight bytes is enough to make the double differ from its fixed 100.
    stream[retiredDouble + 7] = 0x12;
    stream[retiredFlag] = 0;
    stream[lastRetired] = 1;
    cSerializer s(16);
    Fill(s, stream);
    cApplicationSettings read(false);
    read.Read(s);
    EXPECT_TRUE(static_cast<const cApplicationValues&>(read) == cApplicationValues());
    // Writing the record again must bring back the fixed values, which shows that the altered ones
    // were not kept anywhere.
    cSerializer written(16);
    read.Write(written);
    EXPECT_EQ(ContentOf(written), DefaultApplicationStream().Int(4660).bytes());
}

TEST_F(SettingsRecords, OlderFormatsLeaveLaterFieldsAsTheyWere) {
    cDisplaySettings display(false);
    // The fields from 54 on get values other than their defaults, so that a reset caused by the
    // format 1 stream would show.
    display.MarkerDiameterMode = 1;
    display.MarkerDiameterMm = 20;
    display.MaximumDisplayedRays = 7;
    display.ShowMarkerCount = 1;
    display.UndistortVideoOverlay = 0;
    display.ShowMarkerCentroids = 1;
    cSerializer format1(16);
    Fill(format1, DefaultDisplayStream(1).Int(4660).bytes());
    display.Read(format1);
    EXPECT_TRUE(format1.AtEnd());
    EXPECT_EQ(display.ShowMarkerCentroids, 0);  // a format 1 field is read
    EXPECT_EQ(display.MarkerDiameterMode, 1);
    EXPECT_EQ(display.MarkerDiameterMm, 20);
    EXPECT_EQ(display.MaximumDisplayedRays, 7u);
    EXPECT_EQ(display.ShowMarkerCount, 1);
    EXPECT_EQ(display.UndistortVideoOverlay, 0);

    cSerializer format3(16);
    Fill(format3, DefaultDisplayStream(3).Int(4660).bytes());
    display.Read(format3);
    // Field 56 is part of format 3 and is replaced by 512, while field 57 arrived with format 4
    // and keeps its value.
    EXPECT_EQ(display.MaximumDisplayedRays, 512u);
    EXPECT_EQ(display.ShowMarkerCount, 1);

    cApplicationSettings application(false);
    application.LldpDetection = 1;
    application.AimingCrosshairs = 0;
    cSerializer appFormat3(16);
    Fill(appFormat3, DefaultApplicationStream(3).Int(4660).bytes());
    application.Read(appFormat3);
    EXPECT_TRUE(appFormat3.AtEnd());
    // Field 33 is absent from format 3 and stays 1; field 32 is present and is read as true.
    EXPECT_EQ(application.LldpDetection, 1);
    EXPECT_EQ(application.AimingCrosshairs, 1);
}

TEST_F(SettingsRecords, ShowAdvancedSettingsIsOnAfterReadingFormatTwoOrLater) {
    Bytes stream = DefaultApplicationStream().Int(4660).bytes();
    // Counted back from the end: the closing int32, field 33, field 32 and field 31 itself, so 111
    // - 10 = 101.
    const std::size_t field31 = stream.size() - 4 - 4 - 1 - 1;
    ASSERT_EQ(stream[field31], 1);
    stream[field31] = 0;
    cApplicationSettings application(false);
    application.ShowAdvancedSettings = 0;
    cSerializer s(16);
    Fill(s, stream);
    // The 0 stored in field 31 does not reach the record: reading this format sets the value to 1.
    application.Read(s);
    EXPECT_EQ(application.ShowAdvancedSettings, 1);

    // Format 1 has no such field: the value stays.
    application.ShowAdvancedSettings = 0;
    cSerializer format1(16);
    Fill(format1, DefaultApplicationStream(1).Int(4660).bytes());
    application.Read(format1);
    EXPECT_EQ(application.ShowAdvancedSettings, 0);
}

TEST_F(SettingsRecords, AStreamCutShortReadsZeros) {
    Bytes stream = DefaultDisplayStream().bytes();
    // The format byte still says 5, so the missing fields count as present and become 0.
    // LodThreshold loses its default of 40, unlike a field that an older format does not have.
    stream.resize(1 + 12 + 8);  // up to the pane gap
    cSerializer s(16);
    Fill(s, stream);
    cDisplaySettings display(false);
    display.Read(s);
    EXPECT_EQ(display.PaneGap, 12);
    EXPECT_EQ(display.LodThreshold, 0);
    EXPECT_EQ(display.MarkerDiameterMm, 0);
    EXPECT_EQ(display.UndistortVideoOverlay, 0);
}

TEST_F(SettingsRecords, DestroyingARecordStoresItAndANewOneLoadsIt) {
    {
        // The inner scope ends these records before the new ones are built, because it is their
        // destructors that store them.
        cDisplaySettings display(true);
        display.GridSize = 77;
        display.ShowReticles = 1;
        cApplicationSettings application(true);
        application.LiveColor = 0x123456;
    }
    cSerializer stored(16);
    ASSERT_TRUE(Store().GetData("displaysettings", stored));
    EXPECT_EQ(stored.Size(), 201);
    ASSERT_TRUE(Store().GetData("applicationsettings", stored));

    // The records of this outer scope are stored again when the test ends; the fixture clears that
    // before the next test.
    cDisplaySettings display(true);
    EXPECT_EQ(display.GridSize, 77);
    EXPECT_EQ(display.ShowReticles, 1);
    ASSERT_NE(display.Snapshot(), nullptr);
    EXPECT_EQ(display.Snapshot()->GridSize, 77);
    cApplicationSettings application(true);
    EXPECT_EQ(application.LiveColor, 0x123456u);
    ASSERT_NE(application.Snapshot(), nullptr);
    EXPECT_EQ(application.Snapshot()->LiveColor, 0x123456u);
}

TEST_F(SettingsRecords, TheSnapshotFollowsLoadsAndSaves) {
    cDisplaySettings display(true);
    display.TextSize = 120;
    // Assigning a field does not touch the snapshot, which keeps the default 60 until Write, Read
    // or UpdateSnapshot brings it up to date.
    EXPECT_EQ(display.Snapshot()->TextSize, 60);
    cSerializer stream(16);
    display.Write(stream);
    EXPECT_EQ(display.Snapshot()->TextSize, 120);

    display.TextSize = 10;
    display.UpdateSnapshot();
    EXPECT_TRUE(*display.Snapshot() == display);

    display.TextSize = 33;
    // The stream dates from when TextSize was 120, so Read replaces the 33 in the record and the
    // 10 in the snapshot.
    display.Read(stream);
    EXPECT_EQ(display.TextSize, 120);
    EXPECT_EQ(display.Snapshot()->TextSize, 120);

    cApplicationSettings application(true);
    application.PanSensitivity = 5;
    EXPECT_FALSE(*application.Snapshot() == application);
    application.UpdateSnapshot();
    EXPECT_TRUE(*application.Snapshot() == application);
}

}  // namespace
