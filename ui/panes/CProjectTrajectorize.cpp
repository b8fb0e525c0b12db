// Trajectorizing and joint-angle recording over the selected takes or every
// take of the current session, with progress and cancel. A take interrupted
// by Cancel gets back the data it had before the command: the take is copied
// into memory before its data is deleted and read back from that copy.

#include "ui/panes/CProjectPanel.h"
#include "ui/panes/ProjectPaneCore.h"

#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTrajectorizer.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/CProgressDialog.h"

#include <QStringList>

#include <climits>
#include <memory>

namespace {

namespace T = MessageBoxType;
namespace R = MessageBoxResult;

using ProjectPaneCore::ToQ;

// The take as it was, to put back when its run is cancelled.
class TakeSnapshot {
public:
    // Copies the take by serializing it into the memory buffer. The result of Write is kept, so
    // that Restore never reads back a copy that was not written in full. The caller has to make
    // the take current first and must build the snapshot before it deletes anything.
    explicit TakeSnapshot(MoCapCore::Take& take) {
        Fennick::BinaryWriter writer(&mBuffer, false);
        mValid = take.Write(writer, true);
    }
    // Reads the copy back into the given take. Without a valid copy it returns false and leaves
    // the take untouched.
    bool Restore(MoCapCore::Take& take) {
        if (!mValid) return false;
        // Writing left the position behind the last byte, so the buffer has to go back to its
        // start before the reader can find the take.
        mBuffer.Rewind();
        Fennick::BinaryReader reader(&mBuffer, false);
        bool hadSummary = false;
        const bool ok = take.Read(reader, false, hadSummary);
        // Marked and announced even when Read reports failure, since the take's content may have
        // been replaced in part by then and the views must not keep showing the old state.
        take.SetModified(true);
        take.NotifyContentChanged();
        take.NotifyDataChanged();
        return ok;
    }

private:
    Core::cSerializer mBuffer;
    bool mValid = false;
};

}  // namespace

// Runs over the selected takes, limited to the selected frames if there are any. Does nothing
// while another command of the panel is busy.
void CProjectPanel::OnTrajectorize() {
    if (IsBusy()) return;
    const std::vector<MoCapCore::Take*> takes = GetSelectedTakes();
    if (takes.empty()) {
        Message(QStringLiteral("Please select a take to trajectorize first."), QStringLiteral("Trajectorization"),
                T::kOk | T::kIconInformation);
        return;
    }
    // Only the first selected range counts: with 100 to 200 and 300 to 400 selected, frames 100 to
    // 200 are passed on. An empty range stands for the whole take.
    const MoCapCore::FrameRangeList ranges = mCore.TimeManager()->SelectedRanges();
    RunTrajectorize(takes, ranges.empty() ? MoCapCore::FrameRange::Empty() : ranges.front(), false);
}

// Takes every take of the current session and ignores the frame selection, so the range passed on
// is empty. No session and a session without takes end in the same message.
void CProjectPanel::OnTrajectorizeAllTakes() {
    if (IsBusy()) return;
    MoCapCore::Session* session = mCore.TakeManager()->CurrentSession();
    if (!session || session->Takes().empty()) {
        Message(QStringLiteral("Please select a take to trajectorize first."), QStringLiteral("Trajectorization"),
                T::kOk | T::kIconInformation);
        return;
    }
    RunTrajectorize(session->Takes(), MoCapCore::FrameRange::Empty(), true);
}

