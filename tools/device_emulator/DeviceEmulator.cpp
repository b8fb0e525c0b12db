/*
 * Plays one camera over UDP with three threads: one answers discovery, one reads the host's
 * commands, and one sends frames at the commanded rate. An assignment handled in HandleDiscovery
 * opens the device socket and stores the host's data address; until then SendToHost drops what it
 * is given. HandleCommand records packets and turns them into state (started, rate, video code,
 * threshold, mask) that the stream thread and SendFrame read for the next frame. Changed then
 * wakes WaitUntil and the idle loops. mMutex is not recursive, so it is released before
 * SendToHost, Changed or a caller's callback runs.
 */
#include "tools/device_emulator/DeviceEmulator.h"

#include "tools/device_emulator/PacketBytes.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace TarvexEmulator {

namespace {

// The stream threads' nice value, and the most frames a stream thread that
// fell behind sends late (see StreamLoop).
constexpr int kStreamNiceValue = -10;
constexpr int kOwedFrames = 3;

// Reads little-endian values byte by byte, so p needs no alignment and the machine's own byte
// order does not matter.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    // The top byte is widened before its shift: as an int, a byte of 0x80 or more would be shifted
    // into the sign bit.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

sockaddr_in Address(const std::string& dotted, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, dotted.c_str(), &a.sin_addr);
    return a;
}

// Returns -1 on failure with nothing left open. The options go on before bind because SO_REUSEADDR
// is checked there; it lets several UDP sockets that set it share one address and port.
int BoundSocket(const sockaddr_in& address) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Resets the caller's descriptor to -1, so closing twice is harmless; Start's failure path and
// Kill both pass sockets that may never have been opened.
void CloseSocket(int& s) {
    if (s >= 0) {
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
        s = -1;
    }
}

// Builds a kind 4 message of 48 bytes, zero wherever nothing is written. The id sits at byte 12
// here and in the host's assignment, but at byte 8 in a kind 23 query.
Bytes DiscoveryMessage(uint32_t subtype, const uint8_t id[16]) {
    Bytes m(48, 0);
    Put16(m, 0, 4);
    Put32(m, 4, subtype);
    std::memcpy(&m[12], id, 16);
    return m;
}

}  // namespace

// The id is the serial's characters, cut at 16 and padded with zeros: "M012345" fills seven bytes
// and leaves nine zero.
DeviceEmulator::DeviceEmulator(EmulatorOptions options) : mOptions(std::move(options)) {
    for (size_t i = 0; i < 16 && i < mOptions.serial.size(); ++i) {
        mId[i] = static_cast<uint8_t>(mOptions.serial[i]);
    }
    mSource = [](int frame) {
        // Three spots that drift slowly, one near each corner of a triangle.
        const float t = static_cast<float>(frame % 100);
        // The drift repeats every 100 frames: frame 150 gives t = 50, so the first spot is at x =
        // 250 and the second at y = 225.
        return std::vector<Blob>{{200.0f + t, 300.0f, 4.0f, 255},
                                 {500.0f, 200.0f + t * 0.5f, 5.0f, 255},
                                 {400.0f, 600.0f, 3.5f, 255}};
    };
}

// The threads use the members, so they must be joined before those are destroyed. After an earlier
// Kill this does nothing.
DeviceEmulator::~DeviceEmulator() {
    Kill();
}

// Opens the discovery sockets before any thread exists, so the loops can read those descriptors
// without a lock. The device socket comes later, with the assignment. An emulator starts once:
// mStop never returns to false after Kill.
bool DeviceEmulator::Start() {
    if (mOptions.bindBroadcast) {
        mBroadcastSocket = BoundSocket(Address(mOptions.broadcastAddress, kDiscoveryPort));
    }
    mBootSocket = BoundSocket(Address(mOptions.bootAddress, kDiscoveryPort));
    if ((mOptions.bindBroadcast && mBroadcastSocket < 0) || mBootSocket < 0) {
        CloseSocket(mBroadcastSocket);
        CloseSocket(mBootSocket);
        return false;
    }
    mDiscoveryThread = std::thread(&DeviceEmulator::DiscoveryLoop, this);
    mDeviceThread = std::thread(&DeviceEmulator::DeviceLoop, this);
    mStreamThread = std::thread(&DeviceEmulator::StreamLoop, this);
    return true;
}

