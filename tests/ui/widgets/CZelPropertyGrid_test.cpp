/*
 * Tests a property grid through its public calls, through mouse and help events sent to its
 * viewport, and through pixels of its rendered image. A typical test builds a small tree of
 * categories and rows, expands it, shows the grid, and then compares a viewport image with the row
 * rectangles the grid reports. Where a text begins is found by rendering two grids that differ in
 * that text alone and looking for the first column that differs. Values are edited through real
 * editor widgets, which commit when the selection leaves the row. Rectangles and images are taken
 * only after the grid has been shown and events have run, since both depend on the finished
 * layout.
 */
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridDescription.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/ZelColors.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

using Kind = CZelPropertyGridItem::Kind;
// Expected background of an ordinary row, written out as a number so that a changed default in the
// grid shows up as a failure.
const QColor kBack(60, 60, 60);
const QColor kText(174, 174, 174);

// Showing the grid and running the event loop completes the layout; row rectangles and the divider
// position are read after this.
void Prepare(CZelPropertyGrid& grid, int width = 300, int height = 300) {
    grid.resize(width, height);
    grid.show();
    QApplication::processEvents();
}

// Grabs the viewport only, so image coordinates equal those of the row rectangles and the scroll
// bars stay out. The fixed format lets two shots be compared pixel by pixel.
QImage Shot(CZelPropertyGrid& grid) {
    return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Walks the area column by column and returns the first x at which the images differ in some row,
// or -1 when they are equal there. Both images must contain the area; a text whose ink starts in
// column 31 gives 31.
int FirstDifferingColumn(const QImage& a, const QImage& b, const QRect& area) {
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) return x;
        }
    }
    return -1;
}

TEST(PropertyGrid, CategoryRowsAre30HighAndOtherRows25) {
    CZelPropertyGrid grid;
    CZelPropertyGridItem* wand = grid.AddCategory(QStringLiteral("Wand Options"));
    struct Row {
        Kind kind;
        int height;
    };
    for (const Row& row : {Row{Kind::Text, 25}, Row{Kind::Number, 25}, Row{Kind::Choice, 25}, Row{Kind::Check, 25},
                           Row{Kind::Button, 25}, Row{Kind::MultiLine, 25}, Row{Kind::Category, 30}}) {
        grid.AddItem(row.kind, QStringLiteral("Row"), wand);
    }
    grid.SetItemExpanded(wand, true);
    Prepare(grid);
    EXPECT_EQ(grid.ItemRect(wand).height(), 30);
    // Listed in the order in which the rows were added; the last one is a category nested in the
    // category and keeps the 30 pixels.
    const int expected[] = {25, 25, 25, 25, 25, 25, 30};
    for (int i = 0; i < wand->ChildCount(); ++i) EXPECT_EQ(grid.ItemRect(wand->Child(i)).height(), expected[i]) << i;
}

TEST(PropertyGrid, CategoriesHaveTheirGradientAndASemiboldFont) {
    CZelPropertyGrid grid;
    CZelPropertyGridItem* category = grid.AddCategory(QStringLiteral("Advanced"));
    CZelPropertyGridItem* row = grid.AddItem(Kind::Text, QStringLiteral("Name"), category);
    Prepare(grid);
    const QImage image = Shot(grid);
    // Near the right edge the caption's text is out of the way and the bare gradient can be read.
    const int x = image.width() - 2;
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 0, QColor(63, 63, 63)));
    // The category is the first row and 30 pixels high, so 29 is its last row and the end of the
    // gradient.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x, 29, QColor(49, 49, 49)));
    EXPECT_EQ(grid.PaintManager().ItemFont(*category).weight(), QFont::DemiBold);
    EXPECT_EQ(grid.PaintManager().ItemFont(*row).weight(), grid.font().weight());
    // Rules out a grid font that is itself semibold, with which the check on the category would
    // prove nothing.
    EXPECT_NE(grid.PaintManager().ItemFont(*row).weight(), QFont::DemiBold);
}

// The first two flags set the scene and the last is the expected result: whether the selected
// caption shows the gradient.
struct SelectionCase {
    const char* name;
    bool focused;
    bool hideWhenUnfocused;
    bool gradient;
};

class PropertyGridSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(PropertyGridSelection, TheSelectedCaptionShowsTheGreyGradient) {
    const SelectionCase& c = GetParam();
    // The grid shares a window with a line edit, so that the focus can be put somewhere else than
    // the grid.
    QWidget window;
    window.resize(320, 200);
    auto* grid = new CZelPropertyGrid(&window);
    auto* other = new QLineEdit(&window);
    other->setGeometry(0, 180, 100, 20);
    CZelPropertyGridItem* category = grid->AddCategory(QStringLiteral("Wand Options"));
    CZelPropertyGridItem* row = grid->AddItem(Kind::Choice, QStringLiteral("KalvWand"), category);
    row->AddChoice(QStringLiteral("Large (500mm)"), 0);
    row->SetReadOnly(true);  // keeps the in-place editor closed
    grid->SetItemExpanded(category, true);
    grid->SetHideSelectionWhenUnfocused(c.hideWhenUnfocused);
    grid->setGeometry(0, 0, 300, 170);
    window.show();
    window.activateWindow();
    // Keyboard focus only takes effect in the active window, so the window is made active before
    // either widget asks for the focus.
    QApplication::setActiveWindow(&window);
    grid->SelectItem(row);
    if (c.focused) grid->setFocus();
    else other->setFocus();
    QApplication::processEvents();
    // Stops here if the focus went elsewhere, because the colours below would then belong to
    // another case.
    ASSERT_EQ(grid->HasFocusWithin(), c.focused);
    const QImage image = Shot(*grid);
    const QRect r = grid->ItemRect(row);
    // Row 1 of the 25-row gradient from (200) to (131); the first row holds
    // the caption's top line.
    const QColor second = c.gradient ? QColor(197, 197, 197) : kBack;
    // Twenty-five rows make 24 steps from 200 down to 131. Row 1 is 200 - 69 / 24, about 197, and
    // row 12 is 200 - 69 * 12 / 24 = 165.5, drawn as 165.
    const QColor middle = c.gradient ? QColor(165, 165, 165) : kBack;
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 1, r.top() + 1, second));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 1, r.top() + 12, middle));
    // The caption's top and bottom lines are expected in all the cases, with or without the
    // gradient.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 1, r.top(), QColor(64, 64, 64)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 1, r.bottom(), QColor(51, 51, 51)));
    if (c.focused && c.gradient) WidgetProbe::SaveScreenshot(WidgetProbe::Grab(*grid), QStringLiteral("PropertyGridSelected"));
}

