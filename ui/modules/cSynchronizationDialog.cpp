/*
 * Shows the rows of the synchronization model in two property grids and writes the user's edits
 * back into the model. ReloadSettings reads the camera manager's record, rebuilds the model and
 * has Fill create one grid item for each row; SyncStates then copies values, visibility and
 * colours from the rows to the items. An edit travels the other way through OnGridValueChanged,
 * which lets the model react and runs SyncStates again. mRows and mItems tie items to rows and
 * must be refilled when either side is rebuilt, while mFilling keeps the dialog's own writes from
 * being taken for edits.
 */
#include "ui/modules/cSynchronizationDialog.h"

#include "app/core/cModuleInterface.h"
#include "camera/CameraManager.h"
#include "ui/modules/ModulePaneHost.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

namespace {

using Model = cSynchronizationModel;

// Monitor rows of the inputs the device does not listen on.
constexpr QColor kInactiveMonitor{140, 140, 140};

// The module's handle on the pane.
class CSynchronizationPane : public cModuleSynchronization::Pane {
public:
    explicit CSynchronizationPane(cSynchronizationDialog* dialog) : mDialog(dialog) {}
    // A Qt parent may have deleted the dialog already; the QPointer is then null and the delete
    // does nothing.
    ~CSynchronizationPane() override { delete mDialog.data(); }
    void* NativeWindow() override { return mDialog.data(); }
    bool IsVisible() const override { return mDialog && mDialog->isVisible(); }
    void Refresh() override {
        if (mDialog) mDialog->RefreshStatus();
    }
    void ReloadSettings() override {
        if (mDialog) mDialog->ReloadSettings();
    }

private:
    QPointer<cSynchronizationDialog> mDialog;
};

// Picks the printf format of a number cell: with %g a value of 2.50 reads 2.5, while integer rows
// use %d.
QString FormatNumber(const Model::Row& row) {
    return row.kind == Model::RowKind::Integer ? QStringLiteral("%d") : QStringLiteral("%g");
}

}  // namespace

void cSynchronizationDialog::Register() {
    // The parent comes as void* and is cast straight to QWidget*, so the caller must have
    // converted it from a QWidget* and not from a pointer to another base. The returned pane
    // deletes the dialog when it is destroyed.
    cModuleSynchronization::PaneFactory::Set([](cModuleSynchronization& module, void* parent) {
        auto* dialog = new cSynchronizationDialog(module, static_cast<QWidget*>(parent));
        return std::unique_ptr<cModulePaneView>(std::make_unique<CSynchronizationPane>(dialog));
    });
}

cSynchronizationDialog::cSynchronizationDialog(cModuleSynchronization& module, QWidget* parent)
    : QWidget(parent), mModule(module) {
    setObjectName(QStringLiteral("cSynchronizationDialog"));
    auto* layout = new QVBoxLayout(this);
    mControlBox = new QGroupBox(tr("Synchronization Control"), this);
    mControlBox->setObjectName(QStringLiteral("7202"));
    auto* controlRow = new QHBoxLayout(mControlBox);
    mModes = new QComboBox(mControlBox);
    mModes->setObjectName(QStringLiteral("7228"));
    mModes->addItems({tr("Default - Free Run"), tr("Custom Synchronization"), tr("3D Glasses Synchronization")});
    mApply = new QPushButton(tr("Apply"), mControlBox);
    mApply->setObjectName(QStringLiteral("7219"));
    controlRow->addWidget(mModes, 1);
    controlRow->addWidget(mApply);
    layout->addWidget(mControlBox);

    auto* details = new QGroupBox(tr("Details"), this);
    details->setObjectName(QStringLiteral("7205"));
    auto* detailsLayout = new QVBoxLayout(details);
    mNote = new QLabel(tr("Set Frame Rate in Camera Properties."), details);
    mNote->setObjectName(QStringLiteral("7217"));
    mNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mNote->setWordWrap(true);
    mNote->setContentsMargins(0, 10, 0, 0);
    mGlassesGrid = new CZelPropertyGrid(details);
    mGlassesGrid->setObjectName(QStringLiteral("7218"));
    mCustomGrid = new CZelPropertyGrid(details);
    mCustomGrid->setObjectName(QStringLiteral("7221"));
    detailsLayout->addWidget(mNote, 1);
    detailsLayout->addWidget(mGlassesGrid, 1);
    detailsLayout->addWidget(mCustomGrid, 1);
    mSnapshot = new QPushButton(tr("Take Snapshot"), details);
    mSnapshot->setObjectName(QStringLiteral("7233"));
    detailsLayout->addWidget(mSnapshot);
    layout->addWidget(details, 1);

    mGlassesGrid->hide();
    mCustomGrid->hide();
    mSnapshot->hide();
    SetModified(false);

    connect(mApply, &QPushButton::clicked, this, &cSynchronizationDialog::OnApply);
    connect(mSnapshot, &QPushButton::clicked, this, &cSynchronizationDialog::OnTakeSnapshot);
    // activated is emitted for the user's choice only, so setCurrentIndex in ReloadSettings does
    // not run OnModeChanged and mark the settings as modified.
    connect(mModes, &QComboBox::activated, this, &cSynchronizationDialog::OnModeChanged);
    connect(mCustomGrid, &CZelPropertyGrid::ValueChanged, this, &cSynchronizationDialog::OnGridValueChanged);
    connect(mGlassesGrid, &CZelPropertyGrid::ValueChanged, this, &cSynchronizationDialog::OnGridValueChanged);
    ReloadSettings();
}

