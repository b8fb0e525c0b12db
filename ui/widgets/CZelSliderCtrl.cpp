#include "ui/widgets/CZelSliderCtrl.h"

#include "ui/widgets/ZelColors.h"

#include <QCursor>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QToolTip>

CZelSliderCtrl::CZelSliderCtrl(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ZelColors::ListBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    // While the thumb is dragged the tip follows it.
    connect(this, &QSlider::sliderMoved, this, [this](int) { QToolTip::showText(QCursor::pos(), ToolTipText(), this); });
}

CZelSliderCtrl::~CZelSliderCtrl() = default;

QString CZelSliderCtrl::ToolTipText() const {
    // In 64 bits: the sum of two ints may not fit one.
    return QString::number(static_cast<qint64>(maximum()) + minimum() - value());
}

bool CZelSliderCtrl::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), ToolTipText(), this);
        return true;
    }
    return QSlider::event(event);
}

void CZelSliderCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != QSlider::NoTicks) option.subControls |= QStyle::SC_SliderTickmarks;
    // Drawn as the style draws it, without the focus rectangle.
    option.state &= ~QStyle::State_HasFocus;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
