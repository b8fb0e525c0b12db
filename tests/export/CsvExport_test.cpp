#include "export/CsvExport.h"

#include "app/core/cAppCore.h"
#include "core/DisplaySettings.h"
#include "export/ExportOptions.h"
#include "mocapcore/ProgressIndicator.h"
#include "tests/app/TestRigidBody.h"
#include "tests/export/ExportTestTake.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using Rows = std::vector<std::vector<std::string>>;
using TarvexTest::ReadFile;

constexpr double kRate = 64.0;  // binary fractions: sample times add up exactly
constexpr int kFrames = 9;
constexpr int kRigidBodyID = 5;
constexpr double kPi = 3.14159265358979323846;

// What Python's csv module reads from the file.
struct CsvRead {
    bool crlf = false;
    Rows rows;
};

CsvRead ReadWithPython(const std::string& path) {
    int status = 0;
    const std::string out =
        TarvexTest::RunCommand(std::string(TARVEX_PYTHON) + " " + TarvexTest::TestPath("TARVEX_CSV_READER") + " '" + path + "'", &status);
    EXPECT_EQ(status, 0) << out;
    CsvRead read;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    read.crlf = line == "crlf yes";
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t end; (end = line.find('\x1f', start)) != std::string::npos; start = end + 1)
            fields.push_back(line.substr(start, end - start));
        fields.push_back(line.substr(start));
        read.rows.push_back(fields);
    }
    return read;
}

// The rows of one type, from the rows after the header.
Rows RowsOfType(const Rows& rows, const std::string& type) {
    Rows out;
    for (std::size_t i = 40; i < rows.size(); ++i)
        if (!rows[i].empty() && rows[i][0] == type) out.push_back(rows[i]);
    return out;
}

double Number(const std::string& field) { return std::stod(field); }

// A take at 64 Hz: a four-marker rigid body, turned by 30 degrees about z and
// moved to (1, 0.5, 0.25), seen in frames 0 to 5; a marker "plain" at every
// frame moving along x; a marker whose name holds a comma and quotes, with a
// gap in frames 3 to 5.
class CsvExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        TarvexTest::AddTestRigidBody(*fixture.core, kRigidBodyID, "Wand");
        const double angle = 30.0 / 180.0 * kPi;
        for (int i = 0; i < 4; ++i) {
            const float* m = TarvexTest::kRigidBodyTemplate[i];
            const float x = static_cast<float>(1.0 + m[0] * std::cos(angle) - m[1] * std::sin(angle));
            const float y = static_cast<float>(0.5 + m[0] * std::sin(angle) + m[1] * std::cos(angle));
            const float z = 0.25f + m[2];
            fixture.AddMarker(MoCapCore::Label("", "", 3, kRigidBodyID, i + 1).ID(), 0, 5,
                              [&](int, MoCapCore::Vector3<float>& p) {
                                  p = MoCapCore::Vector3<float>(x, y, z);
                                  return true;
                              });
        }
        // The id's second half has a high word: the file id is 7 x 3.
        plain = fixture.AddMarker(MoCapCore::UID(0x1234, (std::int64_t{3} << 32) | 7), 0, kFrames - 1,
                                  [](int frame, MoCapCore::Vector3<float>& p) {
                                      p = MoCapCore::Vector3<float>(0.01f * frame, 2.0f, 0.25f);
                                      return true;
                                  });
        plain->SetName("plain");
        fixture.AddNamedMarker(9, "left, \"toe\"", 0, kFrames - 1, [](int frame, MoCapCore::Vector3<float>& p) {
            p = MoCapCore::Vector3<float>(-1.0f, 0.1f * frame, -0.2f);
            return frame < 3 || frame > 5;
        });
        options.takeIDs[0] = fixture.take->ID();
        options.frameRate = static_cast<float>(kRate);
        options.firstFrame = 0;
        options.lastFrame = kFrames - 1;
        SetRightHanded(true);
    }

    void SetRightHanded(bool on) { fixture.core->ApplicationSettings().RightHandedSystem = on ? 1 : 0; }

    CsvRead Export(const std::string& name = "out.csv") {
        const std::string path = folder.Path() + "/" + name;
        std::string reason;
        EXPECT_TRUE(ExportCsv(*fixture.core, path.c_str(), options, nullptr, &reason)) << reason;
        return ReadWithPython(path);
    }

    TarvexTest::TempFolder folder{"tarvex-csv-test"};
    TarvexTest::ExportTestTake fixture{kFrames, kRate};
    MoCapCore::RealMarker* plain = nullptr;
    ExportOptions options;
};

