#pragma once

// The "Rigid Bodies" tab of the rigid-body pane: creates rigid bodies from
// the markers shown or selected, shows every setting of the selected rigid
// body in a property grid (with a help text per item) and writes each change
// straight back to that rigid body, and shows a live summary of all rigid
// bodies. Settings in metres are shown in millimetres with their fractions;
// with the "Right Handed System" setting on, template Z is shown negated.
//
// GUI thread only. The summary copies each rigid body's state under the
// core's solve lock.

#include "reconstruction/TrackableSettings.h"
#include "ui/dialogs/CToolPage.h"
#include "ui/widgets/CZelPropertyGridItem.h"

#include <QString>

#include <array>
#include <functional>
#include <map>
#include <vector>

class cAppCore;
class cTrackable;
class CMarkupStatic;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class IAsker;
class CZelPropertyGridDescription;

class cTrackablesDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kCreateFromVisible = 1000,
        kCreateFromSelection = 1001,
        kRigidBodiesGroup = 1047,
        kSettingsGroup = 1071,
        kSummary = 1072,
        kSummaryGroup = 1073,
        kGrid = 1074,
    };
    // Category ids, "General Properties" to "Roll".
    static constexpr int kFirstCategory = 1271, kLastCategory = 1285;
    static constexpr int kCategoryCount = kLastCategory - kFirstCategory + 1;
    static constexpr int kNameBytes = 31;
    static constexpr int kModelFileBytes = 255;
    static constexpr int kMaxTemplateMarkers = 100;
    // The summary is rebuilt at most this often (seconds).
    static constexpr double kSummaryInterval = 0.05;

    // asker: where the creation failures are shown.
    cTrackablesDialog(cAppCore& core, IAsker& asker, QWidget* parent = nullptr);
    ~cTrackablesDialog() override;

    void OnCreateFromVisible();
    void OnCreateFromSelection();
    // Rebuilds the grid for the selected rigid body.
    void RefreshProperties();
    // Rebuilds the summary when visible and at least 0.05 s after the last.
    void UpdateRigidBodyListMarkup();
    // The summary text of the rigid bodies now.
    QString BuildSummaryMarkup() const;
    // A value of the grid was changed.
    void OnGridValueChanged(CZelPropertyGridItem* item);

    CZelPropertyGrid& Grid() const { return *mGrid; }
    CMarkupStatic& Summary() const { return *mSummary; }
    // The first item of that caption under parent (null: anywhere), or null.
    CZelPropertyGridItem* FindItem(const QString& caption,
                                   const CZelPropertyGridItem* parent = nullptr) const;
    CZelPropertyGridItem* Category(int id) const;
    QString HelpText(const CZelPropertyGridItem* item) const;
    QString DescriptionText() const;
    const TrackableSettings& WorkingCopy() const { return mSettings; }

    // Loads a rigid body's OBJ model into the renderer (the main window's).
    void SetModelLoader(std::function<void(const QString&)> loader) {
        mLoadModel = std::move(loader);
    }
    // Seconds of the summary's stopwatch (tests give their own clock).
    void SetClock(std::function<double()> clock) { mClock = std::move(clock); }

private:
    void CreateRigidBody(bool fromSelection);
    CZelPropertyGridItem* AddCategory(int id, const QString& caption, CZelPropertyGridItem* parent);
    CZelPropertyGridItem* AddItem(CZelPropertyGridItem::Kind kind, const QString& caption,
                                  CZelPropertyGridItem* parent, const QString& help,
                                  std::function<void(CZelPropertyGridItem&)> readBack);
    bool RightHanded() const;
    void NotifyAssetsChanged();

    cAppCore& mCore;
    IAsker& mAsker;
    CZelPropertyGrid* mGrid = nullptr;
    CZelPropertyGridDescription* mDescription = nullptr;
    CMarkupStatic* mSummary = nullptr;
    TrackableSettings mSettings;
    cTrackable* mBody = nullptr;
    std::array<double, kMaxTemplateMarkers> mMarkerX{}, mMarkerY{}, mMarkerZ{};
    std::array<bool, kCategoryCount> mExpanded{};
    std::map<int, CZelPropertyGridItem*> mCategories;
    std::vector<std::pair<CZelPropertyGridItem*, std::function<void(CZelPropertyGridItem&)>>>
        mReaders;
    CZelPropertyGridItem* mNameItem = nullptr;
    CZelPropertyGridItem* mModelItem = nullptr;
    std::function<void(const QString&)> mLoadModel;
    std::function<double()> mClock;
    double mLastSummary = -1.0;
};

// The older "Ridig Body Properties" pane: its grid only ever shows a
// placeholder category.
class cRigidBodyDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int { kGrid = 1043, kGroup = 1044 };
    explicit cRigidBodyDialog(QWidget* parent = nullptr);
    ~cRigidBodyDialog() override;
    void ClearProperties();
    CZelPropertyGrid& Grid() const { return *mGrid; }

private:
    CZelPropertyGrid* mGrid = nullptr;
};
