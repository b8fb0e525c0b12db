/*
 * Colours a command-link button and follows the mouse over it. RefreshMetrics() picks one of two
 * colour sets by the skin flag; the title colour then reaches the button through its palette,
 * while the face and focus frame are painted on request from the stored colours. The event filter
 * switches the title between normal and hot.
 */
#include "ui/widgets/CZelTaskButtonTheme.h"

#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

CZelTaskButtonTheme::CZelTaskButtonTheme(QAbstractButton* button, bool darkSkin)
    : QObject(button), mButton(button), mDarkSkin(darkSkin) {
    // The colours must be set before the filter is installed, since an enter event applies them.
    RefreshMetrics();
    button->installEventFilter(this);
}

CZelTaskButtonTheme::~CZelTaskButtonTheme() = default;

void CZelTaskButtonTheme::RefreshMetrics() {
    if (mDarkSkin) {
        mBackground = ZelColors::PaneBackground;
        mHotFace = ZelPaint::Blend(ZelColors::HeaderTop, ZelColors::PaneBackground, 50);
        mHotBorder = ZelColors::FrameLight;
        mTitle = ZelColors::Text;
        mTitleHot = ZelColors::HighlightedText;
        mFocusFrame = ZelColors::HighlightedText;
    } else {
        mBackground = ZelColors::LightSkinWindow;
        mHotFace = ZelPaint::Blend(ZelColors::LightSkinFocus, ZelColors::LightSkinWindow, 20);
        mHotBorder = ZelColors::LightSkinFocus;
        mTitle = ZelColors::LightSkinTitle;
        mTitleHot = ZelColors::LightSkinTitleHot;
        mFocusFrame = ZelColors::LightSkinFocus;
    }
    // Asks for the real mouse position, so a refresh under the mouse keeps the hot title.
    ApplyTitleColor(mButton->underMouse());
}

void CZelTaskButtonTheme::ApplyTitleColor(bool hot) {
    QPalette palette = mButton->palette();
    // Inactive is set as well, so the title keeps its colour when the window loses activation; the
    // disabled title stays grey even under the mouse.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::ButtonText, TitleColor(hot));
        palette.setColor(group, QPalette::Button, mBackground);
    }
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, ZelColors::GrayText);
    mButton->setPalette(palette);
}

bool CZelTaskButtonTheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mButton) {
        if (event->type() == QEvent::Enter) ApplyTitleColor(true);
        else if (event->type() == QEvent::Leave) ApplyTitleColor(false);
    }
    // The filter merely watches; the button still receives the event.
    return QObject::eventFilter(watched, event);
}

void CZelTaskButtonTheme::DrawBackground(QPainter& painter, const QStyleOption& option) const {
    // A disabled link keeps the plain face under the mouse.
    const bool hot = (option.state & QStyle::State_MouseOver) && (option.state & QStyle::State_Enabled);
    if (!hot) {
        ZelPaint::Fill(painter, option.rect, mBackground);
        return;
    }
    // The border is what the smaller fill leaves uncovered: of 100 x 40 the inner 98 x 38 becomes
    // the hot face.
    ZelPaint::Fill(painter, option.rect, mHotBorder);
    ZelPaint::Fill(painter, option.rect.adjusted(1, 1, -1, -1), mHotFace);
}

void CZelTaskButtonTheme::DrawFocusFrame(QPainter& painter, const QRect& rect) const {
    const QRect r = rect;
    ZelPaint::Fill(painter, r.x(), r.y(), r.width(), 1, mFocusFrame);
    // The subtracted 1 keeps the line on the last row inside the rectangle.
    ZelPaint::Fill(painter, r.x(), ZelPaint::Bottom(r) - 1, r.width(), 1, mFocusFrame);
    ZelPaint::Fill(painter, r.x(), r.y(), 1, r.height(), mFocusFrame);
    ZelPaint::Fill(painter, ZelPaint::Right(r) - 1, r.y(), 1, r.height(), mFocusFrame);
}
