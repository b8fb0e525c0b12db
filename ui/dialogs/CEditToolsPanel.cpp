#include "ui/dialogs/CEditToolsPanel.h"

#include "ui/dialogs/CFillGapDlg.h"
#include "ui/dialogs/CFixSwapDlg.h"
#include "ui/dialogs/CSmoothDlg.h"
#include "ui/dialogs/IsFontInstalled.h"
#include "ui/widgets/CZelTabControlPaintManager.h"

#include <QResizeEvent>
#include <QTabWidget>

CEditToolsPanel::CEditToolsPanel(cAppCore& core, QWidget* parent) : QWidget(parent) {
    if (!IsFontInstalled(GuiFontFaceName())) SetGuiFontFaceName(QStringLiteral("Arial"));
    QFont face = font();
    face.setFamily(GuiFontFaceName());
    setFont(face);

    mTabs = new QTabWidget(this);
    mTabs->setObjectName(QStringLiteral("editToolsTabs"));
    mTabs->resize(400, 200);
    mPaintManager = std::make_unique<CZelTabControlPaintManager>();
    mPaintManager->Attach(*mTabs);

    // Inserted as the original did: "Smooth" at 2 lands at the end, then
    // "Swap Fix" at 1, so the tabs read Gap Fill, Swap Fix, Smooth.
    mGapFill = new CFillGapDlg(core, mTabs);
    mTabs->insertTab(0, mGapFill, QStringLiteral("Gap Fill"));
    mSmooth = new CSmoothDlg(core, mTabs);
    mTabs->insertTab(2, mSmooth, QStringLiteral("Smooth"));
    mSwapFix = new CFixSwapDlg(core, mTabs);
    mTabs->insertTab(1, mSwapFix, QStringLiteral("Swap Fix"));
    mTabs->setCurrentIndex(0);
}

CEditToolsPanel::~CEditToolsPanel() {
    // The pages go before the paint manager that draws their tabs.
    delete mTabs;
    mTabs = nullptr;
}

void CEditToolsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mTabs) mTabs->setGeometry(rect());
}
