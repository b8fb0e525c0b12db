/*
 * Turns calibration results into panel markup and plain report text. CopyPublished fills a
 * snapshot's camera rows and summary from either display type; the live values, such as
 * engineState and holderLevel, are left for the caller to set before a view or report is built.
 * The result views are joined from file-local helpers that leave elements open for the view to
 * close, so the order of the pieces and the row numbers must agree. CalibrationMarkup rates camera
 * errors against a quality scale, CalibrationMarkup2 rates them directly in pixels, and both share
 * the same helpers.
 */
#include "ui/calibration/CalibrationMarkup.h"

#include "calibration/cWandCalibrationEngine2.h"
#include "calibration/cWandCalibrationEngineBase.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

namespace {

// printf into a string of whatever length the text needs.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken before the
    // first call.
    va_list again;
    va_copy(again, args);
    // With a null buffer vsnprintf writes nothing and returns the length without the terminator,
    // or a negative value on failure. Zero and failure both end as an empty string.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed counts the terminator, which lands on the string's own closing null, so text
    // keeps exactly length characters.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string Hex(int colour) {
    // Room for six hex digits and the terminator; the '#' stands in the markup that takes the
    // result.
    char text[7];
    Core::FormatHex24(static_cast<std::uint32_t>(colour), text);
    return text;
}

const char* const kWandingStandby =
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='2,2,2,2'>... On Standby "
    "...</TextBlock>";
const char* const kResultStandby =
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='0,0,0,2'>... On Standby "
    "...</TextBlock>";
const char* const kReadyLine =
    "<StackPanel HorizontalAlignment='Center' Margin='0,0,0,8' Orientation='Horizontal'><TextBlock>"
    "<InlineUIContainer BaselineAlignment='Center'><Image Source='64000'/></InlineUIContainer></TextBlock>"
    "<TextBlock TextAlignment='Center' Foreground='#000000' FontSize='12' Margin='6,0,0,0'>Ready to "
    "Apply</TextBlock></StackPanel>";

std::string HeaderCell(int column, const char* caption) {
    // The caption goes in unescaped, so it must hold no markup characters such as '<' or '&'.
    return Format(
        "<Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='%d' "
        "Grid.Row='0'><TextBlock HorizontalAlignment='Center'>%s</TextBlock></Border>",
        column, caption);
}

std::string RowDefinitions(int rows) {
    // Writes the closing tag but not the opening one, which the caller must already have put in
    // its text. A count of zero or less gives just the closing tag.
    std::string text;
    for (int i = 0; i < rows; ++i) text += "<RowDefinition/>";
    return text + "</Grid.RowDefinitions>";
}

std::string ElapsedLine(const cCalibrationPanelSnapshot& s) {
    return Format(
        "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='0,4,0,2'>Elapsed Time:   "
        "%s</TextBlock>",
        CalibrationMarkup::ElapsedTime(s.solveSeconds).c_str());
}

// The error panel of engine state 9.
std::string ErrorPanel(const char* text) {
    // The title comes from the kStateError constant and the colours are fixed, so nothing but the
    // message text varies. The panel takes no scroll offset, unlike the other views.
    return Format(
        "<Border Background='#%s' Padding='5'><Border Background='#%s'><StackPanel "
        "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
        "Margin='2,2,2,4'>%s</TextBlock><TextBlock TextWrapping='Wrap' TextAlignment='Center' "
        "Foreground='#888888' FontSize='13' Margin='20,10,20,26'>%s</TextBlock></StackPanel></Border></Border>",
        "FF0000", "FFE6E6", CalibrationStateName(kStateError), text);
}