// Only the grid that is both unfocused and told to hide its selection loses the gradient; either
// condition alone keeps it.
INSTANTIATE_TEST_SUITE_P(Cases, PropertyGridSelection,
                         ::testing::Values(SelectionCase{"Focused", true, false, true},
                                           SelectionCase{"Unfocused", false, false, true},
                                           SelectionCase{"UnfocusedHidden", false, true, false},
                                           SelectionCase{"FocusedHiding", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyGrid, NestedRowsKeepTheIndentColumnsOfBothCategories) {
    CZelPropertyGrid grid;
    CZelPropertyGridItem* advanced = grid.AddCategory(QStringLiteral("Advanced"));
    CZelPropertyGridItem* acquisition = grid.AddCategory(QStringLiteral("Data Acquisition"), advanced);
    CZelPropertyGridItem* speed = grid.AddItem(Kind::Number, QStringLiteral("Sampling Speed"), acquisition);
    speed->SetNumberFormat(QStringLiteral("%d"));
    speed->SetNumber(50);
    grid.SetItemExpanded(advanced, true);
    grid.SetItemExpanded(acquisition, true);
    Prepare(grid);
    // The column numbers below hold for two indent levels of 14 pixels each, so another depth
    // stops the test.
    ASSERT_EQ(speed->Indent(), 2);
    const QImage image = Shot(grid);
    const QRect r = grid.ItemRect(speed);
    // Columns 0 to 27 are the two indents. The row's first and last lines are skipped, and the
    // assertion ends the test at the first wrong pixel instead of reporting up to 644 of them.
    for (int x = 0; x < 28; ++x) {
        for (int y = r.top() + 1; y < r.bottom(); ++y) ASSERT_TRUE(WidgetProbe::PixelIs(image, x, y, kBack));
    }
    // The caption starts at indent x 14 + 3.
    CZelPropertyGrid blank;
    // A twin of the first grid that differs only in the empty caption, so the first column in
    // which the two images differ is where the caption's ink starts.
    CZelPropertyGridItem* a = blank.AddCategory(QStringLiteral("Advanced"));
    CZelPropertyGridItem* b = blank.AddCategory(QStringLiteral("Data Acquisition"), a);
    CZelPropertyGridItem* s = blank.AddItem(Kind::Number, QString(), b);
    s->SetNumberFormat(QStringLiteral("%d"));
    s->SetNumber(50);
    blank.SetItemExpanded(a, true);
    blank.SetItemExpanded(b, true);
    Prepare(blank);
    const int first = FirstDifferingColumn(image, Shot(blank), r.adjusted(0, 1, 0, -1));
    // Two indents of 14 and a gap of 3 give 31; the two extra columns allow for the blank space a
    // glyph may have at its left.
    EXPECT_GE(first, 31);
    EXPECT_LE(first, 33);
}

TEST(PropertyGrid, ValueTextStartsFourPixelsIntoTheValueCell) {
    // Builds, renders and drops a grid for one value. The image and the rectangle are returned by
    // value, because the grid is gone when the lambda returns.
    auto render = [](const QString& value) {
        CZelPropertyGrid grid;
        CZelPropertyGridItem* category = grid.AddCategory(QStringLiteral("Wand"));
        CZelPropertyGridItem* row = grid.AddItem(Kind::Text, QStringLiteral("Name"), category);
        row->SetValueText(value);
        grid.SetItemExpanded(category, true);
        Prepare(grid);
        return std::make_pair(Shot(grid), grid.ItemRect(row));
    };
    const auto [with, r] = render(QStringLiteral("Mocap"));
    const auto [without, unused] = render(QString());
    (void)unused;
    // The rendered grids no longer exist, so the divider is read from another grid of the same
    // default size.
    CZelPropertyGrid probe;
    Prepare(probe);
    const int divider = probe.DividerPosition();
    // The images differ only in the value text, so the first difference is its first inked column,
    // expected 4 to 6 pixels right of the divider.
    const int first = FirstDifferingColumn(with, without, r.adjusted(0, 1, 0, -1));
    EXPECT_GE(first, divider + 4);
    EXPECT_LE(first, divider + 6);
    // The divider: the line colour at the caption's right, (66) right of it.
    EXPECT_TRUE(WidgetProbe::PixelIs(with, divider, r.top() + 5, QColor(51, 51, 51)));
    EXPECT_TRUE(WidgetProbe::PixelIs(with, divider + 1, r.top() + 5, QColor(66, 66, 66)));
}

// A caption wider than its cell is drawn cut with an ellipsis, inside the
// cell, and shown whole as the row's tooltip; one that fits has no tooltip.
TEST(PropertyGrid, ACaptionCutForWantOfRoomIsElidedAndShownWholeAsTooltip) {
    CZelPropertyGrid grid;
    CZelPropertyGridItem* category = grid.AddCategory(QStringLiteral("Streaming Options"));
    CZelPropertyGridItem* longRow = grid.AddItem(Kind::Check, QStringLiteral("Stream Rigid Bodies Of Every Skeleton"), category);
    CZelPropertyGridItem* shortRow = grid.AddItem(Kind::Check, QStringLiteral("Scale"), category);
    grid.SetItemExpanded(category, true);
    // At 200 pixels the caption column is too narrow for the long caption but still holds the
    // short one.
    Prepare(grid, 200);
    const int divider = grid.DividerPosition();
    // The caption cell runs from the viewport's left edge to the divider, over the height of the
    // row.
    const QRect longCell(0, grid.ItemRect(longRow).top(), divider, grid.ItemRect(longRow).height());
    const QRect shortCell(0, grid.ItemRect(shortRow).top(), divider, grid.ItemRect(shortRow).height());
    EXPECT_FALSE(grid.PaintManager().CaptionFits(*longRow, longCell));
    EXPECT_TRUE(grid.PaintManager().CaptionFits(*shortRow, shortCell));
    // No caption text reaches the divider: the cut caption ends before it.
    const QImage shot = Shot(grid);
    for (int y = longCell.top() + 2; y < longCell.bottom() - 1; ++y)
        EXPECT_FALSE(WidgetProbe::PixelIs(shot, divider - 2, y, kText)) << y;
    // Sends the help event directly, which avoids waiting for the hover delay, and returns an
    // empty string when no tooltip is up.
    auto tooltipAt = [&](const QRect& cell) {
        // A quarter of the width left of the centre stays well inside the caption cell: a
        // 100-pixel cell is asked at x = 24.
        const QPoint at = cell.center() - QPoint(cell.width() / 4, 0);
        QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The short row is asked first, because a tooltip still open from the long row could be taken
    // for its own.
    EXPECT_TRUE(tooltipAt(shortCell).isEmpty());
    EXPECT_EQ(tooltipAt(longCell), longRow->Caption());
}

// One state of the row; expanded picks both how the row is set and which sign is expected in its
// box.
struct BoxCase {
    const char* name;
    bool expanded;
};

class PropertyGridExpandBox : public ::testing::TestWithParam<BoxCase> {};

// A row with children under a category: the framed 9 x 9 box at x = 2 with a
// minus, and a plus while collapsed.
TEST_P(PropertyGridExpandBox, ShowsPlusWhenCollapsedAndMinusWhenExpanded) {
    CZelPropertyGrid grid;
    CZelPropertyGridItem* category = grid.AddCategory(QStringLiteral("Wand Options"));
    // The caption is empty so that no text can reach the pixels probed around the box.
    CZelPropertyGridItem* wand = grid.AddItem(Kind::Choice, QString(), category);
    wand->SetReadOnly(true);
    // The child row is what gives its parent an expand box.
    grid.AddItem(Kind::Number, QStringLiteral("Wand Length (mm)"), wand);
    grid.SetItemExpanded(category, true);
    grid.SetItemExpanded(wand, GetParam().expanded);
    Prepare(grid);
    const QImage image = Shot(grid);
    const QRect r = grid.ItemRect(wand);
    const int x = 2;
    // The box is centred on the row: with top 30 and height 25 the middle is 85 / 2 = 42, so the
    // box covers rows 38 to 46.
    const int y = (r.top() + r.top() + r.height()) / 2 - 4;
    for (const QPoint& corner : {QPoint(x, y), QPoint(x + 8, y), QPoint(x, y + 8), QPoint(x + 8, y + 8)}) {
        EXPECT_TRUE(WidgetProbe::PixelIs(image, corner.x(), corner.y(), kText));
    }
    // The horizontal stroke is five pixels long around the centre, columns 4 to 8, and belongs to
    // the plus as well as the minus.
    for (int dx = -2; dx <= 2; ++dx) EXPECT_TRUE(WidgetProbe::PixelIs(image, x + 4 + dx, y + 4, kText));
    // The pixels above and below the centre tell the signs apart: text colour for a plus,
    // background for a minus.
    const QColor vertical = GetParam().expanded ? kBack : kText;
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x + 4, y + 2, vertical));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x + 4, y + 6, vertical));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, x + 1, y + 1, kBack));
}

