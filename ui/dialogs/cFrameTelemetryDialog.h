#pragma once

// The frame telemetry page: live figures of the running system (camera and
// display frame rates, 2D objects, 3D markers, tracked rigid bodies) and,
// with a rigid body selected, its name, tracking state, position, orientation
// and mean marker error, as one markup read-out rebuilt from the main
// window's update tick at most every 0.05 s and only while visible. GUI
// thread only; the rigid body's state is copied under the core's solve lock.

#include "ui/dialogs/CToolPage.h"

#include <functional>

class cAppCore;
class CMarkupStatic;

class cFrameTelemetryDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int { kMarkup = 1073, kGroup = 1074 };
    static constexpr double kInterval = 0.05;

    explicit cFrameTelemetryDialog(cAppCore& core, QWidget* parent = nullptr);
    ~cFrameTelemetryDialog() override;

    // The tick's step: rebuilds the read-out when due.
    void UpdateFrameInformation();
    QString BuildFrameMarkup() const;
    CMarkupStatic& Markup() const { return *mMarkup; }

    // The display frame rate the main window's tick measures (0 without).
    void SetDisplayRateSource(std::function<double()> source) { mDisplayRate = std::move(source); }
    void SetClock(std::function<double()> clock) { mClock = std::move(clock); }

private:
    cAppCore& mCore;
    CMarkupStatic* mMarkup = nullptr;
    std::function<double()> mDisplayRate;
    std::function<double()> mClock;
    double mLast = -1.0;
};
