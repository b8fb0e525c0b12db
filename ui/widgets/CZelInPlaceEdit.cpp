#include "ui/widgets/CZelInPlaceEdit.h"

#include <QPalette>

CZelInPlaceEdit::CZelInPlaceEdit(QWidget* parent) : QLineEdit(parent) {
    QPalette palette = this->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, QColor(255, 255, 255));
        palette.setColor(group, QPalette::Base, QColor(35, 35, 35));
        palette.setColor(group, QPalette::Window, QColor(35, 35, 35));
    }
    setPalette(palette);
    setFrame(false);
    setAutoFillBackground(true);
}

CZelInPlaceEdit::~CZelInPlaceEdit() = default;
