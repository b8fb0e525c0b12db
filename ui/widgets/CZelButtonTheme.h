#pragma once

// The theme of the task dialog's push buttons: black text on the light button
// face while enabled, the desktop's grey text while disabled. Owned by its
// button (a child object); the program's style asks it for the label colour.

#include <QColor>
#include <QObject>

class QAbstractButton;

class CZelButtonTheme : public QObject {
    Q_OBJECT
public:
    // Becomes a child of `button` and gives it the light button face.
    explicit CZelButtonTheme(QAbstractButton* button);
    ~CZelButtonTheme() override;

    virtual QColor TextColor(const QAbstractButton& button) const;
};
