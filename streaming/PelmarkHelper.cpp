/*
 * Thin wrappers over the POSIX socket, interface-listing and name-lookup calls, reporting failures
 * as Winsock codes. The three socket creators build on one helper that opens, marks reusable and
 * binds a datagram socket, then add their own options. A failure there passes through FailSocket
 * to ProcessSocketError and on to TraceMessage, which decides whether the handler hears of it;
 * errno is saved and restored along that path so the caller can still read the cause. The shared
 * state is the verbosity level, the handler and a started flag, each accessed here atomically once
 * the program runs.
 */
#include "streaming/PelmarkHelper.h"

#include "streaming/SocketSupport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// At the starting value 2, socket errors, which are traced at level 3, do not reach the handler;
// the level must be raised to 3 to see them.
int PelmarkHelper::UserVerbosityLevel = 2;
std::atomic<void (*)(int, char*)> PelmarkHelper::CB_ErrorMsgHandler{nullptr};
std::atomic<bool> PelmarkHelper::bWinsockInitialized{false};

namespace {

// Requested size in bytes for both the broadcast send buffer and the multicast receive buffer.
constexpr int kSocketBufferSize = 1048576;

// Returns string literals, so the pointer stays valid for good. The longest name,
// WSAEPROVIDERFAILEDINIT, has 22 characters; a longer one added here must still fit the 32-byte
// buffer in ProcessSocketError and the minimum that GetSocketError asks of its callers.
const char* WinsockErrorName(int code) {
    switch (code) {
        case 10004:
            return "WSAEINTR";
        case 10009:
            return "WSAEBADF";
        case 10013:
            return "WSAEACCES";
        case 10014:
            return "WSAEFAULT";
        case 10022:
            return "WSAEINVAL";
        case 10024:
            return "WSAEMFILE";
        case 10035:
            return "WSAEWOULDBLOCK";
        case 10036:
            return "WSAEINPROGRESS";
        case 10037:
            return "WSAEALREADY";
        case 10038:
            return "WSAENOTSOCK";
        case 10039:
            return "WSAEDESTADDRREQ";
        case 10040:
            return "WSAEMSGSIZE";
        case 10041:
            return "WSAEPROTOTYPE";
        case 10042:
            return "WSAENOPROTOOPT";
        case 10043:
            return "WSAEPROTONOSUPPORT";
        case 10044:
            return "WSAESOCKTNOSUPPORT";
        case 10045:
            return "WSAEOPNOTSUPP";
        case 10046:
            return "WSAEPFNOSUPPORT";
        case 10047:
            return "WSAEAFNOSUPPORT";
        case 10048:
            return "WSAEADDRINUSE";
        case 10049:
            return "WSAEADDRNOTAVAIL";
        case 10050:
            return "WSAENETDOWN";
        case 10051:
            return "WSAENETUNREACH";
        case 10052:
            return "WSAENETRESET";
        case 10053:
            return "WSAECONNABORTED";
        case 10054:
            return "WSAECONNRESET";
        case 10055:
            return "WSAENOBUFS";
        case 10056:
            return "WSAEISCONN";
        case 10057:
            return "WSAENOTCONN";
        case 10058:
            return "WSAESHUTDOWN";
        case 10059:
            return "WSAETOOMANYREFS";
        case 10060:
            return "WSAETIMEDOUT";
        case 10061:
            return "WSAECONNREFUSED";
        case 10062:
            return "WSAELOOP";
        case 10063:
            return "WSAENAMETOOLONG";
        case 10064:
            return "WSAEHOSTDOWN";
        case 10065:
            return "WSAEHOSTUNREACH";
        case 10066:
            return "WSAENOTEMPTY";
        case 10067:
            return "WSAEPROCLIM";
        case 10068:
            return "WSAEUSERS";
        case 10069:
            return "WSAEDQUOT";
        case 10070:
            return "WSAESTALE";
        case 10071:
            return "WSAEREMOTE";
        case 10091:
            return "WSASYSNOTREADY";
        case 10092:
            return "WSAVERNOTSUPPORTED";
        case 10093:
            return "WSANOTINITIALISED";
        case 10101:
            return "WSAEDISCON";
        case 10102:
            return "WSAENOMORE";
        case 10103:
            return "WSAECANCELLED";
        case 10104:
            return "WSAEINVALIDPROCTABLE";
        case 10105:
            return "WSAEINVALIDPROVIDER";
        case 10106:
            return "WSAEPROVIDERFAILEDINIT";
        case 10107:
            return "WSASYSCALLFAILURE";
        case 10108:
            return "WSASERVICE_NOT_FOUND";
        case 10109:
            return "WSATYPE_NOT_FOUND";
        case 10110:
            return "WSA_E_NO_MORE";
        case 10111:
            return "WSA_E_CANCELLED";
        case 10112:
            return "WSAEREFUSED";
        default:
            return "Unknown error";
    }
}

// The Winsock host-lookup error for a getnameinfo result.
long LookupError(int result) {
    switch (result) {
        case EAI_NONAME:
            return 11001;  // WSAHOST_NOT_FOUND
        case EAI_AGAIN:
            return 11002;  // WSATRY_AGAIN
        // For this result the real cause is in errno, so LookupError has to run before another
        // call can overwrite it.
        case EAI_SYSTEM:
            return Streaming::WinsockErrorFromErrno(errno);
        default:
            return 11003;  // WSANO_RECOVERY
    }
}

// A descriptor is a non-negative int, so anything above INT_MAX, including the all-ones
// kPelmarkInvalidSocket, is rejected. A handle that passes can be cast back to int without loss.
bool ValidHandle(unsigned long long socket) {
    return socket <= static_cast<unsigned>(INT_MAX);
}

// The address is taken in network byte order and stored as it is, while the port comes in host
// order and is swapped here. Port 1511 (0x05E7) is stored as the bytes 05 E7. Swapping a port
// before the call would undo this.
sockaddr_in MakeAddress(uint32_t address, unsigned short port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = address;
    return result;
}

// Closes `fd` after a failure that ProcessSocketError has traced, keeping errno for the caller.
unsigned long long FailSocket(int fd) {
    PelmarkHelper::ProcessSocketError();
    // ProcessSocketError leaves errno as it found it, so this is still the original failure; close
    // may overwrite it. A negative descriptor means that no socket was made and there is nothing
    // to close.
    const int saved = errno;
    if (fd >= 0) close(fd);
    errno = saved;
    return kPelmarkInvalidSocket;
}

// For options whose value is an int. Joining a group passes an ip_mreq and therefore calls
// setsockopt directly.
int SetOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof(value));
}

