#pragma once

// The joint recorder page: chooses how the skeletons of recorded takes are
// solved (the default skeleton solver or the joint-chain solver) and edits,
// in one property grid, the joint-chain solver's settings for takes, the
// joint settings of the bones selected in the 3D views, the weight of the
// selected skeleton markers and the real-time settings of a skeleton that
// the joint-chain solver solves live. The page keeps no values of its own:
// it reads them from the core's take solver and the selected skeletons and
// writes every edit back at once (bones under their skeleton's lock). The
// grid is rebuilt whenever the choice or the skeleton selection changes.
// GUI thread only.

#include "ui/dialogs/CToolPage.h"

#include <QString>

#include <map>

class cAppCore;
class CZelPropertyGrid;
class CZelPropertyGridDescription;
class CZelPropertyGridItem;
class QPushButton;
class QRadioButton;

class cJointRecorderDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kDefaultSolver = 1225,
        kJointChainSolver = 1226,
        kGrid = 1227,
        kResetToDefault = 1263,
        // Not a control of the template: the grid's description area.
        kDescription = 1,
    };
    // The grid's item ids.
    enum : int {
        kTranslationDofX = 1240,
        kTranslationDofY,
        kTranslationDofZ,
        kTranslationStiffnessX,
        kTranslationStiffnessY,
        kTranslationStiffnessZ,
        kRotationDofX,
        kRotationDofY,
        kRotationDofZ,
        kRotationStiffness,
        kLengthDof,
        kLengthAxisX,
        kLengthAxisY,
        kLengthAxisZ,
        kLengthStiffness,
        kSegmentScaleCompensate,  // 1255
        kTranslationWeight = 1262,
        kOffsetX = 1287,
        kOffsetY,
        kOffsetZ,
        kRealTimeThreads = 1290,
        kRealTimeIterations,
        kRealTimeSolverMethod,
        kRealTimeGradientSamples,  // 1293
    };

    explicit cJointRecorderDialog(cAppCore& core, QWidget* parent = nullptr);
    ~cJointRecorderDialog() override;

    void OnSolverChoice();
    void OnResetToDefault();
    void RebuildSolverGrid();
    void OnGridItemChanged(CZelPropertyGridItem* item);

    CZelPropertyGrid& Grid() const { return *mGrid; }
    const CZelPropertyGridDescription& Description() const { return *mDescription; }
    // The top-level category of that caption, or null.
    CZelPropertyGridItem* FindCategory(const QString& caption) const;
    // The item of id in the grid, or null.
    CZelPropertyGridItem* FindItem(int id) const;
    // The id of an item (0 for the "Ombrel Settings" items and categories).
    int ItemId(const CZelPropertyGridItem* item) const;

private:
    cAppCore& mCore;
    QRadioButton* mDefault = nullptr;
    QRadioButton* mJointChain = nullptr;
    CZelPropertyGrid* mGrid = nullptr;
    CZelPropertyGridDescription* mDescription = nullptr;
    std::map<const CZelPropertyGridItem*, int> mItemIds;
    // The "Ombrel Settings" items (bound to the take solver).
    CZelPropertyGridItem* mThreads = nullptr;
    CZelPropertyGridItem* mIterations = nullptr;
    CZelPropertyGridItem* mMethod = nullptr;
    CZelPropertyGridItem* mSamples = nullptr;
};