// The result view down to the end of the grid's row definitions: the state,
// the overall result and quality, the ready and standby lines, six columns of
// those widths and a row for the header, the average, the wand and each
// camera.
std::string ResultHead(const cCalibrationPanelSnapshot& s, int offset, const std::string& overall, bool ready,
                       std::array<int, 6> widths) {
    // Leaves both Borders, the StackPanel and the Grid open; the caller adds the cells and then
    // closes them. The strings returned by Hex live until the end of this full expression, so
    // their c_str pointers stay valid while Format runs. The standby line shows when the solver is
    // not running, whatever the ready flag says.
    std::string text = Format(
        "<Border Background='#%s' Padding='5'><Border Background='#%s' Margin='0,%d,0,0'><StackPanel "
        "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
        "Margin='2,2,2,4'>%s</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='13' "
        "Margin='0,0,0,0'>Overall Result: %s</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' "
        "FontSize='11' Margin='0,0,0,6'>Overall Quality: %s</TextBlock>%s%s<Grid Background='#eeeeee' "
        "HorizontalAlignment='Center'><Grid.ColumnDefinitions>",
        Hex(s.colour[0]).c_str(), Hex(s.colour[1]).c_str(), offset, CalibrationStateName(s.engineState),
        overall.c_str(), QualityLevelName(s.level), ready ? kReadyLine : "", s.solverRunning ? "" : kResultStandby);
    for (int width : widths) text += Format("<ColumnDefinition Width='%d'/>", width);
    // Three rows come before the cameras: 0 is the header, 1 the average and 2 the wand. With 8
    // cameras that makes 11 rows, the last camera sitting in row 10. The + 3 must match the offset
    // the result views pass to CameraRow.
    return text + "</Grid.ColumnDefinitions><Grid.RowDefinitions>" +
           RowDefinitions(static_cast<int>(s.cameras.size()) + 3);
}

// The "Ave" and "Wand" rows: a caption, a rating, a spread and a mean.
std::string SummaryRow(int row, const char* caption, const std::string& rating, double spread, double mean) {
    // Columns 1 and 3, the samples and the focal length, stay empty in these rows. What the spread
    // argument means depends on the view: the first passes an error in mm, the second a standard
    // deviation.
    return Format(
        "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='%d'>%s</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='2' Grid.Row='%d'>%s</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='4' Grid.Row='%d'>%.2f</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='5' Grid.Row='%d'>%.3f</TextBlock>",
        row, caption, row, rating.c_str(), row, spread, row, mean);
}

// A camera row: serial, sample entries, rating, the mean focal length with
// that many decimals, the fourth column's value, colour and mean error.
std::string CameraRow(int row, const cCalibrationPanelCamera& c, const std::string& rating, int focalDecimals,
                      double fourth) {
    // The samples column shows residualCount here, while the wanding view shows sampleCount. The
    // focal length is the mean of both axes, so 8.10 and 8.14 print as 8.12 with two decimals. For
    // "%.*f" the precision must be an int placed directly before its value.
    return Format(
        "<TextBlock HorizontalAlignment='Center' %s Grid.Column='0' Grid.Row='%d'>%d</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='1' Grid.Row='%d'>%.0f</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='2' Grid.Row='%d'>%s</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='3' Grid.Row='%d'>%.*f</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='4' Grid.Row='%d'>%.2f</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Background='#%s' Grid.Column='5' Grid.Row='%d'>%.3f</TextBlock>",
        "", row, c.serial, row, static_cast<double>(c.residualCount), row, rating.c_str(), row, focalDecimals,
        (static_cast<double>(c.focalX_mm) + static_cast<double>(c.focalY_mm)) / 2.0, row, fourth,
        Hex(c.colour).c_str(), row, static_cast<double>(c.meanError));
}

}  // namespace

