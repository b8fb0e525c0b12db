/*
 * Builds the rigid body page: two buttons that create a body, a property grid for the selected
 * body and a statistics panel. RefreshProperties copies the body's settings into mSettings and
 * fills the grid from them, registering for most items a reader that carries the value back. When
 * an item changes, OnGridValueChanged runs those readers, hands the whole of mSettings to the body
 * and writes the template markers back; name and model file take their own path. The items and
 * readers last until the next refresh, which must therefore follow a change of selection. A second
 * page defined at the end shows just a prompt to select something.
 */
#include "ui/dialogs/cTrackablesDialog.h"

#include "app/core/cAppCore.h"
#include "app/core/cAppCoreListener.h"
#include "core/DisplaySettings.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "ui/dialogs/DialogText.h"
#include "ui/dialogs/NamedTaskDialog.h"
#include "ui/dialogs/TrackableReadout.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridDescription.h"
#include "core/cRefusal.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using Kind = CZelPropertyGridItem::Kind;
using DialogText::AppendFormat;

namespace {

// Opens the two elements that kMarkupEnd closes; BuildSummaryMarkup puts its text blocks between
// them.
constexpr const char* kMarkupStart =
    "<Border  Background='{x:Static SystemColors.ControlBrush}'><StackPanel "
    "HorizontalAlignment='Center'>";
constexpr const char* kMarkupEnd = "</StackPanel></Border>";

}  // namespace

// Places the controls, connects them and fills the grid last. The clock starts out as the steady
// one and paces the statistics panel.
cTrackablesDialog::cTrackablesDialog(cAppCore& core, IAsker& asker, QWidget* parent)
    : CToolPage(168, 220, parent), mCore(core), mAsker(asker), mClock(DialogText::SteadySeconds) {
    mExpanded.fill(false);
    mExpanded[0] = true;  // "General Properties"

    Place(kRigidBodiesGroup, new QGroupBox(QStringLiteral("Rigid Bodies"), this), 7, 4, 154, 30);
    // The buttons' smaller font is set before they are placed, so that a
    // caption wider than the template's rectangle widens the button by what
    // this font needs; the right button grows to the left, keeping its right
    // edge inside the "Rigid Bodies" box.
    auto* visible = new QPushButton(QStringLiteral("Create From Visible"), this);
    auto* selection = new QPushButton(QStringLiteral("Create From Selection"), this);
    for (QPushButton* button : {visible, selection}) {
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        button->setFont(small);
    }
    Place(kCreateFromVisible, visible, 10, 15, 74, 14);
    Place(kCreateFromSelection, selection, 86, 15, 74, 14);
    const QRect planned = FromDialogUnits(86, 15, 74, 14);
    // QRect::right() is left + width - 1, hence the + 1. If the planned rectangle covers 100 to
    // 179 and the button became 100 wide, it moves to 179 - 100 + 1 = 80 and still ends at 179.
    if (selection->width() > planned.width())
        selection->move(planned.right() - selection->width() + 1, planned.top());
    Place(kSettingsGroup, new QGroupBox(QStringLiteral("Rigid Body Settings"), this), 7, 37, 154,
          110);
    auto* gridArea = Place(kGrid, new QWidget(this), 12, 47, 144, 96);
    auto* gridLayout = new QVBoxLayout(gridArea);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    mGrid = new CZelPropertyGrid(gridArea);
    mGrid->setObjectName(QStringLiteral("rigidBodyGrid"));
    mDescription = new CZelPropertyGridDescription(*mGrid, gridArea);
    mDescription->setObjectName(QStringLiteral("rigidBodyHelp"));
    mDescription->setMinimumHeight(36);
    // The grid has the stretch, so it takes the extra height and the description below it keeps to
    // its own size.
    gridLayout->addWidget(mGrid, 1);
    gridLayout->addWidget(mDescription);
    Place(kSummaryGroup, new QGroupBox(QStringLiteral("Rigid Body Engine Statistics"), this), 7,
          150, 154, 66);
    mSummary = Place(kSummary, new CMarkupStatic(this), 12, 160, 144, 52);

    // The fractions are for left, top, right and bottom. Extra height goes to the settings box and
    // its grid, while the statistics box keeps its height and moves with the lower edge. The left
    // button stays put and the right one follows the right edge.
    AnchorFractions(kRigidBodiesGroup, 0, 0, 1, 0);
    AnchorFractions(kCreateFromVisible, 0, 0, 0, 0);
    AnchorFractions(kCreateFromSelection, 1, 0, 1, 0);
    AnchorFractions(kSettingsGroup, 0, 0, 1, 1);
    AnchorFractions(kGrid, 0, 0, 1, 1);
    AnchorFractions(kSummaryGroup, 0, 1, 1, 1);
    AnchorFractions(kSummary, 0, 1, 1, 1);

    connect(visible, &QPushButton::clicked, this, [this] { OnCreateFromVisible(); });
    connect(selection, &QPushButton::clicked, this, [this] { OnCreateFromSelection(); });
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this,
            [this](CZelPropertyGridItem* item) { OnGridValueChanged(item); });
    FinishInitialisation();
    RefreshProperties();
}

