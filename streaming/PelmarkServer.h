#pragma once

#include "streaming/PelmarkHelper.h"
#include "streaming/StreamingExport.h"
#include "streaming/StreamingPackets.h"

#include <netinet/in.h>

class ServerCore;

// A streaming server that other programs can link: a thin facade over one server core, either
// multicast (connection type 0) or unicast (any other type), fixed at construction.
//
// Typical use: construct, set the request handler, Initialize with the local interface, then per
// frame PacketizeFrameOfMocapData and SendPacket; Uninitialize before destruction.
//
// Threads: as ServerCore. The request handler runs on the server's listener thread.
class TARVEX_STREAMING_EXPORT PelmarkServer {
public:
    // A multicast server.
    PelmarkServer();
    // A multicast server for type 0, a unicast server for any other type.
    explicit PelmarkServer(int connectionType);
    // Destroys the core (call Uninitialize first).
    ~PelmarkServer();
    PelmarkServer(const PelmarkServer&) = delete;
    PelmarkServer& operator=(const PelmarkServer&) = delete;

    // Starts the server on the local interface given as dotted text; a port of 0 keeps the
    // current one (defaults: command 1510, data 1511). Returns 0 or an error code (see
    // ServerCore::Initialize and UnicastServerCore::Initialize).
    int Initialize(char* localAddress, unsigned short commandPort, unsigned short dataPort);
    int Initialize(char* localAddress);
    int Initialize(char* localAddress, unsigned short commandPort);
    // Stops the server; it can be initialized again. Returns 0.
    int Uninitialize();

    // Write a frame (message 7) or the model definitions (message 5) in the layout of the client
    // version last seen. Return 1 when there is no core, else 0.
    int PacketizeFrameOfMocapData(sFrameOfMocapData* data, sPacket* packet);
    int PacketizeDataDescriptions(sDataDescriptions* descriptions, sPacket* packet);
    // Sends the packet as a data packet: the bytes sent, 0 or -1.
    int SendPacket(sPacket* packet);
    // Sends `text` as a text message (message 8) built in a zeroed packet of its own; returns the
    // send result once the send is done.
    int SendMessageAsynch(char* text);
    // Stores the request handler and its user data. Returns 1 when there is no core, else 0.
    int SetMessageResponseCallback(int (*handler)(sPacket* request, sPacket* reply, void* userData),
                                   void* userData);
    // Sets PelmarkHelper::UserVerbosityLevel.
    void SetVerbosityLevel(int level);
    // PelmarkHelper::SetErrorMsgHandlerFunc.
    int SetErrorMessageCallback(void (*handler)(int level, char* text));
    static int GetLocalIPAddresses(unsigned long* addresses, int count);
    static int IPAddress_LongToString(unsigned long address, char* text);
    // The core's bound addresses and ports and the group; returns 0, 3 when a socket cannot tell
    // its address, or 1 when there is no core.
    int GetSocketInfo(char* dataAddress, int* dataPort, char* commandAddress, int* commandPort,
                      char* multicastAddress, int* multicastPort);
    void SetMulticastAddress(char* text);
    void PelmarkVersion(unsigned char* version);

private:
    ServerCore* core_;  // owned
    int connectionType_;
};
