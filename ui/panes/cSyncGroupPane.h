#pragma once

// The dockable pane in which the user sets how the current camera group
// reconstructs 3D markers: reconstruction on or off, the ray-intersection
// limits, the 2D object filter applied in the cameras and, with advanced
// settings shown, reconstruction bounds and speed options. It edits a copy of
// the group's settings record and hands the whole copy back to the group
// after every change; the rebuild that its own change provokes through the
// core is skipped once, so a change is followed by exactly one rebuild.
//
// GUI thread only.

#include "app/cameras/SyncGroupSettings.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QGroupBox;
class CZelPropertyGrid;
class CZelPropertyGridDescription;
class CZelPropertyGridItem;
class cAppCore;

class cSyncGroupPane : public QWidget {
    Q_OBJECT
public:
    enum : int { kThreadCount = 1214, kSpeedBoost = 1236, kSmallMarker = 1237 };
    // Grid notification codes.
    enum : int { kValueChanged = 3, kExpandChanged = 7 };

    explicit cSyncGroupPane(cAppCore& core, QWidget* parent = nullptr);
    ~cSyncGroupPane() override;

    // Rebuilds the grid from the current group's settings, unless the pane's
    // own change asked to skip it once.
    void RebuildSettingsGrid();
    void Refresh() { RebuildSettingsGrid(); }
    // A value changed (code 3) or an item was expanded or collapsed (code 7).
    void OnGridNotify(int code, CZelPropertyGridItem* item);
    void OnEnableReconstruction();
    // Shows the filter's children by the filter type and super-user mode.
    void UpdateItemVisibility();

    CZelPropertyGrid& Grid() const { return *mGrid; }
    // The help text of the grid's current row.
    const CZelPropertyGridDescription& Description() const { return *mDescription; }
    QCheckBox& EnableBox() const { return *mEnable; }
    const SyncGroupSettings& Settings() const { return mSettings; }
    // The first item of that caption, or null.
    CZelPropertyGridItem* FindItem(const QString& caption) const;
    bool IsItemShown(const CZelPropertyGridItem* item) const;
    int RebuildCount() const { return mRebuildCount; }
    bool SkipRebuild() const { return mSkipRebuild; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    using Writer = std::function<void(CZelPropertyGridItem&)>;
    void Bind(CZelPropertyGridItem* item, Writer writer, int id = 0);

    cAppCore& mCore;
    QGroupBox* mBox = nullptr;
    QCheckBox* mEnable = nullptr;
    CZelPropertyGrid* mGrid = nullptr;
    CZelPropertyGridDescription* mDescription = nullptr;
    SyncGroupSettings mSettings;
    bool mSkipRebuild = false;
    bool mAdvancedExpanded = false;
    bool mFilterExpanded = true;
    bool mBoundsExpanded = false;
    bool mRebuilding = false;
    int mRebuildCount = 0;
    CZelPropertyGridItem* mFilterCategory = nullptr;
    CZelPropertyGridItem* mFilterType = nullptr;
    std::vector<CZelPropertyGridItem*> mFilterChildren;  // the six, in order
    CZelPropertyGridItem* mAdvancedCategory = nullptr;
    CZelPropertyGridItem* mBoundsCategory = nullptr;
    std::map<const CZelPropertyGridItem*, std::pair<Writer, int>> mBound;
};