cTrackablesDialog::~cTrackablesDialog() = default;

// The cast is there because this method is const and the settings are reached through a core that
// is not; the value is just read.
bool cTrackablesDialog::RightHanded() const {
    return const_cast<cAppCore&>(mCore).ApplicationSettings().RightHandedSystem == 1;
}

void cTrackablesDialog::OnCreateFromVisible() {
    CreateRigidBody(false);
}
void cTrackablesDialog::OnCreateFromSelection() {
    CreateRigidBody(true);
}

// Shared by both buttons. A failure arrives as an exception and is shown in a named task dialog.
// The grid is not refreshed here.
void cTrackablesDialog::CreateRigidBody(bool fromSelection) {
    try {
        mCore.CreateRigidBodyFromSelection(fromSelection);
    } catch (const std::exception& error) {
        ShowNamedTaskDialog(mAsker, this, QStringLiteral("CreateTrackableFailed"),
                            QString::fromStdString(Core::UserText(error, "Unable to create rigid body")));
    }
}

// Adds a category, remembers it under its id and gives it the expansion state it had before the
// last refresh. An id outside the remembered range starts expanded, and its state is not kept.
CZelPropertyGridItem* cTrackablesDialog::AddCategory(int id, const QString& caption,
                                                     CZelPropertyGridItem* parent) {
    CZelPropertyGridItem* category = mGrid->AddCategory(caption, parent);
    mCategories[id] = category;
    const int slot = id - kFirstCategory;
    category->SetExpanded(slot >= 0 && slot < kCategoryCount ? mExpanded[slot] : true);
    return category;
}

// Adds an item and, when readBack is given, a reader that OnGridValueChanged runs after a change.
// An item with an empty readBack needs handling of its own there, or its edits are lost.
CZelPropertyGridItem* cTrackablesDialog::AddItem(
    Kind kind, const QString& caption, CZelPropertyGridItem* parent, const QString& help,
    std::function<void(CZelPropertyGridItem&)> readBack) {
    CZelPropertyGridItem* item = mGrid->AddItem(kind, caption, parent);
    item->SetHelpText(help);
    if (readBack) mReaders.emplace_back(item, std::move(readBack));
    return item;
}