namespace {

// One body serves both display types, whose camera entries do not have to carry the same fields.
// It has to stay a template, because the requires tests below can drop a missing member only where
// the type is a template parameter.
template <class Display>
void CopyPublishedRows(cCalibrationPanelSnapshot& s, const Display& display, int cameras_) {
    // A negative request takes the display's own count. The clamp then applies to either source,
    // so the loop can't index past the display's fixed array, and a negative published count
    // becomes 0.
    const int count = std::clamp(cameras_ < 0 ? display.cameraCount : cameras_, 0, Display::kMaxCameras);
    // Resizing drops rows left from a longer earlier copy, but rows that remain keep their old
    // contents until they are overwritten.
    s.cameras.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto& from = display.cameras[i];
        cCalibrationPanelCamera& to = s.cameras[static_cast<size_t>(i)];
        to.serial = from.serial;
        to.sampleCount = from.sampleCount;
        to.coverage = from.coverage;
        to.residualCount = from.residualCount;
        to.meanError = from.meanError;
        // Where the display's cameras lack one of these two fields, the snapshot's value is left
        // as it was: 0 in a fresh row, the earlier value in a reused one.
        if constexpr (requires { from.meanRayDistance; }) to.meanRayDistance = from.meanRayDistance;
        if constexpr (requires { from.qualityScale; }) to.qualityScale = from.qualityScale;
        to.focalX_mm = from.focalX_mm;
        to.focalY_mm = from.focalY_mm;
        to.spread = from.spread;
        to.colour = from.colour;
    }
    s.meanError = display.meanError;
    s.meanRayDistance = display.meanRayDistance;
    s.meanWandError = display.meanWandError;
    s.spreadFigure = display.spreadFigure;
    s.wandErrorSpread = display.wandErrorSpread;
    s.residualSpread = display.residualSpread;
    s.residualMean = display.residualMean;
    s.recommendedResidual = display.recommendedResidual;
    s.qualityScale = display.qualityScale;
    s.colour[0] = display.colour[0];
    s.colour[1] = display.colour[1];
    s.sufficiency = display.sufficiency;
    s.level = display.level;
    // This is the state the figures were published with. It is kept apart from engineState, a live
    // value not set here, and the two may differ while the engine moves on.
    s.publishedState = display.state;
}

}  // namespace

void cCalibrationPanelSnapshot::CopyPublished(const cCalibrationDisplay& display, int cameras_) {
    CopyPublishedRows(*this, display, cameras_);
}

void cCalibrationPanelSnapshot::CopyPublished(const cCalibrationDisplay2& display, int cameras_) {
    CopyPublishedRows(*this, display, cameras_);
}

// The strict comparison keeps the first camera on a tie: errors 0.10, 0.25 and 0.25 give index 1.
// An empty list also gives 0, so a caller must check for that before using the result as an index.
int cCalibrationPanelSnapshot::WorstCamera() const {
    int worst = 0;
    float worstError = 0.0f;
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (cameras[i].meanError > worstError) {
            worstError = cameras[i].meanError;
            worst = static_cast<int>(i);
        }
    }
    return worst;
}