// A datagram socket with SO_REUSEADDR bound to address:port, or -1 (errno set).
int MakeBoundSocket(uint32_t address, unsigned short port) {
    // The close-on-exec flag keeps the socket from being inherited by a program started with exec,
    // which would otherwise hold the port open.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in local = MakeAddress(address, port);
    // SO_REUSEADDR has to be set before bind, because bind is the call that checks it. The short
    // circuit skips bind when the option fails, so errno belongs to the first failure.
    if (SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace

int PelmarkHelper::PelmarkVersion(unsigned char* const version) {
    version[0] = 2;
    version[1] = 4;
    version[2] = 0;
    version[3] = 0;
    return 0;
}

// Each field is a plain byte with no range check: 0x01020304 gives 1 hour, 2 minutes, 3 seconds
// and frame 4, and a byte of 255 would come out as 255.
bool PelmarkHelper::DecodeTimecode(unsigned int timecode, unsigned int subframe, int* hours,
                                   int* minutes, int* seconds, int* frames, int* subframeOut) {
    *hours = static_cast<int>((timecode >> 24) & 0xff);
    *minutes = static_cast<int>((timecode >> 16) & 0xff);
    *seconds = static_cast<int>((timecode >> 8) & 0xff);
    *frames = static_cast<int>(timecode & 0xff);
    *subframeOut = static_cast<int>(subframe);
    return true;
}

bool PelmarkHelper::TimecodeStringify(unsigned int timecode, unsigned int subframe, char* text,
                                      int size) {
    // With no room to write, nothing is stored and the result is still true, so the return value
    // does not tell whether there is text.
    if (!text || size <= 0) return true;
    int hours, minutes, seconds, frames, sub;
    DecodeTimecode(timecode, subframe, &hours, &minutes, &seconds, &frames, &sub);
    std::snprintf(text, static_cast<size_t>(size), "%2d:%2d:%2d:%2d.%d", hours, minutes, seconds,
                  frames, sub);
    // The only blanks are the padding of one-digit fields, so replacing them all is enough:
    // 0x01020304 with sub-frame 5 prints " 1: 2: 3: 4.5" and becomes "01:02:03:04.5". The loop
    // relies on the NUL that snprintf writes even when it cuts the text.
    for (char* c = text; *c; ++c)
        if (*c == ' ') *c = '0';
    return true;
}

int PelmarkHelper::IPAddress_LongToString(unsigned long address, char* text) {
    return std::sprintf(text, "%d.%d.%d.%d", int(address & 0xff), int((address >> 8) & 0xff),
                        int((address >> 16) & 0xff), int((address >> 24) & 0xff));
}

int PelmarkHelper::IPAddress_StringToLong(char* text, unsigned long* address) {
    uint32_t parsed;
    if (!Streaming::ParseDottedAddress(text, &parsed)) return -1;
    *address = parsed;
    return static_cast<int>(parsed);
}

int PelmarkHelper::IPAddress_StringToAddr(char* text, in_addr* address) {
    if (!text || !*text) {
        address->s_addr = INADDR_NONE;
        return 0;
    }
    in_addr converted{};
    // Stays in force when inet_pton rejects the text; a failed lookup replaces it below.
    long error = 10022;  // WSAEINVAL: not a dotted address
    if (inet_pton(AF_INET, text, &converted) == 1) {
        const sockaddr_in host = MakeAddress(converted.s_addr, 0);
        char name[NI_MAXHOST];
        // NI_NAMEREQD makes the call fail when the address has no host name instead of returning
        // the number as text. A well-formed address without a name is therefore refused and the
        // output is left untouched. The name itself is not used.
        const int result = getnameinfo(reinterpret_cast<const sockaddr*>(&host), sizeof(host), name,
                                       sizeof(name), nullptr, 0, NI_NAMEREQD);
        if (result == 0) {
            *address = converted;
            return 0;
        }
        error = LookupError(result);
    }
    Streaming::Trace(1, "[HELPER] GetHostByAddr failed. Error #: %ld\n", error);
    return -1;
}

void PelmarkHelper::GetSocketError(int code, char* text) {
    std::strcpy(text, WinsockErrorName(code));
}

int PelmarkHelper::ProcessSocketError() {
    // Taken before any other call, since mapping, formatting or the handler could change errno.
    // FailSocket depends on it being put back at the end.
    const int saved = errno;
    const int code = Streaming::WinsockErrorFromErrno(saved);
    // One buffer per thread: the listener and the sending threads trace at the same time.
    thread_local char text[64];
    char name[32];
    GetSocketError(code, name);
    std::snprintf(text, sizeof(text), "Socket error %d: %s", code, name);
    TraceMessage(3, text);
    errno = saved;
    return code;
}

int PelmarkHelper::InitializeWinsock() {
    bWinsockInitialized.store(true);
    return 0;
}

int PelmarkHelper::UninitializeWinsock() {
    bWinsockInitialized.store(false);
    return 0;
}

int PelmarkHelper::GetLocalIPAddresses(unsigned long* const addresses, int count) {
    if (!bWinsockInitialized.load()) InitializeWinsock();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    int copied = 0;
    // A count of zero or less ends the loop at once and gives 0. An interface with several IPv4
    // addresses has an entry for each, so it can fill more than one place.
    for (const ifaddrs* entry = list; entry && copied < count; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the null test has to come before
        // the family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        addresses[copied++] =
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    }
    freeifaddrs(list);
    return copied;
}

int PelmarkHelper::SendToAddress(unsigned long long socket, unsigned short port, in_addr address,
                                 char* data, int size) {
    // Returns before any system call, so nothing is traced and errno does not change.
    if (!ValidHandle(socket)) return 0;
    const sockaddr_in to = MakeAddress(address.s_addr, port);
    // A negative size is sent as an empty datagram, which UDP allows. A result of 0 can therefore
    // mean either an empty send or an invalid handle.
    const ssize_t sent = sendto(static_cast<int>(socket), data, size > 0 ? size_t(size) : 0, 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (sent < 0) {
        ProcessSocketError();
        return -1;
    }
    return static_cast<int>(sent);
}

int PelmarkHelper::Broadcast(unsigned long long socket, unsigned short port, char* data, int size) {
    // The broadcast address is all ones and reads the same in either byte order, so it needs no
    // conversion. The socket must have SO_BROADCAST on, as CreateSocketForBroadcasting sets it;
    // otherwise the system refuses the send.
    in_addr everyone{};
    everyone.s_addr = INADDR_BROADCAST;
    return SendToAddress(socket, port, everyone, data, size);
}

unsigned long long PelmarkHelper::CreateUDPSocket(unsigned long address, unsigned short port) {
    const int fd = MakeBoundSocket(static_cast<uint32_t>(address), port);
    if (fd < 0) return FailSocket(fd);
    // Turns off path MTU discovery so that datagrams larger than the MTU are split rather than
    // refused. The socket still works without it, hence no FailSocket.
    if (SetOption(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DONT) != 0) ProcessSocketError();
    return static_cast<unsigned long long>(fd);
}

unsigned long long PelmarkHelper::CreateSocketForBroadcasting(unsigned long address,
                                                              unsigned short port) {
    const int fd = MakeBoundSocket(static_cast<uint32_t>(address), port);
    if (fd < 0) return FailSocket(fd);
    // A smaller send buffer is tolerable, so this failure is only traced; without SO_BROADCAST the
    // socket could not do its job, so that failure closes it.
    if (SetOption(fd, SOL_SOCKET, SO_SNDBUF, kSocketBufferSize) != 0) ProcessSocketError();
    if (SetOption(fd, SOL_SOCKET, SO_BROADCAST, 1) != 0) return FailSocket(fd);
    return static_cast<unsigned long long>(fd);
}

unsigned long long PelmarkHelper::CreateMultiCast(in_addr interfaceAddress, int port,
                                                  in_addr group) {
    // The port arrives as an int and the cast below would wrap it: 67046 would silently become
    // 1510. errno is set by hand because no system call has failed, and FailSocket reports from
    // errno.
    if (port < 0 || port > 65535) {
        errno = EINVAL;
        return FailSocket(-1);
    }
    const int fd = MakeBoundSocket(group.s_addr, static_cast<unsigned short>(port));
    if (fd < 0) return FailSocket(fd);
    ip_mreq membership{};
    membership.imr_multiaddr = group;
    membership.imr_interface = interfaceAddress;
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0)
        return FailSocket(fd);
    if (SetOption(fd, SOL_SOCKET, SO_RCVBUF, kSocketBufferSize) != 0) return FailSocket(fd);
    int granted = 0;
    socklen_t length = sizeof(granted);
    // The system can cap the buffer and still report success for the request, so the size has to
    // be read back to know what was granted. The full grant is 2097152 bytes.
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) return FailSocket(fd);
    // The system reports twice the size asked for when it grants it in full.
    if (granted < 2 * kSocketBufferSize)
        Streaming::Trace(2, "[HELPER] ReceiveBuffer size = %d", granted);
    return static_cast<unsigned long long>(fd);
}

int PelmarkHelper::SetErrorMsgHandlerFunc(void (*handler)(int level, char* text)) {
    CB_ErrorMsgHandler.store(handler);
    return 0;
}

void PelmarkHelper::TraceMessage(int level, char* text) {
    // Loaded once into a local, so a handler removed between the test and the call cannot lead to
    // a call through null. A call already under way may still use the old handler after a change.
    void (*handler)(int, char*) = CB_ErrorMsgHandler.load();
    // Read as an atomic: the level may be changed while listener threads trace.
    if (handler && level <= std::atomic_ref<int>(UserVerbosityLevel).load()) handler(level, text);
}
