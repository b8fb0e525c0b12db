// Every text of the panes is readable at their default sizes in a 1920 x 1080
// window: no button, check box, radio button or one-line label is narrower
// than its text, in each workflow layout and with each pane shown. A program
// of its own: it gives the window the program's panes.

#include "tests/support/TestPaths.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/dialogs/CDialogPanes.h"
#include "ui/dialogs/CExportFileDialog.h"
#include "ui/dialogs/CExportSkeletonDialog.h"
#include "ui/dialogs/CExportVideoDialog.h"
#include "ui/dialogs/CLinearTrackSettings.h"
#include "ui/dialogs/CTrefoilTrackSettings.h"
#include "ui/dialogs/TrackingSettingsCommands.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/modules/ModulePanes.h"
#include "ui/panes/CDevicePanes.h"
#include "ui/panes/CProjectPanes.h"
#include "ui/widgets/CZelStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using namespace TarvexTest;

const MainFrameTestEnvironment kEnvironment;
const bool kPanesRegistered = [] {
    CDevicePanes::Register();
    CProjectPanes::Register();
    TrackingSettingsCommands::Register();
    CDialogPanes::Register();
    RegisterModulePanes();
    return true;
}();

// A control whose text does not fit: where it is and what it says.
std::string Describe(const QWidget& widget, const QString& text, int needed) {
    QString where;
    for (const QWidget* w = &widget; w; w = w->parentWidget()) {
        if (auto* dock = qobject_cast<const QDockWidget*>(w)) {
            where = dock->windowTitle();
            break;
        }
    }
    return QStringLiteral("%1: \"%2\" (%3) is %4 wide, needs %5")
        .arg(where, text, QString::fromLatin1(widget.metaObject()->className()))
        .arg(widget.width())
        .arg(needed)
        .toStdString();
}

// The width a control needs to show its whole text.
int NeededWidth(const QWidget& widget, QString* text) {
    if (auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText || label->text().contains(QLatin1Char('<')) ||
            label->text().isEmpty() || !label->pixmap().isNull())
            return 0;
        *text = label->text();
        const QMargins m = label->contentsMargins();
        return label->fontMetrics().horizontalAdvance(label->text()) + m.left() + m.right() + 2 * label->margin();
    }
    // A button's text is drawn in its contents' rectangle, unclipped by eliding:
    // it is cut when it is wider than that rectangle.
    auto buttonNeeds = [&](const QAbstractButton& button, QStyle::SubElement contents, QStyleOptionButton& option) {
        *text = button.text();
        if (text->isEmpty()) return 0;
        option.initFrom(&button);
        option.text = button.text();
        option.rect = button.rect();
        const QRect inside = button.style()->subElementRect(contents, &option, &button);
        QString plain = button.text();
        plain.remove(QLatin1Char('&'));
        return button.fontMetrics().horizontalAdvance(plain) + (button.width() - inside.width());
    };
    QStyleOptionButton option;
    if (auto* box = qobject_cast<const QCheckBox*>(&widget)) return buttonNeeds(*box, QStyle::SE_CheckBoxContents, option);
    if (auto* radio = qobject_cast<const QRadioButton*>(&widget))
        return buttonNeeds(*radio, QStyle::SE_RadioButtonContents, option);
    if (auto* button = qobject_cast<const QPushButton*>(&widget)) {
        if (!button->icon().isNull()) return 0;
        return buttonNeeds(*button, QStyle::SE_PushButtonContents, option);
    }
    return 0;
}

std::set<std::string> CutTexts(QWidget& root) {
    std::set<std::string> cut;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->width() < 4) continue;
        QString text;
        const int needed = NeededWidth(*widget, &text);
        if (needed > widget->width()) cut.insert(Describe(*widget, text, needed));
    }
    return cut;
}

class ReadableTexts : public ::testing::Test {
protected:
    ReadableTexts() {
        CZelStyle::Install(*qApp);
        window.resize(1920, 1050);
        window.show();
        QApplication::processEvents();
    }
    TempFolder folder{"tarvex-readable"};
    WindowFixture fixture{folder.Path()};
    CMainFrame& window = *fixture.window;
};

TEST_F(ReadableTexts, NoControlOfAPaneCutsItsText) {
    std::set<std::string> cut;
    auto check = [&] {
        for (int i = 0; i < 6; ++i) QApplication::processEvents();
        const std::set<std::string> found = CutTexts(window);
        cut.insert(found.begin(), found.end());
    };
    // The workflow layouts, then each pane on its own beside the others.
    for (int layout : {42072, 42071, 42070, 42029}) {
        ASSERT_TRUE(window.Router().Route(layout));
        check();
    }
    for (int i = 0; i < window.PaneCount(); ++i) {
        QDockWidget* pane = window.PaneAt(i);
        if (!pane) continue;
        pane->show();
        pane->raise();
        check();
    }
    for (const std::string& text : cut) ADD_FAILURE() << text;
}

// The dialogs that open on their own, at the size they open with.
TEST_F(ReadableTexts, NoControlOfADialogCutsItsText) {
    cAppCore& core = window.Core();
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<CExportFileDialog>(core, MoCapCore::UID(), QStringLiteral("take.tak")));
    dialogs.push_back(std::make_unique<CExportSkeletonDialog>(core, QStringLiteral("skeletons.skl")));
    dialogs.push_back(std::make_unique<CExportVideoDialog>(QStringLiteral("take.avi")));
    dialogs.push_back(std::make_unique<CLinearTrackSettings>(core));
    dialogs.push_back(std::make_unique<CProjectionTrackSettings>(core));
    dialogs.push_back(std::make_unique<CTrefoilTrackSettings>(core));
    for (auto& dialog : dialogs) {
        dialog->show();
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        for (const std::string& text : CutTexts(*dialog))
            ADD_FAILURE() << dialog->metaObject()->className() << ": " << text;
        dialog->hide();
    }
}

}  // namespace