// The first caller does the work and later calls return at once. The order matters: shutdown and
// Changed wake the threads, the joins wait for them, and only then are the descriptors closed, so
// no thread polls a number the system has already given to another socket. A poll that is not
// woken ends within its 100 ms timeout.
void DeviceEmulator::Kill() {
    if (mStop.exchange(true)) return;
    if (mBroadcastSocket >= 0) ::shutdown(mBroadcastSocket, SHUT_RDWR);
    if (mBootSocket >= 0) ::shutdown(mBootSocket, SHUT_RDWR);
    if (int s = mDeviceSocket.load(); s >= 0) ::shutdown(s, SHUT_RDWR);
    Changed();
    if (mDiscoveryThread.joinable()) mDiscoveryThread.join();
    if (mDeviceThread.joinable()) mDeviceThread.join();
    if (mStreamThread.joinable()) mStreamThread.join();
    CloseSocket(mBroadcastSocket);
    CloseSocket(mBootSocket);
    // Swapped out of the atomic first, so a later Send finds -1 and returns.
    int device = mDeviceSocket.exchange(-1);
    CloseSocket(device);
}

// Taking and releasing the mutex closes a gap: a waiter that has tested its condition under mMutex
// but is not yet asleep gets to sleep before the notification goes out. The atomics, mStop among
// them, change without the mutex, so without this a wake-up could be lost. Calling it with mMutex
// held would deadlock.
void DeviceEmulator::Changed() {
    { std::lock_guard<std::mutex> guard(mMutex); }
    mChanged.notify_all();
}

bool DeviceEmulator::WaitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // The predicate runs unlocked because predicates call accessors such as IsAssigned or
        // CountCommands, which lock mMutex themselves.
        lock.unlock();
        if (predicate()) return true;
        lock.lock();
        // A change between the unlocked check and this wait can be missed, so the wait is cut into
        // slices of at most 50 ms and the predicate is tested again after each.
        if (mChanged.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(50))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            // One last check at the deadline, so a change during the final slice still counts;
            // even a timeout of 0 tests the predicate twice.
            return predicate();
        }
    }
}

// Every outgoing datagram passes through here, so silence and a kill need checking in this one
// place. A failed send is ignored and looks to the host like a lost packet.
void DeviceEmulator::Send(int socket, const Bytes& bytes, const sockaddr_in& to) {
    if (mSilent || mStop || socket < 0) return;
    ::sendto(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
}

// Copies the address under the lock and sends after releasing it. The caller must not hold mMutex.
void DeviceEmulator::SendToHost(const Bytes& bytes) {
    sockaddr_in to;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (!mAssigned) return;
        to = mHostData;
    }
    Send(mDeviceSocket.load(), bytes, to);
}

void DeviceEmulator::SendRaw(const Bytes& bytes) {
    SendToHost(bytes);
}

void DeviceEmulator::DiscoveryLoop() {
    uint8_t buffer[2048];
    while (!mStop) {
        // poll skips a negative descriptor and reports no events for it, so this also works when
        // the broadcast address is not bound.
        pollfd waiters[2] = {{mBroadcastSocket, POLLIN, 0}, {mBootSocket, POLLIN, 0}};
        if (::poll(waiters, 2, 100) <= 0) continue;
        for (const pollfd& w : waiters) {
            if (!(w.revents & POLLIN) || mStop) continue;
            sockaddr_in sender{};
            socklen_t length = sizeof(sender);
            // MSG_DONTWAIT because a datagram poll reported can be gone by now (a bad checksum,
            // for one); a blocking read would then hold up the loop and Kill's join.
            const ssize_t n = ::recvfrom(w.fd, buffer, sizeof(buffer), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&sender), &length);
            if (n > 0) HandleDiscovery(buffer, static_cast<int>(n), sender);
        }
    }
}

void DeviceEmulator::HandleBroadcast(const uint8_t* bytes, int length, const sockaddr_in& sender) {
    if (!mStop) HandleDiscovery(bytes, length, sender);
}