// Rebuilds the grid for the selected body, or shows a prompt when there is none. The steps depend
// on their order: the expansion is read while the old categories still exist, then everything that
// points to old items is emptied, then the new items are added.
void cTrackablesDialog::RefreshProperties() {
    // 1. The expansion of the categories there are now.
    for (const auto& [id, category] : mCategories) {
        const int slot = id - kFirstCategory;
        // With nothing selected there are no remembered categories, so this loop changes nothing
        // and the earlier states last until a body is selected again.
        if (slot >= 0 && slot < kCategoryCount) mExpanded[slot] = category->IsExpanded();
    }
    // 2. Clear inside one update, keeping the scroll position.
    const int scroll = mGrid->verticalScrollBar()->value();
    // Each path out of this method has to switch the updates on again, as the early return below
    // does.
    mGrid->setUpdatesEnabled(false);
    mGrid->RemoveAll();
    mCategories.clear();
    mReaders.clear();
    mNameItem = mModelItem = nullptr;
    mDescription->clear();

    mBody = mCore.SelectedTrackable();
    if (!mBody) {
        mGrid->AddCategory(QStringLiteral("   Select rigid body to adjust properties"));
        mGrid->Refresh();
        mGrid->setUpdatesEnabled(true);
        return;
    }
    // The page works on its own copy. Edits change this copy first and reach the body through
    // SetSettings.
    mSettings = mBody->Settings();
    // A reference to the member, not to a local, so the readers that capture s or a field's
    // address stay valid after this method returns.
    TrackableSettings& s = mSettings;

    // Base of the other numeric helpers: shows value in the given format and registers a reader
    // that passes the item's number to store. The store function is copied into the reader, since
    // the parameter is gone when the reader runs.
    const auto number = [&](CZelPropertyGridItem* parent, const QString& caption, double value,
                            const char* format, const QString& help,
                            std::function<void(double)> store) {
        CZelPropertyGridItem* item =
            AddItem(Kind::Number, caption, parent, help,
                    [store](CZelPropertyGridItem& i) { store(i.Number()); });
        item->SetNumberFormat(QString::fromLatin1(format));
        item->SetNumber(value);
        return item;
    };
    const auto integer = [&](CZelPropertyGridItem* parent, const QString& caption,
                             std::int32_t* field, const QString& help) {
        // Fractions are cut off toward zero, so 3.9 is stored as 3 and -3.9 as -3.
        return number(parent, caption, *field, "%.0f", help,
                      [field](double v) { *field = static_cast<std::int32_t>(std::trunc(v)); });
    };
    // Millimetre items keep their fractions both ways.
    const auto millimetres = [&](CZelPropertyGridItem* parent, const QString& caption,
                                 float* metres, const QString& help) {
        // The field is in metres and the item in millimetres: 0.0125 shows as 12.500, and typing
        // 20 stores 0.02.
        return number(parent, caption, *metres * 1000.0, "%.3f", help,
                      [metres](double v) { *metres = static_cast<float>(v / 1000.0); });
    };
    const auto real = [&](CZelPropertyGridItem* parent, const QString& caption, float* field,
                          const QString& help) {
        return number(parent, caption, *field, "%.2f", help,
                      [field](double v) { *field = static_cast<float>(v); });
    };
    // Ties a check box to a bool in mSettings through its address.
    const auto check = [&](CZelPropertyGridItem* parent, const QString& caption, bool* field,
                           const QString& help) {
        CZelPropertyGridItem* item =
            AddItem(Kind::Check, caption, parent, help,
                    [field](CZelPropertyGridItem& i) { *field = i.Checked(); });
        item->SetChecked(*field);
        return item;
    };

    CZelPropertyGridItem* general =
        AddCategory(1271, QStringLiteral("General Properties"), nullptr);
    // Has no reader: OnGridValueChanged handles the name by itself, because it is cut to a byte
    // limit and the listener must hear of it.
    mNameItem = AddItem(Kind::Text, QStringLiteral("Name"), general,
                        QStringLiteral("The name of the rigid body."), {});
    mNameItem->SetValueText(QString::fromStdString(s.Name()));
    integer(general, QStringLiteral("Rigid Body ID"), &s.rigidBodyID,
            QStringLiteral("The user definable reference designator for the rigid body."));
    // The colour is edited as text, "red, green, blue" with 0 to 255 each, and stored as
    // fractions. "255, 128, 0" becomes 1.0, about 0.502 and 0.0.
    CZelPropertyGridItem* colour =
        AddItem(Kind::Text, QStringLiteral("Color"), general,
                QStringLiteral("The rigid body's color."), [&s](CZelPropertyGridItem& i) {
                    const QStringList parts = i.ValueText().split(QLatin1Char(','));
                    // Text without exactly three parts leaves the colour as it was.
                    if (parts.size() != 3) return;
                    float* channels[] = {&s.colorRed, &s.colorGreen, &s.colorBlue};
                    for (int c = 0; c < 3; ++c) {
                        bool ok = false;
                        const int v = parts[c].trimmed().toInt(&ok);
                        // A part that is no whole number leaves its own channel alone while the
                        // others are still stored. Values out of range are clamped, so 300 counts
                        // as 255.
                        if (ok) *channels[c] = static_cast<float>(std::clamp(v, 0, 255)) / 255.0f;
                    }
                });
    // Turns a fraction back into 0 to 255. Rounding instead of cutting makes the value survive the
    // round trip: 128 is stored as about 0.50196 and comes back as 128.
    const auto byte = [](float v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    colour->SetValueText(QStringLiteral("%1, %2, %3")
                             .arg(byte(s.colorRed))
                             .arg(byte(s.colorGreen))
                             .arg(byte(s.colorBlue)));

    CZelPropertyGridItem* display = AddCategory(1272, QStringLiteral("Display Options"), nullptr);
    check(display, QStringLiteral("Label"), &s.showLabel,
          QStringLiteral("Show the rigid body label."));
    check(display, QStringLiteral("Tracked"), &s.showTracked,
          QStringLiteral("Show the rigid body when tracked."));
    check(display, QStringLiteral("Untracked"), &s.showUntracked,
          QStringLiteral("Show the last known location of the rigid body when untracked."));
    check(display, QStringLiteral("Pivot"), &s.showPivot,
          QStringLiteral("Show the rigid body's pivot point."));
    check(display, QStringLiteral("Untracked Markers"), &s.showUntrackedMarkers,
          QStringLiteral("Show untracked markers of the rigid body."));
    check(display, QStringLiteral("Quality"), &s.showQuality,
          QStringLiteral(
              "Interconnects between rigid body markers turn red as the distance deviates from the "
              "defined distance."));
    check(
        display, QStringLiteral("Marker Quality"), &s.showMarkerQuality,
        QStringLiteral(
            "Markers are ranked for quality.  Markers with lower quality ratings are tinted red."));
    check(display, QStringLiteral("Orientation"), &s.showOrientation,
          QStringLiteral("Show rigid body's local coordinate system axes."));
    check(display, QStringLiteral("Model Replace"), &s.modelReplace,
          QStringLiteral("When true and a valid 3D model is loaded the model will draw instead of "
                         "the rigid body."));

    // The categories from here on hang below this one, directly or further down.
    CZelPropertyGridItem* advanced = AddCategory(1273, QStringLiteral("Advanced"), nullptr);
    CZelPropertyGridItem* solver = AddCategory(1274, QStringLiteral("Solver Settings"), advanced);
    check(solver, QStringLiteral("Enabled"), &s.enabled,
          QStringLiteral("Enable tracking of this rigid body."));
    millimetres(
        solver, QStringLiteral("Max Marker Deflection"), &s.maxMarkerDeflection,
        QStringLiteral(
            "The maximum distance a marker can deviate from it's ideal position before it is not "
            "considered as part of the rigid body. (mm)"));
    integer(
        solver, QStringLiteral("Min Marker Count"), &s.minMarkerCount,
        QStringLiteral(
            "The minimum number of tracked markers within a rigid body to consider the result as a "
            "possible solution."));
    integer(solver, QStringLiteral("Min Hit Count"), &s.minHitCount,
            QStringLiteral("The minimum number of successful inter-marker distance checks within "
                           "rigid body marker "
                           "tolerance to designate a marker as tracked."));
    check(solver, QStringLiteral("Share Markers"), &s.shareMarkers,
          QStringLiteral("Allow markers of this rigid body to be used by other rigid bodies."));
    integer(solver, QStringLiteral("Dynamic Override"), &s.dynamicOverride,
            QStringLiteral(
                "Override dynamic contraints after this many frames and allow a solution that was "
                "previously rejected by the dynamic constraint conditions.  Set to 0 to disable."));
    integer(solver, QStringLiteral("Static Override"), &s.staticOverride,
            QStringLiteral(
                "Override static contraints after this many frames and allow a solution that was "
                "previously rejected by the static constraint conditions.  Set to 0 to disable."));
    check(solver, QStringLiteral("Precise Orientation"), &s.preciseOrientation,
          QStringLiteral("More CPU intensive orientation calculation."));
    check(solver, QStringLiteral("Force Exhaustive"), &s.forceExhaustive,
          QStringLiteral("Force exhaustive search of point cloud even when an initial acceptable "
                         "solution is found."));
    // Uses number directly because the helpers for a field take an int or a float, and this value
    // is stored as a double without conversion.
    number(
        solver, QStringLiteral("Calculation Time"), s.calculationTime, "%.2f",
        QStringLiteral("Maximum amount of time to solve the rigid body per frame (milliseconds)."),
        [&s](double v) { s.calculationTime = v; });
    integer(
        solver, QStringLiteral("Acquisition Delay"), &s.acquisitionDelay,
        QStringLiteral("While rigid body is untracked, only search point cloud every Nth frame."));
    // Shown in percent and stored as a fraction from 0 to 1: 0.25 shows as 25, and typing 150
    // stores 1.0.
    number(solver, QStringLiteral("Output Flexibility"), s.outputFlexibility * 100.0, "%.0f",
           QStringLiteral("Adjusts the amount of deformation of the output rigid body marker "
                          "locations to fit the "
                          "point cloud marker locations."),
           [&s](double v) {
               s.outputFlexibility = static_cast<float>(std::clamp(v / 100.0, 0.0, 1.0));
           });
    CZelPropertyGridItem* model = AddCategory(1275, QStringLiteral("OBJ Model"), solver);
    // Like the name, this item has no reader; a changed file name also has to start the loading of
    // the model.
    mModelItem = AddItem(Kind::Text, QStringLiteral("OBJ Model"), model,
                         QStringLiteral("Filename of a compatible OBJ Model."), {});
    mModelItem->SetValueText(QString::fromStdString(s.ObjModelFile()));
    real(model, QStringLiteral("Scale"), &s.modelScale, QString());
    real(model, QStringLiteral("Yaw"), &s.modelYaw, QString());
    real(model, QStringLiteral("Pitch"), &s.modelPitch, QString());
    real(model, QStringLiteral("Roll"), &s.modelRoll, QString());
    real(model, QStringLiteral("X"), &s.modelX, QString());
    real(model, QStringLiteral("Y"), &s.modelY, QString());
    real(model, QStringLiteral("Z"), &s.modelZ, QString());

    CZelPropertyGridItem* history = AddCategory(1276, QStringLiteral("Display History"), advanced);
    check(history, QStringLiteral("Position History"), &s.positionHistory,
          QStringLiteral("Show historical position."));
    check(history, QStringLiteral("Orientation History"), &s.orientationHistory,
          QStringLiteral("Show historical orientation axes."));
    number(history, QStringLiteral("History Length"), s.historyLength, "%.0f",
           QStringLiteral(
               "The number of historical data samples for rigid body position and orientation."),
           [&s](double v) {
               // Cut to a whole number, then held within 1 to 999, so the length is not 0 even if
               // 0 is typed.
               s.historyLength = std::clamp(static_cast<std::int32_t>(std::trunc(v)), 1, 999);
           });
    integer(history, QStringLiteral("Orientation Spread"), &s.orientationSpread,
            QStringLiteral("The spacing of historical rigid body orientation axes markers."));
    integer(history, QStringLiteral("Orientation Size"), &s.orientationSize,
            QStringLiteral("The size of historical rigid body orientation axes markers."));

    CZelPropertyGridItem* smoothing =
        AddCategory(1277, QStringLiteral("Smoothing Settings"), advanced);
    number(smoothing, QStringLiteral("Translation"), s.translationSmoothing, "%.2f",
           QStringLiteral("Apply Kalman smoothing to the rigid body's translation.  Typical values "
                          "range from 0 to "
                          "1.0.  Use 0 to disable smoothing."),
           [&s](double v) { s.translationSmoothing = v; });
    number(
        smoothing, QStringLiteral("Rotation"), s.rotationSmoothing, "%.2f",
        QStringLiteral(
            "Apply Kalman smoothing to the rigid body's rotation.  Typical values range from 0 to "
            "1.0.  Use 0 to disable smoothing."),
        [&s](double v) { s.rotationSmoothing = v; });

    // Lists the template markers with their positions. The values live in mMarkerX, mMarkerY and
    // mMarkerZ in millimetres, apart from mSettings, because they belong to the body's template.
    CZelPropertyGridItem* markers = AddCategory(1278, QStringLiteral("Marker Locations"), advanced);
    const bool rightHanded = RightHanded();
    // Limits the loop to kMaxTemplateMarkers; markers beyond it are not shown. OnGridValueChanged
    // uses the same limit, so it writes back no marker that was not loaded here.
    const int count = std::min(mBody->TemplateCount(), kMaxTemplateMarkers);
    for (int i = 0; i < count; ++i) {
        char name[32] = {};
        mBody->FormatMarkerName(i, name, sizeof name);
        // Added through the grid and not through AddCategory, so a marker's category has no id and
        // is expanded again after each refresh.
        CZelPropertyGridItem* marker = mGrid->AddCategory(QString::fromLatin1(name), markers);
        marker->SetExpanded(true);
        const TrackableFrameMarker* m = mBody->TemplateMarker(i);
        // Single precision as the template holds it: 0.1 m shows 100.000000.
        mMarkerX[i] = m->x * 1000.0f;
        mMarkerY[i] = m->y * 1000.0f;
        // The z axis is turned round for a right-handed display: a stored 0.25 m shows as -250 mm.
        // OnGridValueChanged undoes this with the same setting, so the two have to agree.
        mMarkerZ[i] = (rightHanded ? -m->z : m->z) * 1000.0f;
        double* fields[] = {&mMarkerX[i], &mMarkerY[i], &mMarkerZ[i]};
        const char* captions[] = {"X (mm)", "Y (mm)", "Z (mm)"};
        for (int a = 0; a < 3; ++a) {
            // Points into the member arrays, so the reader can still write through it after the
            // loop has ended.
            double* field = fields[a];
            number(marker, QString::fromLatin1(captions[a]), *field, "%.6f", QString(),
                   [field](double v) { *field = v; });
        }
    }

    CZelPropertyGridItem* dynamic =
        AddCategory(1279, QStringLiteral("Dynamic Constraints"), advanced);
    CZelPropertyGridItem* translation = AddCategory(1280, QStringLiteral("Translation"), dynamic);
    check(translation, QStringLiteral("Enforce"), &s.enforceMaxTranslation, QString());
    millimetres(
        translation, QStringLiteral("Max Translation/Frame"), &s.maxTranslationPerFrame,
        QStringLiteral(
            "Maximum allowable translation per frame before a rigid body solution is determined "
            "invalid. (mm)"));
    CZelPropertyGridItem* rotation = AddCategory(1281, QStringLiteral("Rotation"), dynamic);
    check(rotation, QStringLiteral("Enforce"), &s.enforceMaxRotation, QString());
    real(rotation, QStringLiteral("Max Rotation/Frame"), &s.maxRotationPerFrame,
         QStringLiteral("Maximum allowable rotation per frame before a rigid body solution is "
                        "determined invalid. "
                        "(degrees)"));

    CZelPropertyGridItem* statics =
        AddCategory(1282, QStringLiteral("Static Constraints"), advanced);
    // One row of the table below: the category's id and caption, the fields its three items edit,
    // and the help text of the two limits.
    struct Axis {
        int id;
        const char* caption;
        bool* enforce;
        float *low, *high;
        const char* help;
    };
    const Axis axes[] = {
        {1283, "Yaw", &s.enforceYaw, &s.yawGreaterThan, &s.yawLessThan,
         "Yaw must fall between the two static constraint values or the potential solution is "
         "determined "
         "invalid. (degrees)"},
        {1284, "Pitch", &s.enforcePitch, &s.pitchGreaterThan, &s.pitchLessThan,
         "Pitch must fall between the two static constraint values or the potential solution is "
         "determined "
         "invalid. (degrees)"},
        {1285, "Roll", &s.enforceRoll, &s.rollGreaterThan, &s.rollLessThan,
         "Roll must fall between the two static constraint values or the potential solution is "
         "determined "
         "invalid. (degrees)"},
    };
    for (const Axis& axis : axes) {
        CZelPropertyGridItem* category =
            AddCategory(axis.id, QString::fromLatin1(axis.caption), statics);
        // Just the yaw box has a help text, picked by its category id.
        check(category, QStringLiteral("Enforce"), axis.enforce,
              axis.id == 1283
                  ? QStringLiteral(
                        "Static yaw constraint ensures the yaw rotation falls within a range "
                        "of values.")
                  : QString());
        real(category, QStringLiteral("Greater Than"), axis.low, QString::fromLatin1(axis.help));
        real(category, QStringLiteral("Less Than"), axis.high, QString::fromLatin1(axis.help));
    }

    mGrid->Refresh();
    mGrid->setUpdatesEnabled(true);
    // Put back last, when the new items are in the grid and it has been refreshed.
    mGrid->verticalScrollBar()->setValue(scroll);
}

// Tells the listener, if there is one, that a body's name or model file has changed, so that other
// views can follow.
void cTrackablesDialog::NotifyAssetsChanged() {
    if (cAppCoreListener* listener = mCore.Listener()) {
        listener->OnAssetsChanged();
        listener->OnRigidBodyPanesRefresh();
    }
}

// Takes a user's change over into the body. Name and model file are handled first and return
// early; for the other items all readers run, so the code need not know which one changed.
void cTrackablesDialog::OnGridValueChanged(CZelPropertyGridItem* item) {
    // The body may have left the engine since the last refresh. IndexOf looks the pointer up
    // before mBody is used, and a body that is not found ends the call.
    if (!item || !mBody || mCore.TrackableEngine()->IndexOf(mBody) < 0) return;
    if (item == mNameItem) {
        const std::string name = DialogText::CutToBytes(item->ValueText(), kNameBytes);
        // The comparison uses the cut name. An edit that gives the same name after cutting neither
        // writes the settings nor notifies the listener.
        if (name != mSettings.Name()) {
            // mSettings is changed along with the body, so a later edit of another item does not
            // bring back the old name.
            mSettings.SetName(name.c_str());
            mBody->SetSettings(mSettings);
            NotifyAssetsChanged();
        }
        return;
    }
    if (item == mModelItem) {
        const std::string file = DialogText::CutToBytes(item->ValueText(), kModelFileBytes);
        if (file != mSettings.ObjModelFile()) {
            mSettings.SetObjModelFile(file.c_str());
            mBody->SetSettings(mSettings);
            NotifyAssetsChanged();
            // The loader is optional. It runs after the body has the new file name and the
            // listener has been told, and an emptied name is passed on as well.
            if (mLoadModel) mLoadModel(QString::fromStdString(file));
        }
        return;
    }
    // Reads the unchanged items too. They store the values they show, passed through the same
    // conversions as the edited one.
    for (auto& [readItem, read] : mReaders) read(*readItem);
    mBody->SetSettings(mSettings);
    const bool rightHanded = RightHanded();
    const int count = std::min(mBody->TemplateCount(), kMaxTemplateMarkers);
    // Writes the shown markers back after any change handled here, not just after a marker edit.
    // The arrays were brought up to date by the readers above, so this loop has to come after
    // them.
    for (int i = 0; i < count; ++i) {
        // Undoes the turn made in RefreshProperties: a shown -250 mm becomes 250, which is stored
        // as 0.25 m.
        const double z = rightHanded ? -mMarkerZ[i] : mMarkerZ[i];
        mBody->SetTemplateMarkerPosition(i, static_cast<float>(mMarkerX[i] / 1000.0),
                                         static_cast<float>(mMarkerY[i] / 1000.0),
                                         static_cast<float>(z / 1000.0));
    }
    mBody->TranslateTemplate(0.0f, 0.0f, 0.0f);
}

// Searches depth first below parent, or the whole grid when parent is null, and returns the first
// match or null. Captions repeat: "Yaw" is an item under "OBJ Model" and also a static constraint
// category, and a search from the root meets the item first. Pass the category as parent to reach
// a particular one.
CZelPropertyGridItem* cTrackablesDialog::FindItem(const QString& caption,
                                                  const CZelPropertyGridItem* parent) const {
    // A std::function, because the lambda has to call itself by name.
    std::function<CZelPropertyGridItem*(const CZelPropertyGridItem&)> walk =
        [&](const CZelPropertyGridItem& node) -> CZelPropertyGridItem* {
        for (int i = 0; i < node.ChildCount(); ++i) {
            CZelPropertyGridItem* child = node.Child(i);
            if (child->Caption() == caption) return child;
            if (CZelPropertyGridItem* found = walk(*child)) return found;
        }
        return nullptr;
    };
    return walk(parent ? *parent : mGrid->Root());
}

// Returns null for an id that is not in the grid now, as for every id while nothing is selected.
CZelPropertyGridItem* cTrackablesDialog::Category(int id) const {
    const auto it = mCategories.find(id);
    return it == mCategories.end() ? nullptr : it->second;
}

QString cTrackablesDialog::HelpText(const CZelPropertyGridItem* item) const {
    return item ? item->HelpText() : QString();
}

QString cTrackablesDialog::DescriptionText() const {
    return mDescription->text();
}

// Writes one block with the totals and one for each body. Without an engine the totals show 0
// bodies and 0.000 msec, and the loop does not run.
QString cTrackablesDialog::BuildSummaryMarkup() const {
    cTrackableEngine* engine = mCore.TrackableEngine();
    const int count = engine ? engine->TrackableCount() : 0;
    QString markup = QString::fromLatin1(kMarkupStart);
    AppendFormat(markup,
                 "<TextBlock Foreground='#C0C0C0' Margin='0,0,0,0'>Defined Rigid Bodies: "
                 "%d<LineBreak/>Process "
                 "Time: %.3f msec<LineBreak/></TextBlock>",
                 count, engine ? engine->solveTime * 1000.0 : 0.0);
    // The number shown is the engine's index plus 1. A missing body is skipped without
    // renumbering, so the numbers can have a gap.
    for (int i = 0; i < count; ++i) {
        const cTrackable* body = engine->Trackable(i);
        if (!body) continue;
        const TrackableReadout r = TrackableReadout::Take(mCore, *body);
        // The distance is turned from metres into millimetres, so 0.0125 appears as "12.5mm".
        AppendFormat(markup,
                     "<TextBlock Foreground='#C0C0C0' Margin='10,10,10,10'>Rigid Body "
                     "#%d<LineBreak/>Marker Count: "
                     "%d<LineBreak/>Max Marker Distance: %.1fmm<LineBreak/>",
                     i + 1, r.templateCount, r.maxMarkerDistance_m * 1000.0);
        AppendFormat(markup, "Yaw: %.1f<LineBreak/>Pitch: %.1f<LineBreak/>Roll: %.1f<LineBreak/>",
                     r.yaw, r.pitch, r.roll);
        AppendFormat(markup, "(%.1f, %.1f, %.1f)<LineBreak/>", r.x, r.y, r.z);
        AppendFormat(markup, "Frames Untracked: %d</TextBlock>", r.framesUntracked);
    }
    markup += QString::fromLatin1(kMarkupEnd);
    return markup;
}

// Meant to be called often: it does nothing while the page is hidden or while the last summary is
// younger than kSummaryInterval.
void cTrackablesDialog::UpdateRigidBodyListMarkup() {
    if (!isVisible()) return;
    const double now = mClock();
    // A negative mLastSummary means that no summary has been made yet, so the first visible call
    // goes through at once.
    if (mLastSummary >= 0.0 && now - mLastSummary < kSummaryInterval) return;
    mLastSummary = now;
    mSummary->SetMarkup(BuildSummaryMarkup());
}

// A page with one grid that fills its box and grows with it in both directions. It starts out with
// the prompt from ClearProperties.
cRigidBodyDialog::cRigidBodyDialog(QWidget* parent) : CToolPage(168, 220, parent) {
    Place(kGroup, new QGroupBox(QStringLiteral("Properties"), this), 7, 4, 154, 212);
    mGrid = Place(kGrid, new CZelPropertyGrid(this), 12, 14, 144, 198);
    AnchorFractions(kGroup, 0, 0, 1, 1);
    AnchorFractions(kGrid, 0, 0, 1, 1);
    FinishInitialisation();
    ClearProperties();
}

cRigidBodyDialog::~cRigidBodyDialog() = default;

// Replaces whatever the grid holds with a single category whose caption is the prompt. Updates are
// off meanwhile, so the empty grid is not painted.
void cRigidBodyDialog::ClearProperties() {
    mGrid->setUpdatesEnabled(false);
    mGrid->RemoveAll();
    mGrid->AddCategory(QStringLiteral("Select trackable to adjust properties"));
    mGrid->setUpdatesEnabled(true);
}
