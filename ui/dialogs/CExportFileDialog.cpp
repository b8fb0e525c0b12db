/*
 * Lets the user pick a file, a format and that format's options for exporting a take, and turns
 * them into an ExportOptions from which WriteTrackingExport can run the matching writer. The
 * controls write their changes into mFields, and OnFileNameOK builds mOptions from those fields
 * and the selected list entries when the user confirms. While mInitialised is false the controls
 * store nothing, so the code can fill them without overwriting the fields. The constructor
 * therefore builds the panel, sets the frame range, applies the format's layout and shows the
 * fields before it raises that flag.
 */
#include "ui/dialogs/CExportFileDialog.h"

#include "app/core/cAppCore.h"
#include "core/DisplaySettings.h"
#include "export/BvhExport.h"
#include "export/CsvExport.h"
#include "export/FbxAsciiExport.h"
#include "export/cC3DExporter.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "skeleton/CSkeleton.h"
#include "ui/dialogs/MakeUniqueExportPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// Shared by the dialogs of this class for as long as the program runs, so a new dialog opens on
// the format that was last laid out; it starts as FBX.
int gLastExportFormat = CExportFileDialog::kFbx;

// Template codes of skeletons with toe markers, and with fingers.
constexpr int kToeCodes[] = {38, 40, 55, 59, -58, -57, -55, -53, -49, -48, -41, -40};
// The two tables overlap: 59, -57, -49 and -48 stand in both, so such a skeleton brings up the toe
// option and the finger option alike.
constexpr int kFingerCodes[] = {16, 59, -57, -49, -48, -16};

// A name's position is the axis code that the lists keep as item data, so the order has to agree
// with the axis constants of ExportOptions that OnMotionBuilderClick looks up.
const char* const kAxisNames[] = {"Positive X", "Negative X", "Positive Y",
                                  "Negative Y", "Positive Z", "Negative Z"};

bool Contains(const int* begin, const int* end, int code) {
    return std::find(begin, end, code) != end;
}

// The dialog keeps an ID, not a pointer, and looks the take up again at each use, so callers have
// to handle null. Null also comes back when the core has no take manager.
MoCapCore::Take* FindTake(cAppCore& core, const MoCapCore::UID& id) {
    MoCapCore::TakeManager* takes = core.TakeManager();
    return takes ? takes->FindTakeByID(id) : nullptr;
}

// The take's last frame counted from its first (frame 299 of a take of 300
// frames): the writers export from the first to the last frame inclusive.
int LastFrameOf(const MoCapCore::Take& take) {
    // An empty take would give -1; the lower bound makes it 0, which the frame fields can hold.
    return std::max(0, take.FrameRange().Length() - 1);
}

MoCapCore::Session* TakeSession(cAppCore& core, const MoCapCore::UID& takeID) {
    MoCapCore::Take* take = FindTake(core, takeID);
    if (!take) return nullptr;
    // The take's own session link comes first; the search by session ID serves a take whose link
    // is not set.
    if (take->GetSession()) return take->GetSession();
    MoCapCore::TakeManager* takes = core.TakeManager();
    return takes ? takes->FindSessionByID(take->SessionID()) : nullptr;
}

QSpinBox* NumberEdit(QWidget* parent, const char* name, int minimum, int maximum) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    return spin;
}

QComboBox* ChoiceList(QWidget* parent, const char* name) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    return list;
}

}  // namespace