TEST_F(CsvExportTest, WritesHeaderDefinitionsAndOneBlockPerSample) {
    const CsvRead csv = Export();
    EXPECT_TRUE(csv.crlf);
    ASSERT_GE(csv.rows.size(), 45u);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(csv.rows[i].size(), 2u) << "comment " << i;
        EXPECT_EQ(csv.rows[i][0], "comment");
    }
    EXPECT_EQ(csv.rows[0][1], "Kalvior Export Data");
    EXPECT_EQ(csv.rows[1][1], "== ");
    EXPECT_EQ(csv.rows[11][1], "==       total number of exported frames");
    EXPECT_EQ(csv.rows[39][1], "== ");
    EXPECT_EQ(csv.rows[40], std::vector<std::string>{"righthanded"});
    EXPECT_EQ(csv.rows[41], (std::vector<std::string>{"info", "version", "1.1"}));
    EXPECT_EQ(csv.rows[42], (std::vector<std::string>{"info", "framecount", "9"}));
    EXPECT_EQ(csv.rows[43], (std::vector<std::string>{"info", "rigidbodycount", "1"}));
    const std::vector<std::string>& definition = csv.rows[44];
    ASSERT_EQ(definition.size(), 4u + 4 * 3);
    EXPECT_EQ(definition[0], "rigidbody");
    EXPECT_EQ(definition[1], "Wand");
    EXPECT_EQ(definition[2], "5");
    EXPECT_EQ(definition[3], "4");
    EXPECT_EQ(definition[4 + 9], "0.02000000");
    EXPECT_EQ(definition[4 + 11], "-0.08000000");  // right-handed: z mirrored

    const Rows frames = RowsOfType(csv.rows, "frame");
    const Rows extended = RowsOfType(csv.rows, "rigidbody");
    ASSERT_EQ(frames.size(), 9u);
    ASSERT_EQ(extended.size(), 1u + 9);  // the definition and one per sample
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("sample " + std::to_string(k));
        const std::vector<std::string>& row = frames[k];
        EXPECT_EQ(row[1], std::to_string(k));
        EXPECT_NEAR(Number(row[2]), k / kRate, 1e-9);
        const int tracked = std::stoi(row[3]);
        EXPECT_EQ(tracked, k <= 5 ? 1 : 0);
        const std::size_t markersAt = 4 + 11 * static_cast<std::size_t>(tracked);
        ASSERT_GT(row.size(), markersAt);
        const int present = std::stoi(row[markersAt]);
        EXPECT_EQ(present, (k <= 5 ? 4 : 0) + 1 + (k >= 3 && k <= 5 ? 0 : 1));
        ASSERT_EQ(row.size(), markersAt + 1 + 5 * static_cast<std::size_t>(present));
        if (tracked == 1) {
            EXPECT_EQ(row[4], "5");
            EXPECT_NEAR(Number(row[5]), 1.0, 1e-3);
            EXPECT_NEAR(Number(row[6]), 0.5, 1e-3);
            EXPECT_NEAR(Number(row[7]), -0.25, 1e-3);
            // A turn about z only: the quaternion's x and y are zero, its
            // angle 30 degrees.
            EXPECT_NEAR(Number(row[8]), 0.0, 1e-3);
            EXPECT_NEAR(Number(row[9]), 0.0, 1e-3);
            EXPECT_NEAR(std::abs(Number(row[10])), std::sin(15.0 / 180 * kPi), 1e-3);
            EXPECT_NEAR(std::abs(Number(row[13])), 30.0, 0.1);  // pitch
        }
        // The two loose markers come last, in scene order, with id and name.
        const std::size_t plainAt = row.size() - 5 * (present - (k <= 5 ? 4 : 0));
        EXPECT_NEAR(Number(row[plainAt]), 0.01 * k, 1e-6);
        EXPECT_EQ(row[plainAt + 2], "-0.25000000");
        EXPECT_EQ(row[plainAt + 3], "21");
        EXPECT_EQ(row[plainAt + 4], "plain");
        if (k < 3 || k > 5) {
            EXPECT_EQ(row[plainAt + 8], "9");
            EXPECT_EQ(row[plainAt + 9], "left, \"toe\"");
        }

        const std::vector<std::string>& fit = extended[1 + k];
        ASSERT_EQ(fit.size(), 7u + 4 * 4 + 4 * 3 + 4 + 4 + 1);
        EXPECT_EQ(fit[1], std::to_string(k));
        EXPECT_EQ(fit[3], "Wand");
        EXPECT_EQ(fit[4], "5");
        EXPECT_EQ(fit[6], "4");
        for (int m = 0; m < 4; ++m) {
            const std::string& cloudX = fit[7 + 16 + 3 * m];
            const std::string& trackedFlag = fit[7 + 28 + m];
            if (k <= 5) {
                EXPECT_NE(cloudX, "NAN");
                EXPECT_EQ(trackedFlag, "1");
            } else {
                EXPECT_EQ(cloudX, "NAN");
                EXPECT_EQ(fit[7 + 16 + 3 * m + 2], "NAN");
                EXPECT_EQ(trackedFlag, "0");
            }
        }
        if (k > 5) { EXPECT_NE(fit[5], "0"); }  // frames since last tracked
    }
}

