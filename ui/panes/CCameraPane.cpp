/*
 * Shows the camera groups and their cameras as a tree of records, with sliders, a picture and a
 * property grid for the selection. RebuildCameraList creates the records and indexes them in
 * mRecords; RefreshRecordValues copies the devices' state into them, and PopulateReport and
 * UpdateQuickControls bring it on screen. The selection exists twice, as report rows and as flags
 * on the cameras, and OnSelectionChanged carries the rows over to the flags unless
 * mInSelectionChange is set. Methods holding the device-list lock call others that take it again,
 * so that lock has to be recursive.
 */
#include "ui/panes/CCameraPane.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/CoreScopes.h"
#include "app/core/LockScope.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/SyncSettings.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/PaneText.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CSSplitter.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelSliderCtrl.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace {

const QColor kBackground(0x23, 0x23, 0x23);
const QColor kLabelText(0xB4, 0xB4, 0xB4);

// The position is the picture index that ModelImageIndexFor returns. A new picture goes at the
// end, with a new case there and a higher bound for the loading loop in BuildHeader.
const char* const kModelPictures[] = {"CAMERAUNDEFINED.PNG", "LumetR2.PNG",     "VIREO.PNG",       "TAMBEREL.PNG",
                                      "TERNIL.PNG",          "PAIRON.PNG",      "LumetTAMBER.PNG", "LumetNARREL.PNG",
                                      "QuarnNARREL.PNG",     "HALDEN.PNG",      "HALWICK.PNG"};

// The position is the preset number handed to OnPresetSelected.
const char* const kPresetNames[] = {"Tracking", "Reference", "Aiming", "Custom"};

QLabel* MakeLabel(QWidget* parent, const QString& text, const QString& name, int pointSize) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLabelText);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

}  // namespace

// ---- CPropGroup ----

CPropGroup::CPropGroup(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PropGroup"));
    mCaption = new CGradientLabel(QStringLiteral("Properties"), this);
    mCaption->setObjectName(QStringLiteral("PropGroupLabel"));
    mCaption->SetFont(QStringLiteral("Segoe UI"), 100, 600);
    mCaption->SetGradientColors(kBackground, kBackground);
    mTitle = MakeLabel(this, QString(), QStringLiteral("PropertyItemLabel"), 9);
    mTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mGrid = new CZelPropertyGrid(this);
    mGrid->setObjectName(QStringLiteral("PropertyGrid"));
}

// The caption takes the top 25 pixels and the grid the rest; the title lies over the caption
// because it was created later. In a widget lower than 25 pixels the grid gets height 0, not a
// negative one.
void CPropGroup::resizeEvent(QResizeEvent*) {
    mCaption->setGeometry(0, 0, width(), 25);
    mTitle->setGeometry(90, -1, 160, 25);
    mGrid->setGeometry(0, 25, width(), std::max(0, height() - 25));
}

// ---- construction ----