INSTANTIATE_TEST_SUITE_P(States, PropertyGridExpandBox,
                         ::testing::Values(BoxCase{"Collapsed", false}, BoxCase{"Expanded", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends press and release to the viewport, where an item view handles its mouse input. The release
// carries the left button as its cause but no button as still held, as a real one would.
void Click(CZelPropertyGrid& grid, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), grid.viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), grid.viewport()->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &release);
}

// Pixels of `area` in `image` for which `wanted` holds.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& wanted) {
    int count = 0;
    // Both loops include the last row and column, because QRect's right and bottom are the last
    // ones inside the rectangle.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += wanted(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// The limits are loose enough for antialiased glyph edges: pure red blended half and half with the
// row background of 60 gives about (157, 30, 30) and still counts.
bool Reddish(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool Greenish(const QColor& c) { return c.green() > 150 && c.red() < 90 && c.blue() < 90; }
bool Bluish(const QColor& c) { return c.blue() > 150 && c.red() < 110 && c.green() < 110; }

// The first and last columns of `area` holding a pixel other than `back`
// ({-1, -1} when there is none).
std::pair<int, int> InkColumns(const QImage& image, const QRect& area, const QColor& back) {
    // first is set once and last is moved on with each inked column, so gaps between letters do
    // not matter: ink in columns 5 and 9 gives {5, 9}.
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (image.pixelColor(x, y).rgb() != back.rgb()) {
                if (first < 0) first = x;
                last = x;
                // One inked pixel is enough to count the column.
                break;
            }
        }
    }
    return {first, last};
}

// The predicate picks the colour to look for, and atLeast is the smallest number of such pixels
// that passes. It is a lower bound because the exact ink depends on the font.
struct CaptionMarkupCase {
    const char* name;
    bool category;
    const char* markup;
    std::function<bool(const QColor&)> ink;
    int atLeast;
};

class PropertyGridCaptionMarkup : public ::testing::TestWithParam<CaptionMarkupCase> {};

// A row's caption markup is drawn in place of its caption text, in the
// caption's colour unless the markup names one; markup that does not parse
// leaves the caption text (drawn here in the row's blue caption colour).
TEST_P(PropertyGridCaptionMarkup, IsDrawnInPlaceOfTheCaptionText) {
    const CaptionMarkupCase& c = GetParam();
    CZelPropertyGrid grid;
    CZelPropertyGridItem* top = grid.AddCategory(QStringLiteral("Options"));
    CZelPropertyGridItem* row = c.category ? grid.AddCategory(QStringLiteral("Residual"), top)
                                           : grid.AddItem(Kind::Text, QStringLiteral("Residual"), top);
    if (c.category) grid.AddItem(Kind::Text, QStringLiteral("Child"), row);
    // Blue appears in none of the markups, so blue ink can only come from the row's own caption
    // colour.
    row->SetCaptionColor(QColor(40, 40, 255));
    row->SetCaptionMarkup(QString::fromLatin1(c.markup));
    grid.SetItemExpanded(top, true);
    Prepare(grid);
    const QRect r = grid.ItemRect(row);
    // A category's caption may use the whole width, while that of other rows ends at the divider.
    // Two rows are left out at top and bottom to keep the row's lines out of the count.
    const QRect caption(1, r.top() + 2, (c.category ? grid.width() : grid.DividerPosition()) - 4, r.height() - 4);
    EXPECT_GE(CountPixels(Shot(grid), caption, c.ink), c.atLeast);
}

