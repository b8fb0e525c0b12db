/*
 * Lets the user pick the solver for takes and edit its settings together with those of the
 * selected bones, markers and skeletons in one property grid. RebuildSolverGrid fills the grid
 * from the take solver and the current selection; OnGridItemChanged carries an edit back, finding
 * its target by item pointer for the take solver and by the id in mItemIds for everything else.
 * The grid holds copies of the values, so the handlers that change the mode or reset settings
 * rebuild it afterwards. Skeleton data is read and written under each skeleton's own lock.
 */
#include "ui/dialogs/cJointRecorderDialog.h"

#include "app/core/cAppCore.h"
#include "app/takes/cTakeSolver.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CTrackMarker.h"
#include "skeleton/ScopedLock.h"
#include "solver/COmbrelSkeleton.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridDescription.h"
#include "ui/widgets/CZelPropertyGridPaintManager.h"

#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <vector>

using Kind = CZelPropertyGridItem::Kind;

namespace {

// The cast is unchecked, so the test for kind 2 is what makes it valid. Null goes in and comes out
// as null, which lets callers pass a skeleton they may not have.
SkeletonSolver::COmbrelSkeleton* JointChain(SkeletonSolver::CSkeleton* skeleton) {
    return skeleton && skeleton->SkeletonKind() == 2 ? static_cast<SkeletonSolver::COmbrelSkeleton*>(skeleton)
                                                     : nullptr;
}

// The help texts the take solver's and a joint-chain skeleton's own settings share.
constexpr const char* kThreadsHelp = "Number of threads to use for calculations.";
constexpr const char* kIterationsHelp = "Maximum number of iterations per frame.";
constexpr const char* kMethodHelp = "Method used to solve skeletons.";
constexpr const char* kSamplesHelp = "Gradient Samples.";

// The numbers are the values stored in solverMethod, for the take solver and for a skeleton alike.
// Changing one would alter what an already stored setting selects in the list.
void AddMethodChoices(CZelPropertyGridItem& item) {
    item.AddChoice(QStringLiteral("Matrix (Quick)"), 1);
    item.AddChoice(QStringLiteral("Secant (Faster)"), 2);
    item.AddChoice(QStringLiteral("Descent (Slow/Accurate)"), 3);
}

void AddSampleChoices(CZelPropertyGridItem& item) {
    // Caption and value are the same number, so the chosen value is stored as the sample count
    // without translation.
    for (int samples : {1, 2, 4}) item.AddChoice(QString::number(samples), samples);
}

// An edited joint setting of a bone (ids 1240 to 1255).
void ApplyJointSetting(SkeletonSolver::JointSettings& joint, int id, bool checked, float number) {
    using D = cJointRecorderDialog;
    // The id decides which of the two values counts: the flags take checked, the stiffnesses and
    // axis parts take number, and the other argument is ignored. An id outside the list changes
    // nothing.
    switch (id) {
    case D::kTranslationDofX: joint.translationDof[0] = checked; break;
    case D::kTranslationDofY: joint.translationDof[1] = checked; break;
    case D::kTranslationDofZ: joint.translationDof[2] = checked; break;
    case D::kTranslationStiffnessX: joint.translationStiffness[0] = number; break;
    case D::kTranslationStiffnessY: joint.translationStiffness[1] = number; break;
    case D::kTranslationStiffnessZ: joint.translationStiffness[2] = number; break;
    case D::kRotationDofX: joint.rotationDof[0] = checked; break;
    case D::kRotationDofY: joint.rotationDof[1] = checked; break;
    case D::kRotationDofZ: joint.rotationDof[2] = checked; break;
    case D::kRotationStiffness: joint.rotationStiffness = number; break;
    case D::kLengthDof: joint.lengthDof = checked; break;
    case D::kLengthAxisX: joint.lengthAxis.x = number; break;
    case D::kLengthAxisY: joint.lengthAxis.y = number; break;
    case D::kLengthAxisZ: joint.lengthAxis.z = number; break;
    case D::kLengthStiffness: joint.lengthStiffness = number; break;
    case D::kSegmentScaleCompensate: joint.segmentScaleCompensate = checked; break;
    default: break;
    }
}

// An edited real-time setting of a joint-chain skeleton (ids 1287 to 1293).
void ApplyRealTimeSetting(SkeletonSolver::COmbrelSkeleton& skeleton, int id, int whole, float number) {
    using D = cJointRecorderDialog;
    // The edits go into editedSettings; the caller follows up with ApplySettings once the selected
    // bones are done.
    SkeletonSolver::JointSolverSettings& settings = skeleton.editedSettings;
    switch (id) {
    case D::kRealTimeThreads: settings.threads = whole; break;
    case D::kRealTimeIterations: settings.iterations = whole; break;
    case D::kRealTimeSolverMethod: settings.solverMethod = whole; break;
    case D::kRealTimeGradientSamples: settings.gradientSamples = whole; break;
    // The offset is a member of the skeleton itself and not part of the solver settings, though
    // the grid lists it in the same category.
    case D::kOffsetX: skeleton.followOffset.x = number; break;
    case D::kOffsetY: skeleton.followOffset.y = number; break;
    case D::kOffsetZ: skeleton.followOffset.z = number; break;
    default: break;
    }
}

}  // namespace