void DeviceEmulator::HandleDiscovery(const uint8_t* bytes, int length, const sockaddr_in& sender) {
    if (length < 48) return;
    const uint16_t kind = Get16(bytes);
    const uint32_t subtype = Get32(bytes + 4);
    // Subtype 1 asks every device, subtype 2 only the one whose id follows at byte 8.
    if (kind == 23 && (subtype == 1 || (subtype == 2 && std::memcmp(bytes + 8, mId, 16) == 0))) {
        ++mQueries;
        {
            std::lock_guard<std::mutex> guard(mMutex);
            // The last host to query is the one that presence messages and the ready answer go to.
            mHost = sender;
        }
        Bytes announce = DiscoveryMessage(1, mId);
        announce[28] = mOptions.revision;
        announce[29] = mOptions.modelVariant;
        std::memcpy(&announce[36], mOptions.mac, 6);
        // Sent from the boot socket, so the host sees the boot address as the sender even when the
        // query came in by broadcast.
        Send(mBootSocket, announce, sender);
        Changed();
        return;
    }
    // What remains is an assignment: the address at byte 8, this device's id at byte 12 and the
    // host's data port at byte 32. One meant for another device is dropped.
    if (kind != 4 || subtype != 2 || std::memcmp(bytes + 12, mId, 16) != 0) return;
    in_addr assigned;
    // Copied without swapping, since in_addr keeps network byte order; the port below is
    // little-endian and is converted with htons.
    std::memcpy(&assigned, bytes + 8, 4);
    const int port = static_cast<int>(Get32(bytes + 32));
    sockaddr_in host;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // mHost starts zeroed, so its family shows whether a query came first. Without one, the
        // sender of the assignment is taken as the host.
        if (mHost.sin_family != AF_INET) mHost = sender;
        host = mHost;
    }
    // A repeated assignment finds the socket open and skips the bind. If the bind fails, nothing
    // is answered or marked assigned, so the next assignment tries again.
    if (mDeviceSocket.load() < 0) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_port = htons(kDiscoveryPort);
        own.sin_addr = assigned;
        const int s = BoundSocket(own);
        if (s < 0) return;
        // Stored before mAssigned is set, so whoever sees the device assigned also finds a socket
        // to send from.
        mDeviceSocket = s;
    }
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mAssigned = true;
        mAssignedAddress = assigned;
        // The data goes to the host's discovery address with only the port replaced; the ready
        // answer still goes to the discovery port.
        mHostData = host;
        mHostData.sin_port = htons(static_cast<uint16_t>(port));
    }
    Send(mDeviceSocket.load(), DiscoveryMessage(3, mId), host);
    Changed();
}

void DeviceEmulator::SendPresence() {
    sockaddr_in host;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        host = mHost;
    }
    // Does nothing until a query or an assignment has named a host.
    if (host.sin_family == AF_INET) Send(mBootSocket, DiscoveryMessage(6, mId), host);
}

