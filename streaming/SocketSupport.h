#pragma once

// Internal helpers of the streaming library around POSIX sockets and the trace.

#include <cstdint>

namespace Streaming {

// The Winsock error code that corresponds to an errno value; errno values without a counterpart
// are returned unchanged (and print as "Unknown error").
int WinsockErrorFromErrno(int error);

// Parses "a.b.c.d" (exactly four numbers 0 to 255) into an address in network byte order.
bool ParseDottedAddress(const char* text, uint32_t* address);

// Formats a trace text printf-style and hands it to PelmarkHelper::TraceMessage; formats nothing
// when the text would not reach a handler.
void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Streaming