cJointRecorderDialog::cJointRecorderDialog(cAppCore& core, QWidget* parent) : CToolPage(160, 300, parent), mCore(core) {
    setObjectName(QStringLiteral("jointRecorderDialog"));
    mDefault = Place(kDefaultSolver, new QRadioButton(QStringLiteral("Default Solver"), this), 7, 7, 146, 10);
    mJointChain = Place(kJointChainSolver, new QRadioButton(QStringLiteral("Ombrel"), this), 7, 20, 146, 10);
    mGrid = Place(kGrid, new CZelPropertyGrid(this), 7, 34, 146, 214);
    mDescription = Place(kDescription, new CZelPropertyGridDescription(*mGrid, this), 7, 250, 146, 26);
    auto* reset = Place(kResetToDefault, new QPushButton(QStringLiteral("Reset to Default"), this), 7, 279, 146, 14);
    AnchorFractions(kDefaultSolver, 0, 0, 1, 0);
    AnchorFractions(kJointChainSolver, 0, 0, 1, 0);
    AnchorFractions(kGrid, 0, 0, 1, 1);
    AnchorFractions(kDescription, 0, 1, 1, 1);
    AnchorFractions(kResetToDefault, 0, 1, 1, 1);

    const int mode = mCore.TakeSolver().solveMode;
    // Each button is compared with its own mode, so a mode that is neither of the two leaves both
    // unchecked.
    mDefault->setChecked(mode == cTakeSolver::kSkeletonFitting);
    mJointChain->setChecked(mode == cTakeSolver::kJointChain);
    // Needs mGrid to exist and the mode to be settled, since the mode decides whether the grid has
    // any rows.
    RebuildSolverGrid();
    mGrid->SetPaintManager(std::make_unique<CZelPropertyGridPaintManager>(*mGrid));
    mGrid->setUniformRowHeights(false);
    mGrid->SetDividerRatio(0.62);  // room for the longest captions
    mGrid->setFrameShape(QFrame::Box);
    mGrid->setLineWidth(1);
    mGrid->Refresh();

    // The clicked signal comes from user action and not from setChecked, so the initial checks
    // above do not count as a choice.
    connect(mDefault, &QRadioButton::clicked, this, [this] { OnSolverChoice(); });
    connect(mJointChain, &QRadioButton::clicked, this, [this] { OnSolverChoice(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnResetToDefault(); });
    // Connected after the first fill, so the values set during that fill cannot come back as
    // edits.
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this, [this](CZelPropertyGridItem* item) { OnGridItemChanged(item); });
    FinishInitialisation();
}

cJointRecorderDialog::~cJointRecorderDialog() = default;

void cJointRecorderDialog::OnSolverChoice() {
    const int mode = mJointChain->isChecked() ? cTakeSolver::kJointChain : cTakeSolver::kSkeletonFitting;
    cTakeSolver& solver = mCore.TakeSolver();
    // A click on the button that is already active ends here, which keeps the grid's items and
    // their expansion as they are.
    if (mode == solver.solveMode) return;
    solver.solveMode = mode;
    RebuildSolverGrid();
}

// Works on every selected skeleton, whether or not any of its bones are selected, and leaves the
// take solver's own settings alone.
void cJointRecorderDialog::OnResetToDefault() {
    for (int i = 0, n = mCore.SelectedSkeletonCount(); i < n; ++i) {
        if (SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(i)) {
            // Released at the end of each pass, so no skeleton is still locked when the rebuild
            // below takes the locks again.
            SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
            skeleton->ResetJointSettings();
        }
    }
    RebuildSolverGrid();
}

// Looks only at the top level and returns the first match. The joint and marker captions begin
// with the selected names, so a caller needs the full text, for example "Hip, Chest Joint
// Settings".
CZelPropertyGridItem* cJointRecorderDialog::FindCategory(const QString& caption) const {
    const CZelPropertyGridItem& root = mGrid->Root();
    for (int i = 0; i < root.ChildCount(); ++i)
        if (root.Child(i)->Caption() == caption) return root.Child(i);
    return nullptr;
}

