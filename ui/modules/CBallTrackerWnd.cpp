/*
 * Builds the ball tracker's pane and links it to the module in both directions. Register hands the
 * module a factory; the module gets a CBallTrackerView, whose notifications are queued to the
 * window's thread, where the window pulls finders and results from the module. Edits go the other
 * way: the grid reports a changed item and ApplyItem writes it into the selected finder, and into
 * the camera finders too when the default finder is selected. mSelected decides both what the grid
 * shows and where edits go, so each change of it is followed by a refill of the grid.
 */
#include "ui/modules/CBallTrackerWnd.h"

#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridPaintManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QResizeEvent>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using BallTracker::BallFinder;
using BallTracker::BallFinderSettingInfo;
using BallTracker::BallFinderSettings;

// Check rows become check boxes; the others are number rows that differ in their display format.
enum class Shown { Check, Integer, OneDecimal, TwoDecimals };

struct GridRow {
    // Both the label in the grid and the key for FindBallFinderSetting; a caption the lookup does
    // not find gets no row.
    const char* caption;
    Shown shown;
    int sliderMaximum = 0;  // a slider from 0 to this keeps the value in range (0: none)
};

struct GridCategory {
    const char* caption;
    std::vector<GridRow> rows;
};

// Built on the first call and shared by FillSettingsGrid, which makes the rows, and ApplyItem,
// which takes the slider limits from it. A row shown as Check must name a setting with an
// intField, because the grid reads that field without testing it.
const std::vector<GridCategory>& GridLayout() {
    static const std::vector<GridCategory> layout = {
        {"Settings",
         {{"Enabled", Shown::Check}, {"Enable Circle Finder", Shown::Check}, {"ROILeft", Shown::Integer, 640},
          {"ROITop", Shown::Integer, 480}, {"ROIWidth", Shown::Integer, 640}, {"ROIHeight", Shown::Integer, 480}}},
        {"Image Pre-Filter",
         {{"Noise Reducer", Shown::Check}, {"Noise Reducer Weight", Shown::Integer}, {"Auto Gain", Shown::Check},
          {"Custom Filter", Shown::Check}, {"Custom Operation", Shown::Integer}, {"Custom Setting", Shown::Integer}}},
        {"Contour Finder",
         {{"Detector Mode", Shown::Integer}, {"Param1", Shown::OneDecimal}, {"Param2", Shown::OneDecimal},
          {"Param3", Shown::OneDecimal}, {"Min Contour Area", Shown::OneDecimal},
          {"Max Contour Area", Shown::OneDecimal}, {"Contour Center Distance Minimum", Shown::OneDecimal},
          {"Enable Subpixel", Shown::Check}, {"Gradient Filter", Shown::Check}}},
        {"Circle Fitter",
         {{"Use RANSAC", Shown::Check}, {"Ransac Iterations", Shown::Integer},
          {"Ransac Inlier Threshold (pixels)", Shown::TwoDecimals}, {"Ransac Consensus Threshold", Shown::TwoDecimals},
          {"Min Circle Radius", Shown::OneDecimal}, {"Max Circle Radius", Shown::OneDecimal},
          {"Circle RMS Threshold", Shown::OneDecimal}, {"Top-Half Points Only", Shown::Check}}},
        {"Display Output", {{"Draw Contours", Shown::Check}, {"Draw Ellipses", Shown::Check}, {"Log Outputs", Shown::Check}}},
    };
    return layout;
}

// Copies the setting of info from `from` into `to`.
void CopySetting(const BallFinderSettingInfo& info, const BallFinderSettings& from, BallFinderSettings& to) {
    // Only the field this setting uses is written, so the rest of `to` keeps its values.
    if (info.intField != nullptr) to.*(info.intField) = from.*(info.intField);
    if (info.doubleField != nullptr) to.*(info.doubleField) = from.*(info.doubleField);
}

}  // namespace

