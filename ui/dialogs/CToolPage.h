#pragma once

// The base of the dialogs' pages laid out like resource templates: controls
// placed in dialog units, reachable by their numeric id (also their object
// name "id<number>"), and anchored with CAnchorLayout so that they follow the
// page's size once the page's initialisation has finished. GUI thread only.

#include "ui/widgets/CAnchorLayout.h"

#include <QHash>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <memory>

class CToolPage : public QWidget {
    Q_OBJECT
public:
    // Dialog units to pixels (the template's font: 4 x 8 units per average
    // character of 6 x 13 pixels).
    static QRect FromDialogUnits(int x, int y, int width, int height);

    // The control of id, or null.
    QWidget* Control(int id) const { return mControls.value(id); }
    template <typename T>
    T* ControlAs(int id) const {
        return qobject_cast<T*>(Control(id));
    }
    bool IsInitialised() const { return mInitialised; }

protected:
    // A page of the template's size in dialog units.
    CToolPage(int widthUnits, int heightUnits, QWidget* parent);
    ~CToolPage() override;

    // The width a button, check box, radio button or one-line label needs to
    // show its whole text in its font (0: any width does).
    static int TextWidthNeeded(const QWidget& control);

    // Places control (a new child) at the rectangle in dialog units and
    // registers it under id (0: not registered). A text the rectangle is too
    // narrow for in this font widens the control to the right by the pixels
    // it lacks.
    template <typename T>
    T* Place(int id, T* control, int x, int y, int width, int height) {
        QRect rect = FromDialogUnits(x, y, width, height);
        rect.setWidth(std::max(rect.width(), TextWidthNeeded(*control)));
        control->setGeometry(rect);
        if (id != 0) {
            control->setObjectName(QStringLiteral("id%1").arg(id));
            mControls.insert(id, control);
        }
        return control;
    }
    // Anchors the control of id: modes per edge as CAnchorLayout takes them.
    void Anchor(int id, int left, int top, int right, int bottom);
    // Anchors by fractions of the page (left-top and right-bottom): 0 keeps an
    // edge's distance to the near side, 1 to the far side.
    void AnchorFractions(int id, double left, double top, double right, double bottom);
    // Ends the initialisation: resizing moves the controls from now on.
    void FinishInitialisation();
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<CAnchorLayout> mAnchors;
    QHash<int, QWidget*> mControls;
    bool mInitialised = false;
};