// Shared run of both trajectorize commands. It asks once about existing data, then handles the
// takes one by one: load, copy, clear the old markers, trajectorize, and on cancel put the copy
// back and stop. Takes finished before the cancel keep their new data. At the end the take that
// was current before is selected again.
void CProjectPanel::RunTrajectorize(const std::vector<MoCapCore::Take*>& selected, const MoCapCore::FrameRange& range,
                                    bool all) {
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    const MoCapCore::UID previous = manager.CurrentTake() ? manager.CurrentTake()->ID() : MoCapCore::UID();
    // IDs are kept instead of pointers and each take is looked up again when its turn comes, so
    // one that has gone in the meantime is skipped.
    std::vector<MoCapCore::UID> ids;
    bool anyTrajectorized = false;
    for (MoCapCore::Take* take : selected) {
        ids.push_back(take->ID());
        anyTrajectorized = anyTrajectorized || take->HasMarkerData();
    }
    auto trajectorizer = std::make_unique<Fennick::cTrajectorizer>(mCore);
    // Yes is the default, so that without any marker data no question is asked and no take is left
    // out.
    int answer = R::kYes;
    if (anyTrajectorized) {
        answer = Message(QStringLiteral("One or more take is already partially or fully trajectorized.\n\nPotentially "
                                        "overwrite previous trajectorized data?"),
                         QStringLiteral("Confirm Trajectorization"), T::kYesNoCancel | T::kIconQuestion);
        // Leaves before the busy scope and the progress window are set up, with no take changed.
        if (answer == R::kCancel) return;
    }
    BusyScope busy(*this);
    mProgress->CentreOver(*window());
    mProgress->Begin();
    QStringList emptyResults;  // "take: why" of each run that made no 3D marker
    for (const MoCapCore::UID& id : ids) {
        if (mProgress->IsCancelled()) break;
        MoCapCore::Take* take = manager.FindTakeByID(id);
        if (!take) continue;
        // No spares only the takes that already have markers; the others of the selection are
        // still run.
        if (take->HasMarkerData() && answer == R::kNo) continue;
        // Loaded first: the copy of a take that is not current would be empty.
        manager.SetCurrentTakeByID(id);
        std::unique_ptr<TakeSnapshot> snapshot;
        // Tested again now that the take is loaded, so that a No also covers marker data that
        // shows only after loading.
        if (take->HasMarkerData()) {
            if (answer == R::kNo) continue;
            snapshot = std::make_unique<TakeSnapshot>(*take);
            // Clears only what is about to be made again. With a range of 100 to 200 the markers
            // outside it stay; for all takes or an empty range everything goes, which has to be
            // spelled as Unbounded here, while the trajectorizer below takes Empty for the whole
            // take.
            mCore.ClearTakeMarkerData(id, all || range.IsEmpty() ? MoCapCore::FrameRange::Unbounded() : range);
        } else {
            // Copied here as well, so a cancel can remove the partial markers of a take that had
            // none, and the snapshot is never null at the restore.
            snapshot = std::make_unique<TakeSnapshot>(*take);
        }
        const QString name = ToQ(take->Name());
        const QString caption = !all && !range.IsEmpty()
                                    ? QStringLiteral("Trajectorizing frames %1 to %2 of ").arg(range.first).arg(range.last) + name
                                    : QStringLiteral("Trajectorizing ") + name;
        mProgress->SetTexts(caption, name);
        mProgress->OnProgress(0.0f);
        const bool finished = trajectorizer->TrajectorizeTakes(id, mProgress, all ? MoCapCore::FrameRange::Empty() : range);
        // Tested before the result is used: a cancelled run must not be listed among those that
        // made no markers.
        if (mProgress->IsCancelled()) {
            // Put back into the loaded take, so that its data is what gets saved.
            if (MoCapCore::Take* again = manager.FindTakeByID(id); again && manager.SetCurrentTakeByID(id))
                snapshot->Restore(*again);
            break;
        }
        if (MoCapCore::Take* done = manager.FindTakeByID(id); done && !done->HasMarkerData())
            emptyResults << name + QStringLiteral(": ") + WhyNoMarkers(*done, finished);
    }
    mProgress->hide();
    // Each turn made its own take current, so the earlier one is set back before the rows and the
    // property page are refreshed.
    manager.SetCurrentTakeByID(previous);
    RefreshReportRows();
    UpdatePropertyPage();
    // A run that made nothing says why, or the exports would only say later
    // that the take needs to be trajectorized.
    if (!emptyResults.isEmpty())
        Message(QStringLiteral("Trajectorizing made no 3D markers.\n\n") + emptyResults.join(QLatin1Char('\n')),
                QStringLiteral("Trajectorization"), T::kOk | T::kIconWarning);
}

