/*
 * Streams motion-capture data to network clients through a PelmarkServer. Changed settings start,
 * stop or restart the server, its request callback answers pings, queries and description
 * requests, and each frame call gathers markers, rigid bodies and skeletons into one packet.
 * Descriptions and frames hold raw pointers into a DescriptionSet or FrameArrays, which must live
 * until the packet is written. One mutex guards the settings, another the server pointer, which is
 * moved out while the server starts or stops. A setter has to store its value before restarting,
 * because the start reads the settings afresh.
 */
#include "app/outputs/cStreamingService.h"

#include "app/outputs/OutputPose.h"
#include "app/core/StatusEventManager.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UID.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CFinger.h"
#include "skeleton/CSkeletonSolver.h"
#include "streaming/PelmarkHelper.h"
#include "streaming/PelmarkServer.h"
#include "core/cRefusal.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr char kNoLocalNetwork[] = "Unable to detect local network.  Exiting";
constexpr char kInitializeFailed[] = "Error initializing server.  See log for details.  Exiting";
constexpr char kFailedToStream[] = "Failed to stream";
constexpr std::uint32_t kLoopback = 0x0100007Fu;  // 127.0.0.1 in network order
// The tip markers are added to a skeleton's marker names in this order.
constexpr int kFingerTipBones[10] = {24, 27, 30, 33, 36, 39, 42, 45, 48, 51};

// Holds an object's Lock/Unlock for a scope.
template <typename T>
class LockedScope {
public:
    explicit LockedScope(T& object) : mObject(object) { mObject.Lock(); }
    ~LockedScope() { mObject.Unlock(); }
    // A copy would unlock the object a second time when it is destroyed.
    LockedScope(const LockedScope&) = delete;
    LockedScope& operator=(const LockedScope&) = delete;

private:
    T& mObject;
};

// Takes the address in network order; ntohl brings the first octet to the top. The upper four bits
// are 0xE for first octets 224 to 239: 239 is 0xEF and passes, 192 is 0xC0 and does not.
bool IsMulticastGroup(std::uint32_t address) { return (ntohl(address) >> 28) == 0xE; }

// The reference to an array lets sizeof see the whole buffer. A longer name is cut to kMaxNameSize
// - 1 characters plus the NUL, and a null text gives an empty name.
void CopyName(char (&target)[kMaxNameSize], const char* text) {
    std::snprintf(target, sizeof(target), "%s", text != nullptr ? text : "");
}

// One byte for each field, hours on top: 01:02:03:04 becomes 0x01020304. A field above 255 would
// run into its neighbour.
std::uint32_t PackTimecode(const CameraLibrary::Timecode& timecode) {
    return (std::uint32_t(timecode.hours) << 24) | (std::uint32_t(timecode.minutes) << 16) |
           (std::uint32_t(timecode.seconds) << 8) | std::uint32_t(timecode.frames);
}

// What the descriptions need of a rigid body, copied under the listener's lock.
struct RigidBodyInfo {
    std::string name;
    int id = 0;
    int markerCount = 0;
};

struct BoneInfo {
    std::string name;
    int id = 0;
    // The parent's typeId, or 0 for a bone without a parent.
    int parentId = 0;
    float offset[3] = {};
};

// What the descriptions need of an active skeleton, copied under its locks.
struct SkeletonInfo {
    std::string name;
    int id = 0;
    std::vector<BoneInfo> bones;
    std::vector<std::string> markerNames;
};

}  // namespace

// The allocations behind one sDataDescriptions.
struct cStreamingService::DescriptionSet {
    sDataDescriptions descriptions{};
    // Each record, text and name array has a heap block of its own, so the raw pointers in
    // descriptions stay valid while these vectors grow. They dangle as soon as the set is
    // destroyed.
    std::vector<std::unique_ptr<sStreamMarkerSetDescription>> markerSets;
    std::vector<std::unique_ptr<sStreamRigidBodyDescription>> rigidBodies;
    std::vector<std::unique_ptr<sStreamSkeletonDescription>> skeletons;
    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<std::unique_ptr<char*[]>> nameArrays;

    // Once the table is full the Add methods drop what they are given without a message, so the
    // order of the calls decides what a crowded scene loses. BuildDataDescriptions adds the rigid
    // bodies first and the "all" set last.
    bool Full() const { return descriptions.descriptionCount >= kMaxDescriptions; }

    void AddRigidBody(const RigidBodyInfo& body) {
        if (Full()) return;
        auto record = std::make_unique<sStreamRigidBodyDescription>();
        CopyName(record->name, body.name.c_str());
        record->id = body.id;
        record->parentId = -1;
        record->offsetX = record->offsetY = record->offsetZ = 0.0f;
        sDataDescription& entry = descriptions.descriptions[descriptions.descriptionCount++];
        entry.type = kDescriptionRigidBody;
        entry.data.rigidBody = record.get();
        rigidBodies.push_back(std::move(record));
    }

    void AddSkeleton(const SkeletonInfo& skeleton) {
        if (Full()) return;
        auto record = std::make_unique<sStreamSkeletonDescription>();
        CopyName(record->name, skeleton.name.c_str());
        record->id = skeleton.id;
        // The record has a fixed array of kMaxSkeletonRigidBodies; bones beyond it are not
        // described.
        record->rigidBodyCount =
            std::min(static_cast<int>(skeleton.bones.size()), kMaxSkeletonRigidBodies);
        for (int b = 0; b < record->rigidBodyCount; ++b) {
            const BoneInfo& bone = skeleton.bones[b];
            sStreamRigidBodyDescription& out = record->rigidBodies[b];
            CopyName(out.name, bone.name.c_str());
            out.id = bone.id;
            out.parentId = bone.parentId;
            out.offsetX = bone.offset[0];
            out.offsetY = bone.offset[1];
            out.offsetZ = bone.offset[2];
        }
        sDataDescription& entry = descriptions.descriptions[descriptions.descriptionCount++];
        entry.type = kDescriptionSkeleton;
        entry.data.skeleton = record.get();
        skeletons.push_back(std::move(record));
    }

