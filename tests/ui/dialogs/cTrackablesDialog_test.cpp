/*
 * Drives the rigid body property pane and its summary through their public interface, with the
 * core of the shared dialog fixture behind them. Values go in through Edit, which sets an item and
 * raises the grid's change signal; the tests then read the rigid body's settings or template to
 * see what was stored, in metres and fractions where the grid shows millimetres and percent. A
 * counting listener hooked into the core tells how many notices an edit raised. Tests that need a
 * rigid body add it before they build the pane, whose table shows the selected one.
 */
#include "ui/dialogs/cTrackablesDialog.h"

#include "core/DisplaySettings.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using DialogTest::AddSceneRigidBody;
using DialogTest::CoreWithTakes;

// Counts the core's notifications the pane raises.
struct CountingListener : cAppCoreListener {
    // Running totals since the test began, so an edit that must stay silent shows up as an
    // unchanged number.
    int assets = 0, panes = 0, selected = 0;
    void OnAssetsChanged() override { ++assets; }
    void OnRigidBodyPanesRefresh() override { ++panes; }
    void OnSelectedTrackableChanged() override { ++selected; }
};

// GoogleTest builds a new fixture object for each test, so the core, its settings and the counts
// start fresh every time.
class TrackablesDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.core->SetListener(&listener);
        // With 0 the template's Z is shown with its own sign; the test of the negated Z sets 1
        // itself.
        fixture.core->ApplicationSettings().RightHandedSystem = 0;
    }
    // The listener is declared after the fixture and so is destroyed before it. Unhooking it here
    // keeps the core from holding a pointer to a dead object during its own destruction.
    void TearDown() override { fixture.core->SetListener(nullptr); }

    // Types text into an item, as the grid's in-place editor does.
    void Edit(cTrackablesDialog& dialog, const QString& caption, const QString& text,
              const CZelPropertyGridItem* parent = nullptr) {
        // The parent tells apart rows that share a caption, such as the "Z (mm)" row of one
        // particular marker.
        CZelPropertyGridItem* item = dialog.FindItem(caption, parent);
        // A failed ASSERT returns from this helper only. The calling test runs on and may report
        // further failures that follow from the missing item.
        ASSERT_NE(item, nullptr) << caption.toStdString();
        if (item->GetKind() == CZelPropertyGridItem::Kind::Check) {
            // Just the exact text "True" sets the check; anything else, "true" included, clears
            // it.
            item->SetChecked(text == QStringLiteral("True"));
        } else {
            item->SetValueText(text);
        }
        // The test raises the signal itself, because this is what carries the new value from the
        // grid to the dialog and on to the rigid body.
        emit dialog.Grid().ValueChanged(item);
    }
    double Number(cTrackablesDialog& dialog, const QString& caption,
                  const CZelPropertyGridItem* parent = nullptr) {
        CZelPropertyGridItem* item = dialog.FindItem(caption, parent);
        EXPECT_NE(item, nullptr) << caption.toStdString();
        // NAN compares unequal to everything, so a missing item also fails the caller's EXPECT_EQ
        // or EXPECT_NEAR instead of passing as some number.
        return item ? item->Number() : NAN;
    }

    CoreWithTakes fixture;
    CountingListener listener;
};

// Both pane classes fill an empty table with a single caption row, each with its own wording.
TEST_F(TrackablesDialogTest, PlaceholderWithoutASelectedRigidBody) {
    cTrackablesDialog dialog(*fixture.core, fixture.asker);
    ASSERT_EQ(dialog.Grid().Root().ChildCount(), 1);
    EXPECT_EQ(dialog.Grid().Root().Child(0)->Caption(),
              QStringLiteral("   Select rigid body to adjust properties"));
    cRigidBodyDialog older;
    ASSERT_EQ(older.Grid().Root().ChildCount(), 1);
    EXPECT_EQ(older.Grid().Root().Child(0)->Caption(),
              QStringLiteral("Select trackable to adjust properties"));
    // Clearing a table that is already empty must leave one placeholder row, not add a second.
    older.ClearProperties();
    EXPECT_EQ(older.Grid().Root().ChildCount(), 1);
}

