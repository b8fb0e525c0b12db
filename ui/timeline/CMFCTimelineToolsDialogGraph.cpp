// The timeline pane's graph area: graph modes, series, key segments, the
// lane scroll bar and the marker commands.

#include "mocapcore/DeleteKeysOp.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/timeline/TimelineToolsCommon.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <mutex>

using namespace TimelineTools;

// ---- graph area ----

void CMFCTimelineToolsDialog::UpdateCommandStates() {
    // Key editing and marker merging exclude each other: the key commands need a view other than
    // the tracks view, while merging needs the tracks view and at least two selected markers.
    // Deleting keys also needs a frame selection. The states are worked out afresh on each call,
    // so run this again after the mode, the marker selection or the frame selection changes.
    const bool tracks = mGraphMode == kTracksView;
    const int selected = static_cast<int>(mSelectedMarkers.size());
    mToolbar->CommandAction(kCmdDrawKeys)->setEnabled(!tracks);
    mToolbar->CommandAction(kCmdMoveKeys)->setEnabled(!tracks);
    mToolbar->CommandAction(kCmdEditTools)->setEnabled(!tracks);
    mToolbar->CommandAction(kCmdDeleteKeys)->setEnabled(!tracks && !mView.selection.IsEmpty());
    mToolbar->CommandAction(kCmdMergeUp)->setEnabled(tracks && selected >= 2);
    mToolbar->CommandAction(kCmdMergeDown)->setEnabled(tracks && selected >= 2);
}

// The mode is stored even while the editor is closed, so that ShowEditor and ApplyModeLayout can
// pass mGraphMode back in later and get the full set-up then. With the editor open, the graphs are
// created first, then shown or hidden, and PlaceControls follows because placement depends on the
// mode and on what is visible.
void CMFCTimelineToolsDialog::SetGraphMode(int mode) {
    mGraphMode = mode;
    if (!mEditorOpen) {
        UpdateCommandStates();
        return;
    }
    CreateGraphWindows();
    glGraph& main = mMainGraph->Graph();
    // Graph and ruler use the same left margin so that a frame sits at the same x in both. It goes
    // back to 0 here, and the tracks view then sets 150 on both; change the two together.
    main.marginLeft = 0;
    mRuler->SetLeftMargin(0);
    if (mode == kCurveView) {
        // This branch does not rebuild the series but draws what the main graph already holds.
        // ShowEditor therefore calls RebuildSeries before it comes here.
        main.laneMode = false;
        main.showHandles = main.showHover = true;
        main.showBorder = false;
        mMainGraph->show();
        for (CGLWnd* wnd : mWidgets) wnd->hide();
        mMainGraph->Refresh(true);
    } else if (mode == kTracksView) {
        RebuildSeries();
        main.laneMode = main.showHandles = main.showBorder = main.showHover = true;
        main.marginLeft = 150;
        mRuler->SetLeftMargin(150);
        mMainGraph->show();
        for (CGLWnd* wnd : mWidgets) wnd->hide();
        // The bar takes its lane count from the main graph's series, so this has to follow
        // RebuildSeries.
        UpdateLaneScrollBar();
        main.FitToData();
        mMainGraph->Refresh(true);
    } else {
        RebuildSeries();
        mWidgets[0]->Graph().showHandles = false;
        mLaneScroll->hide();
        mMainGraph->hide();
        for (CGLWnd* wnd : mWidgets) {
            wnd->Graph().showBorder = true;
            wnd->show();
            wnd->Refresh(true);
        }
        ApplyViewRange();
    }
    UpdateCommandStates();
    PlaceControls(width(), height());
    update();
    // ApplyGraphAppearance takes this flag and clears it, so raising it just before the call makes
    // the visible graphs refresh fully now and not on a later pass.
    SetFlag(kGraphFull);
    ApplyGraphAppearance();
    mRuler->update();
}

