/*
 * Keeps an owning list of module sources: constructing a source registers it, its class name's
 * rank decides its place, and an index then selects which source creates a module. Sources must be
 * heap objects, because the factory's destructor deletes them.
 */
#include "app/core/cModuleFactory.h"

#include "app/core/cApplicationModule.h"

#include <iterator>

cModuleSource::cModuleSource(const char* moduleClassName)
    : cModuleSource(moduleClassName, *cModuleFactory::Instance()) {}

cModuleSource::cModuleSource(const char* moduleClassName, cModuleFactory& factory)
    : mModuleClassName(moduleClassName ? moduleClassName : "") {
    // The derived source is not yet constructed here, so Register may read the name but must not
    // call CreateModule.
    factory.Register(this);
}

cModuleFactory::~cModuleFactory() {
    for (cModuleSource* source : mSources) delete source;
}

int cModuleFactory::OrderOf(const std::string& moduleClassName) {
    const int known = static_cast<int>(std::size(kRegistrationOrder));
    for (int i = 0; i < known; ++i) {
        if (moduleClassName == kRegistrationOrder[i]) return i;
    }
    return known;
}

void cModuleFactory::Register(cModuleSource* source) {
    if (source == nullptr) return;
    const int order = OrderOf(source->ModuleClassName());
    // Passing equal ranks keeps unknown names in arrival order. Rank 1 arriving after 0 and 3
    // lands between them.
    auto place = mSources.begin();
    while (place != mSources.end() && OrderOf((*place)->ModuleClassName()) <= order) ++place;
    mSources.insert(place, source);
}

cModuleSource* cModuleFactory::Source(int index) const {
    if (index < 0 || index >= SourceCount()) return nullptr;
    return mSources[index];
}

cApplicationModule* cModuleFactory::CreateModule(int index) const {
    cModuleSource* source = Source(index);
    return source ? source->CreateModule() : nullptr;
}
