#include "camera/transport/cInputEthernet.h"

#include "camera/InputManager.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/support/FakeCameraManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace CameraLibrary;

namespace {

using Bytes = std::vector<uint8_t>;
using TarvexTest::UdpPeer;

// The device object side: records what the input hands on.
class RecordingListener : public cInputListener {
public:
    void OnDataPipeData(unsigned char* buffer, int length) override {
        std::lock_guard<std::mutex> guard(mMutex);
        mData.emplace_back(buffer, buffer + length);
        mChanged.notify_all();
    }
    void OnCommandPipeData(unsigned char*, int) override {}
    void MarkDisconnected() override {
        std::lock_guard<std::mutex> guard(mMutex);
        ++mDisconnects;
        mChanged.notify_all();
    }
    void OnHostControllerError() override {}

    bool WaitFor(const std::function<bool()>& predicate, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), predicate);
    }
    std::vector<Bytes> mData;
    int mDisconnects = 0;
    std::mutex mMutex;
    std::condition_variable mChanged;
};

class CountingManagerListener : public cInputManagerListener {
public:
    void OnDeviceRemoval() override { ++removals; }
    std::atomic<int> removals{0};
};

class TestManager : public InputManager {};

// A device at <subnet>.50:13013 and its input on a host port.
class cInputEthernetTest : public ::testing::Test {
protected:
    void SetUp() override {
        TarvexTest::UseTestPorts();
        std::array<unsigned char, 48> record{};
        std::memcpy(record.data() + 12, "M000042", 7);
        record[28] = 11;
        record[29] = 3;
        record[30] = 1;
        for (int i = 0; i < 6; ++i) record[36 + i] = static_cast<unsigned char>(0x10 + i);
        const sockaddr_in device = MakeSocketAddress(mDeviceAddress.c_str(), 0);
        for (int attempt = 0; attempt < 10; ++attempt) {
            mInput = std::make_unique<cInputEthernet>(
                (mSubnet + ".1").c_str(), device, cPortAuthority::Instance()->AllocatePort(),
                record.data());
            if (mInput->IsSocketReady()) break;
        }
        ASSERT_TRUE(mInput->IsSocketReady());
        ASSERT_TRUE(mDevice.ok);
        mInput->SetListener(&mListener);
        mManager.SetListener(&mManagerListener);
        mInput->SetOwner(&mManager);
    }
    void TearDown() override { mInput.reset(); }

    // Sends a datagram from the device to the input.
    void FromDevice(const Bytes& bytes) { mDevice.SendTo(bytes, "127.0.0.1", mInput->LocalPort()); }
    // The next command the device receives, within timeoutMs.
    Bytes NextCommand(int timeoutMs = 3000) { return mDevice.Receive(timeoutMs); }
    static Bytes Packet(uint16_t code, uint32_t value = 0) {
        Bytes p(8, 0);
        p[0] = code & 0xFF;
        p[1] = code >> 8;
        for (int i = 0; i < 4; ++i) p[4 + i] = (value >> (8 * i)) & 0xFF;
        return p;
    }
    static Bytes Ack(uint16_t code, uint8_t sequence) { return {uint8_t(code), 0, 0x28, sequence}; }

    std::string mSubnet = TarvexTest::TestSubnet(1);
    std::string mDeviceAddress = mSubnet + ".50";
    UdpPeer mDevice{mDeviceAddress, 13013};
    RecordingListener mListener;
    CountingManagerListener mManagerListener;
    TestManager mManager;
    std::unique_ptr<cInputEthernet> mInput;
};

TEST_F(cInputEthernetTest, DescribesTheAnnouncedDevice) {
    EXPECT_EQ(mInput->InputType(), 4);
    EXPECT_STREQ(mInput->SerialText(), "M000042");
    EXPECT_EQ(mInput->HardwareRevision(), 11);
    EXPECT_EQ(mInput->ModelVariant(), 3);
    EXPECT_TRUE(mInput->IsNarrelVariant());
    EXPECT_EQ(mInput->Reserved21(), 0);
    EXPECT_EQ(std::string(mInput->DevicePath()),
              "Device://" + mDeviceAddress + ":" + std::to_string(mInput->LocalPort()) + "/M000042");
    EXPECT_EQ(mInput->MacAddress()[5], 0x15);
}

