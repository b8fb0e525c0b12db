/*
 * Runs the hub's frame rate test on a clock that the test moves by hand, so a minute of frames
 * takes no real minute and gives the same result each time. HubTest ties the clock, a recorder for
 * tones and the module together: StartTest begins a test, Run feeds frames until the module ends
 * it, and the status text and recorded tones tell the outcome. Test length, low rate and high rate
 * decide it, and the last test passes these three through a serializer.
 */
#include "modules/production/cModuleProductionTools.h"

#include "core/cSerializer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records the patterns it is given.
class RecordingTones : public cTonePlayer {
public:
    void Play(const std::vector<Tone>& pattern) override { patterns.push_back(pattern); }
    std::vector<std::vector<Tone>> patterns;
};

// A hub test on a test clock: frames arrive every period seconds.
struct HubTest {
    // The module's clock function reads this member through this, so a HubTest must stay where it
    // was built and not be copied or moved.
    double now = 0.0;
    std::shared_ptr<RecordingTones> tones = std::make_shared<RecordingTones>();
    // Has to come after tones, which must already exist when it is passed in here.
    cModuleProductionTools module{[this] { return now; }, tones};
    cFrameMarkerList markers;

    // Frames until the test ends (or limit frames); returns the frames given.
    int Run(double period, int limit = 100000) {
        int frames = 0;
        // The limit ends the loop for a module that never finishes, as with the clock that stands
        // still.
        while (module.IsTesting() && frames < limit) {
            module.OnFrame(now, frames, markers);
            now += period;
            ++frames;
        }
        return frames;
    }
};

TEST(cModuleProductionTools, ASteady100FpsHubPassesTheDefaultTestAfterAMinute) {
    HubTest test;
    EXPECT_EQ(test.module.StatusText(), "Status: Ready");
    test.module.StartTest();
    EXPECT_EQ(test.module.StatusText(), "Status: Testing KalvHub");
    const int frames = test.Run(0.01);
    EXPECT_EQ(frames, 6000);
    EXPECT_EQ(test.module.StatusText(), "Results: 100.00 FPS over 60.0 sec --> Success");
    ASSERT_EQ(test.tones->patterns.size(), 1u);
    EXPECT_EQ(test.tones->patterns[0], cModuleProductionTools::SuccessPattern());
    EXPECT_EQ(test.tones->patterns[0].size(), 3u);
}

TEST(cModuleProductionTools, ASlowHubFailsWithTheFallingPattern) {
    HubTest test;
    test.module.SetSettings(5.0, 99.95, 100.05);
    test.module.StartTest();
    // One frame every 10.5 ms is about 95.2 FPS, below the lower bound of 99.95.
    test.Run(0.0105);
    EXPECT_NE(test.module.StatusText().find("--> Failure"), std::string::npos) << test.module.StatusText();
    ASSERT_EQ(test.tones->patterns.size(), 1u);
    const auto& pattern = test.tones->patterns[0];
    // From 1000 down to 60 in steps of 20 makes 48 tones, with index 47 the last of them; the 50
    // Hz tone is the 49th.
    ASSERT_EQ(pattern.size(), 49u);  // 1000, 980, ..., 60 Hz, then 50 Hz
    EXPECT_EQ(pattern.front().frequency_hz, 1000);
    EXPECT_EQ(pattern[47].frequency_hz, 60);
    EXPECT_EQ(pattern[47].duration_ms, 10);
    EXPECT_EQ(pattern.back().frequency_hz, 50);
    EXPECT_EQ(pattern.back().duration_ms, 500);
}

// Test length 0 ends at the 20th frame: 19 intervals of 10 ms. Rates equal
// to a bound pass.
TEST(cModuleProductionTools, BoundsAreInclusiveAndLength0EndsAtThe20thFrame) {
    const float rate = static_cast<float>(19 / (19 * 0.01));
    // The same rate of about 100 is used once as the lower and once as the upper bound.
    for (const auto& [low, high] : {std::pair<double, double>{rate, 200.0}, {50.0, rate}}) {
        HubTest test;
        test.module.SetSettings(0.0, low, high);
        test.module.StartTest();
        EXPECT_EQ(test.Run(0.01), 20);
        EXPECT_NE(test.module.StatusText().find("--> Success"), std::string::npos) << low << " " << high;
    }
}

TEST(cModuleProductionTools, AClockThatDoesNotMoveSkipsTheRateCheck) {
    HubTest test;
    // These bounds accept any ordinary rate, so a test still running after 100 frames shows that
    // no rate was judged, and not that one failed.
    test.module.SetSettings(0.0, 0.0, 1e9);
    test.module.StartTest();
    EXPECT_EQ(test.Run(0.0, 100), 100);
    EXPECT_TRUE(test.module.IsTesting());
    EXPECT_EQ(test.module.StatusText(), "Status: Testing KalvHub");
    EXPECT_TRUE(test.tones->patterns.empty());
}

TEST(cModuleProductionTools, StartTestAgainStartsOver) {
    HubTest test;
    test.module.SetSettings(1.0, 99.0, 101.0);
    test.module.StartTest();
    test.Run(0.01, 50);
    test.now += 30.0;  // a pause that would ruin the rate
    test.module.StartTest();
    test.Run(0.01);
    EXPECT_NE(test.module.StatusText().find("100.00 FPS"), std::string::npos) << test.module.StatusText();
}

TEST(cModuleProductionTools, ModuleDataRoundTripsAndShortDataReadsAsZeros) {
    cModuleProductionTools saved;
    saved.SetSettings(12.5, 59.9, 60.1);
    Core::cSerializer data;
    saved.SaveSettings(data);
    cModuleProductionTools loaded;
    loaded.LoadSettings(data);
    EXPECT_EQ(loaded.TestLength(), 12.5);
    EXPECT_EQ(loaded.LowRate(), 59.9);
    EXPECT_EQ(loaded.HighRate(), 60.1);

    Core::cSerializer shortData;
    shortData.WriteDouble(30.0);
    shortData.WriteInt(7);  // half of the second double
    cModuleProductionTools partial;
    partial.LoadSettings(shortData);
    EXPECT_EQ(partial.TestLength(), 30.0);
    // The third value has no bytes at all in the data and still reads as 0.
    EXPECT_EQ(partial.HighRate(), 0.0);
}

}  // namespace
