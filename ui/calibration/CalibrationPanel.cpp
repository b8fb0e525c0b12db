/*
 * Decides when a status panel is due for a rebuild and how far scrolling shifts its content.
 */
#include "ui/calibration/CalibrationPanel.h"

#include <QScrollBar>

bool cPanelRefresh::Due(bool visible, bool engine) {
    if (!visible) {
        current = false;
        return false;
    }
    bool due = false;
    if (!current) {
        current = true;
        due = true;
    }
    const bool timed = timer.Elapsed() > 0.1 || scrolled;
    if (engine && timed) due = true;
    if (timed) {
        scrolled = false;
        timer.Restart();
    }
    return due;
}

int PanelScrollOffset(QScrollBar& bar, int available, int content) {
    if (content > available) {
        if (!bar.isEnabled()) bar.setEnabled(true);
        // A value of 500 with 100 overflowing gives -50, which moves the content up.
        return -static_cast<int>(bar.value() / 1000.0 * (content - available));
    }
    if (bar.isEnabled()) {
        bar.setEnabled(false);
        // Reset, so later overflow starts at the top.
        bar.setValue(0);
    }
    return 0;
}
