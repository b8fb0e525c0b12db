#pragma once

// The texts of the calibration dialog: the status panel's markup (the Ready
// panel, the wanding view, the result view and the error panel), the elapsed
// solve time and the result report. They are built from a copy of what the
// engine published (cCalibrationPanelSnapshot), taken under the engine's
// display lock, so building them holds no lock. Markup grows as needed: a long
// camera list is never cut short.

#include "calibration/cCalibrationDisplay.h"

#include <string>
#include <vector>

// What the status panel and the report read of one published camera.
struct cCalibrationPanelCamera {
    int serial = 0;
    int sampleCount = 0;
    float coverage = 0.0f;
    int residualCount = 0;
    float meanError = 0.0f;        // pixels
    float meanRayDistance = 0.0f;  // metres
    float focalX_mm = 0.0f;
    float focalY_mm = 0.0f;
    float qualityScale = 0.0f;
    float spread = 0.0f;  // pixels
    int colour = 0;  // 0x00BBGGRR
};

// The engine's published results with the live values beside them.
struct cCalibrationPanelSnapshot {
    std::vector<cCalibrationPanelCamera> cameras;
    double meanError = 0.0;        // pixels
    double meanRayDistance = 0.0;  // metres
    double meanWandError = 0.0;    // mm
    double spreadFigure = 0.0;     // pixels
    double wandErrorSpread = 0.0;  // mm
    double residualSpread = 0.0;   // metres
    double residualMean = 0.0;     // metres
    double recommendedResidual = 0.0;  // metres
    double qualityScale = 1.0;
    int colour[2] = {0xDCDCDC, 0xDCDCDC};
    int sufficiency = -2;
    int level = 0;            // the published solver level
    int publishedState = 0;
    // Live values.
    int engineState = 0;
    int errorCode = 0;
    bool solverRunning = false;
    double solveSeconds = 0.0;
    bool expectingThreeMarkerWand = false;
    int holderLevel = 0;       // the settings' level
    int desiredQuality = 3;    // the settings' desired quality

    // The published part from display (read it under the engine's display
    // lock): the summary and the rows of the first `cameras` cameras (the
    // display's own count when negative; while wanding the engine's count,
    // since only the solver publishes a count).
    void CopyPublished(const cCalibrationDisplay& display, int cameras = -1);
    void CopyPublished(const cCalibrationDisplay2& display, int cameras = -1);
    // The first camera with the largest mean 2D error (0 when none is above 0).
    int WorstCamera() const;
};

namespace CalibrationMarkup {

// "Calibration Engine: Ready" panel.
std::string ReadyPanel();
// The wanding view's content height: 15 x cameras + 96.
int WandingContentHeight(int cameras);
// The wanding view (engine state 0 to 2) with the inner border at offset.
std::string WandingView(const cCalibrationPanelSnapshot& s, int offset);
// The status line of the wanding view.
std::string WandingStatusLine(const cCalibrationPanelSnapshot& s);
// Whether the result view shows "Ready to Apply": the overall mean 2D error
// at most 0.25 x the quality scale, the wand error at most 1.5 mm, the
// settings' level at least their desired quality and the state 7.
bool ReadyToApply(const cCalibrationPanelSnapshot& s);
// The result view's content height: 15 x cameras + 146, 20 more with the
// ready line.
int ResultContentHeight(const cCalibrationPanelSnapshot& s);
// The result view (engine state above 2; state 9 the error panel).
std::string ResultView(const cCalibrationPanelSnapshot& s, int offset);
// Whole seconds as "m:ss" or "h:mm:ss" ("0:05", "1:15", "1:02:05").
std::string ElapsedTime(double seconds);

// The report of Apply Result.
struct Report {
    std::string mainInstruction;
    std::string content;
    std::string footer;
    std::string resultLabel;  // kept for the ground-plane step
};
Report BuildReport(const cCalibrationPanelSnapshot& s);

}  // namespace CalibrationMarkup

// The second variant's texts where they differ from the first's: errors rated
// in pixels with their spread beside them, a green Ready panel, the result
// view's "Ready to Apply" rule and the report.
namespace CalibrationMarkup2 {

std::string ReadyPanel();
// The overall mean 2D error at most 0.2 pixels (single precision) and the
// wand-error mean at most 1.5 mm, in any state.
bool ReadyToApply(const cCalibrationPanelSnapshot& s);
int ResultContentHeight(const cCalibrationPanelSnapshot& s);
std::string ResultView(const cCalibrationPanelSnapshot& s, int offset);
CalibrationMarkup::Report BuildReport(const cCalibrationPanelSnapshot& s);
// A line of the measurement log: seconds and the wand-error mean (mm).
std::string MeasurementLine(double seconds, double wandError_mm);

}  // namespace CalibrationMarkup2