// What the module holds of its window: it outlives neither the module nor the
// window, and posts everything the frame thread tells it to the window's
// thread.
class CBallTrackerView : public cBallTrackerView {
public:
    explicit CBallTrackerView(CBallTrackerWnd* window) : mWindow(window) {}
    ~CBallTrackerView() override {
        // The Qt parent may have deleted the window first; the QPointer is then null.
        if (mWindow) delete mWindow.data();
    }
    bool IsVisible() const override { return mShown != nullptr && mShown->load(); }
    void RefreshResults() override {
        // One pending refresh at a time: the window reads the latest table.
        if (mResultsPending.exchange(true)) return;
        Post([this](CBallTrackerWnd& window) {
            // Cleared before the table is read: a result that arrives during the read then queues
            // another refresh instead of being lost.
            mResultsPending = false;
            window.RefreshResults();
        });
    }
    void RefreshCameraList() override {
        Post([](CBallTrackerWnd& window) { window.RefreshCameraList(); });
    }
    void ShowFailure(const std::string& message) override {
        // The message is captured by value, since the caller's string may be gone when the queued
        // work runs.
        Post([message](CBallTrackerWnd& window) {
            // Shown without blocking the user-interface thread.
            auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("BallTracker"),
                                        QString::fromStdString(message), QMessageBox::Ok, &window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
        });
    }
    void* NativeWindow() override { return mWindow.data(); }
    void SetShownFlag(const std::atomic<bool>* shown) { mShown = shown; }

private:
    // Runs the work later on the window's thread and returns at once. The lambda tests its own
    // QPointer when it runs, so work for a window deleted in the meantime is skipped.
    template <class Work>
    void Post(Work work) {
        QObject* receiver = mReceiver;
        if (receiver == nullptr) return;
        QPointer<CBallTrackerWnd> window = mWindow;
        QMetaObject::invokeMethod(
            receiver,
            [window, work = std::move(work)]() mutable {
                if (window) work(*window);
            },
            Qt::QueuedConnection);
    }

    // Must stay declared before mReceiver, whose initialiser reads it.
    QPointer<CBallTrackerWnd> mWindow;
    // The window itself receives the posted work; read from the frame thread,
    // set once on construction.
    QObject* mReceiver = mWindow.data();
    // Points to the window's own atomic, so visibility can be asked without touching a widget.
    const std::atomic<bool>* mShown = nullptr;
    std::atomic<bool> mResultsPending{false};
};

void CBallTrackerWnd::Register() {
    // Ownership of the view passes to the module, and the view in turn deletes the window. The
    // parent must really be a QWidget pointer, since the cast from void* is unchecked.
    cModuleBallTracker::SetWindowFactory([](cModuleBallTracker& module, void* parent) {
        auto* window = new CBallTrackerWnd(module, static_cast<QWidget*>(parent));
        auto view = std::make_unique<CBallTrackerView>(window);
        view->SetShownFlag(&window->mShown);
        return std::unique_ptr<cBallTrackerView>(std::move(view));
    });
}

CBallTrackerWnd::CBallTrackerWnd(cModuleBallTracker& module, QWidget* parent) : QWidget(parent), mModule(module) {
    setGeometry(100, 100, 400, 400);
    QFont labelFont(QStringLiteral("Segoe UI"));
    labelFont.setPixelSize(12);
    labelFont.setWeight(QFont::ExtraBold);
    QFont listFont(QStringLiteral("Segoe UI"));
    listFont.setPixelSize(11);

    mSettingsLabel = new QLabel(QStringLiteral(" Tracker Settings"), this);
    mSettingsLabel->setObjectName(QStringLiteral("InputsLab"));
    mSettingsLabel->setFrameShape(QFrame::Box);
    mSettingsLabel->setFont(labelFont);
    mRawTracking = new QCheckBox(QStringLiteral("Enable Raw Tracking"), this);
    // clicked and activated come from user actions, not from setChecked or setCurrentIndex, so a
    // refill by code is not taken for a choice.
    connect(mRawTracking, &QCheckBox::clicked, this, [this] { OnRawTrackingClicked(); });
    mCameras = new QComboBox(this);
    mCameras->setMaxVisibleItems(4);
    connect(mCameras, &QComboBox::activated, this, [this](int index) { OnCameraSelChange(index); });
    mGrid = new CZelPropertyGrid(this);
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this, [this](CZelPropertyGridItem* item) { ApplyItem(item); });
    mResultsLabel = new QLabel(QStringLiteral("Output"), this);
    mResultsLabel->setObjectName(QStringLiteral("OutputLab"));
    mResultsLabel->setFrameShape(QFrame::Box);
    mResultsLabel->setFont(labelFont);
    mResults = new QTreeWidget(this);
    mResults->setRootIsDecorated(false);
    mResults->setColumnCount(2);
    mResults->setHeaderLabels({QStringLiteral("Camera"), QStringLiteral("Circles")});
    mResults->setColumnWidth(0, 60);
    mResults->setColumnWidth(1, 200);
    mResults->setFont(listFont);
    mResults->setFrameShape(QFrame::Box);
    // No finder is selected and the window is still hidden, so grid and list stay empty here;
    // showEvent fills them.
    FillSettingsGrid();
    RefreshCameraList();
}