    void AddMarkerSet(const std::string& name, const std::vector<std::string>& markerNames) {
        if (Full()) return;
        auto record = std::make_unique<sStreamMarkerSetDescription>();
        CopyName(record->name, name.c_str());
        record->markerCount = static_cast<int>(markerNames.size());
        // The extra element stays null, because make_unique clears the array. It ends the list,
        // and a set without names still gets a non-null array.
        auto array = std::make_unique<char*[]>(markerNames.size() + 1);
        for (std::size_t i = 0; i < markerNames.size(); ++i) {
            auto text = std::make_unique<char[]>(markerNames[i].size() + 1);
            std::memcpy(text.get(), markerNames[i].c_str(), markerNames[i].size() + 1);
            // The pointer is taken before the move. Moving a unique_ptr leaves its block where it
            // is, so the stored address stays good.
            array[i] = text.get();
            texts.push_back(std::move(text));
        }
        record->markerNames = array.get();
        nameArrays.push_back(std::move(array));
        sDataDescription& entry = descriptions.descriptions[descriptions.descriptionCount++];
        entry.type = kDescriptionMarkerSet;
        entry.data.markerSet = record.get();
        markerSets.push_back(std::move(record));
    }
};

// The arrays that one filled sFrameOfMocapData points to; freed together.
struct cStreamingService::FrameArrays {
    std::vector<std::unique_ptr<MarkerData[]>> positions;
    std::vector<std::unique_ptr<int[]>> ids;
    std::vector<std::unique_ptr<float[]>> sizes;
    std::vector<std::unique_ptr<sStreamRigidBody[]>> bodies;

    // Each call adds a separate block, so pointers handed out earlier stay valid. The blocks start
    // zeroed, which FillFrameOfMocapData relies on for untracked bodies, and a count of 0 still
    // yields a usable pointer because at least one element is allocated. Ids, Sizes and Bodies
    // follow the same rule.
    MarkerData* Positions(int count) {
        positions.push_back(std::make_unique<MarkerData[]>(std::max(count, 1)));
        return positions.back().get();
    }
    int* Ids(int count) {
        ids.push_back(std::make_unique<int[]>(std::max(count, 1)));
        return ids.back().get();
    }
    float* Sizes(int count) {
        sizes.push_back(std::make_unique<float[]>(std::max(count, 1)));
        return sizes.back().get();
    }
    sStreamRigidBody* Bodies(int count) {
        bodies.push_back(std::make_unique<sStreamRigidBody[]>(std::max(count, 1)));
        return bodies.back().get();
    }
};

// The two structs are complete only here, so their deletion has to be compiled here as well.
void cStreamingService::DescriptionSetDeleter::operator()(DescriptionSet* set) const { delete set; }
void cStreamingService::FrameArraysDeleter::operator()(FrameArrays* arrays) const { delete arrays; }

cStreamingService::cStreamingService(cAppCore& core) : mCore(core) { Reset(); }

// The server holds this object as its callback data, so it must be stopped before the members go.
cStreamingService::~cStreamingService() { StopStreamingServer(); }

// Also run by the constructor, where there is no server yet and the stop does nothing. The
// multicast address is the one default that is filled in here, converted from text to network
// order.
void cStreamingService::Reset() {
    StopStreamingServer();
    cStreamingSettings defaults;
    defaults.multicastAddress = inet_addr(kDefaultMulticastAddress);
    {
        std::lock_guard<std::mutex> guard(mSettingsMutex);
        mSettings = defaults;
    }
    mClientDetected = false;
}

// Hands out a copy, so a caller works with one consistent set of values and holds no lock while
// doing so.
cStreamingSettings cStreamingService::Settings() const {
    std::lock_guard<std::mutex> guard(mSettingsMutex);
    return mSettings;
}

bool cStreamingService::IsStreamingEnabled() const {
    std::lock_guard<std::mutex> guard(mSettingsMutex);
    return mSettings.streamingEnabled;
}

// Runs change with mSettingsMutex held. Since std::mutex is not recursive, change must not call
// Settings() or another setter; work that follows from a new value, such as a restart, belongs
// after this call.
template <typename Change>
void cStreamingService::ChangeSettings(Change change) {
    std::lock_guard<std::mutex> guard(mSettingsMutex);
    change(mSettings);
}

// Like the three setters below it, this needs no restart: the next frame takes a fresh copy of the
// settings.
void cStreamingService::SetStreamSkeletons(bool on) {
    ChangeSettings([on](cStreamingSettings& s) { s.streamSkeletons = on; });
}

void cStreamingService::SetStreamLocalBoneCoordinates(bool on) {
    ChangeSettings([on](cStreamingSettings& s) { s.streamLocalBoneCoordinates = on; });
}

void cStreamingService::SetStreamSkeletonsAsRigidBodies(bool on) {
    ChangeSettings([on](cStreamingSettings& s) { s.streamSkeletonsAsRigidBodies = on; });
}

void cStreamingService::SetBoneScale(float scale) {
    ChangeSettings([scale](cStreamingSettings& s) { s.boneScale = scale; });
}

bool cStreamingService::Flip() const {
    return const_cast<cAppCore&>(mCore).ApplicationSettings().RightHandedSystem != 0;
}

// ---- settings ----

void cStreamingService::TellSkeletonSolver() {
    // The solver computes skeleton markers for streaming when both flags are on. Code that changes
    // either flag has to call this afterwards, or the solver goes on with the old answer.
    const cStreamingSettings settings = Settings();
    if (mSkeletons != nullptr)
        mSkeletons->SetComputeSkeletonMarkers(settings.streamingEnabled && settings.streamMarkerSets);
}