// The Apply button is enabled exactly while there are unapplied changes; going through this method
// keeps the two in step.
void cSynchronizationDialog::SetModified(bool modified) {
    mModified = modified;
    mApply->setEnabled(modified);
}

void cSynchronizationDialog::ReloadSettings() {
    CameraLibrary::CameraManager* manager = CameraLibrary::CameraManager::Instance();
    CameraLibrary::SyncSettings record;
    manager->GetSyncSettings(&record);
    // A mode the list has no entry for, such as 3 or -1, falls back to 0.
    const int mode = record.Mode >= 0 && record.Mode < mModes->count() ? record.Mode : 0;
    mModes->setCurrentIndex(mode);
    // The rows are about to be replaced: no item may keep pointing at them.
    mCustomGrid->RemoveAll();
    mGlassesGrid->RemoveAll();
    mRows.clear();
    mItems.clear();
    mModule.Model().Rebuild(manager->GetSyncStatus(), record, cModuleInterface::Instance()->IsSuperUser());
    // Fill only creates the items. Their values come from SyncStates, which ShowPanelForMode runs,
    // so it has to follow both calls.
    Fill(true);
    Fill(false);
    ShowPanelForMode(mode);
    SetModified(false);
}

// Rebuilds one grid and its entries in the two maps, leaving those of the other grid alone. The
// maps keep plain pointers to rows inside the model, so they hold only until the model's rows are
// rebuilt.
void cSynchronizationDialog::Fill(bool custom) {
    CZelPropertyGrid* grid = custom ? mCustomGrid : mGlassesGrid;
    Model::Grid& rows = custom ? mModule.Model().Custom() : mModule.Model().Glasses();
    mFilling = true;
    grid->setUpdatesEnabled(false);
    grid->RemoveAll();
    // Entries of the other grid are stepped over; for the rest erase returns the next position.
    // The old item pointers serve only as map keys here, because RemoveAll has already dropped the
    // items.
    for (auto it = mItems.begin(); it != mItems.end();) {
        if (std::get<0>(it->first) != custom) {
            ++it;
            continue;
        }
        mRows.erase(it->second);
        it = mItems.erase(it);
    }
    // A std::function because the lambda calls itself for sub-categories. A null parent puts the
    // category at the top level.
    std::function<void(Model::Category&, CZelPropertyGridItem*)> add = [&](Model::Category& category,
                                                                           CZelPropertyGridItem* parent) {
        CZelPropertyGridItem* node = grid->AddCategory(QString::fromStdString(category.caption), parent);
        for (Model::Row& row : category.rows) {
            CZelPropertyGridItem* item = nullptr;
            const QString name = QString::fromStdString(row.name);
            switch (row.kind) {
                case Model::RowKind::List:
                    item = grid->AddItem(CZelPropertyGridItem::Kind::Choice, name, node);
                    for (const Model::Option& option : row.options)
                        item->AddChoice(QString::fromStdString(option.label), option.value);
                    break;
                case Model::RowKind::Number:
                case Model::RowKind::Integer:
                    item = grid->AddItem(CZelPropertyGridItem::Kind::Number, name, node);
                    item->SetNumberFormat(FormatNumber(row));
                    break;
                case Model::RowKind::Monitor:
                    item = grid->AddItem(CZelPropertyGridItem::Kind::Text, name, node);
                    // The text of a monitor row is measured, so the user must not edit it.
                    item->SetReadOnly(true);
                    break;
            }
            mRows[item] = &row;
            mItems[{custom, category.caption, row.name}] = item;
        }
        for (Model::Category& sub : category.subCategories) add(sub, node);
        grid->SetItemExpanded(node, true);
    };
    for (Model::Category& category : rows.categories) add(category, nullptr);
    grid->SetDividerRatio(rows.nameColumn);
    grid->setUpdatesEnabled(true);
    mFilling = false;
}

