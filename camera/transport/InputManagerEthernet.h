#pragma once

#include "camera/InputManager.h"
#include "core/Singleton.h"
#include "core/cLock.h"
#include "core/cThread.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace CameraLibrary {

class cDiscoveryEthernet;
class cInputEthernet;

// The input manager of the Ethernet devices. Its adapter thread looks at the
// machine's network adapters every 2 s (see NetworkAdapters.h) and keeps one
// cDiscoveryEthernet per adapter address other than 0.0.0.0 and 127.0.0.1;
// the discoveries hand over the inputs of ready devices through AddInput.
//
// Locks: the input lock guards the input array, the adapter lock the
// discoveries. The listener is told of arrivals on a discovery thread and of
// removals on an input's receive thread.
class InputManagerEthernet : public InputManager, public Singleton<InputManagerEthernet> {
public:
    ~InputManagerEthernet() override;

    void Refresh() override {}
    cInputBase* Input(int i) override;
    int InputCount() override;
    void InputKind(int i, int* kind) override;
    const char* DeviceText() override { return "Ethernet Device"; }

    // Appends the input (taking it over) under the input lock, then tells the
    // listener OnDeviceArrival.
    void AddInput(cInputEthernet* input);

    // The device kind of a hardware revision: 11 -> 8, 22 -> 17, 23 -> 18,
    // 26 -> 21, 29 -> 24, 30 -> 25, anything else -1.
    static int KindOfRevision(int revision);

    // Shutdown steps of the camera manager: stop the adapter watch and every
    // discovery (no new devices come), then delete the manager. Both do
    // nothing when no manager exists.
    static void StopDiscovery();
    static void Destroy();

    // The adapter addresses that have a discovery now.
    std::vector<std::string> DiscoveryAddresses();
    // Runs one pass of the adapter watch at once (tests; the thread runs it
    // every 2 s).
    void WatchAdaptersOnce();

private:
    friend class Singleton<InputManagerEthernet>;
    InputManagerEthernet();

    static std::uint32_t AdapterThreadEntry(Core::cThread* thread);
    void AdapterThread();

    struct Discovery {
        std::unique_ptr<cDiscoveryEthernet> discovery;
        bool seen = false;
    };

    static inline std::atomic<InputManagerEthernet*> sLive{nullptr};

    Core::cThread mAdapterThread;
    Core::cLock mInputLock;
    Core::cLock mAdapterLock;
    std::vector<Discovery> mDiscoveries;  // guarded by mAdapterLock
    std::vector<cInputEthernet*> mInputs;  // guarded by mInputLock, owned
};

}  // namespace CameraLibrary