void DeviceEmulator::DeviceLoop() {
    uint8_t buffer[2048];
    auto lastStatus = std::chrono::steady_clock::now();
    while (!mStop) {
        const int s = mDeviceSocket.load();
        if (s < 0) {
            std::unique_lock<std::mutex> lock(mMutex);
            // No socket before the assignment: Changed ends this wait early, and the 20 ms limit
            // covers a notification that came before it.
            mChanged.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        if (mOptions.statusPeriod.count() > 0) {
            const auto now = std::chrono::steady_clock::now();
            // Checked once a turn, and the poll below can take 100 ms, so with a quiet host a
            // shorter period stretches to about that. The next period counts from now, so a late
            // packet is not followed by a burst.
            if (now - lastStatus >= mOptions.statusPeriod) {
                lastStatus = now;
                // Sent only once assigned; the fan speed goes in eighths.
                SendStatus(mOptions.temperature, static_cast<int>(mOptions.fanSpeed * 8.0f), mOptions.poePlus);
            }
        }
        pollfd waiter{s, POLLIN, 0};
        if (::poll(&waiter, 1, 100) <= 0 || mStop) continue;
        const ssize_t n = ::recv(s, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n >= 4) HandleCommand(buffer, static_cast<int>(n));
    }
}

// Works in three steps: record the packet under mMutex, acknowledge it, then act on it with the
// lock released, because the answers go through SendToHost. The header is the code (two bytes),
// the flags and the sequence, and for most codes a value follows at byte 4.
void DeviceEmulator::HandleCommand(const uint8_t* bytes, int length) {
    ReceivedCommand command;
    command.code = Get16(bytes);
    command.flags = bytes[2];
    command.sequence = bytes[3];
    command.bytes.assign(bytes, bytes + length);
    // A packet too short for a value counts as 0, so a bare code 6 stops the stream.
    const uint32_t value = length >= 8 ? Get32(bytes + 4) : 0;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // A resent packet (same code and sequence as the last) is recorded once.
        const bool repeat = !mCommands.empty() && mCommands.back().code == command.code &&
                            mCommands.back().sequence == command.sequence &&
                            mCommands.back().bytes == command.bytes;
        // Only the record, the mask words, the device information and the upload counts skip a
        // resend. It is still acknowledged and acted on below, since the first acknowledgement may
        // have been lost. The full bytes are compared, so a new packet that reuses a sequence
        // number is not taken for a resend.
        if (!repeat) {
            if (command.code == 16 && length >= 8) HandleMaskCommand(value, bytes, length);
            if (command.code == 5 && value == 4 && length >= 72) {
                // The serial text is at most 7 characters and its zero.
                mDeviceInfo.serialText.assign(reinterpret_cast<const char*>(bytes + 8),
                                              strnlen(reinterpret_cast<const char*>(bytes + 8), 8));
                // The serial is sent highest byte first, unlike the little-endian fields around
                // it: 0x00 0x30 0x39 is 12345.
                mDeviceInfo.serial = (bytes[31] << 16) | (bytes[32] << 8) | bytes[33];
                mDeviceInfo.modelCode = Get32(bytes + 48);
                mDeviceInfo.subModel = Get32(bytes + 68) == 1;
                mHasDeviceInfo = true;
            }
            mCommands.push_back(command);
            if ((command.code == 2 || command.code == 21 || command.code == 22) && value == 2 &&
                length >= 16) {
                const int n = static_cast<int>(Get32(bytes + 12));
                // The declared length counts only when the datagram really holds that much after
                // its 16 header bytes: a packet of 1040 bytes can add at most 1024. A length too
                // large for an int turns negative and is dropped too.
                if (n >= 0 && n <= length - 16) mUploaded[command.code] += n;
            }
        }
    }
    if (command.code == 7 && (command.flags & 0x80)) ++mStatusAnswers;
    // A device acknowledges the host's commands, not its answers: the answer
    // to a status packet asks for an acknowledgement too, and acknowledging
    // it would start an exchange without end.
    if ((command.flags & 0x10) && (!(command.flags & 0x80) || mOptions.acknowledgeAnswers) &&
        mAcknowledge &&
        command.code <= 255) {
        Bytes ack(8, 0);
        Put16(ack, 0, command.code);
        ack[2] = 0x28;
        // The code and sequence are repeated so that the host can match the acknowledgement to its
        // command. It goes out before any answer from the switch below.
        ack[3] = command.sequence;
        SendToHost(ack);
    }
    switch (command.code) {
        case 6:
            mStarted = value != 0;
            break;
        case 10: {
            float rate;
            std::memcpy(&rate, bytes + 4, 4);
            if (length >= 8) mFrameRate = rate;
            break;
        }
        case 13:
            mThreshold = static_cast<int>(value);
            break;
        case 17:
            mVideoCode = static_cast<int>(value);
            break;
        case 31:
            mMJPEGLevel = static_cast<int>(value & 3);
            break;
        case 19: {
            Bytes answer(12, 0);
            Put16(answer, 0, 19);
            answer[2] = 0xA0;
            Put32(answer, 4, value);
            // The answer is worked out from the register number, so a test can predict it:
            // register 0x12 reads as 0x1212.
            Put32(answer, 8, (value * 0x101) & 0xFFFF);
            SendToHost(answer);
            break;
        }
        case 28: {
            Bytes answer(8, 0);
            Put16(answer, 0, 28);
            answer[2] = 0xA0;
            Put16(answer, 4, mOptions.bitstreamChecksum);
            Put16(answer, 6, mOptions.firmwareChecksum);
            SendToHost(answer);
            break;
        }
        case 1: {
            // An echo (the packet test, the firmware update test): the
            // bytes come back as its answer.
            Bytes answer(bytes, bytes + length);
            // Only the flags change; the code, sequence and payload return as they came.
            answer[2] = 0xA0;
            SendToHost(answer);
            break;
        }
        case 23:
            // A reset names the device it is for.
            if (length >= 24 && std::memcmp(bytes + 8, mId, 16) == 0) {
                if (value == 2) ++mHardResets;
                if (value == 4) ++mSoftResets;
            }
            break;
        case 30: {
            // A console line: the device's own console echoes it as a log line.
            Bytes log(4, 0);
            // The text starts at byte 4 of the log line but at byte 8 of the command. Its length
            // is bounded by the packet, so a missing final zero does no harm.
            Put16(log, 0, 25);
            const std::string text =
                "device: " + std::string(reinterpret_cast<const char*>(bytes + 8),
                                         strnlen(reinterpret_cast<const char*>(bytes + 8),
                                                 static_cast<size_t>(std::max(0, length - 8))));
            log.insert(log.end(), text.begin(), text.end());
            log.push_back(0);
            SendToHost(log);
            break;
        }
        default:
            break;
    }
    // Comes last, so a waiter woken by it sees the command's effects as well as its record.
    Changed();
}

