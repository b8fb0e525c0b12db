/*
 * Answers from the system's ARP table which host number a MAC address already has and whether a
 * host number is taken. The constructor fixes the interface once; both queries then go through
 * ReadTable, which opens and parses the file anew, so they see its current rows and nothing is
 * cached between calls. They look at no more than kMaxEntries rows of the interface.
 */
#include "camera/transport/cARPManager.h"

#include "camera/transport/NetworkAdapters.h"

#include <arpa/inet.h>
#include <net/if_arp.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace CameraLibrary {

namespace {

// The row's ATF flags as the entry types of the table: complete permanent
// entries are static, complete ones dynamic, the rest (incomplete) invalid.
int32_t EntryType(unsigned flags) {
    if ((flags & ATF_COM) && (flags & ATF_PERM)) return 4;
    if (flags & ATF_COM) return 3;
    return 2;
}

// Writes mac only when all six pairs parse; on a false return the caller's bytes keep their old
// value.
bool ParseMac(const char* text, uint8_t mac[6]) {
    unsigned value[6];
    if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &value[0], &value[1], &value[2], &value[3],
                    &value[4], &value[5]) != 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(value[i]);
    return true;
}

}  // namespace

cARPManager::cARPManager(const char* adapterAddress) {
    mInterface = FindInterfaceIndex(adapterAddress);
    std::FILE* file = std::fopen(ARPTablePath().c_str(), "r");
    // Tested only here: a table that becomes readable later leaves the object not ready.
    mReady = file != nullptr;
    if (file) std::fclose(file);
}

std::string cARPManager::FindInterfaceIndex(const char* addressText) {
    if (!addressText) return {};
    for (const NetworkAdapter& adapter : NetworkAdapters()) {
        if (strcasecmp(adapter.address.c_str(), addressText) == 0) return adapter.name;
    }
    return {};
}

int cARPManager::ReadTable(ARPEntry* entries, int capacity, const std::string& interfaceName) {
    if (!entries || capacity <= 0) return 0;
    // Cleared before the early returns, so the caller finds default entries even when 0 comes
    // back.
    for (int i = 0; i < capacity; ++i) entries[i] = ARPEntry{};
    if (!mReady || interfaceName.empty()) return 0;
    std::FILE* file = std::fopen(ARPTablePath().c_str(), "r");
    if (!file) return 0;
    char line[512];
    int count = 0;
    bool header = true;
    while (count < capacity && std::fgets(line, sizeof(line), file)) {
        if (header) {  // the column titles
            header = false;
            continue;
        }
        char ip[64], hwType[32], flags[32], mac[64], mask[64], device[64];
        if (std::sscanf(line, "%63s %31s %31s %63s %63s %63s", ip, hwType, flags, mac, mask,
                        device) != 6) {
            continue;
        }
        if (interfaceName != device) continue;
        in_addr address{};
        if (::inet_pton(AF_INET, ip, &address) != 1) continue;
        ARPEntry& entry = entries[count];
        // inet_pton stores network byte order, so address[3] is the host octet that both lookups
        // compare.
        std::memcpy(entry.address, &address, 4);
        ParseMac(mac, entry.mac);
        // "0x6" has both flags set and gives 4, "0x2" gives 3 and "0x0" gives 2.
        entry.type = EntryType(static_cast<unsigned>(std::strtoul(flags, nullptr, 16)));
        ++count;
    }
    std::fclose(file);
    return count;
}

int cARPManager::FindHostForMac(const uint8_t mac[6]) {
    ARPEntry entries[kMaxEntries];
    const int count = ReadTable(entries, kMaxEntries, mInterface);
    for (int i = 0; i < count; ++i) {
        if (std::memcmp(entries[i].mac, mac, 6) == 0) return entries[i].address[3];
    }
    return 0;
}

// Rows of every type count as use, incomplete ones included. When the table cannot be read there
// are no rows, and every host looks free.
bool cARPManager::IsHostFree(int host) {
    ARPEntry entries[kMaxEntries];
    const int count = ReadTable(entries, kMaxEntries, mInterface);
    for (int i = 0; i < count; ++i) {
        if (entries[i].address[3] == host) return false;
    }
    return true;
}

}  // namespace CameraLibrary
