/*
 * Checks the text that the calibration panel shows, built from a snapshot of the calibration's
 * state. Each test fills a snapshot, changes the fields that matter and looks for exact pieces of
 * the markup or report made from it. The wanding view, the result view and the final report take
 * their ratings, colours and units from the same snapshot fields. Because whole pieces of markup
 * are compared, a change to an attribute, its order or the spacing has to be repeated here.
 */
#include "ui/calibration/CalibrationMarkup.h"

#include "calibration/cWandCalibrationEngineBase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CalibrationMarkup;

// Counts occurrences that do not overlap, because the search goes on behind each hit: "aa" is
// found twice in "aaaa". The piece must not be empty, or the search would stay at one place for
// ever.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// Builds cameras whose rows can be told apart: camera i has serial 100 + i, 40 x (i + 1) samples
// and a coverage of 0.25 x (i + 1). Errors, focal lengths and colour are the same for each, so a
// test changes just the one it is about.
cCalibrationPanelSnapshot Snapshot(int cameras) {
    cCalibrationPanelSnapshot s;
    for (int i = 0; i < cameras; ++i) {
        cCalibrationPanelCamera c;
        c.serial = 100 + i;
        c.sampleCount = 40 * (i + 1);
        c.coverage = 0.25f * static_cast<float>(i + 1);
        c.residualCount = 500;
        c.meanError = 0.1f;
        c.meanRayDistance = 0.0004f;
        c.focalX_mm = 5.4f;
        c.focalY_mm = 5.6f;
        c.qualityScale = 1.0f;
        c.colour = 0x0000FF;  // red as 0x00BBGGRR
        s.cameras.push_back(c);
    }
    return s;
}

