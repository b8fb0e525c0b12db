/*
 * Renders markup strings in a CMarkupStatic and checks the result from two sides: the pixels of a
 * grabbed image and the boxes of the parsed element tree. The constants and WandingView build the
 * markup, Show sizes the panel, sets the markup and grabs it, and All then picks elements out of
 * the tree the panel still holds. Both sides use the panel's coordinates, so a box edge can be
 * looked up directly in the image. Most expected numbers follow from a 5-pixel outer padding plus
 * the margins written in the markup.
 */
#include "ui/widgets/CMarkupStatic.h"

#include "tests/ui/widgets/WidgetProbe.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ZelMarkup::Element;

// The status panel's markup pieces, as the calibration dialog writes them.
const char* kReady =
    "<Border Background='#232323' Padding='5'><Border Background='#5a5a5a'><StackPanel VerticalAlignment='Center'>"
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' Margin='2,2,2,2'>Calibration Engine: Ready"
    "</TextBlock></StackPanel></Border></Border>";
// A printf format that takes, in this order, the outer colour, the inner colour, the inner
// border's top margin as an int, the caption and a piece of ready-made markup. The argument types
// must match the placeholders, since varargs are not converted. It stops inside an open
// Grid.RowDefinitions, so the caller has to add the rows and close that tag, the Grid, the
// StackPanel and both Borders.
const char* kWandingHead =
    "<Border Background='#%s' Padding='5'><Border Background='#%s'  Margin='0,%d,0,0'><StackPanel "
    "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
    "Margin='2,2,2,4'>Wanding</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='13' "
    "Margin='0,0,0,6'>%s</TextBlock>%s<Grid Background='#eeeeee' HorizontalAlignment='Center'><Grid.ColumnDefinitions>"
    "<ColumnDefinition Width='60'/><ColumnDefinition Width='55'/><ColumnDefinition Width='70'/></Grid.ColumnDefinitions>"
    "<Grid.RowDefinitions>";
const char* kWandingHeader =
    "<Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='0' Grid.Row='0'><TextBlock "
    "HorizontalAlignment='Center'>Camera</TextBlock></Border><Border Background='#aaaaaa' BorderBrush='#888888' "
    "BorderThickness='1' Grid.Column='1' Grid.Row='0'><TextBlock HorizontalAlignment='Center'>Samples</TextBlock>"
    "</Border><Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='2' Grid.Row='0'>"
    "<TextBlock HorizontalAlignment='Center'>Spread</TextBlock></Border>";
// The row number is passed three times, once before each value, because every cell names its own
// Grid.Row. The order is row, camera, row, samples, row, spread.
const char* kWandingRow =
    "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='%d'>%d</TextBlock><TextBlock "
    "HorizontalAlignment='Center' Grid.Column='1' Grid.Row='%d'>%d</TextBlock><TextBlock HorizontalAlignment='Center' "
    "Grid.Column='2' Grid.Row='%d'>%.3f</TextBlock>";
const char* kWandingStandby =
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='2,2,2,2'>... On Standby ...</TextBlock>";
const char* kReadyLine =
    "<StackPanel HorizontalAlignment='Center' Margin='0,0,0,8' Orientation='Horizontal'><TextBlock><InlineUIContainer "
    "BaselineAlignment='Center'><Image Source='64000'/></InlineUIContainer></TextBlock><TextBlock "
    "TextAlignment='Center' Foreground='#000000' FontSize='12' Margin='6,0,0,0'>Ready to Apply</TextBlock></StackPanel>";
// Takes the outer colour, the inner colour, the title and the message. The message goes in as
// markup, so free text has to be escaped first.
const char* kErrorPanel =
    "<Border Background='#%s' Padding='5'><Border Background='#%s'><StackPanel VerticalAlignment='Top'><TextBlock "
    "TextAlignment='Center' Foreground='#888888' FontSize='16' Margin='2,2,2,4'>%s</TextBlock><TextBlock "
    "TextWrapping='Wrap' TextAlignment='Center' Foreground='#888888' FontSize='13' Margin='20,10,20,26'>%s</TextBlock>"
    "</StackPanel></Border></Border>";

