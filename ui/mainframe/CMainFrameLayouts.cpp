// The main window's pane list, the workflow layouts and the pane commands.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cDefaultSettings.h"
#include "mocapcore/TimeManager.h"
#include "ui/mainframe/CMainFramePaneGrids.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/widgets/CZelDockingPaneManager.h"

#include <QAction>
#include <QDockWidget>
#include <QLayout>
#include <QTimer>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// The fixed panes by list index.
constexpr int kFixedPaneIds[] = {4006, 4014, 4007, 4022, 4010, 4008, 4012, 4004, 4013, 4009,
                                 4015, 4016, 4027, 4017, 4018, 4021, 4023, 4024, 4025, 4026};
// Must match the number of entries in kFixedPaneIds, since BuildPaneList reads that many.
// SetPaneSize (above 19) and RunLayout (below 20) hold the same limit as plain numbers, so a new
// fixed pane means changing those too.
constexpr int kFixedPaneCount = 20;

}  // namespace

// Puts the 20 fixed panes first, so that their tag equals their list index, and then one slot for
// each module with a pane. Layout steps and view commands address panes by this index, so the
// order must stay. A fixed pane missing from mPanes still takes a slot with a null pane, which
// keeps the later indexes right.
void CMainFrame::BuildPaneList() {
    mPaneList.clear();
    for (int index = 0; index < kFixedPaneCount; ++index) {
        PaneSlot slot;
        slot.pane = mPanes.value(kFixedPaneIds[index]);
        slot.tag = index;
        mPaneList.push_back(slot);
    }
    int n = 0;
    for (int i = 0; i < mCore->ModuleCount(); ++i) {
        cApplicationModule* module = mCore->ModuleAt(i);
        if (!module || !module->HasPane()) continue;
        // Numbers only the modules that have a pane: if the first and third of three modules have
        // one, they get 50000 and 50001.
        const int id = 50000 + n++;
        const cModulePaneSize size = ModulePaneSize(*module);
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("pane%1").arg(id));
        content->resize(size.width, size.height);
        // The module's own window fills the pane.
        if (auto* window = static_cast<QWidget*>(module->CreatePaneWindow(content))) {
            auto* layout = new QVBoxLayout(content);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(window);
        }
        QDockWidget* pane =
            mPaneManager->CreatePane(QString::fromUtf8(module->Name()), content, Qt::RightDockWidgetArea);
        // Qt identifies a dock by its object name when it saves and restores a window's state, so
        // the name has to differ from pane to pane.
        pane->setObjectName(QStringLiteral("pane%1").arg(id));
        if (!module->ShowPaneAtStart()) pane->hide();
        mPanes.insert(id, pane);
        PaneSlot slot;
        slot.pane = pane;
        // The offset keeps module tags clear of the fixed tags 0 to 19: module type 7 gets tag
        // 1007. Other methods tell the two kinds apart by testing for 1000.
        slot.tag = module->ModuleType() + 1000;
        slot.moduleType = module->ModuleType();
        mPaneList.push_back(slot);
    }
}

std::vector<int> CMainFrame::PaneTags() const {
    std::vector<int> tags;
    tags.reserve(mPaneList.size());
    for (const PaneSlot& slot : mPaneList) tags.push_back(slot.tag);
    return tags;
}

// Goes through the router, so RegisterLayoutCommands must have run before. A camera layout set in
// the defaults selects 37002; without it, or without defaults at all, 42072 runs.
void CMainFrame::ApplyInitialLayout() {
    mInitialLayoutApplied = true;
    cDefaultSettings* defaults = cDefaultSettings::Instance();
    mRouter.Route(defaults && defaults->CameraLayout.IsSet() ? 37002 : 42072);
}

// Rebuilds the device tree, camera list and project tree directly, whereas RefreshAllPanes sets
// flags for cameras, groups and sessions. The modules are told last, after the window's own panes.
void CMainFrame::ResetPanes() {
    using A = IMainFramePanes::Action;
    RunPane(A::kRebuildDeviceTree, false);
    RunPane(A::kRebuildCameraList);
    RunPane(A::kRebuildProjectTree);
    RunPane(A::kClearCalibrationOptions);
    RunPane(A::kRebuildDisplayOptionGrids);
    RunPane(A::kRebuildSyncSettingsGrid);
    RunPane(A::kReloadSyncDialogSettings);
    RunPane(A::kResetCalibrationPanes);
    RunPane(A::kReloadStreamingSettings);
    mCore->NotifyModulesSettingsChanged();
}