// The graphs hold plain pointers while mAllSeries owns the objects, hence the order: detach,
// delete, collect, attach. When CollectSeries returns false nothing is attached, but the marker
// selection has still been read again from the scene.
void CMFCTimelineToolsDialog::RebuildSeries() {
    // The panels let go of the old series before they are deleted.
    for (CGLWnd* wnd : Graphs()) {
        std::lock_guard<std::recursive_mutex> lock(wnd->Graph().Lock());
        // In live mode the main graph may be showing the statistics. Those belong to mStatsSeries,
        // which is not cleared here, so the graph can keep its pointers to them.
        if (!(wnd == mMainGraph && !mEditMode && mStatsBuilt)) wnd->Graph().series.clear();
    }
    mAllSeries.clear();
    mXSeries.clear();
    mYSeries.clear();
    mZSeries.clear();
    mSelectedMarkers.clear();
    // The take being recorded is read under the locks its writers hold.
    MoCapCore::Take* take = CurrentTake(mCore);
    const bool built = mCore.ReadTakeSteady(take, [&] { return CollectSeries(CurrentScene(mCore)); });
    if (built) {
        if (mMainGraph) {
            std::vector<glGraphSeries*> all;
            for (auto& s : mAllSeries) all.push_back(s.get());
            {
                std::lock_guard<std::recursive_mutex> lock(mMainGraph->Graph().Lock());
                mMainGraph->Graph().series = all;
            }
            // The axis lists go to the three widgets in x, y, z order, the same order PlaceGraphs
            // stacks them from top to bottom.
            const std::vector<glGraphSeries*>* lists[3] = {&mXSeries, &mYSeries, &mZSeries};
            for (int i = 0; i < 3; ++i) {
                std::lock_guard<std::recursive_mutex> lock(
                    mWidgets[static_cast<std::size_t>(i)]->Graph().Lock());
                mWidgets[static_cast<std::size_t>(i)]->Graph().series = *lists[i];
            }
        }
        SetFlag(kView);
        SetFlag(kGraph);
    }
    UpdateCommandStates();
}

// Refills mSelectedMarkers first, whatever the mode, because the command states and the marker
// commands need it even when no series are built. The result is true only with a scene, in edit
// mode and with the editor open; RebuildSeries attaches series to the graphs in that case alone.
bool CMFCTimelineToolsDialog::CollectSeries(MoCapCore::Scene* scene) {
    MoCapCore::MarkerList markers;
    if (scene) scene->GetMarkers(markers);
    for (MoCapCore::RealMarker* marker : markers) {
        if (marker->IsSelected()) mSelectedMarkers.push_back(marker->ID());
    }
    if (mEditorOpen && scene && mEditMode) {
        // Adds an x, y and z series for one node, in that order. UpdateLaneScrollBar and
        // OnLaneScroll divide the series count by 3 to get the lanes, so 5 markers give 15 series
        // and 5 lanes. Adding a fourth series per node would break both.
        auto makeThree = [this](MoCapCore::INode* node, bool flagSelected, bool toAxes) {
            std::string name = node->Name();
            if (name.empty()) name = "Unnamed";
            const bool selected =
                flagSelected && std::find(mSelectedMarkers.begin(), mSelectedMarkers.end(),
                                          node->ID()) != mSelectedMarkers.end();
            for (int axis = 0; axis < 3; ++axis) {
                auto series = std::make_unique<glGraphChannelSeries>();
                series->SetChannel(node->PositionChannel(), axis);
                series->name = name;
                std::copy(kSeriesColours[axis], kSeriesColours[axis] + 4, series->color);
                series->node = node->ID();
                series->selected = selected;
                std::vector<glGraphSeries*>& list = axis == 0   ? mXSeries
                                                    : axis == 1 ? mYSeries
                                                                : mZSeries;
                // The raw pointer is taken before the move below. Moving a unique_ptr leaves the
                // object where it is, so the pointer in the axis list stays good until mAllSeries
                // is cleared.
                if (toAxes || selected) list.push_back(series.get());
                mAllSeries.push_back(std::move(series));
            }
        };
        // The tracks view takes markers from the start of the scene's list, selected or not, up to
        // kTracksViewLimit. The other views take the scene's selected nodes and skip those without
        // a position channel.
        if (mGraphMode == kTracksView) {
            const std::size_t n = std::min<std::size_t>(markers.size(), kTracksViewLimit);
            for (std::size_t i = 0; i < n; ++i) makeThree(markers[i], true, false);
        } else {
            for (MoCapCore::INode* node : scene->SelectedNodes()) {
                if (node->PositionChannel()) makeThree(node, false, true);
            }
        }
        return true;
    }
    return false;
}

