#pragma once

// The dark look of the docked panes: a (60, 60, 60) pane with a (66, 66, 66)
// caption, the pane frame of four vertical and two horizontal lines, the
// floating frame's caption band and border, and (66, 66, 66) splitters. It
// holds the tab paint manager of tabbed pane groups. Owned by the docking pane
// manager; GUI thread only.

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QString>

#include <memory>

class QPainter;
class CZelTabPaintManager;

class CZelDockingPanePaintManager {
public:
    // What the pane drawing needs to know about a pane container.
    struct PaneState {
        bool showsTabs = false;
        bool hasCaption = true;
        bool inFloatingFrame = false;
        bool selectedPaneFloating = false;
        bool active = false;
        bool closeButton = true;
        QString title;
    };

    CZelDockingPanePaintManager();
    virtual ~CZelDockingPanePaintManager();
    CZelDockingPanePaintManager(const CZelDockingPanePaintManager&) = delete;
    CZelDockingPanePaintManager& operator=(const CZelDockingPanePaintManager&) = delete;

    // Builds the caption font (the desktop's sans face, 12-pixel characters,
    // normal weight) and the caption height: the pane-tab row height (at least
    // 24) + 4.
    virtual void RefreshMetrics();
    const QFont& CaptionFont() const { return mCaptionFont; }
    int CaptionHeight() const { return mCaptionHeight; }
    bool HighlightActiveCaption() const { return mHighlightActiveCaption; }

    void SetTabPaintManager(std::unique_ptr<CZelTabPaintManager> manager);
    const CZelTabPaintManager* TabPaintManager() const { return mTabPaintManager.get(); }

    // Fills the pane, draws its caption (when it has one and shows no tabs)
    // and its frame lines (unless it floats alone in a frame).
    virtual void DrawPane(QPainter& painter, const PaneState& pane, const QRect& rect) const;
    // The caption band at the top of `rect`: flat fill, then the title (the
    // highlighted text colour while active) after a 3-pixel inset and the
    // close button at the right.
    virtual void DrawCaption(QPainter& painter, const QRect& rect, const QString& title, bool active,
                             bool closeButton) const;
    // Where the caption's close button lies within the caption band `rect`.
    QRect CloseButtonRect(const QRect& rect) const;
    // The room kept around a pane's content for the frame lines: 2 pixels left,
    // right and bottom, none for a hosted dialog or inside a floating frame.
    QMargins ClientMargins(bool hostsDialog, bool inFloatingFrame) const;
    // The room above a pane's content for its caption.
    int CaptionSpace(const PaneState& pane) const;
    // The floating frame's own drawing in its window rectangle: the caption
    // band, or for a frame hosting a dialog a plain 3-pixel black border.
    virtual void DrawFloatingFrame(QPainter& painter, const QRect& rect, bool hostsDialog, const QString& title,
                                   bool active) const;
    virtual void DrawSplitter(QPainter& painter, const QRect& rect) const;

private:
    QFont mCaptionFont;
    int mCaptionHeight = 28;
    bool mHighlightActiveCaption = true;
    std::unique_ptr<CZelTabPaintManager> mTabPaintManager;
};
