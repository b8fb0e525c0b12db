#pragma once

// The window of an application module's pane. The modules need no user
// interface of their own: the user interface registers, per module class, a
// factory that builds the pane's window (cModulePaneFactory), and the module
// keeps what the factory made and reaches the window only through this
// interface.
//
// Threads: user-interface thread only (the factory, the pane and its calls);
// Set may be called from any thread before the modules' panes are made.

#include <functional>
#include <memory>
#include <mutex>

class cModulePaneView {
public:
    virtual ~cModulePaneView() = default;
    // The pane's top-level widget (a QWidget), handed to the main window.
    virtual void* NativeWindow() = 0;
    virtual bool IsVisible() const = 0;
    // Once per user-interface tick (cApplicationModule::UpdateUI).
    virtual void Refresh() {}
};

template <class Module>
class cModulePaneFactory {
public:
    // Builds the window under parent (a QWidget, or null).
    using Factory = std::function<std::unique_ptr<cModulePaneView>(Module& module, void* parent)>;

    static void Set(Factory factory) {
        std::lock_guard<std::mutex> guard(Lock());
        Slot() = std::move(factory);
    }
    // Null without a factory.
    static std::unique_ptr<cModulePaneView> Make(Module& module, void* parent) {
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
