#pragma once

// The "Ground Plane" and "Accuracy" tabs of the calibration pages. The ground
// plane page shows its picture, a length box and its buttons (none has an
// action). The accuracy page is a live wand-length check: with exactly two
// markers in view it shows their distance and its relative error against
// the wand length typed in (250 mm by default), rebuilt from the main
// window's update tick at most every 0.05 s and only while visible.
// GUI thread only.

#include "ui/dialogs/CToolPage.h"

#include <functional>

class cAppCore;
class CMarkupStatic;
class CZelPropertyGrid;
class QLineEdit;

class cGroundPlaneDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kSetGroundPlane = 1046,
        kGroup = 1047,
        kPicture = 1048,
        kLength = 1049,
        kUnit = 1050,
        kApplyTranslation = 1057,
        kTranslationGroup = 1058,
        kGrid = 1059,
        kUndo = 1060
    };
    static constexpr int kImageID = 12;
    explicit cGroundPlaneDialog(QWidget* parent = nullptr);
    ~cGroundPlaneDialog() override;
    CMarkupStatic& Picture() const { return *mPicture; }

private:
    CMarkupStatic* mPicture = nullptr;
};

class cAccuracyDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kGroup = 1047,
        kPicture = 1048,
        kWandLength = 1049,
        kUnit = 1050,
        kResultsGroup = 1058,
        kResults = 1070
    };
    static constexpr int kImageID = 13;
    static constexpr int kDefaultWandLength_mm = 250;
    static constexpr double kInterval = 0.05;

    explicit cAccuracyDialog(cAppCore& core, QWidget* parent = nullptr);
    ~cAccuracyDialog() override;

    void ResetWandLength();
    void UpdateResultsMarkup();
    QString BuildResultsMarkup() const;
    QLineEdit& WandLength() const { return *mWandLength; }
    CMarkupStatic& Picture() const { return *mPicture; }
    CMarkupStatic& Results() const { return *mResults; }
    void SetClock(std::function<double()> clock) { mClock = std::move(clock); }

private:
    cAppCore& mCore;
    CMarkupStatic* mPicture = nullptr;
    CMarkupStatic* mResults = nullptr;
    QLineEdit* mWandLength = nullptr;
    std::function<double()> mClock;
    double mLast = -1.0;
};
