/*
 * Turns a markup string into an element tree and paints it. SetMarkup parses and lays out the
 * tree, which the control owns, and paintEvent renders it. Pictures come from one table shared by
 * all the controls, looked up by id through the context.
 */
#include "ui/widgets/CMarkupStatic.h"

#include "ui/widgets/ZelColors.h"

#include <QHash>
#include <QPainter>

namespace {

QHash<int, QImage>& Images() {
    static QHash<int, QImage> images;
    return images;
}

}  // namespace

// Valid because paintEvent fills the whole rectangle before anything else.
CMarkupStatic::CMarkupStatic(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

CMarkupStatic::~CMarkupStatic() = default;

void CMarkupStatic::RegisterImage(int id, const QImage& image) { Images().insert(id, image); }

// An id that was not registered gives a null image.
QImage CMarkupStatic::RegisteredImage(int id) { return Images().value(id); }

ZelMarkup::Context CMarkupStatic::MarkupContext() const {
    ZelMarkup::Context context;
    context.font = font();
    context.controlBrush = palette().color(QPalette::Button);
    context.image = [](int id) { return RegisteredImage(id); };
    return context;
}

void CMarkupStatic::SetMarkup(const QString& markup) {
    mElement.reset();
    mMarkup = markup;
    ZelMarkup::ParseResult parsed = ZelMarkup::Parse(markup);
    mPlainText = !parsed.wellFormed;
    mElement = mPlainText ? ZelMarkup::PlainText(markup) : std::move(parsed.root);
    Layout();
    update();
}

void CMarkupStatic::Layout() {
    if (!mElement) return;
    const ZelMarkup::Context context = MarkupContext();
    mElement->Measure(QSizeF(width(), height()), context);
    mElement->Arrange(QRectF(0, 0, width(), height()), context);
}

void CMarkupStatic::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CMarkupStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ZelColors::PaneBackground);
    if (!mElement) return;
    const ZelMarkup::Context context = MarkupContext();
    // Laid out again because a font change or a newly registered picture triggers no layout here,
    // and either may alter the measured sizes.
    Layout();
    painter.setClipRect(rect());
    mElement->Render(painter, context);
}
