#pragma once

// What the core asks of the wand-calibration module (the application module of
// type 7) beyond cApplicationModule. The module implements it; the core finds
// the module by its type and reaches it through this interface, so that the
// core never depends on the calibration code.
//
// Threads: the core calls it on the user-interface thread.

class cCalibrationModuleHooks {
public:
    virtual ~cCalibrationModuleHooks() = default;
    // Forgets the result the user applied but has not yet had saved; called
    // before a calibration file is loaded or imported. User-interface thread.
    virtual void ClearPendingResult() = 0;
};
