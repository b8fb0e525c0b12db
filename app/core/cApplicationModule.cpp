/*
 * Turns the sizes a module reports into the initial, smallest and largest sizes of its pane, with
 * defaults where it reports none.
 */
#include "app/core/cApplicationModule.h"

#include <algorithm>

cModulePaneSize ModulePaneSize(cApplicationModule& module) {
    cModulePaneSize size;
    const int width = module.PaneWidth();
    const int height = module.PaneHeight();
    if (width > 0) {
        size.width = width;
        size.height = height;
    } else {
        size.width = 260;
        size.height = 400;
    }
    // A reported size doubles as the minimum: width 300 gives 300 for both.
    size.minimumWidth = width > 0 ? width : 220;
    size.minimumHeight = height > 0 ? height : 250;
    size.maximumWidth = std::min(module.MaxPaneWidth(), 10000);
    size.maximumHeight = std::min(module.MaxPaneHeight(), 10000);
    return size;
}
