#pragma once

// The in-place editor of the report controls: white text on the list
// background (35, 35, 35). GUI thread only.

#include <QLineEdit>

class CZelInPlaceEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CZelInPlaceEdit(QWidget* parent = nullptr);
    ~CZelInPlaceEdit() override;
};
