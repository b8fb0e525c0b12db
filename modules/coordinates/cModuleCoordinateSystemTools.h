#pragma once

// "Coordinate System Tools": redefines the coordinate system of camera group
// 0 without a full calibration. Sets the ground plane from three markers,
// restores the calibration stored in a pre-calibrated camera bar, and shifts
// the capture volume by a typed offset in millimetres (with an undo that
// shifts by the negated offset the fields hold at that moment). No per-frame
// work; everything goes through cModuleInterface. The pane's window
// (cQTCoordinateGui) is built by the user interface's factory.
//
// Threads: user-interface thread only.

#include "app/core/cApplicationModule.h"
#include "modules/ModulePane.h"

#include <memory>
#include <string_view>

class cModuleCoordinateSystemTools : public cApplicationModule {
public:
    using PaneFactory = cModulePaneFactory<cModuleCoordinateSystemTools>;

    cModuleCoordinateSystemTools() = default;
    ~cModuleCoordinateSystemTools() override;

    const char* Name() override { return "Coordinate System Tools"; }
    int ModuleType() override { return 13; }
    bool HasPane() override { return true; }
    // Builds the pane's window once (through the factory); null without one.
    void* CreatePaneWindow(void* parent) override;
    int PaneWidth() override { return 260; }
    int PaneHeight() override { return 360; }

    // "Set Ground Plane": group 0's ground plane from its three markers (or
    // the three selected ones). False when that fails; the reason is not
    // shown to the user.
    bool SetGroundPlane();
    // "Reset Ground Plane": the camera bar's stored calibration again.
    void ResetGroundPlane();
    // "Apply Translation" (undo false) and "Undo" (undo true): the three field
    // texts in millimetres, moved by their metres (negated for undo).
    void ApplyTranslation(std::string_view x_mm, std::string_view y_mm, std::string_view z_mm, bool undo);

    // A field's text as millimetres: leading white space skipped, then a
    // decimal number read as far as it goes, whatever the locale; no number
    // (or one that is not finite) counts as 0.
    static float ReadMillimetres(std::string_view text);

private:
    std::unique_ptr<cModulePaneView> mPane;
};