// The flag changes before the server does. When switching off, SendLiveOutputs thus stops
// beginning new frames before the server is taken down. A failed start is undone and then passed
// on to the caller.
void cStreamingService::SetStreamingEnabled(bool on, int, int) {
    ChangeSettings([on](cStreamingSettings& s) { s.streamingEnabled = on; });
    if (on) {
        try {
            StartStreamingServer();
        } catch (...) {
            // Streaming stays off: frames must not be packed for a server
            // that does not run.
            ChangeSettings([](cStreamingSettings& s) { s.streamingEnabled = false; });
            TellSkeletonSolver();
            throw;
        }
    } else {
        StopStreamingServer();
    }
    TellSkeletonSolver();
}

void cStreamingService::SetStreamedDataTypes(bool markers, bool rigidBodies) {
    // The four flags change in one locked step, so no frame is built from a mixture of old and new
    // values.
    ChangeSettings([markers, rigidBodies](cStreamingSettings& s) {
        s.streamMarkerSets = s.streamLabeledMarkers = s.streamUnlabeledMarkers = markers;
        s.streamRigidBodies = rigidBodies;
    });
    TellSkeletonSolver();
}

void cStreamingService::RestartServer() {
    // Without a server there is nothing to restart; the changed settings wait for the next start.
    if (!HasServer()) return;
    // Stopping empties mServer, so the start below constructs a new PelmarkServer. That is needed
    // for a change between multicast and unicast, which is a constructor argument. A failed start
    // turns streaming off, as in SetStreamingEnabled.
    StopStreamingServer();
    try {
        StartStreamingServer();
    } catch (...) {
        ChangeSettings([](cStreamingSettings& s) { s.streamingEnabled = false; });
        TellSkeletonSolver();
        throw;
    }
}

// Accepts an address only if it is in the list of local ones. Anything else is stored as 0, which
// makes StartStreamingServer use the first address it finds.
void cStreamingService::SetStreamingInterface(std::uint32_t address) {
    LookUpLocalAddresses();
    std::uint32_t kept = 0;
    for (int i = 0; i < mLocalAddressCount; ++i) {
        if (mLocalAddresses[i] == address) kept = address;
    }
    bool changed = false;
    ChangeSettings([kept, &changed](cStreamingSettings& s) {
        changed = kept != s.streamingInterface;
        s.streamingInterface = kept;
    });
    // Done after the new interface is stored, because opening the trigger socket reads it from
    // Settings(). It happens even when the interface is unchanged, so this call also replaces the
    // socket.
    mCore.OpenRemoteTriggerSocket();
    if (changed) RestartServer();
}

void cStreamingService::SetStreamingMulticast(bool on) {
    bool changed = false;
    ChangeSettings([on, &changed](cStreamingSettings& s) {
        changed = on != s.multicast;
        s.multicast = on;
    });
    if (!changed) return;
    RestartServer();
}

void cStreamingService::SetStreamingCommandPort(int port) {
    bool changed = false;
    ChangeSettings([port, &changed](cStreamingSettings& s) {
        changed = port != s.commandPort;
        s.commandPort = port;
    });
    if (!changed) return;
    // The trigger socket is bound to the command port + 2, so it moves along: port 2000 puts it on
    // 2002. The data port has no such dependant, and its setter restarts the server alone.
    mCore.OpenRemoteTriggerSocket();
    RestartServer();
}

void cStreamingService::SetStreamingDataPort(int port) {
    bool changed = false;
    ChangeSettings([port, &changed](cStreamingSettings& s) {
        changed = port != s.dataPort;
        s.dataPort = port;
    });
    if (!changed) return;
    RestartServer();
}

// Returns false only for an address outside the multicast range; one that is already set counts as
// success.
bool cStreamingService::SetMulticastAddress(std::uint32_t address) {
    if (!IsMulticastGroup(address)) return false;
    bool changed = false;
    ChangeSettings([address, &changed](cStreamingSettings& s) {
        changed = address != s.multicastAddress;
        s.multicastAddress = address;
    });
    if (!changed) return true;
    char text[32];
    IPAddressToString(address, text);
    std::lock_guard<std::mutex> guard(mServerMutex);
    // A running server is given the new group directly, without a restart. If none is running,
    // StartStreamingServer passes on the stored address later.
    if (mServer) mServer->SetMulticastAddress(text);
    return true;
}

// ---- server ----

bool cStreamingService::HasServer() {
    // The answer can be out of date as soon as the mutex is released, which is why
    // StreamFrameOfMocapData tests the pointer again before it sends.
    std::lock_guard<std::mutex> guard(mServerMutex);
    return mServer != nullptr;
}

void cStreamingService::StartStreamingServer() {
    std::unique_ptr<PelmarkServer> server;
    {
        // Out of the pointer while it is (re)started: Initialize may wait for
        // the server's listener, which must never wait for this mutex.
        std::lock_guard<std::mutex> guard(mServerMutex);
        server = std::move(mServer);
    }
    const cStreamingSettings settings = Settings();
    // A server that already exists is initialised again instead of replaced and keeps the
    // connection type it was constructed with.
    if (!server) server = std::make_unique<PelmarkServer>(settings.multicast ? 0 : 1);
    char group[32];
    IPAddressToString(settings.multicastAddress, group);
    server->SetMulticastAddress(group);
    // Registered before Initialize, so that the first request already finds its handler.
    server->SetMessageResponseCallback(&cStreamingService::OnStreamingRequest, this);

    std::uint32_t interfaceAddress = settings.streamingInterface;
    // 0 means that no interface was chosen; the first local address then serves, and finding none
    // refuses the start.
    if (interfaceAddress == 0) {
        unsigned long found[kMaxLocalAddresses] = {};
        const int count = PelmarkServer::GetLocalIPAddresses(found, kMaxLocalAddresses);
        if (count <= 0) {
            server->Uninitialize();
            throw Core::cRefusal(kNoLocalNetwork);
        }
        interfaceAddress = static_cast<std::uint32_t>(found[0]);
    }
    char text[32];
    IPAddressToString(interfaceAddress, text);
    std::printf("Starting Pelmark server [IP:%s]...\n", text);
    if (server->Initialize(text, static_cast<unsigned short>(settings.commandPort),
                           static_cast<unsigned short>(settings.dataPort)) != 0) {
        // On this path, as on the one above, the local pointer still owns the server and destroys
        // it during the throw. mServer stays null, and HasServer then reports no server.
        server->Uninitialize();
        throw Core::cRefusal(kInitializeFailed);
    }
    // Published only once Initialize has succeeded, so the frame thread cannot send through a
    // half-started server.
    std::lock_guard<std::mutex> guard(mServerMutex);
    mServer = std::move(server);
}

