#pragma once

// The synchronisation module's pane: the mode choice ("Default - Free Run",
// "Custom Synchronization", "3D Glasses Synchronization") with "Apply", and
// below it per mode the note, the custom grid with "Take Snapshot", or the
// glasses grid. The rows come from the module's cSynchronizationModel; edits
// go back into it. While visible, the group box names the synchronisation
// device and, once a second, the monitor rows show the measured input rates.
//
// Threads: user-interface thread only.

#include "core/cTimer.h"
#include "modules/synchronization/cModuleSynchronization.h"

#include <QWidget>

#include <map>
#include <string>
#include <tuple>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class CZelPropertyGrid;
class CZelPropertyGridItem;

class cSynchronizationDialog : public QWidget {
    Q_OBJECT
public:
    cSynchronizationDialog(cModuleSynchronization& module, QWidget* parent = nullptr);

    // Installs the factory through which the module builds this pane.
    static void Register();

    // Settings record and capabilities read again from the camera manager,
    // grids rebuilt, the panel of the record's mode shown; not modified.
    void ReloadSettings();
    // Device caption and (once a second, while a grid shows) the rates.
    void RefreshStatus();
    // As RefreshStatus, without waiting for the second to pass.
    void RefreshStatusNow();

    bool IsModified() const { return mModified; }
    QComboBox* ModeList() const { return mModes; }
    QPushButton* ApplyButton() const { return mApply; }
    QPushButton* SnapshotButton() const { return mSnapshot; }
    CZelPropertyGrid* CustomGrid() const { return mCustomGrid; }
    CZelPropertyGrid* GlassesGrid() const { return mGlassesGrid; }
    QGroupBox* ControlBox() const { return mControlBox; }
    QLabel* Note() const { return mNote; }
    // The grid item of a model row (null when not built).
    CZelPropertyGridItem* Item(bool custom, const std::string& category, const std::string& name) const;
    // True when the item's row is shown.
    bool IsShown(bool custom, const std::string& category, const std::string& name) const;

public slots:
    void OnApply();
    void OnTakeSnapshot();
    void OnModeChanged(int mode);
    void OnGridValueChanged(CZelPropertyGridItem* item);

private:
    void ShowPanelForMode(int mode);
    void Fill(bool custom);
    void SyncStates();
    void SetModified(bool modified);
    void ShowMessage(const cSynchronizationModel::Message& message);

    cModuleSynchronization& mModule;
    QGroupBox* mControlBox = nullptr;
    QComboBox* mModes = nullptr;
    QPushButton* mApply = nullptr;
    QLabel* mNote = nullptr;
    CZelPropertyGrid* mGlassesGrid = nullptr;
    CZelPropertyGrid* mCustomGrid = nullptr;
    QPushButton* mSnapshot = nullptr;
    bool mModified = false;
    bool mFilling = false;
    Core::cTimer mStatusTimer;
    // Items of the model's rows, by (grid, category, name).
    std::map<CZelPropertyGridItem*, cSynchronizationModel::Row*> mRows;
    std::map<std::tuple<bool, std::string, std::string>, CZelPropertyGridItem*> mItems;
};
