/*
 * Exercises a task dialog along two routes: a Config filled in by hand and passed to the
 * constructor, and XML text that ReadDefinition or FromDefinition turns into such a dialog. The
 * built dialog is then examined through its accessors, through child widgets looked up by type or
 * object name, and through events sent straight to it. XML fragments are wrapped by Dialog and
 * Definitions into a whole document and go to the parser from memory by way of Read; only the
 * FromDefinition test writes real files. Two tables drive the parameterized tests, one for button
 * order and ids, the other for definitions that must be refused.
 */
#include "ui/widgets/CZelTaskDialog.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelButtonTheme.h"
#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/CZelTaskButtonTheme.h"
#include "ui/widgets/ZelColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Config = CZelTaskDialogConfig;

class TaskDialog : public ::testing::Test {
protected:
    // Runs before the first test of each suite built on this fixture, so the style is in place
    // before a dialog is constructed. It dereferences qApp, so the application object must exist
    // by then.
    static void SetUpTestSuite() { CZelStyle::Install(*qApp); }
};

// (id, text) of each push button in its order.
std::vector<std::pair<int, QString>> PushButtons(const CZelTaskDialog& dialog) {
    // The display order is kept, so one vector comparison checks ids, texts and order together.
    std::vector<std::pair<int, QString>> buttons;
    for (const QAbstractButton* button : dialog.CommonButtons()) buttons.emplace_back(dialog.ButtonId(button), button->text());
    return buttons;
}

// One row of the button table. The name becomes part of the gtest name, so it must be unique and
// hold only letters and digits.
struct ButtonCase {
    const char* name;
    // Bits of the Config common buttons or-ed together; 0 asks for none.
    int common;
    QVector<Config::Button> custom;
    std::vector<std::pair<int, QString>> expected;
};

// Inherits the style setup from TaskDialog and adds the table row as its parameter.
class TaskDialogButtons : public TaskDialog, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(TaskDialogButtons, AppearInTheirOrderWithTheirIds) {
    Config config;
    config.commonButtons = GetParam().common;
    config.buttons = GetParam().custom;
    CZelTaskDialog dialog(config);
    EXPECT_EQ(PushButtons(dialog), GetParam().expected);
    // Without a command link flag the custom buttons must all be push buttons, so the list of
    // links stays empty.
    EXPECT_TRUE(dialog.CommandLinks().isEmpty());
}