// Gives the main graph three series that read from mRingCopy and not from mRing.
// ApplyGraphAppearance refreshes that copy under mRingLock, so drawing does not have to hold the
// ring's lock.
void CMFCTimelineToolsDialog::BuildScopeSeries() {
    mStatsSeries.clear();
    const char* names[3] = {"Latency", "Residual", "Camera Event"};
    for (int i = 0; i < 3; ++i) {
        auto series = std::make_unique<glGraphDoubleSeries>();
        series->SetData(nullptr, mRingCopy[static_cast<std::size_t>(i)].data(), kRingSize, false);
        series->indexAsX = true;
        series->name = i == 2 ? mCameraEventName.toStdString() : names[i];
        std::copy(kStatsColours[i], kStatsColours[i] + 4, series->color);
        mStatsSeries.push_back(std::move(series));
    }
    if (mMainGraph) {
        glGraph& g = mMainGraph->Graph();
        std::lock_guard<std::recursive_mutex> lock(g.Lock());
        g.series.clear();
        for (auto& s : mStatsSeries) g.series.push_back(s.get());
        g.fitAll = true;
        g.showSeriesNames = true;
    }
    // From here on RebuildSeries leaves the main graph's series alone in live mode, and ShowEditor
    // does not build the statistics again.
    mStatsBuilt = true;
}

// Copies the ring, then sets the colours of every graph and redraws the visible ones. With no
// editor or no graphs there is nothing to redraw, so a pending full refresh is dropped.
void CMFCTimelineToolsDialog::ApplyGraphAppearance() {
    if (!mEditorOpen || !mMainGraph) {
        mFlags[kGraphFull].store(false);
        return;
    }
    {
        // The statistics are drawn from a copy of the ring.
        std::lock_guard<std::mutex> lock(mRingLock);
        mRingCopy = mRing;
    }
    const cDisplaySettings& display = mCore.DisplaySettings();
    // The lowest byte goes to component 0. For example 0x00804020 gives 32/255, 64/255 and
    // 128/255, about 0.13, 0.25 and 0.50; the top byte is ignored and the fourth component is
    // fixed at 1.
    const std::uint32_t packed = display.GraphBackgroundColor;
    const bool light = display.GraphColorScheme == 1;
    const float e = light ? 128 / 255.0f : 180 / 255.0f;
    const float f = light ? 64 / 255.0f : 245 / 255.0f;
    // Reading and clearing in one atomic step means that a request raised after this point is kept
    // for the next call. The value is read once so that all graphs in the loop get the same
    // treatment.
    const bool full = mFlags[kGraphFull].exchange(false);
    for (CGLWnd* wnd : Graphs()) {
        glGraph& g = wnd->Graph();
        {
            std::lock_guard<std::recursive_mutex> lock(g.Lock());
            g.background[0] = static_cast<float>(packed & 0xFF) / 255.0f;
            g.background[1] = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
            g.background[2] = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
            g.background[3] = 1;
            g.border[0] = g.border[1] = g.border[2] = e;
            g.border[3] = 1;
            for (float* c : {g.titleLabel.color, g.HoverLabel().color}) {
                c[0] = c[1] = c[2] = f;
                c[3] = 1;
            }
            g.lightBackground = light;
        }
        // Hidden graphs still receive the new colours above, so they are right when shown, but
        // they cost no redraw.
        if (!wnd->isVisible()) continue;
        if (full) {
            wnd->Refresh(true);
        } else {
            g.fullRedraw = false;
            wnd->UpdateCursor();
        }
    }
}

// Lists the frame ranges in which the selected markers have keys and hands the ruler the address
// of the member list, not of a local one. The selection comes straight from the scene here, not
// from mSelectedMarkers.
void CMFCTimelineToolsDialog::RebuildKeySegments() {
    mKeySegments.clear();
    MoCapCore::Scene* scene = CurrentScene(mCore);
    if (!scene) return;
    // The take being recorded is read under the locks its writers hold.
    mCore.ReadTakeSteady(CurrentTake(mCore), [&] {
        MoCapCore::MarkerList markers;
        scene->GetSelectedMarkers(markers);
        for (MoCapCore::RealMarker* marker : markers) {
            const MoCapCore::Vector3fChannel* channel = marker->PositionChannel();
            if (!channel) continue;
            MoCapCore::FrameRangeList segments;
            channel->CollectSegmentsIn(FrameRange::Unbounded(), segments);
            // Segments are cut to the frame range of the view: with frames 100 to 500, a segment
            // from 40 to 250 becomes 100 to 250.
            for (const FrameRange& s : segments)
                mKeySegments.push_back({std::max(s.first, mView.firstFrame),
                                        std::min(s.last, mView.lastFrame), marker->ID()});
        }
    });
    mRuler->SetKeySegments(&mKeySegments);
}

