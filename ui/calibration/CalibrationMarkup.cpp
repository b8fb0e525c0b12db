#include "ui/calibration/CalibrationMarkup.h"

#include "calibration/cWandCalibrationEngineBase.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// printf into a string of whatever length the text needs.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string Hex(int colour) {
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
    return Format(
        "<Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='%d' "
        "Grid.Row='0'><TextBlock HorizontalAlignment='Center'>%s</TextBlock></Border>",
        column, caption);
}

std::string RowDefinitions(int rows) {
    std::string text;
    for (int i = 0; i < rows; ++i) text += "<RowDefinition/>";
    return text + "</Grid.RowDefinitions>";
}

}  // namespace

void cCalibrationPanelSnapshot::CopyPublished(const cCalibrationDisplay& display, int cameras_) {
    const int count = std::clamp(cameras_ < 0 ? display.cameraCount : cameras_, 0, cCalibrationDisplay::kMaxCameras);
    cameras.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const cCameraDisplay& from = display.cameras[i];
        cCalibrationPanelCamera& to = cameras[static_cast<size_t>(i)];
        to.serial = from.serial;
        to.sampleCount = from.sampleCount;
        to.coverage = from.coverage;
        to.residualCount = from.residualCount;
        to.meanError = from.meanError;
        to.meanRayDistance = from.meanRayDistance;
        to.focalX_mm = from.focalX_mm;
        to.focalY_mm = from.focalY_mm;
        to.qualityScale = from.qualityScale;
        to.colour = from.colour;
    }
    meanError = display.meanError;
    meanRayDistance = display.meanRayDistance;
    meanWandError = display.meanWandError;
    residualMean = display.residualMean;
    recommendedResidual = display.recommendedResidual;
    qualityScale = display.qualityScale;
    colour[0] = display.colour[0];
    colour[1] = display.colour[1];
    sufficiency = display.sufficiency;
    level = display.level;
    publishedState = display.state;
}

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

int WandingContentHeight(int cameras) { return 15 * cameras + 96; }

std::string WandingStatusLine(const cCalibrationPanelSnapshot& s) {
    if (s.expectingThreeMarkerWand) return "Expecting 3-Marker Wand";
    if (s.sufficiency <= -2) return "Begin Wanding";
    if (s.sufficiency == -1) return "Continue Wanding";
    return Format("Sufficient for Quality: %s", QualityLevelName(s.sufficiency));
}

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

bool ReadyToApply(const cCalibrationPanelSnapshot& s) {
    // The limit is made for pixels: it rates the overall mean 2D error.
    return s.meanError <= 0.25 * QualityScale(s.qualityScale) && s.meanWandError <= 1.5 &&
           s.holderLevel >= s.desiredQuality && s.engineState == kStateGlobalFinal;
}

int ResultContentHeight(const cCalibrationPanelSnapshot& s) {
    return 15 * static_cast<int>(s.cameras.size()) + 146 + (ReadyToApply(s) ? 20 : 0);
}

std::string ElapsedTime(double seconds) {
    const long total = seconds > 0.0 ? static_cast<long>(seconds) : 0;
    const long h = total / 3600, m = (total / 60) % 60, sec = total % 60;
    std::string text;
    if (h > 0)
        text = Format("%ld:%2ld:%2ld", h, m, sec);
    else if (m > 0)
        text = Format("%ld:%2ld", m, sec);
    else
        text = Format("0:%2ld", sec);
    std::replace(text.begin(), text.end(), ' ', '0');
    return text;
}