CCameraPane::CCameraPane(cAppCore& core, IAsker& asker, QWidget* parent)
    : QWidget(parent), mCore(core), mAsker(asker) {
    setObjectName(QStringLiteral("CameraPane"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    // Yields the integer stored in the chosen action, or 0 when the menu is dismissed, so a menu
    // entry with data 0 would look like no choice. Kept in a member so that menus can be run in
    // another way.
    mMenuRunner = [](QMenu& menu, const QPoint& at) {
        QAction* chosen = menu.exec(at);
        return chosen ? chosen->data().toInt() : 0;
    };

    BuildHeader();
    BuildReport();

    mPropGroup = new CPropGroup(this);
    connect(mPropGroup->Grid(), &CZelPropertyGrid::ValueChanged, this,
            [this](CZelPropertyGridItem* item) { OnSettingsItemChanged(item); });
    RebuildSettingsGrid();

    mSplitter = new CSSplitter(this);
    mSplitter->setObjectName(QStringLiteral("115"));
    // The splitter takes the report and the property group as its two panes, so both must exist by
    // now.
    mSplitter->Create(CSSplitter::HorizontalBar, QRect(0, 0, 300, 300), this, mReport, mPropGroup, kSplitterId, 30, 30);
    mSplitter->SetLiveResize(true);
    mSplitter->SetSplitPosition(10);

    mTimer.setInterval(1000);
    connect(&mTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    mTimer.start();
    // Needs the report, the sliders, the grid and the splitter, since it ends by filling them and
    // laying them out.
    RebuildCameraList();
    // The pane starts listening only when all its widgets exist, so an event cannot meet a
    // half-built pane.
    if (Fennick::StatusEventManager* events = mCore.StatusEventManager()) events->AddListener(this);
}

// findChildren searches the whole tree, so nested objects such as the toolbar's actions are cut
// off as well. Connections between the children themselves stay.
CCameraPane::~CCameraPane() {
    // The children go after this object's members: their last signals must
    // not reach the pane (nor the core, which may be gone).
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void CCameraPane::BuildHeader() {
    mToolbar = new CZelToolbar(this);
    mToolbar->setIconSize(QSize(16, 16));
    mToolbar->SetButtonSize(QSize(30, 22));
    QAction* toggle = mToolbar->AddCommand(kToggleProperties, QIcon(QStringLiteral(":/panes/195.png")),
                                           QStringLiteral("Show properties"));
    toggle->setCheckable(true);
    toggle->setChecked(true);
    // triggered is not emitted by setChecked, so OnToggleProperties can set the check mark without
    // calling itself again.
    connect(toggle, &QAction::triggered, this, [this] { OnToggleProperties(); });
    connect(mToolbar->AddCommand(kAddGroup, QIcon(QStringLiteral(":/panes/192.png")),
                                 QStringLiteral("Create camera group")),
            &QAction::triggered, this, [this] { OnAddCameraGroup(); });
    connect(mToolbar->AddCommand(kRemoveGroup, QIcon(QStringLiteral(":/panes/191.png")),
                                 QStringLiteral("Delete camera group")),
            &QAction::triggered, this, [this] { OnRemoveCameraGroup(); });
    auto* presetLabel = MakeLabel(mToolbar, QStringLiteral("Preset :"), QStringLiteral("PresetLabel"), 8);
    presetLabel->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    mToolbar->addWidget(presetLabel);
    mPresetControl = new QToolButton(mToolbar);
    mPresetControl->setObjectName(QStringLiteral("193"));
    mPresetControl->setText(QStringLiteral("Tracking"));
    mPresetControl->setToolTip(QStringLiteral("Camera presets"));
    mPresetControl->setMinimumWidth(60);
    mPresetControl->setPopupMode(QToolButton::InstantPopup);
    mPresetMenu = new QMenu(mPresetControl);
    mPresetMenu->setMinimumWidth(70);
    for (int i = 0; i < 4; ++i) {
        QAction* action = mPresetMenu->addAction(QString::fromLatin1(kPresetNames[i]));
        action->setData(i);
        connect(action, &QAction::triggered, this, [this, i] { OnPresetSelected(i); });
    }
    mPresetControl->setMenu(mPresetMenu);
    mToolbar->addWidget(mPresetControl);

    // Covers indices 0 to 10, the entries of kModelPictures and the range of ModelImageIndexFor.
    for (int i = 0; i <= 10; ++i) {
        mModelImages[static_cast<size_t>(i)] =
            QImage(QStringLiteral(":/panes/") + QString::fromLatin1(kModelPictures[i]));
    }
    mGhostImage = QImage(QStringLiteral(":/panes/CAMERAGHOST.PNG"));

    mCameraLabel = new CGradientLabel(QString(), this);
    mCameraLabel->setObjectName(QStringLiteral("CameraLabel"));
    mCameraLabel->SetFont(QStringLiteral("Segoe UI"), 80, 400);
    mCameraLabel->SetTextColor(kLabelText);
    mCameraLabel->SetGradient(false);
    const char* names[4] = {"FPS", "EXP", "THR", "LED"};
    // The order FPS, EXP, THR, LED is shared: slider ids count up from kFpsSlider, range captions
    // from 1001, and the arrays in Relayout and UpdateQuickControls are indexed the same way.
    for (int i = 0; i < 4; ++i) {
        auto* slider = new CZelSliderCtrl(Qt::Vertical, this);
        slider->setObjectName(QString::number(kFpsSlider + i));
        slider->setTickPosition(QSlider::NoTicks);
        slider->setInvertedAppearance(false);
        const int id = kFpsSlider + i;
        // A drag is handled once, at the release, and not at each position it passes.
        connect(slider, &QSlider::sliderReleased, this, [this, id] { OnSliderMoved(id); });
        connect(slider, &QSlider::actionTriggered, this, [this, id, slider](int action) {
            // Keyboard and page steps end at once; a drag ends at the release.
            if (action != QAbstractSlider::SliderMove) {
                // actionTriggered is emitted before the slider takes over its new value. The zero
                // timer puts the call off until the event loop runs again, when value() is up to
                // date.
                QTimer::singleShot(0, this, [this, id, slider] {
                    if (!slider->isSliderDown()) OnSliderMoved(id);
                });
            }
        });
        mSliders[static_cast<size_t>(i)] = slider;
        mValueCaptions[static_cast<size_t>(i)] =
            MakeLabel(this, QString::fromLatin1(names[i]), QString::fromLatin1(names[i]) + QStringLiteral("Label"), 9);
        mRangeCaptions[static_cast<size_t>(i)] = MakeLabel(this, QString(), QString::number(1001 + i), 8);
    }
}

void CCameraPane::BuildReport() {
    mReport = new CZelReportControl(this);
    mReport->setObjectName(QStringLiteral("116"));
    mReport->Model().SetHeaders({QStringLiteral("Enabled"), QStringLiteral("Name"), QStringLiteral("Status"),
                                 QStringLiteral("Recon"), QStringLiteral("MOD"), QStringLiteral("FPS"),
                                 QStringLiteral("EXP"), QStringLiteral("THR"), QStringLiteral("LED")});
    mReport->SetPaintManager(std::make_unique<CXTPCustomDrawReportPaintManager>(this));
    const int widths[9] = {50, 80, 40, 40, 34, 40, 40, 40, 40};
    for (int c = 0; c < 9; ++c) mReport->setColumnWidth(c, widths[c]);
    // Name takes the width the other columns leave, so its 80 above is only a starting value.
    mReport->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    mReport->header()->setStretchLastSection(false);
    for (int c = 0; c < CCameraReportRecord::kColumnCount; ++c) mReport->SetColumnSortable(c, true);
    mReport->SetSortOrder(CCameraReportRecord::kName, true);
    mReport->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
    connect(mReport->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnSelectionChanged(); });
    connect(&mReport->Model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
                // PopulateReport and the rebuild set this flag while they change rows, so that
                // values coming from the cameras are not handled as the user's edits.
                if (mInSelectionChange) return;
                auto* record = dynamic_cast<CCameraReportRecord*>(CZelReportModel::RecordAt(topLeft));
                if (!record) return;
                // Only the user's edits and check clicks come with a role list.
                if (roles.isEmpty() || roles.contains(Qt::CheckStateRole) || roles.contains(Qt::EditRole))
                    OnRecordValueChanged(record, topLeft.column());
            });
    connect(mReport, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        auto* record = dynamic_cast<CCameraReportRecord*>(CZelReportModel::RecordAt(index));
        // The MOD cell works like a button, and the state of the Shift key is passed on with the
        // click.
        if (record && index.column() == CCameraReportRecord::kMod) {
            OnModeButtonClick(record, QApplication::keyboardModifiers() & Qt::ShiftModifier);
        }
    });
    connect(mReport, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click can also open a cell editor, so from the FPS column on it is left to
        // that.
        if (index.column() < CCameraReportRecord::kFps) OnRecordDoubleClick();
    });
    mReport->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mReport, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position is in viewport coordinates, which indexAt expects and which the viewport
        // has to map to the screen. The record may be null, so ShowRecordContextMenu must cope
        // with that.
        auto* record = dynamic_cast<CCameraReportRecord*>(CZelReportModel::RecordAt(mReport->indexAt(at)));
        ShowRecordContextMenu(record, mReport->viewport()->mapToGlobal(at));
    });
    connect(mReport, &CZelReportControl::BeginDragQuery, this,
            [this](const QList<CZelReportRecord*>& records, bool* refuse) {
                QList<CCameraReportRecord*> cameras;
                // A single row of another kind refuses the whole drag; otherwise OnBeginDrag
                // decides on all the records together.
                for (CZelReportRecord* r : records) {
                    auto* camera = dynamic_cast<CCameraReportRecord*>(r);
                    if (!camera) {
                        *refuse = true;
                        return;
                    }
                    cameras.append(camera);
                }
                *refuse = !OnBeginDrag(cameras);
                // The rows stay put while they are dragged.
                if (!*refuse) mReport->ClearSortOrder();
            });
    // A drop is judged by the same test as the start of a drag, here for one record at a time.
    connect(mReport, &CZelReportControl::RecordDropQuery, this, [this](CZelReportRecord* record, bool* reject) {
        auto* camera = dynamic_cast<CCameraReportRecord*>(record);
        *reject = !camera || !OnBeginDrag({camera});
    });
    connect(mReport, &CZelReportControl::RecordsDropped, this,
            [this](const QList<CZelReportRecord*>& records, CZelReportRecord* parent) {
                QList<CCameraReportRecord*> cameras;
                for (CZelReportRecord* r : records) {
                    if (auto* c = dynamic_cast<CCameraReportRecord*>(r)) cameras.append(c);
                }
                // The target is null when the rows were not dropped on a camera or group record.
                OnRecordsDropped(cameras, dynamic_cast<CCameraReportRecord*>(parent));
            });
}

