#pragma once

// The packet writers of the streaming protocol. Each fills a caller-supplied sPacket and never
// sends; they keep no state, allocate nothing and may run on any thread.

#include "streaming/StreamingPackets.h"

namespace Streaming {

// The version a client reported in its ping: major, minor, build, revision, each 0 to 255.
// 0.0.0.0 means that no client has identified itself; the writers then use the newest layout.
struct ClientVersion {
    int versionMajor = 0;
    int versionMinor = 0;
    int build = 0;
    int revision = 0;
};

// The parts of the frame and description layouts that depend on the client's version.
struct Layout {
    // Marker ids, sizes and mean error of rigid bodies, and names of rigid-body descriptions:
    // every version except 1.x.
    bool markerDetails;
    // Skeletons: 0.x, 2.1 and later.
    bool skeletons;
    // Labelled markers: 0.x, 2.3 and later.
    bool labeledMarkers;

    static Layout For(ClientVersion version);
};

// Writes `frame` as a frame-of-data packet (message 7) in the layout of `version`. Reads only as
// many elements as the record's counts say, each count limited to its record's capacity (a
// negative count reads as 0); null marker, id and size arrays are sent as zeros. When the data
// would not fit into one datagram (kMaxDatagramPayload), trailing elements of a section are left
// out whole and the section's count states what was written, so the packet always parses.
// Returns 0.
int PacketizeFrameOfMocapData(const sFrameOfMocapData& frame, ClientVersion version,
                              sPacket* packet);

// Writes `descriptions` as a model-definitions packet (message 5) in the layout of `version`,
// with the same limits as above; an entry of a known type whose record pointer is null is left
// out. Returns 0.
int PacketizeDataDescriptions(const sDataDescriptions& descriptions, ClientVersion version,
                              sPacket* packet);

// Writes the server's ping response (message 1): sender "PelmarkLib", application and protocol
// version both 2.4.0.0, byte count 264. Returns 0.
int PacketizePingResponse(sPacket* packet);

// Writes `text` as a text message (message 8) with its NUL; a text too long for one datagram is
// cut. A null text is sent as the empty text. Returns 0.
int PacketizeMessage(const char* text, sPacket* packet);

}  // namespace Streaming
