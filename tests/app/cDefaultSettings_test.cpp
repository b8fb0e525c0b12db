/*
 * Checks the reading of optional default settings from an XML file, where each entry can be asked
 * whether it is set and, if so, for its value. The parameterised test writes a file, installs a
 * warning sink and then queries, so each case covers parsing, presence and the number of warnings
 * together. The contents are taken in once and kept, so later edits to the file go unnoticed. The
 * remaining tests cover the exception for an absent entry and the file location used by the
 * singleton.
 */
#include "app/core/cDefaultSettings.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The exposure is compared only when exposureSet is true, so the 0 in the other cases is just a
// filler.
struct DefaultsCase {
    const char* name;
    const char* xml;  // null: no file
    bool exposureSet;
    int exposure;
    bool layoutSet;
    int warnings;
};

class cDefaultSettingsTest : public ::testing::TestWithParam<DefaultsCase> {
protected:
    TarvexTest::TempFolder folder;
};

TEST_P(cDefaultSettingsTest, ReadsTopLevelSections) {
    const DefaultsCase& c = GetParam();
    const std::string path = folder.PathOf("defaults.xml");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // anything reads it.
    if (c.xml) std::ofstream(path) << c.xml;
    cDefaultSettings defaults{std::filesystem::path(path)};
    std::vector<std::string> warnings;
    // The sink must be in place before the first query, because a malformed file is reported
    // during a query and only once. A sink set later would miss it.
    defaults.SetWarningSink([&](const char* caption, const char* text) {
        EXPECT_STREQ(caption, "Default Settings: defaults.xml");
        warnings.emplace_back(text);
    });
    EXPECT_EQ(defaults.Exposure.IsSet(), c.exposureSet);
    // Value throws for an entry that is not set, so it is asked for only when one is expected.
    if (c.exposureSet) {
        EXPECT_EQ(defaults.Exposure.Value(), c.exposure);
    }
    EXPECT_EQ(defaults.CameraLayout.IsSet(), c.layoutSet);
    // Many more queries: the file is read once and warns at most once.
    defaults.Threshold.IsSet();
    defaults.PrecisionPacketCap.IsSet();
    defaults.DisablePipeReset.IsSet();
    EXPECT_EQ(static_cast<int>(warnings.size()), c.warnings);
}

// Numbers are read leniently: blanks are skipped, a sign and digits are taken, and the rest is
// ignored, so "  -12abc" gives -12. Text without digits counts as set with value 0, and too large
// a number stops at 2147483647. Sections must stand at the top level, and only the first of a name
// counts. A syntax error discards the whole file: the case ending in a four-byte lead has a
// complete Exposure of 5 before the damage, yet it reads as unset.
INSTANTIATE_TEST_SUITE_P(
    Files, cDefaultSettingsTest,
    ::testing::Values(
        DefaultsCase{"NoFile", nullptr, false, 0, false, 0},
        DefaultsCase{"Plain", "<Camera><Exposure>200</Exposure></Camera>", true, 200, false, 0},
        DefaultsCase{"BlanksAndSign", "<Camera><Exposure>  -12abc</Exposure></Camera>", true, -12,
                     false, 0},
        DefaultsCase{"NoDigits", "<Camera><Exposure>many</Exposure></Camera>", true, 0, false, 0},
        DefaultsCase{"EmptyElement", "<Camera><Exposure/></Camera>", true, 0, false, 0},
        DefaultsCase{"HugeClamped", "<Camera><Exposure>99999999999999</Exposure></Camera>", true,
                     2147483647, false, 0},
        DefaultsCase{"UnderARoot",
                     "<Defaults><Camera><Exposure>200</Exposure></Camera></Defaults>", false, 0,
                     false, 0},
        DefaultsCase{"FirstSectionOnly",
                     "<Camera><Threshold>5</Threshold></Camera><Camera><Exposure>9</Exposure></Camera>",
                     false, 0, false, 0},
        DefaultsCase{"PresenceOnly",
                     "<Camera><Exposure>7</Exposure></Camera><Interface><CameraLayout>no</CameraLayout></Interface>",
                     true, 7, true, 0},
        DefaultsCase{"Malformed", "<Camera><Exposure>200</Camera>", false, 0, false, 1},
        // A UTF-8 lead byte as the file's last byte: the parser stepped over
        // the end of its buffer (AddressSanitizer reports the read when what
        // lies behind the buffer reads as a name).
        DefaultsCase{"EndsInTwoByteLead", "<?xml version=\"1.0\"?><Camera\xdf", false, 0, false, 1},
        DefaultsCase{"EndsInFourByteLead",
                     "<Camera><Exposure>5</Exposure></Camera><N\xf0", false, 0, false, 1},
        DefaultsCase{"CarriageReturns", "<Camera>\r\n<Exposure>\r31</Exposure>\r\n</Camera>\r",
                     true, 31, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(cDefaultSettings, ValueOfAnAbsentEntryThrows) {
    TarvexTest::TempFolder folder;
    cDefaultSettings defaults{std::filesystem::path(folder.PathOf("defaults.xml"))};
    try {
        defaults.Intensity.Value();
        // Reached only if Value returns. FAIL records the failure and leaves the test at once.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Accessing unspecified default setting");
    }
}

TEST(cDefaultSettings, ValueAddedAfterTheFirstQueryIsNotSeen) {
    TarvexTest::TempFolder folder;
    const std::string path = folder.PathOf("defaults.xml");
    std::ofstream(path) << "<Camera><Exposure>1</Exposure></Camera>";
    cDefaultSettings defaults{std::filesystem::path(path)};
    EXPECT_FALSE(defaults.FrameRate.IsSet());
    // This replaces the whole file, so a second read would find FrameRate. The answer stays false
    // because the first query settled what the object knows.
    std::ofstream(path) << "<Camera><FrameRate>120</FrameRate></Camera>";
    EXPECT_FALSE(defaults.FrameRate.IsSet());
}

TEST(cDefaultSettings, SingletonReadsTheConfigurationFolder) {
    TarvexTest::TempFolder folder;
    // The variable and the file must both be in place before the singleton is queried. Declared
    // after the folder, the variable is restored before the folder goes away.
    TarvexTest::ScopedEnvironmentVariable config("XDG_CONFIG_HOME", folder.Path());
    std::filesystem::create_directories(folder.PathOf("Tarvex"));
    std::ofstream(folder.PathOf("Tarvex/defaults.xml"))
        << "<CameraGroup><PrecisionPacketCap>9000</PrecisionPacketCap></CameraGroup>";
    cDefaultSettings* defaults = cDefaultSettings::Instance();
    EXPECT_TRUE(defaults->PrecisionPacketCap.IsSet());
    EXPECT_EQ(defaults->PrecisionPacketCap.Value(), 9000);
    delete defaults;
}

}  // namespace
