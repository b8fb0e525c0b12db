// The camera pane's settings grid: the settings of the selected cameras, or
// of a selected group with its display and advanced options, rebuilt whole
// from the selection; every change goes to the cameras or the group at once.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/LockScope.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/CCameraPane.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <map>

namespace {

using Item = CZelPropertyGridItem;
using Kind = CZelPropertyGridItem::Kind;

// A null device matches no revision, so callers can pass a device without checking it.
bool IsRevision(CameraLibrary::Camera* device, std::initializer_list<int> revisions) {
    if (!device) return false;
    return std::find(revisions.begin(), revisions.end(), device->Revision()) != revisions.end();
}

// 106, 107 and 108 exist only as grid choices: they stand for device video type 6 with a certain
// quality and must be turned back into 6 before they are sent.
bool IsMjpegChoice(int v) { return v == 6 || v == 106 || v == 107 || v == 108; }

// The four choices stand for qualities 100, 75, 50 and 25 from top to bottom.
// OnSettingsItemChanged turns a choice into its quality and SharedVideoType turns the quality
// back, so the three have to change together.
void AddFineMjpegChoices(Item& item) {
    item.AddChoice(QStringLiteral("High Quality MJPEG"), 106);
    item.AddChoice(QStringLiteral("Standard MJPEG"), 107);
    item.AddChoice(QStringLiteral("Low Quality MJPEG"), 108);
    item.AddChoice(QStringLiteral("Minimum Quality MJPEG"), 6);
}

// Writes the form that ParseColor reads, so a colour that was not edited survives the trip through
// the grid.
QString ColorText(std::uint32_t packed) {
    int r = 0, g = 0, b = 0;
    cAppCore::UnpackColor(packed, r, g, b);
    return QStringLiteral("%1, %2, %3").arg(r).arg(g).arg(b);
}

// "r, g, b" back to 0xBBGGRR (the high byte kept); false for another form.
bool ParseColor(const QString& text, std::uint32_t& packed) {
    // Spaces around the numbers are allowed, but there must be exactly three, each from 0 to 255.
    // packed is written only after all three pass, so a refused text leaves it untouched. "255,
    // 128, 0" gives 0x0080FF in the low three bytes.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3) return false;
    int c[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        c[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || c[i] < 0 || c[i] > 255) return false;
    }
    packed = (packed & 0xFF000000u) | static_cast<std::uint32_t>(c[0]) | (static_cast<std::uint32_t>(c[1]) << 8) |
             (static_cast<std::uint32_t>(c[2]) << 16);
    return true;
}

}  // namespace

// Finds the choice to show for a set of cameras, given as pairs of video type and MJPEG quality.
// The result is -1 when they do not all share one type or when there are none; for MJPEG the
// quality of the last camera picks the choice.
int CCameraPane::SharedVideoType(const std::vector<std::pair<int, int>>& typeAndQuality, bool fineChoices) {
    std::map<int, int> tally;
    int lastMjpegQuality = -1;
    for (const auto& [type, quality] : typeAndQuality) {
        if (type < 0 || type > 100) continue;  // outside the tallied types
        ++tally[type];
        if (type == 6) lastMjpegQuality = quality;
    }
    int best = -1, bestCount = 0;
    for (const auto& [type, count] : tally) {
        if (count > bestCount) best = type, bestCount = count;  // map order: the lowest type wins a tie
    }
    // The commonest type counts only if each camera has it: two out of three gives -1. A type
    // outside the tally still counts in the size, so it leads to -1 too.
    if (best < 0 || bestCount < static_cast<int>(typeAndQuality.size())) return -1;
    if (best != 6) return best;
    if (fineChoices) {
        // The bands put each quality that the grid sends back on its own choice: 100 gives 106, 75
        // gives 107, 50 gives 108 and 25 gives 6.
        if (lastMjpegQuality >= 76) return 106;
        if (lastMjpegQuality >= 51) return 107;
        if (lastMjpegQuality >= 26) return 108;
        return 6;
    }
    // The short list has just two MJPEG choices, sent as qualities 100 and 50, and the split at 51
    // tells them apart.
    return lastMjpegQuality >= 51 ? 106 : 6;
}

