/*
 * Builds a small window of four stacked labels and fills them from the module's display state. The
 * constructor creates the labels hidden, with captions set by RetranslateUi, and Refresh decides
 * on each call which of them show.
 */
#include "ui/modules/cQTAccuracyWandGui.h"

#include "modules/accuracy/cModuleAccuracyWand.h"
#include "ui/modules/ModulePaneHost.h"

#include <QEvent>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

void cQTAccuracyWandGui::Register() {
    cModuleAccuracyWand::PaneFactory::Set([](cModuleAccuracyWand& module, void* parent) {
        auto* window = new cQTAccuracyWandGui(module);
        // The pane becomes the window's parent, so deleting the pane deletes the window as well.
        auto* pane = new CModulePaneHost(window, QStringLiteral("cAccuracyWandDialog"), static_cast<QWidget*>(parent));
        return std::unique_ptr<cModulePaneView>(std::make_unique<CModulePaneView>(pane, [window] { window->Refresh(); }));
    });
}

cQTAccuracyWandGui::cQTAccuracyWandGui(cModuleAccuracyWand& module, QWidget* parent)
    : QMainWindow(parent), mModule(module) {
    setObjectName(QStringLiteral("cQTAccuracyWandGui"));
    resize(360, 608);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->addItem(new QSpacerItem(20, 155, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Creates a label and appends it to the layout, so the order of the calls below is the order
    // on screen.
    auto label = [&](const char* name) {
        auto* l = new QLabel(central);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8));
        layout->addWidget(l);
        return l;
    };
    mLengthCaption = label("label");
    mLength = label("labelWandLength");
    mErrorCaption = label("label_3");
    mError = label("labelWandError");
    layout->addItem(new QSpacerItem(20, 155, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setCentralWidget(central);
    RetranslateUi();
    // Nothing shows until the first Refresh has a display state to put in the labels.
    for (QLabel* l : {mLengthCaption, mLength, mErrorCaption, mError}) l->hide();
}

void cQTAccuracyWandGui::RetranslateUi() {
    setWindowTitle(tr("cQTAccuracyWandGui"));
    mLengthCaption->setText(
        tr("<html><head/><body><p align=\"center\"><span style=\" font-size:12pt;\">Wand Length</span></p></body></html>"));
    mErrorCaption->setText(
        tr("<html><head/><body><p><span style=\" font-size:8pt;\"><br/></span></p><p><span style=\" font-size:12pt;\"><br/>"
           "</span></p><p align=\"center\"><span style=\" font-size:12pt;\">Wand Error</span></p></body></html>"));
}

void cQTAccuracyWandGui::changeEvent(QEvent* event) {
    // Only the title and the two captions are translated here; the value labels get their text
    // from Refresh.
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    QMainWindow::changeEvent(event);
}

// The length label stays visible in both states, because lengthHtml also carries the text shown
// while the wand is not tracked. The captions and the error label follow the tracked flag. With
// tracked false, mLength stands alone and mError keeps its earlier text, hidden.
void cQTAccuracyWandGui::Refresh() {
    const cModuleAccuracyWand::Display display = mModule.CurrentDisplay();
    mLength->setText(QString::fromStdString(display.lengthHtml));
    mLength->show();
    mLengthCaption->setVisible(display.tracked);
    mErrorCaption->setVisible(display.tracked);
    mError->setVisible(display.tracked);
    if (display.tracked) mError->setText(QString::fromStdString(display.errorHtml));
}
