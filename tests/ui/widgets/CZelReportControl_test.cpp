/*
 * Tests a tree-like report list through what it shows and emits: grabbed pixels are compared with
 * expected colours, synthetic Qt events drive clicks, drags and drops, and the record tree and
 * signals are read back. Records go into the control's model first, then the control is shown and
 * events are run, because row rectangles and grabs depend on a finished layout. Row heights,
 * backgrounds and glyphs come from a paint manager, which may ask an owner object. Fake records, a
 * fake owner and small subclasses here supply the inputs, and each test builds its own control.
 */
#include "ui/widgets/CZelReportControl.h"

#include "tests/ui/widgets/ReportFakes.h"
#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelInPlaceEdit.h"
#include "ui/widgets/ZelResources.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace {

// Expected wherever a row paints nothing of its own, so a pixel that differs from it counts as
// something drawn.
const QColor kListBackground(35, 35, 35);

// A report control whose drags end at once with a chosen result.
class TestReport : public CZelReportControl {
public:
    using CZelReportControl::CZelReportControl;
    Qt::DropAction dragResult = Qt::MoveAction;
    // startDrag is protected in the base, so this member opens it to the test. It offers move and
    // copy, and the outcome is then whatever dragResult holds.
    void RunDrag() { startDrag(Qt::MoveAction | Qt::CopyAction); }

protected:
    // Replaces the step that would otherwise run a real drag, which waits for the mouse to be
    // released and so would never end in a test.
    Qt::DropAction ExecDrag(QDrag&, Qt::DropActions) override { return dragResult; }
};

// Shows the control and runs the pending events before returning, since visualRect and grabs are
// only meaningful once the view has laid out its rows. Call it after the records and the paint
// manager are in place.
void Prepare(CZelReportControl& report, int width = 240, int height = 200) {
    report.resize(width, height);
    report.show();
    QApplication::processEvents();
}

struct RowHeightCase {
    const char* name;
    // A factory and not a finished record, because the model takes the record over by unique_ptr
    // while the test parameter itself stays const.
    std::function<std::unique_ptr<CZelReportRecord>()> make;
    // Decides whether the paint manager gets an owner to ask or a null pointer, in which case it
    // has to manage with its own heights.
    bool withOwner;
    int height;
};

class ReportRowHeight : public ::testing::TestWithParam<RowHeightCase> {};

// Each case puts one record alone in a list and measures the height of its laid-out row, so no
// other row can influence the result.
TEST_P(ReportRowHeight, ComesFromTheRecordKind) {
    const RowHeightCase& c = GetParam();
    FakeReportOwner owner;
    CZelReportControl report;
    // The manager is handed the plain address of owner. That is why owner is declared before
    // report: locals are destroyed in reverse order, so it outlives the control and its manager.
    report.SetPaintManager(std::make_unique<CXTPCustomDrawReportPaintManager>(c.withOwner ? &owner : nullptr));
    CZelReportRecord* record = report.Model().AddRecord(c.make());
    Prepare(report);
    EXPECT_EQ(report.visualRect(report.Model().IndexOf(record)).height(), c.height);
}

// The two status cases use the same record and differ only in the owner: with one the row is 33
// high, without one it falls back to 20, the same height as a record of no special kind.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReportRowHeight,
    ::testing::Values(
        RowHeightCase{"ProjectKind0", [] { return Make<FakeProjectRecord>(0, "Session"); }, false, 24},
        RowHeightCase{"ProjectKind1", [] { return Make<FakeProjectRecord>(1, "Assets"); }, false, 24},
        RowHeightCase{"ProjectKind5", [] { return Make<FakeProjectRecord>(5, "Take"); }, false, 18},
        RowHeightCase{"ProjectKind3", [] { return Make<FakeProjectRecord>(3, "Take"); }, false, 20},
        RowHeightCase{"CameraGroup", [] { return Make<FakeCameraRecord>(true, "Group 1"); }, false, 40},
        RowHeightCase{"Camera", [] { return Make<FakeCameraRecord>(false, "Camera 1"); }, false, 20},
        RowHeightCase{"StatusAsksTheOwner", [] { return Make<FakeStatusRecord>("Ready"); }, true, 33},
        RowHeightCase{"StatusWithoutOwner", [] { return Make<FakeStatusRecord>("Ready"); }, false, 20},
        RowHeightCase{"OtherRecord", [] { return std::make_unique<CZelReportRecord>(QVector<QString>{"x"}); }, false,
                      20}),
    [](const auto& info) { return std::string(info.param.name); });