// Builds a complete view by filling the head, adding row definitions, header cells and one
// formatted row per camera, then closing what the head left open. Camera i gets the values 5000 +
// i, 100 * i and 0.25 * i, so camera 1 reads 5001, 100 and 0.250, and a cell in the wrong place
// shows up by its text.
QString WandingView(int cameras, const char* standby) {
    QString markup = QString::asprintf(kWandingHead, "AAFFAA", "DCFFDC", 0, "Sufficient for Quality: High", standby);
    // Runs to cameras inclusive: row 0 is the header, so 3 cameras need 4 row definitions.
    for (int i = 0; i <= cameras; ++i) markup += QStringLiteral("<RowDefinition/>");
    markup += QStringLiteral("</Grid.RowDefinitions>") + QString::fromLatin1(kWandingHeader);
    for (int i = 1; i <= cameras; ++i) markup += QString::asprintf(kWandingRow, i, 5000 + i, i, 100 * i, i, 0.25 * i);
    return markup + QStringLiteral("</Grid></StackPanel></Border></Border>");
}

// Visits an element before its children, and children in their stored order. A null root is
// accepted and visits nothing.
void ForEach(const Element* e, const std::function<void(const Element&)>& f) {
    if (!e) return;
    f(*e);
    for (const auto& c : e->Children()) ForEach(c.get(), f);
}

// Gives the matches in document order, which is why the tests can index them: the element written
// first in the markup is at 0. The pointers do not own anything; the tree does, so they should be
// used before the panel is given other markup.
std::vector<const Element*> All(const Element* root, Element::Type type) {
    std::vector<const Element*> found;
    ForEach(root, [&](const Element& e) {
        if (e.GetType() == type) found.push_back(&e);
    });
    return found;
}

// The size is set before the markup, so the grab and the boxes read afterwards belong to the same
// layout. At the default width of 265, the 5-pixel padding on each side leaves 255 for the inner
// border.
QImage Show(CMarkupStatic& panel, const QString& markup, QSize size = QSize(265, 300)) {
    panel.resize(size);
    panel.SetMarkup(markup);
    return WidgetProbe::Grab(panel);
}

TEST(MarkupStatic, ShowsTheReadyPanelWithItsNestedBorders) {
    CMarkupStatic panel;
    const QImage image = Show(panel, QString::fromLatin1(kReady), QSize(200, 120));
    ASSERT_FALSE(panel.ShowsPlainText());
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 0, 0, QColor(0x23, 0x23, 0x23)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 4, 4, QColor(0x23, 0x23, 0x23)));
    // The padding of 5 puts the inner border at x 5 to 194 and y 5 to 114 of the 200 x 120 panel.
    // The points checked lie on either side of its top-left and bottom-right corners.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 5, 5, QColor(0x5a, 0x5a, 0x5a)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 194, 114, QColor(0x5a, 0x5a, 0x5a)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 195, 115, QColor(0x23, 0x23, 0x23)));
    // The text block: 2 pixels in from the inner border, its panel centred
    // vertically, the text in the text block's colour.
    const auto blocks = All(panel.Element(), Element::Type::TextBlock);
    ASSERT_EQ(blocks.size(), 1u);
    const QRectF text = blocks[0]->Box();
    // 5 of padding plus 2 of margin give the left edge 7, and 200 - 2 * 5 - 2 * 2 gives the width
    // 186.
    EXPECT_DOUBLE_EQ(text.left(), 7);
    EXPECT_DOUBLE_EQ(text.width(), 186);
    EXPECT_NEAR(text.center().y(), 60, 1);
    // Counts only pixels of exactly the text colour. Smoothed glyph edges are blends and do not
    // count, so the threshold is kept low.
    int textPixels = 0;
    for (int x = 7; x < 193; ++x) {
        for (int y = int(text.top()); y < int(text.bottom()); ++y) textPixels += image.pixelColor(x, y) == QColor(0x88, 0x88, 0x88);
    }
    EXPECT_GT(textPixels, 20);
    // The text is wider than the 200-pixel panel allows: cut at its block,
    // the borders stay whole.
    for (int y = 0; y < 120; ++y) {
        for (int x : {0, 4, 195, 199}) ASSERT_TRUE(WidgetProbe::PixelIs(image, x, y, QColor(0x23, 0x23, 0x23)));
        // These columns are the 2-pixel margins on either side of the text block, which covers x 7
        // to 192. Text that spilled out of its block would colour them.
        for (int x : {5, 6, 193, 194}) {
            // Rows 0 to 4 and 115 to 119 belong to the outer border, so the inner colour is not
            // expected there.
            if (y >= 5 && y < 115) {
                ASSERT_TRUE(WidgetProbe::PixelIs(image, x, y, QColor(0x5a, 0x5a, 0x5a)));
            }
        }
    }
    WidgetProbe::SaveScreenshot(image, QStringLiteral("MarkupStaticReady"));
}