// Shows the bar when the lanes need more height than the graph area has. A lane takes rowHeight
// plus 5 pixels: with rowHeight 20, 10 lanes need 250 pixels, so an area of 120 shows the bar with
// a page of 120 / 25 = 4 lanes. No lanes means no bar, which also keeps the division below from
// dividing by zero.
void CMFCTimelineToolsDialog::UpdateLaneScrollBar() {
    if (!mMainGraph || mGraphMode != kTracksView || !mEditorOpen) {
        mLaneScroll->hide();
        return;
    }
    const int r = mMainGraph->Graph().rowHeight;
    const int n = static_cast<int>(mMainGraph->Graph().series.size()) / 3;
    const int h = std::max(0, GraphArea().height());
    if (n > 0 && h < (r + 5) * n) {
        const int page = h / (r + 5);
        mLaneScroll->setRange(0, n);
        mLaneScroll->setPageStep(page);
        mLaneScroll->setValue(n - (h / ((r + 5) * n)) * n);
        mLaneScroll->show();
    } else {
        mLaneScroll->hide();
    }
}

// Works out the new position from the slider action, then turns it into a pixel offset for the
// graph. The bar counts lanes while laneScroll is in pixels, so the two are linked through a
// fraction from 0 to 1.
void CMFCTimelineToolsDialog::OnLaneScroll(int action, int thumb) {
    if (!mLaneScroll->isVisibleTo(this) || !mMainGraph) return;
    int position = mLaneScroll->value();
    const int page = mLaneScroll->pageStep();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            position = std::max(0, position - 1);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            position = std::min(122, position + 1);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            position = std::min(122, position + page);
            break;
        case QAbstractSlider::SliderPageStepSub:
            position = std::max(0, position - page);
            break;
        case QAbstractSlider::SliderMove:
            position = thumb;
            break;
        case QAbstractSlider::SliderToMinimum:
            position = 0;
            break;
        case QAbstractSlider::SliderToMaximum:
            position = 122;
            break;
        default:
            break;
    }
    // The bar is moved from code here, so its signals are held back to keep this change from being
    // reported as another scroll.
    QSignalBlocker block(mLaneScroll);
    mLaneScroll->setValue(position);
    glGraph& g = mMainGraph->Graph();
    const int r = g.rowHeight;
    const int n = static_cast<int>(g.series.size()) / 3;
    // This is the height that does not fit, plus 2 pixels. With rowHeight 20, 10 lanes and an area
    // of 120 it is 250 - 120 + 2 = 132. Zero or less means everything fits and the offset is left
    // alone.
    const int c = (r + 5) * n - GraphArea().height() + 2;
    if (c > 0) {
        // With a maximum of 10 and a page of 4 the denominator is 7, so position 3 gives 3/7 of
        // the offset and position 7 or more gives all of it. A page larger than the range would
        // make the denominator zero or negative, and the view then goes to the end.
        const int denominator = mLaneScroll->maximum() - page + 1;
        const float fraction =
            denominator > 0 ? std::min(1.0f, static_cast<float>(position) / denominator) : 1.0f;
        g.laneScroll = static_cast<float>(c) * fraction;
        mMainGraph->Refresh(true);
    }
}

void CMFCTimelineToolsDialog::ShowMarkerMenu() {
    if (mGraphMode != kTracksView) return;
    const int selected = static_cast<int>(mSelectedMarkers.size());
    // One marker with an owner is enough to disable removal for the whole selection.
    bool owned = false;
    for (const MoCapCore::UID& id : mSelectedMarkers) {
        MoCapCore::UID owner;
        if (mCore.FindMarkerOwner(id, owner)) owned = true;
    }
    const std::vector<CTimelineSeams::MenuEntry> entries = {
        {kCmdMergeUp, QStringLiteral("Merge Marker Up"), selected >= 2},
        {kCmdMergeDown, QStringLiteral("Merge Marker Down"), selected >= 2},
        {kCmdRemoveMarkers, QStringLiteral("Remove Marker(s)\tDel"), selected >= 1 && !owned}};
    // A dismissed menu leaves this at 0, so none of the commands in this menu may have the id 0.
    int chosen = 0;
    if (mSeams.trackMenu) {
        chosen = mSeams.trackMenu(entries);
    } else {
        QMenu menu(this);
        for (const auto& entry : entries) {
            QAction* action = menu.addAction(entry.text);
            action->setData(entry.command);
            action->setEnabled(entry.enabled);
        }
        if (QAction* action = menu.exec(QCursor::pos())) chosen = action->data().toInt();
    }
    if (chosen == kCmdRemoveMarkers) RemoveSelectedMarkers();
    if (chosen == kCmdMergeUp) MergeMarkers(true);
    if (chosen == kCmdMergeDown) MergeMarkers(false);
}