// The flags are deliberately or-ed in another order than the buttons appear: Cancel | No | Yes
// must still show Yes, No, Cancel. OK is filled in only when neither common nor custom buttons are
// asked for, which is why 0 with no custom buttons gives id 1, while 0 with Apply and Skip gives
// just those two. 0x3F sets the six lowest bits and yields six buttons.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskDialogButtons,
    ::testing::Values(
        ButtonCase{"NoneAskedGivesOk", 0, {}, {{1, "OK"}}},
        ButtonCase{"YesNoCancel", Config::Cancel | Config::No | Config::Yes, {}, {{6, "&Yes"}, {7, "&No"}, {2, "Cancel"}}},
        ButtonCase{"RetryBeforeCancel", Config::Cancel | Config::Retry, {}, {{4, "&Retry"}, {2, "Cancel"}}},
        ButtonCase{"AllSix", 0x3F, {},
                   {{1, "OK"}, {6, "&Yes"}, {7, "&No"}, {4, "&Retry"}, {2, "Cancel"}, {8, "&Close"}}},
        ButtonCase{"CustomOnlyHasNoOk", 0, {{100, "Apply"}, {101, "Skip"}}, {{100, "Apply"}, {101, "Skip"}}},
        ButtonCase{"CommonBeforeCustom", Config::Ok, {{100, "Apply"}}, {{1, "OK"}, {100, "Apply"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskDialog, PushButtonsHaveBlackTextAndGreyWhenDisabled) {
    Config config;
    config.commonButtons = Config::Ok | Config::Cancel;
    config.buttons = {{100, QStringLiteral("A much longer custom button text")}};
    CZelTaskDialog dialog(config);
    // Two common buttons plus one custom make three. The check is fatal because last() below needs
    // a list that is not empty.
    ASSERT_EQ(dialog.CommonButtons().size(), 3);
    for (QAbstractButton* button : dialog.CommonButtons()) {
        // The theme object is a direct child of the button it serves, so the search by type does
        // not descend further.
        const auto* theme = button->findChild<CZelButtonTheme*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(theme, nullptr);
        EXPECT_EQ(theme->TextColor(*button), ZelColors::Black);
        // Disabled only after the black check, since the same theme object must answer differently
        // for the button's new state.
        button->setEnabled(false);
        EXPECT_EQ(theme->TextColor(*button), ZelColors::GrayText);
        // Disabling may change the text colour but must leave the face colour as it was.
        EXPECT_EQ(button->palette().color(QPalette::Button), ZelColors::ButtonFace);
    }
    // A custom push button is as wide as its text needs.
    QAbstractButton* custom = dialog.CommonButtons().last();
    // Strictly greater, because the width must leave some margin around the text and not merely
    // fit it.
    EXPECT_GT(custom->minimumWidth(), custom->fontMetrics().horizontalAdvance(custom->text()));
}

TEST_F(TaskDialog, DisabledPushButtonLabelIsDrawnGrey) {
    Config config;
    config.commonButtons = Config::Cancel;
    CZelTaskDialog dialog(config);
    QAbstractButton* button = dialog.CommonButtons().first();
    // Wide letters give strokes that cover whole pixels, so the darkest pixel has the pure text
    // colour and not a blend with the face.
    button->setText(QStringLiteral("WWWWWWWW"));
    button->resize(120, 30);
    // Grabs the button anew on each call and returns the lowest green value in columns 20 to 99
    // and rows 8 to 21. In a 120 by 30 button that window stays clear of the border, whose dark
    // lines would otherwise be taken for text.
    auto darkest = [&] {
        const QImage image = WidgetProbe::Grab(*button);
        int least = 255;
        for (int y = 8; y < 22; ++y) {
            for (int x = 20; x < 100; ++x) least = std::min(least, image.pixelColor(x, y).green());
        }
        return least;
    };
    // Black text has green 0. This also proves that the label lies within the scanned window
    // before the grey check relies on it.
    EXPECT_EQ(darkest(), 0);
    button->setEnabled(false);
    EXPECT_EQ(darkest(), ZelColors::GrayText.green());
}

TEST_F(TaskDialog, CommandLinksWithAndWithoutTheirGlyph) {
    Config config;
    config.flags = Config::UseCommandLinks;
    // The first line break divides the text: what comes before it becomes the link's title and
    // what follows becomes its description.
    config.buttons = {{100, QStringLiteral("Load it anyway\nCameras that are not connected are left out.")},
                      {101, QStringLiteral("Choose another file")}};
    CZelTaskDialog dialog(config);
    // Fatal, because the list is indexed below.
    ASSERT_EQ(dialog.CommandLinks().size(), 2);
    // No push buttons: command links stand in for them.
    EXPECT_TRUE(dialog.CommonButtons().isEmpty());
    auto* first = qobject_cast<QCommandLinkButton*>(dialog.CommandLinks()[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Load it anyway"));
    EXPECT_EQ(first->description(), QStringLiteral("Cameras that are not connected are left out."));
    EXPECT_FALSE(first->icon().isNull());
    // The id from the config must travel with the link, here the second entry's 101.
    EXPECT_EQ(dialog.ButtonId(dialog.CommandLinks()[1]), 101);

    // Assigned, not or-ed, so UseCommandLinks is cleared and the new flag alone must still turn
    // the buttons into links.
    config.flags = Config::UseCommandLinksNoIcon;
    CZelTaskDialog plain(config);
    ASSERT_EQ(plain.CommandLinks().size(), 2);
    EXPECT_TRUE(plain.CommandLinks()[0]->icon().isNull());
}

TEST_F(TaskDialog, CommandLinkTitlesAreLightGreyAndLightUpUnderTheMouse) {
    Config config;
    config.flags = Config::UseCommandLinks;
    config.buttons = {{100, QStringLiteral("Load it anyway")}};
    CZelTaskDialog dialog(config);
    QAbstractButton* link = dialog.CommandLinks().first();
    // Command links carry a theme class of their own, CZelTaskButtonTheme, unlike the push buttons
    // with their CZelButtonTheme.
    const auto* theme = link->findChild<CZelTaskButtonTheme*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->FocusFrame(), ZelColors::HighlightedText);
    // The colour at rest, read before the enter event so that the change and the return to it can
    // both be seen.
    EXPECT_EQ(link->palette().color(QPalette::Active, QPalette::ButtonText), ZelColors::Text);
    // Made by hand and sent straight to the link, so the result does not depend on where the real
    // mouse pointer is. sendEvent delivers at once, and the palette can be read on the next line.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->palette().color(QPalette::Active, QPalette::ButtonText), ZelColors::HighlightedText);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->palette().color(QPalette::Active, QPalette::ButtonText), ZelColors::Text);
}

TEST_F(TaskDialog, EscapeAndTheCloseBoxAnswerCancel) {
    Config config;
    // Neither button is Cancel, so the cancel answer has to come from the dialog itself and not
    // from a button that Escape would press.
    config.commonButtons = Config::Yes | Config::No;
    CZelTaskDialog dialog(config);
    dialog.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), CZelTaskDialog::IdCancel);

    // Clears the answer left by Escape; otherwise the check after close() would pass even if
    // closing set no result.
    dialog.setResult(0);
    dialog.show();
    dialog.close();
    EXPECT_EQ(dialog.result(), CZelTaskDialog::IdCancel);
}

TEST_F(TaskDialog, ModalRunReturnsThePressedButtonAndTheVerification) {
    Config config = {};
    config.commonButtons = Config::Cancel;
    // The box starts checked through the flag, and the queued call below unchecks it. The two
    // differing answers show that VerificationChecked follows the box and not the config.
    config.flags = Config::UseCommandLinks | Config::VerificationChecked;
    config.buttons = {{100, QStringLiteral("Load")}, {101, QStringLiteral("Choose")}};
    config.verificationText = QStringLiteral("Do not show this again");
    CZelTaskDialog dialog(config);
    EXPECT_TRUE(dialog.VerificationChecked());
    // Queued before the modal loop starts, run by it.
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog] {
            ASSERT_TRUE(dialog.isVisible());
            // Must come before the click, since the click ends the modal run.
            dialog.findChild<QCheckBox*>()->setChecked(false);
            // Index 1 is the entry with id 101, which DoModal has to return.
            dialog.CommandLinks()[1]->click();
        },
        Qt::QueuedConnection);
    EXPECT_EQ(dialog.DoModal(), 101);
    EXPECT_FALSE(dialog.VerificationChecked());
}