CBallTrackerWnd::~CBallTrackerWnd() = default;

// Stacks the children at fixed heights, so the result list ends at 670 whatever the pane's height;
// only the widths follow. The two result columns together fill the list: at cx = 400 it is 393
// wide, which is 55 + 338.
void CBallTrackerWnd::resizeEvent(QResizeEvent* event) {
    const int cx = event->size().width();
    mSettingsLabel->setGeometry(1, 5, cx - 2, 20);
    mRawTracking->setGeometry(1, 30, cx - 2, 20);
    mCameras->setGeometry(6, 55, cx - 7, 20);
    mGrid->setGeometry(6, 80, cx - 7, 350);
    mResultsLabel->setGeometry(1, 445, cx - 2, 20);
    mResults->setGeometry(6, 470, cx - 7, 200);
    mResults->setColumnWidth(0, 55);
    mResults->setColumnWidth(1, cx - 62);
    QWidget::resizeEvent(event);
}

void CBallTrackerWnd::showEvent(QShowEvent* event) {
    mShown = true;
    QWidget::showEvent(event);
    // The list is filled only while shown: fill it when the pane appears.
    RefreshCameraList();
}

void CBallTrackerWnd::hideEvent(QHideEvent* event) {
    mShown = false;
    QWidget::hideEvent(event);
}

void CBallTrackerWnd::RefreshCameraList() {
    // A refresh for a hidden pane is dropped, as showEvent runs it again.
    if (!mGrid->isVisible()) return;
    // A row position, not a camera serial; -1 while the list is still empty.
    const int remembered = mCameras->currentIndex();
    mCameras->clear();
    for (BallFinder* finder : mModule.Finders())
        mCameras->addItem(QStringLiteral("Camera %1").arg(finder->CameraSerial()), finder->CameraSerial());
    mCameras->addItem(QStringLiteral("ALL"), BallTracker::kDefaultFinderSerial);
    // A sorted list, as the user finds it.
    mCameras->model()->sort(0);
    mCameras->setCurrentIndex(remembered);
    // On the first fill the remembered position is -1, so nothing is current and row 0 is used:
    // after the text sort that is "ALL", ahead of "Camera ...". A position past the end, such as 4
    // in a list of 3, falls back the same way.
    const int index = mCameras->currentIndex() >= 0 ? mCameras->currentIndex() : 0;
    const int serial = mCameras->itemData(index).toInt();
    BallFinder* finder = mModule.FinderForCamera(serial, false);
    // Selected by hand, because setCurrentIndex does not emit activated. If the serial has no
    // finder, the earlier selection and its grid stay.
    if (finder != nullptr) {
        mSelected = finder;
        FillSettingsGrid();
    }
}

void CBallTrackerWnd::OnCameraSelChange(int index) {
    if (index < 0) return;
    // Unlike in RefreshCameraList, a null result is taken over here and empties the grid.
    mSelected = mModule.FinderForCamera(mCameras->itemData(index).toInt(), false);
    FillSettingsGrid();
}

void CBallTrackerWnd::FillSettingsGrid() {
    // Comes before the null test, so that no selected finder means an empty grid rather than old
    // rows.
    mGrid->RemoveAll();
    if (mSelected == nullptr) return;
    // A copy, so all rows show the same state of the settings.
    const BallFinderSettings settings = mSelected->Settings();
    CZelPropertyGridItem* first = nullptr;
    for (const GridCategory& category : GridLayout()) {
        CZelPropertyGridItem* parent = mGrid->AddCategory(QString::fromUtf8(category.caption));
        if (first == nullptr) first = parent;
        for (const GridRow& row : category.rows) {
            const BallFinderSettingInfo* info = BallTracker::FindBallFinderSetting(row.caption);
            if (info == nullptr) continue;
            if (row.shown == Shown::Check) {
                CZelPropertyGridItem* item = mGrid->AddItem(CZelPropertyGridItem::Kind::Check,
                                                            QString::fromUtf8(row.caption), parent);
                item->SetChecked(settings.*(info->intField) != 0);
                continue;
            }
            CZelPropertyGridItem* item =
                mGrid->AddItem(CZelPropertyGridItem::Kind::Number, QString::fromUtf8(row.caption), parent);
            // The format sets the decimals shown: 0.856 reads 1 as Integer, 0.9 as OneDecimal and
            // 0.86 as TwoDecimals.
            item->SetNumberFormat(row.shown == Shown::Integer      ? QStringLiteral("%.0f")
                                  : row.shown == Shown::OneDecimal ? QStringLiteral("%3.1f")
                                                                   : QStringLiteral("%3.2f"));
            item->SetNumber(info->intField != nullptr ? settings.*(info->intField) : settings.*(info->doubleField));
        }
        // Each category is collapsed once its rows are in; the first is opened again after the
        // loop.
        mGrid->SetItemExpanded(parent, false);
    }
    if (first != nullptr) mGrid->SetItemExpanded(first, true);
    mGrid->Refresh();
}