// Queues one label operation per marker to be merged into the target. For markers A, B, C, up
// queues B to A and then C to A; down queues B to C and then A to C. The order is that of
// mSelectedMarkers, which CollectSeries fills in scene order. The undo group makes the merge one
// step.
void CMFCTimelineToolsDialog::MergeMarkers(bool up) {
    if (mSelectedMarkers.size() < 2) return;
    MoCapCore::Scene* scene = CurrentScene(mCore);
    if (!scene) return;
    auto* undo = MoCapCore::UndoStack::Instance();
    undo->BeginGroup();
    // Works on a copy because RebuildSeries clears mSelectedMarkers, which would upset the loops
    // below.
    const std::vector<MoCapCore::UID> markers = mSelectedMarkers;
    if (up) {
        MoCapCore::INode* target = scene->FindNode(markers.front());
        for (std::size_t i = 1; i < markers.size(); ++i)
            mCore.QueueLabelOperation(markers[i], nullptr, target);
    } else {
        MoCapCore::INode* target = scene->FindNode(markers.back());
        // Counts down without going below zero on an unsigned index: the test comes before the
        // decrement, so the last pass uses index 0.
        for (std::size_t i = markers.size() - 1; i-- > 0;)
            mCore.QueueLabelOperation(markers[i], nullptr, target);
    }
    undo->EndGroup("Merge Marker(s)");
    UpdateCommandStates();
}

void CMFCTimelineToolsDialog::RemoveSelectedMarkers() {
    MoCapCore::Scene* scene = CurrentScene(mCore);
    if (!scene) return;
    const std::vector<MoCapCore::UID> markers = mSelectedMarkers;
    scene->BeginUpdate();
    auto* undo = MoCapCore::UndoStack::Instance();
    undo->BeginGroup();
    bool removed = false;
    for (const MoCapCore::UID& id : markers) {
        MoCapCore::UID owner;
        // The Delete key gets here without passing through the menu, so owned markers are checked
        // again. They are skipped one by one and the others are still removed.
        if (mCore.FindMarkerOwner(id, owner)) continue;
        // RemoveNode stands first so that it runs for each marker; with the operands swapped, the
        // first success would stop further removals.
        removed = scene->RemoveNode(id) || removed;
    }
    if (removed) {
        TimeManager* time = mCore.TimeManager();
        const int frame = time->CurrentFrame();
        // Stepping one frame on and back gives two real frame changes after a removal and leaves
        // the time where it was.
        time->SetCurrentFrame(frame + 1, true);
        time->SetCurrentFrame(frame, true);
    }
    undo->EndGroup("Delete Marker(s)");
    scene->EndUpdate();
    UpdateCommandStates();
}

void CMFCTimelineToolsDialog::DeleteSelectedKeys() {
    std::unique_ptr<MoCapCore::IOperation> operation =
        mCore.OperationManager()->CreateOperation("DeleteKeys");
    if (!operation) return;
    // The option exists only on the concrete type, so it has to be set before the queue takes
    // ownership of the operation below.
    if (auto* deleteKeys = dynamic_cast<MoCapCore::DeleteKeysOp*>(operation.get()))
        deleteKeys->UseHighlightedRanges = true;
    mCore.OperationManager()->QueueOperation(std::move(operation));
}

// Draw and move exclude each other, so turning draw on first turns move off. The edit mode sent to
// the graphs is 1 for draw, 2 for move and 0 for neither; ToggleMoveKeys mirrors this, and the two
// must stay in step.
void CMFCTimelineToolsDialog::ToggleDrawKeys() {
    QAction* draw = mToolbar->CommandAction(kCmdDrawKeys);
    QAction* move = mToolbar->CommandAction(kCmdMoveKeys);
    if (!draw->isChecked() && move->isChecked()) {
        move->setChecked(false);
        mMoveKeys = false;
    }
    draw->setChecked(!draw->isChecked());
    mDrawKeys = draw->isChecked();
    for (CGLWnd* wnd : Graphs()) wnd->Graph().editMode = mDrawKeys ? 1 : 0;
}

void CMFCTimelineToolsDialog::ToggleMoveKeys() {
    QAction* draw = mToolbar->CommandAction(kCmdDrawKeys);
    QAction* move = mToolbar->CommandAction(kCmdMoveKeys);
    if (!move->isChecked() && draw->isChecked()) {
        draw->setChecked(false);
        mDrawKeys = false;
    }
    move->setChecked(!move->isChecked());
    mMoveKeys = move->isChecked();
    for (CGLWnd* wnd : Graphs()) wnd->Graph().editMode = mMoveKeys ? 2 : 0;
}
