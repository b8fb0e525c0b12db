// The adapter filter of TARVEX_NETWORK_ADAPTERS: real interfaces by name, and
// adapters named with their address and mask (the device emulator's loopback
// subnet), malformed ones left out.

#include "camera/transport/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using CameraLibrary::NetworkAdapter;
using CameraLibrary::ReadSystemNetworkAdapters;

// One run of the parameterized test: the filter text goes in, and the expected adapters are
// compared in list order. The name becomes the test's suffix, so it may hold only characters that
// GoogleTest accepts there.
struct FilterCase {
    const char* name;
    const char* filter;
    std::vector<NetworkAdapter> expected;
};

class NetworkAdapterFilter : public ::testing::TestWithParam<FilterCase> {
protected:
    // The environment belongs to the whole process, so the filter of one case would otherwise
    // still apply in later tests. "none" lists no adapter at all, as the first case shows.
    void TearDown() override { ::setenv("TARVEX_NETWORK_ADAPTERS", "none", 1); }
};

TEST_P(NetworkAdapterFilter, ListsTheNamedAdaptersOnly) {
    ::setenv("TARVEX_NETWORK_ADAPTERS", GetParam().filter, 1);
    const std::vector<NetworkAdapter> adapters = ReadSystemNetworkAdapters();
    // Stops on a size mismatch, because the loop below indexes the expected list by the position
    // in the result.
    ASSERT_EQ(adapters.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        EXPECT_EQ(adapters[i].name, GetParam().expected[i].name);
        EXPECT_EQ(adapters[i].address, GetParam().expected[i].address);
        EXPECT_EQ(adapters[i].mask, GetParam().expected[i].mask);
    }
}

// The last case drops three entries for different reasons: a has an address of three numbers, b
// has no mask, and c has letters for numbers.
INSTANTIATE_TEST_SUITE_P(
    Filters, NetworkAdapterFilter,
    ::testing::Values(
        FilterCase{"None", "none", {}},
        FilterCase{"LoopbackInterface", "lo", {{"lo", "127.0.0.1", "255.0.0.0"}}},
        FilterCase{"EmulatorSubnet", "emulator=127.0.77.10/255.255.255.0",
                   {{"emulator", "127.0.77.10", "255.255.255.0"}}},
        FilterCase{"InterfaceThenNamedAdapter", "lo,emu=127.0.5.10/255.255.255.0",
                   {{"lo", "127.0.0.1", "255.0.0.0"}, {"emu", "127.0.5.10", "255.255.255.0"}}},
        FilterCase{"MalformedAddressesLeftOut", "a=127.0.5/255.255.255.0,b=127.0.5.10,c=x.y.z.w/255.0.0.0", {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

}  // namespace