void CMainFrame::RefreshAllPanes() {
    using A = IMainFramePanes::Action;
    SetFlag(kCameras);
    SetFlag(kCameraGroups);
    SetFlag(kSessions);
    RunPane(A::kRebuildDisplayOptionGrids);
    if (mSeams.views) {
        // Covers the four views that mViewTypes has entries for.
        for (int viewport = 0; viewport < 4; ++viewport) mSeams.views->RefreshCaption(viewport);
    }
    RunPane(A::kClearRigidBodyProperties);
    RunPane(A::kRefreshTrackableProperties);
    mPaneGrids->RedrawDeviceGrid();
    RunPane(A::kClearCalibrationOptions);
    RunPane(A::kRebuildSyncSettingsGrid);
    RunPane(A::kReloadSyncDialogSettings);
    RunPane(A::kReloadStreamingSettings);
    mCore->NotifyModulesRefreshAll();
}

// Gives null both for an index outside the list and for a slot without a pane, so callers need to
// test only the result.
QDockWidget* CMainFrame::PaneAt(int index) const {
    if (index < 0 || index >= static_cast<int>(mPaneList.size())) return nullptr;
    return mPaneList[static_cast<std::size_t>(index)].pane;
}

namespace {

// One step of a layout: D dock (beside a neighbour when it is not -1), C
// close, S show, A attach as a tab of the neighbour, F bring to the front.
enum class Op { D, C, S, A, F };
// For example, {D, 15, 'B', 1} puts pane 15 below pane 1, and {A, 2, 0, 3} makes pane 2 a tab of
// pane 3. The direction matters only for D.
struct Step {
    Op op;
    int pane;
    char dir = 0;  // 'L', 'R', 'T', 'B'
    int neighbour = -1;
};
// Differs from -1, which means no neighbour, and cannot be a list index. RunLayout replaces it
// with the index that ModulePaneIndex finds.
constexpr int kM = -2;  // the calibration module's pane

// Both 'R' and an unset direction end in the right area.
Qt::DockWidgetArea AreaOf(char dir) {
    switch (dir) {
    case 'L': return Qt::LeftDockWidgetArea;
    case 'T': return Qt::TopDockWidgetArea;
    case 'B': return Qt::BottomDockWidgetArea;
    default: return Qt::RightDockWidgetArea;
    }
}

}  // namespace

void CMainFrame::RegisterLayoutCommands() {
    for (int id : {42072, 42071, 37003, 42070, 42029, 37000, 37002}) {
        if (QAction* action = CommandAction(id)) action->setCheckable(true);
        mRouter.SetHandler(id, [this, id] { RunLayout(id); });
        mRouter.SetUpdateHandler(id, [](QAction& action) { action.setCheckable(true); });
    }
    mRouter.SetHandler(32782, [this] { HideAllPanes(); });
    // View commands: the pane index, and whether it is docked first.
    const struct {
        int command;
        int index;
        bool dockFirst;
    } views[] = {{32790, 16, true}, {32791, 1, false}, {32792, 10, false}, {32793, 11, false},
                 {32794, 2, false}, {32796, 0, true},  {32798, 7, false},  {32799, 8, true},
                 {32800, 9, true},  {41919, 15, true}, {42035, 3, false},  {42102, 17, true},
                 {42105, 18, true}, {42109, 19, true}};
    for (const auto& view : views) {
        // The handlers outlive the local table, so each copies its index instead of referring to
        // the entry.
        const int index = view.index;
        // A pane marked dockFirst is placed in a dock area when first opened and gets the focus;
        // the others are shown wherever they are.
        if (view.dockFirst) {
            mRouter.SetHandler(view.command, [this, index] { EnsurePaneDocked(index); });
        } else {
            mRouter.SetHandler(view.command, [this, index] {
                QDockWidget* pane = PaneAt(index);
                if (!pane) return;
                ShowPaneInPlace(*pane);
                if (index == 1 || index == 10 || index == 11) {
                    GiveViewRoom(*pane);
                    // Panes 1, 10 and 11 hold the views 1, 2 and 3, so the pane index is
                    // translated before the caption is refreshed.
                    if (mSeams.views) mSeams.views->RefreshCaption(index == 1 ? 1 : index == 10 ? 2 : 3);
                }
            });
        }
    }
    mRouter.SetHandler(32797, [this] {
        if (ModulePaneIndex(7) >= 0) ShowModulePane(7, true);
    });
    // The Tools menu lists the module panes (calibration aside) each time it
    // opens, checked while shown.
    for (QMenu* menu : findChildren<QMenu*>()) {
        // The menu is found by its exact title, ampersand included, and must already exist. A
        // changed title would leave it without the module entries.
        if (menu->title() != QLatin1String("&Tools")) continue;
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            for (QAction* action : menu->actions()) {
                // The property marks entries added at an earlier opening; removing them first
                // avoids duplicates. The loop runs over a copy of the action list, so removal does
                // not disturb it.
                if (action->property("modulePane").isValid()) {
                    menu->removeAction(action);
                    action->deleteLater();
                }
            }
            for (const PaneSlot& slot : mPaneList) {
                if (slot.tag < 1000 || slot.moduleType == 7) continue;
                cApplicationModule* module = mCore->ModuleByID(slot.moduleType);
                if (!module) continue;
                auto* action = new QAction(QString::fromUtf8(module->Name()), menu);
                action->setProperty("modulePane", slot.moduleType);
                action->setCheckable(true);
                action->setChecked(IsModulePaneShown(slot.moduleType));
                const int type = slot.moduleType;
                // Asks for the pane's state again at the click, so it toggles what is shown then
                // and not what the check mark was set from.
                connect(action, &QAction::triggered, this,
                        [this, type] { ShowModulePane(type, !IsModulePaneShown(type)); });
                menu->addAction(action);
            }
        });
    }
}

