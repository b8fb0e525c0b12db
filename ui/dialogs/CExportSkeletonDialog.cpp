/*
 * Connects the skeleton export's save dialog to the core's skeleton selection. The type kept at
 * file scope picks the filter a new dialog starts on, and OnFileTypeChange writes each type it is
 * given back there and shows the finger tip box for the FBX actor alone. Clicks on that box go to
 * mVirtualFingerTips, which OnFileNameOK combines with the selected skeletons into the options
 * record.
 */
#include "ui/dialogs/CExportSkeletonDialog.h"

#include "app/core/cAppCore.h"
#include "skeleton/CSkeleton.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace {
int gLastSkeletonExportType = CExportSkeletonDialog::kSkeletonFile;
}

CExportSkeletonDialog::CExportSkeletonDialog(cAppCore& core, const QString& fileName,
                                             const QString& filter, QWidget* parent, IAsker* asker)
    : CExportDialogBase(QStringLiteral("Export Skeleton"), fileName, filter, parent, asker),
      mCore(core) {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("exportSkeletonPanel"));
    auto* layout = new QVBoxLayout(panel);
    mFingerTips = new QCheckBox(QStringLiteral("Virtual Finger Tip Markers"), panel);
    mFingerTips->setObjectName(QStringLiteral("virtualFingerTips"));
    layout->addWidget(mFingerTips);
    connect(mFingerTips, &QCheckBox::clicked, this, [this](bool on) { mVirtualFingerTips = on; });
    AddOptionPanel(panel);

    const QStringList names = nameFilters();
    const int type = gLastSkeletonExportType;
    // Types count from 1 and the list from 0, so type 2 selects names[1]. A type outside the list
    // leaves the filter as it is.
    if (type >= 1 && type <= names.size()) selectNameFilter(names[type - 1]);
    // Called directly so that the box fits the starting type even if no filter was selected above.
    OnFileTypeChange(type);
}

CExportSkeletonDialog::~CExportSkeletonDialog() = default;

int CExportSkeletonDialog::LastSkeletonExportType() {
    return gLastSkeletonExportType;
}
void CExportSkeletonDialog::SetLastSkeletonExportType(int type) {
    gLastSkeletonExportType = type;
}

void CExportSkeletonDialog::OnFileTypeChange(int type) {
    gLastSkeletonExportType = type;
    const bool actor = type == kFbxActor;
    mFingerTips->setVisible(actor);
    mFingerTips->setEnabled(actor);
    // setChecked does not emit clicked, so this refresh cannot write back to the member.
    if (actor) mFingerTips->setChecked(mVirtualFingerTips);
}

bool CExportSkeletonDialog::OnFileNameOK() {
    // Filled locally and copied to mOptions at the end, so a refusal leaves the earlier record
    // unchanged.
    ExportOptions options;
    options.skeletonCount = 0;
    options.fbxExportSkeleton = true;
    options.fbxVirtualFingerTipMarkers = mVirtualFingerTips;
    if (FilterIndex() == kFbxActor) {
        const int selected = mCore.SelectedSkeletonCount();
        // Checked before the loop, which therefore writes at most kMaxSkeletons IDs.
        if (selected > ExportOptions::kMaxSkeletons) {
            ShowRefusal(
                QStringLiteral("%1 skeletons are selected; at most %2 can be exported at once.")
                    .arg(selected)
                    .arg(ExportOptions::kMaxSkeletons));
            return false;
        }
        // The count advances only for a skeleton that is found, so the IDs stay contiguous: of
        // three with the second null, two are stored.
        for (int n = 0; n < selected; ++n)
            if (const SkeletonSolver::CSkeleton* skeleton = mCore.SelectedSkeleton(n))
                options.skeletonIDs[options.skeletonCount++] = skeleton->ID();
        options.selectedSkeletonsOnly = options.skeletonCount > 0;
    }
    mOptions = options;
    return true;
}
