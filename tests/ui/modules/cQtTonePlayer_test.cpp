/*
 * Checks the length and pitch of the samples that ToneSamples makes from a tone pattern. A table
 * compares sample counts at 44100 Hz, then sign changes counted over slices of the success pattern
 * confirm its frequencies.
 */
#include "ui/modules/cQtTonePlayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sign changes of a sine: two per period.
int SignChanges(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    int changes = 0;
    for (std::size_t i = from + 1; i < to; ++i) changes += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return changes;
}

TEST(cQtTonePlayer, PatternsBecomeSineTonesOfTheirLengths) {
    using Tone = cTonePlayer::Tone;
    struct Case {
        const char* what;
        std::vector<Tone> pattern;
        std::size_t samples;
    };
    // At 44100 Hz, 10 ms is 441 samples. In the third case only 440 Hz for 100 ms survives, giving
    // 4410; in the last, 18 s of tone is cut to 10 s, giving 441000.
    const Case cases[] = {
        {"success: 250 ms", cModuleProductionTools::SuccessPattern(), 11025},
        {"failure: 48 x 10 ms and 500 ms", cModuleProductionTools::FailurePattern(), 48 * 441 + 22050},
        {"tones out of range are left out", {{1000, -5}, {-3, 100}, {20000, 100}, {440, 100}}, 4410},
        {"at most 10 s", {{440, 9000}, {440, 9000}}, 441000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToneSamples(c.pattern, 44100).size(), c.samples);
    }
    // The success pattern's tones: 1000 Hz for 100 ms, then 1200 Hz for 50 ms.
    const std::vector<std::int16_t> success = ToneSamples(cModuleProductionTools::SuccessPattern(), 44100);
    // 1000 Hz for 100 ms is 100 periods, so about 200 sign changes; 1200 Hz for 50 ms is 60
    // periods, so about 120. The tolerance covers crossings at the slice edges.
    EXPECT_NEAR(SignChanges(success, 0, 4410), 200, 2);
    EXPECT_NEAR(SignChanges(success, 4410, 6615), 120, 2);
    EXPECT_TRUE(ToneSamples({{440, 100}}, 0).empty());
}

}  // namespace