// The map runs from item to id, so this direction is a linear search. The take solver's rows are
// not in the map and cannot be found here. The map's keys are const pointers, hence the cast.
CZelPropertyGridItem* cJointRecorderDialog::FindItem(int id) const {
    for (const auto& [item, itemId] : mItemIds)
        if (itemId == id) return const_cast<CZelPropertyGridItem*>(item);
    return nullptr;
}

int cJointRecorderDialog::ItemId(const CZelPropertyGridItem* item) const {
    const auto found = mItemIds.find(item);
    // 0 means "no id" throughout this dialog, which is why no row may be given 0 as a real one.
    return found == mItemIds.end() ? 0 : found->second;
}

// Throws away all rows and builds them again from the current mode and selection. Item pointers
// obtained earlier are invalid afterwards, so callers have to look items up again.
void cJointRecorderDialog::RebuildSolverGrid() {
    // Lives until the return, so it spans the removal, all additions and the early exit below.
    CZelPropertyGrid::RefillScope refill(*mGrid);
    mGrid->RemoveAll();
    // The map and the four member pointers refer to rows just removed. They are cleared before the
    // early return, since an empty grid must not leave stale pointers for OnGridItemChanged to
    // compare with.
    mItemIds.clear();
    mThreads = mIterations = mMethod = mSamples = nullptr;
    cTakeSolver& takeSolver = mCore.TakeSolver();
    // With any other solver the grid stays empty.
    if (takeSolver.solveMode != cTakeSolver::kJointChain) return;

    const auto add = [this](Kind kind, const char* caption, CZelPropertyGridItem* parent, int id, const char* help) {
        CZelPropertyGridItem* item = mGrid->AddItem(kind, QString::fromLatin1(caption), parent);
        item->SetHelpText(QString::fromLatin1(help));
        // Only rows with an id are recorded; the take solver passes 0 and is recognised by its
        // member pointers.
        if (id != 0) mItemIds[item] = id;
        return item;
    };
    const auto integer = [&](const char* caption, CZelPropertyGridItem* parent, int id, int value, const char* help) {
        CZelPropertyGridItem* item = add(Kind::Number, caption, parent, id, help);
        // Whole numbers share the Number kind with fractions, so the format alone hides the
        // decimals: 8 reads "8" here and "8.000" in the helper below.
        item->SetNumberFormat(QStringLiteral("%.0f"));
        item->SetNumber(value);
        return item;
    };
    const auto number = [&](const char* caption, CZelPropertyGridItem* parent, int id, float value, const char* help) {
        CZelPropertyGridItem* item = add(Kind::Number, caption, parent, id, help);
        item->SetNumberFormat(QStringLiteral("%0.3f"));
        item->SetNumber(value);
        return item;
    };
    const auto check = [&](const char* caption, CZelPropertyGridItem* parent, int id, bool value, const char* help) {
        CZelPropertyGridItem* item = add(Kind::Check, caption, parent, id, help);
        item->SetChecked(value);
        return item;
    };

    const SkeletonSolver::JointSolverSettings& take = takeSolver.settings;
    CZelPropertyGridItem* solver = mGrid->AddCategory(QStringLiteral("Ombrel Settings"));
    // These four rows are kept in members because that is the only way an edit of them can be told
    // apart.
    mThreads = integer("Threads", solver, 0, take.threads, kThreadsHelp);
    mIterations = integer("Iterations", solver, 0, take.iterations, kIterationsHelp);
    mMethod = add(Kind::Choice, "Solver Method", solver, 0, kMethodHelp);
    AddMethodChoices(*mMethod);
    mMethod->SetChoiceValue(take.solverMethod);
    mSamples = add(Kind::Choice, "Gradient Samples", solver, 0, kSamplesHelp);
    AddSampleChoices(*mSamples);
    mSamples->SetChoiceValue(take.gradientSamples);

    // The selected bones and skeleton markers of every selected skeleton; the
    // first of each supplies the values shown.
    QStringList boneNames, markerNames;
    SkeletonSolver::CSkeleton* boneSkeleton = nullptr;
    const SkeletonSolver::CBone* firstBone = nullptr;
    const SkeletonSolver::CTrackMarker* firstMarker = nullptr;
    for (int s = 0, n = mCore.SelectedSkeletonCount(); s < n; ++s) {
        SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(s);
        if (!skeleton) continue;
        // Held for one skeleton at a time, while its selection is walked and the names are copied
        // out.
        SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
        for (int b = 0, bones = skeleton->SelectedBoneCount(); b < bones; ++b) {
            const SkeletonSolver::CBone* bone = skeleton->SelectedBone(b);
            if (!bone) continue;
            char name[64] = {};
            // The name buffer ends with this pass of the loop; fromLatin1 copies the characters,
            // so the list does not depend on it.
            boneNames << QString::fromLatin1(SkeletonSolver::BoneTypeName(bone->typeId, name, sizeof name));
            // Both are set together, so boneSkeleton is the owner of firstBone and is non-null
            // whenever firstBone is.
            if (!firstBone) firstBone = bone, boneSkeleton = skeleton;
        }
        for (int m = 0, markers = skeleton->SelectedTrackMarkerCount(); m < markers; ++m) {
            const SkeletonSolver::CTrackMarker* marker = skeleton->SelectedTrackMarker(m);
            if (!marker) continue;
            char name[96] = {};
            markerNames << QString::fromLatin1(marker->GetName(name, sizeof name));
            if (!firstMarker) firstMarker = marker;
        }
    }
    const auto caption = [](const QStringList& names, const char* what) {
        // With Hip and Chest selected this gives "Hip, Chest Joint Settings"; with nothing
        // selected just "Joint Settings".
        return names.isEmpty() ? QString::fromLatin1(what)
                               : names.join(QStringLiteral(", ")) + QLatin1Char(' ') + QString::fromLatin1(what);
    };

    // Added even without a selected bone, so the heading stays visible with no rows under it.
    CZelPropertyGridItem* joints = mGrid->AddCategory(caption(boneNames, "Joint Settings"));
    if (firstBone) {
        // The lock from the loop ended with its pass, so it is taken again here: j refers into the
        // bone itself, and its values are read row by row until the block closes.
        SkeletonSolver::ScopedLock guard(boneSkeleton->skeletonLock);
        const SkeletonSolver::JointSettings& j = firstBone->jointSettings;
        check("Translation DOF X", joints, kTranslationDofX, j.translationDof[0],
               "Translational degree of freedom for X axis");
        check("Translation DOF Y", joints, kTranslationDofY, j.translationDof[1],
               "Translational degree of freedom for Y axis");
        check("Translation DOF Z", joints, kTranslationDofZ, j.translationDof[2],
               "Translational degree of freedom for Z axis");
        number("Translation Stiffness X", joints, kTranslationStiffnessX, j.translationStiffness[0],
               "Translational stiffness for X axis");
        number("Translation Stiffness Y", joints, kTranslationStiffnessY, j.translationStiffness[1],
               "Translational stiffness for Y axis");
        number("Translation Stiffness Z", joints, kTranslationStiffnessZ, j.translationStiffness[2],
               "Translational stiffness for Z axis");
        check("Rotation DOF X", joints, kRotationDofX, j.rotationDof[0],
               "Rotational degree of freedom for X axis");
        check("Rotation DOF Y", joints, kRotationDofY, j.rotationDof[1],
               "Rotational degree of freedom for Y axis");
        check("Rotation DOF Z", joints, kRotationDofZ, j.rotationDof[2],
               "Rotational degree of freedom for Z axis");
        number("Rotation Stiffness", joints, kRotationStiffness, j.rotationStiffness,
               "Rotational stiffness");
        check("Length DOF", joints, kLengthDof, j.lengthDof,
               "Length degree of freedom");
        number("Length Axis X", joints, kLengthAxisX, j.lengthAxis.x,
               "Length x axis");
        number("Length Axis Y", joints, kLengthAxisY, j.lengthAxis.y,
               "Length y axis");
        number("Length Axis Z", joints, kLengthAxisZ, j.lengthAxis.z,
               "Length z axis");
        number("Length Stiffness", joints, kLengthStiffness, j.lengthStiffness,
               "Length stiffness");
        check("Segment Scale Compensate", joints, kSegmentScaleCompensate, j.segmentScaleCompensate,
               "Applies the inverse of the parents scale to the joint - effectively making scaling local");
    }

    CZelPropertyGridItem* markers = mGrid->AddCategory(caption(markerNames, "Marker Settings"));
    // Shows the first marker's weight only, while an edit reaches every selected marker.
    if (firstMarker) number("Translation Weight", markers, kTranslationWeight, firstMarker->translationWeight,
               "How much it affects the solve result");

    CZelPropertyGridItem* realTime = nullptr;
    // Depends on the first selected bone: with none, or when its skeleton is not a joint chain,
    // there is no real-time category. A joint-chain skeleton further down the selection does not
    // bring it up.
    if (SkeletonSolver::COmbrelSkeleton* chain = JointChain(boneSkeleton)) {
        // Read from the same editedSettings that an edit writes to, so a rebuild shows the latest
        // input.
        const SkeletonSolver::JointSolverSettings& live = chain->editedSettings;
        realTime = mGrid->AddCategory(QStringLiteral("Real Time Settings"));
        integer("Threads", realTime, kRealTimeThreads, live.threads, kThreadsHelp);
        integer("Iterations", realTime, kRealTimeIterations, live.iterations, kIterationsHelp);
        CZelPropertyGridItem* method = add(Kind::Choice, "Solver Method", realTime, kRealTimeSolverMethod, kMethodHelp);
        AddMethodChoices(*method);
        method->SetChoiceValue(live.solverMethod);
        CZelPropertyGridItem* samples =
            add(Kind::Choice, "Gradient Samples", realTime, kRealTimeGradientSamples, kSamplesHelp);
        AddSampleChoices(*samples);
        samples->SetChoiceValue(live.gradientSamples);
        number("Offset X", realTime, kOffsetX, chain->followOffset.x, "");
        number("Offset Y", realTime, kOffsetY, chain->followOffset.y, "");
        number("Offset Z", realTime, kOffsetZ, chain->followOffset.z, "");
    }

    // Done last, when the rows are in place. Only realTime can be null here, and the test skips
    // it.
    for (CZelPropertyGridItem* category : {solver, joints, markers, realTime})
        if (category) mGrid->SetItemExpanded(category, true);
}