// Places a hidden pane in its default area only the first time, pane 15 at the bottom and the
// others at the right. Once dockedBefore is set, the pane reopens where it last was. A pane
// already on screen is not moved, just raised and focused.
void CMainFrame::EnsurePaneDocked(int index) {
    if (index < 0 || index >= static_cast<int>(mPaneList.size())) return;
    PaneSlot& slot = mPaneList[static_cast<std::size_t>(index)];
    if (!slot.pane) return;
    if (slot.pane->isHidden() && !slot.dockedBefore) {
        if (slot.pane->isFloating()) slot.pane->setFloating(false);
        addDockWidget(index == 15 ? Qt::BottomDockWidgetArea : Qt::RightDockWidgetArea, slot.pane);
        slot.dockedBefore = true;
    }
    ShowPaneInPlace(*slot.pane);
    slot.pane->setFocus();
}

// The pane is shown before the size test because a hidden dock adds nothing to the layout's
// minimum size. Floating panes and panes already in a tab group skip the search for a host. The
// raise comes last, so that the pane is the front tab of any group it has just joined.
void CMainFrame::ShowPaneInPlace(QDockWidget& pane) {
    pane.show();
    if (!pane.isFloating() && tabifiedDockWidgets(&pane).isEmpty() && !FitsWindow(size())) {
        // Where the window cannot hold it beside the panes of its area, the
        // pane shares a tab group with the tallest (at the top and bottom,
        // the widest) of them.
        const Qt::DockWidgetArea area = dockWidgetArea(&pane);
        const bool sides = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
        QDockWidget* host = nullptr;
        for (const PaneSlot& slot : mPaneList) {
            QDockWidget* other = slot.pane;
            if (!other || other == &pane || other->isHidden() || other->isFloating() || dockWidgetArea(other) != area)
                continue;
            // The comparison is strict, so of two equally large panes the earlier one in the list
            // stays the host. With right-hand panes 300 and 500 pixels high, the 500 one is
            // chosen.
            if (!host || (sides ? other->height() > host->height() : other->width() > host->width())) host = other;
        }
        if (host) tabifyDockWidget(host, &pane);
    }
    pane.raise();
}

void CMainFrame::GiveViewRoom(QDockWidget& pane) {
    // A view squeezed to a strip where it was docked (its content asks for
    // little) opens at the size its pane is made with.
    constexpr int kUsable = 200, kWidth = 800, kHeight = 400;
    if (pane.isFloating()) {
        // One dimension under 200 is enough to trigger this, but neither is ever reduced: a
        // floating pane of 900 by 150 becomes 900 by 400.
        if (pane.width() < kUsable || pane.height() < kUsable)
            pane.resize(std::max(pane.width(), kWidth), std::max(pane.height(), kHeight));
        return;
    }
    // Settles pending geometry first, so that the sizes tested next are the current ones.
    if (layout()) layout()->activate();
    if (pane.width() < kUsable) resizeDocks({&pane}, {kHeight}, Qt::Horizontal);
    if (pane.height() < kUsable) resizeDocks({&pane}, {kHeight}, Qt::Vertical);
}