TEST(MarkupStatic, ShowsTheWandingViewWithItsGridColumnsAtTheirPlaces) {
    CMarkupStatic panel;
    const QImage image = Show(panel, WandingView(3, kWandingStandby));
    ASSERT_FALSE(panel.ShowsPlainText());
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 2, 2, QColor(0xAA, 0xFF, 0xAA)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 6, 6, QColor(0xDC, 0xFF, 0xDC)));
    const auto grids = All(panel.Element(), Element::Type::Grid);
    ASSERT_EQ(grids.size(), 1u);
    const QRectF grid = grids[0]->Box();
    // 60 + 55 + 70 = 185 wide, centred in the inner border's 255 pixels.
    EXPECT_DOUBLE_EQ(grid.left(), 40);
    EXPECT_DOUBLE_EQ(grid.width(), 185);
    // The header cells, each framed in (88) on (aa).
    const auto& cells = grids[0]->Children();
    // Three header borders, then three texts for each of the three cameras. The column and row
    // definitions are not among the children.
    ASSERT_EQ(cells.size(), 3u + 3 * 3);
    // Running sums of the column widths: 40, then 40 + 60 = 100, then 100 + 55 = 155.
    const double lefts[] = {40, 100, 155};
    const double widths[] = {60, 55, 70};
    for (int i = 0; i < 3; ++i) {
        const QRectF cell = cells[static_cast<size_t>(i)]->Box();
        EXPECT_DOUBLE_EQ(cell.left(), lefts[i]);
        EXPECT_DOUBLE_EQ(cell.width(), widths[i]);
        EXPECT_DOUBLE_EQ(cell.top(), grid.top());
        // Two rows down is below the 1-pixel top frame line, so the samples that follow see the
        // side frames and the face rather than the top edge.
        const int y = int(cell.top()) + 2;
        EXPECT_TRUE(WidgetProbe::PixelIs(image, int(cell.left()), y, QColor(0x88, 0x88, 0x88)));
        EXPECT_TRUE(WidgetProbe::PixelIs(image, int(cell.left()) + 1, y, QColor(0xaa, 0xaa, 0xaa)));
        // The box is a QRectF, whose right() is left plus width, so the last pixel column inside
        // the cell is right() - 1: for the first cell 100 - 1 = 99.
        EXPECT_TRUE(WidgetProbe::PixelIs(image, int(cell.right()) - 1, y, QColor(0x88, 0x88, 0x88)));
        EXPECT_TRUE(WidgetProbe::PixelIs(image, int(cell.left()) + 1, int(cell.top()), QColor(0x88, 0x88, 0x88)));
    }
    // The camera rows: one row per camera below the header, texts centred in
    // their columns, the grid's own background between them.
    for (int row = 1; row <= 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // The header takes indices 0 to 2, so row 1 starts at 3 and row 3, column 2 is index
            // 11.
            const QRectF text = cells[static_cast<size_t>(3 * row + col)]->Box();
            // The tolerance allows for half pixels: the middle column is 55 wide, so its centre is
            // at 100 + 27.5 = 127.5.
            EXPECT_NEAR(text.center().x(), lefts[col] + widths[col] / 2, 0.51) << row << ", " << col;
            EXPECT_GT(text.top(), cells[0]->Box().top());
        }
    }
    EXPECT_EQ(cells[3]->Text(), QStringLiteral("5001"));
    EXPECT_EQ(cells[5]->Text(), QStringLiteral("0.250"));
    // x 41 is just inside the first column, left of the centred number, so the grid's own
    // background has to show there.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 41, int(cells[3]->Box().center().y()), QColor(0xee, 0xee, 0xee)));
    WidgetProbe::SaveScreenshot(image, QStringLiteral("MarkupStaticWanding"));
}

