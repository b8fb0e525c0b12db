/*
 * Builds the hub test's pane and moves the three settings between the module, the dialog's copy
 * and the grid. ReloadSettings pulls the module's values into mValues, and RebuildGrid turns
 * mValues into fresh rows. An edit runs the other way: OnGridValueChanged reads the rows back into
 * mValues and hands them to the module. Status text flows only from the module to the label.
 */
#include "ui/modules/cProductionToolsDialog.h"

#include "modules/production/cModuleProductionTools.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The module's handle on the dialog. The QPointer turns null when a Qt parent deletes the dialog
// first, so each call checks it, and the destructor then deletes a null pointer, which does
// nothing.
class cProductionToolsPane : public cModuleProductionTools::Pane {
public:
    explicit cProductionToolsPane(cProductionToolsDialog* dialog) : mDialog(dialog) {}
    ~cProductionToolsPane() override { delete mDialog.data(); }
    void* NativeWindow() override { return mDialog.data(); }
    bool IsVisible() const override { return mDialog && mDialog->isVisible(); }
    void Refresh() override {
        if (mDialog) mDialog->RefreshStatus();
    }
    void ReloadSettings() override {
        if (mDialog) mDialog->ReloadSettings();
    }

private:
    QPointer<cProductionToolsDialog> mDialog;
};

}  // namespace

void cProductionToolsDialog::Register() {
    cModuleProductionTools::PaneFactory::Set([](cModuleProductionTools& module, void* parent) {
        // The parent arrives as void*, so it must have been a QWidget* (or null) before the
        // conversion; another pointer type would make this cast invalid.
        auto* dialog = new cProductionToolsDialog(module, static_cast<QWidget*>(parent));
        return std::unique_ptr<cModulePaneView>(std::make_unique<cProductionToolsPane>(dialog));
    });
}

cProductionToolsDialog::cProductionToolsDialog(cModuleProductionTools& module, QWidget* parent)
    : QWidget(parent), mModule(module) {
    setObjectName(QStringLiteral("cProductionToolsDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    mStart = new QPushButton(tr("Start Test"), this);
    mStart->setObjectName(QStringLiteral("11003"));
    mStart->setDefault(true);
    buttons->addWidget(mStart);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto* box = new QGroupBox(tr("KalvHub"), this);
    box->setObjectName(QStringLiteral("11000"));
    auto* boxLayout = new QVBoxLayout(box);
    mGrid = new CZelPropertyGrid(box);
    mGrid->setObjectName(QStringLiteral("11008"));
    boxLayout->addWidget(mGrid);
    layout->addWidget(box, 1);
    mStatus = new QLabel(tr("Status: Ready"), this);
    mStatus->setObjectName(QStringLiteral("11011"));
    layout->addWidget(mStatus);
    connect(mStart, &QPushButton::clicked, this, &cProductionToolsDialog::OnStartTest);
    connect(mGrid, &CZelPropertyGrid::ValueChanged, this, &cProductionToolsDialog::OnGridValueChanged);
    ReloadSettings();
}

void cProductionToolsDialog::ReloadSettings() {
    mValues[0] = mModule.TestLength();
    mValues[1] = mModule.LowRate();
    mValues[2] = mModule.HighRate();
    RebuildGrid();
}

void cProductionToolsDialog::RebuildGrid() {
    // Keeps OnGridValueChanged from running during the rebuild, when mItems may still point to
    // rows that RemoveAll has dropped.
    const QSignalBlocker block(mGrid);
    mGrid->RemoveAll();
    CZelPropertyGridItem* category = mGrid->AddCategory(tr("KalvHub Production Test Settings"));
    const QString captions[3] = {tr("Test Length (sec)"), tr("Low Rate (fps)"), tr("High Rate (fps)")};
    for (int i = 0; i < 3; ++i) {
        mItems[i] = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, captions[i], category);
        mItems[i]->SetNumber(mValues[i]);
    }
    mGrid->SetItemExpanded(category, true);
}

void cProductionToolsDialog::RefreshStatus() {
    const QString text = QString::fromStdString(mModule.StatusText());
    if (mStatus->text() != text) mStatus->setText(text);
}

void cProductionToolsDialog::OnStartTest() {
    mModule.StartTest();
    // Shows the new status at once instead of at the next tick. The rows are then rebuilt from
    // mValues, not read again from the module.
    RefreshStatus();
    RebuildGrid();
}

void cProductionToolsDialog::OnGridValueChanged(CZelPropertyGridItem* item) {
    // Only the three setting rows count; a change reported for another item, such as the category,
    // is ignored.
    bool ours = false;
    for (int i = 0; i < 3; ++i) {
        if (mItems[i] == item) ours = true;
    }
    if (!ours) return;
    // One edit sends all three values, since SetSettings takes them together.
    for (int i = 0; i < 3; ++i) mValues[i] = mItems[i]->Number();
    mModule.SetSettings(mValues[0], mValues[1], mValues[2]);
}