// Searches depth first and returns the first item with the caption, or null. The recursion is
// needed because items sit under categories, and one category, Block Regions, sits under another.
// The lambda is held in a std::function so that it can call itself.
CZelPropertyGridItem* CCameraPane::FindGridItem(const QString& caption) const {
    std::function<Item*(const Item&)> find = [&](const Item& parent) -> Item* {
        for (int i = 0; i < parent.ChildCount(); ++i) {
            Item* child = parent.Child(i);
            if (child->Caption() == caption) return child;
            if (Item* found = find(*child)) return found;
        }
        return nullptr;
    };
    return find(Grid().Root());
}

// The ids run from kCameraSettings to kBlockRegions and map to slots 0 to 3. The range is tested
// before the array is indexed, and an id outside it counts as collapsed.
bool CCameraPane::CategoryExpanded(int id) const {
    return id >= kCameraSettings && id <= kBlockRegions ? mCategoryExpanded[static_cast<size_t>(id - kCameraSettings)]
                                                        : false;
}

// Works in a fixed order: remember expansion and scroll position, clear the grid and the pointers
// into it, fill it from the selection, then restore the view. Once updates are switched off, each
// way out has to go through finish(), or the grid would stay frozen.
void CCameraPane::RebuildSettingsGrid() {
    if (!mPropGroup) return;
    cLockScope devices(mCore.DeviceListLock());
    CZelPropertyGrid& grid = Grid();
    // 1. The expansion the user left.
    for (int i = 0; i < 4; ++i) {
        // A category that is not in the grid now keeps its last remembered state, so it opens the
        // same way when it comes back, for example after a single camera was selected in between.
        if (Item* category = mCategories[static_cast<size_t>(i)]) {
            mCategoryExpanded[static_cast<size_t>(i)] = grid.isExpanded(grid.IndexOf(category));
        }
    }
    const int scroll = grid.verticalScrollBar()->value();
    grid.setUpdatesEnabled(false);
    grid.RemoveAll();
    mCategories = {};
    // These pointers refer to items that RemoveAll has just taken out. OnSettingsItemChanged
    // compares the changed item with them, so an option that is not offered this time has to stay
    // null.
    mAecItem = mAgcItem = mGainItem = mFilterItem = mVideoTypeItem = mIlluminationItem = mPowerItem = mFanItem = nullptr;
    mBoundItems.clear();
    // The scroll position is restored after the expansion, because how far the grid can scroll
    // depends on the rows that are open.
    auto finish = [&] {
        for (int i = 0; i < 4; ++i) {
            if (Item* category = mCategories[static_cast<size_t>(i)])
                grid.SetItemExpanded(category, mCategoryExpanded[static_cast<size_t>(i)]);
        }
        grid.setUpdatesEnabled(true);
        grid.verticalScrollBar()->setValue(scroll);
        grid.Refresh();
    };

    const Selection selection = CollectSelection();
    if (selection.Empty()) {
        mPropGroup->Title()->clear();
        finish();
        return;
    }
    // A working copy of the group's settings. The bound items below write into it, and
    // OnSettingsItemChanged hands it back to the group as a whole.
    if (selection.group) mGroupSettings = selection.group->GetSettings();
    if (!selection.cameras.empty()) {
        SyncGroup* first = GroupOfCamera(selection.cameras.front());
        // Single cameras from different groups have no common settings to show, so the grid and
        // its title are left empty.
        for (TrackerCamera* camera : selection.cameras) {
            if (GroupOfCamera(camera) != first) {
                mPropGroup->Title()->clear();
                finish();
                return;
            }
        }
    }
    // C is the camera whose values fill the Camera Settings category. It is null for a group
    // without cameras; that category is then left out, but the group's own options are still
    // shown.
    TrackerCamera* C = nullptr;
    if (!selection.cameras.empty()) {
        C = selection.cameras.front();
    } else {
        const std::vector<TrackerCamera*> rows = CollectSelectedCameras();
        C = rows.empty() ? nullptr : rows.front();
    }
    CameraLibrary::Camera* device = C ? C->Device() : nullptr;
    std::vector<TrackerCamera*> cameras = selection.cameras;
    // For a group, the checks on what all or some cameras support look at each of its members.
    if (selection.group) {
        cameras.clear();
        for (int c = 0; c < selection.group->CameraCount(); ++c) cameras.push_back(selection.group->Camera(c));
    }
    auto anyRevision = [&cameras](std::initializer_list<int> revisions) {
        return std::any_of(cameras.begin(), cameras.end(),
                           [&](TrackerCamera* c) { return c && IsRevision(c->Device(), revisions); });
    };

    // Title.
    if (!selection.cameras.empty() && device) {
        QString title = QStringLiteral("%1 %2").arg(device->CameraID()).arg(QString::fromLocal8Bit(device->Name()));
        // Several selected cameras are shown by the first one's id and name followed by ",...".
        if (selection.cameras.size() > 1) title += QStringLiteral(",...");
        mPropGroup->Title()->setText(title);
    } else if (selection.group) {
        CCameraReportRecord* record = GroupRecord(selection.groupIndex);
        mPropGroup->Title()->setText(record ? record->current.fullName : QString());
    }

    if (device) {
        Item* category = grid.AddCategory(QStringLiteral("Camera Settings"));
        mCategories[0] = category;
        // An option appears only if the first camera supports it, and shows that camera's value.
        if (device->IsAECAvailable()) {
            mAecItem = grid.AddItem(Kind::Check, QStringLiteral("Automatic Exposure Control"), category);
            mAecItem->SetChecked(device->AEC());
        }
        if (device->IsAGCAvailable()) {
            mAgcItem = grid.AddItem(Kind::Check, QStringLiteral("Automatic Gain Control"), category);
            mAgcItem->SetChecked(device->AGC());
        }
        if (device->IsGainAvailable()) {
            mGainItem = grid.AddItem(Kind::Choice, QStringLiteral("Gain"), category);
            // The choices follow the number of gain levels, 3 or 8. The labels of the longer list
            // count from 1 but the values from 0, so "4: Medium (Mid Range)" is sent as 3.
            if (device->GainLevelCount() == 3) {
                mGainItem->AddChoice(QStringLiteral("Low (Short Range)"), 0);
                mGainItem->AddChoice(QStringLiteral("Medium (Mid Range)"), 1);
                mGainItem->AddChoice(QStringLiteral("High (Long Range)"), 2);
            } else if (device->GainLevelCount() == 8) {
                const char* names[8] = {"1: Low (Short Range)", "2", "3", "4: Medium (Mid Range)",
                                        "5", "6", "7", "8: High (Long Range)"};
                for (int i = 0; i < 8; ++i) mGainItem->AddChoice(QString::fromLatin1(names[i]), i);
            }
            mGainItem->SetChoiceValue(device->ImagerGain());
        }
        // Filter Switch: a hidden item is left out of the grid.
        const bool filterShown = selection.group ? selection.group->IRFilterState() != 3 : device->IsIRFilterAvailable();
        if (filterShown) {
            mFilterItem = grid.AddItem(Kind::Choice, QStringLiteral("Filter Switch"), category);
            mFilterItem->AddChoice(QStringLiteral("Visible Spectrum"), 1);
            mFilterItem->AddChoice(QStringLiteral("Infrared Spectrum"), 2);
            mFilterItem->SetChoiceValue(selection.group ? selection.group->IRFilterState() : (device->IRFilter() ? 2 : 1));
        }
        // Video Type.
        mVideoTypeItem = grid.AddItem(Kind::Choice, QStringLiteral("Video Type"), category);
        // MJPEG is offered only if each camera can send it, since the choice is applied to all of
        // them.
        const bool allMjpeg = std::all_of(cameras.begin(), cameras.end(), [](TrackerCamera* c) {
            return c && c->Device() && c->Device()->IsMJPEGAvailable();
        });
        // A single camera of revision 26 or 30 in the selection removes the illumination row, and
        // Precision Mode from those lists that check this flag.
        const bool no26or30 = !anyRevision({26, 30});
        // Has to be true exactly when the four-step MJPEG list is the one in use, because
        // SharedVideoType then returns 107 or 108, which the short list does not contain.
        bool fine = false;
        if (selection.group) {
            const int kind = selection.group->InterfaceKind();
            mVideoTypeItem->AddChoice(QStringLiteral("Segment Mode"), 0);
            if (kind == 2) {
                mVideoTypeItem->AddChoice(QStringLiteral("Object Mode"), 2);
                if (no26or30) mVideoTypeItem->AddChoice(QStringLiteral("Precision Mode"), 4);
                if (allMjpeg) AddFineMjpegChoices(*mVideoTypeItem);
                fine = true;
            } else {
                // In other kinds of group the first camera decides: Object Mode is left out if it
                // is a multi-imager device, and the four MJPEG steps appear only if it is revision
                // 21.
                TrackerCamera* first = selection.group->CameraCount() > 0 ? selection.group->Camera(0) : nullptr;
                const bool firstIsBar = first && first->Device() && first->Device()->IsMultiImager();
                if (first && !firstIsBar) mVideoTypeItem->AddChoice(QStringLiteral("Object Mode"), 2);
                mVideoTypeItem->AddChoice(QStringLiteral("Precision Mode"), 4);
                fine = first && IsRevision(first->Device(), {21});
                if (allMjpeg) {
                    if (fine) {
                        AddFineMjpegChoices(*mVideoTypeItem);
                    } else {
                        mVideoTypeItem->AddChoice(QStringLiteral("MJPEG Mode"), 6);
                        mVideoTypeItem->AddChoice(QStringLiteral("HQ MJPEG Mode"), 106);
                    }
                }
            }
            mVideoTypeItem->AddChoice(QStringLiteral("RAW grayscale"), 1);
        } else if (IsRevision(device, {11, 26, 30})) {
            mVideoTypeItem->AddChoice(QStringLiteral("Segment Mode"), 0);
            mVideoTypeItem->AddChoice(QStringLiteral("Object Mode"), 2);
            if (no26or30) mVideoTypeItem->AddChoice(QStringLiteral("Precision Mode"), 4);
            if (allMjpeg) AddFineMjpegChoices(*mVideoTypeItem);
            mVideoTypeItem->AddChoice(QStringLiteral("RAW grayscale"), 1);
            fine = true;
        } else {
            mVideoTypeItem->AddChoice(QStringLiteral("Segment Mode"), 0);
            if (device->IsMultiImager() || device->Revision() == 21)
                mVideoTypeItem->AddChoice(QStringLiteral("Object Mode"), 2);
            mVideoTypeItem->AddChoice(QStringLiteral("Precision Mode"), 4);
            fine = device->Revision() == 21;
            if (allMjpeg) {
                if (fine) {
                    AddFineMjpegChoices(*mVideoTypeItem);
                } else {
                    mVideoTypeItem->AddChoice(QStringLiteral("MJPEG Mode"), 6);
                    mVideoTypeItem->AddChoice(QStringLiteral("HQ MJPEG Mode"), 106);
                }
            }
            mVideoTypeItem->AddChoice(QStringLiteral("RAW Grayscale"), 1);
        }
        // Cameras without a device are left out, so they do not keep the others from sharing a
        // type. A mixed selection sets the choice to -1, which matches none of the entries.
        std::vector<std::pair<int, int>> types;
        for (TrackerCamera* camera : cameras) {
            if (camera && camera->Device()) types.emplace_back(camera->Device()->VideoType(), camera->Device()->MJPEGQuality());
        }
        mVideoTypeItem->SetChoiceValue(SharedVideoType(types, fine));

        // Illumination Type.
        const bool illumination = selection.group ? selection.group->HasContinuousIRCamera() && no26or30
                                                  : device->IsContinuousIRAvailable() && no26or30;
        if (illumination) {
            mIlluminationItem = grid.AddItem(Kind::Choice, QStringLiteral("Illumination Type"), category);
            mIlluminationItem->AddChoice(QStringLiteral("Strobed IR"), 0);
            mIlluminationItem->AddChoice(QStringLiteral("Continuous IR"), 1);
            mIlluminationItem->SetChoiceValue(selection.group ? selection.group->ContinuousIRState()
                                                              : (device->ContinuousIR() ? 1 : 0));
        }
    }

    if (selection.group) {
        // s has to refer to the member and not to a local copy: the functions stored in
        // mBoundItems keep references to its fields and run long after this method has returned.
        SyncGroupSettings& s = mGroupSettings;
        Item* display = grid.AddCategory(QStringLiteral("Display Options"));
        mCategories[1] = display;
        Item* name = grid.AddItem(Kind::Text, QStringLiteral("Name"), display);
        // Indices count from 0 and names from 1, so group 0 is shown as "Camera Group #1".
        name->SetValueText(QStringLiteral("Camera Group #%1").arg(mCore.CurrentCameraGroupIndex() + 1));
        name->SetReadOnly(true);
        // Each helper of this kind makes an item, shows the field's value in it and stores a
        // function that writes the item back to the field. Text that ParseColor refuses leaves the
        // previous colour in place.
        auto color = [&](const QString& caption, std::uint32_t& field) {
            Item* item = grid.AddItem(Kind::Text, caption, display);
            item->SetValueText(ColorText(field));
            mBoundItems.emplace_back(item, [&field](Item& i) { ParseColor(i.ValueText(), field); });
        };
        color(QStringLiteral("Camera Color"), s.cameraColor);
        color(QStringLiteral("Marker Color"), s.markerColor);
        auto check = [&](Item* parent, const QString& caption, std::int32_t& field) {
            Item* item = grid.AddItem(Kind::Check, caption, parent);
            item->SetChecked(field != 0);
            mBoundItems.emplace_back(item, [&field](Item& i) { field = i.Checked() ? 1 : 0; });
        };
        check(display, QStringLiteral("Visible Cameras"), s.visibleCameras);
        check(display, QStringLiteral("Numeric LEDs"), s.numericLEDs);
        check(display, QStringLiteral("Show Markers"), s.showMarkers);
        check(display, QStringLiteral("Show Volume"), s.showVolume);
        check(display, QStringLiteral("Camera FOV"), s.cameraFOV);
        // The limits apply when the item is written back, not while the user types: 30 entered for
        // Camera Overlap is stored as 25.
        auto real = [&](Item* parent, const QString& caption, double& field, double lo, double hi) {
            Item* item = grid.AddItem(Kind::Number, caption, parent);
            item->SetNumberFormat(QStringLiteral("%.2f"));
            item->SetNumber(field);
            mBoundItems.emplace_back(item, [&field, lo, hi](Item& i) { field = std::clamp(i.Number(), lo, hi); });
        };
        real(display, QStringLiteral("Camera Overlap"), s.cameraOverlap, 1, 25);
        real(display, QStringLiteral("Volume Resolution"), s.volumeResolution, 10, 120);
        real(display, QStringLiteral("Opacity"), s.opacity, 0, 100);
        real(display, QStringLiteral("FOV Intensity"), s.fovIntensity, 0, 100);

        if (mCore.ApplicationSettings().ShowAdvancedSettings != 0) {
            Item* advanced = grid.AddCategory(QStringLiteral("Advanced"));
            mCategories[2] = advanced;
            // Only cameras that offer the high power mode count here, so others in the group
            // neither bring up the row nor make its value mixed.
            std::vector<CameraLibrary::Camera*> powered;
            for (TrackerCamera* camera : cameras) {
                if (camera && camera->Device() && camera->Device()->IsHighPowerModeAvailable()) powered.push_back(camera->Device());
            }
            if (!powered.empty()) {
                mPowerItem = grid.AddItem(Kind::Choice, QStringLiteral("Power Mode"), advanced);
                mPowerItem->AddChoice(QStringLiteral("Standard"), 1);
                mPowerItem->AddChoice(QStringLiteral("High Power"), 2);
                const bool allHigh = std::all_of(powered.begin(), powered.end(), [](auto* d) { return d->HighPowerMode(); });
                const bool allStandard = std::none_of(powered.begin(), powered.end(), [](auto* d) { return d->HighPowerMode(); });
                // Cameras in different power modes give -1, so that neither choice is shown as the
                // group's.
                mPowerItem->SetChoiceValue(allHigh ? 2 : allStandard ? 1 : -1);
            }
            if (selection.group->HasQuietModeCamera()) {
                mFanItem = grid.AddItem(Kind::Choice, QStringLiteral("Fan Mode"), advanced);
                mFanItem->AddChoice(QStringLiteral("Auto"), 0);
                mFanItem->AddChoice(QStringLiteral("Silent Recording"), 1);
                mFanItem->SetChoiceValue(selection.group->QuietModeState());
            }
            auto choice = [&](const QString& caption, std::int32_t& field,
                              std::initializer_list<std::pair<const char*, int>> choices) {
                Item* item = grid.AddItem(Kind::Choice, caption, advanced);
                for (const auto& [text, value] : choices) item->AddChoice(QString::fromLatin1(text), value);
                item->SetChoiceValue(field);
                mBoundItems.emplace_back(item, [&field](Item& i) { field = i.ChoiceValue(); });
            };
            choice(QStringLiteral("Point Cloud"), s.engine, {{"Engine v1.0", 1}, {"Engine v2.0", 2}});
            choice(QStringLiteral("Synchronization"), s.synchroniser, {{"Synchronizer v1.0", 1}, {"Synchronizer v2.0", 2}});
            choice(QStringLiteral("Synchronization Control"), s.deliveryMode,
                   {{"Timely Delivery", 0}, {"Automatic", 1}, {"Complete Delivery", 2}});
            // The number is cut to a whole one when written back, 12.7 to 12, and unlike the real
            // values it is not limited to a range.
            auto integer = [&](const QString& caption, std::int32_t& field) {
                Item* item = grid.AddItem(Kind::Number, caption, advanced);
                item->SetNumberFormat(QStringLiteral("%d"));
                item->SetNumber(field);
                mBoundItems.emplace_back(item, [&field](Item& i) { field = static_cast<std::int32_t>(i.Number()); });
            };
            // The cap is offered only for groups of interface kind 1.
            if (selection.group->InterfaceKind() == 1) integer(QStringLiteral("Precision Cap (bytes)"), s.precisionCap);
            integer(QStringLiteral("Shutter Offset (usec)"), s.shutterOffset);
            // This category is nested in Advanced, so it disappears with it when the advanced
            // settings are switched off.
            Item* block = grid.AddCategory(QStringLiteral("Block Regions"), advanced);
            mCategories[3] = block;
            // The limits of plus and minus 1e9 are only there because the helper asks for some; in
            // practice they leave the value free.
            real(block, QStringLiteral("Blocking Width (pixels)"), s.blockingWidth, -1e9, 1e9);
            real(block, QStringLiteral("Blocking Height (pixels)"), s.blockingHeight, -1e9, 1e9);
        }
    }
    finish();
}

