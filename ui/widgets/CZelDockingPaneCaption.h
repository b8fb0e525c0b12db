#pragma once

// The caption strip of a docked pane or a floating frame. It draws nothing
// itself (the docking pane theme paints the caption beneath it); it carries
// the caption's close button and lets mouse presses through to its pane or
// frame, which move, float or dock on them.

#include <QAbstractButton>
#include <QWidget>

class CZelDockingPaneManager;

// A caption button whose glyph the docking pane theme draws.
class CZelCaptionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CZelCaptionButton(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CZelDockingPaneCaption : public QWidget {
    Q_OBJECT
public:
    // Sized and laid out by the manager's current docking pane theme.
    CZelDockingPaneCaption(const CZelDockingPaneManager& manager, QWidget* parent);

    QAbstractButton* CloseButton() const { return mClose; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const CZelDockingPaneManager& mManager;
    CZelCaptionButton* mClose;
};
