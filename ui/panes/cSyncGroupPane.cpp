/*
 * Shows the current camera group's reconstruction settings in a property grid and writes edits
 * back. A rebuild copies the group's settings into mSettings, fills the grid from it and binds the
 * editable items to writers that each store one field. When a value changes, the grid's signal
 * reaches OnGridNotify, which runs that item's writer and applies the whole record to the group.
 * Two flags keep this from looping: mRebuilding ignores the signals raised while the grid is being
 * filled, and mSkipRebuild swallows the rebuild that the pane's own change brings about. Expansion
 * states live in members, so they outlast the items.
 */
#include "ui/panes/cSyncGroupPane.h"

#include "app/cameras/SyncGroup.h"
#include "app/core/SuperUserMode.h"
#include "app/core/cAppCore.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridDescription.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QScrollBar>

#include <algorithm>

namespace {

using Item = CZelPropertyGridItem;
using Kind = CZelPropertyGridItem::Kind;

}  // namespace

cSyncGroupPane::cSyncGroupPane(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
    setObjectName(QStringLiteral("SyncGroupPane"));
    setMinimumSize(252, 200);
    // A plain child widget paints its palette's Window colour only with this set.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x23, 0x23, 0x23));
    palette.setColor(QPalette::WindowText, QColor(0xB4, 0xB4, 0xB4));
    setPalette(palette);
    mBox = new QGroupBox(QStringLiteral("Point Cloud"), this);
    mBox->setObjectName(QStringLiteral("1019"));
    mEnable = new QCheckBox(QStringLiteral("Enable Point Cloud Reconstruction"), this);
    mEnable->setObjectName(QStringLiteral("1014"));
    // clicked is emitted for the user's clicks but not for setChecked, so the rebuild can set the
    // box without applying settings to the group.
    connect(mEnable, &QCheckBox::clicked, this, [this] { OnEnableReconstruction(); });
    mGrid = new CZelPropertyGrid(this);
    mGrid->setObjectName(QStringLiteral("1018"));
    // The description is built on the grid, so the grid has to exist first.
    mDescription = new CZelPropertyGridDescription(*mGrid, this);
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this, [this](Item* item) { OnGridNotify(kValueChanged, item); });
    connect(mGrid, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { OnGridNotify(kExpandChanged, CZelPropertyGrid::ItemAt(index)); });
    connect(mGrid, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { OnGridNotify(kExpandChanged, CZelPropertyGrid::ItemAt(index)); });
    // Comes last because the rebuild uses the check box and the grid created above.
    RebuildSettingsGrid();
}

