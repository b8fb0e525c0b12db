#pragma once

// The wire buffer of the streaming protocol and the records through which a frame of motion-capture
// data and the list of model descriptions reach the packet writers.
//
// On the wire every multi-byte value is little-endian and fields follow each other without
// padding; strings are NUL-terminated and take their length plus one byte. The records below are
// in-memory only: the writers read them field by field, so their layout never reaches the wire.

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "sPacket's header is sent as it lies in memory");

// Message ids.
enum : uint16_t {
    kMessagePing = 0,                   // client to server, payload usually an sStreamSender
    kMessagePingResponse = 1,           // server to client, an sStreamSender
    kMessageRequest = 2,                // client to server, NUL-terminated request text
    kMessageResponse = 3,               // server to client, request-specific
    kMessageModelDefRequest = 4,        // client to server, no payload
    kMessageModelDef = 5,               // server to client, the model descriptions
    kMessageFrameOfData = 7,            // server to clients, one frame of data
    kMessageText = 8,                   // server to clients, NUL-terminated text
    kMessageUnrecognizedRequest = 100,  // server to client, no payload
};

inline constexpr int kPacketPayloadSize = 100000;
// The largest payload one IPv4 UDP datagram can carry behind the 4-byte header (65507 bytes of
// datagram). The writers never fill a packet beyond it, so every packet they build can be sent.
inline constexpr int kMaxDatagramPayload = 65507 - 4;

// The one message buffer, for sending and receiving. A packet travels as one datagram of
// 4 + byteCount bytes.
struct sPacket {
    uint16_t messageId;
    uint16_t byteCount;
    unsigned char payload[kPacketPayloadSize];
};
static_assert(sizeof(sPacket) == 100004);

inline constexpr int kSenderNameSize = 256;
// Who sent a ping or a ping response: the payload of both, 264 bytes on the wire.
struct sStreamSender {
    char name[kSenderNameSize];           // NUL-terminated
    unsigned char applicationVersion[4];  // major, minor, build, revision
    unsigned char protocolVersion[4];     // major, minor, build, revision
};
static_assert(sizeof(sStreamSender) == 264);

// The server's own sender name and protocol version.
inline constexpr char kServerSenderName[] = "PelmarkLib";
inline constexpr unsigned char kServerProtocolVersion[4] = {2, 4, 0, 0};

// Limits of the frame and description records.
inline constexpr int kMaxMarkerSets = 200;
inline constexpr int kMaxRigidBodies = 1000;
inline constexpr int kMaxSkeletons = 100;
inline constexpr int kMaxLabeledMarkers = 1000;
inline constexpr int kMaxDescriptions = 200;
inline constexpr int kMaxSkeletonRigidBodies = 200;
inline constexpr int kMaxNameSize = 256;

// One marker position: x, y, z in metres.
using MarkerData = float[3];

struct sStreamMarkerSet {
    char name[kMaxNameSize];  // NUL-terminated
    int markerCount;
    MarkerData* markers;
};

struct sStreamRigidBody {
    int id;
    float x, y, z;
    float qx, qy, qz, qw;  // orientation quaternion
    int markerCount;
    MarkerData* markers;
    int* markerIds;      // may be null: zeros are sent
    float* markerSizes;  // may be null: zeros are sent
    float meanError;
};

struct sStreamSkeleton {
    int id;
    int rigidBodyCount;
    sStreamRigidBody* rigidBodies;  // one per bone
};

struct sStreamLabeledMarker {
    int id;
    float x, y, z;
    float size;
};

struct sFrameOfMocapData {
    int frameNumber;
    int markerSetCount;  // at most kMaxMarkerSets
    sStreamMarkerSet markerSets[kMaxMarkerSets];
    int unlabeledMarkerCount;
    MarkerData* unlabeledMarkers;
    int rigidBodyCount;  // at most kMaxRigidBodies
    sStreamRigidBody rigidBodies[kMaxRigidBodies];
    int skeletonCount;  // at most kMaxSkeletons
    sStreamSkeleton skeletons[kMaxSkeletons];
    int labeledMarkerCount;  // at most kMaxLabeledMarkers
    sStreamLabeledMarker labeledMarkers[kMaxLabeledMarkers];
    float latency;
    uint32_t timecode;  // hours in bits 24-31, minutes 16-23, seconds 8-15, frames 0-7
    uint32_t timecodeSubframe;
};

// Description types.
enum : int {
    kDescriptionMarkerSet = 0,
    kDescriptionRigidBody = 1,
    kDescriptionSkeleton = 2,
};

struct sStreamMarkerSetDescription {
    char name[kMaxNameSize];
    int markerCount;
    char** markerNames;  // markerCount NUL-terminated names
};

struct sStreamRigidBodyDescription {
    char name[kMaxNameSize];
    int id;
    int parentId;
    float offsetX, offsetY, offsetZ;
};

struct sStreamSkeletonDescription {
    char name[kMaxNameSize];
    int id;
    int rigidBodyCount;  // at most kMaxSkeletonRigidBodies
    sStreamRigidBodyDescription rigidBodies[kMaxSkeletonRigidBodies];
};

struct sDataDescription {
    int type;  // kDescriptionMarkerSet, kDescriptionRigidBody or kDescriptionSkeleton
    union {
        sStreamMarkerSetDescription* markerSet;
        sStreamRigidBodyDescription* rigidBody;
        sStreamSkeletonDescription* skeleton;
    } data;
};

struct sDataDescriptions {
    int descriptionCount;  // at most kMaxDescriptions
    sDataDescription descriptions[kMaxDescriptions];
};