namespace CalibrationMarkup {

std::string ReadyPanel() {
    return "<Border Background='#232323' Padding='5'><Border Background='#5a5a5a'><StackPanel "
           "VerticalAlignment='Center'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
           "Margin='2,2,2,2'>Calibration Engine: Ready</TextBlock></StackPanel></Border></Border>";
}

// Grows by one fixed step per camera, so 8 cameras give 216. A change to the rows or margins in
// WandingView has to be matched here.
int WandingContentHeight(int cameras) { return 15 * cameras + 96; }

// The order of the tests matters: the wand message hides the sufficiency altogether. After it, -2
// and below means begin, -1 means continue, and from 0 up the value is a quality level that can be
// named.
std::string WandingStatusLine(const cCalibrationPanelSnapshot& s) {
    if (s.expectingThreeMarkerWand) return "Expecting 3-Marker Wand";
    if (s.sufficiency <= -2) return "Begin Wanding";
    if (s.sufficiency == -1) return "Continue Wanding";
    return Format("Sufficient for Quality: %s", QualityLevelName(s.sufficiency));
}

// The frame is grey while sufficiency is negative, yellow once some level is reached and green
// when that level meets the settings' holderLevel. With holderLevel 2, a sufficiency of 1 is
// yellow and 2 is green. The offset becomes the inner border's top margin, so a negative one moves
// the content up.
std::string WandingView(const cCalibrationPanelSnapshot& s, int offset) {
    std::string outer = "DCDCDC", inner = "DCDCDC";
    if (s.sufficiency >= 0 && s.sufficiency >= s.holderLevel) {
        outer = "AAFFAA";
        inner = "DCFFDC";
    } else if (s.sufficiency >= 0) {
        outer = "FFFFAA";
        inner = "FFFFDC";
    }
    const int n = static_cast<int>(s.cameras.size());
    std::string text = Format(
        "<Border Background='#%s' Padding='5'><Border Background='#%s'  Margin='0,%d,0,0'><StackPanel "
        "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
        "Margin='2,2,2,4'>Wanding</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' "
        "FontSize='13' Margin='0,0,0,6'>%s</TextBlock>%s<Grid Background='#eeeeee' "
        "HorizontalAlignment='Center'><Grid.ColumnDefinitions><ColumnDefinition Width='60'/><ColumnDefinition "
        "Width='55'/><ColumnDefinition Width='70'/></Grid.ColumnDefinitions><Grid.RowDefinitions>",
        outer.c_str(), inner.c_str(), offset, WandingStatusLine(s).c_str(),
        s.engineState == kStateWandingComplete ? kWandingStandby : "");
    // One row for the header plus one per camera, which is why camera i goes into row i + 1 below.
    text += RowDefinitions(n + 1);
    text += HeaderCell(0, "Camera") + HeaderCell(1, "Samples") + HeaderCell(2, "Spread");
    for (int i = 0; i < n; ++i) {
        const cCalibrationPanelCamera& c = s.cameras[static_cast<size_t>(i)];
        const int row = i + 1;
        text += Format(
            "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='%d'>%d</TextBlock><TextBlock "
            "HorizontalAlignment='Center' Grid.Column='1' Grid.Row='%d'>%d</TextBlock><TextBlock "
            "HorizontalAlignment='Center' Grid.Column='2' Grid.Row='%d'>%.3f</TextBlock>",
            row, c.serial, row, c.sampleCount, row, static_cast<double>(c.coverage));
    }
    return text + "</Grid></StackPanel></Border></Border>";
}

// All four conditions must hold. ResultView and ResultContentHeight both ask this function, which
// keeps the ready line and the height reserved for it in step. A default snapshot fails, since its
// holderLevel 0 is below its desiredQuality 3.
bool ReadyToApply(const cCalibrationPanelSnapshot& s) {
    // The overall mean 3D error (metres) against the scaled limit.
    return s.meanRayDistance <= 0.25 * QualityScale(s.qualityScale) && s.meanWandError <= 1.5 &&
           s.holderLevel >= s.desiredQuality && s.engineState == kStateGlobalFinal;
}

int ResultContentHeight(const cCalibrationPanelSnapshot& s) {
    // With 8 cameras the height is 266, or 286 when the ready line is shown.
    return 15 * static_cast<int>(s.cameras.size()) + 146 + (ReadyToApply(s) ? 20 : 0);
}

std::string ElapsedTime(double seconds) {
    // Fractions are cut off, not rounded, and a negative or NaN time counts as 0.
    const long total = seconds > 0.0 ? static_cast<long>(seconds) : 0;
    // 3725.9 seconds becomes 3725: h is 1, m is 62 % 60 = 2 and sec is 5, giving "1:02:05".
    const long h = total / 3600, m = (total / 60) % 60, sec = total % 60;
    std::string text;
    if (h > 0)
        text = Format("%ld:%2ld:%2ld", h, m, sec);
    else if (m > 0)
        text = Format("%ld:%2ld", m, sec);
    else
        text = Format("0:%2ld", sec);
    // "%2ld" pads with a space, so 5 seconds is "0: 5" until this turns it into "0:05". The
    // leading number has no width and so never gains a zero.
    std::replace(text.begin(), text.end(), ' ', '0');
    return text;
}

std::string ResultView(const cCalibrationPanelSnapshot& s, int offset) {
    if (s.engineState == kStateError) return ErrorPanel(CalibrationErrorText(s.errorCode));
    // Tested on the published state, not the live one, because the ratings below describe the
    // published figures.
    const bool estimating = s.publishedState < kStateGlobalInitial;
    const auto rating = [&](double scale, double error) -> std::string {
        return estimating ? "Estimating" : QualityNameForScale(scale, error);
    };
    const int worst = s.WorstCamera();
    // WorstCamera returns 0 for an empty list too, so the list is checked before it is indexed.
    const double worstError = s.cameras.empty() ? 0.0 : s.cameras[static_cast<size_t>(worst)].meanError;
    std::string text = ResultHead(s, offset, rating(s.qualityScale, worstError), ReadyToApply(s),
                                  {34, 34, 60, 34, 44, 42});
    const int n = static_cast<int>(s.cameras.size());
    text += HeaderCell(0, "Cam") + HeaderCell(1, "Samp") + HeaderCell(2, "Quality") + HeaderCell(3, "Focal") +
            HeaderCell(4, "MeanEr") + HeaderCell(5, "PixelEr");
    // The distance is held in metres and shown in mm, so 0.00042 appears as 0.42. The wand error
    // below is already in mm, needs no factor and fills both number columns.
    text += SummaryRow(1, "Ave", rating(s.qualityScale, s.meanError), s.meanRayDistance * 1000.0, s.meanError);
    const std::string wandRating = estimating ? "Estimating" : QualityNameForError(s.meanWandError);
    text += SummaryRow(2, "Wand", wandRating, s.meanWandError, s.meanWandError);
    for (int i = 0; i < n; ++i) {
        const cCalibrationPanelCamera& c = s.cameras[static_cast<size_t>(i)];
        // Each camera is rated with its own quality scale, whereas the overall result above rates
        // the worst camera's error with the snapshot's scale. The two names can therefore differ
        // for the same camera.
        text += CameraRow(i + 3, c, rating(c.qualityScale, c.meanError), 2,
                          static_cast<double>(c.meanRayDistance) * 1000.0);
    }
    // Closes what ResultHead left open; the elapsed time goes below the grid, inside the
    // StackPanel.
    return text + "</Grid>" + ElapsedLine(s) + "</StackPanel></Border></Border>";
}

// Unlike ResultView this has no "Estimating" case: whatever figures the snapshot holds are rated
// and printed.
Report BuildReport(const cCalibrationPanelSnapshot& s) {
    Report report;
    const int worst = s.WorstCamera();
    // Stands in for the worst camera when the list is empty, so its line prints zeros. It must
    // outlive the reference w, which is used down to the content text.
    const cCalibrationPanelCamera none;
    const cCalibrationPanelCamera& w = s.cameras.empty() ? none : s.cameras[static_cast<size_t>(worst)];
    const double worstError = s.cameras.empty() ? 0.0 : w.meanError;

    // The advice to refine rates the overall mean 3D error (metres), in single precision.
    // The limit grows with the scale input itself (not its rating factor).
    const float scale = static_cast<float>(s.qualityScale);
    // A scale of 1 gives 0.3 and a scale of 2 gives 0.2 * 1.4 + 0.3 = 0.58.
    const float limit = (scale * 0.2f - 0.2f) * 1.4f + 0.3f;
    // Below or above level 3 the advice is given whatever the error; at level 3 it depends on the
    // limit. If neither branch applies, the footer starts with the summary.
    if (s.holderLevel != 3) {
        report.footer =
            "The best calibration results are achieved by allowing the calibration calculation to continue.\n"
            "Select Apply and Refine to continue calculating at a higher quality setting.\n\n";
    } else if (static_cast<float>(s.meanRayDistance) > limit) {
        report.footer =
            "Allowing the calculation to continue may yield additional result improvements.  Select\n"
            "Apply and Refine to continue calculating.\n\n";
    }
    report.footer += "Camera Calibration Result Summary\n\n";
    for (const cCalibrationPanelCamera& c : s.cameras) {
        report.footer += Format(
            "       Camera #%d:  Mean 3D Error: %.3f mm  Mean 2D Error: %.3f pixels (%s)\n", c.serial,
            static_cast<double>(c.meanRayDistance) * 1000.0, static_cast<double>(c.meanError),
            QualityNameForScale(c.qualityScale, c.meanError));
    }
    report.footer +=
        "\nAll results are in the context of the wanding data.  Ensure even and comprehensive wanding\n"
        "through the entire volume and the calibration wand is in good working order.";

    const std::string worstRating = QualityNameForScale(s.qualityScale, worstError);
    report.mainInstruction = "Calibration Result: " + worstRating;
    // The level named here is the one published with the results, not the settings' holderLevel
    // that chose the advice above.
    report.content = Format("Calibration Quality: %s\n\n", QualityLevelName(s.level));
    report.content += Format("Overall Reprojection  Mean 3D Error: %.3f mm  Mean 2D Error: %.3f pixels (%s)\n",
                             s.meanRayDistance * 1000.0, s.meanError,
                             QualityNameForScale(s.qualityScale, s.meanError));
    report.content += Format("Worst Camera             Mean 3D Error: %.3f mm  Mean 2D Error: %.3f pixels (%s)\n",
                             static_cast<double>(w.meanRayDistance) * 1000.0, worstError, worstRating.c_str());
    report.content += Format("Triangulation              Recommended: %.1f mm    Residual Mean Error: %.1f mm\n",
                             s.recommendedResidual * 1000.0, s.residualMean * 1000.0);
    report.content += Format("Overall Wand Error     Mean Error: %.3f mm     (%s)\n", s.meanWandError,
                             QualityNameForError(s.meanWandError));
    report.resultLabel = Format("%s Quality %s (MeanErr %.3f mm)", QualityLevelName(s.level), worstRating.c_str(),
                                s.meanRayDistance * 1000.0);
    return report;
}

}  // namespace CalibrationMarkup

