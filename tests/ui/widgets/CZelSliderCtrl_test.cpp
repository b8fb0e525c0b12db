/*
 * Checks a slider whose tooltip shows its value mirrored within the range, minimum + maximum -
 * position, so 30 in 0..100 reads 70. A table of cases asks for the text directly, and a separate
 * test sends a real tooltip event to a shown slider. The last test compares two renderings, one
 * without and one with keyboard focus, to show that focus leaves no mark.
 */
#include "ui/widgets/CZelSliderCtrl.h"

#include "tests/ui/widgets/WidgetProbe.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>

#include <memory>
#include <QToolTip>

#include <gtest/gtest.h>

#include <climits>

namespace {

struct TipCase {
    const char* name;
    int minimum, maximum, position;
    const char* text;
};

class SliderTip : public ::testing::TestWithParam<TipCase> {};

TEST_P(SliderTip, ShowsThePositionInverted) {
    const TipCase& c = GetParam();
    CZelSliderCtrl slider;
    slider.setRange(c.minimum, c.maximum);
    slider.setValue(c.position);
    EXPECT_EQ(slider.ToolTipText(), QString::fromLatin1(c.text));
}

// In 10..20, position 12 gives 10 + 20 - 12 = 18. The last two cases reach the limits of int:
// INT_MIN + 1 + INT_MAX is 0, and minus INT_MAX gives -2147483647, while 1000 + INT_MAX no longer
// fits in an int although the result does.
INSTANTIATE_TEST_SUITE_P(Cases, SliderTip,
                         ::testing::Values(TipCase{"Vertical0To100At30", 0, 100, 30, "70"},
                                           TipCase{"Range10To20At12", 10, 20, 12, "18"},
                                           TipCase{"AtMinimum", -5, 5, -5, "5"},
                                           TipCase{"WideRange", INT_MIN + 1, INT_MAX, INT_MAX, "-2147483647"},
                                           TipCase{"SumBeyondInt", 1000, INT_MAX, 1000, "2147483647"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZelSliderCtrl, AnswersTheToolTipRequestWithTheInvertedPosition) {
    CZelSliderCtrl slider;
    slider.setRange(0, 100);
    slider.setValue(30);
    slider.resize(30, 150);
    slider.show();
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), slider.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(QApplication::sendEvent(&slider, &help));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("70"));
    QToolTip::hideText();
}

TEST(ZelSliderCtrl, DrawsNoFocusRectangleOnItsDarkBackground) {
    // A style that draws focus rectangles on sliders (the program's does not);
    // it outlives the window.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_NE(windows, nullptr);
    QWidget window;
    auto* slider = new CZelSliderCtrl(Qt::Vertical, &window);
    // QWidget::setStyle takes no ownership, so the unique_ptr must be declared before the window
    // to be destroyed after it.
    slider->setStyle(windows.get());
    auto* other = new QLineEdit(&window);
    slider->setGeometry(0, 0, 30, 150);
    other->setGeometry(40, 0, 50, 20);
    slider->setRange(0, 100);
    slider->setValue(30);
    window.show();
    QApplication::setActiveWindow(&window);
    // Gives the focus to the line edit first, so that the first picture really shows an unfocused
    // slider.
    other->setFocus();
    QApplication::processEvents();
    const QImage unfocused = WidgetProbe::Grab(*slider);
    slider->setFocus();
    QApplication::processEvents();
    // Without this check, a slider that never got the focus would pass the comparison below
    // trivially.
    ASSERT_TRUE(slider->hasFocus());
    EXPECT_EQ(WidgetProbe::Grab(*slider), unfocused);
    EXPECT_TRUE(WidgetProbe::PixelIs(unfocused, 0, 0, QColor(35, 35, 35)));
    // The groove and the handle are drawn on it.
    QSet<QRgb> colours;
    for (int y = 0; y < unfocused.height(); ++y) {
        for (int x = 0; x < unfocused.width(); ++x) colours.insert(unfocused.pixel(x, y));
    }
    // A bare background would yield a single colour and make the equality above meaningless.
    EXPECT_GT(colours.size(), 4) << colours.size();
    WidgetProbe::SaveScreenshot(unfocused, QStringLiteral("ZelSliderCtrl"));
}

}  // namespace
