/*
 * Tests how devices on a subnet get an address and a host port and are then handed over as inputs.
 * The pool tests work on a fake ARP table, while the discovery tests feed 48-byte messages
 * straight into HandleMessage and read the replies from a recording callback. An announcement
 * makes a device pending and sends it an assignment; its ready message ends that state and passes
 * the input to the test, which then owns it. The last test runs the same exchange with an emulated
 * device over loopback sockets.
 */
#include "camera/transport/cDiscoveryEthernet.h"

#include "camera/transport/DiscoveryMessages.h"
#include "camera/transport/NetworkAdapters.h"
#include "camera/transport/cInputEthernet.h"
#include "camera/transport/cPortAuthority.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/DeviceEmulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

using namespace CameraLibrary;

namespace {

namespace D = Discovery;

std::string Dotted(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
    return text;
}

// The serial becomes the device id, and the last MAC byte tells test devices apart. The leading 2
// marks a locally administered address, which no manufacturer assigns.
D::Message Announce(const char* serial, uint8_t lastMacByte) {
    const auto id = D::DeviceIdFromText(serial);
    const unsigned char mac[6] = {2, 0, 0, 0, 0, lastMacByte};
    return D::Announce(id.data(), 11, mac);
}

// An ARP table and adapter list of the test's own.
class ArpFixture {
public:
    // Declare it before the manager that reads it. The process id in the file name keeps parallel
    // test processes apart.
    explicit ArpFixture(const std::string& rows, const std::string& adapter) {
        mPath = ::testing::TempDir() + "arp_" + std::to_string(::getpid());
        // The heading line copies the layout of /proc/net/arp. The stream is a temporary that
        // closes at the end of this statement, so the rows are on disk before the path is set.
        std::ofstream(mPath) << "IP address       HW type     Flags       HW address            "
                                "Mask     Device\n"
                             << rows;
        SetARPTablePath(mPath);
        SetNetworkAdapterSource(
            [adapter] { return std::vector<NetworkAdapter>{{"test0", adapter, "255.255.255.0"}}; });
    }
    // The table path and the adapter source outlive this object, so both go back to their defaults
    // before the file is removed.
    ~ArpFixture() {
        SetARPTablePath("/proc/net/arp");
        SetNetworkAdapterSource({});
        std::remove(mPath.c_str());
    }

private:
    std::string mPath;
};

TEST(cAddressPool, PicksArpEntryThenLowestFreeHostAndRunsOut) {
    ArpFixture arp("10.9.8.33   0x1 0x2 02:00:00:00:00:07 * test0\n"
                   "10.9.8.4    0x1 0x2 02:00:00:00:00:99 * test0\n",
                   "10.9.8.10");
    cARPManager manager("10.9.8.10");
    cAddressPool pool(MakeSocketAddress("10.9.8.10", 0), &manager);
    // State 1 marks numbers the pool must not hand out: 0 to 3, the host's own 10, and the
    // broadcast number 255.
    for (int reserved : {0, 1, 2, 3, 10, 255}) EXPECT_EQ(pool.State(reserved), 1) << reserved;

    struct Case {
        uint8_t macLast;
        const char* expected;
    };
    // The order matters, since each case builds on the assignments before it: 0x01 takes 5, so
    // 0x02 gets 6, and the repeated 0x07 uses up no further number.
    const Case cases[] = {
        {0x07, "10.9.8.33"},  // known to the ARP table: its address again
        {0x01, "10.9.8.5"},   // 0-3 and 10 reserved, 4 taken by another machine
        {0x02, "10.9.8.6"},
        {0x07, "10.9.8.33"},  // the same device again keeps its address
    };
    for (const Case& c : cases) {
        const uint8_t mac[6] = {2, 0, 0, 0, 0, c.macLast};
        sockaddr_in out{};
        ASSERT_TRUE(pool.AssignAddress(mac, out));
        EXPECT_EQ(Dotted(out), c.expected);
        EXPECT_EQ(out.sin_port, 0);
    }
    // 256 numbers - 6 reserved - 4 (ARP) - 33, 5, 6 assigned = 246 more.
    const uint8_t mac[6] = {2, 0, 0, 0, 1, 0};
    sockaddr_in out{};
    int assigned = 0;
    while (pool.AssignAddress(mac, out)) ++assigned;
    EXPECT_EQ(assigned, 246);
    // The call that fails must not leave host number 0 behind as if it were an address.
    EXPECT_NE(Dotted(out), "10.9.8.0");
}

TEST(cAddressPool, EmptyTableGivesFourFirst) {
    ArpFixture arp("", "10.9.8.10");
    cARPManager manager("10.9.8.10");
    cAddressPool pool(MakeSocketAddress("10.9.8.10", 0), &manager);
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    sockaddr_in out{};
    ASSERT_TRUE(pool.AssignAddress(mac, out));
    EXPECT_EQ(Dotted(out), "10.9.8.4");
}

// A discovery on a loopback subnet whose broadcasts a test records.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { TarvexTest::UseTestPorts(); }
    // The discovery goes first, so that no callback can add an input while the list is being
    // deleted. The handed-over inputs belong to the test.
    void TearDown() override {
        mDiscovery.reset();
        for (cInputEthernet* input : mHandedOver) delete input;
    }
    // The second callback takes the place of the network: what the discovery would broadcast lands
    // in mSent. Both callbacks lock, because the discovery also works without a call from the
    // test, as the repeated assignment shows.
    void Make() {
        mDiscovery = std::make_unique<cDiscoveryEthernet>(
            (mSubnet + ".10").c_str(), "255.255.255.0",
            [this](cInputEthernet* input) {
                std::lock_guard<std::mutex> guard(mMutex);
                mHandedOver.push_back(input);
            },
            [this](const unsigned char* bytes, int length) {
                std::lock_guard<std::mutex> guard(mMutex);
                mSent.emplace_back(bytes, bytes + length);
            });
    }
    // Returns a copy, so callers can walk the messages without holding the lock while more are
    // recorded.
    std::vector<std::vector<uint8_t>> Sent() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mSent;
    }
    // The kind is a 16-bit number at offset 0 and the subtype a 32-bit number at offset 4. Each
    // comparison adds 0 or 1.
    int CountSent(uint16_t kind, uint32_t subtype) {
        int n = 0;
        for (const auto& m : Sent()) n += D::GetU16(m.data()) == kind && D::GetU32(&m[4]) == subtype;
        return n;
    }

    std::string mSubnet = TarvexTest::TestSubnet(2);
    std::mutex mMutex;
    std::vector<std::vector<uint8_t>> mSent;
    std::vector<cInputEthernet*> mHandedOver;
    std::unique_ptr<cDiscoveryEthernet> mDiscovery;
};