TEST_F(TaskDialog, ContentIsPlainTextUnlessHyperlinksAreEnabled) {
    Config config;
    // Holds one real link, a tag that must not take effect, a line break and a run of four blanks,
    // so that each kind of loss would show in one of the checks below.
    config.content = QStringLiteral("See <a href=\"help:wand\">the wand</a> and <b>this</b>.\nSize:    12 mm");
    CZelTaskDialog plain(config);
    const auto* content = plain.findChild<QLabel*>(QStringLiteral("content"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->textFormat(), Qt::PlainText);
    // Without the flag the markup is shown letter for letter, tags included.
    EXPECT_EQ(content->text(), config.content);

    config.flags = Config::EnableHyperlinks;
    CZelTaskDialog linked(config);
    const auto* rich = linked.findChild<QLabel*>(QStringLiteral("content"));
    EXPECT_EQ(rich->textFormat(), Qt::RichText);
    // Were the label to open links itself, the click would go to the desktop and not come out as
    // HyperlinkClicked.
    EXPECT_FALSE(rich->openExternalLinks());
    // Only the link is markup; everything else stays text.
    EXPECT_TRUE(rich->text().contains(QStringLiteral("&lt;b&gt;this&lt;/b&gt;")));
    EXPECT_TRUE(rich->text().contains(QStringLiteral("<a href=\"help:wand\">the wand</a>")));
    // What it shows keeps the line break and the run of blanks.
    QTextDocument shown;
    // Rendering the markup tests what a reader sees, whichever way the label encodes breaks and
    // blanks. toPlainText gives ordinary spaces for no-break ones, so both would compare equal.
    shown.setHtml(rich->text());
    EXPECT_EQ(shown.toPlainText().toStdString(), "See the wand and <b>this</b>.\nSize:    12 mm");
    QStringList clicked;
    QObject::connect(&linked, &CZelTaskDialog::HyperlinkClicked, [&](const QString& href) { clicked << href; });
    // Stands in for a click on the link by raising the label's own signal. The dialog must pass
    // the href on unchanged. The cast is needed because the signal is not a const member.
    emit const_cast<QLabel*>(rich)->linkActivated(QStringLiteral("help:wand"));
    EXPECT_EQ(clicked, QStringList{QStringLiteral("help:wand")});
}

// Wraps one or more TaskDialog elements in the root element. The XML declaration has to be the
// very first bytes of the document, so it is added here and not by the callers, whose raw strings
// begin with a line break.
QByteArray Definitions(const QByteArray& dialogs) {
    return "<?xml version=\"1.0\"?>\n<TaskDialogs>\n" + dialogs + "\n</TaskDialogs>\n";
}

// Parses from memory, with the buffer handed over unopened. Returns what ReadDefinition returns;
// on failure the reason is in error.
bool Read(const QByteArray& xml, const QString& name, Config* config, QString* error) {
    QBuffer buffer;
    buffer.setData(xml);
    return CZelTaskDialog::ReadDefinition(buffer, name, config, error);
}

TEST_F(TaskDialog, ReadsANamedDefinition) {
    // Another dialog comes first, so taking the first element instead of matching the name would
    // give the wrong content.
    const QByteArray xml = Definitions(R"(
      <TaskDialog Name="Other"><Content>not this one</Content></TaskDialog>
      <TaskDialog Name="LoadCALFail" Hyperlinks="true">
        <WindowTitle>Tarvex</WindowTitle>
        <MainInstruction>The calibration could not be loaded.</MainInstruction>
        <Content>It was made for other cameras.</Content>
        <MainIcon>Warning</MainIcon>
        <CommonButtons>Retry Cancel</CommonButtons>
        <Buttons Style="CommandLinksNoIcon">
          <Button Id="100">Load it anyway</Button>
          <Button Id="101">Choose another file</Button>
        </Buttons>
        <DefaultButton>101</DefaultButton>
        <Verification Checked="true">Do not ask again</Verification>
        <Footer Icon="Information">Calibrations name their cameras.</Footer>
      </TaskDialog>)");
    Config config;
    QString error;
    ASSERT_TRUE(Read(xml, QStringLiteral("LoadCALFail"), &config, &error)) << error.toStdString();
    EXPECT_EQ(config.windowTitle, QStringLiteral("Tarvex"));
    EXPECT_EQ(config.mainInstruction, QStringLiteral("The calibration could not be loaded."));
    EXPECT_EQ(config.content, QStringLiteral("It was made for other cameras."));
    EXPECT_EQ(config.mainIcon, Config::Icon::Warning);
    // The blank-separated words of CommonButtons become or-ed bits.
    EXPECT_EQ(config.commonButtons, Config::Retry | Config::Cancel);
    // The three flags come from three different elements: Hyperlinks on the dialog, Style on
    // Buttons and Checked on Verification. Each must add its bit without dropping the others.
    EXPECT_EQ(config.flags, Config::EnableHyperlinks | Config::UseCommandLinksNoIcon | Config::VerificationChecked);
    ASSERT_EQ(config.buttons.size(), 2);
    EXPECT_EQ(config.buttons[1].id, 101);
    EXPECT_EQ(config.buttons[1].text, QStringLiteral("Choose another file"));
    EXPECT_EQ(config.defaultButton, 101);
    EXPECT_EQ(config.verificationText, QStringLiteral("Do not ask again"));
    EXPECT_EQ(config.footer, QStringLiteral("Calibrations name their cameras."));
    EXPECT_EQ(config.footerIcon, Config::Icon::Information);
}

TEST_F(TaskDialog, ExpandedInformationStaysHiddenUntilItsButtonOpensIt) {
    const QByteArray xml = Definitions(R"(
      <TaskDialog Name="Spawn">
        <MainInstruction>Unable to start</MainInstruction>
        <ExpandedInformation ExpandedText="Fewer details" CollapsedText="More details">Copy the script.</ExpandedInformation>
      </TaskDialog>
      <TaskDialog Name="Plain">
        <ExpandedInformation>Look here.</ExpandedInformation>
      </TaskDialog>)");
    Config config;
    QString error;
    ASSERT_TRUE(Read(xml, QStringLiteral("Spawn"), &config, &error)) << error.toStdString();
    EXPECT_EQ(config.expandedInformation, QStringLiteral("Copy the script."));
    CZelTaskDialog dialog(config);
    // Shown before the checks because isVisible() is false for any child of a hidden window, which
    // would let the hidden check pass for nothing.
    dialog.show();
    auto* toggle = dialog.findChild<QAbstractButton*>(QStringLiteral("expandButton"));
    auto* information = dialog.findChild<QLabel*>(QStringLiteral("expandedInformation"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(information, nullptr);
    // While the information is closed the button carries CollapsedText; opening it switches to
    // ExpandedText.
    EXPECT_EQ(toggle->text(), QStringLiteral("More details"));
    EXPECT_FALSE(information->isVisible());
    toggle->click();
    EXPECT_TRUE(information->isVisible());
    EXPECT_EQ(information->text(), QStringLiteral("Copy the script."));
    EXPECT_EQ(toggle->text(), QStringLiteral("Fewer details"));
    // A second click closes it again, so the button is a true toggle.
    toggle->click();
    EXPECT_FALSE(information->isVisible());
    EXPECT_EQ(dialog.ButtonId(toggle), 0) << "the toggle answers no button id";

    Config plain;
    ASSERT_TRUE(Read(xml, QStringLiteral("Plain"), &plain, &error)) << error.toStdString();
    CZelTaskDialog second(plain);
    // With neither caption attribute given, the button falls back to a default text.
    EXPECT_EQ(second.findChild<QAbstractButton*>(QStringLiteral("expandButton"))->text(), QStringLiteral("Details"));
    Config none;
    CZelTaskDialog third(none);
    // Without expanded information the button is not created at all.
    EXPECT_EQ(third.findChild<QAbstractButton*>(QStringLiteral("expandButton")), nullptr);
}

// One row of the refusal table: a whole XML document and a piece of the message it must lead to.
// The name follows the same gtest rules as in ButtonCase.
struct BadDefinition {
    const char* name;
    QByteArray xml;
    const char* reason;  // part of the error text
};

class TaskDialogDefinitionRefused : public TaskDialog, public ::testing::WithParamInterface<BadDefinition> {};

TEST_P(TaskDialogDefinitionRefused, WithItsReason) {
    Config config;
    // A marker value: it must survive the failed read, which shows that a refused definition does
    // not overwrite this field of the caller's config.
    config.content = QStringLiteral("unchanged");
    QString error;
    EXPECT_FALSE(Read(GetParam().xml, QStringLiteral("D"), &config, &error));
    // Only a part is compared, so the message may carry more around it.
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().reason))) << error.toStdString();
    EXPECT_EQ(config.content, QStringLiteral("unchanged"));
}

