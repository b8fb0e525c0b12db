/*
 * Turns the pane's actions into calls on cModuleInterface and holds no state but the pane itself.
 * Typed offsets pass through ReadMillimetres, where an unreadable field becomes 0 and so adds no
 * shift on its axis.
 */
#include "modules/coordinates/cModuleCoordinateSystemTools.h"

#include "app/core/cModuleInterface.h"

#include <charconv>
#include <cmath>
#include <exception>

cModuleCoordinateSystemTools::~cModuleCoordinateSystemTools() = default;

void* cModuleCoordinateSystemTools::CreatePaneWindow(void* parent) {
    if (!mPane) mPane = PaneFactory::Make(*this, parent);
    return mPane ? mPane->NativeWindow() : nullptr;
}

bool cModuleCoordinateSystemTools::SetGroundPlane() {
    try {
        cModuleInterface::Instance()->SetGroundPlane(0);
        return true;
    } catch (...) {
        return false;
    }
}

void cModuleCoordinateSystemTools::ResetGroundPlane() { cModuleInterface::Instance()->LoadCalibrationFromCameraBar(); }

void cModuleCoordinateSystemTools::ApplyTranslation(std::string_view x_mm, std::string_view y_mm,
                                                    std::string_view z_mm, bool undo) {
    // The sign sits in the divisor, so one division both converts to metres and negates: "250"
    // gives 0.25, or -0.25 for undo.
    const float divisor = undo ? -1000.0f : 1000.0f;
    cModuleInterface::Instance()->TranslateCaptureVolume(ReadMillimetres(x_mm) / divisor,
                                                         ReadMillimetres(y_mm) / divisor,
                                                         ReadMillimetres(z_mm) / divisor, 0);
}

float cModuleCoordinateSystemTools::ReadMillimetres(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r'))) ++start;
    text.remove_prefix(start);
    // from_chars takes no plus sign.
    if (!text.empty() && text[0] == '+' && (text.size() < 2 || text[1] != '-')) text.remove_prefix(1);
    float value = 0.0f;
    // Text after the number is ignored, so "12.5abc" reads as 12.5. "+-5" still has its plus here,
    // fails and counts as 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    static_cast<void>(end);
    // from_chars accepts "inf" and "nan" without an error, hence the separate finite check.
    if (error != std::errc() || !std::isfinite(value)) return 0.0f;
    return value;
}
