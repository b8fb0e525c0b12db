/*
 * A frameless line edit that sets the same colours for the active and inactive groups, so it looks
 * the same when its window loses activation; the disabled colours stay as inherited.
 */
#include "ui/widgets/CZelInPlaceEdit.h"

#include "ui/widgets/ZelColors.h"

#include <QPalette>

CZelInPlaceEdit::CZelInPlaceEdit(QWidget* parent) : QLineEdit(parent) {
    QPalette palette = this->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, ZelColors::EditText);
        palette.setColor(group, QPalette::Base, ZelColors::ListBackground);
        palette.setColor(group, QPalette::Window, ZelColors::ListBackground);
    }
    setPalette(palette);
    setFrame(false);
    setAutoFillBackground(true);
}

CZelInPlaceEdit::~CZelInPlaceEdit() = default;