// Called with mMutex held. Runs collect in mMaskLoading and replace mMask only when the update
// closes, so frames sent meanwhile still use the whole old mask.
void DeviceEmulator::HandleMaskCommand(uint32_t operation, const uint8_t* bytes, int length) {
    switch (operation) {
        case 1:
            mMaskLoading.clear();
            mMaskWords.clear();
            break;
        case 2:
            // Words are little-endian from byte 8 on, and an odd last byte is ignored. mMaskWords
            // outlives the call, so a run may be split between two packets.
            for (int i = 8; i + 1 < length; i += 2) {
                const int word = bytes[i] | (bytes[i + 1] << 8);
                // The words 0x8064, 10, 20 make row 100, columns 10 to 20. A row word drops an
                // unfinished run, so the runs after a broken one are read correctly again.
                if (word & 0x8000) mMaskWords.clear();  // a run starts with its row
                mMaskWords.push_back(word & 0x7FFF);
                if (mMaskWords.size() == 3) {
                    mMaskLoading.push_back({mMaskWords[0], mMaskWords[1], mMaskWords[2]});
                    mMaskWords.clear();
                }
            }
            break;
        case 3:
            mMask = mMaskLoading;
            mMaskLoading.clear();
            break;
        case 4: mMaskEnabled = true; break;
        case 5: mMaskEnabled = false; break;
        // Empties the mask but leaves it enabled or disabled as it was.
        case 6: mMask.clear(); break;
        default: break;
    }
}

bool DeviceEmulator::IsMaskBlockedLocked(int x, int y) const {
    if (!mMaskEnabled) return false;
    for (const MaskRun& run : mMask)
        if (run.row == y && x >= run.first && x <= run.last) return true;
    return false;
}

bool DeviceEmulator::IsMaskBlocked(int x, int y) const {
    std::lock_guard<std::mutex> guard(mMutex);
    return IsMaskBlockedLocked(x, y);
}

// Counts the loaded mask even while it is disabled. Both ends belong to a run, so 10 to 20 is 11
// pixels; a run whose last lies before its first adds none.
int DeviceEmulator::MaskedPixelCount() const {
    std::lock_guard<std::mutex> guard(mMutex);
    int count = 0;
    for (const MaskRun& run : mMask) count += std::max(0, run.last - run.first + 1);
    return count;
}

void DeviceEmulator::SendStatus(float valueA, int valueBTimesEight, bool flag) {
    Bytes status(32, 0);
    Put16(status, 0, 7);
    status[11] = flag ? 1 : 0;
    uint32_t a;
    // The float travels as its raw bits, while the second reading is a whole number of eighths:
    // 2.5 arrives as 20.
    std::memcpy(&a, &valueA, 4);
    Put32(status, 12, a);
    Put32(status, 16, static_cast<uint32_t>(valueBTimesEight));
    SendToHost(status);
    ++mStatusSent;
}

// SendFrame copies the source under the same lock, so a frame already being made finishes with the
// old one and the next uses the new one.
void DeviceEmulator::SetFrameSource(FrameSource source) {
    std::lock_guard<std::mutex> guard(mMutex);
    mSource = std::move(source);
}

void DeviceEmulator::SetFragmentFilter(FragmentFilter filter) {
    std::lock_guard<std::mutex> guard(mMutex);
    mFilter = std::move(filter);
}

void DeviceEmulator::SetTelemetrySource(TelemetrySource source) {
    std::lock_guard<std::mutex> guard(mMutex);
    mTelemetry = std::move(source);
}

bool DeviceEmulator::LastStatusRing(StatusRing& out) const {
    return ReadStatusRing(LastCommand(45), out);
}

