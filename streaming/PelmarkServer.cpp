/*
 * Forwards each call either to the server core chosen at construction or to the static
 * PelmarkHelper functions. Calls that need the core check it for null first and then report 1,
 * send 0 bytes or do nothing. The trace level and handler live in PelmarkHelper, so setting them
 * through one server changes them for every server in the process.
 */
#include "streaming/PelmarkServer.h"

#include "streaming/ServerCore.h"
#include "streaming/UnicastServerCore.h"

#include <atomic>
#include <memory>

PelmarkServer::PelmarkServer() : PelmarkServer(0) {}

// Only 0 selects multicast: 1, 2 or -1 all give a unicast core. Later calls go through the
// ServerCore pointer and do not look at the type again.
PelmarkServer::PelmarkServer(int connectionType)
    : core_(connectionType == 0 ? new ServerCore : new UnicastServerCore),
      connectionType_(connectionType) {}

PelmarkServer::~PelmarkServer() {
    // Does not stop the server itself. Copying is deleted, so no second object can own the same
    // core.
    delete core_;
}

int PelmarkServer::Initialize(char* localAddress, unsigned short commandPort,
                              unsigned short dataPort) {
    return core_ ? core_->Initialize(localAddress, commandPort, dataPort) : 1;
}

int PelmarkServer::Initialize(char* localAddress) {
    return Initialize(localAddress, 0, 0);
}

int PelmarkServer::Initialize(char* localAddress, unsigned short commandPort) {
    // Uses a separate entry of the core rather than passing a data port of 0.
    return core_ ? core_->InitializeDefaultDataPort(localAddress, commandPort) : 1;
}

int PelmarkServer::Uninitialize() {
    return core_ ? core_->Uninitialize() : 1;
}

int PelmarkServer::PacketizeFrameOfMocapData(sFrameOfMocapData* data, sPacket* packet) {
    if (!core_) return 1;
    // Nothing from the core's writer is passed on, so 0 says only that a core was there.
    core_->PacketizeFrameOfMocapData(data, packet);
    return 0;
}

int PelmarkServer::PacketizeDataDescriptions(sDataDescriptions* descriptions, sPacket* packet) {
    if (!core_) return 1;
    core_->PacketizeDataDescriptions(descriptions, packet);
    return 0;
}

int PelmarkServer::SendPacket(sPacket* packet) {
    return core_ ? core_->SendPacket(packet) : 0;
}

int PelmarkServer::SendMessageAsynch(char* text) {
    if (!core_) return 0;
    // make_unique zeroes the packet, so no stale bytes lie beyond the text. It is freed when this
    // method returns, so the core may use the pointer only during the call.
    const auto packet = std::make_unique<sPacket>();
    core_->PacketizeMessage(text, packet.get());
    return core_->SendPacket(packet.get());
}

int PelmarkServer::SetMessageResponseCallback(int (*handler)(sPacket*, sPacket*, void*),
                                              void* userData) {
    if (!core_) return 1;
    core_->SetRequestHandler(handler, userData);
    return 0;
}

void PelmarkServer::SetVerbosityLevel(int level) {
    // The level is a plain int that listener threads read while tracing; going through atomic_ref
    // here, as TraceMessage does, avoids a data race.
    std::atomic_ref<int>(PelmarkHelper::UserVerbosityLevel).store(level);
}

int PelmarkServer::SetErrorMessageCallback(void (*handler)(int level, char* text)) {
    return PelmarkHelper::SetErrorMsgHandlerFunc(handler);
}

int PelmarkServer::GetLocalIPAddresses(unsigned long* addresses, int count) {
    return PelmarkHelper::GetLocalIPAddresses(addresses, count);
}

int PelmarkServer::IPAddress_LongToString(unsigned long address, char* text) {
    return PelmarkHelper::IPAddress_LongToString(address, text);
}

int PelmarkServer::GetSocketInfo(char* dataAddress, int* dataPort, char* commandAddress,
                                 int* commandPort, char* multicastAddress, int* multicastPort) {
    if (!core_) return 1;
    return core_->GetSocketInfo(dataAddress, dataPort, commandAddress, commandPort,
                                multicastAddress, multicastPort);
}

void PelmarkServer::SetMulticastAddress(char* text) {
    if (core_) core_->SetMulticastAddress(text);
}

void PelmarkServer::PelmarkVersion(unsigned char* version) {
    PelmarkHelper::PelmarkVersion(version);
}
