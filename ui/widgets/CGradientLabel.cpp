/*
 * Paints a one-line caption over an optional vertical gradient, with an optional icon at the left.
 * The setters store a value and call update(), so the drawing happens later in paintEvent, which
 * reads the stored state afresh. The two background switches also pass through UpdateOpaqueness,
 * which tells Qt whether it must draw the parent first.
 */
#include "ui/widgets/CGradientLabel.h"

#include "ui/widgets/ZelPaint.h"
#include "ui/widgets/ZelResources.h"

#include <QPaintEvent>
#include <QPainter>

CGradientLabel::CGradientLabel(QWidget* parent) : QWidget(parent) { UpdateOpaqueness(); }

CGradientLabel::CGradientLabel(const QString& text, QWidget* parent) : CGradientLabel(parent) { mText = text; }

CGradientLabel::~CGradientLabel() = default;

void CGradientLabel::SetText(const QString& text) {
    if (text == mText) return;
    mText = text;
    update();
}

void CGradientLabel::SetFont(const QString& faceName, int tenthsOfPoint, int weight) {
    QFont font(faceName);
    // Tenths of a point to pixels at the screen's resolution, rounded as the
    // desktop's multiply-divide does.
    const int dpi = logicalDpiY();
    // 720 is 72 points per inch times ten, and adding half of it rounds to the nearest pixel: 100
    // tenths at 96 dpi give (9600 + 360) / 720 = 13. The lower bound of 1 is there because Qt
    // refuses a pixel size of zero or less.
    font.setPixelSize(std::max(1, (tenthsOfPoint * dpi + 360) / 720));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    mFont = font;
    update();
}

bool CGradientLabel::SetIcon(const QString& name, const QSize& size) {
    QImage image = ZelResources::LoadResourceImage(name, QStringLiteral("PNG"));
    if (image.isNull()) image = ZelResources::LoadResourceImage(name, QStringLiteral("BITMAP"));
    if (image.isNull()) return false;
    mImage = image;
    mImageSize = size;
    mHasImage = true;
    update();
    return true;
}

void CGradientLabel::SetTextColor(const QColor& color) {
    mTextColor = color;
    update();
}

void CGradientLabel::SetGradientColors(const QColor& top, const QColor& bottom) {
    mTop = top;
    mBottom = bottom;
    update();
}

void CGradientLabel::SetGradient(bool gradient) {
    mGradient = gradient;
    UpdateOpaqueness();
    update();
}

void CGradientLabel::SetTransparent(bool transparent) {
    mTransparent = transparent;
    UpdateOpaqueness();
    update();
}

void CGradientLabel::SetHorizontalAlignment(Qt::Alignment alignment) {
    // Drops vertical bits, which would otherwise mix with the AlignVCenter that paintEvent adds.
    mHorizontal = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void CGradientLabel::UpdateOpaqueness() {
    // An opaque label covers itself whole; a transparent one lets Qt draw the
    // parent beneath it first (no copy of the parent's pixels is kept).
    setAttribute(Qt::WA_OpaquePaintEvent, mGradient && !mTransparent);
    setAutoFillBackground(false);
}

QRect CGradientLabel::TextRect() const {
    QRect r = rect();
    // Only the left edge moves. The icon is drawn from x = 4, so a 16 pixel wide one ends at 20
    // and the text starts at 25.
    r.setLeft(r.left() + (mHasImage ? mImageSize.width() + 9 : 5));
    return r;
}

void CGradientLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (mGradient) ZelPaint::Gradient(painter, rect(), mTop, mBottom, true);
    // Until SetFont is called, the widget's own font applies.
    painter.setFont(mFont ? *mFont : font());
    painter.setPen(mTextColor);
    painter.drawText(TextRect(), static_cast<int>(mHorizontal | Qt::AlignVCenter | Qt::TextSingleLine), mText);
    if (mHasImage) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(4, 6), mImageSize), mImage);
    }
}