Bytes DeviceEmulator::LastCommand(uint16_t code) const {
    std::lock_guard<std::mutex> guard(mMutex);
    // Searches from the newest command back. The result is a copy, so it stays valid while further
    // commands arrive.
    for (auto it = mCommands.rbegin(); it != mCommands.rend(); ++it)
        if (it->code == code) return it->bytes;
    return {};
}

bool DeviceEmulator::WrittenDeviceInfo(DeviceInfo& out) const {
    std::lock_guard<std::mutex> guard(mMutex);
    if (!mHasDeviceInfo) return false;
    out = mDeviceInfo;
    return true;
}

// Can run on the stream thread and a caller's thread at once. The callbacks are copied under
// mMutex and called without it, so they may use the emulator's own accessors.
void DeviceEmulator::SendFrame(int frameIndex) {
    FrameSource source;
    FragmentFilter filter;
    TelemetrySource telemetry;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        source = mSource;
        filter = mFilter;
        telemetry = mTelemetry;
    }
    if (mOptions.revision == 23) {
        TelemetryRecord record;
        if (telemetry) {
            record = telemetry(frameIndex);
        } else {
            record.frameId = frameIndex;
            // Microseconds at about 120 frames a second: frame 120 is stamped 999960. The stamp
            // follows the frame number, not the streamed rate.
            record.timeStamp = static_cast<uint64_t>(frameIndex) * 8333;
            record.timeStampFrequency = 1000000;
            record.timeStampValid = true;
        }
        SendToHost(TelemetryPacket(record));
        ++mFramesSent;
        Changed();
        return;
    }
    std::vector<Blob> blobs = source ? source(frameIndex) : std::vector<Blob>{};
    {
        // The mask keeps blocked pixels from detection: a spot centred on one
        // is not seen.
        std::lock_guard<std::mutex> guard(mMutex);
        const auto masked = std::remove_if(blobs.begin(), blobs.end(), [this](const Blob& blob) {
            // floor, not a plain cast: a spot at x = -0.5 lies on pixel -1, where a cast would
            // move it to pixel 0 and the mask there.
            return IsMaskBlockedLocked(static_cast<int>(std::floor(blob.x)), static_cast<int>(std::floor(blob.y)));
        });
        // Counted before the erase, which invalidates these iterators.
        mMaskedSpots += static_cast<int>(blobs.end() - masked);
        blobs.erase(masked, blobs.end());
    }
    const int w = mOptions.width, h = mOptions.height;
    FrameHeader header;
    header.frameCounter = frameIndex;
    header.timeStamp = static_cast<uint64_t>(frameIndex) * 8000;
    header.timeStampFrequency = 1000000;
    header.timeStampValid = true;
    std::vector<Bytes> fragments;
    {
        // The image is kept from frame to frame: drawing a few spots clears
        // and reads only their pixels.
        std::lock_guard<std::mutex> guard(mImageMutex);
        if (!mImage || mImage->Width() != w || mImage->Height() != h) mImage = std::make_unique<SpotImage>(w, h);
        switch (mVideoCode.load()) {
            case kSegmentCode:
                mImage->Draw(blobs);
                fragments = Fragment(SegmentPacket(*mImage, mThreshold, header));
                break;
            // Object packets are built from the spots themselves, so no image is drawn and the
            // threshold plays no part.
            case kObjectCode:
                fragments = Fragment(ObjectPacket(blobs, header));
                break;
            case kPrecisionCode:
                mImage->Draw(blobs);
                fragments = Fragment(PrecisionPacket(*mImage, mThreshold, header));
                break;
            case kGrayscaleCode:
                mImage->Draw(blobs);
                fragments = GrayscaleFragments(mImage->Pixels(), w, h);
                break;
            case kMJPEGCode: {
                // Read once, because the device thread may change it in mid-frame: the scan data
                // and the level named in the packet must agree.
                const int level = mMJPEGLevel;
                mImage->Draw(blobs);
                const Bytes scan = MJPEGScanData(mImage->Pixels(), w, h, MJPEGQuantTableForCode(level));
                fragments = Fragment(MJPEGPacket(scan, level, header));
                break;
            }
            default:
                // An unknown video code sends nothing, and the frame is not counted.
                return;
        }
    }
    // Taken only for sending, after the image lock is released: fragments of two frames never mix,
    // while another thread can already draw the next one.
    std::lock_guard<std::mutex> guard(mSendMutex);
    for (size_t i = 0; i < fragments.size(); ++i) {
        // A dropped fragment keeps its index, so the filter sees the same numbers whatever it
        // drops, and the frame still counts as sent.
        if (filter && filter(frameIndex, static_cast<int>(i))) continue;
        SendToHost(fragments[i]);
        // A real camera paces its fragments; a burst of a whole grayscale
        // image would overrun the host's receive buffer.
        if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ++mFramesSent;
    Changed();
}