// Names the dialog D, the name that the refusal test asks for. The attributes are pasted right
// after the name and so need a leading blank: " Modal=\"true\"" gives <TaskDialog Name="D"
// Modal="true">.
QByteArray Dialog(const QByteArray& body, const QByteArray& attributes = {}) {
    return Definitions("<TaskDialog Name=\"D\"" + attributes + ">" + body + "</TaskDialog>");
}

// Numbers the buttons from 100 upwards, so 17 buttons get the distinct ids 100 to 116 and the
// count is the only thing wrong with them.
QByteArray ManyButtons(int count) {
    QByteArray buttons;
    for (int i = 0; i < count; ++i) buttons += "<Button Id=\"" + QByteArray::number(100 + i) + "\">b</Button>";
    return "<Buttons>" + buttons + "</Buttons>";
}

// The length and count cases go exactly one past the class's constants, while the expected
// messages spell the limits out as 4096, 512 and 16; changing a constant means changing its
// message here. MarkupInText and Malformed look only for the word "line" and leave the rest of the
// wording open. NotFound is well formed but names its dialog E.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskDialogDefinitionRefused,
    ::testing::Values(
        BadDefinition{"UnknownElement", Dialog("<Header>x</Header>"), "unknown element \"Header\""},
        BadDefinition{"UnknownFooterIcon", Dialog("<Footer Icon=\"Skull\">x</Footer>"), "unknown icon"},
        BadDefinition{"UnknownAttribute", Dialog("", " Modal=\"true\""), "unknown attribute \"Modal\""},
        BadDefinition{"UnknownRoot", "<Dialogs/>", "unknown element \"Dialogs\""},
        BadDefinition{"UnknownButtonAttribute", Dialog("<Buttons><Button Id=\"5\" Icon=\"x\">b</Button></Buttons>"),
                      "unknown attribute \"Icon\""},
        BadDefinition{"ContentTooLong", Dialog("<Content>" + QByteArray(CZelTaskDialog::kMaxContentLength + 1, 'x') + "</Content>"),
                      "longer than 4096"},
        BadDefinition{"TitleTooLong", Dialog("<WindowTitle>" + QByteArray(CZelTaskDialog::kMaxTextLength + 1, 'x') + "</WindowTitle>"),
                      "longer than 512"},
        BadDefinition{"TooManyButtons", Dialog(ManyButtons(CZelTaskDialog::kMaxButtons + 1)), "more than 16 buttons"},
        BadDefinition{"ButtonIdNotANumber", Dialog("<Buttons><Button Id=\"x\">b</Button></Buttons>"), "no button id"},
        BadDefinition{"ButtonIdOutOfRange", Dialog("<Buttons><Button Id=\"70000\">b</Button></Buttons>"), "no button id"},
        BadDefinition{"UnknownCommonButton", Dialog("<CommonButtons>Ok Abort</CommonButtons>"), "unknown common button"},
        BadDefinition{"UnknownIcon", Dialog("<MainIcon>Skull</MainIcon>"), "unknown icon"},
        BadDefinition{"UnknownButtonStyle", Dialog("<Buttons Style=\"Tiles\"/>"), "unknown button style"},
        BadDefinition{"NotABoolean", Dialog("", " Hyperlinks=\"yes\""), "neither true nor false"},
        BadDefinition{"MarkupInText", Dialog("<Content>a <b>b</b></Content>"), "line"},
        BadDefinition{"NoName", Definitions("<TaskDialog><Content>x</Content></TaskDialog>"), "without a name"},
        BadDefinition{"Malformed", Definitions("<TaskDialog Name=\"D\"><Content>x</TaskDialog>"), "line"},
        BadDefinition{"NotFound", Definitions("<TaskDialog Name=\"E\"/>"), "no task dialog named \"D\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskDialog, DefinitionThatCannotBeReadGivesAPlainOkDialog) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("158.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Well formed XML with an element the reader does not know, so this file exists and is
    // refused.
    file.write(Dialog("<Header/>"));
    // Closing flushes the buffered bytes, which must be on disk before the dialog reads the file
    // by its path.
    file.close();
    // Two ways to fail with the same outcome: a file that is refused and one that does not exist.
    for (const QString& source : {path, folder.filePath(QStringLiteral("missing.xml"))}) {
        // FromDefinition returns a dialog even on failure; the test takes ownership of it.
        std::unique_ptr<CZelTaskDialog> dialog(CZelTaskDialog::FromDefinition(source, QStringLiteral("D")));
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->LoadError().isEmpty());
        EXPECT_EQ(PushButtons(*dialog), (std::vector<std::pair<int, QString>>{{1, "OK"}}));
        EXPECT_TRUE(dialog->Content().contains(QStringLiteral("could not be read")));
        // The caller can still put its own message in place of the fallback text, and the existing
        // label must show it.
        dialog->SetContent(QStringLiteral("The file could not be opened."));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("content"))->text(),
                  QStringLiteral("The file could not be opened."));
    }
    const QString good = folder.filePath(QStringLiteral("5001.xml"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
    goodFile.write(Dialog("<CommonButtons>Yes No</CommonButtons>"));
    goodFile.close();
    std::unique_ptr<CZelTaskDialog> dialog(CZelTaskDialog::FromDefinition(good, QStringLiteral("D")));
    // The counterpart to the loop: an empty LoadError is how a caller tells a loaded definition
    // from the fallback.
    EXPECT_TRUE(dialog->LoadError().isEmpty());
    EXPECT_EQ(PushButtons(*dialog), (std::vector<std::pair<int, QString>>{{6, "&Yes"}, {7, "&No"}}));
}

// A text that breaks its own lines (the calibration report's figures in
// columns) shows each line whole, its last figure and unit on the line; a
// paragraph without breaks still wraps, and a line longer than the dialog may
// grow wraps too.
TEST_F(TaskDialog, TextsThatBreakTheirOwnLinesKeepThemWhole) {
    // The widest line is the one with the two error figures; runs of blanks form its columns, so
    // wrapping would pull the figures apart.
    const QString report =
        QStringLiteral("Calibration Quality: Very High\n\n"
                       "Overall Reprojection  Mean 3D Error: 0.141 mm  Mean 2D Error: 0.016 pixels (Exceptional)\n"
                       "Triangulation              Recommended: 10.0 mm    Residual Mean Error: 0.1 mm\n");
    // Six copies without a line break make a single long line, the case that must wrap.
    const QString paragraph = QString(QStringLiteral("A paragraph that the dialog wraps at its own width. ")).repeated(6);
    // 600 characters before the break, far above the 160 average character widths that bound the
    // label below. It has a line break of its own and must wrap all the same.
    const QString tooLong = QStringLiteral("x ").repeated(300) + QStringLiteral("\nshort");
    const struct {
        const char* what;
        QString content;
        bool hyperlinks;
        bool whole;
    } rows[] = {
        {"report", report, false, true},
        {"report with hyperlinks on", report, true, true},
        {"one paragraph", paragraph, false, false},
        {"a line too long for any dialog", tooLong, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Config config;
        config.mainInstruction = QStringLiteral("Calibration Result: Exceptional");
        config.content = row.content;
        // The footer gets the same text, so both labels are held to the same rules.
        config.footer = row.content;
        if (row.hyperlinks) config.flags = Config::EnableHyperlinks;
        CZelTaskDialog dialog(config);
        dialog.show();
        QElapsedTimer waited;
        waited.start();
        // Lets the layout settle: events are processed at least once, then until the dialog has
        // reached its minimum size hint or two seconds have passed.
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        } while (dialog.width() < dialog.minimumSizeHint().width() && waited.elapsed() < 2000);
        // The room a dialog may take (the test's screen may be small).
        const int room = dialog.screen()->availableGeometry().width() * 2 / 3 - 100;
        // Two thirds of the screen less 100: a width of 1920 gives 1180 and passes, 1600 gives 966
        // and stops the test here, before narrow room could distort the width checks.
        ASSERT_GT(room, 1000) << "the test's screen is too small to show the report's lines";
        for (const char* name : {"content", "footer"}) {
            SCOPED_TRACE(name);
            const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_NE(label, nullptr);
            const QFontMetrics metrics(label->font());
            int widest = 0;
            for (const QString& line : row.content.split(QLatin1Char('\n')))
                widest = std::max(widest, metrics.horizontalAdvance(line));
            if (row.whole) {
                // A line wider than the room cannot be shown whole, so the smaller of the two is
                // demanded.
                EXPECT_GE(label->width(), std::min(widest, room)) << "lines of " << widest;
            } else {
                // Narrower than its widest line means that the label has wrapped it.
                EXPECT_LT(label->width(), widest);
            }
            // Texts with their own line breaks may widen the label up to 160 average characters or
            // the room, whichever is less; the 2 allows for rounding. The plain paragraph is left
            // out of this bound.
            if (row.whole || row.content == tooLong)
                EXPECT_LE(label->width(), std::min(160 * metrics.averageCharWidth(), room) + 2);
            // The label's right edge must not run past the dialog, which would cut off the last
            // figure.
            EXPECT_LE(label->x() + label->width(), dialog.width());
        }
        dialog.close();
    }
}

}  // namespace