// findChildren walks the whole subtree, so objects nested inside the grid are disconnected as
// well.
cSyncGroupPane::~cSyncGroupPane() {
    // The children go after this object's members: their last signals must
    // not reach the pane (nor the core, which may be gone).
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void cSyncGroupPane::resizeEvent(QResizeEvent*) {
    // The template's places in pixels: the box and the grid follow the right
    // and bottom edges, the check box keeps its place.
    mBox->setGeometry(9, 11, std::max(0, width() - 18), std::max(0, height() - 19));
    // 216 is what the minimum pane width leaves: 252 - 36.
    mEnable->setGeometry(18, 29, std::max(216, width() - 36), 20);
    // The description area takes the bottom of the grid's place.
    const int gridHeight = std::max(0, height() - 66 - CZelPropertyGridDescription::kHeight);
    // The 66 taken off the height is 52 above the grid and 14 below the description, whose bottom
    // edge thus lies at height() - 14, 6 px inside the box that ends at height() - 8.
    mGrid->setGeometry(18, 52, std::max(0, width() - 36), gridHeight);
    mDescription->setGeometry(18, 52 + gridHeight, std::max(0, width() - 36), CZelPropertyGridDescription::kHeight);
}

// The item's address is the key, so the map must be cleared whenever the grid's items are removed.
// An id of 0 marks an item that needs no special handling in OnGridNotify.
void cSyncGroupPane::Bind(Item* item, Writer writer, int id) { mBound[item] = {std::move(writer), id}; }

Item* cSyncGroupPane::FindItem(const QString& caption) const {
    // Depth first, a parent before its children, so among equal captions the topmost in the grid
    // wins. Categories are matched too, but the root itself is not. A std::function is used
    // because the lambda calls itself.
    std::function<Item*(const Item&)> find = [&](const Item& parent) -> Item* {
        for (int i = 0; i < parent.ChildCount(); ++i) {
            Item* child = parent.Child(i);
            if (child->Caption() == caption) return child;
            if (Item* found = find(*child)) return found;
        }
        return nullptr;
    };
    return find(mGrid->Root());
}

bool cSyncGroupPane::IsItemShown(const Item* item) const {
    if (!item) return false;
    const QModelIndex index = mGrid->IndexOf(item);
    // Tests only the row's own hidden state: an item inside a collapsed parent still counts as
    // shown.
    return index.isValid() && !mGrid->isRowHidden(index.row(), index.parent());
}

void cSyncGroupPane::RebuildSettingsGrid() {
    // The flag covers one call only. It is cleared here, so the next request rebuilds again.
    if (mSkipRebuild) {
        mSkipRebuild = false;
        return;
    }
    ++mRebuildCount;
    // Filling and expanding the grid can raise the signals that lead to OnGridNotify; until this
    // is cleared at the end, they must not be taken for the user's edits.
    mRebuilding = true;
    // The items are about to be replaced, so the scroll position is kept as a number and the
    // selection as a caption instead of a pointer.
    const int top = mGrid->verticalScrollBar()->value();
    Item* selected = mGrid->SelectedItem();
    const QString selectedCaption = selected ? selected->Caption() : QString();
    mGrid->setUpdatesEnabled(false);
    mGrid->RemoveAll();
    mBound.clear();
    mFilterChildren.clear();
    // These stay null when their rows are not created below, and the code that uses the advanced
    // ones tests for that.
    mFilterCategory = mFilterType = mAdvancedCategory = mBoundsCategory = nullptr;
    mGrid->SetDividerRatio(0.6);

    // Without a current group, mSettings keeps its last values and the grid shows those.
    if (SyncGroup* group = mCore.CurrentCameraGroup()) mSettings = group->GetSettings();
    // The writers keep references to fields of this record after the function has returned. That
    // works because it refers to the member mSettings; a local copy would leave them dangling.
    SyncGroupSettings& s = mSettings;
    mEnable->setChecked(s.enabled != 0);

    auto decimal = [&](Item* parent, const QString& caption, double& field, const char* format, const char* help) {
        Item* item = mGrid->AddItem(Kind::Number, caption, parent);
        item->SetHelpText(QString::fromLatin1(help));
        item->SetNumberFormat(QString::fromLatin1(format));
        item->SetNumber(field);
        Bind(item, [&field](Item& i) { field = i.Number(); });
        return item;
    };
    auto number = [&](Item* parent, const QString& caption, std::int32_t& field, const char* help, int id = 0,
                      int lo = INT32_MIN, int hi = INT32_MAX) {
        Item* item = mGrid->AddItem(Kind::Number, caption, parent);
        item->SetHelpText(QString::fromLatin1(help));
        item->SetNumberFormat(QStringLiteral("%.0f"));
        item->SetNumber(field);
        // The clamp is done in double before the cast, since converting a double outside the range
        // of int32 is undefined: 3e9 is stored as 2147483647. The cast drops fractions, so 2.7 is
        // stored as 2.
        Bind(item, [&field, lo, hi](Item& i) {
            field = static_cast<std::int32_t>(std::clamp<double>(i.Number(), lo, hi));
        }, id);
        return item;
    };
    auto check = [&](Item* parent, const QString& caption, std::int32_t& field, const char* help, int id = 0) {
        Item* item = mGrid->AddItem(Kind::Check, caption, parent);
        item->SetHelpText(QString::fromLatin1(help));
        item->SetChecked(field != 0);
        // The record holds switches as integers: any non-zero value shows as checked, but an edit
        // stores exactly 0 or 1.
        Bind(item, [&field](Item& i) { field = i.Checked() ? 1 : 0; }, id);
        return item;
    };

    Item* options = mGrid->AddCategory(QStringLiteral("Options"));
    decimal(options, QStringLiteral("Residual (mm)"), s.residual, "%.2f",
            "The maximum distance in millimeters between contributing camera rays.");
    decimal(options, QStringLiteral("Minimum Angle (deg)"), s.minimumAngle, "%.2f",
            "The minimum allowable angle between two camera rays (degrees).");
    number(options, QStringLiteral("Minimum Rays"), s.minimumRays,
           "The minimum allowable ray count for marker reconstruction.");
    decimal(options, QStringLiteral("Minimum Ray Length (m)"), s.minimumRayLength, "%.2f",
            "The minimum allowable ray length for marker reconstruction (meters).");
    decimal(options, QStringLiteral("Maximum Ray Length (m)"), s.maximumRayLength, "%.2f",
            "The maximum allowable ray length for marker reconstruction (meters).");
    number(options, QStringLiteral("Pixel Gutter (pixels)"), s.pixelGutter,
           "Ignore markers close to the edge of view (pixels).");
    number(options, QStringLiteral("Maximum 2D Objects"), s.maximumObjects,
           "Maximum allowable 2D objects per camera submitted for triangulation.");
    number(options, QStringLiteral("Maximum Calculation Time (ms)"), s.maximumCalculationTime,
           "Maximum reconstruction time (ms).");
    // The slider of "Thread Count" runs from 0 to the groups' bound: a typed value stays in it.
    if (SuperUserMode::IsOn())
        number(options, QStringLiteral("Thread Count"), s.threadCount, "Number of threads to perform calculation.",
               kThreadCount, 0,
               SyncGroupSettings::kMaxThreadCount);
    mFilterCategory = mGrid->AddCategory(QStringLiteral("2D Object Filter"), options);
    mFilterType = mGrid->AddItem(Kind::Choice, QStringLiteral("Filter Type"), mFilterCategory);
    mFilterType->AddChoice(QStringLiteral("None"), 0);
    // UpdateItemVisibility compares with this value 2 to decide whether the filter's children are
    // shown, so the two must change together.
    mFilterType->AddChoice(QStringLiteral("Size & Roundness"), 2);
    mFilterType->SetChoiceValue(s.filterType);
    Bind(mFilterType, [&s](Item& i) { s.filterType = i.ChoiceValue(); });
    // The order of these six matters: UpdateItemVisibility goes by index, showing the first three
    // to every user when the filter is on and the last three only in super-user mode.
    mFilterChildren.push_back(number(mFilterType, QStringLiteral("Min Thresholded Pixels"), s.minimumPixels,
               "The minimum allowable size of the 2D object (pixels over threshold)."));
    mFilterChildren.push_back(number(mFilterType, QStringLiteral("Max Thresholded Pixels"), s.maximumPixels,
               "The maximum allowable size of the 2D object (pixels over threshold)."));
    mFilterChildren.push_back(decimal(mFilterType, QStringLiteral("Circularity"), s.circularity, "%g",
                "The minimum allowable circularity (normalized circularity)."));
    mFilterChildren.push_back(number(mFilterType, QStringLiteral("Grayscale Floor"), s.grayscaleFloor,
               "The pixel intensity of the grayscale floor (pixel intensity)."));
    mFilterChildren.push_back(number(mFilterType, QStringLiteral("Aspect Tolerance"), s.aspectTolerance,
               "The maximum allowable aspect tolerance to process a 2D Object (width:height)."));
    mFilterChildren.push_back(number(mFilterType, QStringLiteral("Object Margin"), s.objectMargin,
               "The number of additional pixels beyond the thresholded region to process (pixels)."));

    if (mCore.ApplicationSettings().ShowAdvancedSettings != 0) {
        mAdvancedCategory = mGrid->AddCategory(QStringLiteral("Advanced Options"));
        mBoundsCategory = mGrid->AddCategory(QStringLiteral("Reconstruction Bounds"), mAdvancedCategory);
        check(mBoundsCategory, QStringLiteral("Bound Reconstruction"), s.boundReconstruction,
              "Ignore reconstructed 3D points outside of the reconstruction bounds.");
        check(mBoundsCategory, QStringLiteral("Visible Bounds"), s.visibleBounds, "Display reconstruction bound region.");
        const char* names[6] = {"Minimum X (meters)", "Maximum X (meters)", "Minimum Y (meters)",
                                "Maximum Y (meters)", "Minimum Z (meters)", "Maximum Z (meters)"};
        // The names run in the order of s.bounds, minimum before maximum for each axis: i = 3
        // pairs "Maximum Y (meters)" with bounds[3].
        for (int i = 0; i < 6; ++i) decimal(mBoundsCategory, QString::fromLatin1(names[i]), s.bounds[i], "%0.3f", "");
        check(mAdvancedCategory, QStringLiteral("Diameter Calculation"), s.diameterCalculation,
              "Calculate diameter of 3D points.");
        check(mAdvancedCategory, QStringLiteral("Realtime Speed Boost"), s.realtimeSpeedBoost,
              "Speeds up the calculation of real time reconstruction.", kSpeedBoost);
        Item* small = mGrid->AddItem(Kind::Choice, QStringLiteral("Small Marker Optimization"), mAdvancedCategory);
        small->AddChoice(QStringLiteral("None"), 0);
        small->AddChoice(QStringLiteral("Fast"), 1);
        small->AddChoice(QStringLiteral("Accurate"), 2);
        small->SetChoiceValue(s.smallMarkerOptimisation);
        small->SetHelpText(QStringLiteral("Improve reconstruction of smaller, crowded markers."));
        Bind(small, [&s](Item& i) { s.smallMarkerOptimisation = i.ChoiceValue(); }, kSmallMarker);
    }

    mGrid->SetItemExpanded(options, true);
    // Options and the filter type always open; the other categories return to the state
    // OnGridNotify last recorded.
    mGrid->SetItemExpanded(mFilterCategory, mFilterExpanded);
    mGrid->SetItemExpanded(mFilterType, true);
    if (mAdvancedCategory) mGrid->SetItemExpanded(mAdvancedCategory, mAdvancedExpanded);
    if (mBoundsCategory) mGrid->SetItemExpanded(mBoundsCategory, mBoundsExpanded);
    // Needs the filter's choice and children in place, and must run on each rebuild because the
    // hidden state belonged to the old rows.
    UpdateItemVisibility();
    if (!selectedCaption.isEmpty()) {
        // The caption may be gone, for example when advanced settings were switched off meanwhile;
        // then nothing is selected again.
        if (Item* again = FindItem(selectedCaption)) mGrid->SelectItem(again);
    }
    mGrid->setUpdatesEnabled(true);
    // The scroll bar limits the value to its range, so an old position beyond a shorter grid ends
    // at the bottom.
    mGrid->verticalScrollBar()->setValue(top);
    mGrid->Refresh();
    mRebuilding = false;
}

void cSyncGroupPane::UpdateItemVisibility() {
    if (!mFilterType) return;
    const bool filtering = mFilterType->ChoiceValue() == 2;
    const bool superUser = SuperUserMode::IsOn();
    for (size_t i = 0; i < mFilterChildren.size(); ++i) {
        // With the filter type at 2 and super-user mode off, indices 0 to 2 are shown and 3 to 5
        // hidden; with the type at 0 all six are hidden.
        const bool shown = filtering && (i < 3 || superUser);
        const QModelIndex index = mGrid->IndexOf(mFilterChildren[i]);
        mGrid->setRowHidden(index.row(), index.parent(), !shown);
    }
}

void cSyncGroupPane::OnGridNotify(int code, Item* item) {
    if (!item || mRebuilding) return;
    if (code == kExpandChanged) {
        // Only the pane's memory of the expansion changes here; the settings and the group are
        // left alone. A category that was not created is null and cannot match item.
        const bool expanded = mGrid->isExpanded(mGrid->IndexOf(item));
        if (item == mAdvancedCategory) mAdvancedExpanded = expanded;
        if (item == mFilterCategory) mFilterExpanded = expanded;
        if (item == mBoundsCategory) mBoundsExpanded = expanded;
        return;
    }
    if (code != kValueChanged) return;
    const auto bound = mBound.find(item);
    // The writer must run before ApplySettings, as it is what puts the new value into mSettings.
    if (bound != mBound.end()) bound->second.first(*item);
    SyncGroup* group = mCore.CurrentCameraGroup();
    // Set before the group and the core are called, so that a rebuild reached from inside those
    // calls returns at once instead of replacing the items while this one's change is still being
    // handled.
    mSkipRebuild = true;
    const int id = bound != mBound.end() ? bound->second.second : 0;
    // These three are applied without notifying the core. The flag is taken back because it could
    // otherwise remain set and swallow a later, unrelated rebuild.
    if (id == kThreadCount || id == kSpeedBoost || id == kSmallMarker) {
        if (group) group->ApplySettings(mSettings);
        mSkipRebuild = false;
        return;
    }
    if (group) group->ApplySettings(mSettings);
    // With the rebuild skipped, nothing else would show or hide the filter's children after a new
    // choice.
    if (item == mFilterType) UpdateItemVisibility();
    mCore.NotifyCameraSettingsChanged();
}

void cSyncGroupPane::OnEnableReconstruction() {
    // Only this field changes, but the whole record is applied. Without a group the choice stays
    // in mSettings until a rebuild with a group overwrites it.
    mSettings.enabled = mEnable->isChecked() ? 1 : 0;
    if (SyncGroup* group = mCore.CurrentCameraGroup()) group->ApplySettings(mSettings);
}
