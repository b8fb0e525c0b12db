// The timeline pane's transport and recording: live and edit, next take,
// take again, the record delay and timecode wait, start and stop.

#include "app/cameras/TrackerCamera.h"
#include "app/takes/cTake.h"
#include "camera/Camera.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/Session.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/timeline/TimelineToolsCommon.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <filesystem>

using namespace TimelineTools;

// ---- transport and recording ----

double CMFCTimelineToolsDialog::SpeedForIndex(int index) {
    // Seven factors, so valid indexes run from 0 to 6 and index 3 is normal speed. An index
    // outside that range also gives 1.0 instead of reading past the table.
    static constexpr double kSpeeds[] = {0.1, 0.25, 0.5, 1, 2, 4, 10};
    return index >= 0 && index < 7 ? kSpeeds[index] : 1.0;
}

// Notifications are suppressed just for the switch to live, and the pair of calls must stay
// balanced around it. The event manager may be null, in which case the mode still changes.
void CMFCTimelineToolsDialog::OnLive() {
    auto* events = mCore.StatusEventManager();
    if (events) events->SetSuppressNotifications(true);
    mCore.TimeManager()->GoLive();
    if (events) events->SetSuppressNotifications(false);
}

void CMFCTimelineToolsDialog::OnEdit() {
    auto* events = mCore.StatusEventManager();
    if (events) events->SetSuppressNotifications(true);
    mCore.TimeManager()->Pause(false);
    if (events) events->SetSuppressNotifications(false);
}

void CMFCTimelineToolsDialog::OnNext() {
    if (MoCapCore::Take* take = NextEmptyTake())
        mCore.TakeManager()->SetCurrentTakeByID(take->ID());
}

// Searches the session's takes in a circle, starting after the current one and wrapping round to
// those before it. With takes A, B, C, D and C current, the order is D, A, B; C itself is not a
// candidate. A current take that is null or not in the session gives null, because there is no
// place to start from.
MoCapCore::Take* CMFCTimelineToolsDialog::NextEmptyTake() const {
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    MoCapCore::Session* session = manager->CurrentSession();
    MoCapCore::Take* current = manager->CurrentTake();
    if (!session || session->TakeCount() == 0) return nullptr;
    const std::vector<MoCapCore::Take*>& takes = session->Takes();
    auto it = std::find(takes.begin(), takes.end(), current);
    if (it == takes.end()) return nullptr;
    for (auto next = it + 1; next != takes.end(); ++next) {
        if ((*next)->IsEmpty()) return *next;
    }
    for (auto next = takes.begin(); next != it; ++next) {
        if ((*next)->IsEmpty()) return *next;
    }
    return nullptr;
}

// Makes a new take named after an earlier one and selects it. The base is the current take if it
// holds data; otherwise it is the last take that StopRecording saved, since stopping may already
// have moved the selection on to an empty take.
void CMFCTimelineToolsDialog::OnTakeAgain() {
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    MoCapCore::Take* current = manager->CurrentTake();
    MoCapCore::Take* base = nullptr;
    if (TakeHoldsData(mCore, current)) {
        base = current;
    } else {
        if (mLastRecordedTakeName.empty()) return;
        base = manager->FindTakeByName(mLastRecordedTakeName);
        if (!base) return;
    }
    const std::string name = manager->UniqueTakeName(base->Name());
    if (MoCapCore::Take* take = manager->CreateTakeAfter(name, base->ID(), false))
        manager->SetCurrentTakeByID(take->ID());
}

// Settles the name to record under and whether a take must be created for it. This is not a pure
// query: it can change the current take, so StartRecordingNow calls it before it reads the
// selection.
std::string CMFCTimelineToolsDialog::ResolveRecordTakeName(bool& newTakeNeeded) {
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    std::string name = mTakeName->text().toLocal8Bit().toStdString();
    if (name.empty()) name = MoCapCore::Session::NewTakeName();
    MoCapCore::Take* current = manager->CurrentTake();
    if (current && name != current->Name()) {
        MoCapCore::Take* named = manager->FindTakeByName(name);
        // A typed name that belongs to an existing empty take selects that take, so it gets filled
        // and no second one is made.
        if (named && named->IsEmpty()) {
            manager->SetCurrentTakeByID(named->ID());
            current = manager->CurrentTake();
        }
    }
    MoCapCore::Session* session = manager->CurrentSession();
    const bool typedEmpty = mTakeName->text().isEmpty();
    if (!session || session->TakeCount() == 0 || !current) {
        newTakeNeeded = true;
    } else if (current->IsEmpty()) {
        // An empty current take is reused when the names agree. A different name asks for a new
        // take and leaves the empty one as it is.
        newTakeNeeded = name != current->Name();
    } else if (!typedEmpty && name != current->Name()) {
        newTakeNeeded = true;
    } else {
        // The current take already holds data and no other name was typed, so a generated name
        // keeps the new recording apart from it.
        newTakeNeeded = true;
        name = MoCapCore::Session::NewTakeName();
    }
    return name;
}