// Values, options, visibility and monitor states from the model.
void cSynchronizationDialog::SyncStates() {
    // A list whose options changed is built anew once (Fill copies the options).
    for (bool custom : {true, false}) {
        // Only the number of options and their values are compared; a label that changes alone
        // does not rebuild the grid.
        bool changed = false;
        for (const auto& [key, item] : mItems) {
            if (std::get<0>(key) != custom) continue;
            const Model::Row& row = *mRows[item];
            if (row.kind != Model::RowKind::List) continue;
            bool same = item->Choices().size() == static_cast<int>(row.options.size());
            for (int i = 0; same && i < item->Choices().size(); ++i)
                same = item->Choices()[i].value == row.options[static_cast<std::size_t>(i)].value;
            changed = changed || !same;
        }
        // Done after the loop, since Fill erases from mItems and would break the iteration over
        // it.
        if (changed) Fill(custom);
    }
    // Set only now, because Fill leaves mFilling false when it returns.
    mFilling = true;
    for (const auto& [key, item] : mItems) {
        const Model::Row& row = *mRows[item];
        CZelPropertyGrid* grid = std::get<0>(key) ? mCustomGrid : mGlassesGrid;
        switch (row.kind) {
            case Model::RowKind::List: item->SetChoiceValue(static_cast<int>(row.value)); break;
            case Model::RowKind::Number:
            case Model::RowKind::Integer: item->SetNumber(row.value); break;
            case Model::RowKind::Monitor: {
                item->SetValueText(QString::fromStdString(row.text));
                // The input the device listens on stands out; the others are grey.
                const QColor colour = row.active ? grid->PaintManager().GetColors().itemText : kInactiveMonitor;
                item->SetCaptionColor(colour);
                item->SetValueColor(colour);
                break;
            }
        }
        const QModelIndex index = grid->IndexOf(item);
        grid->setRowHidden(index.row(), index.parent(), !row.visible);
    }
    for (bool custom : {true, false}) {
        CZelPropertyGrid* grid = custom ? mCustomGrid : mGlassesGrid;
        Model::Grid& rows = custom ? mModule.Model().Custom() : mModule.Model().Glasses();
        // Row i at the top level is category i, as Fill adds the categories in the model's order.
        for (int i = 0; i < static_cast<int>(rows.categories.size()); ++i)
            grid->setRowHidden(i, QModelIndex(), !rows.categories[static_cast<std::size_t>(i)].visible);
        grid->viewport()->update();
    }
    // The button works only while the custom grid's Source row has the value 7. A missing row
    // counts as 0 and disables it.
    mSnapshot->setEnabled(static_cast<int>([&] {
                              const Model::Row* s = mModule.Model().Custom().Find("Sync Input", "Source");
                              return s ? s->value : 0.0;
                          }()) == 7);
    mFilling = false;
}

// Mode 1 shows the custom grid with the snapshot button, mode 2 the glasses grid and any other the
// note. A negative mode stands for the current entry of the mode list. The states are brought up
// to date first, so the panel appears with current values.
void cSynchronizationDialog::ShowPanelForMode(int mode) {
    if (mode < 0) mode = mModes->currentIndex();
    mModule.Model().UpdateItemStates();
    SyncStates();
    mCustomGrid->setVisible(mode == 1);
    mSnapshot->setVisible(mode == 1);
    mGlassesGrid->setVisible(mode == 2);
    mNote->setVisible(mode != 1 && mode != 2);
}

void cSynchronizationDialog::OnModeChanged(int mode) {
    ShowPanelForMode(mode);
    SetModified(true);
}

