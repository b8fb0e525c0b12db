#pragma once

// Reads the system's ARP table for one network adapter: which host of the
// adapter's network already has a MAC address, and which host numbers are in
// use. The table comes from the ARP table file (see NetworkAdapters.h); the
// adapter's interface is found by its address in the adapter list.
//
// Used only by the discovery thread of its adapter.

#include <cstdint>
#include <string>

namespace CameraLibrary {

// One row of the table, as kept in memory.
struct ARPEntry {
    int32_t type = 0;         // 1 other, 2 invalid, 3 dynamic, 4 static
    uint8_t address[4] = {};  // first octet first
    uint8_t mac[6] = {};
};

class cARPManager {
public:
    static constexpr int kMaxEntries = 256;

    // Finds the adapter's interface; ready when the table file can be read.
    explicit cARPManager(const char* adapterAddress);
    virtual ~cARPManager() = default;
    cARPManager(const cARPManager&) = delete;
    cARPManager& operator=(const cARPManager&) = delete;

    // The interface name of the first adapter whose address text equals the
    // given one (ASCII case ignored); empty when there is none.
    static std::string FindInterfaceIndex(const char* addressText);

    // Fills up to capacity entries of the given interface, in table order;
    // their number (0 when not ready or no interface).
    int ReadTable(ARPEntry* entries, int capacity, const std::string& interfaceName);
    // The last octet of the first entry of this adapter's interface whose MAC
    // equals mac; 0 when none does.
    int FindHostForMac(const uint8_t mac[6]);
    // False when any entry of this adapter's interface has that last octet.
    bool IsHostFree(int host);

    bool IsReady() const { return mReady; }
    const std::string& InterfaceName() const { return mInterface; }

private:
    std::string mInterface;
    bool mReady = false;
};

}  // namespace CameraLibrary