TEST_F(TrackablesDialogTest, DefaultTableOfANewRigidBody) {
    cTrackable* body = AddSceneRigidBody(*fixture.core, 3, "Wand", true);
    cTrackablesDialog dialog(*fixture.core, fixture.asker);
    // The acquisition delay is the one the core adapted to the marker count.
    EXPECT_EQ(Number(dialog, QStringLiteral("Acquisition Delay")),
              body->Settings().acquisitionDelay);
    struct Row {
        const char* caption;
        double value;
    };
    // Calculation time as the scene's body has it (1000 ms); the others are
    // a new record's defaults.
    for (const Row& row :
         {Row{"Max Marker Deflection", 4}, Row{"Min Marker Count", 3}, Row{"Min Hit Count", 2},
          Row{"Dynamic Override", 100}, Row{"Static Override", 0}, Row{"Output Flexibility", 50},
          Row{"History Length", 500}, Row{"Orientation Spread", 10},
          Row{"Max Translation/Frame", 100}, Row{"Max Rotation/Frame", 30}, Row{"Scale", 1}})
        EXPECT_NEAR(Number(dialog, QString::fromLatin1(row.caption)), row.value, 1e-4)
            << row.caption;
    EXPECT_EQ(dialog.FindItem(QStringLiteral("Name"))->ValueText(), QStringLiteral("Wand"));
    EXPECT_EQ(dialog.FindItem(QStringLiteral("Color"))->ValueText(), QStringLiteral("0, 255, 0"));
    EXPECT_EQ(dialog.HelpText(dialog.FindItem(QStringLiteral("Min Hit Count"))),
              QStringLiteral("The minimum number of successful inter-marker distance checks within "
                             "rigid body marker "
                             "tolerance to designate a marker as tracked."));
    // Selecting an item shows its help text.
    dialog.Grid().SelectItem(dialog.FindItem(QStringLiteral("Label")));
    EXPECT_EQ(dialog.DescriptionText(), QStringLiteral("Show the rigid body label."));
    // Only "General Properties" starts expanded; the categories carry their ids.
    EXPECT_TRUE(dialog.Category(1271)->IsExpanded());
    for (int id = 1272; id <= 1285; ++id) {
        // ASSERT rather than EXPECT, since the next line dereferences the category and a null one
        // would crash the test run.
        ASSERT_NE(dialog.Category(id), nullptr) << id;
        EXPECT_FALSE(dialog.Category(id)->IsExpanded()) << id;
    }
    CZelPropertyGridItem* markers = dialog.Category(1278);
    // The scene's rigid body has four markers, each with a row of its own. Captions count from 1
    // while the template's indices count from 0.
    EXPECT_EQ(markers->ChildCount(), 4);
    EXPECT_EQ(markers->Child(0)->Caption(), QStringLiteral("Marker 1"));
}