std::string ResultView(const cCalibrationPanelSnapshot& s, int offset) {
    if (s.engineState == kStateError) {
        return Format(
            "<Border Background='#%s' Padding='5'><Border Background='#%s'><StackPanel "
            "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
            "Margin='2,2,2,4'>%s</TextBlock><TextBlock TextWrapping='Wrap' TextAlignment='Center' "
            "Foreground='#888888' FontSize='13' Margin='20,10,20,26'>%s</TextBlock></StackPanel></Border></Border>",
            "FF0000", "FFE6E6", CalibrationStateName(kStateError), CalibrationErrorText(s.errorCode));
    }
    const bool estimating = s.publishedState < kStateGlobalInitial;
    const auto rating = [&](double scale, double error) -> std::string {
        return estimating ? "Estimating" : QualityNameForScale(scale, error);
    };
    const int worst = s.WorstCamera();
    const double worstError = s.cameras.empty() ? 0.0 : s.cameras[static_cast<size_t>(worst)].meanError;
    std::string text = Format(
        "<Border Background='#%s' Padding='5'><Border Background='#%s' Margin='0,%d,0,0'><StackPanel "
        "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
        "Margin='2,2,2,4'>%s</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='13' "
        "Margin='0,0,0,0'>Overall Result: %s</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' "
        "FontSize='11' Margin='0,0,0,6'>Overall Quality: %s</TextBlock>%s%s<Grid Background='#eeeeee' "
        "HorizontalAlignment='Center'><Grid.ColumnDefinitions><ColumnDefinition Width='34'/><ColumnDefinition "
        "Width='34'/><ColumnDefinition Width='60'/><ColumnDefinition Width='34'/><ColumnDefinition "
        "Width='44'/><ColumnDefinition Width='42'/></Grid.ColumnDefinitions><Grid.RowDefinitions>",
        Hex(s.colour[0]).c_str(), Hex(s.colour[1]).c_str(), offset, CalibrationStateName(s.engineState),
        rating(s.qualityScale, worstError).c_str(), QualityLevelName(s.level), ReadyToApply(s) ? kReadyLine : "",
        s.solverRunning ? "" : kResultStandby);
    const int n = static_cast<int>(s.cameras.size());
    text += RowDefinitions(n + 3);
    text += HeaderCell(0, "Cam") + HeaderCell(1, "Samp") + HeaderCell(2, "Quality") + HeaderCell(3, "Focal") +
            HeaderCell(4, "MeanEr") + HeaderCell(5, "PixelEr");
    text += Format(
        "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='%d'>Ave</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='2' Grid.Row='%d'>%s</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='4' Grid.Row='%d'>%.2f</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='5' Grid.Row='%d'>%.3f</TextBlock>",
        1, 1, rating(s.qualityScale, s.meanError).c_str(), 1, s.meanRayDistance * 1000.0, 1, s.meanError);
    const std::string wandRating = estimating ? "Estimating" : QualityNameForError(s.meanWandError);
    text += Format(
        "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='%d'>Wand</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='2' Grid.Row='%d'>%s</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='4' Grid.Row='%d'>%.2f</TextBlock><TextBlock "
        "HorizontalAlignment='Center' Grid.Column='5' Grid.Row='%d'>%.3f</TextBlock>",
        2, 2, wandRating.c_str(), 2, s.meanWandError, 2, s.meanWandError);
    for (int i = 0; i < n; ++i) {
        const cCalibrationPanelCamera& c = s.cameras[static_cast<size_t>(i)];
        const int row = i + 3;
        text += Format(
            "<TextBlock HorizontalAlignment='Center' %s Grid.Column='0' Grid.Row='%d'>%d</TextBlock><TextBlock "
            "HorizontalAlignment='Center' Grid.Column='1' Grid.Row='%d'>%.0f</TextBlock><TextBlock "
            "HorizontalAlignment='Center' Grid.Column='2' Grid.Row='%d'>%s</TextBlock><TextBlock "
            "HorizontalAlignment='Center' Grid.Column='3' Grid.Row='%d'>%.2f</TextBlock><TextBlock "
            "HorizontalAlignment='Center' Grid.Column='4' Grid.Row='%d'>%.2f</TextBlock><TextBlock "
            "HorizontalAlignment='Center' Background='#%s' Grid.Column='5' Grid.Row='%d'>%.3f</TextBlock>",
            "", row, c.serial, row, static_cast<double>(c.residualCount), row,
            rating(c.qualityScale, c.meanError).c_str(), row,
            (static_cast<double>(c.focalX_mm) + static_cast<double>(c.focalY_mm)) / 2.0, row,
            static_cast<double>(c.meanRayDistance) * 1000.0, Hex(c.colour).c_str(), row,
            static_cast<double>(c.meanError));
    }
    text += "</Grid>";
    text += Format(
        "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='0,4,0,2'>Elapsed Time:   "
        "%s</TextBlock>",
        ElapsedTime(s.solveSeconds).c_str());
    return text + "</StackPanel></Border></Border>";
}

Report BuildReport(const cCalibrationPanelSnapshot& s) {
    Report report;
    const int worst = s.WorstCamera();
    const cCalibrationPanelCamera none;
    const cCalibrationPanelCamera& w = s.cameras.empty() ? none : s.cameras[static_cast<size_t>(worst)];
    const double worstError = s.cameras.empty() ? 0.0 : w.meanError;

    // The advice rates the overall mean 2D error (pixels), which this limit is made for.
    const float scale = static_cast<float>(QualityScale(s.qualityScale));
    const float limit = (scale * 0.2f - 0.2f) * 1.4f + 0.3f;
    if (s.holderLevel != 3) {
        report.footer =
            "The best calibration results are achieved by allowing the calibration calculation to continue.\n"
            "Select Apply and Refine to continue calculating at a higher quality setting.\n\n";
    } else if (static_cast<float>(s.meanError) > limit) {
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
