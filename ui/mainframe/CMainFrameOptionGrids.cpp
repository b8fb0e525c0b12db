/*
 * Fills the options pane with two property grids, one for application settings and one for display
 * settings, and carries edits back to the settings. Most rows are tied to a field by a Binding: a
 * rebuild creates the row and shows the field, and an edit stores the value first and then runs
 * OnPropertyGridNotify for side effects. A few choice rows have no binding and are stored by that
 * notification instead. Skeleton rows edit a shared copy, which is then written to the selected
 * skeletons. Rebuilding destroys the rows, so saved row pointers and bindings must be reset with
 * them.
 */
#include "ui/mainframe/CMainFrameOptionGrids.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "core/DisplaySettings.h"
#include "skeleton/CSkeleton.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridPaintManager.h"

#include <QDockWidget>
#include <QScrollBar>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using Item = CZelPropertyGridItem;
using Kind = CZelPropertyGridItem::Kind;

constexpr int kOptionsPane = 4004;
constexpr int kMarkerHistoryModule = 2;

// Scales a 0 to 1 component to a byte by rounding and then clamping: 0.5 gives 127.5 and so 128,
// while 1.2 gives 306 and so 255.
std::uint32_t ColorByte(float component) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(component * 255.0f), 0L, 255L));
}

// Red goes into the lowest byte and top into the highest. For example 1, 0.5, 0 with top 0xFF
// packs to 0xFF0080FF.
std::uint32_t PackFloats(const float* rgb, std::uint32_t top) {
    return ColorByte(rgb[0]) | (ColorByte(rgb[1]) << 8) | (ColorByte(rgb[2]) << 16) | (top << 24);
}

// The reverse of PackFloats for the three colour components. The top byte is ignored, so a caller
// that has a fourth component must set it itself. A byte of 128 becomes about 0.502, which packs
// to 128 again.
void UnpackToFloats(std::uint32_t packed, float* rgb) {
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>((packed >> (8 * i)) & 0xFF) / 255.0f;
}

// Adds a choice row whose entries carry the integer constants stored in the settings. It makes no
// binding: the caller either binds the row or handles it in OnPropertyGridNotify.
Item* AddChoiceRow(CZelPropertyGrid& grid, const QString& caption, Item* category,
                   std::initializer_list<std::pair<const char*, int>> choices, int value) {
    Item* item = grid.AddItem(Kind::Choice, caption, category);
    for (const auto& [text, constant] : choices) item->AddChoice(QString::fromLatin1(text), constant);
    item->SetChoiceValue(value);
    return item;
}

// The caption path of the selected row, to select it again after a rebuild.
QStringList SelectedPath(const CZelPropertyGrid& grid) {
    QStringList path;
    // Climbs from the selected row and stops at the item without a parent, so the root's caption
    // is left out and the category comes first. With nothing selected the path is empty.
    for (const Item* item = grid.SelectedItem(); item && item->Parent(); item = item->Parent())
        path.prepend(item->Caption());
    return path;
}

// Follows the captions down from the root, taking the first child that matches at each level. If a
// level is missing, for example an advanced row that is no longer shown, nothing is selected. An
// empty path also selects nothing.
void SelectPath(CZelPropertyGrid& grid, const QStringList& path) {
    const Item* parent = &grid.Root();
    Item* found = nullptr;
    for (const QString& caption : path) {
        found = nullptr;
        for (int i = 0; i < parent->ChildCount(); ++i) {
            if (parent->Child(i)->Caption() == caption) {
                found = parent->Child(i);
                break;
            }
        }
        if (!found) return;
        parent = found;
    }
    if (found) grid.SelectItem(found);
}

// Expands the root's direct children, which are the categories; deeper items are not touched.
void ExpandAll(CZelPropertyGrid& grid) {
    for (int i = 0; i < grid.Root().ChildCount(); ++i) grid.SetItemExpanded(grid.Root().Child(i), true);
}

}  // namespace

CMainFrameOptionGrids::CMainFrameOptionGrids(CMainFrame& frame) : mFrame(frame) { CreateOptionsPane(); }

CMainFrameOptionGrids::~CMainFrameOptionGrids() = default;

// Writes the bytes from lowest to highest as red, green, blue, so 0x00FF8000 reads "0, 128, 255".
// The top byte is not shown.
QString CMainFrameOptionGrids::ColorText(std::uint32_t packed) {
    return QStringLiteral("%1, %2, %3").arg(packed & 0xFF).arg((packed >> 8) & 0xFF).arg((packed >> 16) & 0xFF);
}