CZelPropertyGrid& CCameraPane::Grid() const { return *mPropGroup->Grid(); }
// The id counts from kFpsSlider. at() throws for an id outside the sliders; one below kFpsSlider
// wraps to a huge index and throws too.
CZelSliderCtrl& CCameraPane::Slider(int id) const { return *mSliders.at(static_cast<size_t>(id - kFpsSlider)); }
QLabel& CCameraPane::RangeCaption(int id) const { return *mRangeCaptions.at(static_cast<size_t>(id - 1001)); }

// Cameras and groups share mRecords. The flag in the key keeps a camera's uid apart from an equal
// group id. Null when the camera has no row.
CCameraReportRecord* CCameraPane::CameraRecord(int uid) const {
    const auto it = mRecords.find({false, uid});
    return it == mRecords.end() ? nullptr : it->second;
}

CCameraReportRecord* CCameraPane::GroupRecord(int index) const {
    const auto it = mRecords.find({true, CCameraReportRecord::kGroupIdBase + index});
    return it == mRecords.end() ? nullptr : it->second;
}

// ---- layout and paint ----

void CCameraPane::resizeEvent(QResizeEvent*) { Relayout(); }

// Places everything from the toolbar's height T and the right-hand slider block at X. With a width
// of 400 and no scroll bar X is 240, the sliders start at 240, 280, 320 and 360, and the last ends
// at 395. A visible scroll bar moves the block 16 pixels to the left. With T = 26 the splitter
// starts at 168.
void CCameraPane::Relayout() {
    const int W = width();
    const int H = height();
    mToolbar->setGeometry(0, 0, W, mToolbar->sizeHint().height());
    const int T = mToolbar->height();
    const int X = mReport->ScrollBarShown() ? W - 176 : W - 160;
    mCameraLabel->setGeometry(5, T + 118, 120, 16);
    const int valueOffsets[4] = {-2, 38, 76, 118};
    const int rangeOffsets[4] = {0, 40, 80, 122};
    for (int i = 0; i < 4; ++i) {
        const int x = X + 40 * i;
        mSliders[static_cast<size_t>(i)]->setGeometry(x, T + 18, 35, 100);
        mValueCaptions[static_cast<size_t>(i)]->setGeometry(X + valueOffsets[i], T + 110 + 10, 40, 30);
        mRangeCaptions[static_cast<size_t>(i)]->setGeometry(X + rangeOffsets[i], T + 4, i == 1 ? 35 : 30, 12);
    }
    const int top = 2 * T + 116;
    mSplitter->setGeometry(0, top, W, std::max(0, H - top));
}

// The split position counts from the top while the wanted height is that of the lower pane: 200
// out of 500 gives position 300. The upper pane keeps at least 50.
void CCameraPane::SetLowerPaneHeight(int height) {
    mSplitter->SetSplitPosition(std::max(50, mSplitter->height() - height));
}

void CCameraPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    const int T = mToolbar->height();
    mImageRect = QRect(15, T + 8, 106, 106);
    // Until a selection has set mImageIndex it is 0, and the picture RebuildCameraList took from
    // the first camera is drawn. For a selected camera of unknown model UpdateQuickControls sets
    // both indices to 0, which gives the picture for undefined cameras.
    const int index = mImageIndex != 0 ? mImageIndex : mLastImageIndex;
    const QImage& picture = mModelImages[static_cast<size_t>(std::clamp(index, 0, 19))];
    if (!picture.isNull()) painter.drawImage(mImageRect, picture);
    if (mNothingSelected && !mGhostImage.isNull()) painter.drawImage(mImageRect, mGhostImage);
}

// Maps a device revision to an index into kModelPictures. Only revision 7 also looks at the
// variant: variant 2 gives 7, any other 6. An unknown revision gives 0.
int CCameraPane::ModelImageIndexFor(int revision, int variant) {
    switch (revision) {
    case 7: return variant == 2 ? 7 : 6;
    case 11: return 2;
    case 12: return 1;
    case 14: return 8;
    case 16: return 4;
    case 17: return 5;
    case 21: return 3;
    case 26: return 9;
    case 30: return 10;
    default: return 0;
    }
}

// With a null camera the selection decides: the first camera of the selected group, or the first
// selected camera. Returns 0 when that leads to no camera or to one without a device.
int CCameraPane::ModelImageIndex(TrackerCamera* camera) const {
    cLockScope devices(mCore.DeviceListLock());
    if (!camera) {
        const Selection selection = CollectSelection();
        if (selection.group) {
            camera = selection.group->CameraCount() > 0 ? selection.group->Camera(0) : nullptr;
        } else if (!selection.cameras.empty()) {
            camera = selection.cameras.front();
        }
    }
    if (!camera || !camera->Device()) return 0;
    return ModelImageIndexFor(camera->Device()->Revision(), camera->Device()->ModelVariant());
}

// Draws the cells of group rows and returns false for others, which leaves them to the normal
// drawing. The group's name gets a line of its own: it starts 24 pixels left of its cell and runs
// 320 past it, so a cell 80 wide gives 424. The other columns are drawn 20 pixels lower, under
// that line.
bool CCameraPane::DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args,
                                  const CZelReportItemMetrics& metrics, int flags) {
    const auto* record = dynamic_cast<const CCameraReportRecord*>(args.record);
    if (!record || !record->IsGroup()) return false;
    painter.save();
    painter.setFont(metrics.font);
    painter.setPen(metrics.foreground);
    if (args.column == CCameraReportRecord::kName) {
        const QRect name(args.rect.left() - 24, args.rect.top() + 2, args.rect.width() + 24 + 320, 20);
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, metrics.text);
    } else {
        painter.drawText(args.rect.adjusted(0, 20, 0, 0), flags, metrics.text);
    }
    painter.restore();
    return true;
}

// ---- the selection ----

