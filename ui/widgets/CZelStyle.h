#pragma once

// The program's one style: Fusion with the dark palette, handing each themed
// element to the painter named after its theme: menu items and check marks to
// the global command-bar theme, tab strips to the tab paint manager attached
// to them (pane tabs, tool-panel tabs), splitters between docked panes to the
// docking pane theme of the window's docking pane manager, and push buttons to
// their button themes. Widgets without such a painter are drawn by Fusion.
// GUI thread only.

#include <QProxyStyle>

class QApplication;
class QTabBar;
class CZelTabStripPainter;

class CZelStyle : public QProxyStyle {
    Q_OBJECT
public:
    CZelStyle();
    ~CZelStyle() override;

    // Makes a new CZelStyle the application's style and the dark palette its
    // palette.
    static void Install(QApplication& application);

    // The painter that draws `bar`, or null when the style draws it.
    static const CZelTabStripPainter* TabStripPainterFor(const QTabBar& bar);
    // Attaches `painter` to `bar` (null detaches); the painter must outlive
    // the attachment.
    static void AttachTabStripPainter(QTabBar& bar, const CZelTabStripPainter* painter);

    QPalette standardPalette() const override;
    void polish(QPalette& palette) override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
