#include "ui/widgets/CZelStyle.h"

#include "ui/widgets/ZelColors.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

namespace {

// The brightest grey on the indicator's outer ring, one pixel in from its edge.
int BrightestEdge(QAbstractButton& button, QStyle::SubElement indicator) {
    button.resize(button.sizeHint());
    button.show();
    QApplication::processEvents();
    const QImage image = button.grab().toImage();
    QStyleOptionButton option;
    option.initFrom(&button);
    const QRect box = button.style()->subElementRect(indicator, &option, &button);
    int brightest = 0;
    const int midY = box.center().y(), midX = box.center().x();
    for (const QPoint p : {QPoint(box.left(), midY), QPoint(box.left() + 1, midY), QPoint(box.right(), midY),
                           QPoint(box.right() - 1, midY), QPoint(midX, box.top()), QPoint(midX, box.top() + 1)}) {
        if (image.rect().contains(p)) brightest = std::max(brightest, qGray(image.pixel(p)));
    }
    return brightest;
}

// On the dark theme a check box's and a radio button's indicator have a light
// edge, checked or not, so that they can be told from the pane (grey 60); a
// disabled one is fainter but still visible.
TEST(ZelStyle, CheckBoxesAndRadioButtonsStandOutOnTheDarkTheme) {
    CZelStyle::Install(*qApp);
    const int pane = qGray(ZelColors::PaneBackground.rgb());
    for (const bool checked : {false, true}) {
        for (const bool enabled : {true, false}) {
            QCheckBox box(QStringLiteral("Enable Point Cloud Reconstruction"));
            box.setChecked(checked);
            box.setEnabled(enabled);
            QRadioButton radio(QStringLiteral("On"));
            radio.setChecked(checked);
            radio.setEnabled(enabled);
            const int wanted = enabled ? pane + 80 : pane + 30;
            EXPECT_GE(BrightestEdge(box, QStyle::SE_CheckBoxIndicator), wanted) << checked << enabled;
            EXPECT_GE(BrightestEdge(radio, QStyle::SE_RadioButtonIndicator), wanted) << checked << enabled;
        }
    }
}

}  // namespace
