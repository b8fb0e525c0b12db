/*
 * Lays out a CSSplitter with two plain panes and checks pane geometry after creation, resizing,
 * dragging, hiding and reloading from settings. SplitterTest supplies the temporary settings
 * folder, the parent widget and the helpers; Store has to run before Make, because a new splitter
 * takes up its stored position. A horizontal bar keeps the bottom pane's height and a vertical bar
 * the left pane's width, and those sizes survive growth. The bar is 2 pixels wide, which explains
 * the small offsets in the expected numbers.
 */
#include "ui/widgets/CSSplitter.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/ZelProfile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Every test gets its own configuration folder.
class SplitterTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // folder. The variable is set before any settings object is made, which puts the settings file
    // inside the folder.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    }
    // The local QSettings writes its changes out when it is destroyed, so the value is stored by
    // the time this returns.
    void Store(const QString& key, const QVariant& value) {
        QSettings settings(CSSplitter::SettingsPath(), ZelProfile::Format());
        settings.setValue(key, value);
    }
    // A horizontal splitter of `size` in a parent, with two plain panes.
    std::unique_ptr<CSSplitter> Make(QSize size, int topMinimum = 30, int bottomMinimum = 30, int id = 115,
                                     int style = CSSplitter::HorizontalBar) {
        // Each call overwrites both pointers, so after a second Make they refer to the newest
        // splitter's panes and the older splitter's panes can no longer be reached through the
        // fixture.
        top = new QWidget;
        bottom = new QWidget;
        auto splitter = std::make_unique<CSSplitter>();
        splitter->Create(style, QRect(QPoint(0, 0), size), &parent, top, bottom, id, topMinimum, bottomMinimum);
        // Shown, so that resizing runs the size handler at once.
        parent.resize(std::max(parent.width(), size.width()), std::max(parent.height(), size.height()));
        parent.show();
        splitter->show();
        return splitter;
    }
    // sendEvent delivers at once, so the effect can be checked on the next line. As in Qt's own
    // events, a move carries NoButton as its button and the held ones in buttons, while a release
    // names the button but no longer lists it as held.
    void Mouse(CSSplitter& s, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), s.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&s, &event);
    }

    QTemporaryDir folder;
    QWidget parent;
    QWidget* top = nullptr;
    QWidget* bottom = nullptr;
};

struct FirstRunCase {
    // Becomes part of the test's name, so it must be unique within its suite and made of letters
    // and digits.
    const char* name;
    int style;
    // The second pane's minimum comes before the first's, the reverse of Make's parameters. The
    // cases are filled in by position, so swapping these fields would silently change them.
    int secondMinimum;
    int firstMinimum;
    int expected;  // bottom pane height, or left pane width
};

class SplitterFirstRun : public SplitterTest, public ::testing::WithParamInterface<FirstRunCase> {};

