// The message box of the user interface: types to buttons, icons and result
// ids; the time stamp of default file names; the Quick Start's definitions;
// and one real modal dialog closed by a queued event.

#include "ui/widgets/TaskMessageBox.h"

#include "ui/mainframe/CTarvexApp.h"
#include "ui/widgets/CZelStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

using C = CZelTaskDialogConfig;
using Icon = C::Icon;

// One message box type and what must follow from it. The type is a sum of two choices in the
// Windows MessageBox manner: the lowest hex digit picks the buttons and the next one the icon, so
// 0x31 is 0x1 for OK and Cancel plus 0x30 for the warning.
struct TypeCase {
    const char* name;
    unsigned type;
    int buttons;
    Icon icon;
    unsigned kitValue;
    std::vector<int> ids;  // the results the dialog's buttons answer, in order
};

class MessageBoxTypes : public ::testing::TestWithParam<TypeCase> {};

// Each type is checked at two levels: first the configuration made from it, then the buttons a
// dialog really builds from that configuration. The dialog is constructed but not shown, so no
// event loop is needed.
TEST_P(MessageBoxTypes, ChooseButtonsAndIcon) {
    const C config = TaskMessageBoxConfig(QStringLiteral("Text <b>"), QStringLiteral("Caption"), GetParam().type);
    EXPECT_EQ(config.commonButtons, GetParam().buttons);
    EXPECT_EQ(config.mainIcon, GetParam().icon);
    // The icon is looked up a second time straight from the type, so the configuration and this
    // lookup cannot drift apart unnoticed.
    EXPECT_EQ(MessageBoxIconForType(GetParam().type).kitValue, GetParam().kitValue);
    EXPECT_EQ(config.windowTitle, QStringLiteral("Caption"));
    EXPECT_EQ(config.content, QStringLiteral("Text <b>"));
    EXPECT_FALSE(config.flags & C::EnableHyperlinks);  // the content is plain text
    CZelTaskDialog dialog(config);
    std::vector<int> ids;
    for (const QAbstractButton* button : dialog.CommonButtons()) ids.push_back(dialog.ButtonId(button));
    EXPECT_EQ(ids, GetParam().ids);
}

