#pragma once

// The ball tracker's pane: starts tracking runs ("Enable Raw Tracking"), picks
// a camera's finder or all of them ("ALL"), edits the picked finder's settings
// in a property grid and lists the circles of the last frame group with the
// average processing time.
//
// Threads: the window lives on the user-interface thread. The module tells it
// of new results, new cameras and failures from its frame thread through
// CBallTrackerView, which queues each to the window's thread and never
// blocks; the window reads the module's finders and result table there.

#include "modules/balltracker/cModuleBallTracker.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;
class CZelPropertyGrid;
class CZelPropertyGridItem;

class CBallTrackerWnd : public QWidget {
    Q_OBJECT
public:
    CBallTrackerWnd(cModuleBallTracker& module, QWidget* parent = nullptr);
    ~CBallTrackerWnd() override;

    // Installs the factory through which the module builds this window as its
    // pane (call once at start-up, on the user-interface thread).
    static void Register();

    // Rebuilds the camera list ("Camera %d" per finder, then "ALL") keeping
    // the selected position; only while the window is shown.
    void RefreshCameraList();
    // Rebuilds the grid for the selected finder.
    void FillSettingsGrid();
    // The results label and list from the module's last result table.
    void RefreshResults();

    // The finder the grid shows (null: none).
    BallTracker::BallFinder* SelectedFinder() const { return mSelected; }
    QCheckBox* RawTrackingBox() const { return mRawTracking; }
    QComboBox* CameraList() const { return mCameras; }
    CZelPropertyGrid* Grid() const { return mGrid; }
    QTreeWidget* ResultList() const { return mResults; }
    QLabel* ResultsLabel() const { return mResultsLabel; }

    // Writes an edited grid value into the selected finder and, while "ALL"
    // is selected, into every camera's finder unless it is one of the
    // per-finder display switches.
    void ApplyItem(CZelPropertyGridItem* item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class CBallTrackerView;
    void OnRawTrackingClicked();
    void OnCameraSelChange(int index);

    cModuleBallTracker& mModule;
    BallTracker::BallFinder* mSelected = nullptr;
    QLabel* mSettingsLabel = nullptr;
    QCheckBox* mRawTracking = nullptr;
    QComboBox* mCameras = nullptr;
    CZelPropertyGrid* mGrid = nullptr;
    QLabel* mResultsLabel = nullptr;
    QTreeWidget* mResults = nullptr;
    int mNoCircleRefreshes = 0;
    std::atomic<bool> mShown{false};
};
