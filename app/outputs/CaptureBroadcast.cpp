// Capture broadcasts: when a recording starts or stops, a short XML text to
// every listener of the streaming command port, from the core's own
// remote-trigger socket (bound to the streaming interface on the command
// port + 2).

#include "app/outputs/CaptureBroadcast.h"

#include "app/core/LockScope.h"
#include "app/core/StatusEventManager.h"
#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "app/outputs/cStreamingService.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "streaming/PelmarkHelper.h"

#include <unistd.h>

#include <cstdio>

namespace CaptureBroadcast {

namespace {

// The bytes of a UTF-8 sequence that begins with lead (1 for anything else).
std::size_t SequenceLength(unsigned char lead) {
    // Bytes from 0xF8 up fail this test and then get 1 from the next one, as a stray continuation
    // byte (0x80 to 0xBF) does from the last return.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

// Appends one whole piece at a time and measures each after escaping. With maxBytes 6, "a&b" gives
// "a&amp;", exactly 6 bytes, and the b no longer fits.
std::string EscapeValue(std::string_view text, std::size_t maxBytes) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string_view piece;
        switch (c) {
            case '&': piece = "&amp;"; break;
            case '<': piece = "&lt;"; break;
            case '>': piece = "&gt;"; break;
            case '"': piece = "&quot;"; break;
            case '\'': piece = "&apos;"; break;
            case '\t': piece = "&#9;"; break;
            case '\n': piece = "&#10;"; break;
            case '\r': piece = "&#13;"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // This branch must step i itself, because continue skips the advance at the
                    // end of the loop body.
                    ++i;
                    continue;
                }
                // substr stops at the end of text, so a sequence cut off there gives a shorter
                // piece: a lone 0xE2 as the last byte yields 1 byte, not 3.
                piece = text.substr(i, SequenceLength(c));
        }
        // Stops instead of skipping the piece, so a shorter character further on cannot slip in
        // after a gap and the result stands for an unbroken beginning of text.
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        // The advance counts source bytes, not output bytes: '&' moves one byte on although it
        // wrote five, while a multi-byte character moves by its own length.
        i += c >= 0x80 ? piece.size() : 1;
    }
    return out;
}

// The limit holds for each value separately, so the three inserted values add at most 3 * 1024 =
// 3072 bytes to the fixed part.
std::string StartText(std::string_view name, std::string_view databasePath, std::string_view timecode) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CaptureStart><Name VALUE=\"" + EscapeValue(name) +
           "\"/><Notes VALUE=\"\"/><Description VALUE=\"\"/><DatabasePath VALUE=\"" + EscapeValue(databasePath) +
           "\"/><PacketID VALUE=\"0\"/><TimeCode VALUE=\"" + EscapeValue(timecode) + "\"/></CaptureStart>";
}

std::string StopText(std::string_view name, std::string_view timecode) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CaptureStop><Name VALUE=\"" + EscapeValue(name) +
           "\"/><TimeCode VALUE=\"" + EscapeValue(timecode) + "\"/></CaptureStop>";
}

}  // namespace CaptureBroadcast

namespace {

std::string FormatTimecode(const CameraLibrary::Timecode& timecode) {
    char text[256] = {};
    CameraLibrary::Timecode::Format(timecode, text, sizeof text);
    return text;
}

}  // namespace

// The caller holds mRemoteTriggerMutex. Both 0 (no socket yet, or closed) and
// kPelmarkInvalidSocket (opening failed) mean there is nothing to close; without the test for 0,
// descriptor 0 of the process would be closed.
void cAppCore::CloseRemoteTriggerSocketLocked() {
    if (mRemoteTriggerSocket != 0 && mRemoteTriggerSocket != kPelmarkInvalidSocket)
        ::close(static_cast<int>(mRemoteTriggerSocket));
    mRemoteTriggerSocket = 0;
}

void cAppCore::CloseRemoteTriggerSocket() {
    std::lock_guard<std::mutex> guard(mRemoteTriggerMutex);
    CloseRemoteTriggerSocketLocked();
}

