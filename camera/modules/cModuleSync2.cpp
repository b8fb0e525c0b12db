/*
 * Groups frames by their full id and keeps several groups open at once, so a late frame can still
 * join its own. OnFrame notes the frame in a history ring, finds or opens the pending group of its
 * id and stores the frame in the slot row that group owns. The delivery policy then decides
 * whether older groups leave at once, even short of frames, or wait for the oldest to be complete.
 * mPending stays in opening order and is emptied from the front. Measured lateness moves automatic
 * delivery between both behaviours. The helpers expect their caller to hold mLock.
 */
#include "camera/modules/cModuleSync2.h"

#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/cCameraManagerServices.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace CameraLibrary {

namespace {
// Seconds that must pass, from construction or the last file, before ReportPartial writes a
// diagnostic file.
constexpr double kReportInterval = 5.0;
constexpr int kOutOfBandDistance = 100;
constexpr size_t kMaxPathStep = 260;
}  // namespace

cModuleSync2::cModuleSync2() : mReportStart(CameraManagerTimeStamp()) {}

// Cameras must be detached here, not just in the base destructor: by then this class's history and
// pending list are gone, and a frame delivered in between would need them. The base's own pass
// finds an empty list.
cModuleSync2::~cModuleSync2() {
    // The pending groups' frames sit in the slots: the base releases them.
    RemoveAllCameras();
    ReleaseAllGroups();
}

int cModuleSync2::PendingCount() {
    Guard guard(mLock);
    return mPendingCount;
}

bool cModuleSync2::FallbackActive() {
    Guard guard(mLock);
    return mFallback;
}

// Takes over the caller's reference and chooses the row by the id's lowest bit: id 7 goes to row
// 1, id 8 to row 0. OnFrame does not use it; it writes to the row of the pending group.
void cModuleSync2::StoreFrame(int position, Frame* frame) {
    if (position < 0 || position >= kMaxCameras || !frame) return;
    const int row = frame->FrameID() & 1;
    if (Frame* old = mSlots[row][position]) old->Release();
    mSlots[row][position] = frame;
}

// ---- pending groups ----

cModuleSync2::Pending* cModuleSync2::FindPending(int frameID) {
    for (int i = 0; i < mPendingCount; ++i)
        if (mPending[i].frameID == frameID) return &mPending[i];
    for (int i = 0; i < mPendingCount; ++i) {
        if (mPending[i].frameID == 0) {
            mPending[i].frameID = frameID;
            return &mPending[i];
        }
    }
    return &mEmpty;
}

// The new group goes to the end of mPending, so the order is that of opening, not of ids.
bool cModuleSync2::OpenPending(int frameID) {
    if (mPendingCount >= kMaxPending) return false;
    int expected = 0;
    for (int i = 0; i < mCameraCount; ++i)
        if (Expects(mCameras[i], frameID) && Participates(mCameras[i])) ++expected;
    // A replayed group names how many frames it holds: a group that was
    // recorded short is complete with them, rather than waiting for frames
    // that never come and holding every later group back.
    if (mRequiredFrameCount > 0) expected = std::min(expected, mRequiredFrameCount);
    // Takes the lowest row no pending group owns: with rows 0 and 2 in use it is 1. Two groups
    // must not share a row, and kMaxPending must not exceed kRows, or the search would end outside
    // mSlots.
    int row = 0;
    for (; row < kRows; ++row) {
        bool used = false;
        for (int i = 0; i < mPendingCount; ++i) used = used || mPending[i].row == row;
        if (!used) break;
    }
    mPending[mPendingCount++] = Pending{true, frameID, expected, 0, row, 0};
    return true;
}

void cModuleSync2::StopWaitingForLeftCameras() {
    // A group opened before its cameras left the synchronisation (switched to
    // grayscale) would wait for their frames for ever, and every frame of a
    // camera outside it would join that group: the stream of groups would stop.
    for (int i = 0; i < mPendingCount; ++i) {
        int expected = 0;
        for (int c = 0; c < mCameraCount; ++c)
            if (Participates(mCameras[c]) && Expects(mCameras[c], mPending[i].frameID)) ++expected;
        // The count can only fall: 4 becomes 3 when one camera leaves, but a recount of 5 keeps it
        // at 4. That also preserves a count that mRequiredFrameCount had cut.
        mPending[i].expected = std::min(mPending[i].expected, expected);
    }
}

