#pragma once

// One of the two marker reports of the project panel's lower pane: a report
// control that passes its presses, releases, right-clicks and drags on to
// the pane. A drag carries only the pane's private token; the pane works on
// its own selection when the drop arrives. GUI thread only.

#include "ui/widgets/CZelReportControl.h"

class CProjectPropGroup;

class CProjectMarkerReport : public CZelReportControl {
public:
    CProjectMarkerReport(CProjectPropGroup& pane, QWidget* parent);
    bool Editing() const { return state() == EditingState; }

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CProjectPropGroup& mPane;
};