// The last three rows are the odd ones. Type 0x2 has no button set of its own here and falls back
// to a single OK. 0x51 carries both 0x10 and 0x40, and the error wins; 0x60 is 0x20 plus 0x40, and
// information wins over the question. The order in which the icon bits are tested therefore
// matters. The ids also fix the order of the buttons: 0x13 must give Yes, No, Cancel as 6, 7, 2.
INSTANTIATE_TEST_SUITE_P(
    Types, MessageBoxTypes,
    ::testing::Values(TypeCase{"Ok", 0x0, C::Ok, Icon::None, 0, {1}},
                      TypeCase{"OkCancelWarning", 0x31, C::Ok | C::Cancel, Icon::Warning, 0xFFFF, {1, 2}},
                      TypeCase{"YesNoCancelError", 0x13, C::Yes | C::No | C::Cancel, Icon::Error, 0xFFFE, {6, 7, 2}},
                      TypeCase{"YesNoQuestion", 0x24, C::Yes | C::No, Icon::Question, 0xFFFB, {6, 7}},
                      TypeCase{"RetryCancelInformation", 0x45, C::Retry | C::Cancel, Icon::Information, 0xFFFD, {4, 2}},
                      TypeCase{"AbortRetryIgnoreIsOk", 0x2, C::Ok, Icon::None, 0, {1}},
                      TypeCase{"ErrorBeforeInformation", 0x51, C::Ok | C::Cancel, Icon::Error, 0xFFFE, {1, 2}},
                      TypeCase{"InformationBeforeQuestion", 0x60, C::Ok, Icon::Information, 0xFFFD, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A local time in everyday numbers, with the month from 1 and the full year; the test turns them
// into the counting of std::tm.
struct StampCase {
    const char* name;
    int year, month, day, hour, minute;
    const char* text;
};

class TimeStamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStamps, UseATwelveHourClockAndZeros) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so March 2014 is stored as 114 and 2. The
    // fields not set here stay zero.
    local.tm_year = GetParam().year - 1900;
    local.tm_mon = GetParam().month - 1;
    local.tm_mday = GetParam().day;
    local.tm_hour = GetParam().hour;
    local.tm_min = GetParam().minute;
    EXPECT_EQ(FormatTimeStamp(local), QString::fromLatin1(GetParam().text));
}

// Both twelves are covered: hour 0 is written 12 with am, and hour 12 stays 12 with pm, while 13
// becomes 1. Month, day and minute are padded to two digits but the hour is not, as in "9.07am".
INSTANTIATE_TEST_SUITE_P(Times, TimeStamps,
                         ::testing::Values(StampCase{"Morning", 2014, 3, 5, 9, 7, "2014-03-05 9.07am"},
                                           StampCase{"AfterMidnight", 2014, 3, 5, 0, 5, "2014-03-05 12.05am"},
                                           StampCase{"Noon", 2020, 12, 31, 12, 30, "2020-12-31 12.30pm"},
                                           StampCase{"Evening", 2021, 1, 1, 23, 59, "2021-01-01 11.59pm"},
                                           StampCase{"One", 2021, 10, 10, 13, 0, "2021-10-10 1.00pm"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Quick Start's definitions read from the program's own resource.
TEST(QuickStart, DefinitionsHaveTheirTitlesLinksAndCheckBox) {
    struct Expected {
        bool cameraBar;
        const char* title;
        // The ids of the command links from top to bottom. The camera bar's version leaves out 12
        // and 14 and adds 16.
        std::vector<int> links;
    };
    for (const Expected& expected : {Expected{false, "Quick Start", {11, 12, 13, 14, 15}},
                                     Expected{true, "Rodel Quick Start", {11, 13, 15, 16}}}) {
        // File and configuration are made anew in each pass, so the second definition is read from
        // the start of the resource and inherits nothing from the first.
        QFile file(QString::fromLatin1(kTaskDialogResource));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        C config;
        QString error;
        ASSERT_TRUE(CZelTaskDialog::ReadDefinition(file, QuickStartDefinitionName(expected.cameraBar), &config, &error))
            << error.toStdString();
        EXPECT_EQ(config.windowTitle, QString::fromLatin1(expected.title));
        EXPECT_EQ(config.mainInstruction, QStringLiteral("Choose a Starting Task"));
        EXPECT_EQ(config.verificationText, QStringLiteral("Show on Startup"));
        EXPECT_TRUE(config.flags & C::VerificationChecked);
        EXPECT_TRUE(config.flags & C::UseCommandLinks);
        EXPECT_EQ(config.defaultButton, 11);
        std::vector<int> links;
        for (const C::Button& button : config.buttons) links.push_back(button.id);
        EXPECT_EQ(links, expected.links);
        EXPECT_TRUE(config.buttons[0].text.startsWith(QStringLiteral("Open Existing Project\n")));
        // A picture of it for a person to look at.
        CZelStyle::Install(*qApp);
        // The dialog is not shown, so it is given its natural size by hand before it is drawn into
        // the picture.
        CZelTaskDialog dialog(config);
        dialog.adjustSize();
        QDir().mkpath(TarvexTest::TestOutputDir());
        EXPECT_TRUE(dialog.grab().save(QDir(TarvexTest::TestOutputDir())
                                           .filePath(QStringLiteral("%1.png").arg(QuickStartDefinitionName(expected.cameraBar)))));
    }
}

// A real modal dialog, closed by a queued click on its "No" button.
TEST(ModalAsker, RunsTheDialogAndAnswersTheButtonPressed) {
    CZelStyle::Install(*qApp);
    QString shown;
    // Queued before the dialog opens, because AskTaskDialog blocks until there is an answer. The
    // timer fires inside the dialog's own event loop; the captured locals are still alive then,
    // since this function is waiting in that call.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CZelTaskDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            const QString path = QDir(TarvexTest::TestOutputDir()).filePath(QStringLiteral("message-box.png"));
            QDir().mkpath(TarvexTest::TestOutputDir());
            dialog->grab().save(path);
            // Title and picture are taken before the click, as the click closes the dialog.
            shown = dialog->windowTitle();
            for (QAbstractButton* button : dialog->CommonButtons()) {
                if (dialog->ButtonId(button) == MessageBoxResult::kNo) button->click();
            }
        }
    });
    CModalAsker asker;
    // Starts as true so that the false expected at the end proves that the asker wrote to it.
    bool verification = true;
    // 0x23 is 0x3 for Yes, No and Cancel plus 0x20 for the question icon, so there is a No button
    // for the queued click to find.
    const int answer = asker.AskTaskDialog(
        TaskMessageBoxConfig(QStringLiteral("Save changes to project?"), QStringLiteral("Save Project"), 0x23), nullptr,
        &verification);
    EXPECT_EQ(answer, MessageBoxResult::kNo);
    EXPECT_EQ(shown, QStringLiteral("Save Project"));
    EXPECT_FALSE(verification);  // no verification box
}

}  // namespace