// The two cases with the green border share their markup: one counts the filled area and so asks
// for 40 pixels, the other the thin blue strokes of the letter. The NotMarkup case lacks its
// closing tag, so the plain blue caption must appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyGridCaptionMarkup,
    ::testing::Values(CaptionMarkupCase{"OwnForeground", false, "<TextBlock Foreground='#FF0000'>Residual</TextBlock>", Reddish, 4},
                      CaptionMarkupCase{"Background", false, "<Border Background='#00FF00'><TextBlock>R</TextBlock></Border>", Greenish, 40},
                      CaptionMarkupCase{"TextInTheCaptionColour", false, "<Border Background='#00FF00'><TextBlock>R</TextBlock></Border>", Bluish, 4},
                      CaptionMarkupCase{"NotMarkup", false, "<TextBlock>Residual", Bluish, 4},
                      CaptionMarkupCase{"Category", true, "<TextBlock Foreground='#FF0000'>Residual</TextBlock>", Reddish, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// value chooses which of the two cells is aligned and measured; atRight is the side where the text
// is expected.
struct AlignmentCase {
    const char* name;
    bool value;  // the value's alignment, else the caption's
    Qt::Alignment alignment;
    bool atRight;
};

class PropertyGridAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(PropertyGridAlignment, PlainTextSitsWhereTheRowsAlignmentPutsIt) {
    const AlignmentCase& c = GetParam();
    CZelPropertyGrid grid;
    CZelPropertyGridItem* top = grid.AddCategory(QStringLiteral("Options"));
    CZelPropertyGridItem* row = grid.AddItem(Kind::Text, QStringLiteral("Ab"), top);
    // Caption and value hold the same short text, so both cells can be judged by the same limits.
    row->SetValueText(QStringLiteral("Ab"));
    if (c.value) row->SetValueAlignment(c.alignment);
    else row->SetCaptionAlignment(c.alignment);
    grid.SetItemExpanded(top, true);
    Prepare(grid);
    const QRect r = grid.ItemRect(row);
    const int divider = grid.DividerPosition();
    // The value cell starts at divider + 3, clear of the two divider columns; the caption cell
    // stops a few pixels before the divider. Three rows at top and bottom keep the row's lines
    // out.
    const QRect cell = c.value ? QRect(divider + 3, r.top() + 3, grid.viewport()->width() - divider - 4, r.height() - 6)
                               : QRect(1, r.top() + 3, divider - 3, r.height() - 6);
    const auto [first, last] = InkColumns(Shot(grid), cell, kBack);
    // An empty cell yields -1, which would pass both checks for left-aligned text, so missing text
    // has to stop the test here.
    ASSERT_GE(first, 0);
    if (c.atRight) {
        // The whole text must lie right of the middle and end close to the cell's right edge; the
        // six pixels leave room for padding.
        EXPECT_GT(first, cell.center().x());
        EXPECT_GE(last, cell.right() - 6);
    } else {
        EXPECT_LT(last, cell.center().x());
        // Twenty pixels cover the caption's 14-pixel indent and its gap of 3 below one category.
        EXPECT_LE(first, cell.left() + 20);
    }
}

// The default cases set left alignment explicitly; the right-aligned ones must move the same text
// to the other half of the cell.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyGridAlignment,
    ::testing::Values(AlignmentCase{"CaptionByDefault", false, Qt::AlignLeft | Qt::AlignVCenter, false},
                      AlignmentCase{"CaptionRight", false, Qt::AlignRight | Qt::AlignVCenter, true},
                      AlignmentCase{"ValueByDefault", true, Qt::AlignLeft | Qt::AlignVCenter, false},
                      AlignmentCase{"ValueRight", true, Qt::AlignRight | Qt::AlignVCenter, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A value image sits 4 pixels into the value cell with the text 4 pixels
// after it; a check row draws its own value and no image.
TEST(PropertyGrid, AValueImageIsDrawnBeforeTheValueTextUnlessTheRowDrawsItsOwnValue) {
    // Pure green occurs nowhere else in the row, and 8 x 8 gives a known count of 64 pixels.
    QImage green(8, 8, QImage::Format_ARGB32_Premultiplied);
    green.fill(QColor(0, 255, 0));
    CZelPropertyGrid grid;
    CZelPropertyGridItem* top = grid.AddCategory(QStringLiteral("Options"));
    CZelPropertyGridItem* text = grid.AddItem(Kind::Text, QStringLiteral("Colour"), top);
    text->SetValueText(QStringLiteral("Ab"));
    text->SetValueImage(green);
    CZelPropertyGridItem* check = grid.AddItem(Kind::Check, QStringLiteral("Shown"), top);
    // The check row gets the same image, to prove that it is left out there.
    check->SetValueImage(green);
    grid.SetItemExpanded(top, true);
    Prepare(grid);
    const QImage shot = Shot(grid);
    const int divider = grid.DividerPosition();
    const QRect t = grid.ItemRect(text);
    // Starts after the two divider columns and leaves out the row's lines, so that what differs
    // from the background is the value's own ink.
    const QRect valueCell(divider + 2, t.top() + 2, grid.viewport()->width() - divider - 3, t.height() - 4);
    const auto [gFirst, gLast] = InkColumns(shot, valueCell, kBack);
    // Exactly 64 green pixels mean that the image was drawn at its own size, neither scaled nor
    // cut.
    EXPECT_EQ(CountPixels(shot, valueCell, Greenish), 64);
    EXPECT_GE(gFirst, divider + 4);
    EXPECT_LE(gFirst, divider + 6);
    // The text's ink starts after the image and its 4-pixel gap.
    const QRect afterImage(gFirst + 8, valueCell.top(), valueCell.width() - (gFirst + 8 - valueCell.left()), valueCell.height());
    // The scanned area begins right behind the image's eight columns and ends where the value cell
    // does, so the image itself is not found again.
    const auto [textFirst, textLast] = InkColumns(shot, afterImage, kBack);
    (void)textLast;
    // Eight columns of image and a gap of four put the earliest ink of the text at gFirst + 12.
    EXPECT_GE(textFirst, gFirst + 12);
    const QRect c = grid.ItemRect(check);
    // The whole value cell of the check row must be free of green.
    EXPECT_EQ(CountPixels(shot, QRect(divider + 2, c.top() + 2, grid.viewport()->width() - divider - 3, c.height() - 4), Greenish), 0);
}

// The first three flags are set independently of each other; drawn is the expected outcome.
struct CategoryButtonCase {
    const char* name;
    bool current;
    bool selected;
    bool focused;
    bool drawn;
};

class PropertyGridCategoryButton : public ::testing::TestWithParam<CategoryButtonCase> {};

// A category's in-place button shows while the category is selected, or is
// the current row of the focused grid though not selected.
TEST_P(PropertyGridCategoryButton, ShowsWhileTheCategoryIsSelectedOrFocused) {
    const CategoryButtonCase& c = GetParam();
    QWidget window;
    window.resize(320, 220);
    auto* grid = new CZelPropertyGrid(&window);
    auto* other = new QLineEdit(&window);
    other->setGeometry(0, 190, 100, 20);
    CZelPropertyGridItem* first = grid->AddCategory(QStringLiteral("General"));
    // The rows are read-only, so that no in-place editor opens and takes the focus from the grid.
    grid->AddItem(Kind::Text, QStringLiteral("Name"), first)->SetReadOnly(true);
    CZelPropertyGridItem* cameras = grid->AddCategory(QStringLiteral("Cameras"));
    cameras->SetInplaceButton(true);
    grid->AddItem(Kind::Text, QStringLiteral("Count"), cameras)->SetReadOnly(true);
    grid->setGeometry(0, 0, 300, 180);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    CZelPropertyGridItem* current = c.current ? cameras : first;
    // NoUpdate moves the current row without selecting it, and the selection is then cleared.
    // Together with the separate select below, this keeps the current row and the selected row
    // independent.
    grid->selectionModel()->setCurrentIndex(grid->IndexOf(current), QItemSelectionModel::NoUpdate);
    grid->selectionModel()->clearSelection();
    if (c.selected) grid->selectionModel()->select(grid->IndexOf(cameras), QItemSelectionModel::Select);
    if (c.focused) grid->setFocus();
    else other->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(grid->HasFocusWithin(), c.focused);
    // Confirms that the focus change did not alter the selection before the button is judged.
    ASSERT_EQ(grid->selectionModel()->isSelected(grid->IndexOf(cameras)), c.selected);
    // The rectangle has to exist in all the cases, including those in which the button is not
    // drawn, so it cannot serve as a sign of visibility; only the pixel can.
    const QRect button = grid->PaintManager().InplaceButtonRect(*cameras, grid->ItemRect(cameras));
    ASSERT_FALSE(button.isEmpty());
    const QImage shot = Shot(*grid);
    // Without the button this pixel must show the top colour of the category's gradient.
    EXPECT_TRUE(WidgetProbe::PixelIs(shot, button.left() + 2, button.top(), c.drawn ? ZelColors::HeaderTop : QColor(63, 63, 63)));
}

// Being current counts only together with the focus, while being selected is enough without it. A
// focused grid whose current row is another category draws no button here.
INSTANTIATE_TEST_SUITE_P(Cases, PropertyGridCategoryButton,
                         ::testing::Values(CategoryButtonCase{"CurrentAndFocused", true, false, true, true},
                                           CategoryButtonCase{"CurrentUnfocused", true, false, false, false},
                                           CategoryButtonCase{"SelectedUnfocused", false, true, false, true},
                                           CategoryButtonCase{"NeitherFocused", false, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyGrid, EditsValuesInPlaceAndReportsTheChange) {
    CZelPropertyGrid grid;
    CZelPropertyGridItem* category = grid.AddCategory(QStringLiteral("Wand Options"));
    CZelPropertyGridItem* length = grid.AddItem(Kind::Number, QStringLiteral("Wand Length (mm)"), category);
    length->SetNumberFormat(QStringLiteral("%.2f"));
    length->SetNumber(500);
    CZelPropertyGridItem* fixed = grid.AddItem(Kind::Number, QStringLiteral("Center Distance (mm)"), category);
    fixed->SetReadOnly(true);
    CZelPropertyGridItem* type = grid.AddItem(Kind::Choice, QStringLiteral("KalvWand"), category);
    // Each choice has a value of its own that is not its position: the second entry, index 1,
    // stands for 2.
    type->AddChoice(QStringLiteral("Large (500mm)"), 0);
    type->AddChoice(QStringLiteral("Small (250mm)"), 2);
    CZelPropertyGridItem* check = grid.AddItem(Kind::Check, QStringLiteral("Single Focal"), category);
    CZelPropertyGridItem* button = grid.AddItem(Kind::Button, QStringLiteral("Mask"), category);
    grid.SetItemExpanded(category, true);
    Prepare(grid);
    // Lists keep the order and any repeats, so a signal sent twice for one change would be
    // noticed.
    QList<CZelPropertyGridItem*> changed;
    QList<CZelPropertyGridItem*> pressed;
    QObject::connect(&grid, &CZelPropertyGrid::ValueChanged, [&](CZelPropertyGridItem* i) { changed.append(i); });
    QObject::connect(&grid, &CZelPropertyGrid::ButtonClicked, [&](CZelPropertyGridItem* i) { pressed.append(i); });

    grid.SelectItem(length);
    // Selecting an editable row opens its editor as a child of the viewport, already filled with
    // the formatted number.
    auto* editor = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("500.00"));
    // Setting the editor's text is only a pending edit; the item is checked after the selection
    // has moved on.
    editor->setText(QStringLiteral("412.5"));
    grid.SelectItem(type);  // leaving the row commits
    EXPECT_DOUBLE_EQ(length->Number(), 412.5);
    // The typed 412.5 is kept as a number and shown through the row's format again, as 412.50.
    EXPECT_EQ(length->ValueText(), QStringLiteral("412.50"));
    ASSERT_EQ(changed, QList<CZelPropertyGridItem*>{length});

    // Selecting the choice row in the step above has opened its combo box.
    auto* combo = grid.viewport()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(1);
    grid.SelectItem(fixed);
    // Index 1 was picked in the combo box, and the row now reports that entry's value, 2, together
    // with its text.
    EXPECT_EQ(type->ChoiceValue(), 2);
    EXPECT_EQ(type->ValueText(), QStringLiteral("Small (250mm)"));
    EXPECT_EQ(changed.size(), 2);
    // A read-only row must not offer itself for editing in the model either.
    EXPECT_FALSE(grid.model()->flags(grid.IndexOf(fixed)) & Qt::ItemIsEditable);

    // A quarter of the width right of the centre lands in the value cell: at 300 pixels that is
    // about x = 224. A single click there is enough to toggle the box.
    Click(grid, grid.ItemRect(check).center() + QPoint(grid.width() / 4, 0));
    EXPECT_TRUE(check->Checked());
    EXPECT_EQ(changed.size(), 3);
    // The button's place is asked of the painter, so the click lands on it whatever the layout.
    const QRect b = grid.PaintManager().InplaceButtonRect(*button, grid.ItemRect(button));
    ASSERT_FALSE(b.isEmpty());
    Click(grid, b.center());
    EXPECT_EQ(pressed, QList<CZelPropertyGridItem*>{button});
    // A category's button is pressed, not the category opened or closed.
    CZelPropertyGridItem* devices = grid.AddCategory(QStringLiteral("Devices"));
    grid.AddItem(Kind::Text, QStringLiteral("Count"), devices);
    devices->SetInplaceButton(true);
    // Opened before the click, so that a click wrongly taken as a toggle would be seen as a closed
    // category.
    grid.SetItemExpanded(devices, true);
    // The new category has to be laid out before its rectangle is read.
    QApplication::processEvents();
    const QRect d = grid.PaintManager().InplaceButtonRect(*devices, grid.ItemRect(devices));
    ASSERT_FALSE(d.isEmpty());
    Click(grid, d.center());
    EXPECT_EQ(pressed, (QList<CZelPropertyGridItem*>{button, devices}));
    EXPECT_TRUE(grid.isExpanded(grid.IndexOf(devices)));
}

// Makes no checks; it renders a grid with several kinds of rows, nested categories and a selected
// row, and saves the picture for viewing.
TEST(PropertyGrid, Screenshot) {
    CZelPropertyGrid grid;
    grid.SetDividerRatio(0.55);
    CZelPropertyGridItem* wand = grid.AddCategory(QStringLiteral("Wand Options"));
    CZelPropertyGridItem* type = grid.AddItem(Kind::Choice, QStringLiteral("KalvWand"), wand);
    type->AddChoice(QStringLiteral("Large (500mm)"), 0);
    // Added below the choice row and not below the category, so that the picture includes a row
    // with an expand box.
    CZelPropertyGridItem* length = grid.AddItem(Kind::Number, QStringLiteral("Wand Length (mm)"), type);
    length->SetNumberFormat(QStringLiteral("%.1f"));
    length->SetNumber(500);
    length->SetReadOnly(true);
    CZelPropertyGridItem* advanced = grid.AddCategory(QStringLiteral("Advanced"));
    CZelPropertyGridItem* acquisition = grid.AddCategory(QStringLiteral("Data Acquisition"), advanced);
    CZelPropertyGridItem* speed = grid.AddItem(Kind::Number, QStringLiteral("Sampling Speed"), acquisition);
    speed->SetNumberFormat(QStringLiteral("%d"));
    speed->SetNumber(50);
    grid.AddItem(Kind::Check, QStringLiteral("Single Focal"), advanced)->SetChecked(true);
    grid.AddItem(Kind::MultiLine, QStringLiteral("Notes"), advanced)->SetValueText(QStringLiteral("Two lines\nof notes"));
    grid.AddCategory(QStringLiteral("Display Options"), advanced);
    grid.SetItemExpanded(wand, true);
    grid.SetItemExpanded(type, true);
    grid.SetItemExpanded(advanced, true);
    grid.SetItemExpanded(acquisition, true);
    Prepare(grid, 300, 280);
    grid.SelectItem(type);
    QApplication::processEvents();
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(grid), QStringLiteral("PropertyGrid"));
}

// Selects rows with and without a help text in turn and reads what the description shows after
// each step.
TEST(PropertyGrid, TheDescriptionAreaShowsTheHelpOfTheCurrentRow) {
    CZelPropertyGrid grid;
    // Declared after the grid it refers to, so it is destroyed before the grid.
    CZelPropertyGridDescription description(grid);
    CZelPropertyGridItem* options = grid.AddCategory(QStringLiteral("Options"));
    CZelPropertyGridItem* residual = grid.AddItem(Kind::Number, QStringLiteral("Residual"), options);
    residual->SetHelpText(QStringLiteral("The largest distance between rays."));
    CZelPropertyGridItem* plain = grid.AddItem(Kind::Number, QStringLiteral("Plain"), options);
    grid.SetItemExpanded(options, true);
    EXPECT_TRUE(description.text().isEmpty());
    grid.SelectItem(residual);
    EXPECT_EQ(description.text(), QStringLiteral("The largest distance between rays."));
    grid.SelectItem(plain);
    // A row without help must clear the text, not leave that of the row before.
    EXPECT_TRUE(description.text().isEmpty());
    // Puts a text back first, as otherwise the area would already be empty before the rows are
    // removed.
    grid.SelectItem(residual);
    // Emptying the grid leaves nothing to describe.
    grid.RemoveAll();
    EXPECT_TRUE(description.text().isEmpty());
    // Its colours are the grid's help colours.
    EXPECT_EQ(description.palette().color(QPalette::WindowText), grid.PaintManager().GetColors().helpText);
    // Compared with the grid's present colours and not with fixed numbers, so only the agreement
    // of the two is tested.
    EXPECT_EQ(description.palette().color(QPalette::Window), grid.PaintManager().GetColors().helpBack);
}

TEST(PropertyGrid, ARowsOwnCaptionColourIsDrawnUnlessTheRowIsSelected) {
    // Counts clearly red pixels, with limits loose enough for antialiased strokes.
    const auto redPixels = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++count;
            }
        return count;
    };
    CZelPropertyGrid grid;
    CZelPropertyGridItem* monitor = grid.AddCategory(QStringLiteral("Monitor"));
    CZelPropertyGridItem* row = grid.AddItem(Kind::Text, QStringLiteral("Isolated Input"), monitor);
    CZelPropertyGridItem* other = grid.AddItem(Kind::Text, QStringLiteral("Other"), monitor);
    grid.SetItemExpanded(monitor, true);
    Prepare(grid);
    // Cuts the row's rectangle off at the divider, so that only the caption is counted.
    const QRect caption = grid.ItemRect(row).intersected(QRect(0, 0, grid.DividerPosition(), grid.height()));
    // Shows that the caption has no red of its own, without which the later counts would mean
    // nothing.
    EXPECT_EQ(redPixels(Shot(grid), caption), 0);
    row->SetCaptionColor(QColor(255, 0, 0));
    grid.viewport()->update();
    QApplication::processEvents();
    EXPECT_GT(redPixels(Shot(grid), caption), 3);
    // Selecting the row must replace its own colour by that of the selection, so the red
    // disappears although it is still set.
    grid.SelectItem(row);
    QApplication::processEvents();
    EXPECT_EQ(redPixels(Shot(grid), caption), 0);
    grid.SelectItem(other);
}

// Fills the grid, selects and scrolls, then fills it again inside a refill scope and compares. The
// rows of the second fill are new objects, so the selected one has to be found again by its
// captions.
TEST(PropertyGrid, ARefillKeepsTheCurrentRowAndTheScrollPositionWithoutAnEditor) {
    CZelPropertyGrid grid;
    // Both categories get the same twelve row captions, so a row can be told apart only together
    // with its category's caption. The 2 x 30 + 24 x 25 = 660 pixels of rows are far more than the
    // grid's 200, which makes it scroll.
    const auto fill = [&](const QString& secondCategory) {
        grid.RemoveAll();
        for (const QString& caption : {QStringLiteral("General"), secondCategory}) {
            CZelPropertyGridItem* category = grid.AddCategory(caption);
            for (int i = 0; i < 12; ++i)
                grid.AddItem(Kind::Text, QStringLiteral("Row %1").arg(i), category)->SetValueText(QStringLiteral("v"));
            grid.SetItemExpanded(category, true);
        }
    };
    fill(QStringLiteral("Joints"));
    Prepare(grid, 300, 200);
    // Belongs to the first fill, so the checks after the refill look the row up anew instead of
    // using this pointer.
    CZelPropertyGridItem* wanted = grid.Root().Child(1)->Child(7);
    grid.SelectItem(wanted);
    QApplication::processEvents();
    // One step short of the end, so a grid that merely scrolled to its end after the refill would
    // not pass.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() - 1);
    const int scrolled = grid.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // If an in-place editor holds the focus, it goes back to the grid, so the refill starts with
    // no editor in use.
    if (QWidget* editor = QApplication::focusWidget(); editor && grid.isAncestorOf(editor)) grid.setFocus();
    {
        // Lives across the removal and the refill and ends at the closing brace; the selection and
        // scroll position are checked only after that.
        CZelPropertyGrid::RefillScope refill(grid);
        fill(QStringLiteral("Joints"));
    }
    ASSERT_NE(grid.SelectedItem(), nullptr);
    EXPECT_EQ(grid.SelectedItem(), grid.Root().Child(1)->Child(7));  // the same captions, not the first "Row 7"
    EXPECT_EQ(grid.verticalScrollBar()->value(), scrolled);
    int editors = 0;
    // Counts visible editors only, because a closed one may still exist as a hidden child until
    // its deletion is processed.
    for (const QLineEdit* line : grid.findChildren<QLineEdit*>()) editors += line->isVisible() ? 1 : 0;
    EXPECT_EQ(editors, 0);
    // A row whose captions are gone leaves nothing selected.
    {
        CZelPropertyGrid::RefillScope refill(grid);
        // With the second category renamed, the selected row's path no longer exists. The first
        // category still has a row of the same caption, and it must not be taken in its place.
        fill(QStringLiteral("Markers"));
    }
    EXPECT_EQ(grid.SelectedItem(), nullptr);
}

}  // namespace