// Accepts exactly three comma separated integers from 0 to 255, with spaces around them allowed.
// All parts are checked before packed is written, so a failure leaves it unchanged: "1, 2" and
// "256, 0, 0" both return false.
bool CMainFrameOptionGrids::ParseColorText(const QString& text, std::uint32_t& packed) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3) return false;
    std::uint32_t c[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok || value < 0 || value > 255) return false;
        c[i] = static_cast<std::uint32_t>(value);
    }
    // The text has no place for the top byte, so the old one is kept.
    packed = (packed & 0xFF000000u) | c[0] | (c[1] << 8) | (c[2] << 16);
    return true;
}

// Maps the frame's actions to a full rebuild or to a cheaper reload of the bound values. Other
// actions are ignored, as is the flag.
void CMainFrameOptionGrids::Run(Action action, bool) {
    switch (action) {
    case Action::kRebuildDisplayOptionGrids:
        CreateOptionsPane();
        break;
    case Action::kRefresh3DDisplayOptionGrid: RefreshOptionGrids(); break;
    default: break;
    }
}

// Can be called repeatedly: the first call creates the tabs and grids, and later calls only
// rebuild the rows inside them.
void CMainFrameOptionGrids::CreateOptionsPane() {
    if (!mTabs) {
        QDockWidget* dock = mFrame.Pane(kOptionsPane);
        QWidget* content = dock ? dock->findChild<QWidget*>(QStringLiteral("pane%1").arg(kOptionsPane)) : nullptr;
        // Content that already has a layout is not taken over. The tabs then become a hidden child
        // of the frame, so the grids and their bindings still exist without a usable pane.
        if (content && content->layout()) content = nullptr;
        mTabs = new QTabWidget(content ? content : static_cast<QWidget*>(&mFrame));
        mTabs->setObjectName(QStringLiteral("optionTabs"));
        mTabs->setGeometry(0, 0, 200, 200);
        mApplicationGrid = new CZelPropertyGrid;
        mApplicationGrid->setObjectName(QStringLiteral("applicationOptionsGrid"));
        mDisplayGrid = new CZelPropertyGrid;
        mDisplayGrid->setObjectName(QStringLiteral("displayOptionsGrid"));
        for (CZelPropertyGrid* grid : {mApplicationGrid, mDisplayGrid}) {
            grid->resize(260, 200);
            grid->SetPaintManager(std::make_unique<CZelPropertyGridPaintManager>(*grid));
            // The grid is also the context object of the connection, so the handler is dropped
            // when the grid is destroyed.
            QObject::connect(grid, &CZelPropertyGrid::ValueChanged, grid,
                             [this, grid](CZelPropertyGridItem* item) { ValueChanged(*grid, item); });
        }
        // addTab makes the tab widget the owner of the grids, which were created without a parent.
        mTabs->addTab(mApplicationGrid, QStringLiteral("Options"));
        mTabs->addTab(mDisplayGrid, QStringLiteral("Display"));
        if (content) {
            auto* layout = new QVBoxLayout(content);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(mTabs);
            dock->setWindowTitle(QStringLiteral("Application Settings"));
        } else {
            mTabs->hide();
        }
    }
    RebuildApplicationGrid();
    RebuildDisplayGrid();
}

// Ties a row to a field and shows the field's current value at once. Only the raw address is kept,
// so the field must outlive the binding and its real type must match the given FieldType, since
// ShowField and StoreField cast by it.
void CMainFrameOptionGrids::Bind(std::vector<Binding>& bindings, Item* item, FieldType type, void* field,
                                 double minimum, double maximum, bool slider) {
    Binding binding;
    binding.item = item;
    binding.type = type;
    binding.field = field;
    binding.minimum = minimum;
    binding.maximum = maximum;
    binding.slider = slider;
    ShowField(binding);
    bindings.push_back(binding);
}

// Copies from the field to the row. Flag and Choice both read a 32-bit integer, and a flag treats
// any value but zero as checked.
void CMainFrameOptionGrids::ShowField(const Binding& b) {
    switch (b.type) {
    case FieldType::Flag: b.item->SetChecked(*static_cast<std::int32_t*>(b.field) != 0); break;
    case FieldType::Choice: b.item->SetChoiceValue(*static_cast<std::int32_t*>(b.field)); break;
    case FieldType::Real: b.item->SetNumber(*static_cast<double*>(b.field)); break;
    case FieldType::Count: b.item->SetNumber(*static_cast<std::uint32_t*>(b.field)); break;
    case FieldType::Color: b.item->SetValueText(ColorText(*static_cast<std::uint32_t*>(b.field))); break;
    }
}

