#pragma once

// The core's two VRPN outputs of the rigid bodies' poses: the VRPN output,
// where every rigid body is a tracker named after it (port 3883 unless set),
// and the trackd output on port 4994, where every rigid body is a tracker
// named after its place in the rigid-body list and carries Euler angles in
// its quaternion slots. Each output is one server connection of our own
// (app/outputs/vrpn_Connection.h); the trackers belong to the rigid bodies
// (cStreamableTrackable). Rigid bodies of any other class send nothing.
//
// Threads: the frame operations run on the thread that delivers the frame;
// the enable and stop operations on the GUI thread. All of them hold the
// residual-marker listener's lock, which the frame thread holds while it
// solves and sends, so a connection never changes under a frame in progress
// and the rigid bodies are walked as the engine holds them. Each connection
// also services its clients on its own thread, frames or not (pings answered,
// new clients accepted while frames are paused); a frame's pass sends the
// reports at once.

#include <atomic>
#include <cstdint>
#include <memory>

class cAppCore;
class vrpn_Connection;

class cVrpnOutputs {
public:
    static constexpr int kDefaultVrpnPort = 3883;
    static constexpr int kTrackdPort = 4994;

    explicit cVrpnOutputs(cAppCore& core);
    // Closes both connections; the rigid bodies' trackers of them are made
    // again should the bodies outlive this object and meet a new connection.
    ~cVrpnOutputs();
    cVrpnOutputs(const cVrpnOutputs&) = delete;
    cVrpnOutputs& operator=(const cVrpnOutputs&) = delete;

    // Both outputs off and stopped, the VRPN port back to 3883.
    void Reset();

    // Stores the flag; on opens the connection on the port (closing one that
    // is open first, so that the port can be bound again), off stops it.
    void EnableVrpnStreaming(bool on, int port);
    // Opens a server connection named ":<port>" and stores the port; a port
    // that cannot be bound leaves no connection (the frames then do nothing).
    // Returns whether a connection is open.
    bool OpenVrpnConnection(int port);
    int VrpnPort() const { return mVrpnPort; }
    // Deletes every rigid body's VRPN tracker, then the connection.
    void StopVrpnStreaming();
    bool IsVrpnEnabled() const { return mVrpnEnabled.load(); }

    void EnableTrackdStreaming(bool on);
    bool OpenTrackdConnection();
    // Deletes every rigid body's trackd tracker (index -1), then the connection.
    void StopTrackdStreaming();
    bool IsTrackdEnabled() const { return mTrackdEnabled.load(); }

    // With a connection: every rigid body's pose in engine order, then one
    // pass of the connection's main loop. The right-handed-system setting is
    // the flip flag; VRPN reports carry the core's last frame time.
    void SendVrpnFrame();
    void SendTrackdFrame();

    // Null while the output has no connection.
    vrpn_Connection* VrpnConnection() const { return mVrpn.get(); }
    vrpn_Connection* TrackdConnection() const { return mTrackd.get(); }
    // The port the trackd output opens: 4994. Tests move it to a free port
    // (0: one picked when the connection is opened).
    int TrackdPort() const { return mTrackdPort; }
    void SetTrackdPort(int port) { mTrackdPort = port; }

private:
    bool Flip() const;

    cAppCore& mCore;
    std::atomic<bool> mVrpnEnabled{false};
    int mVrpnPort = kDefaultVrpnPort;
    std::unique_ptr<vrpn_Connection> mVrpn;  // guarded by the listener's lock
    std::atomic<bool> mTrackdEnabled{false};
    int mTrackdPort = kTrackdPort;
    std::unique_ptr<vrpn_Connection> mTrackd;  // guarded by the listener's lock
};