// The base gets an empty file name because the name is chosen further down, once the starting
// format and with it the extension is known.
CExportFileDialog::CExportFileDialog(cAppCore& core, const MoCapCore::UID& takeID,
                                     const QString& fileName, const QString& filter,
                                     QWidget* parent, IAsker* asker)
    : CExportDialogBase(QStringLiteral("Export"), QString(), filter, parent, asker),
      mCore(core),
      mTakeID(takeID) {
    const cApplicationSettings& settings = core.ApplicationSettings();
    mFields.units = settings.Setting19;
    mFields.xAxis = settings.Setting20;
    mFields.yAxis = settings.Setting21;
    mFields.zAxis = settings.Setting22;

    const int format = gLastExportFormat;
    const QStringList names = nameFilters();
    // Selecting by code does not emit filterSelected, so OnFileTypeChange does not run while the
    // panel does not exist yet. A format outside the filter's list, such as 4 with three names,
    // leaves the dialog's present selection in place.
    if (format >= 1 && format <= names.size()) selectNameFilter(names[format - 1]);
    const std::string unique =
        MakeUniqueExportPath(fileName.toStdString(), FormatExtension(format));
    if (!unique.empty()) selectFile(QString::fromStdString(unique));

    AddOptionPanel(BuildPanel());

    // The last frame is the take's last one (120 for a take that is gone); the
    // frame fields reach no further than the take does.
    MoCapCore::Take* take = FindTake(core, takeID);
    const int last = take ? LastFrameOf(*take) : 120;
    SetFrameRange(0, last, last);

    // The axes of the MotionBuilder convention, lists disabled.
    mMotionBuilder->setChecked(true);
    // setChecked emits toggled but not clicked, so the handler that sets the axes has to be called
    // by hand.
    OnMotionBuilderClick();
    // The layout comes before ShowFields: it enables the FBX lists by their check boxes, which do
    // not show the fields yet, and ShowFields then sets both from the fields.
    ApplyFormatLayout(format);
    ShowFields();
    mInitialised = true;
}

CExportFileDialog::~CExportFileDialog() = default;

// Returns the extension with its dot; a format not listed gives an empty string, not null.
const char* CExportFileDialog::FormatExtension(int format) {
    switch (format) {
        case kCsv:
            return ".csv";
        case kC3d:
            return ".c3d";
        case kFbx:
            return ".fbx";
        case kBvh:
            return ".bvh";
        default:
            return "";
    }
}

int CExportFileDialog::LastExportFormat() {
    return gLastExportFormat;
}
void CExportFileDialog::SetLastExportFormat(int format) {
    gLastExportFormat = format;
}

// Ties a check box to one bool of mFields. The pair goes into mChecks, from which ShowFields sets
// the box, and the toggled handler carries a change the other way. The pointer is kept for as long
// as the dialog lives, so it has to point at a member, not at a local.
QCheckBox* CExportFileDialog::AddCheck(QWidget* parent, const char* name, const QString& text,
                                       bool* field) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    mChecks.emplace_back(box, field);
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        if (mInitialised) *field = on;
    });
    return box;
}