TEST_F(DiscoveryTest, AnnounceAssignsOnceAndReadyHandsOver) {
    Make();
    ASSERT_TRUE(TarvexTest::Eventually([&] { return CountSent(23, 1) == 1; }));  // the query
    const D::Message announce = Announce("M000001", 1);
    mDiscovery->HandleMessage(announce.data(), 48);
    mDiscovery->HandleMessage(announce.data(), 48);  // still pending: no second assignment
    EXPECT_EQ(mDiscovery->PendingCount(), 1);
    const auto sent = Sent();
    ASSERT_EQ(CountSent(4, 2), 1);
    const auto& assignment = sent.back();
    EXPECT_EQ(D::GetU16(&assignment[2]), 16);
    // The four address bytes at offset 8 are already in network order, as inet_ntop expects, so
    // they are copied unswapped.
    in_addr address;
    std::memcpy(&address, &assignment[8], 4);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address, text, sizeof(text));
    EXPECT_EQ(std::string(text), mSubnet + ".4");
    EXPECT_EQ(std::memcmp(&assignment[12], "M000001", 7), 0);
    EXPECT_GE(D::GetU32(&assignment[32]), 20000u);
    EXPECT_EQ(assignment[42], 255);
    EXPECT_EQ(assignment[45], 0);

    // Not ready yet: the assignment is repeated after 2 s.
    ASSERT_TRUE(TarvexTest::Eventually([&] { return CountSent(4, 2) == 2; }, std::chrono::seconds(5)));

    // The ready message carries the same device id as the announcement, which is how it finds the
    // pending entry.
    const D::Message ready = D::DeviceMessage(D::kReady, D::DeviceIdFromText("M000001").data());
    mDiscovery->HandleMessage(ready.data(), 48);
    EXPECT_EQ(mDiscovery->PendingCount(), 0);
    ASSERT_EQ(mHandedOver.size(), 1u);
    EXPECT_STREQ(mHandedOver[0]->SerialText(), "M000001");
    mDiscovery->HandleMessage(ready.data(), 48);  // no longer pending: ignored
    EXPECT_EQ(mHandedOver.size(), 1u);
}

// An attempt whose host port another program holds fails; its address goes
// back to the pool, so the device still gets the first free host (every taken
// port cost the network an address for good, and a few program instances on
// one machine used up the first hosts before any camera got one).
TEST_F(DiscoveryTest, AnAttemptOnATakenPortGivesItsAddressBack) {
    const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(blocker, 0);
    // Port 0 lets the kernel choose a free port, and getsockname tells which one. Bound to every
    // local address, the socket blocks that port for the subnet address too.
    sockaddr_in taken{};
    taken.sin_family = AF_INET;
    taken.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&taken), sizeof(taken)), 0);
    socklen_t length = sizeof(taken);
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&taken), &length), 0);
    // Makes the first attempt run into the blocked port. The socket stays open until HandleMessage
    // returns, so the retry has to happen within that one call.
    cPortAuthority::Instance()->SetNextPort(ntohs(taken.sin_port));
    Make();
    const D::Message announce = Announce("M000002", 2);
    mDiscovery->HandleMessage(announce.data(), 48);
    ::close(blocker);
    ASSERT_EQ(mDiscovery->PendingCount(), 1);
    std::string assigned;
    // Skips the query and other messages and keeps the last assignment. Had the failed attempt
    // kept host 4, the device would get .5 here.
    for (const auto& message : Sent()) {
        if (D::GetU16(message.data()) != 4 || D::GetU32(&message[4]) != 2) continue;
        in_addr address;
        std::memcpy(&address, &message[8], 4);
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &address, text, sizeof(text));
        assigned = text;
        EXPECT_NE(D::GetU32(&message[32]), static_cast<uint32_t>(ntohs(taken.sin_port))) << "the taken port";
    }
    EXPECT_EQ(assigned, mSubnet + ".4");
}