TEST_F(TrackablesDialogTest, EditsReachTheRigidBodyAndKeepTheirFractions) {
    cTrackable* body = AddSceneRigidBody(*fixture.core, 3, "Wand", true);
    cTrackablesDialog dialog(*fixture.core, fixture.asker);
    Edit(dialog, QStringLiteral("Max Marker Deflection"), QStringLiteral("0.5"));
    // The typed 0.5 is in millimetres and is stored in metres: 0.5 / 1000 = 0.0005.
    EXPECT_FLOAT_EQ(body->Settings().maxMarkerDeflection, 0.0005f);
    // Another change keeps the sub-millimetre deflection (no whole-mm cut).
    Edit(dialog, QStringLiteral("Min Marker Count"), QStringLiteral("4"));
    EXPECT_EQ(body->Settings().minMarkerCount, 4);
    EXPECT_FLOAT_EQ(body->Settings().maxMarkerDeflection, 0.0005f);
    // Reading the table again from the rigid body closes the round trip: 0.0005 m must come back
    // as 0.5 mm, not as 0 or 1.
    dialog.RefreshProperties();
    EXPECT_NEAR(Number(dialog, QStringLiteral("Max Marker Deflection")), 0.5, 1e-4);

    struct Row {
        const char* caption;
        const char* typed;
        std::function<double(const TrackableSettings&)> stored;
        double expected;
    };
    // Each row gives the typed text and the stored result. History Length is held within 1 to 999,
    // so 1000 becomes 999 and 0 becomes 1. Percentages turn into fractions with 1.0 as the
    // ceiling, so 150 gives 1.0 and 25 gives 0.25. Orientation Size drops its fraction, 7.9 to 7.
    // Millimetres become metres, 12.5 to 0.0125, and a colour channel is divided by 255, so 51
    // gives 0.2.
    const std::vector<Row> rows = {
        {"History Length", "1000", [](const TrackableSettings& s) { return s.historyLength; }, 999},
        {"History Length", "0", [](const TrackableSettings& s) { return s.historyLength; }, 1},
        {"Output Flexibility", "150",
         [](const TrackableSettings& s) { return s.outputFlexibility; }, 1.0},
        {"Output Flexibility", "25", [](const TrackableSettings& s) { return s.outputFlexibility; },
         0.25},
        {"Orientation Size", "7.9", [](const TrackableSettings& s) { return s.orientationSize; },
         7},
        {"Max Translation/Frame", "12.5",
         [](const TrackableSettings& s) { return s.maxTranslationPerFrame; }, 0.0125},
        {"Translation", "0.3", [](const TrackableSettings& s) { return s.translationSmoothing; },
         0.3},
        {"Color", "255, 0, 51", [](const TrackableSettings& s) { return s.colorBlue; }, 0.2},
    };
    // The rows run in order on the same rigid body, so each edit starts from what the earlier ones
    // left behind.
    for (const Row& row : rows) {
        Edit(dialog, QString::fromLatin1(row.caption), QString::fromLatin1(row.typed));
        EXPECT_NEAR(row.stored(body->Settings()), row.expected, 1e-6)
            << row.caption << " " << row.typed;
    }
    Edit(dialog, QStringLiteral("Share Markers"), QStringLiteral("True"));
    EXPECT_TRUE(body->Settings().shareMarkers);
    EXPECT_EQ(listener.assets, 0);  // only names and models tell the lists
}

TEST_F(TrackablesDialogTest, RenamingCutsOnACharacterBoundaryAndKeepsTheExpansion) {
    cTrackable* body = AddSceneRigidBody(*fixture.core, 3, "Wand", true);
    cTrackablesDialog dialog(*fixture.core, fixture.asker);
    // Both categories are put in the opposite of their starting state, so a rebuild that fell back
    // to the defaults would be noticed.
    dialog.Grid().SetItemExpanded(dialog.Category(1273), true);
    dialog.Grid().SetItemExpanded(dialog.Category(1271), false);
    // 30 ASCII bytes and a two-byte character: 32 bytes, cut before it.
    const QString name = QString(30, QLatin1Char('a')) + QChar(0x00E9) + QStringLiteral("z");
    Edit(dialog, QStringLiteral("Name"), name);
    // Cutting inside the two-byte character would leave half a UTF-8 sequence in the stored name.
    // The whole character goes, and the "z" after it too, which leaves 30 bytes.
    EXPECT_EQ(body->Settings().Name(), std::string(30, 'a'));
    EXPECT_EQ(listener.assets, 1);
    EXPECT_EQ(listener.panes, 1);
    // The same name again tells nobody.
    Edit(dialog, QStringLiteral("Name"), QString(30, QLatin1Char('a')));
    EXPECT_EQ(listener.assets, 1);
    // The rebuild the notification asks for keeps the expansion.
    dialog.RefreshProperties();
    // The three checks cover a category opened by hand, one closed by hand and one never touched.
    EXPECT_TRUE(dialog.Category(1273)->IsExpanded());
    EXPECT_FALSE(dialog.Category(1271)->IsExpanded());
    EXPECT_FALSE(dialog.Category(1274)->IsExpanded());

    // A model file: cut at 255 bytes, loaded through the window's loader.
    QString loaded;
    // The loader only records the file name here, so the test needs no model file on disk.
    dialog.SetModelLoader([&loaded](const QString& file) { loaded = file; });
    Edit(dialog, QStringLiteral("OBJ Model"), QString(300, QLatin1Char('m')),
         dialog.Category(1275));
    EXPECT_EQ(body->Settings().ObjModelFile(), std::string(255, 'm'));
    // The loader receives the name as stored, after the cut from 300 to 255 characters, so
    // settings and loaded model agree.
    EXPECT_EQ(loaded, QString(255, QLatin1Char('m')));
    // The earlier rename brought the count to 1; the model change adds one more.
    EXPECT_EQ(listener.assets, 2);
}