// Creates the controls and connects them; the values come later from SetFrameRange,
// OnMotionBuilderClick and ShowFields. It must run before those three, since they use the controls
// without testing for null.
QWidget* CExportFileDialog::BuildPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("exportOptionsPanel"));
    auto* columns = new QHBoxLayout(panel);
    columns->setContentsMargins(0, 0, 0, 0);

    // "Export Options": frames per second, scale, frame range.
    auto* common = new QGroupBox(QStringLiteral("Export Options"), panel);
    auto* commonGrid = new QGridLayout(common);
    mFramesPerSecond = NumberEdit(common, "framesPerSecond", 1, kMaxFramesPerSecond);
    mScale = NumberEdit(common, "scale", 1, kMaxScalePercent);
    // Both frame fields can hold nothing but 0 until SetFrameRange widens them to the take's
    // length.
    mFirstFrame = NumberEdit(common, "firstFrame", 0, 0);
    mLastFrame = NumberEdit(common, "lastFrame", 0, 0);
    commonGrid->addWidget(new QLabel(QStringLiteral("Frame Rate (FPS):"), common), 0, 0);
    commonGrid->addWidget(mFramesPerSecond, 0, 1);
    commonGrid->addWidget(new QLabel(QStringLiteral("Scale (%):"), common), 1, 0);
    commonGrid->addWidget(mScale, 1, 1);
    commonGrid->addWidget(new QLabel(QStringLiteral("Start Frame:"), common), 2, 0);
    commonGrid->addWidget(mFirstFrame, 2, 1);
    commonGrid->addWidget(new QLabel(QStringLiteral("End Frame:"), common), 3, 0);
    commonGrid->addWidget(mLastFrame, 3, 1);
    commonGrid->setRowStretch(4, 1);
    // Makes a slot for one number field: the returned lambda holds the field's address, so the
    // four spin boxes share the code without asking who sent the signal.
    const auto storeNumber = [this](int* field) {
        return [this, field](int value) {
            if (mInitialised) *field = value;
        };
    };
    connect(mFramesPerSecond, &QSpinBox::valueChanged, this, storeNumber(&mFields.framesPerSecond));
    connect(mScale, &QSpinBox::valueChanged, this, storeNumber(&mFields.scalePercent));
    connect(mFirstFrame, &QSpinBox::valueChanged, this, storeNumber(&mFields.firstFrame));
    connect(mLastFrame, &QSpinBox::valueChanged, this, storeNumber(&mFields.lastFrame));
    columns->addWidget(common);

    // The three format groups share one place; one is shown at a time.
    auto* formats = new QWidget(panel);
    auto* formatStack = new QVBoxLayout(formats);
    formatStack->setContentsMargins(0, 0, 0, 0);

    mC3dGroup = new QGroupBox(QStringLiteral("C3D Options"), formats);
    mC3dGroup->setObjectName(QStringLiteral("c3dGroup"));
    auto* c3d = new QGridLayout(mC3dGroup);
    c3d->addWidget(
        AddCheck(mC3dGroup, "c3dExportUnlabeled", QStringLiteral("Export Unlabeled Markers"),
                 &mFields.c3dExportUnlabeled),
        0, 0, 1, 2);
    c3d->addWidget(
        AddCheck(mC3dGroup, "c3dRenameUnlabeled", QStringLiteral("Rename Unlabeled As _000X"),
                 &mFields.c3dRenameUnlabeled),
        1, 0, 1, 2);
    c3d->addWidget(AddCheck(mC3dGroup, "c3dUseTimecode", QStringLiteral("Use Timecode"),
                            &mFields.c3dUseTimecode),
                   2, 0, 1, 2);
    mC3dFingerTips =
        AddCheck(mC3dGroup, "c3dVirtualFingerTips", QStringLiteral("Virtual Finger Tip Markers"),
                 &mFields.c3dVirtualFingerTips);
    c3d->addWidget(mC3dFingerTips, 3, 0, 1, 2);
    mMotionBuilder =
        AddCheck(mC3dGroup, "motionBuilderCompatible", QStringLiteral("Motion Builder Compatible"),
                 &mFields.motionBuilderCompatible);
    // Connected to clicked, not toggled, so that the user's click resets the axes while the
    // setChecked in ShowFields leaves them alone.
    connect(mMotionBuilder, &QCheckBox::clicked, this, [this] { OnMotionBuilderClick(); });
    c3d->addWidget(mMotionBuilder, 4, 0, 1, 2);
    mUnits = ChoiceList(mC3dGroup, "units");
    mUnits->addItem(QStringLiteral("Meters"), 0);
    mUnits->addItem(QStringLiteral("Centimeters"), 1);
    mUnits->addItem(QStringLiteral("Millimeters"), 2);
    c3d->addWidget(new QLabel(QStringLiteral("Units:"), mC3dGroup), 5, 0);
    c3d->addWidget(mUnits, 5, 1);
    // What is stored is the item's data, not its row, so the entries could be reordered without
    // changing what a stored value means.
    connect(mUnits, &QComboBox::currentIndexChanged, this, [this] {
        if (mInitialised) mFields.units = mUnits->currentData().toInt();
    });
    const char* const axisLabels[] = {"X Axis:", "Y Axis:", "Z Axis:"};
    const char* const axisNames[] = {"xAxis", "yAxis", "zAxis"};
    int* const axisFields[] = {&mFields.xAxis, &mFields.yAxis, &mFields.zAxis};
    for (int i = 0; i < 3; ++i) {
        mAxisLabels[i] = new QLabel(QString::fromLatin1(axisLabels[i]), mC3dGroup);
        mAxes[i] = ChoiceList(mC3dGroup, axisNames[i]);
        for (int code = 0; code < 6; ++code)
            mAxes[i]->addItem(QString::fromLatin1(kAxisNames[code]), code);
        c3d->addWidget(mAxisLabels[i], 6 + i, 0);
        c3d->addWidget(mAxes[i], 6 + i, 1);
        // Copies for the lambda, which outlives the loop and so must not refer to i.
        QComboBox* list = mAxes[i];
        int* field = axisFields[i];
        connect(list, &QComboBox::currentIndexChanged, this, [this, list, field] {
            if (mInitialised) *field = list->currentData().toInt();
        });
    }
    formatStack->addWidget(mC3dGroup);

    mFbxGroup = new QGroupBox(QStringLiteral("FBX Options"), formats);
    mFbxGroup->setObjectName(QStringLiteral("fbxGroup"));
    auto* fbx = new QGridLayout(mFbxGroup);
    mExportSkeleton = AddCheck(mFbxGroup, "fbxExportSkeleton", QStringLiteral("Export Skeleton"),
                               &mFields.fbxExportSkeleton);
    mFbxSkeletons = ChoiceList(mFbxGroup, "fbxSkeletons");
    mExportTracks = AddCheck(mFbxGroup, "fbxExportTracks", QStringLiteral("Export Tracks"),
                             &mFields.fbxExportTracks);
    mFbxTakes = ChoiceList(mFbxGroup, "fbxTakes");
    // These two connections act whatever mInitialised says, so a list follows its check box also
    // when ShowFields changes the box.
    connect(mExportSkeleton, &QCheckBox::toggled, mFbxSkeletons, &QWidget::setEnabled);
    connect(mExportTracks, &QCheckBox::toggled, mFbxTakes, &QWidget::setEnabled);
    // activated is sent for a choice by the user, not for setCurrentIndex, so FillTakeList can
    // preselect a take without resetting the frame range.
    connect(mFbxTakes, &QComboBox::activated, this, [this] { OnTakeSelection(); });
    fbx->addWidget(mExportSkeleton, 0, 0);
    fbx->addWidget(mFbxSkeletons, 0, 1);
    fbx->addWidget(mExportTracks, 1, 0);
    fbx->addWidget(mFbxTakes, 1, 1);
    fbx->addWidget(AddCheck(mFbxGroup, "fbxIncludeMarkerNulls",
                            QStringLiteral("Include Marker Nulls"), &mFields.fbxIncludeMarkerNulls),
                   2, 0, 1, 2);
    fbx->addWidget(
        AddCheck(mFbxGroup, "fbxIncludeSkeletonNulls", QStringLiteral("Include Skeleton Nulls"),
                 &mFields.fbxIncludeSkeletonNulls),
        3, 0, 1, 2);
    fbx->addWidget(AddCheck(mFbxGroup, "fbxUseTimecode", QStringLiteral("Use Timecode"),
                            &mFields.fbxUseTimecode),
                   4, 0, 1, 2);
    fbx->addWidget(
        AddCheck(mFbxGroup, "fbxVirtualFingerTips", QStringLiteral("Virtual Finger Tip Markers"),
                 &mFields.fbxVirtualFingerTips),
        5, 0, 1, 2);
    fbx->addWidget(
        AddCheck(mFbxGroup, "fbxExportUnlabeled", QStringLiteral("Export Unlabeled Markers"),
                 &mFields.fbxExportUnlabeled),
        6, 0, 1, 2);
    formatStack->addWidget(mFbxGroup);

    mBvhGroup = new QGroupBox(QStringLiteral("BVH Options"), formats);
    mBvhGroup->setObjectName(QStringLiteral("bvhGroup"));
    auto* bvh = new QGridLayout(mBvhGroup);
    mBvhSkeletons = ChoiceList(mBvhGroup, "bvhSkeletons");
    bvh->addWidget(new QLabel(QStringLiteral("Skeleton:"), mBvhGroup), 0, 0);
    bvh->addWidget(mBvhSkeletons, 0, 1);
    bvh->addWidget(AddCheck(mBvhGroup, "bvhSingleJointTorso", QStringLiteral("Single Joint Torso"),
                            &mFields.bvhSingleJointTorso),
                   1, 0, 1, 2);
    bvh->addWidget(AddCheck(mBvhGroup, "bvhHandsDownward", QStringLiteral("Hands Downward"),
                            &mFields.bvhHandsDownward),
                   2, 0, 1, 2);
    bvh->addWidget(AddCheck(mBvhGroup, "bvhMotionBuilderNames",
                            QStringLiteral("MotionBuilder Names"), &mFields.bvhMotionBuilderNames),
                   3, 0, 1, 2);
    // Kept as members, like the C3D finger tip box, because ApplyFormatLayout shows them only when
    // an enabled skeleton has a matching template code.
    mNoToes = AddCheck(mBvhGroup, "bvhNoToes", QStringLiteral("No Toes"), &mFields.bvhNoToes);
    mNoFingers =
        AddCheck(mBvhGroup, "bvhNoFingers", QStringLiteral("No Fingers"), &mFields.bvhNoFingers);
    bvh->addWidget(mNoToes, 4, 0, 1, 2);
    bvh->addWidget(mNoFingers, 5, 0, 1, 2);
    formatStack->addWidget(mBvhGroup);
    formatStack->addStretch(1);
    columns->addWidget(formats, 1);

    panel->setMinimumSize(500, 195);
    return panel;
}

