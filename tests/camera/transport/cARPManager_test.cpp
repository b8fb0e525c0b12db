#include "camera/transport/cARPManager.h"

#include "camera/transport/NetworkAdapters.h"

#include <gtest/gtest.h>
#include "tests/support/TestPaths.h"

using namespace CameraLibrary;

namespace {

// eth0 holds 192.168.5.0/24, eth1 10.1.2.0/24; the fixture table lists rows of
// both, an incomplete row and a MAC listed twice.
class cARPManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNetworkAdapterSource([] {
            return std::vector<NetworkAdapter>{{"eth0", "192.168.5.10", "255.255.255.0"},
                                               {"eth1", "10.1.2.1", "255.255.255.0"}};
        });
        SetARPTablePath(TarvexTest::TestPath("TARVEX_ARP_FIXTURES") + "/arp_table.txt");
    }
    void TearDown() override {
        SetNetworkAdapterSource({});
        SetARPTablePath("/proc/net/arp");
    }
};

TEST_F(cARPManagerTest, ReadsOnlyTheAdaptersInterface) {
    cARPManager arp("192.168.5.10");
    ASSERT_TRUE(arp.IsReady());
    EXPECT_EQ(arp.InterfaceName(), "eth0");
    ARPEntry entries[4];
    ASSERT_EQ(arp.ReadTable(entries, 4, "eth0"), 3);
    EXPECT_EQ(entries[0].address[3], 4);
    EXPECT_EQ(entries[0].type, 3);  // complete: dynamic
    EXPECT_EQ(entries[1].type, 4);  // complete and permanent: static
    EXPECT_EQ(entries[1].mac[5], 0x02);
    // The capacity bounds the rows kept.
    EXPECT_EQ(arp.ReadTable(entries, 1, "eth0"), 1);
}

TEST_F(cARPManagerTest, LookupsByMacAndHostNumber) {
    cARPManager eth0("192.168.5.10");
    cARPManager eth1("10.1.2.1");
    const uint8_t camera[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    const uint8_t twice[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x02};
    const uint8_t other[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
    EXPECT_EQ(eth1.FindHostForMac(camera), 7);
    EXPECT_EQ(eth0.FindHostForMac(camera), 0);  // that row belongs to eth1
    EXPECT_EQ(eth0.FindHostForMac(twice), 8);   // first row in table order wins
    EXPECT_EQ(eth0.FindHostForMac(other), 4);
    EXPECT_EQ(eth1.FindHostForMac(other), 20);

    EXPECT_FALSE(eth1.IsHostFree(9));  // an incomplete row still marks its host used
    EXPECT_TRUE(eth1.IsHostFree(4));   // 4 is used on eth0 only
    EXPECT_FALSE(eth0.IsHostFree(200));
}

TEST_F(cARPManagerTest, UnknownAdapterOrMissingTableReadsEmpty) {
    cARPManager unknown("172.16.0.1");
    EXPECT_EQ(unknown.InterfaceName(), "");
    const uint8_t mac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
    EXPECT_EQ(unknown.FindHostForMac(mac), 0);
    EXPECT_TRUE(unknown.IsHostFree(4));

    SetARPTablePath(TarvexTest::TestPath("TARVEX_ARP_FIXTURES") + "/no_such_file");
    cARPManager noTable("192.168.5.10");
    EXPECT_FALSE(noTable.IsReady());
    EXPECT_EQ(noTable.FindHostForMac(mac), 0);
    EXPECT_TRUE(noTable.IsHostFree(4));
}

}  // namespace
