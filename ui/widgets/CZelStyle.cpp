/*
 * Draws by delegation: each override looks for a themed painter for the widget at hand and falls
 * through to the wrapped Fusion style when it finds none. Painters are found at draw time, through
 * a property on a tab bar, the main window's docking pane manager, or a theme object that is a
 * direct child of the widget. Tab bars are painted whole from an event filter set up in polish.
 * Their painting and their tab sizes both ask TabStripPainterFor, so the two agree on the painter.
 */
#include "ui/widgets/CZelStyle.h"

#include "ui/widgets/CZelButtonTheme.h"
#include "ui/widgets/CZelCustomCommandBarTheme.h"
#include "ui/widgets/CZelDockingPaneManager.h"
#include "ui/widgets/CZelDockingPanePaintManager.h"
#include "ui/widgets/CZelTabPaintManager.h"
#include "ui/widgets/CZelTabStripPainter.h"
#include "ui/widgets/CZelTaskButtonTheme.h"
#include "ui/widgets/ZelColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLinkButton>
#include <QEvent>
#include <QMainWindow>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

namespace {

// Dynamic property that holds an attached painter as an untyped pointer; the tab bar does not own
// it.
constexpr char kTabStripPainterProperty[] = "zelTabStripPainter";

// Gives null unless the widget itself is a QMainWindow with a docking pane manager, so callers may
// pass any widget, null included.
const CZelDockingPanePaintManager* DockingThemeOf(const QWidget* widget) {
    const auto* window = qobject_cast<const QMainWindow*>(widget);
    if (!window) return nullptr;
    const CZelDockingPaneManager* manager = CZelDockingPaneManager::ForMainWindow(*window);
    return manager ? manager->Theme() : nullptr;
}

// A button is themed by having a theme object as its direct child. Deeper descendants are not
// searched, so a container does not pick up the theme of a button inside it.
template <class Theme>
Theme* ThemeOf(const QWidget* widget) {
    return widget ? widget->findChild<Theme*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

// QProxyStyle takes ownership of the Fusion style passed to it.
CZelStyle::CZelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

CZelStyle::~CZelStyle() = default;

void CZelStyle::Install(QApplication& application) {
    auto* style = new CZelStyle;
    // The application takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
}

const CZelTabStripPainter* CZelStyle::TabStripPainterFor(const QTabBar& bar) {
    const QVariant attached = bar.property(kTabStripPainterProperty);
    // An attached painter wins over the docking theme. Detaching removes the property, so a bar
    // that sits directly in a main window then goes back to the docking theme's painter.
    if (attached.isValid()) return static_cast<const CZelTabStripPainter*>(attached.value<const void*>());
    // The tabs of docked pane groups: the main window's tab bars.
    if (const CZelDockingPanePaintManager* theme = DockingThemeOf(bar.parentWidget())) {
        return theme->TabPaintManager();
    }
    return nullptr;
}

void CZelStyle::AttachTabStripPainter(QTabBar& bar, const CZelTabStripPainter* painter) {
    // The pointer is stored from a CZelTabStripPainter pointer and must be cast back to exactly
    // that type, since void keeps no type to adjust by. An invalid QVariant removes the dynamic
    // property.
    bar.setProperty(kTabStripPainterProperty,
                    painter ? QVariant::fromValue(static_cast<const void*>(painter)) : QVariant());
    bar.update();
}

QPalette CZelStyle::standardPalette() const { return ZelColors::DarkPalette(); }

void CZelStyle::polish(QPalette& palette) { palette = ZelColors::DarkPalette(); }

void CZelStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // The filter lets the style replace a tab bar's whole paint event, not just single elements of
    // it; unpolish takes it off again.
    if (qobject_cast<QTabBar*>(widget)) widget->installEventFilter(this);
}

void CZelStyle::unpolish(QWidget* widget) {
    if (qobject_cast<QTabBar*>(widget)) widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool CZelStyle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (auto* bar = qobject_cast<QTabBar*>(watched)) {
            if (const CZelTabStripPainter* painter = TabStripPainterFor(*bar)) {
                QPainter p(bar);
                painter->PaintTabBar(p, *bar);
                // Returning true stops the event here, so QTabBar's own painting does not run over
                // the themed strip.
                return true;
            }
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

void CZelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    switch (element) {
    case PE_IndicatorMenuCheckMark:
        CZelCustomCommandBarTheme::Global().DrawCheckMark(*painter, option->rect,
                                                         option->state & State_Enabled);
        return;
    case PE_IndicatorDockWidgetResizeHandle:
        // The theme is found only when the widget passed in is the main window; other callers get
        // the Fusion handle.
        if (const CZelDockingPanePaintManager* theme = DockingThemeOf(widget)) {
            theme->DrawSplitter(*painter, option->rect);
            return;
        }
        break;
    case PE_PanelButtonCommand:
        if (const auto* theme = ThemeOf<CZelTaskButtonTheme>(widget)) {
            theme->DrawBackground(*painter, *option);
            return;
        }
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
        // The kit's indicator is a dark well with an outline a shade off the
        // pane; on the dark theme a light edge makes the box and its state
        // stand out (fainter while disabled).
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(option->state & State_Enabled ? ZelColors::Text : ZelColors::GrayText, 1.0));
        // The half-pixel inset centres the 1-pixel pen on the border pixels: a box 13 wide gets an
        // edge from 0.5 to 12.5, whose stroke covers exactly 0 to 13.
        const QRectF edge = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorRadioButton) {
            painter->drawEllipse(edge);
        } else {
            painter->drawRoundedRect(edge, 1.5, 1.5);
        }
        painter->restore();
        return;
    }
    case PE_FrameFocusRect:
        if (const auto* theme = ThemeOf<CZelTaskButtonTheme>(widget)) {
            theme->DrawFocusFrame(*painter, option->rect);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CZelStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    switch (element) {
    case CE_MenuItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            CZelCustomCommandBarTheme::Global().DrawPopupControl(*painter, *item, *this, widget);
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (const auto* theme = ThemeOf<CZelButtonTheme>(widget)) {
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                // The option is const, so the text colour is changed in a copy, and Fusion still
                // lays out the icon and text.
                QStyleOptionButton themed = *button;
                // The cast is unchecked: a CZelButtonTheme may be the direct child only of a
                // QAbstractButton.
                const QColor text = theme->TextColor(*static_cast<const QAbstractButton*>(widget));
                themed.palette.setColor(QPalette::ButtonText, text);
                QProxyStyle::drawControl(element, &themed, painter, widget);
                return;
            }
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize CZelStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab) {
        if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
            // The painter receives the size Fusion worked out and has the last word on it.
            if (const CZelTabStripPainter* painter = TabStripPainterFor(*bar)) return painter->TabSize(result);
        }
    }
    if (type == CT_MenuItem) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            if (item->menuItemType != QStyleOptionMenuItem::Separator) result.setHeight(std::max(result.height(), 22));
            // Starts from the bare content width, not from Fusion's padded result. With an icon
            // column of 24 and contents 100 wide, the item is at least 24 + 100 + 40 = 164 wide; a
            // wider Fusion result is kept.
            result.setWidth(std::max(result.width(), CZelCustomCommandBarTheme::IconColumnWidth(*item) +
                                                         size.width() + 40));
        }
    }
    return result;
}

int CZelStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    // Disabled text is never embossed (etched).
    if (hint == SH_EtchDisabledText) return CZelCustomCommandBarTheme::Global().EmbossedDisabledText();
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