int CMFCTimelineToolsDialog::CountRealCameras() const {
    if (mSeams.realCameraCount) return mSeams.realCameraCount();
    int count = 0;
    // The lock spans the whole loop, so the count and the indexes refer to the same device list.
    // Leave no early return between lock and unlock.
    mCore.LockDeviceList();
    for (int i = 0; i < mCore.CameraCount(); ++i) {
        TrackerCamera* camera = mCore.CameraAt(i);
        if (camera && camera->Device() && !camera->Device()->IsVirtual()) ++count;
    }
    mCore.UnlockDeviceList();
    return count;
}

namespace {

// Reads the first camera group's last telemetry, or asks the replacement function if one is set.
// Without a group, out is left untouched, so callers must check the result before using it.
bool ReadTelemetry(cAppCore& core, const CTimelineSeams& seams, SyncGroupTelemetry& out) {
    if (seams.telemetry) return seams.telemetry(out);
    SyncGroup* group = core.CameraGroupAt(0);
    if (!group) return false;
    out = group->LastTelemetry();
    return out.hasTelemetry != 0;
}

}  // namespace

bool CMFCTimelineToolsDialog::TimecodeSourceReady() const {
    SyncGroupTelemetry telemetry;
    if (!ReadTelemetry(mCore, mSeams, telemetry)) return false;
    return telemetry.timecode.valid != 0 && telemetry.syncInputPeriod == 0;
}

// Steps a timecode on by one frame, carrying into seconds, minutes and hours and wrapping at 24
// hours. At rate 30, 10:59:59:29 becomes 11:00:00:00. With the drop frame flag set, 00:00:59:29
// becomes 00:01:00:02, while 00:09:59:29 becomes 00:10:00:00.
void CMFCTimelineToolsDialog::AdvanceTimecode(CameraLibrary::Timecode& tc, int rate) {
    const int frames = tc.frames + 1;
    if (frames != rate) {
        tc.frames = static_cast<std::uint8_t>(frames);
        return;
    }
    tc.frames = 0;
    if (++tc.seconds == 60) {
        tc.seconds = 0;
        if (++tc.minutes == 60) {
            tc.minutes = 0;
            if (++tc.hours == 24) tc.hours = 0;
        }
    }
    // Drop frame: frames 0 and 1 of every minute but each tenth are skipped.
    if (tc.timecodeFlag != 0 && tc.seconds == 0 && tc.minutes % 10 != 0) tc.frames = 2;
}

// One button drives several states: it stops a running recording, cancels a countdown, starts a
// countdown, starts the timecode wait or records at once. The timer and the wait flag are reset
// first, so a press during a timecode wait begins again from the top.
void CMFCTimelineToolsDialog::OnRecord() {
    mRecordTimer->stop();
    mTimecodeWait = false;
    TimeManager* time = mCore.TimeManager();
    if (time->GetMode() == TimeManager::kModeRecording) {
        StopRecording();
        return;
    }
    SyncGroupTelemetry telemetry;
    mRecordTimecode =
        ReadTelemetry(mCore, mSeams, telemetry) ? telemetry.timecode : CameraLibrary::Timecode{};
    mPressTimecode = mRecordTimecode;
    // A press while the countdown runs only cancels it; the timer was already stopped above.
    if (mCountdownSeconds > 0) {
        mCountdownSeconds = 0;
        return;
    }
    const int delay = mDelay->value();
    // A delay takes precedence over the timecode wait. When the countdown ends, recording starts
    // directly, with the timecode read at this press.
    if (delay > 0) {
        mCountdownSeconds = delay;
        mCountdownStart = Now();
        if (mSeams.runTimers) mRecordTimer->start();
        return;
    }
    if (TimecodeSourceReady()) {
        // Two timecode samples are awaited on the 10 ms timer, up to a deadline.
        mTimecodeWait = true;
        mTimecodeSamples = 0;
        mTimecodeDeadline = Now() + kTimecodeWaitSeconds;
        if (mSeams.runTimers) mRecordTimer->start();
        // Polls once at the press without waiting for the first tick. The sample counts here if
        // its subframe is 0 or its frame has already moved on.
        PollTimecode();
        return;
    }
    StartRecordingNow();
}

