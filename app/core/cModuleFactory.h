#pragma once

// Registration of the application modules. Each module kind defines one
// cModuleSource subclass (named cModuleSource followed by the module's class
// name) and creates one instance of it on the heap during static
// initialisation; the source's constructor registers it with the process-wide
// cModuleFactory. When the application core is built it asks every source, in
// registration order, for one module (cAppCore::CreateModules).
//
// Registration order is the fixed order of kRegistrationOrder whatever order
// the linker runs the static initialisers in: a source names the module class
// it creates, and the factory keeps the sources sorted by the place of that
// name in the list. Sources of other names follow the known ones in the order
// they registered.
//
// Threads: registration runs during static initialisation on the start-up
// thread; the list does not change once the core exists and is read without a
// lock.

#include "core/Singleton.h"

#include <string>
#include <vector>

class cApplicationModule;

class cModuleSource {
public:
    // Registers the source with cModuleFactory::Instance() under the name of the
    // module class it creates. The factory owns the source from then on.
    explicit cModuleSource(const char* moduleClassName);
    // Registers with the given factory instead (tests).
    cModuleSource(const char* moduleClassName, class cModuleFactory& factory);
    virtual ~cModuleSource() = default;
    cModuleSource(const cModuleSource&) = delete;
    cModuleSource& operator=(const cModuleSource&) = delete;

    // A new module owned by the caller, or null when this kind is not created.
    virtual cApplicationModule* CreateModule() = 0;

    const std::string& ModuleClassName() const { return mModuleClassName; }

private:
    std::string mModuleClassName;
};

class cModuleFactory : public CameraLibrary::Singleton<cModuleFactory> {
public:
    // The module classes in registration order.
    static constexpr const char* kRegistrationOrder[] = {
        "cModuleHistory",
        "cModuleIdentify",
        "cModuleAccuracyWand",
        "cModuleBallTracker",
        "cModuleCoordinateSystemTools",
        "cModuleEthernetProdTools",
        "cModuleVexoCalibration2",
        "cModuleVexoCalibration",
        "cModuleProductionTools",
        "cModuleSynchronization",
    };

    cModuleFactory() = default;
    // Deletes every source.
    ~cModuleFactory() override;

    // Inserts the source at its place (see above); the factory owns it.
    void Register(cModuleSource* source);

    int SourceCount() const { return static_cast<int>(mSources.size()); }
    cModuleSource* Source(int index) const;
    // The source's CreateModule; null when the index is out of range or the
    // source declines.
    cApplicationModule* CreateModule(int index) const;

private:
    static int OrderOf(const std::string& moduleClassName);

    std::vector<cModuleSource*> mSources;
};

namespace Fennick {

// A process-wide object with an empty list; the core makes sure it exists
// before it creates its modules.
class cModuleManager : public CameraLibrary::Singleton<cModuleManager> {
public:
    cModuleManager() = default;
    int Count() const { return static_cast<int>(mModules.size()); }

private:
    std::vector<cApplicationModule*> mModules;
};

}  // namespace Fennick