// Copies from the row to the field, the opposite way to ShowField, and brings the value into range
// where the binding asks for it.
void CMainFrameOptionGrids::StoreField(const Binding& b) {
    switch (b.type) {
    case FieldType::Flag: *static_cast<std::int32_t*>(b.field) = b.item->Checked() ? 1 : 0; break;
    case FieldType::Choice: *static_cast<std::int32_t*>(b.field) = b.item->ChoiceValue(); break;
    case FieldType::Real: {
        double value = b.item->Number();
        // Bounds count only for slider rows. A row without a slider may pass 0 for both bounds and
        // still keep its number.
        if (b.slider) value = std::clamp(value, b.minimum, b.maximum);
        *static_cast<double*>(b.field) = value;
        break;
    }
    case FieldType::Count: {
        // Rounded and clamped while still a double, because the field is unsigned. With bounds 0
        // and 4000, 12.5 becomes 13, 4000.6 becomes 4000 and -3 becomes 0.
        const double value = std::clamp(std::round(b.item->Number()), b.minimum, b.maximum);
        *static_cast<std::uint32_t*>(b.field) = static_cast<std::uint32_t>(value);
        break;
    }
    case FieldType::Color:
        // A text that is no colour leaves the field as it was.
        ParseColorText(b.item->ValueText(), *static_cast<std::uint32_t*>(b.field));
        break;
    }
    // The row shows what the field took (a slider's bound, the colour kept).
    ShowField(b);
}

// Searches the bindings of both grids and returns null for a row without one, such as the mouse
// button rows. The pointer goes into a vector, so it is good only until the next rebuild.
CMainFrameOptionGrids::Binding* CMainFrameOptionGrids::BindingOf(Item* item) {
    for (std::vector<Binding>* bindings : {&mApplicationBindings, &mDisplayBindings}) {
        for (Binding& b : *bindings) {
            if (b.item == item) return &b;
        }
    }
    return nullptr;
}

// Looks a row up by its category and its own caption, since captions such as "Left Mouse Button"
// and "Background Color" occur in several categories. Returns null if either is not found.
CZelPropertyGridItem* CMainFrameOptionGrids::FindRow(const CZelPropertyGrid& grid, const QString& category,
                                                     const QString& row) {
    for (int c = 0; c < grid.Root().ChildCount(); ++c) {
        const Item* cat = grid.Root().Child(c);
        if (cat->Caption() != category) continue;
        for (int r = 0; r < cat->ChildCount(); ++r) {
            if (cat->Child(r)->Caption() == row) return cat->Child(r);
        }
    }
    return nullptr;
}

