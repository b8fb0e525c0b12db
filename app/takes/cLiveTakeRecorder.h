#pragma once

// Fennick::cLiveTakeRecorder: stores the live markers of every recorded frame
// into the recording take's scene. Each marker number seen while recording
// becomes a numbered RealMarker node ("Marker", "<number>") with one position
// key per frame it was seen in; at the end every node gets the median of its
// sizes, and a node that this recording made and that holds fewer than two
// keys is removed again, as the trajectorizer does.
//
// Threads: Begin and End run on the thread that changes the mode, AddFrame on
// the thread that processes the live frame; the core serialises them with its
// live-frame lock.

#include "app/takes/cTrajectorizer.h"

#include <atomic>
#include <vector>

class cAppCore;
namespace MoCapCore {
class RealMarker;
class Take;
}  // namespace MoCapCore

namespace Fennick {

class cLiveTakeRecorder {
public:
    explicit cLiveTakeRecorder(cAppCore& core);
    cLiveTakeRecorder(const cLiveTakeRecorder&) = delete;
    cLiveTakeRecorder& operator=(const cLiveTakeRecorder&) = delete;

    // Starts recording into take (ending a recording still open first).
    void Begin(MoCapCore::Take* take);
    // The markers of one recorded frame become keys at frame of the take's
    // nodes. Markers without a number (ID value 0 or less) are left out.
    void AddFrame(int frame, const std::vector<MoCapCore::RealMarker*>& markers);
    // Finishes the nodes and returns the take recorded into (null when no
    // recording was open).
    MoCapCore::Take* End();
    bool IsRecording() const { return mTake.load() != nullptr; }
    // Also read without the live-frame lock (which take is being recorded).
    MoCapCore::Take* Take() const { return mTake.load(); }

private:
    cAppCore& mCore;
    cTrajectorizer mTrajectories;
    cTrajectorizer::TrajectoryMap mEntries;
    std::atomic<MoCapCore::Take*> mTake{nullptr};
};

}  // namespace Fennick