// Stores the edit in the row, lets the model adjust what depends on it and shows the result. The
// item must not be used after SyncStates, which may rebuild the grid and replace its items; the
// row belongs to the model.
void cSynchronizationDialog::OnGridValueChanged(CZelPropertyGridItem* item) {
    if (mFilling) return;
    const auto found = mRows.find(item);
    if (found == mRows.end()) return;
    Model::Row& row = *found->second;
    if (row.kind == Model::RowKind::List)
        row.value = item->ChoiceValue();
    else if (row.kind != Model::RowKind::Monitor)
        row.value = item->Number();
    const Model::Message message = mModule.Model().OnValueChanged(row);
    SetModified(true);
    SyncStates();
    // Comes last because the box runs its own event loop: ticks and edits handled meanwhile find
    // grid and model in agreement.
    if (message.Shown()) ShowMessage(message);
}

void cSynchronizationDialog::OnApply() {
    const Model::ApplyResult result = mModule.Model().Apply(mModes->currentIndex());
    if (result.message.Shown()) ShowMessage(result.message);
    // The changes stay marked as unapplied unless the model's result says otherwise, so the user
    // can press Apply again.
    if (result.clearsModified) SetModified(false);
}

void cSynchronizationDialog::OnTakeSnapshot() { CameraLibrary::CameraManager::Instance()->ReapplySyncSettings(); }

void cSynchronizationDialog::ShowMessage(const Model::Message& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(message.caption),
                    QString::fromStdString(message.text), QMessageBox::Ok, this);
    box.exec();
}

void cSynchronizationDialog::RefreshStatus() {
    if (!isVisible() || mStatusTimer.Elapsed() < 1.0) return;
    RefreshStatusNow();
}

void cSynchronizationDialog::RefreshStatusNow() {
    const char* name = CameraLibrary::CameraManager::Instance()->SyncDeviceName();
    if (mModule.DeviceNameChanged(name))
        mControlBox->setTitle(QString::fromStdString(cSynchronizationModel::DeviceCaption(name)));
    // The timer is restarted only when a grid shows. With just the note on screen it runs on, so
    // after the first second each RefreshStatus call checks the device name.
    if (!mCustomGrid->isVisible() && !mGlassesGrid->isVisible()) return;
    mStatusTimer.Restart();
    float rates[6] = {};
    bool noSignal[6] = {}, outOfRange[6] = {};
    bool paused = false, playing = false;
    const bool monitor = cModuleInterface::Instance()->SyncInputRates(rates, noSignal, outOfRange, paused, playing);
    Model& model = mModule.Model();
    if (Model::Row* row = model.Custom().Find("Sync Input", "Final Frame Rate")) {
        // The index picks from the six-entry arrays above and so has to lie in 0 to 5.
        const int k = model.SourceRateIndex();
        row->text = Model::RateText(static_cast<float>(model.FinalFrameRate(rates)), noSignal[k], outOfRange[k],
                                    monitor, paused, playing);
    }
    // The position of a name is the index of its input in the measured arrays, so the order here
    // is fixed by SyncInputRates.
    const char* const customRows[6] = {"SMPTE Time Code In", "Video Genlock In", "Lo-Z", "Hi-Z", "Isolated",
                                       "Reserved"};
    for (int i = 0; i < 6; ++i)
        if (Model::Row* row = model.Custom().Find("Input Monitor", customRows[i]))
            row->text = Model::RateText(rates[i], noSignal[i], outOfRange[i], monitor, paused, playing);
    // In the glasses grid only inputs 2 to 4 (Lo-Z, Hi-Z and Isolated) are written, with the same
    // indices as above.
    for (int i = 2; i <= 4; ++i)
        if (Model::Row* row = model.Glasses().Find("Input Monitor", customRows[i]))
            row->text = Model::RateText(rates[i], noSignal[i], outOfRange[i], monitor, paused, playing);
    // So far the texts are only in the model's rows; this carries them into the grid items.
    SyncStates();
}

CZelPropertyGridItem* cSynchronizationDialog::Item(bool custom, const std::string& category,
                                                   const std::string& name) const {
    const auto found = mItems.find({custom, category, name});
    return found == mItems.end() ? nullptr : found->second;
}

bool cSynchronizationDialog::IsShown(bool custom, const std::string& category, const std::string& name) const {
    CZelPropertyGridItem* item = Item(custom, category, name);
    // A row that was never built counts as not shown.
    if (item == nullptr) return false;
    CZelPropertyGrid* grid = custom ? mCustomGrid : mGlassesGrid;
    const QModelIndex index = grid->IndexOf(item);
    return !grid->isRowHidden(index.row(), index.parent()) && !grid->isRowHidden(index.parent().row(), QModelIndex());
}
