/*
 * Maps USB device paths to kind numbers, builds such paths from bus, ports and ids, and compares
 * the id table with a udev rules file. The path cases feed text, partly made by the path builder,
 * to the classifier, which answers 0 when no table entry matches. The rules test reads both sides
 * into sets of vendor and product pairs, so order and repeats do not matter.
 */
#include "camera/transport/UsbDeviceIds.h"

#include "camera/transport/UsbBackend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include "tests/support/TestPaths.h"

namespace {

using namespace CameraLibrary;

struct KindCase {
    const char* name;
    std::string path;
    int kind;
};

class UsbKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(UsbKind, ClassifiesThePathByItsIds) {
    EXPECT_EQ(UsbDeviceKind(GetParam().path.c_str()), GetParam().kind);
}

// The UpperCase path is typed by hand because the builder writes lower-case ids; it shows that
// matching ignores case.
INSTANTIATE_TEST_SUITE_P(
    Paths, UsbKind,
    ::testing::Values(
        KindCase{"Lumet", MakeUsbDevicePath(1, {2}, kMakerVendorId, 0x0100), 4},
        KindCase{"UpperCase", "USB:1-2#VID_1F5E&PID_0114", 22},
        KindCase{"Hub", MakeUsbDevicePath(3, {1, 4}, kMakerVendorId, kHubProductId), 10},
        KindCase{"PartnerQuarn", MakeUsbDevicePath(1, {2}, kPartnerVendorId, 0x0004), 20},
        // two fragments in one text: the later table entry wins
        KindCase{"LaterEntryWins", "vid_1f5e&pid_0100 vid_1f5f&pid_0003", 19},
        KindCase{"UnknownProduct", MakeUsbDevicePath(1, {2}, kMakerVendorId, 0x0999), 0},
        KindCase{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbDeviceIds, DevicePathsNameBusPortsAndIds) {
    // The bus is followed by a dash, the ports are joined by dots, and the ids are lower-case hex:
    // bus 2 with ports 1, 4, 3 gives 2-1.4.3.
    EXPECT_EQ(MakeUsbDevicePath(2, {1, 4, 3}, 0x1F5E, 0x0117), "usb:2-1.4.3#vid_1f5e&pid_0117");
    EXPECT_TRUE(IsUsbCameraPath("usb:2-1#vid_1f5e&pid_0117"));
    EXPECT_FALSE(IsUsbCameraPath("usb:2-1#vid_8086&pid_0117"));
}

// Set equality works both ways: a device added to the table without a rule fails, and so does a
// rule without a table entry.
TEST(UsbDeviceIds, TheUdevRulesGrantExactlyTheTablesIds) {
    std::ifstream file(TarvexTest::TestPath("TARVEX_UDEV_RULES"));
    ASSERT_TRUE(file) << TarvexTest::TestPath("TARVEX_UDEV_RULES");
    std::set<std::pair<int, int>> granted;
    std::string line;
    while (std::getline(file, line)) {
        unsigned vendor = 0, product = 0;
        const size_t v = line.find("ATTR{idVendor}==\"");
        const size_t p = line.find("ATTR{idProduct}==\"");
        // A rule counts only if both ids stand on the same line.
        if (line.empty() || line[0] == '#' || v == std::string::npos || p == std::string::npos)
            continue;
        // 17 and 18 are the lengths of the two search texts, so reading starts just after the
        // opening quote. At most four hex digits are taken: 1f5e becomes 0x1F5E.
        std::sscanf(line.c_str() + v + 17, "%4x", &vendor);
        std::sscanf(line.c_str() + p + 18, "%4x", &product);
        granted.insert({static_cast<int>(vendor), static_cast<int>(product)});
    }
    std::set<std::pair<int, int>> table;
    for (const UsbDeviceKindEntry& entry : kUsbDeviceKinds)
        table.insert({entry.vendorId, entry.productId});
    EXPECT_EQ(granted, table);
}

}  // namespace