// With nothing stored, the kept pane starts at twice its own minimum: the bottom pane for a
// horizontal bar (100 gives 200) and the left pane for a vertical one (45 gives 90). The cases
// with unequal minimums would fail if the other pane's minimum were used.
TEST_P(SplitterFirstRun, GivesTwiceTheMinimum) {
    const FirstRunCase& c = GetParam();
    auto s = Make(QSize(400, 400), c.firstMinimum, c.secondMinimum, 115, c.style);
    if (c.style == CSSplitter::HorizontalBar) {
        EXPECT_EQ(bottom->height(), c.expected);
        EXPECT_EQ(bottom->geometry().bottom(), 399);
        // QRect::bottom() is the last row inside, hence the + 1. With a bottom pane of 60 it
        // starts at y 340, the top pane ends at row 337, and 337 + 1 + 2 = 340.
        EXPECT_EQ(top->geometry().bottom() + 1 + s->BarWidth(), bottom->y());
    } else {
        EXPECT_EQ(top->width(), c.expected);
        EXPECT_EQ(s->SplitPosition(), c.expected);
        EXPECT_EQ(bottom->x(), c.expected + s->BarWidth());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitterFirstRun,
                         ::testing::Values(FirstRunCase{"PaneSplitter", CSSplitter::HorizontalBar, 30, 30, 60},
                                           FirstRunCase{"BottomMinimum100", CSSplitter::HorizontalBar, 100, 30, 200},
                                           FirstRunCase{"Vertical", CSSplitter::VerticalBar, 30, 45, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplitterTest, StoresItsPositionUnderItsIdForTheNextRun) {
    {
        // The inner scope destroys this splitter before the settings are read and a second one is
        // made.
        auto s = Make(QSize(300, 400));
        s->SetSplitPosition(250);
        EXPECT_EQ(bottom->height(), 150);
    }
    QSettings settings(CSSplitter::SettingsPath(), ZelProfile::Format());
    // The key joins h, for a horizontal bar, with the id. The value is the bottom height 400 - 250
    // = 150, not the split position.
    EXPECT_EQ(settings.value(QStringLiteral("splt/init_h115/HorizSplitPos")).toInt(), 150);
    EXPECT_TRUE(CSSplitter::SettingsPath().startsWith(folder.path()));
    auto again = Make(QSize(300, 400));
    EXPECT_EQ(bottom->height(), 150);
    // Another id starts from its own default.
    auto other = Make(QSize(300, 400), 30, 30, 116);
    EXPECT_EQ(bottom->height(), 60);
}

struct StoredCase {
    const char* name;
    QVariant stored;
    int bottomHeight;       // in a splitter 400 high
    // The stored value is clamped afresh at each size. 600 is cut to 369 at a height of 400, yet
    // gives 600 at 1000, so the first clamp must not replace the wish.
    int grownBottomHeight;  // once grown to 1000
};

class SplitterStored : public SplitterTest, public ::testing::WithParamInterface<StoredCase> {};

// A stored position is laid out within the splitter, and kept for a larger
// one: the panes create their splitter small and size it after. Junk reads
// as the default.
TEST_P(SplitterStored, IsHeldInsideTheSplitterAndKeptForALargerOne) {
    const StoredCase& c = GetParam();
    Store(QStringLiteral("splt/init_h115/HorizSplitPos"), c.stored);
    auto s = Make(QSize(300, 400));
    EXPECT_EQ(bottom->height(), c.bottomHeight);
    // The minimum is measured to the middle of the 2-pixel bar, so a pane can end up one pixel
    // below it. That is also where 400 - 31 and the 29 of the negative cases come from.
    EXPECT_GE(top->height(), 30 - 1);
    s->resize(300, 1000);
    EXPECT_EQ(bottom->height(), c.grownBottomHeight);
    EXPECT_EQ(bottom->geometry().bottom(), 999);
}

INSTANTIATE_TEST_SUITE_P(Values, SplitterStored,
                         ::testing::Values(StoredCase{"Fits", 120, 120, 120}, StoredCase{"TallerThanAtStart", 600, 400 - 31, 600},
                                           StoredCase{"TooTall", 100000, 400 - 31, 1000 - 31},
                                           StoredCase{"IntMax", INT_MAX, 400 - 31, 1000 - 31}, StoredCase{"IntMin", INT_MIN, 29, 29},
                                           StoredCase{"Negative", -50, 29, 29}, StoredCase{"Junk", "sixty", 60, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplitterTest, AStoredLeftWidthIsKeptForALargerSplitter) {
    Store(QStringLiteral("splt/init_v115/VertSplitPos"), 500);
    auto s = Make(QSize(300, 300), 30, 30, 115, CSSplitter::VerticalBar);
    // For a vertical bar the position is the left pane's width. 269 plus the 2-pixel bar leaves 29
    // for the right pane.
    EXPECT_EQ(top->width(), 300 - 30 - 1);
    s->resize(900, 300);
    EXPECT_EQ(top->width(), 500);
    EXPECT_EQ(s->SplitPosition(), 500);
}

TEST_F(SplitterTest, ADragStopsAtTheMinimumsAndTheTopMinimumWins) {
    auto s = Make(QSize(300, 400));
    s->SetLiveResize(true);
    const int bar = s->BarRect().center().y();
    Mouse(*s, QEvent::MouseButtonPress, QPoint(100, bar), Qt::LeftButton, Qt::LeftButton);
    Mouse(*s, QEvent::MouseMove, QPoint(100, 5), Qt::NoButton, Qt::LeftButton);
    Mouse(*s, QEvent::MouseButtonRelease, QPoint(100, 5), Qt::LeftButton, Qt::NoButton);
    // The pointer at 5 is held at the minimum of 30. The bar then covers rows 29 and 30, so the
    // bottom pane starts at 31 and the top pane is 29 high.
    EXPECT_EQ(s->SplitPosition(), 31);
    EXPECT_EQ(top->height(), 29);
    Mouse(*s, QEvent::MouseButtonPress, QPoint(100, s->BarRect().center().y()), Qt::LeftButton, Qt::LeftButton);
    // No move is sent this time: the release point alone decides. 395 is held at 400 - 30 = 370,
    // so the bottom pane starts at 371 and has 29 rows.
    Mouse(*s, QEvent::MouseButtonRelease, QPoint(100, 395), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(bottom->height(), 29);
    // Smaller than both minimums together: the top keeps its minimum.
    s->resize(300, 40);
    // Keeping the bottom pane at 29 would put the split at 11, which is less than the top pane
    // needs, so it is raised to 31.
    EXPECT_EQ(s->SplitPosition(), 31);
}

TEST_F(SplitterTest, EscDuringADragPutsTheBarBackAndLeavesNoTrackingBar) {
    QLineEdit before(&parent);
    auto s = Make(QSize(300, 400));
    parent.resize(300, 400);
    parent.show();
    // Gives the focus a known owner before the drag, so the check after Esc can tell that it was
    // handed back.
    before.setFocus();
    QApplication::processEvents();
    const QRect topBefore = top->geometry();
    const QRect bottomBefore = bottom->geometry();
    const int bar = s->BarRect().center().y();
    Mouse(*s, QEvent::MouseButtonPress, QPoint(100, bar), Qt::LeftButton, Qt::LeftButton);
    Mouse(*s, QEvent::MouseMove, QPoint(100, 200), Qt::NoButton, Qt::LeftButton);
    ASSERT_NE(s->TrackingBar(), nullptr);
    // The tracking bar is centred on the pointer: y 200 gives rows 199 and 200.
    EXPECT_EQ(s->TrackingBar()->geometry(), QRect(0, 199, 300, 2));
    EXPECT_EQ(top->geometry(), topBefore);  // without live resizing the panes wait
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(s.get(), &esc);
    EXPECT_EQ(s->TrackingBar(), nullptr);
    EXPECT_FALSE(s->Dragging());
    EXPECT_EQ(QApplication::focusWidget(), &before);
    // The button is still physically down after Esc, so its release arrives later. It must not be
    // taken as the end of a drag and move the panes.
    Mouse(*s, QEvent::MouseButtonRelease, QPoint(100, 200), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(top->geometry(), topBefore);
    EXPECT_EQ(bottom->geometry(), bottomBefore);
    // A drag that ends with the button moves the panes.
    Mouse(*s, QEvent::MouseButtonPress, QPoint(100, bar), Qt::LeftButton, Qt::LeftButton);
    Mouse(*s, QEvent::MouseButtonRelease, QPoint(100, 200), Qt::LeftButton, Qt::NoButton);
    // The bar covers rows 199 and 200, so the position, which is the bottom pane's first row, is
    // 201.
    EXPECT_EQ(s->SplitPosition(), 201);
    EXPECT_EQ(s->TrackingBar(), nullptr);
}

TEST_F(SplitterTest, HidingAndShowingTheSecondPaneRestoresItsHeight) {
    auto s = Make(QSize(300, 400));
    s->SetSplitPosition(280);
    s->HideSecondPane();
    // While the second pane is hidden the first takes the whole area, bar included, and goes on
    // following resizes. The height of 400 - 280 = 120 is remembered and comes back measured from
    // the new bottom edge.
    EXPECT_TRUE(s->SecondPaneHidden());
    EXPECT_TRUE(bottom->isHidden());
    EXPECT_EQ(top->geometry(), QRect(0, 0, 300, 400));
    EXPECT_TRUE(s->BarRect().isEmpty());
    s->resize(300, 500);
    EXPECT_EQ(top->geometry(), QRect(0, 0, 300, 500));
    s->ShowSecondPane();
    EXPECT_FALSE(bottom->isHidden());
    EXPECT_EQ(bottom->height(), 120);
    EXPECT_EQ(bottom->geometry().bottom(), 499);
}

TEST_F(SplitterTest, GrowthGoesToTheFirstPane) {
    auto s = Make(QSize(300, 400));
    s->SetSplitPosition(300);
    s->resize(300, 700);
    EXPECT_EQ(bottom->height(), 100);
    EXPECT_EQ(top->height(), 700 - 100 - 2);
    auto v = Make(QSize(400, 300), 30, 30, 7, CSSplitter::VerticalBar);
    v->SetSplitPosition(150);
    v->resize(800, 300);
    EXPECT_EQ(top->width(), 150);
    // The left pane keeps its 150, the bar takes 2, and the right pane gets the remaining 800 -
    // 152 = 648.
    EXPECT_EQ(bottom->geometry(), QRect(152, 0, 648, 300));
}

TEST_F(SplitterTest, Screenshot) {
    parent.resize(300, 300);
    auto s = Make(QSize(300, 300));
    for (QWidget* pane : {top, bottom}) pane->setAutoFillBackground(true);
    QPalette p = top->palette();
    p.setColor(QPalette::Window, QColor(35, 35, 35));
    top->setPalette(p);
    bottom->setPalette(p);
    QPalette sp = s->palette();
    sp.setColor(QPalette::Window, QColor(66, 66, 66));
    s->setPalette(sp);
    s->setAutoFillBackground(true);
    parent.show();
    Mouse(*s, QEvent::MouseButtonPress, QPoint(100, s->BarRect().center().y()), Qt::LeftButton, Qt::LeftButton);
    // No release follows, so the drag is still going on and the tracking bar is in the picture.
    Mouse(*s, QEvent::MouseMove, QPoint(100, 150), Qt::NoButton, Qt::LeftButton);
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(*s), QStringLiteral("SplitterTracking"));
}

}  // namespace