// Reads the pending groups, so it has to be called before the oldest is removed. The id is
// compared with the newest group, or else the oldest, that has more than one counted frame, so a
// single stray id is no reference. Against 500, id 600 passes and 601 is reported; id 0 is
// reported in any case.
void cModuleSync2::CheckFrameID(CameraLibrary::Camera* camera, int frameID) {
    if (!Participates(camera)) return;
    const Pending* reference = nullptr;
    if (mPendingCount > 0 && mPending[mPendingCount - 1].arrived > 1) {
        reference = &mPending[mPendingCount - 1];
    } else if (mPendingCount > 0 && mPending[0].arrived > 1) {
        reference = &mPending[0];
    }
    const bool farOff = reference && reference->frameID != 0 &&
                        std::abs(frameID - reference->frameID) > kOutOfBandDistance;
    if (farOff || frameID == 0)
        camera->HealthMonitor().Report(kHealthOutOfBandFrameID, 2.0, "Out Of Band FrameID");
}

// The group need not be complete: a missing expected frame is reported as dropped and the rest
// still goes out. The exception is a missing frame of an Ethernet sync device, which discards the
// whole group.
bool cModuleSync2::DeliverPending(Pending& pending) {
    if (!pending.inUse) return false;
    int32_t index;
    FrameGroup* group = StartGroup(index);
    if (!group) {
        // StartGroup has already reported to every camera; this report goes to the synchroniser's
        // own monitor. The frames are still in their slots, and DeliverAndRemoveOldest releases
        // them.
        Report(kHealthFrameGroupQueueOverflow, 1.0, "Frame Group Queue Overflow");
        return false;
    }
    bool failed = false;
    for (int position = 0; position < mCameraCount; ++position) {
        CameraLibrary::Camera* camera = mCameras[position];
        if (Frame* frame = mSlots[pending.row][position]) {
            mSlots[pending.row][position] = nullptr;
            group->AddFrame(mCameraIndices[position], frame);
        } else if (Expects(camera, pending.frameID) && Participates(camera)) {
            camera->HealthMonitor().Report(kHealthDroppedFrame, 1.0, "Dropped Frame");
            if (mHasSyncDevice && camera->IsEthernet() && camera->IsSyncDevice()) {
                camera->HealthMonitor().Report(kHealthMissingSyncTelemetry, 1.0,
                                               "Missing synchronization telemetry");
                // The loop goes on after a failure, so the remaining cameras still get their
                // dropped-frame reports.
                failed = true;
            }
        }
    }
    if (group->Count() == 0 || failed) {
        CountGroup(0);
        group->Release();
        return false;
    }
    SetGroupTimes(group);
    // Has to follow SetGroupTimes, whose mean time, offsets and spread it replaces when hardware
    // time is known, and precede PublishGroup, after which a consumer may read the group.
    ApplyTelemetryTime(group);
    mSyncState = kSyncHardware;
    PublishGroup(index);
    CountGroup(1);
    return true;
}

void cModuleSync2::DeliverAndRemoveOldest() {
    if (mPendingCount == 0) return;
    Pending& oldest = mPending[0];
    // The result is not needed: delivered or not, the entry goes, so a failing group cannot block
    // those behind it.
    DeliverPending(oldest);
    // Releases whatever delivery left in the row, over all positions, since the next group that
    // takes this row must find it empty. This comes before the shift because oldest refers to
    // mPending[0], which the shift overwrites.
    for (int position = 0; position < kMaxCameras; ++position) {
        if (Frame* frame = mSlots[oldest.row][position]) frame->Release();
        mSlots[oldest.row][position] = nullptr;
    }
    for (int i = 1; i < mPendingCount; ++i) mPending[i - 1] = mPending[i];
    --mPendingCount;
    mPending[mPendingCount] = Pending{};
}

void cModuleSync2::ApplyTelemetryTime(FrameGroup* group) {
    bool haveTelemetry = false;
    double telemetry = 0;
    for (int i = 0; i < group->Count(); ++i) {
        Frame* frame = group->GetFrame(i);
        if (frame->HasHardwareTimeStamp() && frame->IsHardwareTimeStampValid() &&
            frame->Camera() && frame->Camera()->IsSyncDevice()) {
            // Ticks divided by frequency give seconds: 5,000,000 ticks at 1,000,000 per second are
            // 5.0. If several frames qualify, the last one counts.
            telemetry = double(static_cast<uint64_t>(frame->HardwareTimeStamp())) /
                        double(frame->HardwareTimeStampFrequency());
            haveTelemetry = true;
        }
        frame->Release();
    }
    double groupTime;
    if (haveTelemetry) {
        mTelemetrySeen = true;
        // The offset ties the device's clock to the manager's. Telemetry 50.0 at manager time 80.0
        // gives 30.0, and a later group without telemetry at 81.5 is stamped 51.5.
        mTelemetryOffset = CameraManagerTimeStamp() - telemetry;
        groupTime = telemetry;
    } else if (mTelemetrySeen) {
        groupTime = CameraManagerTimeStamp() - mTelemetryOffset;
    } else {
        // No hardware time has been seen, so the arrival-based values of SetGroupTimes stand.
        return;
    }
    mFrameSpread = 0;
    group->SetTimeStamp(groupTime);
    for (int i = 0; i < group->Count(); ++i) {
        // All frames of the group now share one time, so their offsets become 0 and their own time
        // stamps are overwritten too.
        group->SetFrameTime(i, 0);
        Frame* frame = group->GetFrame(i);
        frame->SetTimeStamp(groupTime);
        frame->Release();
    }
}

