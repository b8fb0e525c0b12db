// The camera manager's factory tables: which device object each device kind
// builds, which class each offline revision uses, and which buses the
// process-wide manager opens. A revision class that lands adds its lines here.

#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/cCameraLibraryStartupSettings.h"
#include "camera/transport/InputManagerUSB.h"
#include "camera/transport/cUSBCameraManager.h"
#include "camera/devices/CameraRev11.h"
#include "camera/devices/CameraRev12.h"
#include "camera/devices/CameraRev13.h"
#include "camera/devices/CameraRev16.h"
#include "camera/devices/CameraRev21.h"
#include "camera/devices/CameraRev23.h"
#include "camera/devices/CameraRev25.h"
#include "camera/devices/CameraRev26.h"
#include "camera/devices/CameraRev29.h"
#include "camera/devices/CameraRev4.h"
#include "camera/devices/CameraRev7.h"
#include "camera/devices/CameraRev9.h"
#include "camera/transport/InputManagerEthernet.h"

namespace CameraLibrary {

namespace {

// Most kinds build one object: name it after the bus, bind it, list it.
template <typename T>
CameraManager::DeviceKind Single() {
    return {1, [](CameraManager& manager, InputManager& inputManager, cInputBase* input) {
                manager.AddSingleDevice(new T(), inputManager, input);
            }};
}

// Kind 9: the second "Lumet", or revision 15 when its FPGA image file was
// found at start-up.
CameraManager::DeviceKind Rev12OrRev15() {
    return {1, [](CameraManager& manager, InputManager& inputManager, cInputBase* input) {
                Camera* camera = nullptr;
                if (cCameraLibraryStartupSettings::Instance()->Rev15BitstreamFilePresent()) {
                    camera = new CameraRev15();
                } else {
                    camera = new CameraRev12();
                }
                manager.AddSingleDevice(camera, inputManager, input);
            }};
}

// Kinds 13 and 14: a camera bar and its child imagers. The children are bound
// and linked before the bar starts its handshake, so that the bar names them
// and initialises them with itself whatever the timing of its replies.
template <typename Bar>
CameraManager::DeviceKind CameraBar(bool threeImagers) {
    return {threeImagers ? 3 : 2,
            [threeImagers](CameraManager& manager, InputManager& inputManager, cInputBase* input) {
                auto* bar = new Bar();
                bar->SetName(inputManager.DeviceText());
                CameraRev16Child* first = nullptr;
                if (threeImagers) {
                    first = new CameraRev16Child();
                    first->BindToBar(bar, 1, input);
                }
                auto* second = new CameraRev16Child();
                second->BindToBar(bar, 2, input);
                if (threeImagers) {
                    bar->SetChildren(first, second);
                } else {
                    bar->SetChildren(second, nullptr);
                }
                bar->Attach(input);
                if (first) manager.AddCamera(first);
                manager.AddCamera(threeImagers ? static_cast<Camera*>(bar) : second);
                manager.AddCamera(threeImagers ? static_cast<Camera*>(second) : bar);
            }};
}

// Kind 17: whatever the listener builds for revision 22, unnamed.
CameraManager::DeviceKind Custom() {
    return {1, [](CameraManager& manager, InputManager&, cInputBase* input) {
                manager.BuildCustomDevice(input);
            }};
}

template <typename T>
CameraManager::VirtualBuilder Virtual() {
    return [] { return static_cast<Camera*>(new T()); };
}

}  // namespace

CameraManager::Factory CameraManager::DefaultFactory() {
    Factory factory;
    factory.kinds = {
        {0, Single<Camera>()},
        {1, Single<CameraRev4>()},
        {2, Single<CameraRev5>()},
        {3, Single<CameraRev6>()},
        {4, Single<CameraRev7>()},
        {5, Single<CameraRev8>()},
        {6, Single<CameraRev9>()},
        {8, Single<CameraRev11>()},
        {9, Rev12OrRev15()},
        {10, Single<CameraRev13>()},
        {11, Single<CameraRev14>()},
        {12, Single<CameraRev15>()},
        {13, CameraBar<CameraRev16>(true)},
        {14, CameraBar<CameraRev17>(false)},
        {15, Single<CameraRev18>()},
        {16, Single<CameraRev21>()},
        {17, Custom()},
        {18, Single<CameraRev23>()},
        {19, Single<CameraRev24>()},
        {20, Single<CameraRev25>()},
        {21, Single<CameraRev26>()},
        {22, Single<CameraRev27>()},
        {24, Single<CameraRev29>()},
        {25, Single<CameraRev30>()},
    };
    // Revisions with a class of their own; the hubs (13, 24) and revisions 27
    // and 29 have no offline form.
    factory.revisions = {
        {4, Virtual<CameraRev4>()},
        {5, Virtual<CameraRev5>()},
        {6, Virtual<CameraRev6>()},
        {7, Virtual<CameraRev7>()},
        {8, Virtual<CameraRev8>()},
        {9, Virtual<CameraRev9>()},
        {11, Virtual<CameraRev11>()},
        {12, Virtual<CameraRev12>()},
        {14, Virtual<CameraRev14>()},
        {15, Virtual<CameraRev15>()},
        {16, Virtual<CameraRev16>()},
        {17, Virtual<CameraRev17>()},
        {18, Virtual<CameraRev18>()},
        {21, Virtual<CameraRev21>()},
        {23, Virtual<CameraRev23>()},
        {25, Virtual<CameraRev25>()},
        {26, Virtual<CameraRev26>()},
        {30, Virtual<CameraRev30>()},
    };
    return factory;
}

const std::vector<CameraManager::InputManagerSource>& CameraManager::InputManagerSources() {
    static const std::vector<InputManagerSource> sources = {
        {[](const cCameraLibraryStartupSettings& s) { return s.UseUSBInput(); },
         []() -> InputManager* { return InputManagerUSB::Instance(); },
         [] { delete cUSBCameraManager::Instance(); },
         [] { delete InputManagerUSB::Instance(); }},
        {[](const cCameraLibraryStartupSettings& settings) { return settings.UseEthernetInput(); },
         [] { return static_cast<InputManager*>(InputManagerEthernet::Instance()); },
         [] { InputManagerEthernet::StopDiscovery(); }, [] { InputManagerEthernet::Destroy(); }},
    };
    return sources;
}

}  // namespace CameraLibrary
