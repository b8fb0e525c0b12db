#pragma once

// The "Application Settings" pane: a two-tab window with the application
// options grid ("Options") and the display options grid ("Display"). Nearly
// every row is bound to one field of the core's application or display
// settings record and writes the user's value straight into it; the rest are
// handled by OnPropertyGridNotify. The display grid starts with the options of
// the selected skeletons: a working copy of the first selected skeleton's
// display record, written back to every selected skeleton after each change.
//
// The grids are rebuilt on the main window's kRebuildDisplayOptionGrids pane
// action (project load, option switches, new project, skeleton selection)
// and their bound rows re-read on kRefresh3DDisplayOptionGrid (an overlay
// option changed elsewhere). GUI thread only.

#include "ui/mainframe/CMainFrame.h"

#include <QString>

#include <cstdint>
#include <vector>

class CZelPropertyGrid;
class CZelPropertyGridItem;
class QTabWidget;

class CMainFrameOptionGrids : public IMainFramePanes {
public:
    // The notification codes of the grids' notification.
    static constexpr int kSortOrderChanged = 1;
    static constexpr int kValueChanged = 3;
    // The row id of "Show Advanced Settings".
    static constexpr int kShowAdvancedRowId = 1286;
    // The graph background each colour scheme sets.
    static constexpr std::uint32_t kLightGraphBackground = 0xF5F5F5;
    static constexpr std::uint32_t kDarkGraphBackground = 0x101010;

    explicit CMainFrameOptionGrids(CMainFrame& frame);
    ~CMainFrameOptionGrids() override;
    CMainFrameOptionGrids(const CMainFrameOptionGrids&) = delete;
    CMainFrameOptionGrids& operator=(const CMainFrameOptionGrids&) = delete;

    void Run(Action action, bool argument) override;

    // Creates the tab window and both grids once (in pane 4004), then
    // rebuilds both grids.
    void CreateOptionsPane();
    void RebuildApplicationGrid();
    void RebuildDisplayGrid();
    // Re-reads every bound row's value from its field and repaints, without
    // rebuilding.
    void RefreshOptionGrids();
    // The grids' notification: code 3 (value changed) with the changed row
    // (already written to its field); 1 and every other code do nothing.
    // Returns 0.
    int OnPropertyGridNotify(int code, CZelPropertyGridItem* item);

    QTabWidget* Tabs() const { return mTabs; }
    CZelPropertyGrid* ApplicationGrid() const { return mApplicationGrid; }
    CZelPropertyGrid* DisplayGrid() const { return mDisplayGrid; }
    // The row with that caption under the top-level category of that caption,
    // or null.
    static CZelPropertyGridItem* FindRow(const CZelPropertyGrid& grid, const QString& category, const QString& row);
    // True while the display grid shows a selected skeleton's copy.
    bool ShowsSkeletonCopy() const { return mSkeletonShown; }

    // "r, g, b" of a packed 0x00BBGGRR colour, and back (the top byte kept);
    // false, nothing changed, for any other text or a component above 255.
    static QString ColorText(std::uint32_t packed);
    static bool ParseColorText(const QString& text, std::uint32_t& packed);

private:
    enum class FieldType { Flag, Choice, Real, Count, Color };
    struct Binding {
        CZelPropertyGridItem* item = nullptr;
        FieldType type = FieldType::Flag;
        void* field = nullptr;
        bool slider = false;
        double minimum = 0;
        double maximum = 0;
    };
    // The working copy of a skeleton's display record, one field per row.
    struct SkeletonCopy {
        std::int32_t skeleton = 0, segments = 0, bones = 0, markers = 0, label = 0, markerLabel = 0, axis = 0,
                     trackingColor = 0;
        std::uint32_t segmentColor = 0, specularColor = 0, rimColor = 0, boneColor = 0, markerColor = 0;
        double specularPower = 0, rimIntensity = 0, rimStart = 0, rimEnd = 0;
    };

    void Bind(std::vector<Binding>& bindings, CZelPropertyGridItem* item, FieldType type, void* field,
              double minimum = 0, double maximum = 0, bool slider = false);
    static void ShowField(const Binding& binding);
    static void StoreField(const Binding& binding);
    Binding* BindingOf(CZelPropertyGridItem* item);
    void AddSkeletonRows(CZelPropertyGridItem* category, bool advanced);
    void WriteBackSkeletonCopy();
    void ValueChanged(CZelPropertyGrid& grid, CZelPropertyGridItem* item);

    CMainFrame& mFrame;
    QTabWidget* mTabs = nullptr;
    CZelPropertyGrid* mApplicationGrid = nullptr;
    CZelPropertyGrid* mDisplayGrid = nullptr;
    std::vector<Binding> mApplicationBindings;
    std::vector<Binding> mDisplayBindings;
    SkeletonCopy mSkeletonCopy;
    bool mSkeletonShown = false;

    // The rows the notification knows (null while absent).
    CZelPropertyGridItem* mAdvancedRow = nullptr;
    CZelPropertyGridItem* mHandednessRow = nullptr;
    CZelPropertyGridItem* mMultiCameraModeRow = nullptr;
    CZelPropertyGridItem* mCameraDisplayModeRow = nullptr;
    CZelPropertyGridItem* mMouseRows[5] = {};
    CZelPropertyGridItem* mLldpRow = nullptr;
    CZelPropertyGridItem* mGraphBackgroundRow = nullptr;
    CZelPropertyGridItem* mColorSchemeRow = nullptr;
    CZelPropertyGridItem* mDiameterModeRow = nullptr;
    CZelPropertyGridItem* mDiameterRow = nullptr;
};