// Builds the rows again from the current settings while keeping the user's selection and scroll
// position.
void CMainFrameOptionGrids::RebuildApplicationGrid() {
    if (!mApplicationGrid) return;
    CZelPropertyGrid& grid = *mApplicationGrid;
    // The selection is remembered as captions because RemoveAll destroys the items themselves.
    const QStringList selected = SelectedPath(grid);
    const int scroll = grid.verticalScrollBar()->value();
    // Painting is held back until the rows are complete, which avoids showing half-built states.
    grid.setUpdatesEnabled(false);
    // Bindings and row pointers refer to items that are about to go. They are reset first so that
    // no lookup can match a removed row.
    mApplicationBindings.clear();
    mAdvancedRow = mHandednessRow = mLldpRow = nullptr;
    std::fill(std::begin(mMouseRows), std::end(mMouseRows), nullptr);
    grid.RemoveAll();

    cApplicationSettings& s = mFrame.Core().ApplicationSettings();
    const bool advanced = s.ShowAdvancedSettings != 0;
    auto flag = [&](Item* category, const char* caption, std::int32_t& field) {
        Item* item = grid.AddItem(Kind::Check, QString::fromLatin1(caption), category);
        Bind(mApplicationBindings, item, FieldType::Flag, &field);
        return item;
    };
    auto real = [&](Item* category, const char* caption, double& field, double lo, double hi) {
        Item* item = grid.AddItem(Kind::Number, QString::fromLatin1(caption), category);
        item->SetNumberFormat(QStringLiteral("%.2f"));
        Bind(mApplicationBindings, item, FieldType::Real, &field, lo, hi, true);
    };
    auto color = [&](Item* category, const char* caption, std::uint32_t& field) {
        Bind(mApplicationBindings, grid.AddItem(Kind::Text, QString::fromLatin1(caption), category), FieldType::Color,
             &field);
    };

    Item* application = grid.AddCategory(QStringLiteral("Application Options"));
    flag(application, "Track Selected Markers", s.TrackSelectedMarkers);
    // The row is kept because changing it, like changing the advanced row, makes
    // OnPropertyGridNotify refresh all panes.
    mHandednessRow = flag(application, "Right Handed System", s.RightHandedSystem);
    if (advanced) flag(application, "Active Marker Labeling", s.ActiveMarkerLabeling);
    mAdvancedRow = flag(application, "Show Advanced Settings", s.ShowAdvancedSettings);

    Item* view2d = grid.AddCategory(QStringLiteral("Interface: 2D Viewport"));
    const std::initializer_list<std::pair<const char*, int>> buttons2d = {{"Pan Viewport", 1}, {"Draw Mask", 3}};
    // The mouse rows have no bindings. Their index in mMouseRows must match the order of the
    // fields array in OnPropertyGridNotify, or a choice would be stored for another button.
    mMouseRows[0] = AddChoiceRow(grid, QStringLiteral("Left Mouse Button"), view2d, buttons2d, s.CameraViewLeftButton);
    mMouseRows[1] = AddChoiceRow(grid, QStringLiteral("Middle Mouse Button"), view2d, buttons2d, s.CameraViewMiddleButton);

    Item* view3d = grid.AddCategory(QStringLiteral("Interface: 3D Viewport"));
    const std::initializer_list<std::pair<const char*, int>> buttons3d = {
        {"Pan Viewport", 1}, {"Rotate Viewport", 2}, {"Select", 0}};
    mMouseRows[2] = AddChoiceRow(grid, QStringLiteral("Left Mouse Button"), view3d, buttons3d, s.ViewportLeftButton);
    mMouseRows[3] = AddChoiceRow(grid, QStringLiteral("Middle Mouse Button"), view3d, buttons3d, s.ViewportMiddleButton);
    mMouseRows[4] = AddChoiceRow(grid, QStringLiteral("Right Mouse Button"), view3d, buttons3d, s.ViewportRightButton);
    if (advanced) {
        real(view3d, "Pan Sensitivity", s.PanSensitivity, 0, 200);
        real(view3d, "Rotate Sensitivity", s.RotateSensitivity, 0, 200);
        flag(view3d, "Invert Pan", s.InvertPan);
        flag(view3d, "Invert Rotate", s.InvertRotate);
        flag(view3d, "Zoom To Mouse", s.ZoomToMouse);
    }

    Item* button = grid.AddCategory(QStringLiteral("Camera Button"));
    flag(button, "Switch To MJPEG", s.SwitchToMjpeg);
    flag(button, "Boost Exposure", s.BoostExposure);
    flag(button, "Aiming Crosshairs", s.AimingCrosshairs);

    if (advanced) {
        Item* ring = grid.AddCategory(QStringLiteral("Camera Status Ring"));
        color(ring, "Live Color", s.LiveColor);
        color(ring, "Recording Color", s.RecordingColor);
        color(ring, "Playback Color", s.PlaybackColor);
        color(ring, "Selection Color", s.SelectionColor);
        Item* networking = grid.AddCategory(QStringLiteral("Networking"));
        // The 0 here is only a starting value; Bind replaces it with the stored setting.
        mLldpRow = AddChoiceRow(grid, QStringLiteral("LLDP (PoE+) Detection"), networking,
                                {{"Automatic", 0}, {"Override", 1}}, 0);
        Bind(mApplicationBindings, mLldpRow, FieldType::Choice, &s.LldpDetection);
    }

    ExpandAll(grid);
    SelectPath(grid, selected);
    grid.setUpdatesEnabled(true);
    // The scroll position comes last because the scroll bar limits it to its range, which depends
    // on the rows being there and expanded.
    grid.verticalScrollBar()->setValue(scroll);
}

// Binds the rows to mSkeletonCopy instead of to a skeleton. The copy is a member, so the addresses
// stay good, and OnPropertyGridNotify later passes the edited values on to the whole selection.
void CMainFrameOptionGrids::AddSkeletonRows(Item* category, bool advanced) {
    CZelPropertyGrid& grid = *mDisplayGrid;
    SkeletonCopy& c = mSkeletonCopy;
    auto visibility = [&](const char* caption, std::int32_t& field) {
        Item* item = AddChoiceRow(grid, QString::fromLatin1(caption), category, {{"Visible", 1}, {"Hidden", 0}}, field);
        Bind(mDisplayBindings, item, FieldType::Choice, &field);
    };
    auto color = [&](const char* caption, std::uint32_t& field) {
        Bind(mDisplayBindings, grid.AddItem(Kind::Text, QString::fromLatin1(caption), category), FieldType::Color,
             &field);
    };
    auto real = [&](const char* caption, double& field) {
        Item* item = grid.AddItem(Kind::Number, QString::fromLatin1(caption), category);
        item->SetNumberFormat(QStringLiteral("%.1f"));
        Bind(mDisplayBindings, item, FieldType::Real, &field, 0, 100, true);
    };
    visibility("Skeleton", c.skeleton);
    visibility("Segments", c.segments);
    color("Segment Color", c.segmentColor);
    // Without advanced settings these rows are absent, but their fields in the copy are still
    // filled and written back.
    if (advanced) {
        color("Specular Color", c.specularColor);
        real("Specular Power", c.specularPower);
        real("Rim Light Intensity", c.rimIntensity);
        real("Rim Light Start", c.rimStart);
        real("Rim Light End", c.rimEnd);
        color("Rim Light Color", c.rimColor);
    }
    visibility("Bones", c.bones);
    color("Bone Color", c.boneColor);
    visibility("Show Markers", c.markers);
    color("Marker Color", c.markerColor);
    visibility("Show Label", c.label);
    if (advanced) {
        visibility("Show Marker Label", c.markerLabel);
        visibility("Show Axis", c.axis);
        visibility("Show Tracking Color", c.trackingColor);
    }
}