void CExportFileDialog::ShowFields() {
    // The old flag is saved and put back rather than set to true, because the constructor calls
    // this while the flag is still false and raises it itself afterwards.
    const bool initialised = mInitialised;
    mInitialised = false;  // showing the fields stores nothing back
    mFramesPerSecond->setValue(mFields.framesPerSecond);
    mScale->setValue(mFields.scalePercent);
    // setValue clamps to the spin box's range, so SetFrameRange has to have run before this.
    mFirstFrame->setValue(mFields.firstFrame);
    mLastFrame->setValue(mFields.lastFrame);
    for (const auto& [box, field] : mChecks) box->setChecked(*field);
    // findData gives -1 for a code the list lacks; raised to 0, it shows the first entry instead
    // of a blank list. The axis lists below do the same.
    mUnits->setCurrentIndex(std::max(0, mUnits->findData(mFields.units)));
    const int axes[] = {mFields.xAxis, mFields.yAxis, mFields.zAxis};
    for (int i = 0; i < 3; ++i) mAxes[i]->setCurrentIndex(std::max(0, mAxes[i]->findData(axes[i])));
    // Set directly, because toggled is not sent when a box already has the field's value.
    mFbxSkeletons->setEnabled(mFields.fbxExportSkeleton);
    mFbxTakes->setEnabled(mFields.fbxExportTracks);
    mInitialised = initialised;
}

