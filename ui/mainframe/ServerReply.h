#pragma once

// The web server's answer to the news and feedback queries: a short tagged
// text that may hold <URLVersion>n</URLVersion> (the news version) and
// <ReplyURL>url</ReplyURL> (the page to show); "/>" after an opening tag also
// ends its value. Bytes from the network: read within `length` only, never
// more than kMaxServerReply of them. No Qt, any thread.

#include <cstddef>
#include <string>

inline constexpr std::size_t kMaxServerReply = 4096;

// Sets version (-1 when there is none or it is no number) and url (empty when
// there is none; white space trimmed at both ends) from the first
// kMaxServerReply bytes of the reply. Always returns 0.
int ParseServerReply(const char* bytes, std::size_t length, int* version, std::string* url);