// The four rows stack without gaps to 24 + 20 + 40 + 20 = 104 pixels, which gives the y ranges
// used below. Only the take is selected, so heading, selected, group and ordinary looks all appear
// in one image.
TEST(ReportControl, DrawsHeadingRowsSelectedRowsAndSeparators) {
    CZelReportControl report;
    report.Model().AddRecord(Make<FakeProjectRecord>(0, "Session"));
    CZelReportRecord* take = report.Model().AddRecord(Make<FakeProjectRecord>(3, "Take 1"));
    CZelReportRecord* group = report.Model().AddRecord(Make<FakeCameraRecord>(true, "Group"));
    report.Model().AddRecord(Make<FakeProjectRecord>(3, "Take 2"));
    report.header()->hide();
    Prepare(report);
    report.selectionModel()->select(report.Model().IndexOf(take),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // RGB32 has no alpha channel, so the colours can be compared exactly.
    const QImage image = report.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int x = image.width() - 3;  // right of every caption
    // The heading row (0..23): separator (30) then (57), then the (43) to (35)
    // gradient, rounded to the nearest step.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 0, 0, QColor(30, 30, 30)));
    // The separator is probed at both ends of the line, which shows that it spans the row and also
    // covers the room for the expand button at the left.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 0, QColor(30, 30, 30)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 1, QColor(57, 57, 57)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 2, QColor(42, 42, 42)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 12, QColor(39, 39, 39)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 23, QColor(35, 35, 35)));
    // The selected ordinary row (24..43): the (97) to (69) gradient, no separator.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 24, QColor(97, 97, 97)));
    // The selection also fills the indent at the left edge, not just the cell, so x 0 has the same
    // colour as the far right.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 0, 24, QColor(97, 97, 97)));
    // The last line of the row, 24 + 20 - 1 = 43, where the gradient has reached its end colour.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 43, QColor(69, 69, 69)));
    // The camera group (44..83): the separator on the list background.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 44, QColor(30, 30, 30)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 45, QColor(57, 57, 57)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 46, kListBackground));
    // An unselected ordinary row (84..103) and the room below: background only.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 84, kListBackground));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 150, kListBackground));
    (void)group;
}

struct GlyphCase {
    const char* name;
    // Passed to SetExpandButtonLeft. In the cases below 0 goes with the 10 pixel images and 4 with
    // the 12 pixel ones.
    int buttonLeft;
    bool expanded;
    const char* glyph;
    // Top left corner of the glyph in viewport coordinates. The record is the first row and the
    // header is hidden, so these are the row's coordinates too.
    QPoint at;
    int side;
};

class ReportExpandGlyph : public ::testing::TestWithParam<GlyphCase> {};

// Builds the expected row by drawing the resource image on a plain background, then compares it
// with the grabbed row pixel by pixel. A stray caption, branch line or separator would fail as
// surely as a wrong glyph.
TEST_P(ReportExpandGlyph, SitsWhereTheStateAndSizeSay) {
    const GlyphCase& c = GetParam();
    CZelReportControl report;
    report.SetExpandButtonLeft(c.buttonLeft);
    // An empty caption keeps text out of the compared area, and kind 3 gives a 20 pixel row with
    // neither gradient nor separator.
    CZelReportRecord* session = report.Model().AddRecord(Make<FakeProjectRecord>(3, QString()));
    // The child is needed for the glyph: a record without children has nothing to expand.
    report.Model().AddRecord(Make<FakeProjectRecord>(3, QString()), session);
    report.header()->hide();
    Prepare(report);
    report.setExpanded(report.Model().IndexOf(session), c.expanded);
    const QImage image = report.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // What the row should show: the glyph on the list background, nothing else.
    const QImage expected = WidgetProbe::Paint(QSize(40, 20), kListBackground, [&](QPainter& p) {
        p.drawImage(QRect(c.at, QSize(c.side, c.side)), ZelResources::LoadResourceImage(QString::fromLatin1(c.glyph)));
    });
    // The area has 40 * 20 = 800 pixels. ASSERT leaves the test at the first difference, so a
    // shifted glyph gives one message with its position and not hundreds.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y)) << x << ", " << y;
    }
    // The rectangle the control reports must be the one it painted, otherwise code that relies on
    // it would miss the visible glyph.
    EXPECT_EQ(report.ExpandGlyphRect(report.Model().IndexOf(session)), QRect(c.at, QSize(c.side, c.side)));
}

