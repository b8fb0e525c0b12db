#pragma once

// The "Real-Time Info" tab of the rigid-body pane: the selected rigid body's
// tracking state, position (millimetres), orientation (degrees) and mean
// marker error as a markup read-out, rebuilt from the main window's update
// tick at most every 0.05 s and only while the page is visible. GUI thread
// only; the rigid body's state is copied under the core's solve lock.

#include "ui/dialogs/CToolPage.h"

#include <functional>

class cAppCore;
class CMarkupStatic;

class cTrackablesTelemetryDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int { kMarkup = 1073, kGroup = 1074 };
    static constexpr double kInterval = 0.05;

    explicit cTrackablesTelemetryDialog(cAppCore& core, QWidget* parent = nullptr);
    ~cTrackablesTelemetryDialog() override;

    // The tick's step: rebuilds the read-out when due.
    void UpdateTelemetryMarkup();
    // The read-out of the selected rigid body now.
    QString BuildTelemetryMarkup() const;
    CMarkupStatic& Markup() const { return *mMarkup; }
    void SetClock(std::function<double()> clock) { mClock = std::move(clock); }

private:
    cAppCore& mCore;
    CMarkupStatic* mMarkup = nullptr;
    std::function<double()> mClock;
    double mLast = -1.0;
};