// Takes the pointer out under the mutex and shuts the server down without it. HandleRequest locks
// the same mutex for a description request, so holding it here would deadlock if Uninitialize
// waited for that request to finish. A second call finds null and does nothing.
void cStreamingService::StopStreamingServer() {
    std::unique_ptr<PelmarkServer> server;
    {
        std::lock_guard<std::mutex> guard(mServerMutex);
        server = std::move(mServer);
    }
    if (server) server->Uninitialize();
}

// Looks the addresses up once and keeps them; an interface that appears later is not noticed. One
// place is held back for the loopback address, which comes last: two addresses found give a count
// of 3, with loopback at index 2.
void cStreamingService::LookUpLocalAddresses() {
    if (mLocalAddressesKnown) return;
    unsigned long found[kMaxLocalAddresses - 1] = {};
    int count = PelmarkHelper::GetLocalIPAddresses(found, kMaxLocalAddresses - 1);
    if (count < 0) count = 0;
    for (int i = 0; i < count; ++i) mLocalAddresses[i] = static_cast<std::uint32_t>(found[i]);
    mLocalAddresses[count] = kLoopback;
    mLocalAddressCount = count + 1;
    mLocalAddressesKnown = true;
}

int cStreamingService::LocalAddressCount() {
    LookUpLocalAddresses();
    return mLocalAddressCount;
}

std::uint32_t cStreamingService::LocalAddress(int index) {
    LookUpLocalAddresses();
    // An index out of range gives 0, the value that also stands for "no interface chosen".
    return index >= 0 && index < mLocalAddressCount ? mLocalAddresses[index] : 0;
}

int cStreamingService::IPAddressToString(std::uint32_t address, char* text) {
    return PelmarkHelper::IPAddress_LongToString(address, text);
}

int cStreamingService::StringToIPAddress(const char* text, std::uint32_t* address) {
    unsigned long value = 0;
    const int result = PelmarkHelper::IPAddress_StringToLong(const_cast<char*>(text), &value);
    // On failure the caller's address is left untouched, so the result has to be checked before
    // the address is used.
    if (result != -1) *address = static_cast<std::uint32_t>(value);
    return result;
}

// ---- requests ----

int cStreamingService::OnStreamingRequest(sPacket* request, sPacket* reply, void* userData) {
    // userData is the service pointer that StartStreamingServer registered along with this
    // function.
    return static_cast<cStreamingService*>(userData)->HandleRequest(request, reply);
}

// Fills reply and returns 1 for the three known message types, even if the text of a request is
// not recognised; an unknown type returns 0. Both cases of "not recognised" carry
// kMessageUnrecognizedRequest with an empty payload.
int cStreamingService::HandleRequest(sPacket* request, sPacket* reply) {
    // byteCount comes from the sender, so it is capped at the payload size before it serves as a
    // limit for reading.
    const int received = std::min<int>(request->byteCount, kPacketPayloadSize);
    switch (request->messageId) {
    case kMessagePing: {
        // Cleared first, because the whole struct is copied into the reply, including the bytes
        // behind the short name.
        sStreamSender sender{};
        std::snprintf(sender.name, sizeof(sender.name), "%s", "Tarvex");
        const unsigned char applicationVersion[4] = {1, 1, 0, 0};
        std::memcpy(sender.applicationVersion, applicationVersion, 4);
        PelmarkHelper::PelmarkVersion(sender.protocolVersion);
        reply->messageId = kMessagePingResponse;
        reply->byteCount = sizeof(sStreamSender);
        std::memcpy(reply->payload, &sender, sizeof(sender));

        Fennick::StatusEvent event;
        event.category = Fennick::StatusEvent::kStreamingClient;
        event.severity = 1;
        event.message = "Network client connection request received";
        constexpr int kNameLength = sizeof(kServerSenderName) - 1;
        // The length is tested before the payload is looked at, so a shorter ping is answered but
        // logged without detail. The name is compared without its NUL, so a longer name that
        // begins the same way matches too.
        if (received >= static_cast<int>(sizeof(sStreamSender)) &&
            std::memcmp(request->payload, kServerSenderName, kNameLength) == 0) {
            char detail[kSenderNameSize + 64];
            const unsigned char* version = request->payload + 260;
            // The precision limits the name to kSenderNameSize characters even if the sender left
            // out the NUL.
            std::snprintf(detail, sizeof(detail), "%.*s (Pelmark Ver %d.%d.%d.%d)", kSenderNameSize,
                          reinterpret_cast<const char*>(request->payload), version[0], version[1],
                          version[2], version[3]);
            event.detail = detail;
        }
        if (Fennick::StatusEventManager* events = mCore.StatusEventManager()) events->PostEvent(event);
        mClientDetected = true;
        return 1;
    }
    case kMessageRequest: {
        const char* text = reinterpret_cast<const char*>(request->payload);
        // The text may arrive without a NUL, so the search for its end stops at the number of
        // bytes received.
        const std::string command(text, strnlen(text, static_cast<std::size_t>(received)));
        float value = 0.0f;
        if (strcasecmp(command.c_str(), "UnitsToMillimeters") == 0) {
            value = 1000.0f;
        } else if (strcasecmp(command.c_str(), "FrameRate") == 0) {
            // The list stays locked while the camera and its device are in use. If either is
            // missing, the reply is 0.
            mCore.LockDeviceList();
            if (TrackerCamera* camera = mCore.CameraAt(0)) {
                if (CameraLibrary::Camera* device = camera->Device())
                    value = static_cast<float>(device->RequiredDecimation());
            }
            mCore.UnlockDeviceList();
        } else {
            reply->messageId = kMessageUnrecognizedRequest;
            reply->byteCount = 0;
            return 1;
        }
        reply->messageId = kMessageResponse;
        reply->byteCount = 4;
        // The float is sent in this machine's byte order, with no conversion.
        std::memcpy(reply->payload, &value, 4);
        return 1;
    }
    case kMessageModelDefRequest: {
        // Built before mServerMutex is taken. The frame thread holds the listener's lock when it
        // asks for mServerMutex; taking the two in the opposite order here could leave both
        // threads waiting for each other.
        DescriptionSetPtr set = BuildDataDescriptions();
        // The core that received the request serialises for its client's
        // version; the running server is that core unless it is being replaced.
        {
            std::lock_guard<std::mutex> guard(mServerMutex);
            if (mServer) {
                mServer->PacketizeDataDescriptions(&set->descriptions, reply);
            } else {
                reply->messageId = kMessageUnrecognizedRequest;
                reply->byteCount = 0;
                return 1;
            }
        }
        Fennick::StatusEvent event;
        event.category = Fennick::StatusEvent::kStreamingClient;
        event.severity = 1;
        event.message = "Network client model request received";
        if (Fennick::StatusEventManager* events = mCore.StatusEventManager()) events->PostEvent(event);
        return 1;
    }
    default:
        reply->messageId = kMessageUnrecognizedRequest;
        reply->byteCount = 0;
        return 0;
    }
}

