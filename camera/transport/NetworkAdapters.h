#pragma once

// The machine's IPv4 network adapters, read through getifaddrs, behind a seam
// that tests replace with their own list; and the path of the system's ARP
// table, which tests point at a fixture.

#include <functional>
#include <string>
#include <vector>

namespace CameraLibrary {

struct NetworkAdapter {
    std::string name;     // interface name, e.g. "eth0"
    std::string address;  // dotted IPv4 address
    std::string mask;     // dotted netmask
};

using NetworkAdapterSource = std::function<std::vector<NetworkAdapter>()>;

// Every IPv4 address of every interface that is up, in the system's order.
// When the environment variable TARVEX_NETWORK_ADAPTERS is set, only the
// interfaces it names (comma-separated) are listed; "none" lists nothing.
// Test runs set it so that no test reaches a real network by accident. An
// item "name=address/mask" lists an adapter of that name, address and mask
// that the system need not have: a loopback address such as
// "emulator=127.0.77.10/255.255.255.0" makes the program look for the device
// emulator's cameras on that loopback subnet.
std::vector<NetworkAdapter> ReadSystemNetworkAdapters();

// Installs the adapter source (an empty function restores the system's).
void SetNetworkAdapterSource(NetworkAdapterSource source);
// The adapters of the installed source.
std::vector<NetworkAdapter> NetworkAdapters();

// The ARP table file ("/proc/net/arp" unless a test set another).
void SetARPTablePath(const std::string& path);
std::string ARPTablePath();

}  // namespace CameraLibrary
