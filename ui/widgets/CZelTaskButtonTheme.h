#pragma once

// The theme of the task dialog's command links. For the dark skin (the flag
// given at construction) the title is light grey and turns (235, 235, 235)
// under the mouse, the focus frame is (235, 235, 235) and the link lies on
// the window colour; with the flag clear the light skin's colours apply. Owned
// by its button (a child object), which it watches for the mouse entering and
// leaving; the program's style asks it for the link's face and focus frame.

#include <QColor>
#include <QObject>

class QAbstractButton;
class QPainter;
class QRect;
class QStyleOption;

class CZelTaskButtonTheme : public QObject {
    Q_OBJECT
public:
    CZelTaskButtonTheme(QAbstractButton* button, bool darkSkin);
    ~CZelTaskButtonTheme() override;

    // Sets the colours below from the skin flag and applies the title colour.
    void RefreshMetrics();

    QColor Background() const { return mBackground; }
    QColor HotFace() const { return mHotFace; }
    QColor HotBorder() const { return mHotBorder; }
    QColor TitleColor(bool hot) const { return hot ? mTitleHot : mTitle; }
    QColor FocusFrame() const { return mFocusFrame; }

    // The link's face: the window colour, the hot face and border under the mouse.
    void DrawBackground(QPainter& painter, const QStyleOption& option) const;
    void DrawFocusFrame(QPainter& painter, const QRect& rect) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyTitleColor(bool hot);

    QAbstractButton* mButton;
    bool mDarkSkin;
    QColor mBackground;
    QColor mHotFace;
    QColor mHotBorder;
    QColor mTitle;
    QColor mTitleHot;
    QColor mFocusFrame;
};
