/*
 * Checks which focal lengths and radial terms a lens preset writes into a camera's lens, and where
 * they come from. ApplyLensPresetToCamera is run on one camera per table row; ApplyLensPreset is
 * run on groups of cameras, with the choice of the effective preset, the long-lens list and the
 * lens cache coming into play. Every case starts from StartLens, whose odd values reveal what a
 * call left alone. The file-based cases write their list or cached lenses first and then apply the
 * preset.
 */
#include "calibration/LensPresets.h"

#include "calibration/cCalibrationSettings.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A lens that no preset row sets in full, so untouched values show.
cLensRecord StartLens() {
    cLensRecord lens;
    lens.cx = 320.0;
    lens.cy = 240.0;
    // The two focal lengths differ, so a preset that wrote only one of them, or none, would show.
    lens.fx = 1.0;
    lens.fy = 2.0;
    lens.k1 = -1.0;
    lens.k2 = -2.0;
    lens.k3 = -3.0;
    lens.imageWidth = 640.0;
    lens.imageHeight = 480.0;
    return lens;
}

struct PresetCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    int revision;
    int preset;
    int lensType;
    double focal;
    double k1, k2, k3;
};

class LensPresetTable : public ::testing::TestWithParam<PresetCase> {};

TEST_P(LensPresetTable, SetsFocalAndRadialByRevision) {
    const PresetCase& c = GetParam();
    cCalibrationSettings settings;
    settings.lensType = c.lensType;
    cLensRecord lens = StartLens();
    // The camera entry points at the local lens, so the result is read back from that variable
    // after the call.
    cLensPresetCamera camera{c.revision, 100, &lens};
    ApplyLensPresetToCamera(c.preset, settings, {}, camera);
    EXPECT_EQ(lens.fx, c.focal);
    EXPECT_EQ(lens.fy, c.focal);
    EXPECT_EQ(lens.k1, c.k1);
    EXPECT_EQ(lens.k2, c.k2);
    EXPECT_EQ(lens.k3, c.k3);
    EXPECT_EQ(lens.cx, 320.0);  // the principal point is never a preset's
    EXPECT_EQ(lens.cy, 240.0);
}