// The same export with the setting off differs exactly in the sign of every
// z, quaternion z and pitch.
TEST_F(CsvExportTest, HandednessMirrorsZQuaternionZAndPitchOnly) {
    const CsvRead right = Export("right.csv");
    SetRightHanded(false);
    const CsvRead left = Export("left.csv");
    ASSERT_EQ(right.rows.size(), left.rows.size());
    EXPECT_EQ(right.rows[40][0], "righthanded");
    EXPECT_EQ(left.rows[40][0], "lefthanded");
    int mirrored = 0;
    for (std::size_t r = 41; r < right.rows.size(); ++r) {
        const auto& a = right.rows[r];
        const auto& b = left.rows[r];
        ASSERT_EQ(a.size(), b.size()) << "row " << r;
        std::vector<bool> flips(a.size(), false);
        if (a[0] == "rigidbody" && r == 44) {
            for (std::size_t m = 0; m < 4; ++m) flips[4 + 3 * m + 2] = true;
        } else if (a[0] == "frame") {
            const std::size_t tracked = std::stoul(a[3]);
            for (std::size_t t = 0; t < tracked; ++t) {
                const std::size_t at = 4 + 11 * t;
                flips[at + 3] = flips[at + 6] = flips[at + 9] = true;  // z, qz, pitch
            }
            const std::size_t markers = 4 + 11 * tracked;
            for (std::size_t m = 0; m < std::stoul(a[markers]); ++m) flips[markers + 1 + 5 * m + 2] = true;
        } else if (a[0] == "rigidbody") {
            for (std::size_t m = 0; m < 4; ++m) flips[7 + 4 * m + 2] = flips[7 + 16 + 3 * m + 2] = true;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!flips[i] || a[i] == "NAN") {
                EXPECT_EQ(a[i], b[i]) << "row " << r << " field " << i;
            } else {
                EXPECT_EQ(Number(a[i]), -Number(b[i])) << "row " << r << " field " << i;
                mirrored += Number(a[i]) != 0.0;
            }
        }
    }
    EXPECT_GT(mirrored, 50);
}

struct SamplingCase {
    const char* name;
    float rate;
    int first;
    int last;
    int blocks;
    double firstTime;
};

class CsvSampling : public CsvExportTest, public ::testing::WithParamInterface<SamplingCase> {};