TEST_F(TrackablesDialogTest, RightHandedTemplateZIsShownNegatedAndWrittenBack) {
    cTrackable* body = AddSceneRigidBody(*fixture.core, 3, "Wand", true);
    // Index 1 is the row captioned "Marker 2". Its Z of 0.1 m is the value followed through the
    // rest of the test.
    body->SetTemplateMarkerPosition(1, 0.02f, 0.03f, 0.1f);
    body->TranslateTemplate(0, 0, 0);
    // Set before the pane is built, so that the table is filled with the sign already turned: 0.1
    // m reads as -100 mm.
    fixture.core->ApplicationSettings().RightHandedSystem = 1;
    cTrackablesDialog dialog(*fixture.core, fixture.asker);
    CZelPropertyGridItem* marker2 = dialog.FindItem(QStringLiteral("Marker 2"));
    ASSERT_NE(marker2, nullptr);
    CZelPropertyGridItem* z = dialog.FindItem(QStringLiteral("Z (mm)"), marker2);
    EXPECT_EQ(z->ValueText(), QStringLiteral("-100.000000"));
    // Any change writes the template back: still 0.1 m.
    Edit(dialog, QStringLiteral("Min Hit Count"), QStringLiteral("3"));
    // The write-back has to undo the negation. If it were missed, an edit to an unrelated row
    // would flip the marker to -0.1 m.
    EXPECT_NEAR(body->TemplateMarker(1)->z, 0.1f, 1e-6f);
    // Moving the marker in the grid moves it in the template.
    Edit(dialog, QStringLiteral("Z (mm)"), QStringLiteral("-80"), marker2);
    // -80 mm in the grid is turned and scaled back: 80 / 1000 = 0.08 m.
    EXPECT_NEAR(body->TemplateMarker(1)->z, 0.08f, 1e-6f);
}

TEST_F(TrackablesDialogTest, CreationRefusalsShowTheCoresText) {
    cTrackablesDialog dialog(*fixture.core, fixture.asker);
    // No markers are shown: the core refuses with its text.
    dialog.ControlAs<QPushButton>(cTrackablesDialog::kCreateFromSelection)->click();
    // The asker records the dialog's configuration instead of showing it. The size is asserted
    // first because the next line refers to element 0.
    ASSERT_EQ(fixture.asker.asked.size(), 1u);
    const CZelTaskDialogConfig& shown = fixture.asker.asked[0];
    EXPECT_EQ(shown.windowTitle, QStringLiteral("Rigid Body Creation"));
    EXPECT_EQ(shown.mainInstruction, QStringLiteral("Unable to Create Rigid Body"));
    EXPECT_EQ(shown.mainIcon, CZelTaskDialogConfig::Icon::Error);
    EXPECT_EQ(shown.content,
              QStringLiteral("Please select at least 3 markers for rigid body creation"));
    ASSERT_EQ(shown.buttons.size(), 1);
    EXPECT_EQ(shown.buttons[0].text, QStringLiteral("&OK"));
    // A refusal must leave the engine without a new rigid body.
    EXPECT_EQ(fixture.core->TrackableEngine()->TrackableCount(), 0);
}