// Radial terms of -1, -2 and -3 in their own columns are StartLens values, meaning the row leaves
// them unset. Rev12P4KeepsK3, for example, writes k1 and k2 as 0.3 but leaves k3 at -3. The k2 of
// -3.0 in Rev26 is a written value, since k2 starts at -2.
INSTANTIATE_TEST_SUITE_P(
    Rows, LensPresetTable,
    ::testing::Values(
        PresetCase{"Rev12P1", 12, 1, -2, 605, 0.09, 0.05, -0.209},
        PresetCase{"Rev12P2", 12, 2, -2, 960, -1, -2, -3},
        PresetCase{"Rev12P4KeepsK3", 12, 4, -2, 373, 0.3, 0.3, -3},
        PresetCase{"Rev12P5WithoutHistory", 12, 5, -2, 740, -1, -2, -3},
        PresetCase{"Rev12P0", 12, 0, -2, 740, -1, -2, -3},
        PresetCase{"Rev10Type1", 10, 1, 1, 600, -1, -2, -3},
        PresetCase{"Rev7Type2", 7, 4, 2, 960, -1, -2, -3},
        PresetCase{"Rev10Other", 10, 2, 0, 770, -1, -2, -3},
        PresetCase{"Rev11Type3", 11, 1, 3, 1054, 0.128, -0.158, 0},
        PresetCase{"Rev11Type4", 11, 1, 4, 405, -1, -2, -3},
        PresetCase{"Rev11FollowsLensTypeNotPreset", 11, 4, 0, 776, 0.12066932, -0.15053783,
                   0.0049657},
        PresetCase{"Rev21Type3", 21, 2, 3, 1054, 0.128, -0.158, 0},
        // The above-11 row for preset 4 set k1 and k2 first; type 4 keeps them.
        PresetCase{"Rev21Type4AfterPreset4", 21, 4, 4, 405, 0.3, 0.3, -3},
        PresetCase{"Rev21Other", 21, 1, 0, 1206, 0.148853, -0.247609, 0.105524},
        PresetCase{"Rev26", 26, 1, -2, 2180, 0.2, -3.0, 0},
        PresetCase{"Rev30", 30, 2, -2, 1194, 0.14, -0.13, 0}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

class LensPresetFiles : public ::testing::Test {
protected:
    TarvexTest::TempFolder mFolder{"lens-presets"};
    // Must follow mFolder, whose path it uses: members are built in declaration order and
    // destroyed in reverse, so the folder outlives the variable that points to it.
    TarvexTest::ScopedEnvironmentVariable mXdgData{"XDG_DATA_HOME", mFolder.Path()};
    std::filesystem::path mList = mFolder.PathOf("35mmlens.txt");
};

TEST_F(LensPresetFiles, LongLensListGivesRevision26ItsLongLensWhateverThePreset) {
    {
        // The inner scope closes the stream, which flushes the list to disk before it is read.
        std::ofstream out(mList);
        out << "17\n2600\n";
    }
    EXPECT_EQ(ReadLongLensList(mList), (std::vector<int>{17, 2600}));
    for (int preset : {0, 1, 4, 5}) {
        cCalibrationSettings settings;
        cLensRecord listed = StartLens();
        cLensRecord unlisted = StartLens();
        // Both cameras have revision 26 and differ only in serial number, so a difference in the
        // result can come only from the list, which holds 2600 but not 2601.
        cLensPresetCamera cameras[] = {{26, 2600, &listed}, {26, 2601, &unlisted}};
        ApplyLensPreset(preset, 1, settings, cameras, mList);
        EXPECT_EQ(listed.fx, 6480) << preset;
        EXPECT_EQ(listed.k2, 11.657594) << preset;
        EXPECT_EQ(unlisted.fx, 2180) << preset;
    }
}

TEST_F(LensPresetFiles, LongLensListIsBoundedAndAMissingFileIsEmpty) {
    EXPECT_TRUE(ReadLongLensList(mFolder.PathOf("missing.txt")).empty());
    {
        std::ofstream out(mList);
        for (int i = 0; i < 300; ++i) out << i << "\n";
    }
    const std::vector<int> serials = ReadLongLensList(mList);
    // The list stops at 256 entries and keeps the first ones: of the serials 0 to 299 written, the
    // last one read is 255.
    ASSERT_EQ(serials.size(), 256u);
    EXPECT_EQ(serials.back(), 255);
}

TEST_F(LensPresetFiles, NonPositivePresetUsesTheCurrentOneOrKeepsLenses) {
    cCalibrationSettings settings;
    cLensRecord lens = StartLens();
    cLensPresetCamera camera{12, 5, &lens};

    settings.lensType = -1;  // keep each camera's lens
    // The second argument is the current preset, used when the first is zero or negative. With
    // lens type -1 even that is skipped, so the start values remain; with -2 below, the current
    // preset 2 gives revision 12 its 960.
    ApplyLensPreset(0, 2, settings, {&camera, 1}, mList);
    EXPECT_EQ(lens.fx, 1.0);
    EXPECT_EQ(lens.fy, 2.0);

    settings.lensType = -2;  // automatic: the current preset applies
    ApplyLensPreset(-1, 2, settings, {&camera, 1}, mList);
    EXPECT_EQ(lens.fx, 960);

    settings.lensType = -1;  // an explicit preset applies whatever the lens type
    ApplyLensPreset(1, 2, settings, {&camera, 1}, mList);
    EXPECT_EQ(lens.fx, 605);
}

TEST_F(LensPresetFiles, Preset5LoadsTheCacheOnlyWithHistoryAndAFittingFile) {
    cLensRecord cached = StartLens();
    cached.cx = 330.0;
    cached.fx = cached.fy = 812.0;
    cached.k1 = 0.11;
    // Lenses are cached by serial number. 77 matches the cameras' 640-pixel image width, 78 is
    // stored with a width of 1280, and 79 is never saved.
    ASSERT_TRUE(cached.Save(77));
    cLensRecord otherSize = cached;
    otherSize.imageWidth = 1280.0;
    ASSERT_TRUE(otherSize.Save(78));

    cCalibrationSettings settings;
    settings.lensHistory = 1;
    cLensRecord fits = StartLens();
    cLensRecord wrongSize = StartLens();
    cLensRecord noFile = StartLens();
    cLensPresetCamera cameras[] = {{12, 77, &fits}, {12, 78, &wrongSize}, {12, 79, &noFile}};
    ApplyLensPreset(5, 0, settings, cameras, mList);
    EXPECT_EQ(fits.cx, 330.0);
    EXPECT_EQ(fits.fx, 812.0);
    EXPECT_EQ(fits.k1, 0.11);
    EXPECT_EQ(wrongSize.fx, 740);  // the revision table instead
    // The rejected file must leave no trace: its principal point of 330 is not taken over either.
    EXPECT_EQ(wrongSize.cx, 320.0);
    EXPECT_EQ(noFile.fx, 740);

    // The file for serial 77 still exists and fits, so falling back to 740 shows that the history
    // setting alone decides whether it is used.
    settings.lensHistory = 0;
    cLensRecord ignored = StartLens();
    cLensPresetCamera camera{12, 77, &ignored};
    ApplyLensPreset(5, 0, settings, {&camera, 1}, mList);
    EXPECT_EQ(ignored.fx, 740);
}

}  // namespace