TEST_F(DiscoveryTest, IgnoresShortForeignAndHostMessages) {
    Make();
    D::Message announce = Announce("M000002", 2);
    mDiscovery->HandleMessage(announce.data(), 47);  // one byte short
    D::Message own = D::Query();
    mDiscovery->HandleMessage(own.data(), 48);  // the host's own broadcast
    D::Message odd = announce;
    // Byte 4 lies in the subtype field, so the message keeps its valid kind and length and is
    // turned down for the subtype alone.
    odd[4] = 5;  // unknown subtype
    mDiscovery->HandleMessage(odd.data(), 48);
    EXPECT_EQ(mDiscovery->PendingCount(), 0);
    EXPECT_EQ(mDiscovery->PresenceRecordCount(), 0);
    EXPECT_EQ(CountSent(4, 2), 0);
}

// The pauses of 300 ms lie just above the lower limit of 250 ms. After the two opening messages,
// three spaced ones bring the count to 3, which triggers the device query and removes the record.
TEST_F(DiscoveryTest, PresenceCountsMessagesSpacedBetweenAQuarterAndFiveSeconds) {
    Make();
    const auto id = D::DeviceIdFromText("M000003");
    const D::Message presence = D::DeviceMessage(D::kPresence, id.data());
    auto send = [&] { mDiscovery->HandleMessage(presence.data(), 48); };
    send();  // new record, count 0
    EXPECT_EQ(mDiscovery->PresenceRecordCount(), 1);
    send();  // too soon: no count, timer restarted
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send();  // 1
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send();  // 2
    EXPECT_EQ(CountSent(23, 2), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send();  // 3: device query, record gone
    ASSERT_EQ(CountSent(23, 2), 1);
    EXPECT_EQ(std::memcmp(&Sent().back()[8], "M000003", 7), 0);
    EXPECT_EQ(mDiscovery->PresenceRecordCount(), 0);
}

TEST_F(DiscoveryTest, PresenceRecordsAreCapped) {
    Make();
    // Every serial is different, so each message asks for a record of its own, 20 more than the
    // limit allows.
    for (int i = 0; i < cDiscoveryEthernet::kMaxPresenceRecords + 20; ++i) {
        const std::string serial = "P" + std::to_string(i);
        const D::Message presence =
            D::DeviceMessage(D::kPresence, D::DeviceIdFromText(serial.c_str()).data());
        mDiscovery->HandleMessage(presence.data(), 48);
    }
    EXPECT_EQ(mDiscovery->PresenceRecordCount(), cDiscoveryEthernet::kMaxPresenceRecords);
}

// The emulated camera answers the query on loopback, takes its address and
// reports ready; the discovery hands its input over.
TEST_F(DiscoveryTest, EmulatedDeviceIsDiscoveredOnLoopback) {
    TarvexEmulator::EmulatorOptions options;
    options.bootAddress = mSubnet + ".200";
    options.broadcastAddress = mSubnet + ".255";
    options.serial = "M004711";
    // Started before the discovery exists, so that it is already listening when the query goes
    // out.
    TarvexEmulator::DeviceEmulator emulator(options);
    ASSERT_TRUE(emulator.Start());
    // Without the recording callback the messages really travel over loopback. Make() would keep
    // them from the emulator.
    mDiscovery = std::make_unique<cDiscoveryEthernet>(
        (mSubnet + ".10").c_str(), "255.255.255.0", [this](cInputEthernet* input) {
            std::lock_guard<std::mutex> guard(mMutex);
            mHandedOver.push_back(input);
        });
    ASSERT_TRUE(TarvexTest::Eventually([&] {
        std::lock_guard<std::mutex> guard(mMutex);
        return mHandedOver.size() == 1;
    }));
    EXPECT_STREQ(mHandedOver[0]->SerialText(), "M004711");
    EXPECT_EQ(emulator.AssignedAddress(), mSubnet + ".4");
    // Both ends must agree on the port: the emulator learned it from the assignment, and the input
    // is bound to it.
    EXPECT_EQ(emulator.HostPort(), mHandedOver[0]->LocalPort());
    EXPECT_EQ(mDiscovery->PendingCount(), 0);
}

}  // namespace