void CBallTrackerWnd::ApplyItem(CZelPropertyGridItem* item) {
    if (item == nullptr || mSelected == nullptr) return;
    const std::string caption = item->Caption().toStdString();
    const BallFinderSettingInfo* info = BallTracker::FindBallFinderSetting(caption.c_str());
    if (info == nullptr) return;
    // Slider rows are rounded and then limited: 700.4 for "ROILeft" becomes 700 and then 640, and
    // -3 becomes 0. The result goes back into the item, so the grid shows the value that is stored
    // below.
    for (const GridCategory& category : GridLayout())
        for (const GridRow& row : category.rows)
            if (row.sliderMaximum > 0 && caption == row.caption)
                item->SetNumber(std::clamp(std::round(item->Number()), 0.0, static_cast<double>(row.sliderMaximum)));
    // A check is stored as 1 or 0. Other integer fields drop the fraction, so 7.9 is stored as 7,
    // while double fields take the number unchanged.
    mSelected->EditSettings([&](BallFinderSettings& s) {
        if (info->intField != nullptr)
            s.*(info->intField) = item->GetKind() == CZelPropertyGridItem::Kind::Check ? (item->Checked() ? 1 : 0)
                                                                                       : static_cast<int>(item->Number());
        else
            s.*(info->doubleField) = item->Number();
    });
    // An edit to one camera's finder, or of a perFinder setting, ends here; the rest spreads an
    // edit of the default finder.
    if (mSelected != &mModule.DefaultFinder() || info->perFinder) return;
    // Read back after the edit. Only the edited setting is then copied, so the cameras keep their
    // differences in all others.
    const BallFinderSettings all = mSelected->Settings();
    for (BallFinder* finder : mModule.Finders())
        finder->EditSettings([&](BallFinderSettings& s) { CopySetting(*info, all, s); });
}

void CBallTrackerWnd::OnRawTrackingClicked() {
    // The click has flipped the check.
    const bool checked = mRawTracking->isChecked();
    if (checked) RefreshCameraList();
    mModule.SetRawTracking(checked);
    mModule.StartRun(10);
}

void CBallTrackerWnd::RefreshResults() {
    double average = 0.0;
    std::vector<BallTrackerResult> records;
    // Only copying happens inside the callback; the widgets are rebuilt from the copies after
    // ReadResults has returned.
    mModule.ReadResults([&](const BallTrackerResultTable& table) {
        average = table.averageProcessingTime_ms;
        records.assign(table.records, table.records + table.count);
    });
    mResultsLabel->setText(QString::asprintf(" Tracker Results (Process Time: %3.2f ms)", average));
    if (!records.empty()) {
        // Any circle restarts the count of empty refreshes.
        mNoCircleRefreshes = 0;
        mResults->clear();
        for (const BallTrackerResult& r : records) {
            auto* row = new QTreeWidgetItem(mResults);
            row->setText(0, QString::asprintf("%3.0f", r.cameraSerial));
            row->setText(1, QString::asprintf("X:%3.2lf  Y:%3.2lf  R:%3.2lf  RMS:%3.2lf", r.x, r.y, r.radius,
                                              r.fitError));
        }
        return;
    }
    // The last circles stay listed through 100 empty refreshes in a row, so brief gaps do not
    // blank the list; the 101st replaces them with "None.".
    if (++mNoCircleRefreshes > 100) {
        mResults->clear();
        new QTreeWidgetItem(mResults, QStringList{QStringLiteral("None.")});
    }
}