// Sets the fields and the controls together. Frames count from 0, and maximum is the highest one
// the user can enter.
void CExportFileDialog::SetFrameRange(int first, int last, int maximum) {
    mFields.firstFrame = first;
    mFields.lastFrame = last;
    const bool initialised = mInitialised;
    // Narrowing the range can move a spin box's old value and send valueChanged; with the flag
    // down, that does not overwrite the fields just set.
    mInitialised = false;
    // The range goes before the values: with the starting range of 0 to 0, a value of 299 set
    // first would be cut to 0.
    mFirstFrame->setRange(0, std::max(0, maximum));
    mLastFrame->setRange(0, std::max(0, maximum));
    mFirstFrame->setValue(first);
    mLastFrame->setValue(last);
    mInitialised = initialised;
}

void CExportFileDialog::OnMotionBuilderClick() {
    mFields.motionBuilderCompatible = mMotionBuilder->isChecked();
    // Ticking and unticking both set the same axes: X from positive X, Y from positive Z, Z from
    // positive Y. Unticking merely unlocks the lists, with these axes as the starting point.
    mFields.xAxis = ExportOptions::kPositiveX;
    mFields.yAxis = ExportOptions::kPositiveZ;
    mFields.zAxis = ExportOptions::kPositiveY;
    const int axes[] = {mFields.xAxis, mFields.yAxis, mFields.zAxis};
    const bool editable = !mMotionBuilder->isChecked();
    for (int i = 0; i < 3; ++i) {
        // The fields already hold the new axes, so the list's handler has nothing to store and is
        // kept quiet.
        const QSignalBlocker block(mAxes[i]);
        mAxes[i]->setCurrentIndex(mAxes[i]->findData(axes[i]));
        mAxes[i]->setEnabled(editable);
        mAxisLabels[i]->setEnabled(editable);
    }
}

