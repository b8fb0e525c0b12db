/*
 * Sends the poses of the streamable rigid bodies over two independent server connections, one per
 * output. Opening replaces a connection, stopping deletes the bodies' trackers and then the
 * connection, and a send walks the bodies and ends with one main-loop pass. All three hold the
 * residual-marker listener's lock, and opening takes it a second time through the stop it calls,
 * so that lock must be re-entrant. The enabled flags only record what was asked for; a send goes
 * by whether a connection exists.
 */
#include "app/outputs/cVrpnOutputs.h"

#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/outputs/cStreamableTrackable.h"
#include "app/outputs/vrpn_Connection.h"
#include "reconstruction/cTrackableEngine.h"

#include <cstdio>

namespace {

// Holds the residual-marker listener's lock for a scope.
class ListenerLock {
public:
    explicit ListenerLock(cAppCore& core) : mListener(*core.ResidualMarkerListener()) { mListener.Lock(); }
    ~ListenerLock() { mListener.Unlock(); }
    ListenerLock(const ListenerLock&) = delete;
    ListenerLock& operator=(const ListenerLock&) = delete;

private:
    cSkeletonResidualMarkerListener& mListener;
};

// The longest int with its colon and terminator takes 13 characters, so the name fits the buffer.
std::unique_ptr<vrpn_Connection> OpenServer(int port) {
    char name[16];
    std::snprintf(name, sizeof(name), ":%d", port);
    return std::unique_ptr<vrpn_Connection>(vrpn_create_server_connection(name, port));
}

// Calls fn(body, index) for every rigid body of the application's class, in
// engine order.
template <typename Fn>
void ForEachStreamable(cTrackableEngine& engine, Fn&& fn) {
    for (int i = 0; i < engine.TrackableCount(); ++i) {
        if (auto* body = dynamic_cast<cStreamableTrackable*>(engine.Trackable(i))) fn(*body, i);
    }
}

}  // namespace

cVrpnOutputs::cVrpnOutputs(cAppCore& core) : mCore(core) {}

// Defined here because unique_ptr needs the complete vrpn_Connection to delete it.
cVrpnOutputs::~cVrpnOutputs() = default;

bool cVrpnOutputs::Flip() const { return mCore.ApplicationSettings().RightHandedSystem != 0; }

void cVrpnOutputs::Reset() {
    mVrpnEnabled = false;
    StopVrpnStreaming();
    mTrackdEnabled = false;
    StopTrackdStreaming();
    // mTrackdPort is left alone, so a port given to SetTrackdPort outlives a reset.
    mVrpnPort = kDefaultVrpnPort;
}

void cVrpnOutputs::EnableVrpnStreaming(bool on, int port) {
    mVrpnEnabled = on;
    if (on) {
        OpenVrpnConnection(port);
    } else {
        StopVrpnStreaming();
    }
}

bool cVrpnOutputs::OpenVrpnConnection(int port) {
    ListenerLock lock(mCore);
    StopVrpnStreaming();
    mVrpnPort = port;
    mVrpn = OpenServer(port);
    return mVrpn != nullptr;
}

void cVrpnOutputs::StopVrpnStreaming() {
    ListenerLock lock(mCore);
    ForEachStreamable(*mCore.TrackableEngine(), [](cStreamableTrackable& body, int) { body.DeleteVrpnTracker(); });
    mVrpn.reset();
}

void cVrpnOutputs::EnableTrackdStreaming(bool on) {
    mTrackdEnabled = on;
    if (on) {
        OpenTrackdConnection();
    } else {
        StopTrackdStreaming();
    }
}

bool cVrpnOutputs::OpenTrackdConnection() {
    ListenerLock lock(mCore);
    StopTrackdStreaming();
    mTrackd = OpenServer(mTrackdPort);
    return mTrackd != nullptr;
}

void cVrpnOutputs::StopTrackdStreaming() {
    ListenerLock lock(mCore);
    ForEachStreamable(*mCore.TrackableEngine(), [](cStreamableTrackable& body, int) { body.DeleteTrackdTracker(); });
    mTrackd.reset();
}

void cVrpnOutputs::SendVrpnFrame() {
    ListenerLock lock(mCore);
    // Tested under the lock, since the GUI thread may close or replace the connection between two
    // frames.
    if (!mVrpn) return;
    const bool flip = Flip();
    const double time = mCore.LastFrameTime();
    ForEachStreamable(*mCore.TrackableEngine(), [&](cStreamableTrackable& body, int) {
        body.SendVrpnPose(mVrpn.get(), flip, time);
    });
    mVrpn->mainloop();
}

void cVrpnOutputs::SendTrackdFrame() {
    ListenerLock lock(mCore);
    if (!mTrackd) return;
    const bool flip = Flip();
    // The index also counts trackables that are skipped: if the first one is of another class, the
    // second is sent with index 1.
    ForEachStreamable(*mCore.TrackableEngine(), [&](cStreamableTrackable& body, int index) {
        body.SendTrackdPose(mTrackd.get(), index, flip);
    });
    mTrackd->mainloop();
}