bool CMainFrame::FitsWindow(const QSize& size) const {
    // Without a layout the needed size is the invalid QSize of -1 by -1, so the window counts as
    // large enough.
    const QSize needed = layout() ? layout()->minimumSize() : QSize();
    return needed.width() <= size.width() && needed.height() <= size.height();
}


void CMainFrame::HideAllPanes() {
    for (const PaneSlot& slot : mPaneList) {
        if (slot.pane) slot.pane->close();
    }
}

// Gives -1 when the core lacks the module, when the module has no pane, or when BuildPaneList has
// not added its slot yet. RunLayout relies on this to skip steps.
int CMainFrame::ModulePaneIndex(int moduleType) const {
    cApplicationModule* module = mCore->ModuleByID(moduleType);
    if (!module || !module->HasPane()) return -1;
    for (std::size_t i = 0; i < mPaneList.size(); ++i) {
        if (mPaneList[i].tag == module->ModuleType() + 1000) return static_cast<int>(i);
    }
    return -1;
}

bool CMainFrame::IsModulePaneShown(int moduleType) const {
    for (const PaneSlot& slot : mPaneList) {
        // Tests for hidden, not for being in front, so a pane behind another tab counts as shown.
        if (slot.tag >= 1000 && slot.tag == moduleType + 1000 && slot.pane && !slot.pane->isHidden()) return true;
    }
    return false;
}

void CMainFrame::ShowModulePane(int moduleType, bool show) {
    for (PaneSlot& slot : mPaneList) {
        if (slot.tag < 1000 || slot.tag != moduleType + 1000 || !slot.pane) continue;
        if (!show) {
            // Closing leaves dockedBefore set, so the pane comes back to its last place and not to
            // the right area again.
            slot.pane->close();
            continue;
        }
        if (!slot.dockedBefore) {
            addDockWidget(Qt::RightDockWidgetArea, slot.pane);
            slot.dockedBefore = true;
        }
        ShowPaneInPlace(*slot.pane);
    }
}

void CMainFrame::SetPaneSize(int indexOrType, int width, int height) {
    QDockWidget* pane = nullptr;
    // Numbers up to 19 are list indexes and larger ones module types: 25 looks for tag 1025, while
    // 7 means the fixed pane 7 and never the module of type 7.
    if (indexOrType > 19) {
        for (const PaneSlot& slot : mPaneList) {
            if (slot.tag == indexOrType + 1000) pane = slot.pane;
        }
    } else {
        pane = PaneAt(indexOrType);
    }
    if (!pane || pane->isHidden()) return;
    // The docks just shown take their places first.
    if (layout()) layout()->activate();
    // A width or height of 0 leaves that dimension alone.
    if (width > 0) resizeDocks({pane}, {width}, Qt::Horizontal);
    if (height > 0) resizeDocks({pane}, {height}, Qt::Vertical);
}

