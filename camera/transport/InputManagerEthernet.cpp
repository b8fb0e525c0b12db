/*
 * Keeps a list of Ethernet inputs fed by one discovery per network adapter. The adapter thread
 * matches the discoveries to the present adapters, each discovery passes its inputs to AddInput,
 * and callers fetch them by index through Input. sLive lets the static shutdown calls find the
 * manager; StopDiscovery belongs before Destroy.
 */
#include "camera/transport/InputManagerEthernet.h"

#include "camera/transport/NetworkAdapters.h"
#include "camera/transport/cDiscoveryEthernet.h"
#include "camera/transport/cInputEthernet.h"

#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace CameraLibrary {

InputManagerEthernet::InputManagerEthernet() {
    sLive = this;
    mAdapterThread.Start(&AdapterThreadEntry, this);
}

// The order matters: with the adapter thread stopped no discovery can be added, and with the
// discoveries gone they hand over no more inputs, so the list can then be deleted.
InputManagerEthernet::~InputManagerEthernet() {
    sLive = nullptr;
    mAdapterThread.Stop();
    mAdapterLock.Lock();
    mDiscoveries.clear();
    mAdapterLock.Unlock();
    mInputLock.Lock();
    for (cInputEthernet* input : mInputs) delete input;
    mInputs.clear();
    mInputLock.Unlock();
}

int InputManagerEthernet::InputCount() {
    mInputLock.Lock();
    const int n = static_cast<int>(mInputs.size());
    mInputLock.Unlock();
    return n;
}

cInputBase* InputManagerEthernet::Input(int i) {
    cInputBase* input = nullptr;
    mInputLock.Lock();
    // A bound input keeps its place and is still counted by InputCount, so callers must expect
    // null for an index within range.
    if (i >= 0 && i < static_cast<int>(mInputs.size()) && !mInputs[i]->IsBound()) {
        input = mInputs[i];
    }
    mInputLock.Unlock();
    return input;
}

int InputManagerEthernet::KindOfRevision(int revision) {
    switch (revision) {
        case 11: return 8;
        case 22: return 17;
        case 23: return 18;
        case 26: return 21;
        case 29: return 24;
        case 30: return 25;
        default: return -1;
    }
}

void InputManagerEthernet::InputKind(int i, int* kind) {
    if (!kind) return;
    *kind = -1;
    mInputLock.Lock();
    if (i >= 0 && i < static_cast<int>(mInputs.size()) && !mInputs[i]->IsBound()) {
        *kind = KindOfRevision(mInputs[i]->HardwareRevision());
    }
    mInputLock.Unlock();
}

void InputManagerEthernet::AddInput(cInputEthernet* input) {
    if (!input) return;
    input->SetOwner(this);
    mInputLock.Lock();
    mInputs.push_back(input);
    mInputLock.Unlock();
    // Told after the unlock, so that the listener can call Input or InputCount, which take the
    // same lock.
    NotifyListenerOfArrival();
}

void InputManagerEthernet::StopDiscovery() {
    InputManagerEthernet* manager = sLive.load();
    if (!manager) return;
    manager->mAdapterThread.Stop();
    manager->mAdapterLock.Lock();
    manager->mDiscoveries.clear();
    manager->mAdapterLock.Unlock();
}

void InputManagerEthernet::Destroy() {
    delete sLive.load();
}

std::vector<std::string> InputManagerEthernet::DiscoveryAddresses() {
    std::vector<std::string> addresses;
    mAdapterLock.Lock();
    for (const Discovery& d : mDiscoveries) addresses.emplace_back(d.discovery->AdapterAddress());
    mAdapterLock.Unlock();
    return addresses;
}

void InputManagerEthernet::WatchAdaptersOnce() {
    // Networking counts as up when the computer's own name resolves.
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) return;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, nullptr, &found) != 0) return;
    ::freeaddrinfo(found);

    // Read before locking, so the adapter lock is not held during the system query.
    const std::vector<NetworkAdapter> adapters = NetworkAdapters();
    mAdapterLock.Lock();
    // Clears the marks of the last pass; the loop below sets them again for addresses still
    // present.
    for (Discovery& d : mDiscoveries) d.seen = false;
    for (const NetworkAdapter& adapter : adapters) {
        bool known = false;
        for (Discovery& d : mDiscoveries) {
            if (adapter.address == d.discovery->AdapterAddress()) {
                d.seen = true;
                known = true;
            }
        }
        if (known || adapter.address == "0.0.0.0" || adapter.address == "127.0.0.1") continue;
        Discovery d;
        d.discovery = std::make_unique<cDiscoveryEthernet>(
            adapter.address.c_str(), adapter.mask.c_str(),
            [this](cInputEthernet* input) { AddInput(input); });
        // Marked at once, or the erase below would remove the new discovery in the same pass.
        d.seen = true;
        mDiscoveries.push_back(std::move(d));
    }
    // New discoveries are already in the list here: if A and B were known and A and C are present,
    // three stand against two and the unseen B is erased.
    if (mDiscoveries.size() != adapters.size()) {
        std::erase_if(mDiscoveries, [](const Discovery& d) { return !d.seen; });
    }
    mAdapterLock.Unlock();
}

std::uint32_t InputManagerEthernet::AdapterThreadEntry(Core::cThread* thread) {
    static_cast<InputManagerEthernet*>(thread->Argument())->AdapterThread();
    thread->ClearRunning();
    return 0;
}

void InputManagerEthernet::AdapterThread() {
    while (!mAdapterThread.IsStopRequested()) {
        WatchAdaptersOnce();
        // The 2 s pause is cut into 20 sleeps of 100 ms, so a stop request is noticed after about
        // one sleep.
        for (int i = 0; i < 20 && !mAdapterThread.IsStopRequested(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

}  // namespace CameraLibrary