void DeviceEmulator::StreamLoop() {
    // A camera's frames leave on its own clock, whatever else the machine
    // runs: the thread that stands for that clock asks for a higher priority
    // (granted to root or within the process's nice limit, ignored
    // otherwise). It sleeps between frames, so it takes no more CPU so.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kStreamNiceValue);
    // Kept through stops, so a stream without an epoch goes on counting when it is started again
    // instead of repeating numbers.
    int frame = 0;
    bool resuming = true;
    while (!mStop) {
        if (!mOptions.autoStream || !mStarted || mSilent) {
            resuming = true;
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        // Held between 1 and maxStreamRate, which also keeps the divisions below away from zero:
        // the initial 120 streams at 30 with the default options.
        const float rate = std::max(1.0f, std::min<float>(mFrameRate, mOptions.maxStreamRate));
        const auto epoch = mOptions.frameEpoch;
        if (epoch == std::chrono::steady_clock::time_point{}) {
            SendFrame(frame++);
            std::unique_lock<std::mutex> lock(mMutex);
            // The pause starts after the frame is sent, so the true rate is a little below the set
            // one. The predicate keeps Changed from cutting it short for anything but a stop.
            mChanged.wait_for(lock, std::chrono::microseconds(static_cast<int>(1e6f / rate)),
                              [this] { return mStop.load(); });
            continue;
        }
        // The next frame, then wait for the moment of the one after it. A
        // thread kept from the CPU for a few frames sends the frames it owes
        // at once and in order, as a camera's link sends what it buffered.
        // One further behind goes on from the frame due now: the older frames
        // would reach the host after it gave up waiting for them (its
        // synchroniser waits a few frames), and start groups that can never
        // be whole. A stream that starts or resumes begins with the frame due
        // now, and so does one ahead of its clock (the rate went down).
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
        // 2.5 s after the epoch at 30 frames a second, frame 75 is due. Before the epoch it is
        // frame 0.
        const int due = static_cast<int>(std::max(0.0, elapsed) * rate);
        if (resuming) {
            // Moves forward only, so resuming does not repeat a frame number already sent.
            frame = std::max(frame, due);
        } else if (due - frame > kOwedFrames || frame - due > static_cast<int>(rate)) {
            // With frame 70 next and 73 due, 70 to 73 go out in a row; with 74 due, it jumps to
            // 74. Being ahead counts only beyond one second's worth of frames.
            frame = due;
        }
        resuming = false;
        SendFrame(frame++);
        // Measured from the epoch rather than from now, so small delays do not add up. For an owed
        // frame the moment has passed and the wait returns at once, which is how the backlog goes
        // out.
        const auto next = epoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(frame / rate));
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_until(lock, next, [this] { return mStop.load(); });
    }
}

bool DeviceEmulator::IsAssigned() const {
    std::lock_guard<std::mutex> guard(mMutex);
    return mAssigned;
}

std::string DeviceEmulator::AssignedAddress() const {
    std::lock_guard<std::mutex> guard(mMutex);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &mAssignedAddress, text, sizeof(text));
    return text;
}

int DeviceEmulator::HostPort() const {
    std::lock_guard<std::mutex> guard(mMutex);
    return ntohs(mHostData.sin_port);
}

std::vector<ReceivedCommand> DeviceEmulator::Commands() const {
    std::lock_guard<std::mutex> guard(mMutex);
    return mCommands;
}

int DeviceEmulator::CountCommands(uint16_t code) const {
    std::lock_guard<std::mutex> guard(mMutex);
    int n = 0;
    for (const ReceivedCommand& c : mCommands) n += c.code == code;
    return n;
}

int DeviceEmulator::UploadedBytes(uint16_t code) const {
    std::lock_guard<std::mutex> guard(mMutex);
    // A code outside the array was never counted and gives 0.
    return code < 32 ? mUploaded[code] : 0;
}

}  // namespace TarvexEmulator