// The caller holds mRemoteTriggerMutex. The old socket is closed first, since it may still occupy
// the port about to be bound. On failure the member keeps kPelmarkInvalidSocket, which makes
// SendCaptureText try again.
bool cAppCore::OpenRemoteTriggerSocketLocked() {
    CloseRemoteTriggerSocketLocked();
    // Settings() returns a copy, which this reference keeps alive to the end of the function;
    // later changes to the settings do not show in it.
    const cStreamingSettings& settings = mStreamingService->Settings();
    mRemoteTriggerSocket = PelmarkHelper::CreateSocketForBroadcasting(
        settings.streamingInterface, static_cast<unsigned short>(settings.commandPort + 2));
    if (mRemoteTriggerSocket != kPelmarkInvalidSocket) return true;

    // The main window shows status events; the title says what failed, the
    // detail why.
    const int code = PelmarkHelper::ProcessSocketError();
    char name[64] = {};
    PelmarkHelper::GetSocketError(code, name);
    char detail[128];
    std::snprintf(detail, sizeof detail, "Socket error %d: %s", code, name);
    Fennick::StatusEvent event;
    event.message = "Broadcast Error";
    event.detail = detail;
    event.severity = 3;
    mStatusEventManager->PostEvent(event);
    return false;
}

void cAppCore::OpenRemoteTriggerSocket() {
    bool opened;
    {
        std::lock_guard<std::mutex> guard(mRemoteTriggerMutex);
        opened = OpenRemoteTriggerSocketLocked();
    }
    // Notified after the mutex is released, so a handler that comes back to the trigger socket
    // does not wait for a lock its own thread holds.
    if (!opened) NotifyStatusEvent();
}

// The value goes unchanged into in_addr::s_addr when a text is sent, so it must be in network byte
// order.
void cAppCore::SetCaptureBroadcastAddress(std::uint32_t address) {
    std::lock_guard<std::mutex> guard(mRemoteTriggerMutex);
    mCaptureBroadcastAddress = address;
}

std::uint32_t cAppCore::CaptureBroadcastAddress() const {
    std::lock_guard<std::mutex> guard(mRemoteTriggerMutex);
    return mCaptureBroadcastAddress;
}

// One lock spans the check, the reopening and the sending, so another thread cannot close or
// replace the socket in between. The result is that of SendToAddress.
int cAppCore::SendCaptureText(const std::string& text) {
    int sent;
    bool opened = true;
    {
        std::lock_guard<std::mutex> guard(mRemoteTriggerMutex);
        // A socket that could not be made is tried again: the port may be free
        // by now, and a recording must not go unannounced for good.
        if (mRemoteTriggerSocket == 0 || mRemoteTriggerSocket == kPelmarkInvalidSocket)
            opened = OpenRemoteTriggerSocketLocked();
        in_addr to{};
        to.s_addr = mCaptureBroadcastAddress;
        std::string datagram = text;  // sent with its terminating NUL
        sent = PelmarkHelper::SendToAddress(mRemoteTriggerSocket,
                                            static_cast<unsigned short>(mStreamingService->Settings().commandPort),
                                            to, datagram.data(), static_cast<int>(datagram.size() + 1));
    }
    if (!opened) NotifyStatusEvent();
    return sent;
}

// Without a current take or a matching session the name or folder stays empty, and the text is
// sent all the same.
int cAppCore::BroadcastCaptureStart(const CameraLibrary::Timecode& timecode) {
    std::string name, folder;
    if (const MoCapCore::Take* take = mTakeManager->CurrentTake()) {
        name = take->Name();
        if (const MoCapCore::Session* session = mTakeManager->FindSessionByID(take->SessionID()))
            folder = session->FolderPath().DirectoryString();
    }
    return SendCaptureText(CaptureBroadcast::StartText(name, folder, FormatTimecode(timecode)));
}

// The stop time is read here from the first camera group, not handed in as for the start. Outside
// live and recording mode, or without a valid timecode, the TimeCode value is sent empty.
int cAppCore::BroadcastCaptureStop() {
    std::string name, timecode;
    if (const MoCapCore::Take* take = mTakeManager->CurrentTake()) name = take->Name();
    const auto mode = mTimeManager->GetMode();
    if (mode == MoCapCore::TimeManager::kModeLive || mode == MoCapCore::TimeManager::kModeRecording) {
        if (const SyncGroup* group = CameraGroupAt(0)) {
            const SyncGroupTelemetry telemetry = group->LastTelemetry();
            if (telemetry.timecode.valid != 0) timecode = FormatTimecode(telemetry.timecode);
        }
    }
    return SendCaptureText(CaptureBroadcast::StopText(name, timecode));
}
