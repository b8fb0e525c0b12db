/*
 * Checks how calibration settings get their values: defaults and stored keys are read from a
 * persistent store, the wand type is then applied on top, and the sampling speed is turned into a
 * frame-group interval. Loading and applying are separate steps, so dimensions read from the store
 * stand until the wand type is applied. The store tests run against a temporary data folder, while
 * the remaining tests need no store.
 */
#include "calibration/cCalibrationSettings.h"

#include "core/cPersistentSettings.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

class CalibrationSettingsStore : public ::testing::Test {
protected:
    TarvexTest::TempFolder mFolder{"calibration-settings"};
    // Members are constructed in declaration order: the folder must exist before its path goes
    // into the variable, and the variable must be set before the store is constructed. Destruction
    // runs in reverse.
    TarvexTest::ScopedEnvironmentVariable mXdgData{"XDG_DATA_HOME", mFolder.Path()};
    Core::cPersistentSettings mStore;
};

TEST_F(CalibrationSettingsStore, DefaultsWithoutStoredKeys) {
    cCalibrationSettings settings;
    // Values that differ from the defaults, so the checks below show that loading overwrites them
    // rather than leaving them untouched.
    settings.wandLength = 9.0;
    settings.level = 3;
    settings.lensType = 4;
    cCalibrationSettings::LoadDefaults(settings, mStore);
    EXPECT_EQ(settings.wandType, 0);
    EXPECT_DOUBLE_EQ(settings.wandLength, 0.5);
    EXPECT_DOUBLE_EQ(settings.centerOffset, 0.175);
    EXPECT_EQ(settings.concurrency, 1);
    EXPECT_EQ(settings.level, 0);
    EXPECT_EQ(settings.lensType, -2);
    EXPECT_EQ(settings.desiredQuality, 3);
    EXPECT_EQ(settings.samplingSpeed, 80);
    EXPECT_EQ(settings.maxSelectedSamples, 500);
    EXPECT_DOUBLE_EQ(settings.minCircularity, 0.8);
}

TEST_F(CalibrationSettingsStore, StoredKeysAreReadAndTheWandTypeWinsForFixedWands) {
    ASSERT_TRUE(mStore.SetInt("KalvWandType", 1));
    ASSERT_TRUE(mStore.SetDouble("KalvWandLength", 0.6));
    ASSERT_TRUE(mStore.SetDouble("KalvWandCenterOffset", 0.2));
    ASSERT_TRUE(mStore.SetInt("CalibrationConcurrency", 0));

    cCalibrationSettings settings;
    cCalibrationSettings::LoadDefaults(settings, mStore);
    EXPECT_EQ(settings.wandType, 1);
    EXPECT_DOUBLE_EQ(settings.wandLength, 0.6);
    EXPECT_DOUBLE_EQ(settings.centerOffset, 0.2);
    EXPECT_EQ(settings.concurrency, 0);

    // Source and destination are the same object here, so applying must also work in place. Type 1
    // replaces the stored 0.6 and 0.2 with its own 0.4 and 0.14.
    cCalibrationSettings::ApplyWandType(settings, settings);
    EXPECT_DOUBLE_EQ(settings.wandLength, 0.4);
    EXPECT_DOUBLE_EQ(settings.centerOffset, 0.14);
}

TEST_F(CalibrationSettingsStore, CustomWandKeepsStoredDimensions) {
    ASSERT_TRUE(mStore.SetInt("KalvWandType", 3));
    ASSERT_TRUE(mStore.SetDouble("KalvWandLength", 0.6));
    ASSERT_TRUE(mStore.SetDouble("KalvWandCenterOffset", 0.21));
    cCalibrationSettings settings;
    cCalibrationSettings::LoadDefaults(settings, mStore);
    cCalibrationSettings applied;
    cCalibrationSettings::ApplyWandType(applied, settings);
    EXPECT_EQ(applied.wandType, 3);
    EXPECT_DOUBLE_EQ(applied.wandLength, 0.6);
    EXPECT_DOUBLE_EQ(applied.centerOffset, 0.21);
}

TEST(CalibrationSettings, ApplyWandTypeCopiesTheWholeRecordAndTheWandTable) {
    struct Case {
        int type;
        const char* label;
        double length;
        double offset;
    };
    // For the three fixed wands the offset is 0.35 of the length, for example 0.35 * 0.4 = 0.14.
    // The entered 0.33 and 0.11 match none of them, so a kept value can't pass for a table value.
    const Case cases[] = {
        {0, "Large (500mm)", 0.5, 0.175},
        {1, "Medium (400mm)", 0.4, 0.14},
        {2, "Small (250mm)", 0.25, 0.0875},
        {3, "Custom", 0.33, 0.11},  // as entered
        {4, nullptr, 0.33, 0.11},   // asked when wanding starts: values kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cCalibrationSettings source;
        source.wandType = c.type;
        source.wandLength = 0.33;
        source.centerOffset = 0.11;
        // Two fields unrelated to the wand stand for the rest of the record.
        source.minCameraCoverage = 55;
        source.residualErrorScale = 2.5;
        cCalibrationSettings destination;
        cCalibrationSettings::ApplyWandType(destination, source);
        EXPECT_EQ(destination.minCameraCoverage, 55);
        EXPECT_DOUBLE_EQ(destination.residualErrorScale, 2.5);
        EXPECT_DOUBLE_EQ(destination.wandLength, c.length);
        EXPECT_DOUBLE_EQ(destination.centerOffset, c.offset);
        const cWandDefinition* wand = WandDefinition(c.type);
        if (c.label) {
            ASSERT_NE(wand, nullptr);
            EXPECT_STREQ(wand->label, c.label);
        } else {
            EXPECT_EQ(wand, nullptr);
        }
    }
    EXPECT_EQ(WandDefinition(-1), nullptr);
}

TEST(CalibrationSettings, SamplingSpeedDecimatesFrameGroups) {
    // The expected intervals fit 11 - speed / 10 in integer division: 95 gives 11 - 9 = 2, and 55
    // gives 11 - 5 = 6.
    const std::pair<int, int> cases[] = {{100, 1}, {95, 2}, {90, 2}, {80, 3}, {55, 6}, {10, 10}};
    for (auto [speed, interval] : cases) {
        cCalibrationSettings settings;
        settings.samplingSpeed = speed;
        EXPECT_EQ(settings.FrameGroupInterval(), interval) << "speed " << speed;
    }
}

}  // namespace