namespace CalibrationMarkup2 {

std::string ReadyPanel() {
    return "<Border Background='#aaffaa' Padding='5'><Border Background='#ddffdd'><StackPanel "
           "VerticalAlignment='Center'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
           "Margin='2,2,2,2'>Calibration Engine: Ready</TextBlock></StackPanel></Border></Border>";
}

// The float limit widens to slightly more than 0.2, so a mean of exactly 0.2 passes. No level or
// engine state is asked for.
bool ReadyToApply(const cCalibrationPanelSnapshot& s) { return s.meanError <= 0.2f && s.meanWandError <= 1.5; }

int ResultContentHeight(const cCalibrationPanelSnapshot& s) {
    // The same sum as in the first variant, but the unqualified ReadyToApply is this namespace's
    // own rule, so the height follows the ready line this ResultView shows.
    return 15 * static_cast<int>(s.cameras.size()) + 146 + (ReadyToApply(s) ? 20 : 0);
}

// Takes the same path as the first variant with other columns: the fourth value is a spread in
// pixels, the focal length has three decimals, and ratings need no quality scale. The column
// widths again add up to 248.
std::string ResultView(const cCalibrationPanelSnapshot& s, int offset) {
    if (s.engineState == kStateError) return ErrorPanel(cWandCalibrationEngine2::ErrorText(s.errorCode));
    const bool estimating = s.publishedState < kStateGlobalInitial;
    const auto rating = [&](double error) -> std::string {
        return estimating ? "Estimating" : QualityNameForPixels(static_cast<float>(error));
    };
    const int worst = s.WorstCamera();
    const double worstError = s.cameras.empty() ? 0.0 : s.cameras[static_cast<size_t>(worst)].meanError;
    std::string text = ResultHead(s, offset, rating(worstError), ReadyToApply(s), {36, 34, 60, 40, 36, 42});
    text += HeaderCell(0, "Cam") + HeaderCell(1, "Samp") + HeaderCell(2, "Quality") + HeaderCell(3, "Focal") +
            HeaderCell(4, "StdD") + HeaderCell(5, "MeanEr");
    text += SummaryRow(1, "Ave", rating(s.meanError), s.spreadFigure, s.meanError);
    // Here the two number columns differ: the spread of the wand error, then its mean, both in mm.
    text += SummaryRow(2, "Wand", estimating ? "Estimating" : QualityNameForError(s.meanWandError), s.wandErrorSpread,
                       s.meanWandError);
    for (size_t i = 0; i < s.cameras.size(); ++i) {
        const cCalibrationPanelCamera& c = s.cameras[i];
        text += CameraRow(static_cast<int>(i) + 3, c, rating(c.meanError), 3, static_cast<double>(c.spread));
    }
    return text + "</Grid>" + ElapsedLine(s) + "</StackPanel></Border></Border>";
}

CalibrationMarkup::Report BuildReport(const cCalibrationPanelSnapshot& s) {
    CalibrationMarkup::Report report;
    const int worst = s.WorstCamera();
    const cCalibrationPanelCamera none;
    const cCalibrationPanelCamera& w = s.cameras.empty() ? none : s.cameras[static_cast<size_t>(worst)];
    const float worstError = s.cameras.empty() ? 0.0f : w.meanError;
    // At level 3 the advice has a tighter limit than ReadyToApply: a mean of 0.15 pixels meets the
    // 0.2 there and still gets the advice to refine.
    if (s.holderLevel != 3) {
        report.footer =
            "The best calibration results are achieved by allowing the calibration calculation to continue.\n"
            "Select Apply and Refine to continue calculating at a higher quality setting.\n\n";
    } else if (s.meanError > 0.12) {
        report.footer =
            "Allowing the calculation to continue may yield additional result improvements.  Select\n"
            "Apply and Refine to continue calculating.\n\n";
    }
    report.footer += "Camera Calibration Result Summary\n\n";
    for (const cCalibrationPanelCamera& c : s.cameras)
        report.footer += Format("       Camera #%d:  Std Dev:%.3f pixels  Mean 2D Error:%.3f pixels (%s)\n", c.serial,
                                static_cast<double>(c.spread), static_cast<double>(c.meanError),
                                QualityNameForPixels(c.meanError));
    report.footer +=
        "\nAll results are in the context of the wanding data.  Ensure even and comprehensive wanding\n"
        "through the entire volume and the calibration wand is in good working order.";

    const std::string worstRating = QualityNameForPixels(worstError);
    report.mainInstruction = "Calibration Result: " + worstRating;
    // Rounded to single precision first, so the printed mean is the same value that
    // QualityNameForPixels rates below.
    const double mean = static_cast<float>(s.meanError), spread = static_cast<float>(s.spreadFigure);
    report.content = Format("Calibration Quality: %s\n\n", QualityLevelName(s.level));
    report.content += Format("Overall Reprojection       Std Dev: %.3f pixels  Mean Error: %.3f pixels (%s)\n", spread,
                             mean, QualityNameForPixels(static_cast<float>(s.meanError)));
    report.content += Format("Overall Wand Error         Std Dev: %.3f mm      Mean Error: %.3f mm     (%s)\n",
                             s.wandErrorSpread, s.meanWandError, QualityNameForError(s.meanWandError));
    report.content += Format("Worst Camera                 Std Dev: %.3f pixels  Mean Error: %.3f pixels (%s)\n",
                             static_cast<double>(w.spread), static_cast<double>(worstError), worstRating.c_str());
    // The residual figures are in metres, hence the factor 1000 for mm; the wand figures above are
    // already in mm.
    report.content += Format("Triangulation Residual     Std Dev: %.3f mm  Mean: %.1f mm  Suggested: %.1f mm",
                             s.residualSpread * 1000.0, s.residualMean * 1000.0, s.recommendedResidual * 1000.0);
    report.resultLabel =
        Format("%s Quality %s (MeanErr %.3f)", QualityLevelName(s.level), worstRating.c_str(), s.meanError);
    return report;
}

// One comma-separated record that ends its own line: 12.5 and 0.25 give "12.500,0.250".
std::string MeasurementLine(double seconds, double wandError_mm) {
    return Format("%.3f,%.3f\n", seconds, wandError_mm);
}

}  // namespace CalibrationMarkup2