// The small glyph covers x 10..19 and y 6..15, the large one x 10..21 and y 7..18. Both lie wholly
// inside the compared 40 by 20 area, so no part of them escapes the check.
INSTANTIATE_TEST_SUITE_P(Glyphs, ReportExpandGlyph,
                         ::testing::Values(GlyphCase{"Collapsed", 0, false, "ARROWRIGHT.PNG", {10, 6}, 10},
                                           GlyphCase{"Expanded", 0, true, "ARROWDOWN.PNG", {10, 6}, 10},
                                           GlyphCase{"LargeCollapsed", 4, false, "ARROWRIGHT12.PNG", {10, 7}, 12},
                                           GlyphCase{"LargeExpanded", 4, true, "ARROWDOWN12.PNG", {10, 7}, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the paint manager directly, without a control, to check return values and calls that must
// leave the image alone.
TEST(ReportPaintManager, ExpandButtonRoomAndOtherStates) {
    CXTPCustomDrawReportPaintManager manager(nullptr);
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The returned width depends on the left coordinate and the painter: 14 at left 0, 18 at left
    // 4, but 14 again at left 4 when there is no painter. The height is 0 throughout.
    EXPECT_EQ(manager.DrawCollapsedBitmap(&painter, QRect(0, 0, 40, 20), 0), QSize(14, 0));
    EXPECT_EQ(manager.DrawCollapsedBitmap(&painter, QRect(4, 0, 40, 20), 1), QSize(18, 0));
    EXPECT_EQ(manager.DrawCollapsedBitmap(nullptr, QRect(4, 0, 40, 20), 1), QSize(14, 0));
    painter.end();
    // QImage shares its pixels until one copy is written to. The next painter detaches image when
    // it begins, so before keeps the state after the two drawn glyphs.
    const QImage before = image;
    QPainter again(&image);
    // State 2 is neither of the two states used above: it returns an empty size, and the image
    // comparison shows that it paints nothing.
    EXPECT_EQ(manager.DrawCollapsedBitmap(&again, QRect(0, 20, 40, 20), 2), QSize(0, 0));
    again.end();
    EXPECT_EQ(image, before);
    // The marked call only: an ordinary left coordinate draws nothing.
    FakeProjectRecord heading(0, "Session");
    const QImage untouched = WidgetProbe::Paint(QSize(40, 24), Qt::black, [&](QPainter& p) {
        manager.FillRowBackground(p, &heading, false, QRect(0, 0, 40, 24));
    });
    EXPECT_TRUE(WidgetProbe::PixelIs(untouched, 5, 0, Qt::black));
    const QImage header = WidgetProbe::Paint(QSize(40, 24), Qt::black, [&](QPainter& p) {
        // The call returns 0 and still paints: the gradient runs from (60) on the first line to
        // (35) on the last. The real header is held to the same two colours in the last test.
        EXPECT_EQ(manager.DrawColumnHeaderBackground(p, QRect(0, 0, 40, 24)), 0);
    });
    EXPECT_TRUE(WidgetProbe::PixelIs(header, 5, 0, QColor(60, 60, 60)));
    EXPECT_TRUE(WidgetProbe::PixelIs(header, 5, 23, QColor(35, 35, 35)));
}

// The owner takes over column 1 only, so the same row shows one cell drawn by it and one drawn by
// the manager.
TEST(ReportControl, TheOwnerDrawsTheCellsItChooses) {
    FakeReportOwner owner;
    owner.drawColumn = 1;
    CZelReportControl report;
    report.SetPaintManager(std::make_unique<CXTPCustomDrawReportPaintManager>(&owner));
    // Two headers give the model a second column, which the caption set on the next line needs in
    // order to be shown.
    report.Model().SetHeaders({QStringLiteral("Text"), QStringLiteral("Time")});
    report.Model().AddRecord(std::make_unique<FakeStatusRecord>("Ready"))->SetCaption(1, QStringLiteral("12:00"));
    report.header()->hide();
    // A fixed width puts the border between the cells at x 100, so the probes at 110 and 90 fall
    // on either side of it.
    report.setColumnWidth(0, 100);
    Prepare(report);
    const QImage image = report.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The count depends on how often the view repaints, so the test asks only for at least one
    // call.
    EXPECT_GT(owner.captionCalls, 0);
    EXPECT_EQ(owner.drawnText, QStringLiteral("12:00"));
    // Column 1 starts at 100; its text rectangle starts 4 pixels in.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 110, 15, QColor(200, 0, 0)));
    // Column 0 is the manager's: text, no red.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 90, 15, kListBackground));
}

// Holds a list of two top-level records, a heading and a take, and sends it drag events as the
// window system would. Tests compare the tree and the count of dropped records before and after.
class ReportDrops : public ::testing::Test {
protected:
    void SetUp() override {
        session = report.Model().AddRecord(Make<FakeProjectRecord>(0, "Session"));
        take = report.Model().AddRecord(Make<FakeProjectRecord>(3, "Take"));
        Prepare(report);
        // Adds the number of records and not the number of signals, so dropped stays right if one
        // drop carries several.
        QObject::connect(&report, &CZelReportControl::RecordsDropped,
                         [this](const QList<CZelReportRecord*>& records, CZelReportRecord*) { dropped += records.size(); });
    }
    // mimeData hands its result to the caller, and the unique_ptr frees it. The data describes the
    // record it was made for, so another record needs another call.
    std::unique_ptr<QMimeData> DragOf(CZelReportRecord* record) {
        return std::unique_ptr<QMimeData>(report.Model().mimeData({report.Model().IndexOf(record)}));
    }
    // Meaningful only for a record whose row is visible: under a collapsed parent visualRect is
    // empty and the point hits nothing.
    QPoint CentreOf(CZelReportRecord* record) { return report.visualRect(report.Model().IndexOf(record)).center(); }
    // Plays the hover part of a drag and returns the action the list settled on. Both copy and
    // move are offered and no modifier is held, so the choice is the list's own.
    Qt::DropAction Over(const QMimeData& mime, QPoint at, bool* accepted) {
        // The enter makes the list the target of the moves and the drop.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(report.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(report.viewport(), &move);
        *accepted = move.isAccepted();
        return move.dropAction();
    }
    // Sends its own enter each time, so a test can drop without hovering first, or drop the same
    // data twice in a row.
    bool Drop(const QMimeData& mime, QPoint at) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(report.viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(report.viewport(), &drop);
        return drop.isAccepted();
    }

    CZelReportControl report;
    CZelReportRecord* session = nullptr;
    CZelReportRecord* take = nullptr;
    int dropped = 0;
};

// Hovering and dropping are answered differently here: the move is accepted and shows a copy, yet
// the drop itself is refused. The tree, the signal count and the query all have to stay untouched.
TEST_F(ReportDrops, RejectDropsShowsTheCopyEffectAndAddsNothing) {
    report.SetRejectDrops(true);
    bool queried = false;
    QObject::connect(&report, &CZelReportControl::RecordDropQuery, [&](CZelReportRecord*, bool*) { queried = true; });
    const auto mime = DragOf(take);
    bool accepted = false;
    EXPECT_EQ(Over(*mime, CentreOf(session), &accepted), Qt::CopyAction);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(Drop(*mime, CentreOf(session)));
    EXPECT_EQ(session->ChildCount(), 0);
    // Both records are still at the top level, so the take was not removed from its old place
    // either.
    EXPECT_EQ(report.Model().Root().ChildCount(), 2);
    EXPECT_EQ(dropped, 0);
    EXPECT_FALSE(queried);
}

// Makes the same drop twice with the same data, first refused and then allowed by the query
// handler, and then tries to drop a parent onto its own child.
TEST_F(ReportDrops, TakesItsOwnRecordsAsAMoveUnlessTheParentRejectsThem) {
    const auto mime = DragOf(take);
    bool accepted = false;
    Over(*mime, CentreOf(session), &accepted);
    EXPECT_TRUE(accepted);
    bool reject = true;
    // The handler reads reject by reference, so changing the variable later changes the answer
    // without a new connection.
    auto query = QObject::connect(&report, &CZelReportControl::RecordDropQuery,
                                  [&](CZelReportRecord*, bool* r) { *r = reject; });
    EXPECT_FALSE(Drop(*mime, CentreOf(session)));
    EXPECT_EQ(session->ChildCount(), 0);
    reject = false;
    EXPECT_TRUE(Drop(*mime, CentreOf(session)));
    EXPECT_EQ(session->ChildCount(), 1);
    // The very same pointer is now the child, and the top level has gone from two records to one:
    // the record was moved and not copied, so pointers to it stay valid.
    EXPECT_EQ(session->Child(0), take);
    EXPECT_EQ(report.Model().Root().ChildCount(), 1);
    EXPECT_EQ(dropped, 1);
    // From here on no handler answers the query, so it is the control alone that has to keep the
    // tree free of a cycle.
    QObject::disconnect(query);
    // A record dropped into its own subtree stays where it is.
    const auto selfMime = DragOf(session);
    // The take is a child by now. Its row must be open, or CentreOf would give a point outside
    // every row and the drop would not test the cycle.
    report.expand(report.Model().IndexOf(session));
    Drop(*selfMime, CentreOf(take));
    EXPECT_EQ(take->Parent(), session);
    EXPECT_EQ(session->Parent(), &report.Model().Root());
}

// Runs three kinds of data through the same hover and drop: a record of another list, plain text,
// and bytes under the list's own format name.
TEST_F(ReportDrops, TakesNothingFromOtherListsTextOrStaleData) {
    CZelReportControl other;
    CZelReportRecord* foreign = other.Model().AddRecord(Make<FakeProjectRecord>(3, "Foreign"));
    std::unique_ptr<QMimeData> foreignMime(other.Model().mimeData({other.Model().IndexOf(foreign)}));
    QMimeData text;
    text.setText(QStringLiteral("Take 7"));
    QMimeData forged;
    // The format name matches, so a check of the format alone would let this through. It has to be
    // refused for its three bytes of content.
    forged.setData(QString::fromLatin1(CZelReportModel::MimeType), QByteArray("\x01\x02\x03", 3));
    // The casts give the braces one common pointer type, without which the loop's list could not
    // be deduced.
    for (const QMimeData* mime : {static_cast<const QMimeData*>(foreignMime.get()), static_cast<const QMimeData*>(&text),
                                  static_cast<const QMimeData*>(&forged)}) {
        // Starts as true, the opposite of the expected answer, so a stale value cannot pass the
        // check.
        bool accepted = true;
        Over(*mime, CentreOf(session), &accepted);
        EXPECT_FALSE(accepted);
        EXPECT_FALSE(Drop(*mime, CentreOf(session)));
    }
    EXPECT_EQ(session->ChildCount(), 0);
    EXPECT_EQ(dropped, 0);
}

// With the notice off, one drag emits its result alone. With it on, DragEndEffect follows as a
// second signal, and the list comparison fixes the order as well as the count.
TEST(ReportControl, ADragTellsItsEndOnceMoreWhenAsked) {
    for (const bool notify : {false, true}) {
        TestReport report;
        report.SetNotifyDragEnd(notify);
        CZelReportRecord* take = report.Model().AddRecord(Make<FakeProjectRecord>(3, "Take"));
        // An item view drags its selected rows, so the take has to be selected before the drag
        // starts.
        report.selectionModel()->select(report.Model().IndexOf(take),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QList<int> effects;
        QObject::connect(&report, &CZelReportControl::DragCompleted, [&](int effect) { effects.append(effect); });
        report.RunDrag();
        const QList<int> expected = notify ? QList<int>{int(Qt::MoveAction), CZelReportControl::DragEndEffect}
                                           : QList<int>{int(Qt::MoveAction)};
        EXPECT_EQ(effects, expected) << "NotifyDragEnd " << notify;
    }
}

// A camera pane: lays out again when its list's scroll bar comes or goes.
class FakeCameraPane : public QWidget, public CZelReportOwnerPane {
public:
    FakeCameraPane() {
        // The list sits in a plain widget inside the pane and is never told about the pane, so it
        // has to look beyond its direct parent to find it.
        auto* middle = new QWidget(this);
        report = new CZelReportControl(middle);
    }
    // Counts the calls and changes no geometry, so a relayout cannot itself set off another one.
    void Relayout() override { ++relayouts; }
    CZelReportControl* report;
    int relayouts = 0;
};

// Twenty camera rows of 20 pixels need 400. At a height of 200 the bar appears (count 1), at 800
// it goes (count 2), and at 820 it stays away, so a mere resize must not add a third call.
TEST(ReportControl, TheScrollBarComingOrGoingLaysThePaneOutOnce) {
    FakeCameraPane pane;
    pane.resize(300, 900);
    pane.show();
    CZelReportControl& report = *pane.report;
    for (int i = 0; i < 20; ++i) report.Model().AddRecord(Make<FakeCameraRecord>(false, QStringLiteral("Camera %1").arg(i)));
    // The pane has no layout, so the test sets the list's size by hand and events are run before
    // each reading.
    report.setGeometry(0, 0, 240, 200);
    QApplication::processEvents();
    EXPECT_TRUE(report.ScrollBarShown());
    EXPECT_EQ(pane.relayouts, 1);
    report.setGeometry(0, 0, 240, 800);
    QApplication::processEvents();
    EXPECT_FALSE(report.ScrollBarShown());
    EXPECT_EQ(pane.relayouts, 2);
    report.setGeometry(0, 0, 240, 820);
    QApplication::processEvents();
    EXPECT_EQ(pane.relayouts, 2);
}

TEST(ReportControl, AScrolledListThatGrowsReturnsToTheTop) {
    CZelReportControl report;
    for (int i = 0; i < 60; ++i) report.Model().AddRecord(Make<FakeCameraRecord>(false, QStringLiteral("Camera %1").arg(i)));
    Prepare(report, 240, 200);
    report.verticalScrollBar()->setValue(report.verticalScrollBar()->maximum() / 2);
    // At value 0 the final check would pass without proving anything, so the test stops here if
    // the list did not scroll.
    ASSERT_GT(report.verticalScrollBar()->value(), 0);
    report.resize(240, 190);  // shrinking keeps the place
    QApplication::processEvents();
    EXPECT_GT(report.verticalScrollBar()->value(), 0);
    // The 60 rows need 1200 pixels, far more than 260, so the bar is still in use. The return to 0
    // therefore comes from the growing and not from a vanished scroll range.
    report.resize(240, 260);
    QApplication::processEvents();
    EXPECT_TRUE(report.verticalScrollBar()->isVisible());
    EXPECT_EQ(report.verticalScrollBar()->value(), 0);
}

// Follows one edit from start to end: the editor opens, has light text on the list's background,
// and Return writes its text into the record. The second record is never made editable and must
// lack the flag.
TEST(ReportControl, EditsEditableCaptionsInPlaceWithWhiteOnDark) {
    CZelReportControl report;
    CZelReportRecord* take = report.Model().AddRecord(Make<FakeProjectRecord>(3, "Take 1"));
    take->SetEditable(true);
    CZelReportRecord* fixed = report.Model().AddRecord(Make<FakeProjectRecord>(3, "Session"));
    Prepare(report);
    EXPECT_FALSE(report.Model().flags(report.Model().IndexOf(fixed)) & Qt::ItemIsEditable);
    report.edit(report.Model().IndexOf(take));
    // The editor exists only while a cell is being edited and is a descendant of the report, so it
    // is looked up after edit().
    auto* editor = report.findChild<CZelInPlaceEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(35, 35, 35));
    editor->setText(QStringLiteral("Walk"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    // Qt's item delegates may queue the commit after the key press, so the caption is read only
    // once the pending events have run.
    QApplication::processEvents();
    EXPECT_EQ(take->Caption(0), QStringLiteral("Walk"));
}

// A row with a solid image in its first cell, drawn off its place by `offset`.
class OffsetRecord : public CZelReportRecord {
public:
    // The single caption is empty, which leaves the 8 by 8 square as the only thing to find in the
    // image.
    OffsetRecord(QPoint offset, QColor colour) : CZelReportRecord({QString()}), mOffset(offset), mImage(8, 8) {
        mImage.fill(colour);
    }
    QVariant Data(int column, int role) const override {
        return column == 0 && role == Qt::DecorationRole ? QVariant(mImage) : QVariant();
    }
    // The column is ignored, so the whole row has one offset.
    QPoint DrawOffset(int) const override { return mOffset; }

private:
    QPoint mOffset;
    QPixmap mImage;
};

// The top-left pixel of `colour` in the image; (-1, -1) when there is none.
QPoint FirstPixel(const QImage& image, const QColor& colour) {
    // Scans line by line from the top, so for a solid square the first hit is its top left corner.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) return {x, y};
        }
    }
    return {-1, -1};
}

TEST(ReportControl, ARowMovesItsCellsDrawingByItsOffset) {
    CZelReportControl report;
    CZelReportRecord* still = report.Model().AddRecord(std::make_unique<OffsetRecord>(QPoint(), QColor(255, 0, 0)));
    CZelReportRecord* moved = report.Model().AddRecord(std::make_unique<OffsetRecord>(QPoint(4, -2), QColor(0, 0, 255)));
    report.header()->hide();
    Prepare(report);
    const QImage image = report.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Positions are taken relative to each row's corner, which removes the distance between the
    // rows. Whatever inset the cell adds is the same in both and drops out of b - a, leaving the
    // offset itself.
    const QPoint a = FirstPixel(image, QColor(255, 0, 0)) - report.visualRect(report.Model().IndexOf(still)).topLeft();
    const QPoint b = FirstPixel(image, QColor(0, 0, 255)) - report.visualRect(report.Model().IndexOf(moved)).topLeft();
    // If no red pixel was found, FirstPixel gave (-1, -1) and a equals this very difference, so
    // the comparison below would mean nothing.
    ASSERT_NE(a, QPoint(-1, -1) - report.visualRect(report.Model().IndexOf(still)).topLeft());
    EXPECT_EQ(b - a, QPoint(4, -2));
}

// The first captions of `owner`'s children, in order, joined by blanks.
QString Order(const CZelReportRecord& owner) {
    // Reads direct children only, so each level of the tree is checked on its own.
    QStringList captions;
    for (int i = 0; i < owner.ChildCount(); ++i) captions << owner.Child(i)->Caption(0);
    return captions.join(QLatin1Char(' '));
}

// Clicks through the headers in sequence, each step starting from the order the last one left. One
// row stays selected and one expanded, to show that both belong to the record and not to the row
// number.
TEST(ReportControl, HeaderClicksSortEachLevelWhileSelectionAndExpansionFollow) {
    CZelReportControl report;
    CZelReportModel& model = report.Model();
    model.SetHeaders({QStringLiteral("Name"), QStringLiteral("Kind"), QStringLiteral("Size")});
    struct Row {
        const char* name;
        const char* kind;
        const char* parent;
    };
    std::map<QString, CZelReportRecord*> rows;
    // A parent must come before its children in this list, because at() throws for a name that is
    // not in the map yet. The second caption is the same everywhere, so sorting by it finds only
    // ties.
    for (const Row& r : {Row{"beta", "x", nullptr}, Row{"Alpha", "x", nullptr}, Row{"gamma", "x", nullptr},
                         Row{"z", "x", "beta"}, Row{"Y", "x", "beta"}}) {
        CZelReportRecord* added = model.AddRecord(std::make_unique<CZelReportRecord>(QVector<QString>{r.name, r.kind}),
                                                  r.parent ? rows.at(QString::fromLatin1(r.parent)) : nullptr);
        rows[QString::fromLatin1(r.name)] = added;
    }
    // Columns 0 and 1 are made sortable. Column 2 is left as it is, for the click that must do
    // nothing.
    report.SetColumnSortable(0, true);
    report.SetColumnSortable(1, true);
    Prepare(report, 300, 200);
    report.expand(model.IndexOf(rows.at("beta")));
    report.selectionModel()->select(model.IndexOf(rows.at("gamma")),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // -1 stands for no sort column, the state before the first click.
    ASSERT_EQ(report.SortColumn(), -1);

    struct Step {
        int column;
        const char* top;
        const char* children;
        // The click on column 2 leaves this at 0 and still descending. The click on column 1 moves
        // it to 1 and starts ascending again, although the rows do not move.
        int sortColumn;
        bool ascending;
    };
    // Text ignores case; a second click flips; an unsortable column and a
    // column of equal values leave the order as it was.
    for (const Step& step : {Step{0, "Alpha beta gamma", "Y z", 0, true}, Step{0, "gamma beta Alpha", "z Y", 0, false},
                             Step{2, "gamma beta Alpha", "z Y", 0, false}, Step{1, "gamma beta Alpha", "z Y", 1, true}}) {
        WidgetProbe::ClickHeaderSection(*report.header(), step.column);
        EXPECT_EQ(Order(model.Root()), QString::fromLatin1(step.top)) << step.column;
        EXPECT_EQ(Order(*rows.at("beta")), QString::fromLatin1(step.children)) << step.column;
        EXPECT_EQ(report.SortColumn(), step.sortColumn);
        EXPECT_EQ(report.SortAscending(), step.ascending);
        // The index is asked for anew after each click, since the row changes: gamma is at row 2
        // when ascending and at row 0 when descending.
        EXPECT_TRUE(report.selectionModel()->isRowSelected(model.IndexOf(rows.at("gamma")).row(), {}));
        EXPECT_EQ(report.selectionModel()->selectedRows().size(), 1);
        EXPECT_TRUE(report.isExpanded(model.IndexOf(rows.at("beta"))));
    }

    // Added rows take their place at the next populate, not without an order.
    report.SetSortOrder(0, true);
    model.AddRecord(std::make_unique<CZelReportRecord>(QVector<QString>{"aardvark"}));
    EXPECT_EQ(Order(model.Root()), QStringLiteral("Alpha beta gamma aardvark"));
    report.Populate();
    EXPECT_EQ(Order(model.Root()), QStringLiteral("aardvark Alpha beta gamma"));
    // Clearing keeps the present order and only stops later sorting. With an order, Aa would move
    // to the front at the next populate, but here it stays last.
    report.ClearSortOrder();
    model.AddRecord(std::make_unique<CZelReportRecord>(QVector<QString>{"Aa"}));
    report.Populate();
    EXPECT_EQ(Order(model.Root()), QStringLiteral("aardvark Alpha beta gamma Aa"));
}

// A row with a check box in its first cell.
class CheckRecord : public CZelReportRecord {
public:
    explicit CheckRecord(const QString& caption) : CZelReportRecord({caption}) {}
    // Drawing reads the state here and a click writes it through SetCheckState, so both meet in
    // checked.
    QVariant Data(int column, int role) const override {
        return column == 0 && role == Qt::CheckStateRole ? QVariant(checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    }
    // Returns false for the other columns to say that nothing was changed.
    bool SetCheckState(int column, bool on) override {
        if (column != 0) return false;
        checked = on;
        return true;
    }
    bool checked = true;
};

// A click toggles a check box where the box is drawn, and nowhere else in
// the cell, for rows with and without the expand glyph room of either size.
TEST(ReportControl, CheckBoxesAnswerClicksWhereTheyAreDrawn) {
    for (int expandLeft : {0, 4}) {
        CZelReportControl report;
        report.SetExpandButtonLeft(expandLeft);
        // The downcast holds because AddRecord returns the record it was given, and that was made
        // as a CheckRecord.
        auto* record = static_cast<CheckRecord*>(report.Model().AddRecord(std::make_unique<CheckRecord>("Camera")));
        report.header()->hide();
        // The box is searched within 60 pixels, so the farthest click is 59 + 40 = 99 from the
        // row's left and still lies in the same cell.
        report.setColumnWidth(0, 150);
        Prepare(report);
        const QImage image = report.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect row = report.visualRect(report.Model().IndexOf(record));
        // The box: the first column of pixels, left to right, that differs
        // from the row's background at the row's middle height.
        int boxLeft = -1;
        // Ends at the first hit through the boxLeft < 0 condition. The place is measured from the
        // image and not assumed, as it depends on the style and on the glyph room.
        for (int x = row.left(); x < row.left() + 60 && boxLeft < 0; ++x) {
            if (image.pixelColor(x, row.center().y()) != kListBackground) boxLeft = x;
        }
        ASSERT_GE(boxLeft, 0) << expandLeft;
        const auto click = [&](int x) {
            const QPointF at(x, row.center().y());
            // A click needs both events: the press reports the left button as held, the release
            // reports no button left down.
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent event(type, at, report.viewport()->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(report.viewport(), &event);
            }
            QApplication::processEvents();
        };
        // Lies before the box, in the room kept for the expand glyph, where a click must not
        // toggle.
        click(row.left() + 2);
        EXPECT_TRUE(record->checked) << "left of the box, expand room " << expandLeft;
        // Six pixels past the left edge, to land inside the box and not on its border.
        click(boxLeft + 6);
        EXPECT_FALSE(record->checked) << "on the box, expand room " << expandLeft;
        click(boxLeft + 6);
        EXPECT_TRUE(record->checked) << "on the box again, expand room " << expandLeft;
        click(boxLeft + 40);
        EXPECT_TRUE(record->checked) << "on the caption, expand room " << expandLeft;
    }
}

// Puts every record kind of these tests with its own look into one list for a picture, and checks
// the real header's gradient at its first and last line. The open rows add up to 24 + 20 + 20 + 18
// + 24 + 40 + 20 + 33 = 199 pixels, which leaves 61 of the 260 for the header.
TEST(ReportControl, HeaderAndScreenshot) {
    FakeReportOwner owner;
    CZelReportControl report;
    report.SetPaintManager(std::make_unique<CXTPCustomDrawReportPaintManager>(&owner));
    report.Model().SetHeaders({QStringLiteral("Name"), QStringLiteral("Frames")});
    CZelReportRecord* session = report.Model().AddRecord(Make<FakeProjectRecord>(0, "Session 2026-12-18"));
    report.Model().AddRecord(Make<FakeProjectRecord>(3, "Take 1"), session)->SetCaption(1, QStringLiteral("1200"));
    CZelReportRecord* second = report.Model().AddRecord(Make<FakeProjectRecord>(3, "Take 2"), session);
    second->SetCaption(1, QStringLiteral("800"));
    report.Model().AddRecord(Make<FakeProjectRecord>(5, "Take 3 (compact)"), session);
    CZelReportRecord* assets = report.Model().AddRecord(Make<FakeProjectRecord>(1, "Assets"));
    report.Model().AddRecord(Make<FakeProjectRecord>(3, "Rigid Body 1"), assets);
    CZelReportRecord* group = report.Model().AddRecord(Make<FakeCameraRecord>(true, "Camera Group 1"));
    report.Model().AddRecord(Make<FakeCameraRecord>(false, "Camera 1"), group);
    report.Model().AddRecord(Make<FakeStatusRecord>("Status: ready"));
    report.setHeaderHidden(false);
    Prepare(report, 300, 260);
    report.expandAll();
    // Has to come after expandAll, which would open it again. It leaves one collapsed glyph in the
    // picture beside the expanded ones.
    report.collapse(report.Model().IndexOf(assets));
    report.selectionModel()->select(report.Model().IndexOf(second),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
    const QImage header = report.header()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Two pixels from the right edge, clear of the captions, so only the background is probed.
    EXPECT_TRUE(WidgetProbe::PixelIs(header, header.width() - 2, 0, QColor(60, 60, 60)));
    EXPECT_TRUE(WidgetProbe::PixelIs(header, header.width() - 2, header.height() - 1, QColor(35, 35, 35)));
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(report), QStringLiteral("ReportControl"));
}

}  // namespace