// lateness is the number of newer groups already open when the frame came. The rate of mLateAny
// makes ReportPartial start the fallback and OnFrame end it; the other meters go into the
// diagnostic file.
void cModuleSync2::CountLateness(int lateness) {
    const double now = CameraManagerTimeStamp();
    mLateAny.AddCountAt(now, lateness > 0 ? 1 : 0);
    switch (lateness) {
        case 0:
            mLateByOne.AddCountAt(now, 0);
            mLateByTwo.AddCountAt(now, 0);
            mLateByThree.AddCountAt(now, 0);
            break;
        case 1:
            mLateByOne.AddCountAt(now, 1);
            break;
        case 2:
            mLateByTwo.AddCountAt(now, 1);
            break;
        case 3:
            mLateByOne.AddCountAt(now, 0);
            mLateByTwo.AddCountAt(now, 0);
            mLateByThree.AddCountAt(now, 1);
            break;
        default:
            mLateByOne.AddCountAt(now, 0);
            mLateByTwo.AddCountAt(now, 0);
            mLateByThree.AddCountAt(now, 0);
            break;
    }
}

void cModuleSync2::ReportPartial() {
    Report(kHealthPartialFrameGroup, 0.5, "Partial Frame Group Delivered");
    const float groups = mGroupRate.Rate();
    const float late = mLateAny.Rate();
    // More than one late frame per twenty groups starts the fallback: 6 late frames against 100
    // groups per second is 0.06. Testing groups first avoids dividing by zero.
    if (groups > 0 && late > 0 && late / groups > 0.05f && mDeliveryPolicy != kTimelyDelivery)
        mFallback = true;
    const double now = CameraManagerTimeStamp();
    // The history must be full as well, so a file always covers kHistorySize frames.
    if (now - mReportStart > kReportInterval && mHistoryCount == kHistorySize) {
        WriteDiagnosticFile();
        mReportStart = now;
    }
}

// ---- taking a frame ----

