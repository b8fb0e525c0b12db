/*
 * Turns errno values into Winsock codes, reads dotted IPv4 text and writes formatted trace
 * messages. The three functions do not call each other and keep no state of their own; Trace reads
 * the verbosity level held by PelmarkHelper, which also receives the finished text.
 */
#include "streaming/SocketSupport.h"

#include "streaming/PelmarkHelper.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace Streaming {

int WinsockErrorFromErrno(int error) {
    switch (error) {
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EACCES:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
            return 10024;
        // On Linux EAGAIN has the same value, so it maps here too, and a separate case for it
        // would not compile.
        case EWOULDBLOCK:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EOPNOTSUPP:
            return 10045;
        case EPFNOSUPPORT:
            return 10046;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
            return 10054;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ESHUTDOWN:
            return 10058;
        case ETOOMANYREFS:
            return 10059;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case ELOOP:
            return 10062;
        case ENAMETOOLONG:
            return 10063;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return 10065;
        case ENOTEMPTY:
            return 10066;
        case EUSERS:
            return 10068;
        case EDQUOT:
            return 10069;
        case ESTALE:
            return 10070;
        case EREMOTE:
            return 10071;
        default:
            // Zero and errno values without a case come back as they are, so a result below 10000
            // is a plain errno value.
            return error;
    }
}

// Each number may follow white space and a sign, so "10. +0.0.1" is accepted. The output is
// written only on success.
bool ParseDottedAddress(const char* text, uint32_t* address) {
    if (!text) return false;
    unsigned char bytes[4];
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        // The dot is required before the second, third and fourth numbers; a text that ends early
        // fails here, before anything past its NUL is read.
        if (part > 0 && *p++ != '.') return false;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        int value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + (*p++ - '0');
            // Tested after each digit, so a long run of digits is refused before value can
            // overflow. Leading zeros do not mean octal: "010" is 10.
            if (value > 255) return false;
        }
        // Only a negative zero passes, so "-0" counts as 0 while "-1" is refused.
        if (negative && value != 0) return false;
        bytes[part] = static_cast<unsigned char>(value);
    }
    *address = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    return true;
}

void Trace(int level, const char* format, ...) {
    // The level is a plain int that another thread may change, hence the atomic read. Leaving here
    // spares the cost of formatting.
    if (level > std::atomic_ref<int>(PelmarkHelper::UserVerbosityLevel).load()) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer texts are cut to 511 characters and a NUL.
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    PelmarkHelper::TraceMessage(level, text);
}

}  // namespace Streaming