TEST(MarkupStatic, ShowsTheReadyLinesRegisteredImageAndWrapsTheErrorText) {
    QImage check(16, 16, QImage::Format_ARGB32_Premultiplied);
    check.fill(QColor(0, 160, 0));
    // 64000 is the number that the Image element in kReadyLine gives as its Source. Registration
    // is static and comes before the markup that refers to it.
    CMarkupStatic::RegisterImage(64000, check);
    CMarkupStatic panel;
    const QImage ready = Show(panel, QStringLiteral("<Border Background='#ffffff'>") + QString::fromLatin1(kReadyLine) +
                                         QStringLiteral("</Border>"),
                              QSize(265, 60));
    ASSERT_FALSE(panel.ShowsPlainText());
    // Starts as a null rectangle and is united with each green pixel, so it ends as the bounding
    // box of the drawn image. A size of 16 x 16 shows that the image was drawn whole and unscaled.
    QRect green;
    for (int y = 0; y < ready.height(); ++y) {
        for (int x = 0; x < ready.width(); ++x) {
            if (ready.pixelColor(x, y) == QColor(0, 160, 0)) green |= QRect(x, y, 1, 1);
        }
    }
    EXPECT_EQ(green.size(), QSize(16, 16));
    const auto blocks = All(panel.Element(), Element::Type::TextBlock);
    // The first block is the one that wraps the inline image, the second is the caption.
    ASSERT_EQ(blocks.size(), 2u);
    // The caption follows the image 6 pixels on.
    EXPECT_DOUBLE_EQ(blocks[1]->Box().left(), blocks[0]->Box().right() + 6);
    EXPECT_EQ(green.left(), int(blocks[0]->Box().left()));
    WidgetProbe::SaveScreenshot(ready, QStringLiteral("MarkupStaticReadyLine"));

    const QString error = QStringLiteral("The solver found too few samples in the volume to fit every camera.");
    // Escaping keeps characters in the message from being read as markup. The temporary byte array
    // behind constData() lives until the end of the whole expression, so the pointer is valid
    // while asprintf reads it as UTF-8.
    const QImage image = Show(panel, QString::asprintf(kErrorPanel, "FF0000", "FFE6E6", "Calibration Error",
                                                       ZelMarkup::Escape(error).toUtf8().constData()));
    ASSERT_FALSE(panel.ShowsPlainText());
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 1, 1, QColor(255, 0, 0)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 6, 6, QColor(0xFF, 0xE6, 0xE6)));
    const auto texts = All(panel.Element(), Element::Type::TextBlock);
    ASSERT_EQ(texts.size(), 2u);
    const QRectF wrapped = texts[1]->Box();
    // The padding of 5 plus the message's left margin of 20. Its left and right margins also take
    // 40 from the inner width of 255.
    EXPECT_DOUBLE_EQ(wrapped.left(), 5 + 20);
    EXPECT_DOUBLE_EQ(wrapped.width(), 255 - 40);
    // Scales the title's one-line height from font size 16 to 13 and asks for about two such
    // lines, with 2 pixels of slack. With a title 24 high the limit would be 2 * 24 * 13 / 16 - 2
    // = 37, which a single line would not reach.
    EXPECT_GT(wrapped.height(), 2 * texts[0]->Box().height() * 13 / 16 - 2);
    WidgetProbe::SaveScreenshot(image, QStringLiteral("MarkupStaticError"));
}

TEST(MarkupStatic, ShowsMalformedMarkupAsPlainTextAndReplacesItsElement) {
    CMarkupStatic panel;
    panel.resize(200, 60);
    panel.SetMarkup(QString::fromLatin1(kReady));
    const Element* first = panel.Element();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetType(), Element::Type::Border);
    // The tags around it are balanced, but <3> cannot open an element because a name may not start
    // with a digit. The fallback shows the whole source, tags included, as one TextBlock rather
    // than only the part that could be read.
    panel.SetMarkup(QStringLiteral("<Border><TextBlock>Camera <3> lost</TextBlock></Border>"));
    EXPECT_TRUE(panel.ShowsPlainText());
    ASSERT_NE(panel.Element(), nullptr);
    EXPECT_EQ(panel.Element()->GetType(), Element::Type::TextBlock);
    EXPECT_EQ(panel.Element()->Text(), QStringLiteral("<Border><TextBlock>Camera <3> lost</TextBlock></Border>"));
    const QImage plain = WidgetProbe::Grab(panel);
    // Black text on the pane background.
    int black = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) black += plain.pixelColor(x, y) == QColor(0, 0, 0);
    }
    EXPECT_GT(black, 10);
    // The last pixel is in the corner farthest from the start of the text, so it shows the
    // background.
    EXPECT_TRUE(WidgetProbe::PixelIs(plain, plain.width() - 1, plain.height() - 1, QColor(60, 60, 60)));
    WidgetProbe::SaveScreenshot(plain, QStringLiteral("MarkupStaticPlain"));
    // Valid markup after a failure has to bring back the element tree: the plain text state
    // belongs to the last markup set, not to the panel for good.
    panel.SetMarkup(QString::fromLatin1(kReady));
    EXPECT_FALSE(panel.ShowsPlainText());
    EXPECT_EQ(panel.Element()->GetType(), Element::Type::Border);
}

}  // namespace