bool cModuleSync2::OnFrame(CameraLibrary::Camera* camera, Frame* frame) {
    Guard guard(mLock);
    // Recorded before any check, so corrupt frames and those of unlisted cameras show up in the
    // history too. The arrival time is copied here because ApplyTelemetryTime may later overwrite
    // the frame's time stamp.
    HistoryEntry& entry = mHistory[mHistoryWrite];
    entry.serial = camera->Serial();
    entry.frameType = frame->FrameType();
    entry.frameID = frame->FrameID();
    entry.arrivalTime = frame->TimeStamp();
    entry.cameraNumber = camera->HasCameraID() ? camera->CameraID() : camera->Serial();
    mHistoryWrite = (mHistoryWrite + 1) % kHistorySize;
    mHistoryCount = std::min(mHistoryCount + 1, kHistorySize);

    if (frame->IsCorrupt()) return true;
    frame->AddRef();
    const int position = PositionOf(camera);
    if (position < 0) {
        frame->Release();
        return true;
    }
    const int id = frame->FrameID();
    const bool participates = Participates(camera);

    Pending* group = FindPending(id);
    if (!group->inUse && participates) {
        // With no entry free, the oldest group leaves early to make room; otherwise OpenPending
        // would refuse and the frame would be lost.
        if (mPendingCount >= kMaxPending) {
            CheckFrameID(camera, id);
            ReportPartial();
            DeliverAndRemoveOldest();
            Report(kHealthSynchronizerQueueOverflow, 1.0, "Synchronizer Queue Overflow");
        }
        OpenPending(id);
        // Looked up again because the removal shifts the entries and the new group sits at the
        // end.
        group = FindPending(id);
    }
    if (!participates) {
        // A camera outside the synchronisation has no id to match, so its frame joins the newest
        // group. It opens a group of its own when none is pending.
        if (mPendingCount > 0) {
            StopWaitingForLeftCameras();
            group = &mPending[mPendingCount - 1];
        } else {
            OpenPending(id);
            group = FindPending(id);
        }
    }
    // This is the shared mEmpty, which must not be written to, so the frame is given back.
    if (!group->inUse) {
        frame->Release();
        return true;
    }

    // Counts by the same two conditions as expected in OpenPending; if they differed, a group
    // could look complete too early or never.
    if (participates && Expects(camera, id)) ++group->arrived;
    group->contentFlags |= frame->FrameType() == kFrameTypeUnsynchronised ? 1 : 2;
    if (Frame* old = mSlots[group->row][position]) old->Release();
    mSlots[group->row][position] = frame;

    int lateness = 0;
    // Only groups holding a frame of a synchronised type count as newer. If id 10 arrives while
    // such groups 11 and 12 are open, its lateness is 2.
    for (int i = 0; i < mPendingCount; ++i)
        if (mPending[i].frameID > id && (mPending[i].contentFlags & 2)) ++lateness;
    CountLateness(lateness);

    // Copied once, because another thread may change the policy while this frame is handled.
    const int policy = mDeliveryPolicy;
    if (policy == kTimelyDelivery || (policy == kAutomatic && !mFallback)) {
        if (frame->FrameType() != kFrameTypeUnsynchronised) {
            // Every group but the newest goes out now, complete or not. The arriving frame is
            // already in its slot, so it leaves with its group even when that is one of the older
            // ones.
            while (mPendingCount > 1) {
                CheckFrameID(camera, id);
                ReportPartial();
                DeliverAndRemoveOldest();
            }
        }
        if (mPendingCount > 0 &&
            mPending[mPendingCount - 1].arrived >= mPending[mPendingCount - 1].expected) {
            CheckFrameID(camera, id);
            DeliverAndRemoveOldest();
        }
    } else {
        // Here newer groups wait behind the oldest even when complete, which keeps the order. One
        // group at most leaves per frame in this branch, and the fallback ends once the rate of
        // late frames is 0.
        if (mPendingCount > 0 && mPending[0].arrived >= mPending[0].expected) {
            CheckFrameID(camera, id);
            DeliverAndRemoveOldest();
        }
        if (mLateAny.Rate() == 0.0f) mFallback = false;
    }
    if (mFallback && policy == kTimelyDelivery) mFallback = false;
    mRequiredFrameCount = 0;
    return true;
}

void cModuleSync2::DeliverNow(int frameID) {
    Guard guard(mLock);
    bool waiting = false;
    // Checked first, because the loop below would deliver every pending group if the id were not
    // among them. Full ids are compared here, not the low 8 bits.
    for (int i = 0; i < mPendingCount; ++i) waiting = waiting || mPending[i].frameID == frameID;
    if (!waiting) return;
    bool delivered = false;
    while (!delivered && mPendingCount > 0) {
        // Compared before the removal, which moves the next group to the front. With 7, 8 and 9
        // pending, DeliverNow(8) delivers 7 and 8 and leaves 9.
        delivered = mPending[0].frameID == frameID;
        DeliverAndRemoveOldest();
    }
}

// ---- history and diagnostics ----

int cModuleSync2::CopyHistory(HistoryEntry* out) const {
    // Copies oldest first. In a full ring the next write position holds the oldest entry; before
    // that the entries start at 0. out needs room for kHistorySize entries, and the caller holds
    // mLock.
    const int start = mHistoryCount == kHistorySize ? mHistoryWrite : 0;
    for (int i = 0; i < mHistoryCount; ++i) out[i] = mHistory[(start + i) % kHistorySize];
    return mHistoryCount;
}

void cModuleSync2::GetFrameHistory(std::vector<FrameHistoryEntry>& list) {
    Guard guard(mLock);
    HistoryEntry history[kHistorySize];
    const int count = CopyHistory(history);
    std::vector<FrameHistoryEntry> sorted(count);
    for (int i = 0; i < count; ++i)
        sorted[i] = {history[i].frameID, history[i].arrivalTime, double(history[i].frameID),
                     history[i].cameraNumber};
    // Descending by id, then by camera number; stable like the passes of a
    // bubble sort.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FrameHistoryEntry& a, const FrameHistoryEntry& b) {
                         if (a.frameID != b.frameID) return a.frameID > b.frameID;
                         return a.cameraNumber > b.cameraNumber;
                     });
    list.clear();
    if (sorted.empty()) return;
    const int highest = sorted.front().frameID;
    // Entries of the two highest ids are left out, as their frames may still be arriving: ids 12,
    // 12, 11, 10 list just 10. When all entries share one id, second stays equal to highest and
    // the list is empty.
    int second = highest;
    for (const FrameHistoryEntry& e : sorted) {
        if (e.frameID != highest) {
            second = e.frameID;
            break;
        }
    }
    // Times count from the first entry of the highest id, which is itself not listed, so frames
    // that arrived before it get negative values.
    const double origin = sorted.front().arrivalTime;
    for (FrameHistoryEntry e : sorted) {
        if (e.frameID == highest || e.frameID == second) continue;
        e.arrivalTime = (e.arrivalTime - origin) * 1000.0;
        list.push_back(e);
    }
}