// Returns whether at least one enabled skeleton has a toe code and writes the same answer for
// finger codes to fingers, which must not be null. One enabled skeleton with code 59 makes both
// true; one with code 16 gives fingers alone.
bool CExportFileDialog::SkeletonsHaveToes(bool* fingers) const {
    bool toes = false;
    *fingers = false;
    for (int i = 0; i < mCore.SkeletonCount(); ++i) {
        const SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i);
        if (!skeleton || !skeleton->enabled) continue;
        toes = toes || Contains(std::begin(kToeCodes), std::end(kToeCodes), skeleton->typeCode);
        *fingers = *fingers ||
                   Contains(std::begin(kFingerCodes), std::end(kFingerCodes), skeleton->typeCode);
    }
    return toes;
}

// Each entry carries the skeleton's index in the core, not its row, because disabled skeletons are
// left out: with three skeletons and the second disabled, the BVH rows 0 and 1 carry 0 and 2. The
// FBX list can start with an entry for all skeletons, marked -1; the BVH list has none, as a
// single skeleton is chosen there.
void CExportFileDialog::FillSkeletonLists() {
    const QSignalBlocker blockFbx(mFbxSkeletons);
    const QSignalBlocker blockBvh(mBvhSkeletons);
    mFbxSkeletons->clear();
    mBvhSkeletons->clear();
    if (mCore.SkeletonCount() > 1) mFbxSkeletons->addItem(QStringLiteral("All Skeletons"), -1);
    for (int i = 0; i < mCore.SkeletonCount(); ++i) {
        const SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i);
        if (!skeleton || !skeleton->enabled) continue;
        const QString name = QString::fromStdString(skeleton->name);
        mFbxSkeletons->addItem(name, i);
        mBvhSkeletons->addItem(name, i);
    }
    // Refilling drops an earlier choice and goes back to the first entry. An empty list gets index
    // -1, which OnFileNameOK tests before it reads the entry's data.
    mFbxSkeletons->setCurrentIndex(mFbxSkeletons->count() > 0 ? 0 : -1);
    mBvhSkeletons->setCurrentIndex(mBvhSkeletons->count() > 0 ? 0 : -1);
}

void CExportFileDialog::FillTakeList() {
    const QSignalBlocker block(mFbxTakes);
    mFbxTakes->clear();
    MoCapCore::Session* session = TakeSession(mCore, mTakeID);
    // Without a session the list stays empty, and OnFileNameOK then keeps the dialog's own take.
    if (!session) return;
    if (session->TakeCount() > 1) mFbxTakes->addItem(QStringLiteral("All Takes"), -1);
    for (int i = 0; i < session->TakeCount(); ++i) {
        MoCapCore::Take* take = session->TakeAt(i);
        if (!take) continue;
        mFbxTakes->addItem(QString::fromStdString(take->FilePath().Name()), i);
        // Preselects the dialog's own take. Its row can differ from i, because of the entry for
        // all takes and of skipped null takes, hence the count less one.
        if (take->ID() == mTakeID) mFbxTakes->setCurrentIndex(mFbxTakes->count() - 1);
    }
}