CCameraPane::Selection CCameraPane::CollectSelection() const {
    cLockScope devices(mCore.DeviceListLock());
    Selection selection;
    for (int g = 0; g < mCore.CameraGroupCount(); ++g) {
        SyncGroup* group = mCore.CameraGroupAt(g);
        for (int c = 0; group && c < group->CameraCount(); ++c) {
            TrackerCamera* camera = group->Camera(c);
            if (camera && camera->IsSelected()) selection.cameras.push_back(camera);
        }
    }
    // Selected cameras win over a group row. A group is reported only when no camera carries the
    // flag, which is why OnSelectionChanged clears the flags before it makes a group current.
    if (!selection.cameras.empty()) return selection;
    for (CCameraReportRecord* record : SelectedRecords()) {
        if (record->IsGroup()) {
            selection.groupIndex = record->current.id - CCameraReportRecord::kGroupIdBase;
            selection.group = mCore.CameraGroupAt(selection.groupIndex);
            if (selection.group) break;
            // The row's group no longer exists in the core; the index goes back to "none" and the
            // search continues.
            selection.groupIndex = -1;
        }
    }
    return selection;
}

// Works from the selected rows and not from the camera flags, and replaces a group row by its
// cameras. A camera would appear twice if its group were selected along with it;
// OnSelectionChanged refuses such a mix.
std::vector<TrackerCamera*> CCameraPane::CollectSelectedCameras() const {
    cLockScope devices(mCore.DeviceListLock());
    std::vector<TrackerCamera*> cameras;
    for (CCameraReportRecord* record : SelectedRecords()) {
        if (record->IsGroup()) {
            SyncGroup* group = mCore.CameraGroupAt(record->current.id - CCameraReportRecord::kGroupIdBase);
            for (int c = 0; group && c < group->CameraCount(); ++c) {
                if (TrackerCamera* camera = group->Camera(c)) cameras.push_back(camera);
            }
        } else if (TrackerCamera* camera = mCore.CameraByID(record->current.id)) {
            cameras.push_back(camera);
        }
    }
    return cameras;
}

// Null for a null camera and for one that is in no group.
SyncGroup* CCameraPane::GroupOfCamera(const TrackerCamera* camera) const {
    cLockScope devices(mCore.DeviceListLock());
    for (int g = 0; camera && g < mCore.CameraGroupCount(); ++g) {
        SyncGroup* group = mCore.CameraGroupAt(g);
        if (group && group->IndexOfCamera(camera) >= 0) return group;
    }
    return nullptr;
}

int CCameraPane::GroupIndexOf(const SyncGroup* group) const {
    cLockScope devices(mCore.DeviceListLock());
    for (int g = 0; group && g < mCore.CameraGroupCount(); ++g) {
        if (mCore.CameraGroupAt(g) == group) return g;
    }
    return -1;
}

// For a group this relies on the core's current group index, not on the selected row, so code that
// selects a group row also has to call SetCurrentCameraGroup. With several cameras the first one
// stands for all.
CCameraReportRecord* CCameraPane::CurrentRecord() const {
    const Selection selection = CollectSelection();
    if (selection.group) return GroupRecord(mCore.CurrentCameraGroupIndex());
    if (!selection.cameras.empty()) return RecordOf(*selection.cameras.front());
    return nullptr;
}

// Rows are found by the device's uid, so a camera without a device has none. Callers can take a
// non-null result as proof that the device exists.
CCameraReportRecord* CCameraPane::RecordOf(const TrackerCamera& camera) const {
    return camera.Device() ? CameraRecord(camera.Device()->UID()) : nullptr;
}

// A camera in no group leads to index -1. Group ids start at the base itself, so no record is
// found and the result is null.
CCameraReportRecord* CCameraPane::GroupRecordOfCamera(const TrackerCamera& camera) const {
    return GroupRecord(GroupIndexOf(GroupOfCamera(&camera)));
}

std::vector<CCameraReportRecord*> CCameraPane::SelectedRecords() const {
    std::vector<CCameraReportRecord*> records;
    if (!mReport->selectionModel()) return records;
    // selectedRows gives one index for each row whose columns are all selected. That is why the
    // selections made here use the Rows flag.
    for (const QModelIndex& index : mReport->selectionModel()->selectedRows()) {
        if (auto* record = dynamic_cast<CCameraReportRecord*>(CZelReportModel::RecordAt(index))) records.push_back(record);
    }
    return records;
}

// Without add the record replaces the present selection. A null record is ignored.
void CCameraPane::SelectRecord(CCameraReportRecord* record, bool add) {
    if (!record) return;
    const QModelIndex index = mReport->Model().IndexOf(record);
    mReport->selectionModel()->select(index, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                                                 QItemSelectionModel::Rows);
}