// Remembers a category's state between rebuilds. A null category leaves the remembered state as it
// was, and id has to lie between kCameraSettings and kBlockRegions, since it is used as an index
// without a check.
void CCameraPane::SetCategoryExpandedFlag(CZelPropertyGridItem* category, int id) {
    if (category) mCategoryExpanded[static_cast<size_t>(id - kCameraSettings)] = Grid().isExpanded(Grid().IndexOf(category));
}

// Returns the id of the button: 102 for Revert, 101 for OK, which is also the default. The caller
// looks only for 102, so another answer lowers the frame rate. It waits for the user and must not
// be called under the device-list lock.
int CCameraPane::AskMjpegFrameRate() {
    CZelTaskDialogConfig config;
    config.windowTitle = QStringLiteral("Frame Rate Warning");
    config.mainInstruction = QStringLiteral("MJPEG Frame Rate");
    config.content = QStringLiteral(
        "The maximum frame rate for MJPEG video has been exceeded.  Frame rate adjusted to maximum MJPEG rate.");
    config.mainIcon = CZelTaskDialogConfig::Icon::Warning;
    config.buttons = {{102, QStringLiteral("Revert")}, {101, QStringLiteral("OK")}};
    config.defaultButton = 101;
    return mAsker.AskTaskDialog(config, this, nullptr);
}