// Gives the first cause that applies, in the order the work depends on them: camera data,
// calibration, replay, and last the markers themselves. The replay result therefore counts only
// when the first two are in order.
QString CProjectPanel::WhyNoMarkers(const MoCapCore::Take& take, bool finished) const {
    if (!take.HasCameraData()) return QStringLiteral("the take holds no camera data.");
    // A calibration switches its groups' point-cloud reconstruction on; it
    // needs two cameras.
    bool calibrated = false;
    // One group must meet all conditions by itself; two groups with one camera each do not count
    // as calibrated. The search stops at the first that fits.
    for (int g = 0; g < mCore.CameraGroupCount() && !calibrated; ++g) {
        const SyncGroup* group = mCore.CameraGroupAt(g);
        calibrated = group != nullptr && group->HasReconstruction() && group->GetSettings().enabled != 0 &&
                     group->CameraCount() >= 2;
    }
    if (!calibrated)
        return QStringLiteral("the cameras are not calibrated (or their point cloud reconstruction is off); "
                              "calibrate them or load a calibration file, then trajectorize again.");
    if (!finished) return QStringLiteral("its camera data could not be replayed.");
    return QStringLiteral("no marker was seen by enough calibrated cameras to be reconstructed.");
}

void CProjectPanel::OnRecordJointAngles() {
    if (IsBusy()) return;
    const std::vector<MoCapCore::Take*> takes = GetSelectedTakes();
    if (takes.empty()) {
        Message(QStringLiteral("Please select a trajectorized take first."), QStringLiteral("Joint Angle Recording"),
                T::kOk | T::kIconInformation);
        return;
    }
    RunJointAngles(takes, false);
}

// Gathers only the takes of the session that have marker data, so takes not yet trajectorized are
// passed over without a message unless none is left.
void CProjectPanel::OnRecordJointAnglesAllTakes() {
    if (IsBusy()) return;
    MoCapCore::Session* session = mCore.TakeManager()->CurrentSession();
    std::vector<MoCapCore::Take*> trajectorized;
    if (session) {
        for (MoCapCore::Take* take : session->Takes()) {
            if (take->HasMarkerData()) trajectorized.push_back(take);
        }
    }
    if (trajectorized.empty()) {
        Message(QStringLiteral("Please select a trajectorized take first."), QStringLiteral("Joint Angle Recording"),
                T::kOk | T::kIconInformation);
        return;
    }
    RunJointAngles(trajectorized, true);
}

// Same course as RunTrajectorize, with skeleton data in place of markers and always over the whole
// take. The flag for all takes changes only the caption.
void CProjectPanel::RunJointAngles(const std::vector<MoCapCore::Take*>& selected, bool all) {
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    const MoCapCore::UID previous = manager.CurrentTake() ? manager.CurrentTake()->ID() : MoCapCore::UID();
    std::vector<MoCapCore::UID> ids;
    bool anyJoints = false;
    for (MoCapCore::Take* take : selected) {
        ids.push_back(take->ID());
        anyJoints = anyJoints || take->HasSkeletonData();
    }
    int answer = R::kYes;
    if (anyJoints) {
        answer = Message(QStringLiteral("One or more takes already has joint angle data.\n\nOverwrite previous data?"),
                         QStringLiteral("Confirm Joint Angle Recording"), T::kYesNoCancel | T::kIconQuestion);
        if (answer == R::kCancel) return;
    }
    BusyScope busy(*this);
    mProgress->CentreOver(*window());
    mProgress->Begin();
    for (const MoCapCore::UID& id : ids) {
        if (mProgress->IsCancelled()) break;
        MoCapCore::Take* take = manager.FindTakeByID(id);
        if (!take) continue;
        if (take->HasSkeletonData() && answer == R::kNo) continue;
        // Loaded first: the copy of a take that is not current would be empty.
        manager.SetCurrentTakeByID(id);
        // Has to come before the joint data is cleared on the next line, or a cancel would put
        // back a take without its old angles.
        auto snapshot = std::make_unique<TakeSnapshot>(*take);
        if (take->HasSkeletonData()) mCore.ClearTakeJointData(id, MoCapCore::FrameRange::Unbounded());
        const QString name = ToQ(take->Name());
        mProgress->SetTexts((all ? QStringLiteral("Recording Joint Angle ") : QStringLiteral("Recording Joint Angles ")) + name,
                            name);
        mProgress->OnProgress(0.0f);
        mProgress->ClearCancel();
        mCore.SolveSkeletonsInTake(id, mProgress);
        // The interrupted take gets its copy back and the loop ends; takes solved earlier keep
        // their new angles.
        if (mProgress->IsCancelled()) {
            if (MoCapCore::Take* again = manager.FindTakeByID(id); again && manager.SetCurrentTakeByID(id))
                snapshot->Restore(*again);
            break;
        }
    }
    mProgress->hide();
    manager.SetCurrentTakeByID(previous);
    RefreshReportRows();
    UpdatePropertyPage();
}
