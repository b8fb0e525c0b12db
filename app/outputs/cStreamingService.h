#pragma once

// The core's use of the streaming server: the streaming settings, one server
// (multicast or unicast) made and remade as they change, the answers to client
// requests, and once per delivered frame the frame of motion-capture data
// filled from the rigid bodies, skeletons and markers of that frame.
//
// Threads: the setters run on the GUI thread; OnStreamingRequest on the
// server's listener thread; StreamFrameOfMocapData on the thread that delivers
// the frame (inside the residual-marker listener's lock). The settings are
// guarded by mSettingsMutex, held only to copy or change them: a frame is
// filled from one copy, so it never sees half of a change. The server pointer is
// guarded by mServerMutex, held while a frame is sent and while the pointer
// changes; a server is stopped only after it has left the pointer, so a stop
// never waits for its listener while a frame thread waits for the mutex.
//
// Locks read: the rigid bodies under the residual-marker listener's lock, the
// skeletons under the skeleton solver's lock and each skeleton's own lock.
// The request handler takes these one after the other, never one inside the
// other.

#include "streaming/StreamingPackets.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class cAppCore;
class PelmarkServer;
namespace SkeletonSolver {
class CSkeletonSolver;
}

// The streaming settings (defaults as the constructor and a reset set them).
struct cStreamingSettings {
    bool streamingEnabled = false;        // a server runs and frames are streamed
    bool streamRigidBodies = true;        // rigid bodies (and skeletons) are filled in
    bool streamMarkerSets = true;
    bool streamLabeledMarkers = true;
    bool streamUnlabeledMarkers = true;
    bool streamSkeletons = true;          // only while streamRigidBodies is set
    bool streamLocalBoneCoordinates = false;
    bool streamSkeletonsAsRigidBodies = false;
    float boneScale = 1.0f;
    bool multicast = true;                // connection type 0, else unicast (1)
    int commandPort = 1510;
    int dataPort = 1511;
    std::uint32_t streamingInterface = 0;  // IPv4, network order; 0: the first local address
    std::uint32_t multicastAddress = 0;    // IPv4, network order; "239.255.42.99"
};

class cStreamingService {
public:
    static constexpr int kMaxUnlabeledMarkers = 256;
    static constexpr int kMaxSkeletonMarkers = 100;
    static constexpr int kMaxLocalAddresses = 10;
    static constexpr const char* kDefaultMulticastAddress = "239.255.42.99";

    explicit cStreamingService(cAppCore& core);
    // Stops the server.
    ~cStreamingService();
    cStreamingService(const cStreamingService&) = delete;
    cStreamingService& operator=(const cStreamingService&) = delete;

    // The skeletons streamed and described; null streams none. Set before
    // frames flow.
    void SetSkeletonSolver(SkeletonSolver::CSkeletonSolver* solver) { mSkeletons = solver; }

    // Settings back to their defaults, server stopped, client not seen.
    void Reset();

    // ---- settings (GUI thread) ----
    // On starts the server, off stops it; then the skeleton solver computes
    // skeleton marker positions exactly while streaming with marker sets.
    // Throws std::runtime_error with the start failure's text; streaming is
    // then off and no server is left.
    void SetStreamingEnabled(bool on, int a = 0, int b = 0);
    void SetStreamedDataTypes(bool markers, bool rigidBodies);
    // Keeps the address only when it is one of LocalAddress(); otherwise 0.
    // Restarts a running server when the kept value changed. Throws as
    // SetStreamingEnabled.
    void SetStreamingInterface(std::uint32_t address);
    // Each restarts a running server when the value changed. Throw as
    // SetStreamingEnabled.
    void SetStreamingMulticast(bool on);
    void SetStreamingCommandPort(int port);
    void SetStreamingDataPort(int port);
    // The group of the multicast server; a running server takes it for its
    // next sends. False, nothing changed, for an address that is not a
    // multicast group (224.0.0.0/4).
    bool SetMulticastAddress(std::uint32_t address);
    // The flags and the bone scale without setters of their own.
    void SetStreamSkeletons(bool on);
    void SetStreamLocalBoneCoordinates(bool on);
    void SetStreamSkeletonsAsRigidBodies(bool on);
    void SetBoneScale(float scale);
    // A copy, taken under the settings lock.
    cStreamingSettings Settings() const;
    bool IsStreamingEnabled() const;

    // Makes the server when there is none and starts it. Throws
    // std::runtime_error("Unable to detect local network.  Exiting") or
    // ("Error initializing server.  See log for details.  Exiting"); the server
    // is then stopped and deleted.
    void StartStreamingServer();
    void StopStreamingServer();
    bool HasServer();
    // This computer's IPv4 addresses (at most 9) followed by 127.0.0.1, looked
    // up on first use; 0 out of range.
    int LocalAddressCount();
    std::uint32_t LocalAddress(int index);
    // Set by the first ping; never cleared but by Reset.
    bool ClientDetected() const { return mClientDetected.load(); }

    static int IPAddressToString(std::uint32_t address, char* text);
    // -1 (address untouched) for a text that is not a dotted IPv4 address.
    static int StringToIPAddress(const char* text, std::uint32_t* address);

    // The request handler (server's listener thread); user data is the
    // service. Returns 1 when handled, 0 for an unknown message.
    static int OnStreamingRequest(sPacket* request, sPacket* reply, void* userData);

    // Fills and sends one frame. Throws std::runtime_error("Failed to stream")
    // when no server exists.
    void StreamFrameOfMocapData();

    // Fills the model descriptions (at most 200 entries; the allocations are
    // owned by the returned holder). Exposed for the handler and the tests.
    struct DescriptionSet;
    struct DescriptionSetDeleter {
        void operator()(DescriptionSet* set) const;
    };
    using DescriptionSetPtr = std::unique_ptr<DescriptionSet, DescriptionSetDeleter>;
    DescriptionSetPtr BuildDataDescriptions();
    static const sDataDescriptions& Descriptions(const DescriptionSet& set);

    // Fills frame (zeroed by the caller) from the current frame; the arrays it
    // points to are owned by the returned holder. Counts never pass the
    // record's limits.
    // (The holder's destruction is the release of a filled frame's arrays.)
    struct FrameArrays;
    struct FrameArraysDeleter {
        void operator()(FrameArrays* arrays) const;
    };
    using FrameArraysPtr = std::unique_ptr<FrameArrays, FrameArraysDeleter>;
    FrameArraysPtr FillFrameOfMocapData(sFrameOfMocapData& frame);

private:
    int HandleRequest(sPacket* request, sPacket* reply);
    void RestartServer();
    void LookUpLocalAddresses();
    void TellSkeletonSolver();
    // Applies change to the settings under their lock.
    template <typename Change>
    void ChangeSettings(Change change);
    bool Flip() const;

    cAppCore& mCore;
    SkeletonSolver::CSkeletonSolver* mSkeletons = nullptr;
    // GUI thread writes; the frame and listener threads read copies.
    mutable std::mutex mSettingsMutex;
    cStreamingSettings mSettings;  // guarded by mSettingsMutex
    std::mutex mServerMutex;
    std::unique_ptr<PelmarkServer> mServer;  // guarded by mServerMutex
    std::atomic<bool> mClientDetected{false};
    std::uint32_t mLocalAddresses[kMaxLocalAddresses] = {};
    int mLocalAddressCount = 0;
    bool mLocalAddressesKnown = false;
};