TEST_P(CsvSampling, WritesOneBlockPerSampleTime) {
    const SamplingCase& c = GetParam();
    options.frameRate = c.rate;
    options.firstFrame = c.first;
    options.lastFrame = c.last;
    const CsvRead csv = Export();
    EXPECT_EQ(csv.rows[42][2], std::to_string(c.blocks));
    const Rows frames = RowsOfType(csv.rows, "frame");
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.blocks));
    if (c.blocks > 0) { EXPECT_EQ(Number(frames[0][2]), c.firstTime); }
    for (int k = 1; k < c.blocks; ++k) EXPECT_DOUBLE_EQ(Number(frames[k][2]) - Number(frames[k - 1][2]), 1.0 / c.rate);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvSampling,
                         ::testing::Values(SamplingCase{"TakeRate", 64, 0, 8, 9, 0.0},
                                           SamplingCase{"TwiceTheTakeRate", 128, 0, 8, 17, 0.0},
                                           SamplingCase{"HalfTheTakeRate", 32, 1, 8, 4, 1.0 / 64},
                                           SamplingCase{"OneFrame", 64, 2, 2, 1, 2.0 / 64},
                                           SamplingCase{"LastBeforeFirst", 64, 5, 3, 0, 0.0},
                                           // A last frame of 0 or below is a frame like any other.
                                           SamplingCase{"OneFrameAtZero", 64, 0, 0, 1, 0.0},
                                           SamplingCase{"NegativeLastFrame", 64, 4, -1, 0, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// At twice the take's rate a sample between two frames holds the markers whose
// nearest frame has a key, at positions interpolated between the keys.
TEST_F(CsvExportTest, SamplesBetweenFramesInterpolateAndUseTheNearestFrameForPresence) {
    options.frameRate = 128;
    const Rows frames = RowsOfType(Export().rows, "frame");
    ASSERT_EQ(frames.size(), 17u);
    auto markerNamed = [](const std::vector<std::string>& row, const std::string& name) -> int {
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i] == name) return static_cast<int>(i) - 4;
        return -1;
    };
    // Sample 3 is frame 1.5 (nearest 2): both loose markers, half way.
    const std::vector<std::string>& between = frames[3];
    const int plainAt = markerNamed(between, "plain");
    ASSERT_GE(plainAt, 0);
    EXPECT_NEAR(Number(between[plainAt]), 0.015, 1e-6);
    const int toeAt = markerNamed(between, "left, \"toe\"");
    ASSERT_GE(toeAt, 0);
    EXPECT_NEAR(Number(between[toeAt + 1]), 0.15, 1e-6);
    // Sample 5 is frame 2.5, nearest 3: inside the gap, so absent.
    EXPECT_EQ(markerNamed(frames[5], "left, \"toe\""), -1);
    // Sample 13 is frame 6.5 (nearest 7): interpolated across the gap's end
    // keys 6 and 7.
    const int lateAt = markerNamed(frames[13], "left, \"toe\"");
    ASSERT_GE(lateAt, 0);
    EXPECT_NEAR(Number(frames[13][lateAt + 1]), 0.65, 1e-6);
}

// A last frame past the take's last one: the sample there lies beyond every
// key, so no marker and no rigid body is present in it (the frame-time map
// stays at the take's last frame past its end).
TEST_F(CsvExportTest, ASamplePastTheTakesLastFrameHoldsNoMarker) {
    options.lastFrame = kFrames;
    const Rows frames = RowsOfType(Export().rows, "frame");
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames + 1));
    EXPECT_GT(frames[kFrames - 1].size(), 5u);  // the last frame holds its markers
    EXPECT_EQ(frames[kFrames], (std::vector<std::string>{"frame", std::to_string(kFrames),
                                                          frames[kFrames][2], "0", "0"}));
}