// Follows the same steps as RebuildApplicationGrid, and also takes a fresh copy of the first
// selected skeleton's options before making its rows.
void CMainFrameOptionGrids::RebuildDisplayGrid() {
    if (!mDisplayGrid) return;
    CZelPropertyGrid& grid = *mDisplayGrid;
    const QStringList selected = SelectedPath(grid);
    const int scroll = grid.verticalScrollBar()->value();
    grid.setUpdatesEnabled(false);
    mDisplayBindings.clear();
    mMultiCameraModeRow = mCameraDisplayModeRow = mGraphBackgroundRow = mColorSchemeRow = nullptr;
    mDiameterModeRow = mDiameterRow = nullptr;
    // Stays false until the copy is filled, so that OnPropertyGridNotify does not write an
    // unfilled copy to skeletons.
    mSkeletonShown = false;
    grid.RemoveAll();

    cAppCore& core = mFrame.Core();
    cDisplaySettings& d = core.DisplaySettings();
    const bool advanced = core.ApplicationSettings().ShowAdvancedSettings != 0;
    auto flag = [&](Item* category, const QString& caption, std::int32_t& field) {
        Bind(mDisplayBindings, grid.AddItem(Kind::Check, caption, category), FieldType::Flag, &field);
    };
    // With slider left true, the bounds are enforced when the row is stored, so callers that pass
    // no bounds must also pass false.
    auto real = [&](Item* category, const char* caption, double& field, double lo = 0, double hi = 0,
                    bool slider = true) {
        Item* item = grid.AddItem(Kind::Number, QString::fromLatin1(caption), category);
        item->SetNumberFormat(QStringLiteral("%.2f"));
        Bind(mDisplayBindings, item, FieldType::Real, &field, lo, hi, slider);
        return item;
    };
    auto color = [&](Item* category, const char* caption, std::uint32_t& field) {
        Item* item = grid.AddItem(Kind::Text, QString::fromLatin1(caption), category);
        Bind(mDisplayBindings, item, FieldType::Color, &field);
        return item;
    };
    auto f = [&](Item* category, const char* caption, std::int32_t& field) {
        flag(category, QString::fromLatin1(caption), field);
    };

    // The selected skeletons' options: a copy of the first one's display record.
    Item* skeletons = grid.AddCategory(QStringLiteral("Selected Skeleton Options"));
    // Only the first selected skeleton supplies the values shown, even when several are selected.
    SkeletonSolver::CSkeleton* first = core.SelectedSkeletonCount() >= 1 ? core.SelectedSkeleton(0) : nullptr;
    if (!first) {
        Item* none = grid.AddItem(Kind::Text, QStringLiteral("No Skeleton Selected"), skeletons);
        none->SetReadOnly(true);
    } else {
        SkeletonCopy& c = mSkeletonCopy;
        c.skeleton = first->visible ? 1 : 0;
        c.segments = first->showSegments ? 1 : 0;
        c.segmentColor = PackFloats(first->segmentColor, ColorByte(first->segmentColor[3]));
        c.specularColor = PackFloats(first->specularColor, 0xFF);
        c.specularPower = first->specularPower;
        // The rim light values are fractions in the skeleton but percentages in the grid: 0.35 is
        // shown as 35.0. WriteBackSkeletonCopy divides by 100 again.
        c.rimIntensity = first->rimLightIntensity * 100.0;
        c.rimStart = first->rimLightStart * 100.0;
        c.rimEnd = first->rimLightEnd * 100.0;
        c.rimColor = PackFloats(first->rimLightColor, 0xFF);
        c.bones = first->showBones ? 1 : 0;
        c.boneColor = PackFloats(first->boneColor, ColorByte(first->boneColor[3]));
        c.markers = first->showMarkers ? 1 : 0;
        c.markerColor = PackFloats(first->markerColor, 0);
        c.label = first->showLabel ? 1 : 0;
        c.markerLabel = first->showMarkerLabel ? 1 : 0;
        c.axis = first->showAxis ? 1 : 0;
        c.trackingColor = first->showTrackingColor ? 1 : 0;
        AddSkeletonRows(skeletons, advanced);
        mSkeletonShown = true;
    }

    Item* view2d = grid.AddCategory(QStringLiteral("2D Display Options"));
    f(view2d, "Camera Info Overlay", d.ShowBasicCameraInfo);
    f(view2d, "Verbose Camera Info", d.ShowVerboseCameraInfo);
    f(view2d, "Camera Health Info", d.ShowCameraHealthInfo);
    f(view2d, "Camera Reticle", d.ShowReticles);
    f(view2d, "Backproject Markers", d.BackprojectMarkers);
    f(view2d, "Object Filter", d.ShowObjectFilter);
    f(view2d, "Object Centroids", d.ShowMarkerCentroids);
    f(view2d, "Object Extents", d.ShowMarkerBoundaries);
    f(view2d, "Object Coordinates", d.ShowMarkerCoordinates);
    f(view2d, "Object Aspect Ratio", d.ShowMarkerAspectRatio);
    f(view2d, "Object Size", d.ShowMarkerSize);
    f(view2d, "Object Circularity", d.ShowMarkerRoundness);
    f(view2d, "Object Label", d.ShowMarkerLabel);
    f(view2d, "Pixel Inspection", d.PixelInspection);
    // Passes false for the slider, so the typed rate is stored without limits.
    real(view2d, "Visual FPS Target", d.VisualFpsTarget, 0, 0, false);
    color(view2d, "Background Color", d.Background2DColor);

    if (advanced) {
        Item* distortion = grid.AddCategory(QStringLiteral("Distortion Map"));
        f(distortion, "Show Distortion", d.ShowDistortionMap);
        color(distortion, "Overlay Color", d.DistortionOverlayColor);
        // The lower bound is 5, so an entry of 2 is stored and shown as 5.
        real(distortion, "Overlay Transparency", d.DistortionOverlayTransparency, 5, 100);
        real(distortion, "Overlay Resolution", d.DistortionOverlayResolution, 5, 100);
        f(distortion, "Show as Predistortion", d.ShowAsPredistortion);

        Item* multi = grid.AddCategory(QStringLiteral("Multi-Camera 2D Display"));
        // This row has no binding; OnPropertyGridNotify stores its choice. The same holds for the
        // camera display mode row in the 3D category.
        mMultiCameraModeRow = AddChoiceRow(grid, QStringLiteral("Display Mode"), multi,
                                           {{"Automatic LOD", 0}, {"Frame Buffer", 1}, {"Marker Centers", 2}},
                                           d.MultiCameraDisplayMode);
        real(multi, "Pane Gap", d.PaneGap, 0, 320);
        real(multi, "LOD Threshold", d.LodThreshold, 0, 100);
        real(multi, "Raster Priority", d.RasterPriority, 0, 6);
    }

    Item* view3d = grid.AddCategory(QStringLiteral("3D Display Options"));
    f(view3d, "Camera Names", d.ShowCameraLabels);
    real(view3d, "Text Size", d.TextSize, 10, 300);
    f(view3d, "Solid Camera", d.SolidCameras);
    // The history rows appear only if the core has the marker history module.
    if (core.FindModule(kMarkerHistoryModule)) {
        f(view3d, "Marker History", d.ShowMarkerHistory);
        f(view3d, "Selected History Only", d.SelectedHistoryOnly);
    }
    f(view3d, "Show Marker Count", d.ShowMarkerCount);
    f(view3d, "Show Marker Labels", d.ShowMarkerLabels);
    mCameraDisplayModeRow = AddChoiceRow(grid, QStringLiteral("Display Mode"), view3d,
                                         {{"Black", 0}, {"Camera Number", 1}}, d.CameraDisplayMode);
    mDiameterModeRow = AddChoiceRow(grid, QStringLiteral("Marker Diameter"), view3d,
                                    {{"Calculate", 0}, {"Set Diameter", 1}}, d.MarkerDiameterMode);
    Bind(mDisplayBindings, mDiameterModeRow, FieldType::Choice, &d.MarkerDiameterMode);
    mDiameterRow = real(view3d, "Diameter (mm)", d.MarkerDiameterMm, 0, 100);
    // Replaces the two-decimal format that the helper has just set.
    mDiameterRow->SetNumberFormat(QStringLiteral("%.1f"));
    // The diameter can be edited only in the "Set Diameter" mode, value 1. OnPropertyGridNotify
    // and RefreshOptionGrids apply the same rule when the mode changes.
    mDiameterRow->SetReadOnly(d.MarkerDiameterMode == 0);
    color(view3d, "Background Color", d.Background3DColor);
    f(view3d, "Fog Effect", d.FogEffect);
    flag(view3d, QString::fromLatin1(CMainFrame::kProductName) + QStringLiteral(" Logo"), d.ShowLogo);
    color(view3d, "Grid Color", d.GridColor);
    real(view3d, "Grid Transparency", d.GridTransparency, 0, 100);
    real(view3d, "Grid Size", d.GridSize, 1, 100);
    real(view3d, "Video Overlay Display FPS", d.VideoOverlayFps, 1, 100);
    if (SuperUserMode::IsOn()) f(view3d, "Undistort Video Overlay", d.UndistortVideoOverlay);

    Item* rays = grid.AddCategory(QStringLiteral("Ray Options"));
    f(rays, "Tracked Rays", d.ShowTrackedRays);
    f(rays, "Untracked Rays", d.ShowUntrackedRays);
    f(rays, "Missing Rays", d.ShowMissingRays);
    Item* maximum = grid.AddItem(Kind::Number, QStringLiteral("Maximum Displayed Rays"), rays);
    maximum->SetNumberFormat(QStringLiteral("%d"));
    // Bound as Count because the field is an unsigned integer, not a double; StoreField keeps it
    // between 0 and 4000.
    Bind(mDisplayBindings, maximum, FieldType::Count, &d.MaximumDisplayedRays, 0, 4000, true);
    color(rays, "Tracked Ray Color", d.TrackedRayColor);
    color(rays, "Untracked Ray Color", d.UntrackedRayColor);
    color(rays, "Missing Ray Color", d.MissingRayColor);
    if (advanced) {
        real(rays, "Tracked Ray Transparency", d.TrackedRayTransparency, 5, 100);
        real(rays, "Untracked Ray Transparency", d.UntrackedRayTransparency, 5, 100);
        real(rays, "Missing Ray Transparency", d.MissingRayTransparency, 5, 100);
        real(rays, "Missing Ray Threshold", d.MissingRayThreshold, 1, 20);
    }

    Item* graphs = grid.AddCategory(QStringLiteral("Graphs"));
    mColorSchemeRow = AddChoiceRow(grid, QStringLiteral("Color Scheme"), graphs, {{"Dark", 0}, {"Light", 1}}, 0);
    Bind(mDisplayBindings, mColorSchemeRow, FieldType::Choice, &d.GraphColorScheme);
    // Kept so that a change of colour scheme can update this row's text without a rebuild.
    mGraphBackgroundRow = color(graphs, "Background Color", d.GraphBackgroundColor);
    f(graphs, "Scope", d.GraphScope);

    ExpandAll(grid);
    SelectPath(grid, selected);
    grid.setUpdatesEnabled(true);
    grid.verticalScrollBar()->setValue(scroll);
}