void CMFCTimelineToolsDialog::PollTimecode() {
    SyncGroupTelemetry telemetry;
    // A sample counts when it is valid and either sits at subframe 0 or shows a different frame
    // from the one held. Other polls leave the count alone.
    if (ReadTelemetry(mCore, mSeams, telemetry) && telemetry.timecode.valid != 0 &&
        (telemetry.timecode.subframe == 0 || telemetry.timecode.frames != mRecordTimecode.frames)) {
        mRecordTimecode = telemetry.timecode;
        ++mTimecodeSamples;
    }
    if (mTimecodeSamples >= 2) {
        SyncGroupTelemetry last;
        ReadTelemetry(mCore, mSeams, last);
        // The low 30 bits are the divisor for the frame rate, and adding 0.5 rounds to the nearest
        // whole number: 4000000 gives 25, and 3336667 gives 29.97, so 30. A zero divisor gives
        // rate 0, which AdvanceTimecode does not match, so just the frame number goes up.
        const std::uint32_t d = static_cast<std::uint32_t>(last.inputValues[0]) & 0x3FFFFFFFu;
        const int rate = static_cast<int>((d == 0 ? 0.0 : 1e8 / d) + 0.5);
        AdvanceTimecode(mRecordTimecode, rate);
    } else if (Now() < mTimecodeDeadline) {
        return;
    } else {
        // The source stopped: record with the timecode read at the press.
        mRecordTimecode = mPressTimecode;
    }
    mTimecodeWait = false;
    mRecordTimer->stop();
    StartRecordingNow();
}

// The countdown and the timecode wait share this timer, and the wait flag decides which of them a
// tick serves.
void CMFCTimelineToolsDialog::OnRecordTimer() {
    if (mTimecodeWait) {
        PollTimecode();
        return;
    }
    // Entering edit mode abandons the countdown without recording.
    if (mEditMode) {
        mRecordTimer->stop();
        mCountdownSeconds = 0;
        return;
    }
    if (mCountdownSeconds <= 0) {
        mRecordTimer->stop();
        return;
    }
    // Seconds are measured by the clock, not by counting ticks. A delay of 3 announces 2, 1 and 0,
    // and recording starts right after the 0.
    if (Now() - mCountdownStart >= 1.0) {
        mCountdownStart = Now();
        --mCountdownSeconds;
        if (mHost) mHost->SpeakCountdown(mCountdownSeconds);
        if (mCountdownSeconds <= 0) {
            mRecordTimer->stop();
            StartRecordingNow();
        }
    }
}

// The take is chosen or created before capture is announced and recording starts. The name box is
// then filled from the current take, because the name may have been generated.
void CMFCTimelineToolsDialog::StartRecordingNow() {
    bool newTake = false;
    const std::string name = ResolveRecordTakeName(newTake);
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    if (newTake) manager->CreateTake(name, true);
    mCore.BroadcastCaptureStart(mRecordTimecode);
    mCore.TimeManager()->StartRecording();
    MoCapCore::Take* take = manager->CurrentTake();
    if (take) {
        mTakeName->setText(QString::fromLocal8Bit(take->Name().c_str()));
        take->NotifyDataChanged();
    }
}

// Returns to live first, then announces the stop, stores calibration and saves the take. The next
// take is selected last, since everything before that works on the current one.
void CMFCTimelineToolsDialog::StopRecording() {
    mCore.TimeManager()->GoLive();
    mCore.BroadcastCaptureStop();
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    // Without a project path the user is asked to save first. If a path results, its folder
    // becomes the session's root before the take is written.
    if (mHost && mHost->ProjectFilePath().empty()) {
        mHost->ConfirmProjectSaved();
        const std::string path = mHost->ProjectFilePath();
        if (!path.empty() && manager->CurrentSession()) {
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            manager->CurrentSession()->SetRootFolder(MoCapCore::FilePath(folder.string() + "/"),
                                                     false);
        }
    }
    MoCapCore::Take* take = manager->CurrentTake();
    if (!take) return;
    if (cCalibrationData* calibration = take->Calibration())
        mCore.WriteCalibrationData(*calibration);
    bool saved = false;
    // An exception from Save is handled like a false result, so both reach the same message and
    // the selection still moves on.
    try {
        saved = take->Save();
    } catch (const std::exception&) {
        saved = false;
    }
    if (saved) {
        // Set only after a successful save, so OnTakeAgain does not fall back on a take that
        // failed to save.
        mLastRecordedTakeName = take->Name();
    } else if (mHost) {
        const QString text = QStringLiteral(
                                 "An error occurred while saving this take. Please check that the "
                                 "file name and path "
                                 "are valid (%1).")
                                 .arg(QString::fromLocal8Bit(take->FilePath().FullPath().c_str()));
        mHost->TaskMessageBox(text, QStringLiteral("Save Take"), 0);
    }
    take->NotifyDataChanged();
    // Prepares the next press of record: an empty take is selected for filling, or the name box is
    // cleared so that ResolveRecordTakeName generates a name.
    if (MoCapCore::Take* next = NextEmptyTake()) {
        manager->SetCurrentTakeByID(next->ID());
    } else {
        mTakeName->clear();
    }
}
