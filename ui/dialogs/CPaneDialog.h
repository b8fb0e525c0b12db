#pragma once

// The "Calibration" tab of the calibration pages: the one-marker wand
// calibration page. Its engine is not present: the page shows its fixed
// texts and the "Calibration Options" category, keeps its result buttons
// disabled, and clears itself when the main window resets it. GUI thread only.

#include "ui/dialogs/CToolPage.h"

class CZelPropertyGrid;
class QListWidget;
class QProgressBar;
class QPushButton;

class CPaneDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kStartWanding = 1,
        kReset = 2,
        kProgress = 1003,
        kOutput = 1004,
        kEngineGroup = 1006,
        kGrid = 1007,
        kApplyResult = 1009,
        kCalculate = 1010,
        kWandGroup = 1011,
    };

    explicit CPaneDialog(QWidget* parent = nullptr);
    ~CPaneDialog() override;

    void ResetOptionsGrid();
    void ClearOptions() { ResetOptionsGrid(); }
    // After a core reset: status text cleared, "Apply Result" disabled, grid reset.
    void Reset();
    void OnResetButton();
    void OnCalculate();
    const QString& StatusText() const { return mStatus; }
    CZelPropertyGrid& Grid() const { return *mGrid; }
    QListWidget& Output() const { return *mOutput; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CZelPropertyGrid* mGrid = nullptr;
    QListWidget* mOutput = nullptr;
    QString mStatus;
};