const sDataDescriptions& cStreamingService::Descriptions(const DescriptionSet& set) {
    return set.descriptions;
}

// Works in two stages: names, IDs and offsets are copied under the owners' locks, then the records
// are built from the copies with no lock held. The entries come out as rigid bodies, one marker
// set for each of them, each skeleton followed by its marker set, and "all" at the end.
cStreamingService::DescriptionSetPtr cStreamingService::BuildDataDescriptions() {
    std::vector<RigidBodyInfo> bodies;
    if (cSkeletonResidualMarkerListener* listener = mCore.ResidualMarkerListener()) {
        LockedScope<cSkeletonResidualMarkerListener> lock(*listener);
        cTrackableEngine& engine = *mCore.TrackableEngine();
        for (int i = 0; i < engine.TrackableCount(); ++i) {
            cTrackable* body = engine.Trackable(i);
            if (body == nullptr) continue;
            bodies.push_back({body->Settings().name, body->ID(), body->TemplateCount()});
        }
    }

    std::vector<SkeletonInfo> skeletons;
    if (mSkeletons != nullptr) {
        LockedScope<SkeletonSolver::CSkeletonSolver> lock(*mSkeletons);
        const int count = mSkeletons->ActiveSkeletonCount();
        for (int n = 0; n < count; ++n) {
            SkeletonSolver::CSkeleton* skeleton = mSkeletons->ActiveSkeleton(n);
            if (skeleton == nullptr) break;
            // The solver's lock comes first, then the skeleton's. FillFrameOfMocapData uses the
            // same order, so the two cannot block each other.
            LockedScope<Core::cLock> skeletonLock(skeleton->skeletonLock);
            SkeletonInfo info;
            info.name = skeleton->name;
            info.id = skeleton->id;
            char text[256];
            for (int b = 0; b < skeleton->bones.GetSize(); ++b) {
                const SkeletonSolver::CBone* bone = skeleton->bones[b];
                BoneInfo out;
                out.id = bone->typeId;
                // text is reused for each name, so the result is copied into a string before the
                // next call overwrites it.
                out.name = bone->GetQualifiedName(text, sizeof(text));
                out.parentId = bone->parent != nullptr ? bone->parent->typeId : 0;
                out.offset[0] = bone->restOffset.x;
                out.offset[1] = bone->restOffset.y;
                out.offset[2] = bone->restOffset.z;
                info.bones.push_back(std::move(out));
            }
            for (int m = 0; m < skeleton->trackMarkers.GetSize(); ++m)
                info.markerNames.emplace_back(skeleton->trackMarkers[m]->GetQualifiedName(text, sizeof(text)));
            if (skeleton->HasFingers()) {
                for (int id : kFingerTipBones) {
                    // The cast gives null both for a bone that was not found and for one that is
                    // not a CFinger, so one test covers both.
                    auto* finger = dynamic_cast<SkeletonSolver::CFinger*>(skeleton->bones.FindBone(id));
                    if (finger != nullptr && finger->tipMarker != nullptr)
                        info.markerNames.emplace_back(finger->tipMarker->GetQualifiedName(text, sizeof(text)));
                }
            }
            skeletons.push_back(std::move(info));
        }
    }

    DescriptionSetPtr set(new DescriptionSet());
    for (const RigidBodyInfo& body : bodies) set->AddRigidBody(body);
    char text[64];
    std::vector<std::string> names;
    for (const RigidBodyInfo& body : bodies) {
        names.clear();
        for (int m = 0; m < body.markerCount; ++m) {
            // A body's own set counts from 1, while the "all" set below counts from 0 and prefixes
            // the body's name. A body "Wand" with two markers has "Marker 1" and "Marker 2" here,
            // and "Wand_Marker 0" and "Wand_Marker 1" there.
            std::snprintf(text, sizeof(text), "Marker %d", m + 1);
            names.emplace_back(text);
        }
        set->AddMarkerSet(body.name, names);
    }
    for (const SkeletonInfo& skeleton : skeletons) {
        set->AddSkeleton(skeleton);
        set->AddMarkerSet(skeleton.name, skeleton.markerNames);
    }
    names.clear();
    for (const RigidBodyInfo& body : bodies) {
        for (int m = 0; m < body.markerCount; ++m) names.push_back(body.name + "_Marker " + std::to_string(m));
    }
    for (const SkeletonInfo& skeleton : skeletons)
        names.insert(names.end(), skeleton.markerNames.begin(), skeleton.markerNames.end());
    // Rigid bodies come before skeletons, the order in which FillFrameOfMocapData collects the
    // positions of its own "all" set. A change to one order has to be made in the other too.
    set->AddMarkerSet("all", names);
    return set;
}

