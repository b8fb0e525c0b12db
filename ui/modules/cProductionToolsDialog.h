#pragma once

// The pane of the hub frame-rate test ("Production Tools"): "Start Test", the
// "KalvHub" group with the grid of the three test settings, and the status
// line, which shows the module's status text on every user-interface tick
// (the frame thread only writes the module's text, never the widget).
//
// Threads: user-interface thread only.

#include <QWidget>

class QLabel;
class QPushButton;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class cModuleProductionTools;

class cProductionToolsDialog : public QWidget {
    Q_OBJECT
public:
    explicit cProductionToolsDialog(cModuleProductionTools& module, QWidget* parent = nullptr);
    // Installs the factory through which the module builds this pane.
    static void Register();

    // The module's settings copied into the dialog, grid rebuilt.
    void ReloadSettings();
    // The grid's one category with the three settings of the dialog's copy.
    void RebuildGrid();
    // The status line takes the module's status text.
    void RefreshStatus();

    QPushButton* StartButton() const { return mStart; }
    QLabel* StatusLine() const { return mStatus; }
    CZelPropertyGrid* Grid() const { return mGrid; }

public slots:
    void OnStartTest();
    void OnGridValueChanged(CZelPropertyGridItem* item);

private:
    cModuleProductionTools& mModule;
    QPushButton* mStart = nullptr;
    QLabel* mStatus = nullptr;
    CZelPropertyGrid* mGrid = nullptr;
    // The dialog's copy of the settings, bound to the grid's rows.
    double mValues[3] = {60.0, 99.95, 100.05};
    CZelPropertyGridItem* mItems[3] = {nullptr, nullptr, nullptr};
};