TEST(CalibrationMarkup, ElapsedTimeReadsMinutesAndHoursWithZeroPaddedFields) {
    // Fractions are cut off, not rounded (5.9 gives 0:05), hours appear only from 3600 s on, and a
    // negative time reads as zero. 3725 s is 1 h, 2 min and 5 s.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0:00"}, {5.9, "0:05"}, {59.0, "0:59"}, {61.0, "1:01"}, {75.0, "1:15"}, {3599.0, "59:59"},
        {3600.0, "1:00:00"}, {3725.0, "1:02:05"}, {-3.0, "0:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ElapsedTime(seconds), text) << seconds;
}

TEST(CalibrationMarkup, WandingViewStatusLineAndColoursFollowSufficiencyAgainstTheLevel) {
    struct Case {
        int sufficiency;
        int level;
        bool expecting;
        const char* line;
        const char* outer;
        const char* inner;
    };
    // A negative sufficiency asks for wanding in grey. At 1 against level 2 the panel is yellow,
    // and at 2 the level is reached and it turns green. The last row shows that waiting for the
    // 3-marker wand replaces the line but leaves the colours to the sufficiency.
    const Case cases[] = {
        {-2, 0, false, "Begin Wanding", "DCDCDC", "DCDCDC"},
        {-1, 0, false, "Continue Wanding", "DCDCDC", "DCDCDC"},
        {1, 2, false, "Sufficient for Quality: Medium", "FFFFAA", "FFFFDC"},
        {2, 2, false, "Sufficient for Quality: High", "AAFFAA", "DCFFDC"},
        {3, 0, true, "Expecting 3-Marker Wand", "AAFFAA", "DCFFDC"},
    };
    for (const Case& c : cases) {
        cCalibrationPanelSnapshot s = Snapshot(2);
        s.sufficiency = c.sufficiency;
        s.holderLevel = c.level;
        s.expectingThreeMarkerWand = c.expecting;
        const std::string markup = WandingView(s, -7);
        EXPECT_NE(markup.find(std::string(">") + c.line + "</TextBlock>"), std::string::npos) << c.line;
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix. The -7 passed to the view comes back as the top margin.
        EXPECT_EQ(markup.rfind(std::string("<Border Background='#") + c.outer + "' Padding='5'><Border Background='#" +
                                   c.inner + "'  Margin='0,-7,0,0'>",
                               0),
                  0u)
            << c.line;
    }
}

TEST(CalibrationMarkup, WandingViewListsEveryCameraAndShowsStandbyOnlyWhenComplete) {
    cCalibrationPanelSnapshot s = Snapshot(3);
    s.engineState = kStateWanding;
    std::string markup = WandingView(s, 0);
    // One row for the headings and one for each of the three cameras, so the last camera is in row
    // 3.
    EXPECT_EQ(Count(markup, "<RowDefinition/>"), 4u);
    // The third camera has serial 102, 40 x 3 = 120 samples and coverage 0.25 x 3 = 0.750.
    EXPECT_NE(markup.find("Grid.Row='3'>102</TextBlock><TextBlock HorizontalAlignment='Center' Grid.Column='1' "
                          "Grid.Row='3'>120</TextBlock><TextBlock HorizontalAlignment='Center' Grid.Column='2' "
                          "Grid.Row='3'>0.750</TextBlock>"),
              std::string::npos);
    EXPECT_EQ(markup.find("On Standby"), std::string::npos);
    s.engineState = kStateWandingComplete;
    markup = WandingView(s, 0);
    EXPECT_NE(markup.find("Margin='2,2,2,2'>... On Standby ...</TextBlock>"), std::string::npos);
    EXPECT_EQ(WandingContentHeight(3), 141);
}

TEST(CalibrationMarkup, LongCameraListsAreNeverCutShort) {
    // 256 cameras of result rows are far more than 128 KiB of markup.
    cCalibrationPanelSnapshot s = Snapshot(256);
    s.engineState = kStateGlobalPhase2;
    s.publishedState = kStateGlobalPhase2;
    const std::string markup = ResultView(s, 0);
    EXPECT_GT(markup.size(), 128u * 1024u);
    // Three rows come before the cameras: 256 + 3 = 259. The last camera, index 255, is therefore
    // in row 258 with serial 355.
    EXPECT_EQ(Count(markup, "<RowDefinition/>"), 259u);
    EXPECT_NE(markup.find("Grid.Row='258'>355</TextBlock>"), std::string::npos);
    const std::string end = "</StackPanel></Border></Border>";
    // The closing tags at the very end show that the text was not cut off, which its size alone
    // would not prove.
    EXPECT_EQ(markup.compare(markup.size() - end.size(), end.size(), end), 0);
}

TEST(CalibrationMarkup, ResultViewRatesFromStateFiveAndShowsTheErrorPanelInStateNine) {
    cCalibrationPanelSnapshot s = Snapshot(2);
    s.cameras[1].meanError = 0.4f;  // the worst camera: "Good" on scale 1
    s.meanError = 0.2;
    s.meanRayDistance = 0.00123;
    s.meanWandError = 0.7;
    // The snapshot keeps colours as 0x00BBGGRR while the markup wants RRGGBB, so 0x00AAFF becomes
    // #FFAA00 and 0x112233 becomes #332211.
    s.colour[0] = 0x00AAFF;
    s.colour[1] = 0x112233;
    s.level = 2;
    s.engineState = s.publishedState = kStateRefineInitial;
    s.solverRunning = true;
    s.solveSeconds = 3725.4;
    std::string markup = ResultView(s, 0);
    EXPECT_EQ(markup.rfind("<Border Background='#FFAA00' Padding='5'><Border Background='#332211' Margin='0,0,0,0'>", 0), 0u);
    EXPECT_NE(markup.find(">Refine Initial Solution</TextBlock>"), std::string::npos);
    EXPECT_NE(markup.find(">Overall Result: Estimating</TextBlock>"), std::string::npos);
    EXPECT_NE(markup.find(">Overall Quality: High</TextBlock>"), std::string::npos);
    // While the solver runs in this state, the ratings are held back although the error values are
    // already shown.
    EXPECT_EQ(Count(markup, ">Estimating</TextBlock>"), 4u);  // average, wand and both cameras
    EXPECT_EQ(markup.find("On Standby"), std::string::npos);
    EXPECT_NE(markup.find("Elapsed Time:   1:02:05</TextBlock>"), std::string::npos);
    // The snapshot holds metres and the view shows millimetres: 0.00123 m reads 1.23.
    EXPECT_NE(markup.find("Grid.Row='1'>1.23</TextBlock>"), std::string::npos);
    // Camera 1 comes after the three leading rows, in row 4.
    EXPECT_NE(markup.find("Background='#FF0000' Grid.Column='5' Grid.Row='4'>0.400</TextBlock>"), std::string::npos);
    // One focal length is shown per camera, the mean of both axes: (5.4 + 5.6) / 2 = 5.50.
    EXPECT_NE(markup.find("Grid.Column='3' Grid.Row='3'>5.50</TextBlock>"), std::string::npos);

    s.engineState = s.publishedState = kStateGlobalPhase2;
    s.solverRunning = false;
    markup = ResultView(s, 0);
    // The overall result follows the worst camera, 0.4 px, and not the mean error of 0.2 px.
    EXPECT_NE(markup.find(">Overall Result: Good</TextBlock>"), std::string::npos);
    EXPECT_NE(markup.find("Grid.Column='2' Grid.Row='2'>Excellent</TextBlock>"), std::string::npos);  // wand 0.7 mm
    EXPECT_NE(markup.find("Margin='0,0,0,2'>... On Standby ...</TextBlock>"), std::string::npos);

    // The published state still holds the earlier phase, so this also shows that an error in the
    // engine state replaces the whole result view.
    s.engineState = kStateError;
    s.errorCode = kErrorInsufficientData;
    markup = ResultView(s, 0);
    EXPECT_EQ(markup, "<Border Background='#FF0000' Padding='5'><Border Background='#FFE6E6'><StackPanel "
                      "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
                      "Margin='2,2,2,4'>Calibration Error</TextBlock><TextBlock TextWrapping='Wrap' "
                      "TextAlignment='Center' Foreground='#888888' FontSize='13' Margin='20,10,20,26'>" +
                          std::string(CalibrationErrorText(kErrorInsufficientData)) +
                          "</TextBlock></StackPanel></Border></Border>");
}

TEST(CalibrationMarkup, ReadyToApplyRatesTheMeanRayDistance) {
    // The line follows the overall mean 3D error (metres) against 0.25 x the
    // scale factor, whatever the 2D error.
    struct Case {
        double meanRayDistance_m;
        double meanError_px;
        double qualityScale;
        double wand_mm;
        int level;
        int state;
        bool ready;
    };
    // The first row meets the conditions together: final state, level 3 as desired, a small wand
    // error and a ray distance within the limit. The limit itself still counts, as 0.25 passes and
    // 0.26 does not. With factor 2 it is 0.5, between 0.45 and 0.55. Each of the last three rows
    // spoils one other condition: the wand error, the level or the state.
    const Case cases[] = {
        {0.0001, 0.2, 1.0, 1.0, 3, kStateGlobalFinal, true},
        {0.0001, 0.9, 1.0, 1.0, 3, kStateGlobalFinal, true},  // a poor 2D error plays no part
        {0.25, 0.1, 1.0, 1.0, 3, kStateGlobalFinal, true},
        {0.26, 0.1, 1.0, 1.0, 3, kStateGlobalFinal, false},
        {0.45, 0.1, 16.0, 1.0, 3, kStateGlobalFinal, true},  // scale factor 2
        {0.55, 0.1, 16.0, 1.0, 3, kStateGlobalFinal, false},
        {0.0001, 0.2, 1.0, 1.6, 3, kStateGlobalFinal, false},
        {0.0001, 0.2, 1.0, 1.0, 2, kStateGlobalFinal, false},
        {0.0001, 0.2, 1.0, 1.0, 3, kStateGlobalPhase2, false},
    };
    for (const Case& c : cases) {
        cCalibrationPanelSnapshot s = Snapshot(2);
        s.meanError = c.meanError_px;
        s.meanRayDistance = c.meanRayDistance_m;
        s.qualityScale = c.qualityScale;
        s.meanWandError = c.wand_mm;
        s.holderLevel = c.level;
        s.desiredQuality = 3;
        s.engineState = s.publishedState = c.state;
        // Names the case in a failure message, since the checks below are the same lines for each
        // row.
        SCOPED_TRACE(testing::Message() << c.meanRayDistance_m << " m " << c.meanError_px << " px scale "
                                        << c.qualityScale << " wand " << c.wand_mm << " level " << c.level);
        EXPECT_EQ(ReadyToApply(s), c.ready);
        EXPECT_EQ(ResultView(s, 0).find("Ready to Apply") != std::string::npos, c.ready);
        // The height must grow by 20 exactly when the extra line is shown, from 176 to 196 for two
        // cameras; otherwise the panel would not fit its content.
        EXPECT_EQ(ResultContentHeight(s), 30 + 146 + (c.ready ? 20 : 0));
    }
}

TEST(CalibrationMarkup, ReportTextsAdviceAndResultLabel) {
    cCalibrationPanelSnapshot s = Snapshot(2);
    s.cameras[0].meanError = 0.5f;  // the worst camera, "Fair"
    s.cameras[0].meanRayDistance = 0.0021f;
    s.cameras[1].meanError = 0.12f;
    s.meanError = 0.31;
    // Ray distances and residuals are given in metres and reported in millimetres, so 0.00042
    // reads 0.420 mm and 0.0062 reads 6.2 mm. The wand error is already in millimetres.
    s.meanRayDistance = 0.00042;
    s.meanWandError = 1.2;
    s.recommendedResidual = 0.0062;
    s.residualMean = 0.0011;
    s.level = 3;

    // The two levels serve different texts: level 3 gives the quality name "Very High", while the
    // holder's level selects the advice that opens the footer.
    s.holderLevel = 2;
    Report report = BuildReport(s);
    // The headline rates the worst camera, 0.5 px and "Fair", although the overall error of 0.31
    // px on its own is "Great".
    EXPECT_EQ(report.mainInstruction, "Calibration Result: Fair");
    EXPECT_EQ(report.content,
              "Calibration Quality: Very High\n\n"
              "Overall Reprojection  Mean 3D Error: 0.420 mm  Mean 2D Error: 0.310 pixels (Great)\n"
              "Worst Camera             Mean 3D Error: 2.100 mm  Mean 2D Error: 0.500 pixels (Fair)\n"
              "Triangulation              Recommended: 6.2 mm    Residual Mean Error: 1.1 mm\n"
              "Overall Wand Error     Mean Error: 1.200 mm     (Great)\n");
    EXPECT_EQ(report.footer.rfind("The best calibration results are achieved", 0), 0u);
    EXPECT_NE(report.footer.find("       Camera #100:  Mean 3D Error: 2.100 mm  Mean 2D Error: 0.500 pixels (Fair)\n"),
              std::string::npos);
    EXPECT_EQ(report.resultLabel, "Very High Quality Fair (MeanErr 0.420 mm)");

    // At the highest level the advice follows the overall mean 3D error
    // against 0.3 (scale input 1) or 4.5 (scale input 16); the 2D error plays no part.
    struct AdviceCase {
        double meanRayDistance_m;
        double meanError_px;
        double qualityScale;
        bool advice;
    };
    // The pairs lie just either side of the limits: 0.29 and 0.31 around 0.3, 4.4 and 4.6 around
    // 4.5. The second row has a large 2D error and still gets no advice.
    const AdviceCase advice[] = {
        {0.00042, 0.31, 1.0, false}, {0.00042, 2.0, 1.0, false}, {0.31, 0.1, 1.0, true},
        {0.29, 0.1, 1.0, false},     {4.4, 0.1, 16.0, false},    {4.6, 0.1, 16.0, true},
    };
    s.holderLevel = 3;
    for (const AdviceCase& a : advice) {
        s.meanRayDistance = a.meanRayDistance_m;
        s.meanError = a.meanError_px;
        s.qualityScale = a.qualityScale;
        const std::string footer = BuildReport(s).footer;
        SCOPED_TRACE(testing::Message() << a.meanRayDistance_m << " m " << a.meanError_px << " px scale "
                                        << a.qualityScale);
        // The footer starts either with the advice or directly with the summary, so the two checks
        // must come out opposite.
        EXPECT_EQ(footer.rfind("Allowing the calculation to continue", 0) == 0, a.advice);
        EXPECT_EQ(footer.rfind("Camera Calibration Result Summary\n\n", 0) == 0, !a.advice);
    }

    // No camera above zero error: camera 0 is the worst, with 0.
    cCalibrationPanelSnapshot none = Snapshot(0);
    // Index 0 is returned even when the camera list is empty, so it does not prove that a camera
    // exists. The report copes with this and rates the error of 0 as the best grade.
    EXPECT_EQ(none.WorstCamera(), 0);
    EXPECT_EQ(BuildReport(none).mainInstruction, "Calibration Result: Exceptional");
}

}  // namespace
