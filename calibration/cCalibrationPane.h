#pragma once

// The window of a wand-calibration module's pane. The calibration library has
// no user interface of its own: the user interface registers, per module
// class, a factory that builds the pane (the tab view with the calibration and
// ground-plane dialogs), and the module keeps what it made and reaches it only
// through this interface.
//
// Threads: user-interface thread only (the factory, the pane and its calls);
// Set may be called from any thread before the panes are made.

#include <functional>
#include <memory>
#include <mutex>

class cCalibrationPaneView {
public:
    virtual ~cCalibrationPaneView() = default;
    // The pane's top-level widget (a QWidget), handed to the main window.
    virtual void* NativeWindow() = 0;
    // Rebuilds the calibration dialog's options grid from the module's settings.
    virtual void BuildSettingsGrid() = 0;
    // Rebuilds the calibration dialog's status panel when it is due.
    virtual void UpdateStatusPanel() = 0;
};

template <class Module>
class cCalibrationPaneFactory {
public:
    // Builds the pane under parent (a QWidget, or null).
    using Factory = std::function<std::unique_ptr<cCalibrationPaneView>(Module& module, void* parent)>;

    static void Set(Factory factory) {
        std::lock_guard<std::mutex> guard(Lock());
        Slot() = std::move(factory);
    }
    // Null without a factory.
    static std::unique_ptr<cCalibrationPaneView> Make(Module& module, void* parent) {
        Factory factory;
        {
            std::lock_guard<std::mutex> guard(Lock());
            factory = Slot();
        }
        return factory ? factory(module, parent) : nullptr;
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static Factory& Slot() {
        static Factory factory;  // guarded by Lock()
        return factory;
    }
};