void cModuleSync2::FrameDeliveryLog(std::vector<FrameDelivery>& list) {
    Guard guard(mLock);
    HistoryEntry history[kHistorySize];
    const int count = CopyHistory(history);
    list.clear();
    list.reserve(count);
    for (int i = count - 1; i >= 0; --i)
        list.push_back({history[i].frameID, history[i].arrivalTime * 1000.0, history[i].cameraNumber});
}

std::string cModuleSync2::DiagnosticFilePath() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    if (base.size() > kMaxPathStep) return {};
    // The application-data folder is made when missing; "Brevant" is not.
    std::string partial;
    size_t from = 0;
    // Makes each leading folder in turn: "/a/b" gives "/a", then "/a/b", after which find returns
    // npos and the loop ends. The result of mkdir is ignored because it also fails for a folder
    // that exists.
    while (from != std::string::npos) {
        const size_t slash = base.find('/', from + 1);
        partial = base.substr(0, slash);
        if (!partial.empty()) ::mkdir(partial.c_str(), 0755);
        from = slash;
    }
    std::string folder = base + "/Brevant";
    if (folder.size() > kMaxPathStep) return {};
    std::string file = folder + "/syncdebug.csv";
    if (file.size() > kMaxPathStep) return {};
    return file;
}

void cModuleSync2::WriteDiagnosticFile() {
    const std::string path = DiagnosticFilePath();
    if (path.empty()) return;
    std::FILE* file = std::fopen(path.c_str(), "w");
    // Opening fails when the last folder of the path does not exist, so without that folder no
    // file is written.
    if (!file) return;

    HistoryEntry history[kHistorySize];
    const int count = CopyHistory(history);
    HistoryEntry sorted[kHistorySize];
    std::copy(history, history + count, sorted);
    std::stable_sort(sorted, sorted + count, [](const HistoryEntry& a, const HistoryEntry& b) {
        // The camera number becomes a fraction of the id: camera 250 with id 12 sorts as 12.00025.
        // Camera numbers must stay below 1,000,000, or they would spill into the next id.
        return a.frameID + a.cameraNumber / 1000000.0 < b.frameID + b.cameraNumber / 1000000.0;
    });
    for (int i = 0; i < count; ++i) {
        // A blank line separates the ids. Times are relative to the first sorted entry, which
        // belongs to the lowest id.
        if (i == 0 || sorted[i].frameID != sorted[i - 1].frameID) std::fputs("\n", file);
        std::fprintf(file, "%d,%.3f,%d\n", sorted[i].frameID,
                     (sorted[i].arrivalTime - sorted[0].arrivalTime) * 1000.0,
                     sorted[i].cameraNumber);
    }
    char line[140];
    std::snprintf(line, sizeof(line),
                  "Partial Frame Group Delivered.  Incoming frame rate: %.2f  Out of order rate: "
                  "%.2f FPS,:,%.2f,%.2f,%.2f",
                  mGroupRate.Rate(), mLateAny.Rate(), mLateByOne.Rate(), mLateByTwo.Rate(),
                  mLateByThree.Rate());
    std::fputs("\n\n", file);
    std::fputs(line, file);
    std::fputs("\n\n", file);
    for (int i = 0; i < mCameraCount; ++i)
        std::fprintf(file, "Camera #%d, %s\n", mCameras[i]->CameraID(), mCameras[i]->Name());
    std::fputs("\n\nIncoming Frame History to Synchronizer\n", file);
    std::fputs("--------------------------------------\n", file);
    // This second table keeps the order of arrival, so frames that came out of order can be seen
    // against the sorted table above.
    for (int i = 0; i < count; ++i)
        std::fprintf(file, "TimeStamp,%.4f,Camera,%3d,Serial,%6d,FrameID,%10d,Frame Video Type,%d\n",
                     history[i].arrivalTime * 1000.0, history[i].cameraNumber, history[i].serial,
                     history[i].frameID, history[i].frameType);
    std::fclose(file);
}

}  // namespace CameraLibrary