void CExportFileDialog::ApplyFormatLayout(int format) {
    // Remembered as soon as a format is laid out, so a type the user merely looked at counts even
    // when the dialog is then cancelled.
    gLastExportFormat = format;
    bool fingers = false;
    const bool toes = SkeletonsHaveToes(&fingers);
    // At most one group matches; for CSV all three are hidden and just the common options remain.
    mC3dGroup->setVisible(format == kC3d);
    mFbxGroup->setVisible(format == kFbx);
    mBvhGroup->setVisible(format == kBvh);
    if (format == kC3d) {
        mC3dFingerTips->setVisible(fingers);
        const bool editable = !mMotionBuilder->isChecked();
        for (int i = 0; i < 3; ++i) {
            mAxes[i]->setEnabled(editable);
            mAxisLabels[i]->setEnabled(editable);
        }
    } else if (format == kFbx) {
        FillSkeletonLists();
        FillTakeList();
        mFbxSkeletons->setEnabled(mExportSkeleton->isChecked());
        mFbxTakes->setEnabled(mExportTracks->isChecked());
    } else if (format == kBvh) {
        FillSkeletonLists();
        mNoToes->setVisible(toes);
        mNoFingers->setVisible(fingers);
    }
}

// The base calls this for the user's choice and for SelectFilterIndex. ShowFields follows the
// layout so that the newly shown group displays the values mFields has kept across the change of
// format.
void CExportFileDialog::OnFileTypeChange(int format) {
    ApplyFormatLayout(format);
    ShowFields();
}

void CExportFileDialog::OnTakeSelection() {
    const int data = mFbxTakes->currentData().toInt();
    MoCapCore::Session* session = TakeSession(mCore, mTakeID);
    MoCapCore::Take* take = (session && data >= 0) ? session->TakeAt(data) : nullptr;
    // An entry of -1 means all takes: the frame fields are locked and set to 0 to 0. A single take
    // of 300 frames gives 0 to 299, replacing whatever range was entered before.
    const bool single = data >= 0;
    mFirstFrame->setEnabled(single);
    mLastFrame->setEnabled(single);
    const int last = take && single ? LastFrameOf(*take) : 0;
    SetFrameRange(0, last, last);
}

