#pragma once

// The tabs of the tool panels (the editing-tools panel): a header gradient
// from (90, 90, 90) to (60, 60, 60) over a black base line, the selected tab
// raised with a black outline, the others underlined in (86, 86, 86). Attach
// it to a panel's tab bar; it detaches itself when deleted. GUI thread only.

#include "ui/widgets/CZelTabStripPainter.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QTabBar>

#include <memory>

class QIcon;
class QTabWidget;

class CZelTabControlPaintManager : public CZelTabStripPainter {
public:
    class CZelControlAppearanceSet {
    public:
        virtual ~CZelControlAppearanceSet() = default;
        // Tab buttons are at least 20 pixels high.
        virtual int ButtonHeight(int base) const;
        // The header gradient and the black line at its bottom - 2; returns the header.
        virtual QRect FillControl(QPainter& painter, const QRect& header) const;
        // Draws one tab's shape; returns the text rectangle (its top moves down
        // by 3 for the selected tab and by 1 for the others).
        virtual QRect DrawSingleTab(QPainter& painter, const QRect& item, bool selected) const;
    };

    CZelTabControlPaintManager();
    ~CZelTabControlPaintManager() override;
    CZelTabControlPaintManager(const CZelTabControlPaintManager&) = delete;
    CZelTabControlPaintManager& operator=(const CZelTabControlPaintManager&) = delete;

    // Paints `panel`'s tab bar from now on.
    void Attach(QTabWidget& panel);

    const CZelControlAppearanceSet& AppearanceSet() const { return *mAppearance; }
    // The rectangle of tab `item` within a header: the item stops at the
    // header's base line (two rows above the header's bottom).
    static QRect ItemRect(const QRect& tab, const QRect& header);

    void PaintTabBar(QPainter& painter, const QTabBar& bar) const override;
    QSize TabSize(const QSize& base) const override;

private:
    std::unique_ptr<CZelControlAppearanceSet> mAppearance;
    QPointer<QTabBar> mBar;
};
