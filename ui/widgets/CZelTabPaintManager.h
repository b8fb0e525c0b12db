#pragma once

// The tabs of docked pane groups: a flat (66, 66, 66) header, unselected tabs
// as text on the header, the selected tab as a black rounded face with a
// (86, 86, 86) bottom line and shaded corner pixels. The docking pane theme
// owns one and the program's style paints the main window's tab bars with it.
// GUI thread only.

#include "ui/widgets/CZelTabStripPainter.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <memory>

class QIcon;

class CZelTabPaintManager : public CZelTabStripPainter {
public:
    // How the header and each tab are shaped and filled.
    class CZelAppearanceSet {
    public:
        explicit CZelAppearanceSet(const CZelTabPaintManager& owner) : mOwner(owner) {}
        virtual ~CZelAppearanceSet() = default;
        // The tab height: the base height, at least 24 (TallButtons) or 22.
        virtual int ButtonHeight(int base) const;
        // Fills the header flat (66, 66, 66); returns the header rectangle.
        virtual QRect FillControl(QPainter& painter, const QRect& header) const;
        // The selected tab's face (nothing for other tabs), then icon and text.
        virtual void DrawSingleTab(QPainter& painter, const QRect& item, bool selected,
                                   const QIcon& icon, const QString& text) const;

    private:
        const CZelTabPaintManager& mOwner;
    };

    // The colours of the header face and the tab frame edges.
    class CZelColorSet {
    public:
        explicit CZelColorSet(const CZelTabPaintManager& owner) : mOwner(owner) {}
        virtual ~CZelColorSet() = default;
        // Takes the header face from the global command-bar theme: its toolbar
        // face (TallButtons) or its face colour; the static-frame border and,
        // with TallButtons, the bottom-right 3D edge get their own colours.
        virtual void RefreshMetrics();
        QColor HeaderFace() const { return mHeaderFace; }
        QColor StaticFrameBorder() const { return mStaticFrameBorder; }
        QColor FrameEdge() const { return mFrameEdge; }

    private:
        const CZelTabPaintManager& mOwner;
        QColor mHeaderFace;
        QColor mStaticFrameBorder;
        QColor mFrameEdge;
    };

    CZelTabPaintManager();
    ~CZelTabPaintManager() override;
    CZelTabPaintManager(const CZelTabPaintManager&) = delete;
    CZelTabPaintManager& operator=(const CZelTabPaintManager&) = delete;

    bool FrameLines() const { return mFrameLines; }
    void SetFrameLines(bool on) { mFrameLines = on; }
    bool TallButtons() const { return mTallButtons; }
    void SetTallButtons(bool on);

    const CZelAppearanceSet& AppearanceSet() const { return *mAppearance; }
    const CZelColorSet& ColorSet() const { return *mColors; }
    // Installs a set (the previous one is deleted) and refreshes its metrics.
    void SetAppearanceSet(std::unique_ptr<CZelAppearanceSet> set);
    void SetColorSet(std::unique_ptr<CZelColorSet> set);

    // Draws a tab control in `control`: its header (the top `headerHeight`
    // rows) with the tabs, then, with FrameLines, the dark client frame in the
    // rest of `control`.
    struct Tab {
        QRect rect;
        QIcon* icon = nullptr;
        QString text;
    };
    void DrawTabControl(QPainter& painter, const QRect& control, int headerHeight, const Tab* tabs,
                        int count, int selected) const;

    void PaintTabBar(QPainter& painter, const QTabBar& bar) const override;
    QSize TabSize(const QSize& base) const override;

private:
    bool mFrameLines = true;
    bool mTallButtons = true;
    std::unique_ptr<CZelAppearanceSet> mAppearance;
    std::unique_ptr<CZelColorSet> mColors;
};