// Runs in two steps: a possible question without the lock, then the change under it. Which setting
// changed is found by comparing item with the stored pointers; a null item has to be refused
// first, because it would match the pointer of an option that is not offered.
void CCameraPane::OnSettingsItemChanged(CZelPropertyGridItem* item) {
    if (!item) return;
    // An MJPEG choice beyond the group's image frame rate asks the user
    // first, before the device-list lock is taken: the question waits for the
    // user, and the frame worker's rescan must not wait meanwhile. The
    // selection is looked up again afterwards.
    int mjpegAnswer = 0;
    if (item == mVideoTypeItem && IsMjpegChoice(item->ChoiceValue())) {
        bool exceeded = false;
        {
            cLockScope devices(mCore.DeviceListLock());
            const Selection selection = CollectSelection();
            const std::vector<TrackerCamera*> L = CollectSelectedCameras();
            CameraLibrary::Camera* device = L.empty() ? nullptr : L.front()->Device();
            // Single cameras of these revisions are held to the image rate of the group they
            // belong to. With a limit of 100 and a camera running at 240 the user is asked;
            // without a group there is no limit to exceed.
            if (device && !selection.group && IsRevision(device, {11, 26, 30})) {
                TrackerCamera* tracker = mCore.CameraBySerial(device->Serial());
                SyncGroup* G = tracker ? tracker->Group() : nullptr;
                exceeded = G && G->MaximumImageFrameRate() < device->FrameRate();
            } else if (device && selection.group) {
                // Only groups of interface kind 2 have this limit checked; the first camera's rate
                // stands for the group.
                exceeded = selection.group->InterfaceKind() == 2 &&
                           selection.group->MaximumImageFrameRate() < device->FrameRate();
            }
        }
        if (exceeded) mjpegAnswer = AskMjpegFrameRate();
    }
    cLockScope devices(mCore.DeviceListLock());
    const Selection selection = CollectSelection();
    const std::vector<TrackerCamera*> L = CollectSelectedCameras();
    if (selection.Empty()) return;
    // The group's own options are applied even to a group without cameras:
    // the grid would otherwise show values the group does not have.
    if (selection.group) {
        // All bound items are written, not just the changed one, so there is no need to find out
        // which it was; unchanged ones write the value they already show.
        for (auto& [bound, write] : mBoundItems) write(*bound);
        selection.group->ApplySettings(mGroupSettings);
    }
    // From here on a camera with a device is needed; the group's own options have already been
    // applied above.
    if (L.empty()) return;
    TrackerCamera* C = L.front();
    CameraLibrary::Camera* device = C->Device();
    if (!device) return;
    bool refreshQuick = false;
    if (item == mAecItem) {
        for (TrackerCamera* camera : L) camera->Device()->SetAEC(item->Checked());
        // SetExposureForSelection skips cameras under automatic exposure, so this switch affects
        // the quick exposure slider and the quick controls are updated at the end.
        refreshQuick = true;
    } else if (item == mAgcItem) {
        for (TrackerCamera* camera : L) camera->Device()->SetAGC(item->Checked());
    } else if (item == mGainItem) {
        for (TrackerCamera* camera : L) camera->Device()->SetImagerGain(item->ChoiceValue());
    } else if (item == mFilterItem) {
        if (selection.group) {
            // The group takes the choice value itself, 1 or 2, while a single camera takes a flag
            // that is true for infrared.
            selection.group->SetIRFilter(item->ChoiceValue());
        } else {
            for (TrackerCamera* camera : selection.cameras) camera->Device()->SetIRFilter(item->ChoiceValue() == 2);
        }
    } else if (item == mIlluminationItem) {
        if (selection.group) {
            // Here too the group takes the number and a single camera a flag, with 1 meaning
            // continuous.
            selection.group->SetContinuousIR(item->ChoiceValue());
        } else {
            for (TrackerCamera* camera : L) camera->Device()->SetContinuousIR(item->ChoiceValue() == 1);
        }
    } else if (item == mFanItem && selection.group) {
        selection.group->SetQuietMode(item->ChoiceValue());
    } else if (item == mPowerItem && selection.group) {
        selection.group->SetHighPowerMode(item->ChoiceValue() == 2);
    } else if (item == mVideoTypeItem) {
        int V = item->ChoiceValue();
        if (!selection.group) {
            if (IsRevision(device, {11, 26, 30}) && IsMjpegChoice(V)) {
                TrackerCamera* tracker = mCore.CameraBySerial(device->Serial());
                SyncGroup* G = tracker ? tracker->Group() : nullptr;
                // The limit is tested again under the lock, because rate and group may have
                // changed while the question was open.
                if (G && G->MaximumImageFrameRate() < device->FrameRate()) {
                    // Revert puts the first camera's present type back into V and the grid. With
                    // another answer, or if no question was asked, the cameras are slowed down to
                    // the limit so that the MJPEG choice can stand.
                    if (mjpegAnswer == 102) {
                        V = device->VideoType();
                        item->SetChoiceValue(V);
                        Grid().Refresh();
                    } else {
                        for (TrackerCamera* camera : L) camera->Device()->SetFrameRate(G->MaximumImageFrameRate());
                    }
                }
            }
            int type = V, quality = 100;
            // The revisions with the four-step list turn 107 into type 6 with quality 75. The rest
            // know two MJPEG choices: 6 keeps its type with quality 50, and 106 becomes type 6
            // with quality 100.
            if (IsRevision(device, {11, 26, 30, 21})) {
                quality = V == 106 ? 100 : V == 107 ? 75 : V == 108 ? 50 : 25;
                type = IsMjpegChoice(V) ? 6 : V;
            } else {
                if (V == 6) quality = 50;
                if (V == 106) type = 6, quality = 100;
            }
            for (TrackerCamera* camera : L) {
                camera->SetVideoType(type, 0);
                camera->Device()->SetMJPEGQuality(quality);
                if (V != 6 && V != 1) {
                    if (CCameraReportRecord* record = RecordOf(*camera)) record->current.trackingVideoType = V;
                }
            }
        } else {
            SyncGroup* group = selection.group;
            if (V != 6 && V != 1) {
                for (TrackerCamera* camera : L) {
                    if (CCameraReportRecord* record = RecordOf(*camera)) record->current.trackingVideoType = V;
                }
                if (CCameraReportRecord* record = GroupRecordOfCamera(*C)) record->current.trackingVideoType = V;
            }
            // The same test as before the question, repeated on the group as it is now. Lowering
            // the rate goes through each member's device, selected or not.
            if (group->InterfaceKind() == 2 && IsMjpegChoice(V) && group->MaximumImageFrameRate() < device->FrameRate()) {
                if (mjpegAnswer == 102) {
                    V = group->CameraCount() > 0 ? device->VideoType() : 4;
                    item->SetChoiceValue(V);
                    Grid().Refresh();
                } else {
                    for (int c = 0; c < group->CameraCount(); ++c)
                        group->Camera(c)->Device()->SetFrameRate(group->MaximumImageFrameRate());
                }
            }
            TrackerCamera* first = group->CameraCount() > 0 ? group->Camera(0) : nullptr;
            // This condition has to match the one by which RebuildSettingsGrid offers a group the
            // four-step list; otherwise a choice of 6 would be sent with quality 50 instead of 25.
            if (group->InterfaceKind() == 2 || (first && IsRevision(first->Device(), {21}))) {
                const int quality = V == 106 ? 100 : V == 107 ? 75 : V == 108 ? 50 : 25;
                group->SetVideoType(IsMjpegChoice(V) ? 6 : V);
                group->SetMJPEGQuality(quality);
            } else if (V == 6) {
                group->SetVideoType(6);
                group->SetMJPEGQuality(50);
            } else if (V == 106) {
                group->SetVideoType(6);
                group->SetMJPEGQuality(100);
            } else {
                // Types other than MJPEG leave the group's MJPEG quality as it was.
                group->SetVideoType(V);
            }
        }
    }
    // The records and the report are brought up to date, but the grid is not rebuilt here, so the
    // item that raised the change stays in place while it is being edited.
    RefreshRecordValues();
    PopulateReport();
    if (refreshQuick) UpdateQuickControls();
}