// ---- frames ----

void cStreamingService::StreamFrameOfMocapData() {
    if (!HasServer()) throw Core::cRefusal(kFailedToStream);
    // Large records: on the heap, once per thread, rather than on the frame
    // thread's stack.
    thread_local std::unique_ptr<sFrameOfMocapData> frame = std::make_unique<sFrameOfMocapData>();
    thread_local std::unique_ptr<sPacket> packet = std::make_unique<sPacket>();
    // The record is reused by this thread and still has the last frame's counts, which the filling
    // would go on from, and pointers to arrays that are already freed.
    std::memset(frame.get(), 0, sizeof(sFrameOfMocapData));
    // arrays owns what the frame points to and must stay in scope until the packet is written.
    // Filling happens before mServerMutex is taken, so the locks needed for it are not waited for
    // while that mutex is held.
    FrameArraysPtr arrays = FillFrameOfMocapData(*frame);
    std::lock_guard<std::mutex> guard(mServerMutex);
    // The server may have been stopped while the frame was being filled; this frame is then
    // dropped without an error.
    if (!mServer) return;
    mServer->PacketizeFrameOfMocapData(frame.get(), packet.get());
    mServer->SendPacket(packet.get());
}

// Expects a zeroed frame, since the helpers append at its current counts and entries without data
// are left as they are. The settings, the flip and the frame number are read once at the top, so
// the whole frame is built from the same values.
cStreamingService::FrameArraysPtr cStreamingService::FillFrameOfMocapData(
    sFrameOfMocapData& frame) {
    FrameArraysPtr arrays(new FrameArrays());
    const cStreamingSettings settings = Settings();
    const bool flip = Flip();
    const float zSign = flip ? -1.0f : 1.0f;
    MoCapCore::TimeManager& time = *mCore.TimeManager();
    const int currentFrame = time.CurrentFrame();

    // The current markers, copied once.
    struct MarkerCopy {
        float x, y, z, size;
        MoCapCore::UID id;
    };
    std::vector<MarkerCopy> markers;
    {
        MoCapCore::MarkerHandle current = mCore.ActiveMarkerList()->CurrentMarkers();
        if (current) {
            for (MoCapCore::RealMarker* marker : *current) {
                if (marker == nullptr) continue;
                const MoCapCore::Vector3<float> p = marker->PositionAt(currentFrame);
                // z is mirrored here, once; the unlabeled and labeled lists below copy it as it is
                // and must not apply zSign again.
                markers.push_back({p.x, p.y, p.z * zSign, marker->Size(), marker->ID()});
            }
        }
    }

    if (settings.streamUnlabeledMarkers) {
        // Markers beyond the limit are left out of the frame, in the order of the marker list.
        const int count = std::min(static_cast<int>(markers.size()), kMaxUnlabeledMarkers);
        MarkerData* out = arrays->Positions(count);
        for (int i = 0; i < count; ++i) {
            out[i][0] = markers[i].x;
            out[i][1] = markers[i].y;
            out[i][2] = markers[i].z;
        }
        frame.unlabeledMarkers = out;
        frame.unlabeledMarkerCount = count;
    }

    auto addMarkerSet = [&](const char* name, int count) -> MarkerData* {
        // Null tells the caller that the frame has no room left. Otherwise the set is already
        // counted when the pointer is returned, and positions that are not written stay zero.
        if (frame.markerSetCount >= kMaxMarkerSets) return nullptr;
        sStreamMarkerSet& set = frame.markerSets[frame.markerSetCount++];
        CopyName(set.name, name);
        set.markerCount = count;
        set.markers = arrays->Positions(count);
        return set.markers;
    };
    auto addRigidBody = [&]() -> sStreamRigidBody* {
        if (frame.rigidBodyCount >= kMaxRigidBodies) return nullptr;
        sStreamRigidBody* body = &frame.rigidBodies[frame.rigidBodyCount++];
        std::memset(body, 0, sizeof(*body));
        return body;
    };

    // Rigid bodies, under the listener's lock (already held on the frame
    // thread; re-entrant).
    if (cSkeletonResidualMarkerListener* listener = mCore.ResidualMarkerListener()) {
        LockedScope<cSkeletonResidualMarkerListener> lock(*listener);
        cTrackableEngine& engine = *mCore.TrackableEngine();
        if (settings.streamMarkerSets) {
            for (int i = 0; i < engine.TrackableCount(); ++i) {
                cTrackable* body = engine.Trackable(i);
                // An untracked body gets no marker set of its own, although the rigid-body list
                // below still has an entry for it.
                if (body == nullptr || !body->CurrentState().tracked) continue;
                const int count = body->TemplateCount();
                MarkerData* out = addMarkerSet(body->Settings().name, count);
                if (out == nullptr) break;
                for (int m = 0; m < count; ++m) {
                    const TrackableFrameMarker& marker = body->CurrentState().outputMarkers[m];
                    out[m][0] = marker.x;
                    out[m][1] = marker.y;
                    out[m][2] = marker.z * zSign;
                }
            }
        }
        if (settings.streamRigidBodies) {
            for (int i = 0; i < engine.TrackableCount(); ++i) {
                cTrackable* body = engine.Trackable(i);
                if (body == nullptr) continue;
                sStreamRigidBody* out = addRigidBody();
                if (out == nullptr) break;
                const cTrackableFrameState& state = body->CurrentState();
                const int count = body->TemplateCount();
                out->id = body->ID();
                // Count and arrays are set for an untracked body as well, so its entry has the
                // same shape in each frame.
                out->markerCount = count;
                out->markers = arrays->Positions(count);
                out->markerIds = arrays->Ids(count);
                out->markerSizes = arrays->Sizes(count);
                // An untracked body keeps the zeros of the cleared entry, including qw = 0, so its
                // last known pose is not sent as if it were current.
                if (state.tracked) {
                    const cOutputPose pose = OutputPoseOf(state, flip);
                    out->x = pose.x;
                    out->y = pose.y;
                    out->z = pose.z;
                    out->qx = pose.qx;
                    out->qy = pose.qy;
                    out->qz = pose.qz;
                    out->qw = pose.qw;
                    for (int m = 0; m < count; ++m) {
                        const TrackableFrameMarker& marker = state.outputMarkers[m];
                        out->markerIds[m] = MoCapCore::LegacyIDValue(marker.label);
                        out->markerSizes[m] = marker.size;
                        out->markers[m][0] = marker.x;
                        out->markers[m][1] = marker.y;
                        out->markers[m][2] = marker.z * zSign;
                    }
                }
            }
        }
    }

    // Skeletons: their computed markers, then their bones.
    if (mSkeletons != nullptr) {
        // Held across both loops, so that the count and the skeleton pointers remain valid in
        // them.
        LockedScope<SkeletonSolver::CSkeletonSolver> lock(*mSkeletons);
        const int count = mSkeletons->SkeletonCount();
        if (settings.streamMarkerSets) {
            float buffer[kMaxSkeletonMarkers * 3];
            for (int s = 0; s < count; ++s) {
                SkeletonSolver::CSkeleton* skeleton = mSkeletons->Skeleton(s);
                if (skeleton == nullptr) continue;
                // Coordinates are packed in threes: marker 2 starts at buffer[6]. A skeleton
                // without computed markers adds no set.
                const int copied = skeleton->GetSkeletonMarkers(buffer, kMaxSkeletonMarkers);
                if (copied <= 0) continue;
                MarkerData* out = addMarkerSet(skeleton->name, copied);
                if (out == nullptr) break;
                for (int m = 0; m < copied; ++m) {
                    out[m][0] = buffer[m * 3];
                    out[m][1] = buffer[m * 3 + 1];
                    out[m][2] = buffer[m * 3 + 2] * zSign;
                }
            }
        }
        // Skeletons need both switches; turning rigid bodies off silences the bones too.
        if (settings.streamRigidBodies && settings.streamSkeletons) {
            for (int s = 0; s < count; ++s) {
                SkeletonSolver::CSkeleton* skeleton = mSkeletons->Skeleton(s);
                if (skeleton == nullptr || !skeleton->enabled) continue;
                LockedScope<Core::cLock> skeletonLock(skeleton->skeletonLock);
                const int boneCount = skeleton->bones.GetSize();
                sStreamRigidBody* bones = nullptr;
                int boneLimit = 0;
                // Bones go to one of two places. As rigid bodies they share the frame's list with
                // the real ones, so they get the places still free there; otherwise the skeleton
                // has an array of its own, sized to its bones. With the skeleton table full,
                // boneLimit stays 0 and nothing is written.
                if (settings.streamSkeletonsAsRigidBodies) {
                    boneLimit = kMaxRigidBodies - frame.rigidBodyCount;
                } else if (frame.skeletonCount < kMaxSkeletons) {
                    boneLimit = boneCount;
                    bones = arrays->Bodies(boneCount);
                    sStreamSkeleton& out = frame.skeletons[frame.skeletonCount++];
                    out.id = skeleton->id;
                    out.rigidBodyCount = boneCount;
                    out.rigidBodies = bones;
                }
                // With 21 bones and 5 places free, the first 5 are written. This limit is also why
                // addRigidBody cannot return null in the loop, where its result is used without a
                // test.
                const int written = std::min(boneCount, boneLimit);
                for (int b = 0; b < written; ++b) {
                    const SkeletonSolver::CBone& bone = *skeleton->bones[b];
                    sStreamRigidBody* out = bones != nullptr ? &bones[b] : addRigidBody();
                    std::memset(out, 0, sizeof(*out));
                    // The skeleton's ID fills the upper 16 bits and the bone's the lower: skeleton
                    // 2, bone 5 gives 0x00020005, or 131077. The mask keeps a negative typeId from
                    // overwriting the upper half.
                    out->id = static_cast<int>((static_cast<unsigned>(skeleton->id) << 16) |
                                               (static_cast<unsigned>(bone.typeId) & 0xFFFFu));
                    float p[3];
                    Quaternion q;
                    if (settings.streamLocalBoneCoordinates) {
                        p[0] = bone.position.x;
                        p[1] = bone.position.y;
                        p[2] = bone.position.z;
                        q = bone.orientation;
                    } else {
                        // Elements 12 to 14 of the matrix hold the translation, and the
                        // orientation is taken from the same matrix, so both are in world
                        // coordinates.
                        p[0] = bone.worldMatrix[12];
                        p[1] = bone.worldMatrix[13];
                        p[2] = bone.worldMatrix[14];
                        QuaternionFromMatrix4x4(q, bone.worldMatrix);
                    }
                    // The scale affects the bone's position only; its orientation and the marker
                    // positions below are sent unscaled.
                    out->x = p[0] * settings.boneScale;
                    out->y = p[1] * settings.boneScale;
                    out->z = p[2] * settings.boneScale * zSign;
                    out->qx = q.x;
                    out->qy = q.y;
                    out->qz = flip ? -q.z : q.z;
                    out->qw = q.w;
                    const int markerCount = bone.trackMarkers.GetSize();
                    out->markerCount = markerCount;
                    // Bones get marker positions but no IDs or sizes: markerIds and markerSizes
                    // stay null from the memset, unlike those of rigid bodies.
                    out->markers = arrays->Positions(markerCount);
                    for (int m = 0; m < markerCount; ++m) {
                        const SkeletonSolver::CTrackMarker& marker = *bone.trackMarkers[m];
                        // Falls back to worldPosition when no position is assigned, so each marker
                        // of the bone has coordinates to send.
                        const CVector3& at = marker.current.assigned ? marker.current.assignedPosition
                                                                     : marker.worldPosition;
                        out->markers[m][0] = at.x;
                        out->markers[m][1] = at.y;
                        out->markers[m][2] = at.z * zSign;
                    }
                }
            }
        }
    }

    // The "all" set: every rigid body's markers, tracked or not, then every
    // skeleton's computed markers.
    if (settings.streamMarkerSets && frame.markerSetCount < kMaxMarkerSets) {
        std::vector<float> all;
        if (cSkeletonResidualMarkerListener* listener = mCore.ResidualMarkerListener()) {
            LockedScope<cSkeletonResidualMarkerListener> lock(*listener);
            cTrackableEngine& engine = *mCore.TrackableEngine();
            // Tracking is not tested here, so the markers keep their places. With bodies of 3 and
            // 4 markers, the second always starts at index 3, even while the first is lost.
            for (int i = 0; i < engine.TrackableCount(); ++i) {
                cTrackable* body = engine.Trackable(i);
                if (body == nullptr) continue;
                for (int m = 0; m < body->TemplateCount(); ++m) {
                    const TrackableFrameMarker& marker = body->CurrentState().outputMarkers[m];
                    all.insert(all.end(), {marker.x, marker.y, marker.z * zSign});
                }
            }
        }
        if (mSkeletons != nullptr) {
            // The listener's lock has been released by now; the two locks are taken one after the
            // other, not nested.
            LockedScope<SkeletonSolver::CSkeletonSolver> lock(*mSkeletons);
            float buffer[kMaxSkeletonMarkers * 3];
            for (int s = 0; s < mSkeletons->SkeletonCount(); ++s) {
                SkeletonSolver::CSkeleton* skeleton = mSkeletons->Skeleton(s);
                const int copied =
                    skeleton != nullptr ? skeleton->GetSkeletonMarkers(buffer, kMaxSkeletonMarkers) : 0;
                for (int m = 0; m < copied; ++m)
                    all.insert(all.end(), {buffer[m * 3], buffer[m * 3 + 1], buffer[m * 3 + 2] * zSign});
            }
        }
        // Three floats make one marker: 12 floats give a count of 4.
        const int count = static_cast<int>(all.size() / 3);
        MarkerData* out = addMarkerSet("all", count);
        // Copying in one block relies on MarkerData being three floats with nothing between them.
        // An empty vector is left out of the copy, as its data() may be null.
        if (out != nullptr && count > 0) std::memcpy(out, all.data(), all.size() * sizeof(float));
    }

    if (settings.streamLabeledMarkers) {
        const int count = std::min(static_cast<int>(markers.size()), kMaxLabeledMarkers);
        for (int i = 0; i < count; ++i) {
            sStreamLabeledMarker& out = frame.labeledMarkers[i];
            // Keeps the low 32 bits of the marker's UID; IDs that differ only above them look the
            // same to a client.
            out.id = static_cast<int>(static_cast<std::uint32_t>(markers[i].id.low & 0xFFFFFFFF));
            out.x = markers[i].x;
            out.y = markers[i].y;
            out.z = markers[i].z;
            out.size = markers[i].size;
        }
        frame.labeledMarkerCount = count;
    }

    // The number read at the start, which the marker positions were also looked up with; asking
    // again here could name a later frame.
    frame.frameNumber = currentFrame;
    SyncGroup* group = mCore.CameraGroupAt(0);
    frame.latency = group != nullptr ? static_cast<float>(group->Latency()) : 0.0f;
    const MoCapCore::TimeManager::Mode mode = time.GetMode();
    if (mode == MoCapCore::TimeManager::kModeLive || mode == MoCapCore::TimeManager::kModeRecording) {
        if (group != nullptr) {
            const SyncGroupTelemetry telemetry = group->LastTelemetry();
            // If either test fails, the timecode and subframe stay 0 from the cleared frame.
            if (telemetry.hasTelemetry && telemetry.timecode.valid) {
                frame.timecode = PackTimecode(telemetry.timecode);
                frame.timecodeSubframe = static_cast<std::uint32_t>(telemetry.timecode.subframe);
            }
        }
    } else if (MoCapCore::Take* take = mCore.TakeManager()->CurrentTake()) {
        if (cTimeline* timeline = take->Timeline()) {
            // Outside live and recording mode the time comes from the current take's timeline at
            // the frame being sent, not from the cameras, whose telemetry does not belong to
            // recorded data.
            const CameraLibrary::Timecode timecode = timeline->TimecodeAt(currentFrame);
            frame.timecode = PackTimecode(timecode);
            frame.timecodeSubframe = static_cast<std::uint32_t>(timecode.subframe);
        }
    }
    // The caller must hold on to the arrays for as long as it uses the frame, which points into
    // them.
    return arrays;
}
