#pragma once

// The texts of the capture broadcasts: "CaptureStart" and "CaptureStop" as
// one XML element each, sent by the core (app/outputs/CaptureBroadcast.cpp) as one
// datagram with its terminating NUL. Every inserted value is XML-escaped and
// bounded, so a take name or folder can neither break the element nor make
// the datagram larger than a receiver expects.
//
// Threads: pure text functions, safe on any thread; the core sends the
// datagrams under its remote-trigger lock.

#include <cstddef>
#include <string>
#include <string_view>

namespace CaptureBroadcast {

// The most bytes one inserted value takes after escaping.
inline constexpr std::size_t kMaxValueBytes = 1024;

// text with &, <, >, " and ' as entities, tab, line feed and carriage return
// as character references and other control characters left out; cut to at
// most maxBytes without splitting an entity or a UTF-8 sequence.
std::string EscapeValue(std::string_view text, std::size_t maxBytes = kMaxValueBytes);

// The start text: name, empty notes and description, the session folder,
// packet ID 0 and the start timecode.
std::string StartText(std::string_view name, std::string_view databasePath, std::string_view timecode);
// The stop text: name and stop timecode.
std::string StopText(std::string_view name, std::string_view timecode);

}  // namespace CaptureBroadcast