// Builds the options in a local copy and assigns mOptions at the very end, so a refusal leaves the
// earlier result as it was. The fields of all formats are copied whatever the format is; the
// skeleton and take lists are read for the chosen format alone.
bool CExportFileDialog::OnFileNameOK() {
    ExportOptions options;
    // The dialog's own take is the default; the FBX take list further down may replace it.
    options.takeCount = 1;
    options.takeIDs[0] = mTakeID;
    options.firstFrame = mFields.firstFrame;
    options.lastFrame = mFields.lastFrame;
    options.frameRate = static_cast<float>(mFields.framesPerSecond);
    // Turns percent into a factor: 250 becomes 2.5.
    options.scale = static_cast<float>(mFields.scalePercent * 0.01);
    options.units = mFields.units;
    options.xAxis = mFields.xAxis;
    options.yAxis = mFields.yAxis;
    options.zAxis = mFields.zAxis;
    options.c3dExportUnlabeledMarkers = mFields.c3dExportUnlabeled;
    options.c3dRenameUnlabeled = mFields.c3dRenameUnlabeled;
    options.c3dUseTimecode = mFields.c3dUseTimecode;
    options.c3dVirtualFingerTipMarkers = mFields.c3dVirtualFingerTips;
    options.bvhNoToes = mFields.bvhNoToes;
    options.bvhNoFingers = mFields.bvhNoFingers;
    options.bvhSingleJointTorso = mFields.bvhSingleJointTorso;
    options.bvhHandsDownward = mFields.bvhHandsDownward;
    options.bvhMotionBuilderNames = mFields.bvhMotionBuilderNames;
    options.fbxExportSkeleton = mFields.fbxExportSkeleton;
    options.fbxExportTracks = mFields.fbxExportTracks;
    options.fbxExportUnlabeledMarkers = mFields.fbxExportUnlabeled;
    options.fbxIncludeMarkerNulls = mFields.fbxIncludeMarkerNulls;
    options.fbxIncludeSkeletonNulls = mFields.fbxIncludeSkeletonNulls;
    options.fbxUseTimecode = mFields.fbxUseTimecode;
    options.fbxVirtualFingerTipMarkers = mFields.fbxVirtualFingerTips;
    options.skeletonCount = 0;

    const int format = FilterIndex();
    // Returns false only when the ID array is full. A null skeleton is skipped with true, so it
    // does not bring up the message about too many skeletons.
    const auto addSkeleton = [&](int index) {
        const SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(index);
        if (!skeleton) return true;
        if (options.skeletonCount >= ExportOptions::kMaxSkeletons) return false;
        options.skeletonIDs[options.skeletonCount++] = skeleton->ID();
        return true;
    };
    if (format == kFbx && mFields.fbxExportSkeleton && mFbxSkeletons->currentIndex() >= 0) {
        const int data = mFbxSkeletons->currentData().toInt();
        bool fits = true;
        if (data == -1) {
            // The entry for all names no particular skeleton, so enabled is tested again here. The
            // loop ends at the first skeleton that finds no room.
            for (int i = 0; i < mCore.SkeletonCount() && fits; ++i) {
                const SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i);
                if (skeleton && skeleton->enabled) fits = addSkeleton(i);
            }
        } else {
            fits = addSkeleton(data);
        }
        if (!fits) {
            ShowRefusal(
                QStringLiteral("Too many skeletons to export at once: at most %1 can be exported.")
                    .arg(ExportOptions::kMaxSkeletons));
            return false;
        }
    }
    if (format == kFbx && mFields.fbxExportTracks && mFbxTakes->currentIndex() >= 0) {
        MoCapCore::Session* session = TakeSession(mCore, mTakeID);
        const int data = mFbxTakes->currentData().toInt();
        if (session && data == -1) {
            // Tested ahead of the loop below, which writes to takeIDs without a bound of its own.
            if (session->TakeCount() > ExportOptions::kMaxTakes) {
                ShowRefusal(
                    QStringLiteral("The session holds %1 takes; \"All Takes\" exports at most %2. "
                                   "Export the takes in smaller groups.")
                        .arg(session->TakeCount())
                        .arg(ExportOptions::kMaxTakes));
                return false;
            }
            // Drops the default take first; it would otherwise stay in the array and be listed
            // again by the loop.
            options.takeCount = 0;
            for (MoCapCore::Take* take : session->Takes())
                if (take) options.takeIDs[options.takeCount++] = take->ID();
        } else if (session && data >= 0 && data < session->TakeCount() && session->TakeAt(data)) {
            // Reached only if the index still names a take in the session; if it does not, the
            // default take stays.
            options.takeCount = 1;
            options.takeIDs[0] = session->TakeAt(data)->ID();
        }
    }
    // The FBX branch above is skipped for BVH, so this is the single skeleton in the options. With
    // an empty list the skeleton count stays 0.
    if (format == kBvh && mBvhSkeletons->currentIndex() >= 0)
        addSkeleton(mBvhSkeletons->currentData().toInt());

    mOptions = options;
    return true;
}

// Runs the writer that belongs to format and returns its result. It needs no dialog, so an export
// can also be started from options filled elsewhere.
bool WriteTrackingExport(cAppCore& core, int format, const std::string& path,
                         const ExportOptions& options, std::string* reason) {
    switch (format) {
        case CExportFileDialog::kCsv:
            return ExportCsv(core, path.c_str(), options, nullptr, reason);
        case CExportFileDialog::kC3d: {
            if (!core.TakeManager()) return false;
            cC3DExporter exporter(*core.TakeManager());
            const bool written = exporter.Export(path.c_str(), options);
            // This exporter holds its message itself and ends with this block, so the text is
            // copied out first; the other writers are handed reason directly.
            if (!written && reason) *reason = exporter.Message();
            return written;
        }
        case CExportFileDialog::kFbx:
            return ExportFbxAscii(core, path, options, nullptr, reason);
        case CExportFileDialog::kBvh:
            return ExportBvh(core, path.c_str(), options, nullptr, reason);
        default:
            if (reason) *reason = "Unknown export format.";
            return false;
    }
}
