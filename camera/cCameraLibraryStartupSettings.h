#pragma once

#include "core/Singleton.h"

namespace CameraLibrary {

// The camera library's start-up options, read when the camera manager starts.
// Nothing in the library changes them after construction.
class cCameraLibraryStartupSettings : public Singleton<cCameraLibraryStartupSettings> {
public:
    bool UseEthernetInput() const { return mUseEthernetInput; }
    bool UseUSBInput() const { return mUseUSBInput; }
    bool EthernetModeFlag() const { return mEthernetModeFlag; }
    bool AllowIRFilterSwitch() const { return mAllowIRFilterSwitch; }

    // True when "camerarev15.bit" can be opened in the working directory; the
    // answer is kept and returned by Rev15BitstreamFilePresent.
    bool CheckRev15BitstreamFile();
    bool Rev15BitstreamFilePresent() const { return mRev15BitstreamFile; }

private:
    friend class Singleton<cCameraLibraryStartupSettings>;
    cCameraLibraryStartupSettings() = default;

    bool mUseEthernetInput = true;
    bool mUseUSBInput = true;
    bool mEthernetModeFlag = false;
    bool mAllowIRFilterSwitch = true;
    bool mRev15BitstreamFile = false;
};

}  // namespace CameraLibrary