void CCameraPane::OnSelectionChanged() {
    // The pane is changing the rows itself; whoever set the flag also updates mLastSelection and
    // the controls.
    if (mInSelectionChange) return;
    cLockScope devices(mCore.DeviceListLock());
    std::vector<CCameraReportRecord*> selected = SelectedRecords();
    // A group may only be selected alone: an addition that mixes a group with
    // other rows is refused (the selection goes back to what it was).
    if (selected.size() > 1 && std::any_of(selected.begin(), selected.end(), [](auto* r) { return r->IsGroup(); })) {
        // Clearing and selecting below emit selectionChanged again, which would enter this method
        // a second time. Example: with camera 3 selected, adding a group row ends with camera 3
        // alone selected, and the steps below then run for it.
        mInSelectionChange = true;
        mReport->selectionModel()->clearSelection();
        for (CZelReportRecord* record : mLastSelection) {
            mReport->selectionModel()->select(mReport->Model().IndexOf(record),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        mInSelectionChange = false;
        selected = SelectedRecords();
    }
    // The list holds plain record pointers, so it must be emptied before records are deleted, as
    // RebuildCameraList does.
    mLastSelection.clear();
    for (CCameraReportRecord* record : selected) mLastSelection.append(record);

    // All flags are cleared first, so that afterwards exactly the cameras of the selected rows
    // carry one. A single group row leaves none and becomes the core's current group instead.
    mCore.DeselectAllCameras();
    if (selected.size() == 1 && selected.front()->IsGroup()) {
        mCore.SetCurrentCameraGroup(selected.front()->current.id - CCameraReportRecord::kGroupIdBase);
    } else {
        for (CCameraReportRecord* record : selected) {
            if (record->IsGroup()) continue;
            if (TrackerCamera* camera = mCore.CameraByID(record->current.id)) camera->SetSelected(true);
        }
    }
    UpdateQuickControls();
    RebuildSettingsGrid();
}

// The opposite of OnSelectionChanged: the flags on the cameras decide which rows are selected.
// Group rows are left unselected.
void CCameraPane::SelectRecordsOfSelectedCameras() {
    cLockScope devices(mCore.DeviceListLock());
    // Without this, clearSelection would run OnSelectionChanged, which deselects all cameras
    // before the loop below has read their flags.
    mInSelectionChange = true;
    mReport->selectionModel()->clearSelection();
    mLastSelection.clear();
    for (const auto& [key, record] : mRecords) {
        if (key.first) continue;
        TrackerCamera* camera = mCore.CameraByID(key.second);
        if (camera && camera->IsSelected()) {
            SelectRecord(record, true);
            mLastSelection.append(record);
        }
    }
    mInSelectionChange = false;
    // OnSelectionChanged was held off, so the controls and the property grid are refreshed here.
    RefreshAll();
}

void CCameraPane::OnRecordDoubleClick() {
    cLockScope devices(mCore.DeviceListLock());
    const Selection selection = CollectSelection();
    // With a group row or nothing selected the request goes to all cameras of the core, whatever
    // group they are in.
    if (selection.Empty() || selection.group) {
        // Every camera view is asked to show its camera.
        for (int i = 0; i < mCore.CameraCount(); ++i) {
            if (TrackerCamera* camera = mCore.CameraAt(i)) camera->RequestShowInView(true);
        }
        return;
    }
    for (TrackerCamera* camera : selection.cameras) camera->RequestShowInView(true);
}

// ---- rebuilding ----

void CCameraPane::FillPresetValues(TrackerCamera& camera, int preset, CameraPresetSettings& block) const {
    // Without a device there are no model facts to work from, and the block stays as it was.
    if (!camera.Device()) return;
    ::FillPresetValues(CameraModelFacts::Of(*camera.Device()), preset, block);
}

void CCameraPane::RebuildCameraList() {
    // The groups' camera lists and the cameras' settings are read under the
    // device-list lock, which the frame worker's device rescan holds while it
    // adds cameras and applies their start-up settings. Nothing here takes
    // the frame-processing lock (the rescan holds it first), nor waits for
    // the user.
    cLockScope devices(mCore.DeviceListLock());
    // 1. The default Reference values, once.
    if (mReferenceDefaultsReady) {
        // The Reference row is about to be deleted. Its present values are saved first and given
        // to the new row below, so they outlast the rebuild.
        if (CCameraReportRecord* reference = GroupRecord(1)) mReferenceDefaults = reference->current;
    } else {
        for (int g = 0; g < mCore.CameraGroupCount(); ++g) {
            SyncGroup* group = mCore.CameraGroupAt(g);
            if (group && group->CameraCount() > 0 && group->Camera(0)->Device()) {
                // Until some camera has a device there is nothing to derive the defaults from. The
                // flag then stays false and the next rebuild tries again.
                FillPresetValues(*group->Camera(0), CameraPreset::kReference, mReferenceDefaults);
                mReferenceDefaultsReady = true;
                break;
            }
        }
    }

    // 2. Remember the selection by kind and id; start over.
    std::vector<RecordKey> selectedKeys;
    // Kind and id are kept because the record pointers end with RemoveAll.
    for (CCameraReportRecord* record : SelectedRecords()) selectedKeys.emplace_back(record->IsGroup(), record->current.id);
    // Removing rows changes the selection. Unless it is held off, OnSelectionChanged would clear
    // the cameras' flags and walk records that are being deleted.
    mInSelectionChange = true;
    mLastSelection.clear();
    mReport->Model().RemoveAll();
    mRecords.clear();
    mInSelectionChange = false;

    bool first = true;
    for (int k = 0; k < mCore.CameraGroupCount(); ++k) {
        SyncGroup* group = mCore.CameraGroupAt(k);
        if (!group) continue;
        auto groupRecord = std::make_unique<CCameraReportRecord>(true);
        // The model takes ownership of the record below. Moving the unique_ptr does not move the
        // object, so this pointer stays good until the next RemoveAll.
        CCameraReportRecord* g = groupRecord.get();
        g->current.id = CCameraReportRecord::kGroupIdBase + k;
        if (k == 0) {
            g->current.fullName = QStringLiteral("Tracking (Group)");
            g->current.shortName = QStringLiteral("\x1CTracking");
            g->current.master = true;
        } else if (k == 1) {
            g->current.fullName = QStringLiteral("Reference (Group)");
            g->current.shortName = QStringLiteral("Reference");
            // The Reference group takes its values from the saved defaults; the other groups copy
            // those of their first camera further down.
            g->current.CopyValuesFrom(mReferenceDefaults);
            g->current.mode = 0;
            g->current.holdsGroupSettings = true;
        } else {
            g->current.fullName = QStringLiteral("Group%1").arg(k + 1);
            g->current.shortName = QStringLiteral("Group%1").arg(k + 1);
        }
        g->CreateItems();
        g->custom = g->current;
        mReport->Model().AddRecord(std::move(groupRecord));
        mRecords[{true, g->current.id}] = g;

        // The cameras' records are collected first and added under the group's record afterwards,
        // which must already be in the model to serve as their parent.
        std::vector<std::unique_ptr<CCameraReportRecord>> cameras;
        for (int c = 0; c < group->CameraCount(); ++c) {
            TrackerCamera* camera = group->Camera(c);
            if (!camera || !camera->Device()) continue;
            CameraLibrary::Camera& device = *camera->Device();
            auto record = std::make_unique<CCameraReportRecord>(false);
            record->current.id = device.UID();
            // These are starting values. RefreshAll later writes the device's live ones over them,
            // while fields it does not touch, such as maxThreshold, keep what they have here.
            FillPresetValues(*camera, CameraPreset::kTracking, record->current);
            record->current.fullName = PaneText::FromNarrow(device.Name());
            // The number is kept as text, and UpdateCameraRecords turns it back into a number to
            // notice a camera that was renumbered. Another form of name here would make that test
            // fail.
            record->current.shortName = QString::number(device.CameraID());
            record->current.status = 0;
            record->custom = record->current;
            record->CreateItems();
            if (c == 0 && k != 1) {
                g->current.CopyValuesFrom(record->current);
                g->current.holdsGroupSettings = true;
            }
            // The first camera found supplies the picture shown before any selection. Afterwards a
            // false value means that the report holds at least one camera.
            if (first) {
                mLastImageIndex = ModelImageIndexFor(device.Revision(), device.ModelVariant());
                first = false;
            }
            cameras.push_back(std::move(record));
        }
        for (auto& record : cameras) {
            CCameraReportRecord* added = static_cast<CCameraReportRecord*>(mReport->Model().AddRecord(std::move(record), g));
            mRecords[{false, added->current.id}] = added;
        }
    }
    for (const auto& [key, record] : mRecords) {
        if (key.first) mReport->expand(mReport->Model().IndexOf(record));
    }

    RefreshAll();
    // The new rows may have brought up the report's scroll bar, which shifts the sliders.
    if (!first) Relayout();
    // RefreshAll ran while no row was selected, so the controls and the grid are brought up to
    // date again once the selection is back.
    ReselectIds(selectedKeys);
    UpdateQuickControls();
    RebuildSettingsGrid();
}

// Selects the rows with these keys again after a rebuild; a key whose camera or group is gone is
// skipped. OnSelectionChanged is held off, so the cameras' flags are set here as well.
void CCameraPane::ReselectIds(const std::vector<RecordKey>& keys) {
    cLockScope devices(mCore.DeviceListLock());
    mInSelectionChange = true;
    mReport->selectionModel()->clearSelection();
    for (const RecordKey& key : keys) {
        const auto it = mRecords.find(key);
        if (it == mRecords.end()) continue;
        SelectRecord(it->second, true);
        if (!key.first) {
            if (TrackerCamera* camera = mCore.CameraByID(key.second)) camera->SetSelected(true);
        }
    }
    // Nothing survived, or nothing was selected before: the first top-level row is taken, and if
    // it is a group it also becomes the core's current one, as CurrentRecord expects.
    if (SelectedRecords().empty()) {
        const CZelReportRecord& root = mReport->Model().Root();
        if (auto* first = dynamic_cast<CCameraReportRecord*>(root.Child(0))) {
            SelectRecord(first);
            if (first->IsGroup()) mCore.SetCurrentCameraGroup(first->current.id - CCameraReportRecord::kGroupIdBase);
        }
    }
    mLastSelection.clear();
    for (CCameraReportRecord* record : SelectedRecords()) mLastSelection.append(record);
    mInSelectionChange = false;
}

// The order matters: the records take the devices' values first, then the report, the property
// grid and the sliders read them from the records.
void CCameraPane::RefreshAll() {
    cLockScope devices(mCore.DeviceListLock());
    RefreshRecordValues();
    PopulateReport();
    RebuildSettingsGrid();
    UpdateQuickControls();
    update();
}

void CCameraPane::PopulateReport() {
    mInSelectionChange = true;
    for (const auto& [key, record] : mRecords) {
        // The count is set before UpdateItems, so the item texts are made with the present number
        // of cameras.
        record->SetChildCameraCount(record->ChildCount());
        record->UpdateItems();
    }
    // The rows follow the report's sort order (by Name unless the user
    // clicked another column's header).
    mReport->Populate();
    mInSelectionChange = false;
    mReport->viewport()->update();
}

// ---- record values ----

void CCameraPane::RefreshRecordValues() {
    cLockScope devices(mCore.DeviceListLock());
    for (int g = 0; g < mCore.CameraGroupCount(); ++g) {
        SyncGroup* group = mCore.CameraGroupAt(g);
        for (int c = 0; group && c < group->CameraCount(); ++c) {
            if (TrackerCamera* camera = group->Camera(c)) UpdateCameraRecordValues(*camera);
        }
    }
    // Comes after the loop because the group rows are worked out from the camera rows.
    UpdateGroupRecordValues();
}

namespace {

// Gives 2 when the synchronization mode is anything but 0, else 0. UpdateQuickControls locks a
// group's FPS slider for a value other than 0.
int FrameRateControl(cAppCore& core) {
    CameraLibrary::SyncSettings sync;
    if (CameraLibrary::CameraManager* manager = core.CameraManager()) manager->GetSyncSettings(&sync);
    return sync.Mode != 0 ? 2 : 0;
}

// The rate the camera delivers: an Ethernet camera's rate is set in frames
// per second and shown as set; the others capture every other, fourth or
// eighth frame at decimation 1, 3 or 7.
int EffectiveFrameRate(CameraLibrary::Camera& camera) {
    if (camera.IsEthernet()) return camera.FrameRate();
    const int decimation = camera.FrameDecimation();
    // A rate of 100 at decimation 3 gives 100 / 4 = 25. Any decimation other than 1, 3 or 7 leaves
    // the rate undivided, and the division drops fractions: 25 at decimation 1 gives 12.
    const int divisor = decimation == 1 || decimation == 3 || decimation == 7 ? decimation + 1 : 1;
    return camera.FrameRate() / divisor;
}

}  // namespace

void CCameraPane::UpdateCameraRecordValues(TrackerCamera& camera) {
    cLockScope devices(mCore.DeviceListLock());
    CCameraReportRecord* record = RecordOf(camera);
    // Rows with children are groups and get their values from UpdateGroupRecordValues.
    if (!record || record->ChildCount() > 0 || !camera.Device()) return;
    CameraLibrary::Camera& device = *camera.Device();
    CameraPresetSettings& v = record->current;
    v.frameRateControl = FrameRateControl(mCore);
    UpdateStatusItem(camera);
    // Two fields come from one mode: enabled is 0 for kDisabled alone, reconstruction is false for
    // kTrackingOnly alone.
    v.enabled = camera.ReconstructionMode() != TrackerCamera::kDisabled ? 1 : 0;
    v.reconstruction = camera.ReconstructionMode() != TrackerCamera::kTrackingOnly;
    v.frameRate = EffectiveFrameRate(device);
    v.exposure = device.Exposure();
    v.threshold = camera.Threshold();
    v.intensity = camera.Intensity();
    // A camera row only ever gets 0 or 1 here. The value 2 is kept for a group whose cameras
    // differ.
    v.mode = device.VideoType() == 1 || device.VideoType() == 6 ? 0 : 1;
    v.revision = device.Revision();
    v.maxExposure = device.MaximumExposure();
    v.autoExposure = device.AEC() ? 1 : 0;
    record->UpdateItems();
}

void CCameraPane::UpdateGroupRecordValues() {
    cLockScope devices(mCore.DeviceListLock());
    for (int g = 0; g < mCore.CameraGroupCount(); ++g) {
        CCameraReportRecord* record = GroupRecord(g);
        SyncGroup* group = mCore.CameraGroupAt(g);
        // A group without cameras keeps what it has, which is how an empty Reference group goes on
        // showing its saved defaults.
        if (!record || !group || record->ChildCount() == 0) continue;
        CameraPresetSettings& v = record->current;
        v.frameRateControl = FrameRateControl(mCore);
        bool firstChild = true;
        for (int i = 0; i < record->ChildCount(); ++i) {
            auto* child = dynamic_cast<CCameraReportRecord*>(record->Child(i));
            if (!child) continue;
            const CameraPresetSettings& c = child->current;
            if (firstChild) {
                v.frameRate = c.frameRate;
                v.exposure = c.exposure;
                v.threshold = c.threshold;
                v.intensity = c.intensity;
                v.mode = c.mode;
                v.status = c.status;
                v.maxExposure = c.maxExposure;
                const int rev = c.revision;
                // For these three revisions the frame rate limits are those of the first camera;
                // for the rest the group works them out.
                if (rev == 14 || rev == 16 || rev == 17) {
                    v.minFrameRate = c.minFrameRate;
                    v.maxFrameRate = c.maxFrameRate;
                } else {
                    v.minFrameRate = group->MinimumFrameRate();
                    v.maxFrameRate = group->MaximumFrameRate();
                }
                v.reconstruction = c.reconstruction;
                v.revision = rev;
                firstChild = false;
                continue;
            }
            // A camera that differs from the first in any of them: all four
            // numbers read "- -" and the mode mixed.
            if (c.frameRate != v.frameRate || c.exposure != v.exposure || c.threshold != v.threshold ||
                c.intensity != v.intensity || c.mode != v.mode) {
                // Frame rates of 100, 100 and 50 turn the group's numbers to 0 at the third
                // camera. Mode 2 matches no camera row, so the cameras that follow also count as
                // different and the mixed state stays.
                v.frameRate = v.exposure = v.threshold = v.intensity = 0;
                v.mode = 2;
            }
        }
        record->SetChildCameraCount(record->ChildCount());
        record->UpdateItems();
    }
}

// Shows the newest device event of the camera as status value, icon and tool tip. RecordOf returns
// null for a camera without a device, so the check below also covers the use of Device() further
// down.
void CCameraPane::UpdateStatusItem(TrackerCamera& camera) {
    CCameraReportRecord* record = RecordOf(camera);
    Fennick::StatusEventManager* events = mCore.StatusEventManager();
    if (!record || !events) return;
    Fennick::StatusEvent event;
    int icon = 2;
    if (!events->FindEvent(Fennick::StatusEvent::kDevice, event, camera.Device()->UID())) {
        record->current.status = 0;
    } else {
        // Severities 2, 3 and 4 give the icons 4, 5 and 6. The status is 3 for severity 4 and 2
        // for the other two.
        if (event.severity >= 2 && event.severity <= 4) {
            record->current.status = event.severity == 4 ? 3 : 2;
            icon = event.severity + 2;
            record->SetStatusToolTip(FormatMarkupTooltip(QStringLiteral("Camera Status"),
                                                         PaneText::FromNarrow(event.message.c_str()),
                                                         QStringLiteral("Click icon for more details.")));
        }
        // Without a camera manager the event's own time is used, so its age is 0 and the icon does
        // not change to the older form.
        const double now = mCore.CameraManager() ? mCore.CameraManager()->TimeStamp() : event.time;
        // An event that is over and older than half the history window gets the icon four places
        // on. With a window of 60 s, a severity 3 event that ended and is 40 s old moves from icon
        // 5 to 9.
        if (!events->FirstActiveEvent(event) && now - event.time > events->HistoryWindow() / 2.0) icon += 4;
    }
    record->SetStatusIcon(icon);
}

void CCameraPane::UpdateCameraRecords() {
    // A hidden pane skips the work. mStatusDirty is left as it is, so the update is made up for
    // once the pane shows again.
    if (!isVisible() || !mReport->isVisible()) return;
    cLockScope devices(mCore.DeviceListLock());
    // An Ethernet camera learns its number after it joined the list (the
    // manager numbers it once it is initialised): the rows are built again
    // with the numbers, in their order.
    bool renumbered = false;
    for (int g = 0; g < mCore.CameraGroupCount() && !renumbered; ++g) {
        SyncGroup* group = mCore.CameraGroupAt(g);
        for (int c = 0; group && c < group->CameraCount() && !renumbered; ++c) {
            TrackerCamera* camera = group->Camera(c);
            CCameraReportRecord* record = camera && camera->Device() ? RecordOf(*camera) : nullptr;
            // A row named "0" whose camera now answers 3 is out of date. One such row is enough,
            // and both loops stop.
            renumbered = record && record->current.shortName.toInt() != camera->Device()->CameraID();
        }
    }
    if (renumbered) RebuildCameraList();
    if (!mStatusDirty.load()) return;
    for (int g = 0; g < mCore.CameraGroupCount(); ++g) {
        SyncGroup* group = mCore.CameraGroupAt(g);
        for (int c = 0; group && c < group->CameraCount(); ++c) {
            if (TrackerCamera* camera = group->Camera(c); camera && camera->Device()) UpdateStatusItem(*camera);
        }
    }
    mReport->viewport()->update();
    Fennick::StatusEventManager* events = mCore.StatusEventManager();
    Fennick::StatusEvent newest;
    const double now = mCore.CameraManager() ? mCore.CameraManager()->TimeStamp() : 0.0;
    // The icons change with age and not only with new events, so the refresh goes on while the
    // latest event is younger than twice the history window. With 60 s that means up to 120 s,
    // well past the change at 30 s.
    const bool keep = events && events->FindEvent(Fennick::StatusEvent::kDevice, newest, 0) &&
                      now - newest.time < 2.0 * events->HistoryWindow();
    mStatusDirty = keep;
}

// ---- quick controls ----

bool CCameraPane::IsIntensityAdjustable() const {
    cLockScope devices(mCore.DeviceListLock());
    const std::vector<TrackerCamera*> cameras = CollectSelectedCameras();
    if (cameras.empty() || !cameras.front()->Device()) return true;
    CameraLibrary::Camera& device = *cameras.front()->Device();
    // Only revision 21 on a hub of a type other than 2 cannot be adjusted. The first camera of the
    // selection decides, and without one the answer is true.
    return !(device.Revision() == 21 && device.HubType() != 2);
}

// The slider runs opposite to the value. For FPS with a range of 30 to 120 a rate of 100 goes to
// position 50; for the others a value of 200 with maximum 255 goes to 55. The range must be set
// before, since the position is computed from it.
void CCameraPane::SetSliderPosition(int id, int value) {
    CZelSliderCtrl& slider = Slider(id);
    const QSignalBlocker block(&slider);
    const int position = id == kFpsSlider ? slider.maximum() + slider.minimum() - value : slider.maximum() - value;
    slider.setValue(position);
}

// Undoes the mirroring of SetSliderPosition, so the two formulas have to change together.
int CCameraPane::SliderValue(int id) const {
    CZelSliderCtrl& slider = Slider(id);
    return id == kFpsSlider ? slider.maximum() + slider.minimum() - slider.value() : slider.maximum() - slider.value();
}

void CCameraPane::UpdateQuickControls() {
    cLockScope devices(mCore.DeviceListLock());
    const Selection selection = CollectSelection();
    mNothingSelected = selection.Empty();
    // mImageIndex is left alone here, so paintEvent draws the previous picture with the ghost
    // image over it.
    if (selection.Empty()) {
        mCameraLabel->SetText(QString());
        for (CZelSliderCtrl* slider : mSliders) slider->setEnabled(false);
        update();
        return;
    }
    CCameraReportRecord* R = CurrentRecord();
    if (!R) return;
    mImageIndex = ModelImageIndex(nullptr);
    const bool pictureChanged = mImageIndex != mLastImageIndex;
    QString label = R->current.fullName;
    if (selection.cameras.size() > 1) label += QStringLiteral(",...");
    mCameraLabel->SetText(label);

    // Revision 12 moves in steps of 25 frames per second, the others in steps of 1.
    Slider(kFpsSlider).setSingleStep(R->current.revision == 12 ? 25 : 1);
    for (CZelSliderCtrl* slider : mSliders) {
        // Everything is enabled first and the exceptions are taken out below, so nothing locked
        // for the previous selection stays locked.
        slider->setEnabled(true);
        slider->setStyleSheet(QString());
    }
    auto disable = [this](int id) { Slider(id).setEnabled(false); };
    if (!IsIntensityAdjustable()) disable(kLedSlider);
    const int rev = R->current.revision;
    // A group's rate is locked while a synchronization mode is set; for a single camera the
    // revision alone decides.
    if ((R->IsGroup() && R->current.frameRateControl != 0) ||
        (!R->IsGroup() && (rev == 11 || rev == 21 || rev == 26 || rev == 30)))
        disable(kFpsSlider);
    // With automatic exposure on, the camera sets the value itself and the slider is locked.
    if (!selection.cameras.empty() && selection.cameras.front()->Device() && selection.cameras.front()->Device()->AEC())
        disable(kExpSlider);

    const CameraPresetSettings& v = R->current;
    // A maximum rate of 0 means the record has no limits yet, and the captions are hidden instead
    // of showing zeros.
    const bool hideRanges = v.maxFrameRate == 0;
    const int maxima[4] = {v.maxFrameRate, v.maxExposure, v.maxThreshold, v.maxIntensity};
    for (int i = 0; i < 4; ++i) {
        mRangeCaptions[static_cast<size_t>(i)]->setVisible(!hideRanges);
        mRangeCaptions[static_cast<size_t>(i)]->setText(hideRanges ? QString() : QString::number(maxima[i]));
    }
    // A group shows the values of the first camera of the selected rows.
    CameraPresetSettings values = v;
    // The group's own record holds zeros when its cameras differ, so the values are taken from a
    // camera. The limits below still come from the group's record.
    if (R->IsGroup()) {
        const std::vector<TrackerCamera*> cameras = CollectSelectedCameras();
        if (!cameras.empty()) {
            if (CCameraReportRecord* first = RecordOf(*cameras.front())) values = first->current;
        }
    }
    const int minima[4] = {v.minFrameRate, v.minExposure, v.minThreshold, v.minIntensity};
    const int current[4] = {values.frameRate, values.exposure, values.threshold, values.intensity};
    for (int i = 0; i < 4; ++i) {
        CZelSliderCtrl& slider = *mSliders[static_cast<size_t>(i)];
        const QSignalBlocker block(&slider);
        // The upper end is raised to the lower one when the maximum is smaller, so the range is
        // never reversed. It has to be set before SetSliderPosition, which computes from it.
        slider.setRange(minima[i], std::max(minima[i], maxima[i]));
        SetSliderPosition(kFpsSlider + i, current[i]);
    }
    if (pictureChanged) {
        Relayout();
        mLastImageIndex = mImageIndex;
    }
    update();
}

// ---- camera groups ----

// The group table changes only while frame processing waits: the frame
// worker walks it on its own thread.
void CCameraPane::OnAddCameraGroup() {
    mCore.LockFrameProcessing();
    mCore.AddCameraGroup(nullptr);
    mCore.UnlockFrameProcessing();
    // Runs after frame processing has been released, so the worker does not wait for the rows to
    // be rebuilt.
    RebuildCameraList();
}

// Waits for the user's answer, so it must not be called while a lock is held: the frame worker
// would wait along.
int CCameraPane::MessageBox(const QString& text, unsigned type) {
    return mAsker.AskTaskDialog(TaskMessageBoxConfig(text, QString::fromLatin1(kCaption), type), this, nullptr);
}

void CCameraPane::OnRemoveCameraGroup() {
    const std::vector<CCameraReportRecord*> selected = SelectedRecords();
    if (selected.size() != 1 || !selected.front()->IsGroup()) return;
    const int index = selected.front()->current.id - CCameraReportRecord::kGroupIdBase;
    // Groups 0 and 1 are Tracking and Reference, which RebuildCameraList treats specially by their
    // index.
    if (index == 0 || index == 1) {
        MessageBox(QStringLiteral("System groups cannot be removed."), MessageBoxType::kIconWarning);
        return;
    }
    // Checked and removed under both locks, in their order: the rescan adds
    // cameras to the groups meanwhile. The warning waits until they are left.
    bool holdsCameras = false;
    {
        cFrameProcessingScope frames(mCore);
        cLockScope devices(mCore.DeviceListLock());
        SyncGroup* group = mCore.CameraGroupAt(index);
        // The group may have gone since its row was built. Returning here releases both locks.
        if (!group) return;
        holdsCameras = group->CameraCount() > 0;
        if (!holdsCameras) mCore.RemoveCameraGroup(group, false);
    }
    if (holdsCameras) {
        MessageBox(QStringLiteral("Remove all cameras from the selected group first."), MessageBoxType::kIconWarning);
        return;
    }
    RebuildCameraList();
}

void CCameraPane::OnToggleProperties() {
    QAction* toggle = mToolbar->CommandAction(kToggleProperties);
    // The splitter's state decides, not the check mark, which a click has already flipped; the
    // mark is then set to match the pane.
    if (!mSplitter->SecondPaneHidden()) {
        mSplitter->HideSecondPane();
        toggle->setChecked(false);
    } else {
        mSplitter->ShowSecondPane();
        toggle->setChecked(true);
    }
}

// ---- tool tips ----

QString FormatMarkupTooltip(const QString& title, const QString& text, const QString& footer) {
    // Camera messages are plain text. Escaping turns a "<" into "&lt;", so it is shown and not
    // read as a tag.
    const QString safeTitle = title.toHtmlEscaped();
    // Without a text the tool tip is the title alone, and a footer is left out as well.
    if (text.isEmpty()) return QStringLiteral("<div style='max-width:400px; padding:3px 1px'>%1</div>").arg(safeTitle);
    // Both values go into a single arg call, which fills the places in one pass, so a "%2" inside
    // the title is not replaced by the text.
    QString markup = QStringLiteral("<div style='max-width:400px'><p style='margin:3px 1px'><b>%1</b></p>"
                                    "<p style='margin:6px 30px 7px 9px'>%2</p>")
                         .arg(safeTitle, text.toHtmlEscaped());
    if (!footer.isEmpty()) {
        markup += QStringLiteral("<hr style='border:1px solid #7A7A7A'/><p style='margin-left:7px'><b>%1</b></p>")
                      .arg(footer.toHtmlEscaped());
    }
    return markup + QStringLiteral("</div>");
}
