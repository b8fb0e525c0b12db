/*
 * Makes the application modules of this folder available to the module factory. A small source
 * class per module passes the module's class name to cModuleSource and overrides CreateModule to
 * build that module with new. One object per source is made while the program's static objects are
 * initialised, and LinkApplicationModules ties that initialisation to the calling program. To
 * offer a further module, write a source class for it and give it an entry in kSources.
 */
#include "modules/ModuleSources.h"

#include "app/core/cModuleFactory.h"
#include "modules/accuracy/cModuleAccuracyWand.h"
#include "modules/coordinates/cModuleCoordinateSystemTools.h"
#include "modules/markers/cModuleHistory.h"
#include "modules/markers/cModuleIdentify.h"
#include "modules/production/cModuleEthernetProdTools.h"
#include "modules/production/cModuleProductionTools.h"
#include "modules/synchronization/cModuleSynchronization.h"

namespace {

class cModuleSourcecModuleHistory : public cModuleSource {
public:
    cModuleSourcecModuleHistory() : cModuleSource("cModuleHistory") {}
    // This module class lives in namespace Fennick, yet the name passed above carries no
    // namespace; a lookup by name has to use the bare form.
    cApplicationModule* CreateModule() override { return new Fennick::cModuleHistory(); }
};

class cModuleSourcecModuleIdentify : public cModuleSource {
public:
    cModuleSourcecModuleIdentify() : cModuleSource("cModuleIdentify") {}
    cApplicationModule* CreateModule() override { return new cModuleIdentify(); }
};

class cModuleSourcecModuleCoordinateSystemTools : public cModuleSource {
public:
    cModuleSourcecModuleCoordinateSystemTools() : cModuleSource("cModuleCoordinateSystemTools") {}
    cApplicationModule* CreateModule() override { return new cModuleCoordinateSystemTools(); }
};

class cModuleSourcecModuleSynchronization : public cModuleSource {
public:
    cModuleSourcecModuleSynchronization() : cModuleSource("cModuleSynchronization") {}
    cApplicationModule* CreateModule() override { return new cModuleSynchronization(); }
};

class cModuleSourcecModuleAccuracyWand : public cModuleSource {
public:
    cModuleSourcecModuleAccuracyWand() : cModuleSource("cModuleAccuracyWand") {}
    cApplicationModule* CreateModule() override { return new cModuleAccuracyWand(); }
};

class cModuleSourcecModuleProductionTools : public cModuleSource {
public:
    cModuleSourcecModuleProductionTools() : cModuleSource("cModuleProductionTools") {}
    cApplicationModule* CreateModule() override { return new cModuleProductionTools(); }
};

class cModuleSourcecModuleEthernetProdTools : public cModuleSource {
public:
    cModuleSourcecModuleEthernetProdTools() : cModuleSource("cModuleEthernetProdTools") {}
    cApplicationModule* CreateModule() override { return new cModuleEthernetProdTools(); }
};

// The objects are made in the order listed. Nothing here deletes them, so they remain valid until
// the process ends; a source class without an entry is never constructed.
const cModuleSource* const kSources[] = {
    new cModuleSourcecModuleHistory(),
    new cModuleSourcecModuleIdentify(),
    new cModuleSourcecModuleCoordinateSystemTools(),
    new cModuleSourcecModuleSynchronization(),
    new cModuleSourcecModuleAccuracyWand(),
    new cModuleSourcecModuleProductionTools(),
    new cModuleSourcecModuleEthernetProdTools(),
};

}  // namespace

void LinkApplicationModules() {
    // The sources registered themselves when they were made.
    static_cast<void>(kSources);
}
