/*
 * Tests the gradient label by drawing it into images and reading pixels. Where a part's place
 * matters, the label is rendered twice, with and without that part, and the two images are
 * compared, so the background cancels out and only the text or the icon remains. The rest checks
 * fixed pixels for the gradient colours and for a parent showing through.
 */
#include "ui/widgets/CGradientLabel.h"

#include "tests/ui/widgets/WidgetProbe.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// The first column where `a` and `b` differ, or -1.
int FirstDifferingColumn(const QImage& a, const QImage& b) {
    // Goes column by column from the left, so the first difference found is the leftmost. The
    // bounds come from the first image, so both must have the same size.
    for (int x = 0; x < a.width(); ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) return x;
        }
    }
    return -1;
}

// Font and size are fixed here so that two renderings differ only in the text or image asked for.
QImage Render(const QString& text, bool withImage) {
    CGradientLabel label(text);
    label.SetFont(QStringLiteral("Liberation Sans"), 100, 400);
    if (withImage) {
        // An ASSERT needs a function returning void, so a failed load is recorded here and the
        // rendering goes on.
        EXPECT_TRUE(label.SetIcon(QStringLiteral("ARROWDOWN12.PNG"), QSize(16, 16)));
    }
    label.resize(200, 28);
    return WidgetProbe::Grab(label);
}

TEST(GradientLabel, PaintsAVerticalGradientFromTopToBottomColour) {
    CGradientLabel label(QStringLiteral("Cameras"));
    label.resize(120, 28);
    const QImage image = WidgetProbe::Grab(label);
    // Column 119 is the right edge, away from the text, and rows 0 and 27 are the two ends of the
    // gradient.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 119, 0, QColor(46, 46, 46)));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 119, 27, QColor(51, 51, 51)));
    WidgetProbe::SaveScreenshot(Render(QStringLiteral("Cameras"), true), QStringLiteral("GradientLabel"));
}

struct TextOffsetCase {
    const char* name;
    bool withImage;
    int textLeft;
};

class GradientLabelTextOffset : public ::testing::TestWithParam<TextOffsetCase> {};

// The text starts 5 pixels in, or 9 pixels right of a 16-pixel image drawn at
// x = 4 (the glyph's own side bearing may add a pixel or two).
TEST_P(GradientLabelTextOffset, StartsTheTextWhereTheLabelSays) {
    const TextOffsetCase& c = GetParam();
    const QImage blank = Render(QString(), c.withImage);
    const QImage text = Render(QStringLiteral("Mocap"), c.withImage);
    // If no text were drawn this would be -1, and the lower bound below would fail.
    const int first = FirstDifferingColumn(blank, text);
    EXPECT_GE(first, c.textLeft);
    EXPECT_LE(first, c.textLeft + 2);
    EXPECT_EQ(CGradientLabel(QStringLiteral("x")).TextRect().left(), 5);
}

// The 25 is the plain inset of 5 plus the image's offset of 4 and its width of 16.
INSTANTIATE_TEST_SUITE_P(Cases, GradientLabelTextOffset,
                         ::testing::Values(TextOffsetCase{"WithoutImage", false, 5},
                                           TextOffsetCase{"With16PixelImage", true, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GradientLabel, DrawsItsImageAtFourSixAtTheStoredSize) {
    const QImage with = Render(QString(), true);
    const QImage without = Render(QString(), false);
    // The image covers (4, 6) to (19, 21); nothing of it outside.
    bool inside = false;
    // One differing pixel is enough, because an icon may have transparent parts that leave the
    // background as it was.
    for (int y = 6; y < 22; ++y) {
        for (int x = 4; x < 20; ++x) inside = inside || with.pixel(x, y) != without.pixel(x, y);
    }
    EXPECT_TRUE(inside);
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (x >= 4 && x < 20 && y >= 6 && y < 22) continue;
            // ASSERT ends the test at the first stray pixel instead of reporting thousands of
            // them.
            ASSERT_EQ(with.pixel(x, y), without.pixel(x, y)) << x << ", " << y;
        }
    }
}

TEST(GradientLabel, AMissingImageLeavesTheLabelWithoutOne) {
    CGradientLabel label;
    EXPECT_FALSE(label.SetIcon(QStringLiteral("NOSUCHIMAGE.PNG"), QSize(16, 16)));
    EXPECT_FALSE(label.HasImage());
    // A failed load must not reserve room for an icon: the text keeps its inset of 5.
    EXPECT_EQ(label.TextRect().left(), 5);
}

TEST(GradientLabel, ATransparentLabelShowsItsParentWhereItDrawsNoGradient) {
    QWidget parent;
    parent.resize(100, 40);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(200, 10, 10));
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    auto* label = new CGradientLabel(QStringLiteral("Status"), &parent);
    label->setGeometry(10, 10, 80, 20);
    label->SetTransparent(true);
    label->SetGradient(false);
    const QImage image = WidgetProbe::Grab(parent);
    // In the label's own coordinates this is (78, 2), near its right end and clear of the text, so
    // the parent's red must show.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 88, 12, QColor(200, 10, 10)));
    label->SetTransparent(false);
    label->SetGradient(true);
    const QImage covered = WidgetProbe::Grab(parent);
    // Row 10 is the label's top row, where an opaque label has the first gradient colour again.
    EXPECT_TRUE(WidgetProbe::PixelIs(covered, 88, 10, QColor(46, 46, 46)));
}

}  // namespace
