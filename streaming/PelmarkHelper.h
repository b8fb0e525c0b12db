#pragma once

#include "streaming/StreamingExport.h"

#include <netinet/in.h>

#include <atomic>

// The handle of a socket that could not be made.
inline constexpr unsigned long long kPelmarkInvalidSocket = ~0ULL;

// Static socket, address, timecode and trace helpers shared by the streaming server cores, the
// exported server and the application. Socket handles are file descriptors widened to 64 bits;
// addresses given as `unsigned long` hold an IPv4 address in network byte order in their low 32
// bits (first byte of the dotted text in the lowest byte).
//
// Socket errors are reported with the codes and names of the Winsock 2 interface that the
// protocol's tools print ("Socket error 10048: WSAEADDRINUSE"); errno values are mapped onto
// them. Every socket failure goes to the trace, which reaches the handler set with
// SetErrorMsgHandlerFunc when its level is at most UserVerbosityLevel. Trace levels: 1 address
// lookups, 2 refused buffer sizes, 3 socket errors and listener shut-down failures, 4 every
// received command.
//
// Threads: all functions may be called from any thread. Set the verbosity level and the handler
// before servers start; the handler runs on the thread that traces (a listener thread too) and
// must copy a text it wants to keep.
class TARVEX_STREAMING_EXPORT PelmarkHelper {
public:
    PelmarkHelper() = delete;

    // Highest trace level passed to the handler; 2 at start. Read and written by this library as
    // an atomic (std::atomic_ref); set it through PelmarkServer::SetVerbosityLevel while servers
    // run.
    static int UserVerbosityLevel;

    // Writes the protocol version bytes 2, 4, 0, 0 into `version` (4 bytes). Returns 0.
    static int PelmarkVersion(unsigned char* const version);

    // Splits a packed timecode: hours bits 24-31, minutes 16-23, seconds 8-15, frames 0-7; the
    // sub-frame is copied. Returns true.
    static bool DecodeTimecode(unsigned int timecode, unsigned int subframe, int* hours,
                               int* minutes, int* seconds, int* frames, int* subframeOut);
    // Writes "hh:mm:ss:ff.s" into `text` (at most `size` bytes with the NUL): each field printed
    // two wide with its blanks turned into '0'. Returns true.
    static bool TimecodeStringify(unsigned int timecode, unsigned int subframe, char* text,
                                  int size);

    // Writes the dotted text of `address` into `text` (16 bytes suffice); returns its length.
    static int IPAddress_LongToString(unsigned long address, char* text);
    // Parses "a.b.c.d", exactly four numbers each 0 to 255, into `address` and returns the address
    // as int; returns -1 and leaves `address` untouched on any error (note that 255.255.255.255
    // also returns -1, stored).
    static int IPAddress_StringToLong(char* text, unsigned long* address);
    // A null or empty text gives INADDR_NONE and 0. Otherwise converts the dotted text and asks
    // the resolver for the host name of that address; when that fails (or the text is not an
    // address) traces "[HELPER] GetHostByAddr failed. Error #: %ld" at level 1 and returns -1,
    // else stores the address and returns 0. The reverse lookup may consult the name service.
    static int IPAddress_StringToAddr(char* text, in_addr* address);

    // Writes the Winsock name of error `code`, or "Unknown error"; `text` holds at least 23 bytes.
    static void GetSocketError(int code, char* text);
    // Reads the last socket error (errno, mapped onto its Winsock code), traces
    // "Socket error %d: %s" at level 3 and returns the code. errno is kept.
    static int ProcessSocketError();

    // The network stack needs no start-up here: both only keep the started flag. Return 0.
    static int InitializeWinsock();
    static int UninitializeWinsock();

    // Copies up to `count` IPv4 addresses of this computer's network interfaces that are up,
    // loopback excluded, in the order the system lists them. Returns the number copied, or -1
    // when the interfaces cannot be listed.
    static int GetLocalIPAddresses(unsigned long* const addresses, int count);

    // Sends `size` bytes of `data` as one datagram to `address`:`port` (host order). Returns the
    // bytes sent, 0 for an invalid socket, or -1 after ProcessSocketError.
    static int SendToAddress(unsigned long long socket, unsigned short port, in_addr address,
                             char* data, int size);
    // As SendToAddress, to 255.255.255.255.
    static int Broadcast(unsigned long long socket, unsigned short port, char* data, int size);

    // A UDP socket with SO_REUSEADDR, bound to `address`:`port`, that lets its datagrams be
    // fragmented (a refusal is only traced). On failure: ProcessSocketError, the socket closed,
    // kPelmarkInvalidSocket returned, errno kept.
    static unsigned long long CreateUDPSocket(unsigned long address, unsigned short port);
    // A UDP socket with SO_REUSEADDR, bound to `address`:`port`, a 1 MiB send buffer (a refusal
    // is only traced) and SO_BROADCAST on. Failures as above.
    static unsigned long long CreateSocketForBroadcasting(unsigned long address,
                                                          unsigned short port);
    // A UDP socket with SO_REUSEADDR that receives the datagrams sent to `group`:`port`, joined
    // to the group on `interfaceAddress`, with a 1 MiB receive buffer; when the system grants less,
    // "[HELPER] ReceiveBuffer size = %d" is traced at level 2 and the socket is still returned.
    // The socket is bound to the group address, which is how a receiver sees a group's datagrams
    // here. Failures as above.
    static unsigned long long CreateMultiCast(in_addr interfaceAddress, int port, in_addr group);

    // Stores the trace handler (null removes it). Returns 0.
    static int SetErrorMsgHandlerFunc(void (*handler)(int level, char* text));
    // Calls the handler with (level, text) when one is set and level <= UserVerbosityLevel.
    static void TraceMessage(int level, char* text);

private:
    static std::atomic<void (*)(int, char*)> CB_ErrorMsgHandler;
    static std::atomic<bool> bWinsockInitialized;
};