// Writes one edited row back. A row of the take solver changes that solver and returns; any other
// row is applied to the whole selection, even though the grid shows the values of the first bone
// or marker only, so one edit makes them all equal in that setting.
void cJointRecorderDialog::OnGridItemChanged(CZelPropertyGridItem* item) {
    if (!item) return;
    cTakeSolver& takeSolver = mCore.TakeSolver();
    // The take solver's items carry no id.
    if (item == mThreads) {
        // The cast cuts towards zero, so an entry of 3.7 becomes 3.
        takeSolver.settings.threads = static_cast<int>(item->Number());
        return;
    }
    if (item == mIterations) {
        takeSolver.settings.iterations = static_cast<int>(item->Number());
        return;
    }
    if (item == mMethod) {
        takeSolver.settings.solverMethod = item->ChoiceValue();
        return;
    }
    if (item == mSamples) {
        takeSolver.settings.gradientSamples = item->ChoiceValue();
        return;
    }
    const int id = ItemId(item);
    // Rows without an id, such as the category headings, end here.
    if (id == 0) return;
    // All three readings are taken up front, whatever the row's kind, and the id later decides
    // which of them is used.
    const bool checked = item->Checked();
    const float number = static_cast<float>(item->Number());
    // A choice row holds its value separately from the number, so it has to be asked for it; other
    // rows give their number cut to an integer.
    const int whole = item->GetKind() == Kind::Choice ? item->ChoiceValue() : static_cast<int>(item->Number());
    // Both range tests rely on the ids of a group being consecutive, with the named ones at the
    // ends. A new setting needs an id between them and a case in the matching Apply function.
    const bool jointItem = id >= kTranslationDofX && id <= kSegmentScaleCompensate;
    const bool realTimeItem = id >= kOffsetX && id <= kRealTimeGradientSamples;

    for (int s = 0, n = mCore.SelectedSkeletonCount(); s < n; ++s) {
        SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(s);
        if (!skeleton) continue;
        SkeletonSolver::COmbrelSkeleton* chain = JointChain(skeleton);
        {
            // The inner block ends the lock before ApplySettings is called below.
            SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
            for (int b = 0, bones = skeleton->SelectedBoneCount(); b < bones; ++b) {
                SkeletonSolver::CBone* bone = skeleton->SelectedBone(b);
                if (!bone) continue;
                if (jointItem) ApplyJointSetting(bone->jointSettings, id, checked, number);
                // This sits inside the bone loop, so a real-time edit reaches a joint-chain
                // skeleton only if one of its bones is selected. With three bones selected the
                // same value is written three times, to the same effect as once.
                if (realTimeItem && chain) ApplyRealTimeSetting(*chain, id, whole, number);
            }
            // Needs selected markers but no selected bone, so it stands outside the bone loop.
            if (id == kTranslationWeight)
                for (int m = 0, markers = skeleton->SelectedTrackMarkerCount(); m < markers; ++m)
                    if (SkeletonSolver::CTrackMarker* marker = skeleton->SelectedTrackMarker(m))
                        marker->translationWeight = number;
        }
        // Runs for each selected joint-chain skeleton after any edit that carries an id, joint and
        // marker edits included, and only once its bones and markers have been updated.
        if (chain) chain->ApplySettings();
    }
}