TEST_F(TrackablesDialogTest, SummaryOfTheRigidBodies) {
    std::vector<Eigen::Vector3d> points;
    AddSceneRigidBody(*fixture.core, 3, "Wand", true, &points);
    AddSceneRigidBody(*fixture.core, 4, "Hat", false);
    // The points filled in by the first call are what the solve moves to (0.1, 0.2, 0.3), the
    // position expected in the summary below.
    DialogTest::SolveRigidBodyAt(*fixture.core, points, Eigen::Vector3d(0.1, 0.2, 0.3));
    cTrackablesDialog dialog(*fixture.core, fixture.asker);
    const QString markup = dialog.BuildSummaryMarkup();
    EXPECT_TRUE(markup.startsWith(
        QStringLiteral("<Border  Background='{x:Static SystemColors.ControlBrush}'><StackPanel "
                       "HorizontalAlignment='Center'>"
                       "<TextBlock Foreground='#C0C0C0' Margin='0,0,0,0'>Defined Rigid Bodies: "
                       "2<LineBreak/>Process Time: ")));
    EXPECT_TRUE(
        markup.contains(QStringLiteral("Rigid Body #1<LineBreak/>Marker Count: 4<LineBreak/>")));
    EXPECT_TRUE(markup.contains(
        QStringLiteral("(0.1, 0.2, 0.3)<LineBreak/>Frames Untracked: 0</TextBlock>")))
        << markup.toStdString();
    EXPECT_TRUE(markup.contains(QStringLiteral("Rigid Body #2")));
    EXPECT_TRUE(markup.endsWith(QStringLiteral("</StackPanel></Border>")));

    // The tick's refresh: nothing while hidden, then at most every 0.05 s.
    double now = 10.0;
    // The clock captures now by reference, so the test moves the pane's time by changing the
    // variable and needs no real waiting.
    dialog.SetClock([&now] { return now; });
    dialog.UpdateRigidBodyListMarkup();
    EXPECT_TRUE(dialog.Summary().Markup().isEmpty());
    dialog.resize(340, 560);
    dialog.show();
    dialog.UpdateRigidBodyListMarkup();
    // The clock still reads 10.0, so the call made while hidden has not used up the refresh
    // interval.
    EXPECT_EQ(dialog.Summary().Markup(), dialog.BuildSummaryMarkup());
    EXPECT_FALSE(dialog.Summary().ShowsPlainText());
    fixture.core->TrackableEngine()->RemoveTrackable(1);
    now += 0.02;
    dialog.UpdateRigidBodyListMarkup();
    // Only 0.02 s have passed since the last refresh, so the text still counts the removed rigid
    // body.
    EXPECT_TRUE(dialog.Summary().Markup().contains(QStringLiteral("Defined Rigid Bodies: 2")));
    now += 0.04;
    dialog.UpdateRigidBodyListMarkup();
    // The clock is now 0.06 s past the refresh at 10.0, though just 0.04 s past the skipped call.
    // A skipped call therefore must not restart the interval.
    EXPECT_TRUE(dialog.Summary().Markup().contains(QStringLiteral("Defined Rigid Bodies: 1")));
    dialog.Grid().SetItemExpanded(dialog.Category(1273), true);
    dialog.Grid().SetItemExpanded(dialog.Category(1274), true);
    DialogTest::SaveScreenshot(dialog, QStringLiteral("rigid-bodies"));
}

// The two creation buttons show their whole captions inside the page (and
// its "Rigid Bodies" box) at the pane widths the window gives the page: the
// right one keeps its right edge where the template has it and grows to the
// left when its caption needs more room.
TEST_F(TrackablesDialogTest, CreationButtonsShowTheirCaptionsInsideThePage) {
    for (const int width : {300, 340, 420}) {
        cTrackablesDialog dialog(*fixture.core, fixture.asker);
        dialog.resize(width, 560);
        dialog.show();
        const auto* visible = dialog.findChild<QPushButton*>(QStringLiteral("id1000"));
        const auto* selection = dialog.findChild<QPushButton*>(QStringLiteral("id1001"));
        const auto* box = dialog.findChild<QWidget*>(QStringLiteral("id1047"));
        // Checked before use, as findChild returns null when no child has that name and type.
        ASSERT_TRUE(visible && selection && box);
        for (const QPushButton* button : {visible, selection}) {
            // The caption fits the style's contents rectangle of the button.
            QStyleOptionButton option;
            // initFrom copies the button's state, font metrics and palette, which the style needs
            // to work out the contents rectangle.
            option.initFrom(button);
            option.text = button->text();
            option.rect = button->rect();
            const QRect inside = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_GE(inside.width(), button->fontMetrics().horizontalAdvance(button->text()))
                << button->text().toStdString() << " at " << width;
            // geometry() is relative to the parent widget, so these comparisons of edges hold for
            // widgets that share a parent.
            EXPECT_LE(button->geometry().right(), box->geometry().right()) << button->text().toStdString() << " at " << width;
        }
        // The right button grows to the left, so at narrow widths it could run into its neighbour;
        // the strict comparison rules out overlap.
        EXPECT_LT(visible->geometry().right(), selection->geometry().left()) << "at " << width;
    }
}

}  // namespace