// Reloads the bound rows from their fields without removing any item, so selection, scrolling and
// saved row pointers stay valid. It does not add or drop rows that depend on the advanced setting
// or on the skeleton selection.
void CMainFrameOptionGrids::RefreshOptionGrids() {
    for (const std::vector<Binding>* bindings : {&mApplicationBindings, &mDisplayBindings}) {
        for (const Binding& b : *bindings) ShowField(b);
    }
    // The mode may have changed outside the grid, so the read-only state is worked out again too.
    if (mDiameterRow) mDiameterRow->SetReadOnly(mFrame.Core().DisplaySettings().MarkerDiameterMode == 0);
    for (CZelPropertyGrid* grid : {mApplicationGrid, mDisplayGrid}) {
        if (grid) grid->Refresh();
    }
}

void CMainFrameOptionGrids::ValueChanged(CZelPropertyGrid&, Item* item) {
    // A bound row's value goes to its field before the notification runs.
    if (const Binding* binding = BindingOf(item)) StoreField(*binding);
    OnPropertyGridNotify(kValueChanged, item);
}

// Applies what a changed row causes beyond its own field, and stores the choice rows that have no
// binding. It expects ValueChanged to have stored bound rows already. The result is 0 in every
// case.
int CMainFrameOptionGrids::OnPropertyGridNotify(int code, Item* item) {
    if (code != kValueChanged || !item) return 0;
    cAppCore& core = mFrame.Core();
    cDisplaySettings& d = core.DisplaySettings();
    cApplicationSettings& s = core.ApplicationSettings();
    if (item == mAdvancedRow || item == mHandednessRow) {
        // Rebuilds both grids (with or without the advanced rows): item is
        // gone afterwards.
        mFrame.RefreshAllPanes();
    } else if (item == mMultiCameraModeRow) {
        d.MultiCameraDisplayMode = item->ChoiceValue();
    } else if (item == mCameraDisplayModeRow) {
        d.CameraDisplayMode = item->ChoiceValue();
    } else if (std::find(std::begin(mMouseRows), std::end(mMouseRows), item) != std::end(mMouseRows)) {
        // Listed in the same order as mMouseRows. All five rows are read again whichever one
        // changed, which leaves the other fields at their shown values.
        std::int32_t* fields[] = {&s.CameraViewLeftButton, &s.CameraViewMiddleButton, &s.ViewportLeftButton,
                                  &s.ViewportMiddleButton, &s.ViewportRightButton};
        for (int i = 0; i < 5; ++i) {
            if (mMouseRows[i]) *fields[i] = mMouseRows[i]->ChoiceValue();
        }
    } else if (item == mLldpRow) {
        // The binding has already stored the setting; this part hands it to the cameras, with
        // anything but 1 sent as 0.
        const int value = item->ChoiceValue() == 1 ? 1 : 0;
        // The device list stays locked for the whole walk, and the unlock must be reached on every
        // path. Empty slots and cameras without a device are skipped inside the loop.
        core.LockDeviceList();
        for (int i = 0; i < core.CameraCount(); ++i) {
            TrackerCamera* camera = core.CameraAt(i);
            if (camera && camera->Device()) camera->Device()->SetLLDPDetection(value);
        }
        core.UnlockDeviceList();
    } else if (item == mGraphBackgroundRow) {
        mFrame.OnTimeChanged();
    } else if (item == mColorSchemeRow) {
        // Choosing a scheme overwrites the background colour, including one typed by the user. A
        // colour typed afterwards stays until the scheme is changed again.
        d.GraphBackgroundColor = item->ChoiceValue() == 1 ? kLightGraphBackground : kDarkGraphBackground;
        // The field was changed here and not through its own row, so the row's text has to be set
        // by hand.
        if (mGraphBackgroundRow) mGraphBackgroundRow->SetValueText(ColorText(d.GraphBackgroundColor));
        mFrame.OnTimeChanged();
    } else if (item == mDiameterModeRow) {
        d.MarkerDiameterMode = item->ChoiceValue();
        if (mDiameterRow) mDiameterRow->SetReadOnly(d.MarkerDiameterMode == 0);
    }
    // Runs after a change to any row, not only a skeleton row. After a rebuild in the first
    // branch, it uses the flag and copy as they stand then.
    if (mSkeletonShown) WriteBackSkeletonCopy();
    for (CZelPropertyGrid* grid : {mApplicationGrid, mDisplayGrid}) {
        if (grid) grid->viewport()->update();
    }
    return 0;
}

