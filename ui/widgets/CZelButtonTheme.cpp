/*
 * Recolours a push button's face once, at construction, through its palette, and picks the label
 * colour at each request from the button's enabled state.
 */
#include "ui/widgets/CZelButtonTheme.h"

#include "ui/widgets/ZelColors.h"

#include <QAbstractButton>

CZelButtonTheme::CZelButtonTheme(QAbstractButton* button) : QObject(button) {
    QPalette palette = button->palette();
    // Setting all three groups keeps the face the same when the window is inactive or the button
    // disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Button, ZelColors::ButtonFace);
    }
    button->setPalette(palette);
}

CZelButtonTheme::~CZelButtonTheme() = default;

QColor CZelButtonTheme::TextColor(const QAbstractButton& button) const {
    return button.isEnabled() ? ZelColors::Black : ZelColors::GrayText;
}