TEST_F(cInputEthernetTest, SequenceNumbersRunFromTwoAndSkipZero) {
    mInput->Open();
    std::vector<int> sequences;
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(mInput->Send(Packet(12, i).data(), 8), 8);
        const Bytes sent = NextCommand();
        ASSERT_EQ(sent.size(), 8u);
        EXPECT_EQ(sent[2], 0x12);
        sequences.push_back(sent[3]);
        FromDevice(Ack(12, sent[3]));
        ASSERT_TRUE(TarvexTest::Eventually([&] { return mInput->QueuedPacketCount() == 0; }));
    }
    EXPECT_EQ(sequences[0], 2);
    EXPECT_EQ(sequences[253], 255);
    EXPECT_EQ(sequences[254], 1);
    EXPECT_EQ(sequences[255], 2);
    for (int s : sequences) EXPECT_NE(s, 0);
}

TEST_F(cInputEthernetTest, OnlyTheMatchingAcknowledgementReleasesTheHead) {
    mInput->Open();
    mInput->Send(Packet(12, 1).data(), 8);
    mInput->Send(Packet(13, 2).data(), 8);
    const Bytes first = NextCommand();
    ASSERT_EQ(first[3], 2);
    FromDevice(Ack(12, 7));               // right flags, wrong sequence
    FromDevice({12, 0, 0x20, 2});         // right sequence, no 0x08 flag
    ASSERT_TRUE(mListener.WaitFor([&] { return mListener.mData.size() == 2; }));
    EXPECT_EQ(mInput->QueuedPacketCount(), 2);
    EXPECT_TRUE(NextCommand(300).empty());  // the second waits behind the head

    FromDevice(Ack(12, 2));
    const Bytes second = NextCommand();
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second[0], 13);
    EXPECT_EQ(second[3], 3);
    // Every datagram, acknowledgements too, reached the device object.
    ASSERT_TRUE(mListener.WaitFor([&] { return mListener.mData.size() == 3; }));
}

TEST_F(cInputEthernetTest, IdentityPacketWithValueTwoNeedsNoAcknowledgement) {
    mInput->Open();
    Bytes identity(24, 0);
    identity[0] = 23;
    identity[4] = 2;
    mInput->Send(identity.data(), 24);
    mInput->Send(Packet(6, 1).data(), 8);
    const Bytes first = NextCommand();
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(first[2], 0x10);
    const Bytes second = NextCommand();
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second[0], 6);
    EXPECT_EQ(second[3], 3);
}

TEST_F(cInputEthernetTest, UnacknowledgedHeadIsResentWithItsSequence) {
    mInput->Open();
    mInput->Send(Packet(12, 5).data(), 8);
    const Bytes first = NextCommand();
    // Keep the device alive while the resend comes.
    FromDevice({25, 0, 0, 0, 'h', 'i', 0});
    const Bytes again = NextCommand(4000);
    ASSERT_EQ(again, first);
    EXPECT_GE(mInput->QueuedPacketCount(), 1);
}

TEST_F(cInputEthernetTest, DatagramsFromAnotherAddressAreIgnored) {
    mInput->Open();
    UdpPeer stranger(mSubnet + ".51", 13013);
    ASSERT_TRUE(stranger.ok);
    mInput->Send(Packet(12, 1).data(), 8);
    const Bytes sent = NextCommand();
    stranger.SendTo(Ack(12, sent[3]), "127.0.0.1", mInput->LocalPort());
    stranger.SendTo({0x00, 0x10, 0, 0}, "127.0.0.1", mInput->LocalPort());
    FromDevice({99, 0, 0, 0});  // a marker that the stranger's datagrams came before
    ASSERT_TRUE(mListener.WaitFor([&] { return !mListener.mData.empty(); }));
    EXPECT_EQ(mListener.mData.size(), 1u);
    EXPECT_EQ(mListener.mData[0][0], 99);
    EXPECT_EQ(mInput->QueuedPacketCount(), 1);  // the stranger's acknowledgement did nothing
}