// Writes the whole copy to each selected skeleton, not just the edited value. With three selected,
// changing the bone colour also gives all three the other options held in the copy, which came
// from the first one.
void CMainFrameOptionGrids::WriteBackSkeletonCopy() {
    cAppCore& core = mFrame.Core();
    const SkeletonCopy& c = mSkeletonCopy;
    const int count = core.SelectedSkeletonCount();
    for (int i = 0; i < count; ++i) {
        SkeletonSolver::CSkeleton* skeleton = core.SelectedSkeleton(i);
        if (!skeleton) continue;
        // The copy holds these options as the integers 1 and 0 offered by the choice rows, so the
        // comparison turns them back into bool.
        skeleton->visible = c.skeleton == 1;
        skeleton->showSegments = c.segments == 1;
        skeleton->showBones = c.bones == 1;
        skeleton->showMarkers = c.markers == 1;
        skeleton->showLabel = c.label == 1;
        skeleton->showMarkerLabel = c.markerLabel == 1;
        skeleton->showAxis = c.axis == 1;
        skeleton->showTrackingColor = c.trackingColor == 1;
        UnpackToFloats(c.segmentColor, skeleton->segmentColor);
        // UnpackToFloats fills only three components, so the fourth is set here, to 1.0 whatever
        // the packed top byte holds.
        skeleton->segmentColor[3] = 1.0f;
        UnpackToFloats(c.specularColor, skeleton->specularColor);
        UnpackToFloats(c.rimColor, skeleton->rimLightColor);
        UnpackToFloats(c.boneColor, skeleton->boneColor);
        skeleton->boneColor[3] = 1.0f;
        UnpackToFloats(c.markerColor, skeleton->markerColor);
        skeleton->specularPower = static_cast<float>(c.specularPower);
        // Turns the percentage back into the skeleton's fraction, so 35 becomes 0.35. The specular
        // power above is not scaled in either direction.
        skeleton->rimLightIntensity = static_cast<float>(c.rimIntensity / 100.0);
        skeleton->rimLightStart = static_cast<float>(c.rimStart / 100.0);
        skeleton->rimLightEnd = static_cast<float>(c.rimEnd / 100.0);
    }
}
