/*
 * Lays a checkable push button over one row of a property grid and keeps it there. The constructor
 * adds the row and hooks up the grid's signals and viewport events, which all lead to PlaceButton;
 * that creates, moves or hides the button according to RowVisible. A click goes to OnClick, which
 * changes the state held here and reports it through the grid's own signal.
 */
#include "ui/widgets/CCustomItemButton.h"

#include "ui/widgets/CZelPropertyGrid.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

CCustomItemButton::CCustomItemButton(CZelPropertyGrid& grid, CZelPropertyGridItem* parent, const QString& caption,
                                     bool fullRow, bool checked)
    : QObject(&grid), mGrid(grid), mCaption(caption), mChecked(checked), mFullRow(fullRow) {
    mItem = grid.AddItem(CZelPropertyGridItem::Kind::Text, fullRow ? QString() : caption, parent);
    mItem->SetValueText(caption);
    mItem->SetReadOnly(true);
    mFont = QFont(QStringLiteral("Tahoma"));
    mFont.setPixelSize(12);
    // The three placements of the grid: visibility (expand, collapse), position
    // (scrolling, resizing) and layout of its in-place controls.
    connect(&grid, &QTreeView::expanded, this, [this] { PlaceButton(); });
    connect(&grid, &QTreeView::collapsed, this, [this] { PlaceButton(); });
    connect(grid.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceButton(); });
    mViewport = grid.viewport();
    mViewport->installEventFilter(this);
    // Deferred to the event loop, so the first placement happens after the code that is building
    // the grid has returned.
    QTimer::singleShot(0, this, [this] { PlaceButton(); });
}

CCustomItemButton::~CCustomItemButton() {
    // The button is a child of the viewport, which may have deleted it already; the QPointer is
    // null then, so it is not deleted twice.
    if (mButton) delete mButton.data();
}

bool CCustomItemButton::RowVisible() const {
    // One collapsed ancestor at any level is enough to hide the row.
    for (const CZelPropertyGridItem* p = mItem->Parent(); p && p != &mGrid.Root(); p = p->Parent()) {
        if (!mGrid.isExpanded(mGrid.IndexOf(p))) return false;
    }
    const QRect row = mGrid.ItemRect(mItem);
    // A row that is only partly scrolled out still counts as visible.
    return row.isValid() && row.bottom() >= 0 && row.top() < mGrid.viewport()->height();
}

void CCustomItemButton::PlaceButton() {
    if (!RowVisible()) {
        if (mButton) mButton->hide();
        return;
    }
    QRect rect = mGrid.ItemRect(mItem);
    if (mFullRow) {
        // An indent of 2 moves the left edge 28 pixels to the right.
        rect.setLeft(rect.left() + 14 * mItem->Indent());
        rect.setBottom(rect.bottom() - 1);
    } else {
        rect.setLeft(mGrid.DividerPosition() + 1);
    }
    if (!mButton) {
        mButton = new QPushButton(mCaption, mGrid.viewport());
        mButton->setObjectName(QStringLiteral("100"));
        mButton->setFont(mFont);
        mButton->setFlat(true);
        mButton->setCheckable(true);
        mButton->setCursor(Qt::PointingHandCursor);
        mButton->setStyleSheet(QStringLiteral("QPushButton { background: #3C3C3C; color: #DCDCDC; border: 1px solid "
                                              "#5A5A5A; } QPushButton:checked { background: #50505A; }"));
        connect(mButton, &QPushButton::clicked, this, [this] { OnClick(); });
    }
    // mChecked is the state that counts and the button only mirrors it. setChecked does not emit
    // clicked, so this cannot run OnClick again.
    if (mButton->isChecked() != mChecked) mButton->setChecked(mChecked);
    mButton->setGeometry(rect);
    mButton->show();
    mButton->update();
}

void CCustomItemButton::OnClick() {
    // Flipped before the signal, so that a handler of ValueChanged already gets the new state from
    // Checked().
    mChecked = !mChecked;
    mItem->SetValueText(mItem->ValueText());
    emit mGrid.ValueChanged(mItem);
    // There is no button yet if OnClick is called before the row was first shown.
    if (mButton) {
        mButton->setChecked(mChecked);
        mButton->update();
    }
}

bool CCustomItemButton::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the viewport kept at construction: the grid itself may be
    // half destroyed when its viewport's last events arrive.
    if (watched == mViewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // The filter sees the event before the viewport does, so placement waits until the event
        // has been handled and the grid has its new size.
        QTimer::singleShot(0, this, [this] { PlaceButton(); });
    }
    return QObject::eventFilter(watched, event);
}
