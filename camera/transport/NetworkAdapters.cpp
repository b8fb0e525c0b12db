/*
 * Lists IPv4 adapters from an installed source or, without one, from the system, and keeps the
 * path of the ARP table. The system list comes from getifaddrs, narrowed by an environment
 * variable that can also add adapters of its own. The source and the path are shared by all
 * threads and are copied in and out under one mutex.
 */
#include "camera/transport/NetworkAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace CameraLibrary {

namespace {

std::mutex gSeamMutex;
NetworkAdapterSource gSource;                 // guarded by gSeamMutex
std::string gARPTablePath = "/proc/net/arp";  // guarded by gSeamMutex

// The address must be an AF_INET one, since it is read as a sockaddr_in.
std::string Dotted(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof(text));
    return text;
}

// Compares whole items and trims no spaces, so "eth0, eth1" does not allow eth1. A null filter
// allows everything, an empty one nothing.
bool Allowed(const std::string& name, const char* filter) {
    if (!filter) return true;
    std::stringstream list(filter);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == name) return true;
    }
    return false;
}

}  // namespace

std::vector<NetworkAdapter> ReadSystemNetworkAdapters() {
    std::vector<NetworkAdapter> adapters;
    const char* filter = std::getenv("TARVEX_NETWORK_ADAPTERS");
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return adapters;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP)) continue;
        if (!Allowed(entry->ifa_name, filter)) continue;
        NetworkAdapter adapter;
        adapter.name = entry->ifa_name;
        adapter.address = Dotted(entry->ifa_addr);
        // Without a netmask the adapter counts as a subnet of just its own address.
        adapter.mask = entry->ifa_netmask ? Dotted(entry->ifa_netmask) : "255.255.255.255";
        adapters.push_back(adapter);
    }
    ::freeifaddrs(list);
    if (filter) {
        std::stringstream items(filter);
        std::string item;
        while (std::getline(items, item, ',')) {
            const std::size_t equals = item.find('=');
            const std::size_t slash = item.find('/', equals == std::string::npos ? 0 : equals);
            if (equals == std::string::npos || slash == std::string::npos) continue;
            NetworkAdapter adapter;
            adapter.name = item.substr(0, equals);
            adapter.address = item.substr(equals + 1, slash - equals - 1);
            adapter.mask = item.substr(slash + 1);
            in_addr parsed{};
            if (::inet_pton(AF_INET, adapter.address.c_str(), &parsed) != 1 ||
                ::inet_pton(AF_INET, adapter.mask.c_str(), &parsed) != 1)
                continue;
            adapters.push_back(adapter);
        }
    }
    return adapters;
}

void SetNetworkAdapterSource(NetworkAdapterSource source) {
    std::lock_guard<std::mutex> guard(gSeamMutex);
    gSource = std::move(source);
}

std::vector<NetworkAdapter> NetworkAdapters() {
    // Copied so that the source runs without the lock and may itself call the functions that take
    // it.
    NetworkAdapterSource source;
    {
        std::lock_guard<std::mutex> guard(gSeamMutex);
        source = gSource;
    }
    return source ? source() : ReadSystemNetworkAdapters();
}

void SetARPTablePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(gSeamMutex);
    gARPTablePath = path;
}

std::string ARPTablePath() {
    std::lock_guard<std::mutex> guard(gSeamMutex);
    return gARPTablePath;
}

}  // namespace CameraLibrary