TEST(CsvField, QuotesNamesThatWouldBreakTheRow) {
    const struct {
        const char* name;
        bool quoted;
        const char* field;
    } cases[] = {
        {"LeftToe", false, "LeftToe"},      {"LeftToe", true, "\"LeftToe\""},
        {"a,b", false, "\"a,b\""},          {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
        {"two\nlines", false, "\"two\nlines\""}, {"cr\r", false, "\"cr\r\""},
        {"", false, ""},                    {"", true, "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(c.name, c.quoted), c.field) << c.name;
}

// Every failure answers false and leaves a file that was at the path as it was.
TEST_F(CsvExportTest, FailuresKeepTheExistingFile) {
    const std::string path = folder.Path() + "/kept.csv";
    TarvexTest::WriteFile(path, "precious");
    struct Case {
        const char* name;
        std::function<void(ExportOptions&)> change;
    };
    const Case cases[] = {
        {"missing take", [](ExportOptions& o) { o.takeIDs[0] = MoCapCore::UID(1, 2); }},
        {"no take at all", [](ExportOptions& o) { o.takeCount = 0; }},
        {"zero rate", [](ExportOptions& o) { o.frameRate = 0.0f; }},
        {"negative rate", [](ExportOptions& o) { o.frameRate = -120.0f; }},
        {"rate not a number", [](ExportOptions& o) { o.frameRate = std::nanf(""); }},
    };
    for (const Case& c : cases) {
        ExportOptions changed = options;
        c.change(changed);
        std::string reason;
        EXPECT_FALSE(ExportCsv(*fixture.core, path.c_str(), changed, nullptr, &reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
        EXPECT_EQ(ReadFile(path), "precious") << c.name;
    }
    EXPECT_FALSE(ExportCsv(*fixture.core, (folder.Path() + "/missing/out.csv").c_str(), options));
    // A device that refuses every write: the failure is reported.
    EXPECT_FALSE(ExportCsv(*fixture.core, "/dev/full", options));
    // A missing take creates nothing.
    options.takeIDs[0] = MoCapCore::UID(1, 2);
    EXPECT_FALSE(ExportCsv(*fixture.core, (folder.Path() + "/new.csv").c_str(), options));
    EXPECT_EQ(ReadFile(folder.Path() + "/new.csv"), "");
    EXPECT_FALSE(std::ifstream(folder.Path() + "/new.csv").good());
}

class CountingProgress : public MoCapCore::ProgressIndicator {
public:
    void Begin(const std::string& name, std::uint32_t steps) override {
        ++begun;
        this->steps = steps;
        ProgressIndicator::Begin(name, steps);
    }
    void Step() override {
        ++stepped;
        ProgressIndicator::Step();
    }
    void End() override {
        ++ended;
        ProgressIndicator::End();
    }
    int begun = 0, stepped = 0, ended = 0;
    std::uint32_t steps = 0;
};

class CurrentTakeWatcher : public MoCapCore::ITakeManagerObserver,
                           public MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver> {
public:
    void OnCurrentTakeChanged(MoCapCore::TakeManager*) override { ++changes; }
    int changes = 0;
};

// The exported take is current only during the export; afterwards the take
// that was current is again, and the manager's batch is closed (a change of
// the current take is heard at once). The progress task has a step per sample.
TEST_F(CsvExportTest, RestoresTheCurrentTakeAndReportsAStepPerSample) {
    MoCapCore::TakeManager& takes = *fixture.core->TakeManager();
    MoCapCore::Take* other = takes.CreateTake("Other", true);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(takes.CurrentTake(), other);
    CountingProgress progress;
    const std::string path = folder.Path() + "/progress.csv";
    ASSERT_TRUE(ExportCsv(*fixture.core, path.c_str(), options, &progress));
    EXPECT_EQ(takes.CurrentTake(), other);
    EXPECT_EQ(progress.begun, 1);
    EXPECT_EQ(progress.steps, 9u);
    EXPECT_EQ(progress.stepped, 9);
    EXPECT_EQ(progress.ended, 1);

    CurrentTakeWatcher watcher;
    ASSERT_TRUE(takes.AddObserver(&watcher));
    EXPECT_TRUE(takes.SetCurrentTakeByID(fixture.take->ID()));
    EXPECT_EQ(watcher.changes, 1);
    takes.RemoveObserver(&watcher);
}

}  // namespace