// Works in passes: pick the command's steps and view types, place the panes while they are hidden,
// then show and raise those the steps ask for. An unknown command returns before anything has
// changed. Sizes that depend on the finished placement are set afterwards.
void CMainFrame::RunLayout(int command) {
    using S = Step;
    const int m = ModulePaneIndex(7);
    // With no calibration module, pane 6 stands in for it.
    const int p = m >= 0 ? m : 6;
    std::vector<Step> steps;
    bool showAll = false;
    bool live = false;
    // Starts from the present view types, so a layout changes only the entries it names; the
    // camera layout sets 0 and 2 and keeps 1 and 3.
    std::array<int, 4> types = mViewTypes;
    switch (command) {
    case 42072:  // Calibrate
        // With showAll the fixed panes count as visible until a C step closes them. That is why
        // pane 4, which has only a D step here, is open at the end.
        live = showAll = true;
        // Leaves panes 1, 4 and 8 and the calibration pane open. Pane 8 becomes a tab of the
        // calibration pane, and the closing F brings the latter to the front.
        steps = {S{Op::D, 1, 'B'}, S{Op::S, 1}, S{Op::D, 10, 'B'}, S{Op::C, 10}, S{Op::D, 0, 'L'}, S{Op::C, 0},
                 S{Op::D, 4, 'L'}, S{Op::D, 16, 'L'}, S{Op::C, 16}, S{Op::D, 12, 'B'}, S{Op::C, 12},
                 S{Op::D, 15, 'B', 1}, S{Op::C, 15}, S{Op::D, p, 'R'}, S{Op::S, p},
                 S{Op::D, 9, 'R'}, S{Op::C, 9}, S{Op::D, 6, 'R'}, S{Op::C, 6}, S{Op::D, 5, 'R'}, S{Op::C, 5},
                 S{Op::D, 2, 'R'}, S{Op::C, 2}, S{Op::D, 3, 'R'}, S{Op::C, 3}, S{Op::D, 7, 'R', 8}, S{Op::C, 7},
                 S{Op::D, 11, 'R'}, S{Op::C, 11}, S{Op::D, 13, 'L'}, S{Op::C, 13}, S{Op::D, 14, 'R'},
                 S{Op::C, 14}, S{Op::D, 17, 'R'}, S{Op::C, 17}, S{Op::D, 18, 'R'}, S{Op::C, 18},
                 S{Op::D, 19, 'R'}, S{Op::C, 19}, S{Op::A, 8, 0, kM}, S{Op::F, kM}};
        types[0] = 0;
        types[1] = 11;
        break;
    case 42071:  // Create
        // Leaves panes 2, 3, 15 and 16 open; showing 3 after attaching 2 to it makes 3 the front
        // tab.
        steps = {S{Op::D, 1, 'B'}, S{Op::C, 1}, S{Op::D, 9, 'R'}, S{Op::C, 9}, S{Op::D, kM, 'R'}, S{Op::C, kM},
                 S{Op::D, 15, 'B', 1}, S{Op::S, 15}, S{Op::D, 16, 'L'}, S{Op::S, 16}, S{Op::D, 4, 'L'},
                 S{Op::C, 4}, S{Op::D, 0, 'L'}, S{Op::C, 0}, S{Op::D, 12, 'B', 16}, S{Op::C, 12},
                 S{Op::D, 8, 'L'}, S{Op::C, 8}, S{Op::D, 5, 'B', 9}, S{Op::C, 5}, S{Op::D, 7, 'R', 6},
                 S{Op::C, 7}, S{Op::D, 10, 'R'}, S{Op::C, 10}, S{Op::D, 11, 'B'}, S{Op::C, 11},
                 S{Op::D, 13, 'L'}, S{Op::C, 13}, S{Op::D, 17, 'R'}, S{Op::C, 17}, S{Op::D, 18, 'R'},
                 S{Op::C, 18}, S{Op::D, 19, 'R'}, S{Op::C, 19}, S{Op::D, 3, 'R'}, S{Op::A, 2, 0, 3},
                 S{Op::S, 3}, S{Op::D, 14, 'R'}, S{Op::C, 14}, S{Op::C, 6}};
        types[0] = 0;
        types[1] = 0;
        types[2] = 11;
        break;
    case 42070:  // Capture
        // Leaves panes 4, 15 and 16 open, with 4 as a tab of 16 and 16 in front.
        steps = {S{Op::D, 1, 'B'}, S{Op::C, 1}, S{Op::D, 9, 'R'}, S{Op::C, 9}, S{Op::D, kM, 'R'}, S{Op::C, kM},
                 S{Op::D, 15, 'B', 1}, S{Op::S, 15}, S{Op::D, 16, 'L'}, S{Op::S, 16}, S{Op::A, 4, 0, 16},
                 S{Op::S, 16}, S{Op::D, 17, 'R'}, S{Op::C, 17}, S{Op::D, 18, 'R'}, S{Op::C, 18},
                 S{Op::D, 19, 'R'}, S{Op::C, 19}, S{Op::D, 0, 'L'}, S{Op::C, 0}, S{Op::D, 12, 'B', 16},
                 S{Op::C, 12}, S{Op::D, 8, 'L'}, S{Op::C, 8}, S{Op::D, 5, 'B', 9}, S{Op::C, 5},
                 S{Op::D, 2, 'B', 6}, S{Op::C, 2}, S{Op::D, 7, 'R', 6}, S{Op::C, 7}, S{Op::D, 10, 'R'},
                 S{Op::C, 10}, S{Op::D, 11, 'B'}, S{Op::C, 11}, S{Op::D, 13, 'L'}, S{Op::C, 13},
                 S{Op::D, 3, 'R'}, S{Op::C, 3}, S{Op::D, 14, 'L'}, S{Op::C, 14}, S{Op::C, 6}};
        types[0] = 0;
        types[1] = 0;
        types[2] = 11;
        break;
    case 42029:  // Edit
        // Leaves panes 15, 16 and 18 open, with 18 split off to the right of 15.
        steps = {S{Op::D, 1, 'B'}, S{Op::C, 1}, S{Op::D, 9, 'R'}, S{Op::C, 9}, S{Op::D, kM, 'R'}, S{Op::C, kM},
                 S{Op::D, 15, 'B', 1}, S{Op::S, 15}, S{Op::D, 16, 'L'}, S{Op::S, 16}, S{Op::D, 4, 'L'},
                 S{Op::C, 4}, S{Op::D, 0, 'L'}, S{Op::C, 0}, S{Op::D, 12, 'B', 16}, S{Op::C, 12},
                 S{Op::D, 8, 'L'}, S{Op::C, 8}, S{Op::D, 5, 'B', 9}, S{Op::C, 5}, S{Op::D, 2, 'B', 6},
                 S{Op::C, 2}, S{Op::D, 7, 'R', 6}, S{Op::C, 7}, S{Op::D, 10, 'R'}, S{Op::C, 10},
                 S{Op::D, 11, 'B'}, S{Op::C, 11}, S{Op::D, 13, 'L'}, S{Op::C, 13}, S{Op::D, 3, 'R'},
                 S{Op::C, 3}, S{Op::D, 17, 'R'}, S{Op::C, 17}, S{Op::D, 18, 'R', 15}, S{Op::S, 18},
                 S{Op::D, 19, 'R'}, S{Op::C, 19}, S{Op::D, 14, 'L'}, S{Op::C, 14}, S{Op::C, 6}};
        types[0] = 0;
        types[1] = 0;
        types[2] = 11;
        break;
    case 37003:  // second create layout
        // Panes 4 and 10 get only a D step and showAll is off, so they are placed but stay open or
        // closed as they were. Pane 3 shares a tab group with 2 and is raised after it, which puts
        // it in front.
        steps = {S{Op::D, 1, 'B'}, S{Op::C, 1}, S{Op::D, 9, 'R'}, S{Op::C, 9}, S{Op::D, kM, 'R'}, S{Op::C, kM},
                 S{Op::D, 10, 'B'}, S{Op::D, 0, 'L'}, S{Op::C, 0}, S{Op::D, 16, 'L'}, S{Op::C, 16},
                 S{Op::D, 4, 'L'}, S{Op::D, 12, 'B', 4}, S{Op::C, 12}, S{Op::D, 15, 'B', 10}, S{Op::S, 15},
                 S{Op::D, 8, 'L'}, S{Op::C, 8}, S{Op::D, 5, 'B', 9}, S{Op::C, 5}, S{Op::D, 7, 'R', 6},
                 S{Op::C, 7}, S{Op::D, 11, 'B'}, S{Op::C, 11}, S{Op::D, 13, 'L'}, S{Op::C, 13},
                 S{Op::D, 6, 'R'}, S{Op::C, 6}, S{Op::D, 2, 'R'}, S{Op::S, 2}, S{Op::D, 17, 'R'},
                 S{Op::C, 17}, S{Op::D, 18, 'R'}, S{Op::C, 18}, S{Op::D, 19, 'R'}, S{Op::C, 19}, S{Op::S, 3},
                 S{Op::A, 3, 0, 2}, S{Op::D, 14, 'L'}, S{Op::C, 14}};
        types[0] = 0;
        types[1] = 0;
        types[2] = 11;
        break;
    case 37000:  // Calibration Layout
        live = showAll = true;
        // Leaves pane 4, pane 8 below it and the calibration pane open; pane 1, shown in 42072, is
        // closed here.
        steps = {S{Op::D, 1, 'B'}, S{Op::C, 1}, S{Op::D, 10, 'B'}, S{Op::C, 10}, S{Op::D, 0, 'L'}, S{Op::C, 0},
                 S{Op::D, 4, 'L'}, S{Op::D, 16, 'L'}, S{Op::C, 16}, S{Op::D, 12, 'B'}, S{Op::C, 12},
                 S{Op::D, 15, 'B', 4}, S{Op::C, 15}, S{Op::D, 17, 'R'}, S{Op::C, 17}, S{Op::D, 18, 'R'},
                 S{Op::C, 18}, S{Op::D, 19, 'R'}, S{Op::C, 19}, S{Op::D, 8, 'B', 4}, S{Op::D, p, 'R'},
                 S{Op::S, p}, S{Op::D, 9, 'R'}, S{Op::C, 9}, S{Op::D, 6, 'R'}, S{Op::C, 6}, S{Op::D, 5, 'R'},
                 S{Op::C, 5}, S{Op::D, 2, 'R'}, S{Op::C, 2}, S{Op::D, 3, 'R'}, S{Op::C, 3},
                 S{Op::D, 7, 'R', 8}, S{Op::C, 7}, S{Op::D, 11, 'R'}, S{Op::C, 11}, S{Op::D, 13, 'L'},
                 S{Op::C, 13}, S{Op::D, 14, 'R'}, S{Op::C, 14}, S{Op::F, kM}};
        types[0] = 11;
        break;
    case 37002:  // Camera Layout
        live = showAll = true;
        // Pane 4 is the only fixed pane left open, and the calibration pane is closed. Panes of
        // other modules keep their state.
        steps = {S{Op::D, 1, 'B'}, S{Op::C, 1}, S{Op::D, 6, 'R'}, S{Op::C, 6}, S{Op::D, 0, 'L'}, S{Op::C, 0},
                 S{Op::D, 4, 'L'}, S{Op::D, 16, 'L'}, S{Op::C, 16}, S{Op::D, 8, 'B', 4}, S{Op::C, 8},
                 S{Op::D, 9, 'R'}, S{Op::C, 9}, S{Op::D, 10, 'R'}, S{Op::C, 10}, S{Op::D, 5, 'R'},
                 S{Op::C, 5}, S{Op::D, 2, 'R'}, S{Op::C, 2}, S{Op::D, 3, 'R'}, S{Op::C, 3}, S{Op::D, 7, 'R'},
                 S{Op::C, 7}, S{Op::D, 11, 'R'}, S{Op::C, 11}, S{Op::D, 12, 'B', 4}, S{Op::C, 12},
                 S{Op::D, 15, 'B', 4}, S{Op::C, 15}, S{Op::D, 13, 'L'}, S{Op::C, 13}, S{Op::D, 14, 'R'},
                 S{Op::C, 14}, S{Op::D, 17, 'R'}, S{Op::C, 17}, S{Op::D, 18, 'R'}, S{Op::C, 18},
                 S{Op::D, 19, 'R'}, S{Op::C, 19}, S{Op::C, kM}};
        types[0] = 11;
        types[2] = 11;
        break;
    default: return;
    }

    MoCapCore::TimeManager& time = *mCore->TimeManager();
    if (live) {
        const int mode = time.GetMode();
        // A running recording is left alone; every other mode switches to live.
        if (mode != MoCapCore::TimeManager::kModeLive && mode != MoCapCore::TimeManager::kModeRecording) time.GoLive();
    }
    // Every layout begins with the panes closable and captioned, docked.
    // They are placed hidden and shown once the placement is done: panes
    // still open from before, stacked on the way, would ask for more room
    // than the window has, and the window would grow to give it.
    std::vector<bool> wasShown;
    for (const PaneSlot& slot : mPaneList) {
        // Gets an entry for null panes too, because it is read later with the index of mPaneList.
        wasShown.push_back(slot.pane && !slot.pane->isHidden());
        if (!slot.pane) continue;
        slot.pane->setFeatures(slot.pane->features() | QDockWidget::DockWidgetClosable);
        if (slot.pane->isFloating()) slot.pane->setFloating(false);
        slot.pane->hide();
    }
    // In the camera and calibration layouts the side panes run the window's
    // full height and the camera preview lies below the main view, between
    // them; in the others the bottom (the timeline, whose controls need the
    // width) runs the window's full width.
    const bool sidesFullHeight = command == 42072 || command == 37000 || command == 37002;
    setCorner(Qt::BottomLeftCorner, sidesFullHeight ? Qt::LeftDockWidgetArea : Qt::BottomDockWidgetArea);
    setCorner(Qt::BottomRightCorner, sidesFullHeight ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea);
    std::map<int, bool> visible;
    std::vector<int> raised;
    if (showAll) {
        for (int i = 0; i < 20; ++i) visible[i] = true;
    }
    for (const Step& step : steps) {
        const int index = step.pane == kM ? m : step.pane;
        const int neighbour = step.neighbour == kM ? m : step.neighbour;
        // Steps that name the calibration module's pane are skipped when it
        // has none; so is closing pane 6 while it stands in for that pane.
        if (index < 0 || (step.neighbour == kM && neighbour < 0)) continue;
        if (step.op == Op::C && index == 6 && p == 6 && (command == 42072 || command == 37000)) continue;
        QDockWidget* pane = PaneAt(index);
        if (!pane) continue;
        QDockWidget* beside = neighbour >= 0 ? PaneAt(neighbour) : nullptr;
        switch (step.op) {
        case Op::D:
            if (beside && beside != pane && !beside->isFloating() && dockWidgetArea(beside) != Qt::NoDockWidgetArea) {
                // A split puts the new pane to the right of the neighbour or below it, so with a
                // neighbour 'L' acts like 'R' and 'T' like 'B'. The dock area in the other branch
                // does honour all four.
                splitDockWidget(beside, pane, step.dir == 'R' || step.dir == 'L' ? Qt::Horizontal : Qt::Vertical);
            } else {
                addDockWidget(AreaOf(step.dir), pane);
            }
            break;
        case Op::C: visible[index] = false; break;
        case Op::S:
            visible[index] = true;
            // Raising waits in this list because the panes are still hidden while the steps run.
            raised.push_back(index);
            break;
        case Op::A:
            // Without a neighbour the pane is neither moved nor marked visible.
            if (beside && beside != pane) {
                tabifyDockWidget(beside, pane);
                visible[index] = true;
            }
            break;
        case Op::F: raised.push_back(index); break;
        }
    }
    // A pane the layout does not name stays as it was.
    for (std::size_t i = 0; i < mPaneList.size(); ++i) {
        const auto named = visible.find(static_cast<int>(i));
        if (!(named != visible.end() ? named->second : wasShown[i]) || !mPaneList[i].pane) continue;
        mPaneList[i].pane->show();
    }
    for (int index : raised) {
        // An F step adds a pane to the list without marking it visible, hence the test for a
        // missing entry. A pane closed by a later step is not raised. PaneAt cannot give null
        // here, as steps without a pane were skipped.
        if (visible.count(index) == 0 || visible[index]) PaneAt(index)->raise();
    }

    mViewTypes = types;
    if (mSeams.views) mSeams.views->ApplyViewTypes(mViewTypes);
    for (int id : {42072, 42071, 37003, 42070, 42029, 37000, 37002}) {
        // Makes the seven commands act as a radio group, and keeps the entry checked when the same
        // layout is chosen twice.
        if (QAction* action = CommandAction(id)) action->setChecked(id == command);
    }
    // The calibration pane opens on its first page (in Calibrate only beside
    // the calibration module's pane).
    if ((command == 42072 && m >= 0) || command == 42071 || command == 42070 || command == 37003 || command == 37000)
        RunPane(IMainFramePanes::Action::kSelectFirstCalibrationPage);
    // Once the docks shown above have their places: the sizes of the camera
    // preview and of the lower parts of the camera pane and project panel.
    const bool cameraPaneLower = command == 42072 || command == 42070;
    const bool projectPanelLower = command == 42071 || command == 42070 || command == 42029;
    if (command == 42072 || cameraPaneLower || projectPanelLower) {
        // A zero timer runs once control is back in the event loop. Having the window as context
        // cancels the call if the window is destroyed first.
        QTimer::singleShot(0, this, [this, command, cameraPaneLower, projectPanelLower] {
            // Gives pane 1 six tenths of the window's height, 600 pixels of 1000, and leaves its
            // width alone.
            if (command == 42072) SetPaneSize(1, 0, static_cast<int>(0.6 * height()));
            if (layout()) layout()->activate();
            if (cameraPaneLower) RunPane(IMainFramePanes::Action::kCameraPaneLowerPart);
            if (projectPanelLower) RunPane(IMainFramePanes::Action::kProjectPanelLowerPart);
        });
    }
    if (command == 42071) {
        if (mTimeline) mTimeline->ShowEditor(false);
        time.GoLive();
    }
    if (command == 42070) time.GoLive();
    if (command == 42029) {
        // Edit pauses playback, where Create and Capture go live.
        time.Pause(true);
        if (mTimeline) mTimeline->ShowEditor(true);
        // The edit tools beside the timeline open as wide as their page may
        // be (300 pixels), which its buttons need for their captions.
        if (QDockWidget* tools = PaneAt(18)) resizeDocks({tools}, {320}, Qt::Horizontal);
    }
    // Read after the ShowEditor calls above, so that the height belongs to the editor state this
    // layout has set.
    if (mTimeline) SetTimelineHeight(mTimeline->LayoutHeight());
}
