#pragma once

#include "camera/modules/cModuleSync.h"

#include <string>

// The second frame synchroniser: groups strictly by the full frame id. Each
// id that frames arrive for gets a pending group with a slot row (at most
// four pending), and groups are delivered by the delivery policy: 0 "Timely
// Delivery" (a newer id flushes older groups), 1 "Automatic" (timely until
// too many frames arrive late, then complete), 2 "Complete Delivery" (the
// oldest group only when complete, or when the pending list overflows).
// Hardware time stamps of a sync device carry the group time; dropped frames,
// out-of-band ids and partial groups go to the health monitors; partial
// deliveries write "syncdebug.csv" at most every 5 s.
//
// Threads and locks as cModuleSync; the diagnostic file is written inside the
// camera-list lock.

namespace CameraLibrary {

class cModuleSync2 : public cModuleSync {
public:
    static constexpr int kMaxPending = 4;
    static constexpr int kHistorySize = 200;
    static constexpr int kFrameTypeUnsynchronised = 99;

    enum Policy { kTimelyDelivery = 0, kAutomatic = 1, kCompleteDelivery = 2 };

    struct HistoryEntry {
        int serial = 0;
        int frameType = 0;
        int frameID = 0;
        double arrivalTime = 0;
        int cameraNumber = 0;
    };

    cModuleSync2();
    ~cModuleSync2() override;

    bool OnFrame(CameraLibrary::Camera* camera, Frame* frame) override;
    int SlotCount() override { return kMaxPending; }
    void GetFrameHistory(std::vector<FrameHistoryEntry>& list) override;
    // The last kHistorySize frames offered, the newest first.
    void FrameDeliveryLog(std::vector<FrameDelivery>& list) override;
    // Stores into row 0 or 1 by the frame id's lowest bit.
    void StoreFrame(int position, Frame* frame) override;
    void DeliverNow(int frameID) override;

    int PendingCount();
    bool FallbackActive();
    // Where the diagnostic file goes: "Brevant/syncdebug.csv" in
    // $XDG_DATA_HOME (default ~/.local/share); empty when no path fits.
    static std::string DiagnosticFilePath();

private:
    struct Pending {
        bool inUse = false;
        int frameID = 0;
        int expected = 0;
        int arrived = 0;
        int row = 0;
        int contentFlags = 0;  // bit 0: a frame of type 99; bit 1: any other type
    };

    Pending* FindPending(int frameID);
    // Lowers each pending group's expected frames to those of the cameras
    // that still take part in the synchronisation and expect its id.
    void StopWaitingForLeftCameras();
    bool OpenPending(int frameID);
    void CheckFrameID(CameraLibrary::Camera* camera, int frameID);
    bool DeliverPending(Pending& pending);
    void DeliverAndRemoveOldest();
    void ReportPartial();
    void ApplyTelemetryTime(FrameGroup* group);
    void CountLateness(int lateness);
    void WriteDiagnosticFile();
    // The history, oldest first.
    int CopyHistory(HistoryEntry* out) const;

    Pending mPending[kMaxPending];
    int mPendingCount = 0;
    Pending mEmpty;  // never in use
    HistoryEntry mHistory[kHistorySize];
    int mHistoryWrite = 0;
    int mHistoryCount = 0;
    Core::cRateMeter mLateAny;
    Core::cRateMeter mLateByOne;
    Core::cRateMeter mLateByTwo;
    Core::cRateMeter mLateByThree;
    bool mFallback = false;
    double mReportStart = 0;  // camera-manager time the report timer started
};

}  // namespace CameraLibrary