TEST_F(cInputEthernetTest, SilenceAfterTheFirstDatagramLosesTheDevice) {
    mInput->Open();
    FromDevice({25, 0, 0, 0, 0});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(mListener.WaitFor([&] { return mListener.mDisconnects == 1; }, 9000));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 4.5);
    // The manager's listener is told right after the device object.
    EXPECT_TRUE(TarvexTest::Eventually([&] { return mManagerListener.removals == 1; }));
    EXPECT_TRUE(mInput->IsLost());
}

// The manager's clock, moved by hand, counting how often it is read.
class CountingClock : public TarvexTest::FakeCameraManager {
public:
    double TimeStamp() override {
        const double now = FakeCameraManager::TimeStamp();
        ++reads;
        return now;
    }
    std::atomic<int> reads{0};
};

TEST_F(cInputEthernetTest, SilenceRulesFollowTheManagersClock) {
    // Before its first datagram a device has 15 s, afterwards 5 s; a stranger's
    // datagram is no sign of life.
    struct Case {
        const char* name;
        bool heard;
        double quiet, lost;
    };
    const Case cases[] = {{"FirstSilence", false, 14.9, 15.2}, {"LaterSilence", true, 4.9, 5.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        mListener.mDisconnects = 0;
        mListener.mData.clear();
        CountingClock clock;
        mInput->Open();
        UdpPeer stranger(mSubnet + ".51", 13013);
        ASSERT_TRUE(stranger.ok);
        if (c.heard) {
            FromDevice({25, 0, 0, 0, 0});
            ASSERT_TRUE(mListener.WaitFor([&] { return !mListener.mData.empty(); }));
        }
        // A stranger's datagram wakes the receive loop, which then reads the
        // clock and checks the silence time. A loop pass ends before the next
        // read begins, so after two further reads the time set before them
        // has been checked.
        auto passes = [&] {
            for (int i = 0; i < 3; ++i) {
                const int before = clock.reads;
                stranger.SendTo({25, 0, 0, 0, 0}, "127.0.0.1", mInput->LocalPort());
                if (!TarvexTest::Eventually([&] { return clock.reads > before; })) return false;
            }
            return true;
        };
        ASSERT_TRUE(passes());
        clock.Advance(c.quiet);
        ASSERT_TRUE(passes());
        EXPECT_FALSE(mInput->IsLost());
        clock.Advance(c.lost - c.quiet);
        stranger.SendTo({25, 0, 0, 0, 0}, "127.0.0.1", mInput->LocalPort());
        EXPECT_TRUE(mListener.WaitFor([&] { return mListener.mDisconnects == 1; }));
        EXPECT_TRUE(mInput->IsLost());
        mInput->Close();
    }
}

TEST_F(cInputEthernetTest, RefusesPacketsShorterThanTheirHeader) {
    const unsigned char three[3] = {1, 0, 0};
    EXPECT_EQ(mInput->Send(three, 3), 0);
    EXPECT_EQ(mInput->QueuedPacketCount(), 0);
}

// The receive thread hands each datagram to the listener of the moment while
// the device object binds and unbinds itself (Reattach), and a direct send may
// run while the input closes (ThreadSanitizer reports the unguarded forms).
TEST_F(cInputEthernetTest, ListenerAndDirectSendsMayChangeWhileTheInputRuns) {
    mInput->Open();
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; !done; ++i) FromDevice(Packet(200, static_cast<uint32_t>(i)));
    });
    for (int i = 0; i < 200; ++i) {
        mInput->ClearListener();
        mInput->SetListener(&mListener);
    }
    // Bound again: datagrams reach the device object.
    ASSERT_TRUE(mListener.WaitFor([&] { return !mListener.mData.empty(); }));
    done = true;
    device.join();

    std::atomic<int> sends{0};
    std::thread sender([&] {
        const Bytes bytes = Packet(300);
        while (mInput->SendDirect(bytes.data(), static_cast<int>(bytes.size())) > 0) ++sends;
    });
    ASSERT_FALSE(NextCommand().empty());  // direct sends are under way
    mInput->Close();
    sender.join();  // a closed input sends nothing more
    EXPECT_GT(sends.load(), 0);
    EXPECT_EQ(mInput->SendDirect(Packet(300).data(), 8), 0);
}

}  // namespace
