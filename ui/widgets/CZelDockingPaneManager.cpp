/*
 * Builds the main window's panes and moves them between dock areas and floating frames. Each pane
 * carries two title widgets, and floating or docking swaps them; whether a pane floats is read
 * from its parent chain by FrameOf, not from a flag. The event filter set on each pane paints it
 * through the theme and turns caption double clicks and drags into FloatPane. The last dock area
 * is remembered so that DockPane can return there. Margins depend on both the theme and the
 * floating state, so ApplyMargins has to follow a change of either.
 */
#include "ui/widgets/CZelDockingPaneManager.h"

#include "ui/widgets/CZelDockingPaneCaption.h"
#include "ui/widgets/CZelDockingPaneMiniWnd.h"
#include "ui/widgets/CZelTabPaintManager.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The manager finds the parts of its panes again by these object names, so creation and lookup
// must share them.
constexpr char kCaptionName[] = "zelPaneCaption";
constexpr char kEmptyTitleName[] = "zelEmptyTitle";
constexpr char kClientName[] = "zelPaneClient";

// The title bar of a pane inside a floating frame, whose frame has the caption.
class EmptyTitle : public QWidget {
public:
    explicit EmptyTitle(QWidget* parent) : QWidget(parent) {}
    // A widget of no size is needed, because a dock widget without a title bar widget shows Qt's
    // own title bar.
    QSize sizeHint() const override { return QSize(0, 0); }
};

template <class T>
T* Child(const QObject& parent, const char* name) {
    // Direct children only, so that a widget of the same name deep inside a pane's content is not
    // taken for the pane's own part.
    return parent.findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

}  // namespace

CZelDockingPaneManager::CZelDockingPaneManager(QMainWindow& window)
    : QObject(&window), mWindow(window), mTheme(std::make_unique<CZelDockingPanePaintManager>()) {
    mTheme->SetTabPaintManager(std::make_unique<CZelTabPaintManager>());
    // The active pane's caption is highlighted: repaint the panes when focus
    // moves. The panes are the window's children or lie in its floating
    // frames: focus also moves while a dialog of the window is deleted (its
    // focused control going), and that dialog's half-emptied child list is
    // not to be walked.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        for (QDockWidget* pane : mWindow.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
            pane->update();
        for (auto* frame : mWindow.findChildren<CZelDockingPaneMiniWnd*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (QDockWidget* pane : frame->findChildren<QDockWidget*>()) pane->update();
        }
    });
}

// A running flash: its timer (a child of the manager) and what is left.
struct CZelDockingPaneManager::Flash {
    // Becomes null by itself when the pane is destroyed; StepFlash uses that to end the flash.
    QPointer<QDockWidget> pane;
    QTimer* timer = nullptr;
    // Inversions still to be made.
    int left = 0;
    bool inverted = false;
};

CZelDockingPaneManager::~CZelDockingPaneManager() {
    // The timers are children of the manager and go with it; the records have no other owner.
    for (Flash* flash : std::as_const(mFlashes)) delete flash;
}

void CZelDockingPaneManager::FlashPane(QDockWidget& pane, int times, int intervalMs) {
    Flash*& flash = mFlashes[&pane];
    if (!flash) {
        flash = new Flash;
        flash->pane = &pane;
        flash->timer = new QTimer(this);
        const QDockWidget* key = &pane;
        connect(flash->timer, &QTimer::timeout, this, [this, key] { StepFlash(key); });
    }
    flash->timer->stop();
    // A restart begins from the normal look, whatever the interrupted flash was showing.
    if (flash->inverted) pane.update();
    flash->inverted = false;
    flash->left = std::max(0, times);
    // A timer with an interval of 0 would fire on every pass of the event loop.
    flash->timer->setInterval(std::max(1, intervalMs));
    flash->timer->start();
    // With no inversions asked for, this call deletes the record at once, so the reference into
    // the hash must not be used after it.
    StepFlash(&pane);  // the first inversion comes at once
}

// The key serves only for lookup and is never dereferenced, as the pane may already be gone. For 3
// inversions the look goes on, off, on; the fourth step finds none left, removes the record and so
// restores the normal look. The last inversion thus stays for a full interval.
void CZelDockingPaneManager::StepFlash(const QDockWidget* key) {
    Flash* flash = mFlashes.value(key);
    if (!flash) return;
    if (!flash->pane || flash->left <= 0) {
        if (flash->pane) flash->pane->update();
        // This may be running inside the timer's own timeout signal, so the timer cannot be
        // deleted directly.
        flash->timer->deleteLater();
        delete mFlashes.take(key);
        return;
    }
    flash->inverted = !flash->inverted;
    --flash->left;
    flash->pane->update();
    // Sent after the record is updated, so a slot that asks IsPaneFlashed gets the new state.
    emit PaneFlashed(flash->pane.data(), flash->inverted);
}

bool CZelDockingPaneManager::IsDockingPlace(const QPoint& global) const {
    const QRect window = mWindow.geometry();
    if (!window.contains(global)) return false;
    // The edge band is tested before the central view and wins where they overlap. In a window
    // 1000 by 800, a point 20 pixels from the left edge docks even over the view, while the middle
    // of the view does not.
    if (!window.adjusted(kDockingBand, kDockingBand, -kDockingBand, -kDockingBand).contains(global)) return true;
    const QWidget* central = mWindow.centralWidget();
    // With no visible central view, the whole inside of the window is a docking place.
    if (!central || !central->isVisible()) return true;
    const QRect view(central->mapToGlobal(QPoint(0, 0)), central->size());
    return !view.contains(global);
}

bool CZelDockingPaneManager::IsPaneFlashed(const QDockWidget& pane) const {
    const Flash* flash = mFlashes.value(&pane);
    return flash && flash->inverted;
}

CZelDockingPaneManager* CZelDockingPaneManager::ForMainWindow(const QMainWindow& window) {
    return window.findChild<CZelDockingPaneManager*>(QString(), Qt::FindDirectChildrenOnly);
}

// The theme must not be null, since margins and painting use it unchecked. The tab paint manager
// given to the previous theme is not carried over.
void CZelDockingPaneManager::SetTheme(std::unique_ptr<CZelDockingPanePaintManager> theme) {
    mTheme = std::move(theme);
    // This search goes through all levels, so panes inside floating frames are reached too; dock
    // widgets not made by CreatePane have no content here and are skipped.
    for (QDockWidget* pane : mWindow.findChildren<QDockWidget*>()) {
        if (!PaneContent(*pane)) continue;
        ApplyMargins(*pane);
        pane->update();
    }
    // Captions and floating frames take their sizes from the new theme.
    for (auto* caption : mWindow.findChildren<CZelDockingPaneCaption*>()) {
        caption->updateGeometry();
        if (caption->parentWidget()) caption->parentWidget()->updateGeometry();
    }
    for (auto* frame : mWindow.findChildren<CZelDockingPaneMiniWnd*>(QString(), Qt::FindDirectChildrenOnly)) {
        frame->UpdateAfterPanesChanged();
    }
    mWindow.update();
}

QDockWidget* CZelDockingPaneManager::CreatePane(const QString& title, QWidget* content, Qt::DockWidgetArea area) {
    auto* pane = new QDockWidget(title, &mWindow);
    // Qt's saveState and restoreState tell dock widgets apart by object name, so panes need
    // distinct titles where those are used.
    pane->setObjectName(title);
    // Docked panes move between areas by Qt's own dragging; floating is ours.
    pane->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto* caption = new CZelDockingPaneCaption(*this, pane);
    caption->setObjectName(QLatin1String(kCaptionName));
    connect(caption->CloseButton(), &QAbstractButton::clicked, pane, &QDockWidget::close);
    // Both title widgets stay children of the pane for its whole life, so floating and docking can
    // swap them without creating anything.
    auto* emptyTitle = new EmptyTitle(pane);
    emptyTitle->setObjectName(QLatin1String(kEmptyTitleName));
    emptyTitle->hide();
    pane->setTitleBarWidget(caption);

    // The content sits in a wrapper whose layout margins form the inset for the pane frame.
    // PaneContent relies on the wrapper's name and on the content being its first layout item.
    auto* client = new QWidget;
    client->setObjectName(QLatin1String(kClientName));
    auto* layout = new QVBoxLayout(client);
    layout->setSpacing(0);
    layout->addWidget(content);
    pane->setWidget(client);
    ApplyMargins(*pane);

    // Installed before the pane is docked, so that its first paint already goes through the theme.
    pane->installEventFilter(this);
    mWindow.addDockWidget(area, pane);
    mDockedArea.insert(pane, area);
    return pane;
}

QWidget* CZelDockingPaneManager::PaneContent(const QDockWidget& pane) const {
    QWidget* client = pane.widget();
    if (!client || client->objectName() != QLatin1String(kClientName) || !client->layout()) return nullptr;
    QLayoutItem* item = client->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

bool CZelDockingPaneManager::HostsDialog(const QDockWidget& pane) {
    const QWidget* client = pane.widget();
    if (!client || !client->layout() || !client->layout()->itemAt(0)) return false;
    const QWidget* content = client->layout()->itemAt(0)->widget();
    // The check by class name needs no header of that class and also accepts classes derived from
    // it.
    return content && content->inherits("CDockingHostDialog");
}

void CZelDockingPaneManager::SetPaneClosable(QDockWidget& pane, bool closable) {
    QDockWidget::DockWidgetFeatures features = pane.features();
    features.setFlag(QDockWidget::DockWidgetClosable, closable);
    pane.setFeatures(features);
    // The caption is found even while the pane floats with the empty title, so its button is right
    // when the pane docks again.
    if (auto* caption = Child<CZelDockingPaneCaption>(pane, kCaptionName)) {
        caption->CloseButton()->setVisible(closable);
    }
    if (CZelDockingPaneMiniWnd* frame = FrameOf(pane)) frame->UpdateAfterPanesChanged();
    pane.update();
}

bool CZelDockingPaneManager::IsPaneClosable(const QDockWidget& pane) {
    return pane.features().testFlag(QDockWidget::DockWidgetClosable);
}

void CZelDockingPaneManager::TabPane(QDockWidget& pane, QDockWidget& onto) {
    mWindow.tabifyDockWidget(&onto, &pane);
    // The pane takes over the group's remembered area; if none is known, the left one is used.
    mDockedArea.insert(&pane, mDockedArea.value(&onto, Qt::LeftDockWidgetArea));
}

CZelDockingPaneMiniWnd* CZelDockingPaneManager::FloatPane(QDockWidget& pane, const QRect& frameGeometry) {
    // A pane that already floats keeps its frame, and the requested geometry is ignored.
    if (FrameOf(pane)) return FrameOf(pane);
    // Must be read before removeDockWidget, after which Qt no longer reports an area. The check
    // below keeps the older record when there is nothing to read.
    const Qt::DockWidgetArea area = mWindow.dockWidgetArea(&pane);
    if (area != Qt::NoDockWidgetArea) mDockedArea.insert(&pane, area);
    CZelDockingPaneMiniWnd* frame = CreateFloatingFrame();
    frame->Create(frameGeometry);
    mWindow.removeDockWidget(&pane);
    if (auto* empty = Child<QWidget>(pane, kEmptyTitleName)) pane.setTitleBarWidget(empty);
    frame->AttachPane(pane);
    // Has to come after the pane is attached, since the margins depend on FrameOf finding the
    // frame.
    ApplyMargins(pane);
    frame->UpdateAfterPanesChanged();
    return frame;
}

void CZelDockingPaneManager::DockPane(QDockWidget& pane) {
    CZelDockingPaneMiniWnd* frame = FrameOf(pane);
    if (!frame) return;
    frame->DetachPane(pane);
    // Changing the parent hides a widget, hence the show() further down. It must also precede
    // ApplyMargins, which would otherwise still see a floating pane.
    pane.setParent(&mWindow);
    if (auto* caption = Child<CZelDockingPaneCaption>(pane, kCaptionName)) pane.setTitleBarWidget(caption);
    ApplyMargins(pane);
    mWindow.addDockWidget(mDockedArea.value(&pane, Qt::LeftDockWidgetArea), &pane);
    pane.show();
    // Deletion waits for the event loop, because docking may be started from one of the frame's
    // own event handlers. A frame with other panes stays open.
    if (frame->Panes().isEmpty()) frame->deleteLater();
    else frame->UpdateAfterPanesChanged();
}

CZelDockingPaneMiniWnd* CZelDockingPaneManager::FrameOf(const QDockWidget& pane) const {
    // Walks up all ancestors, so the pane need not be a direct child of the frame.
    for (QObject* p = pane.parent(); p; p = p->parent()) {
        if (auto* frame = qobject_cast<CZelDockingPaneMiniWnd*>(p)) return frame;
    }
    return nullptr;
}

CZelDockingPaneMiniWnd* CZelDockingPaneManager::CreateFloatingFrame() {
    return new CZelDockingPaneMiniWnd(*this, &mWindow);
}

CZelDockingPanePaintManager::PaneState CZelDockingPaneManager::StateOf(const QDockWidget& pane) const {
    CZelDockingPanePaintManager::PaneState state;
    state.inFloatingFrame = FrameOf(pane) != nullptr;
    // Qt keeps each tabbed pane's caption above the group's tab bar, so a pane
    // never draws the tabs in place of its caption.
    state.showsTabs = false;
    state.hasCaption = !state.inFloatingFrame;
    // The comparison works as an exclusive or: a flash makes the focused pane look inactive and an
    // unfocused one look active.
    state.active = pane.isAncestorOf(QApplication::focusWidget()) != IsPaneFlashed(pane);
    state.closeButton = IsPaneClosable(pane);
    state.title = pane.windowTitle();
    return state;
}

void CZelDockingPaneManager::ApplyMargins(QDockWidget& pane) {
    QWidget* client = pane.widget();
    if (!client || !client->layout()) return;
    client->layout()->setContentsMargins(mTheme->ClientMargins(HostsDialog(pane), FrameOf(pane) != nullptr));
    if (auto* caption = Child<CZelDockingPaneCaption>(pane, kCaptionName)) caption->updateGeometry();
}

bool CZelDockingPaneManager::eventFilter(QObject* watched, QEvent* event) {
    auto* pane = qobject_cast<QDockWidget*>(watched);
    if (!pane) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(pane);
        mTheme->DrawPane(painter, StateOf(*pane), pane->rect());
        // Ends the event here, so QDockWidget does not paint its own frame over the theme's
        // drawing.
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only remembered, not consumed, so Qt's own dragging of the dock still starts from the
        // same press.
        if (mouse->button() == Qt::LeftButton && !FrameOf(*pane) && mouse->position().y() < mTheme->CaptionHeight())
            mCaptionPress.insert(pane, mouse->position().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease: {
        // A caption drag that ends outside the main window floats the pane
        // there, once the dock's own drag has ended.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !mCaptionPress.contains(pane)) break;
        // Taken before the tests below, so the press is forgotten even when nothing floats. The
        // release that follows a double click then finds no press and does nothing.
        const QPoint grip = mCaptionPress.take(pane);
        const QPoint global = mouse->globalPosition().toPoint();
        // Too short a move counts as a click, and a release over the main window is left to Qt's
        // docking.
        if ((mouse->position().toPoint() - grip).manhattanLength() < QApplication::startDragDistance() ||
            mWindow.frameGeometry().contains(global) || FrameOf(*pane))
            break;
        const QMargins nc(CZelDockingPaneMiniWnd::kBorder, CZelDockingPaneMiniWnd::kBorder + mTheme->CaptionHeight(),
                          CZelDockingPaneMiniWnd::kBorder, CZelDockingPaneMiniWnd::kBorder);
        // The pane keeps its size and stays under the cursor where it was gripped.
        const QRect place = QRect(global - grip, pane->size()).marginsAdded(nc);
        QPointer<QDockWidget> target(pane);
        // The pane may be deleted or floated before the delayed call runs, so both are checked
        // again.
        QTimer::singleShot(0, this, [this, target, place] {
            if (target && !FrameOf(*target)) FloatPane(*target, place);
        });
        break;
    }
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && !FrameOf(*pane) &&
            mouse->position().y() < mTheme->CaptionHeight()) {
            // The frame is built around the pane's present place on screen, so the content does
            // not jump when it starts to float.
            const QRect global(pane->mapToGlobal(QPoint(0, 0)), pane->size());
            const QMargins nc(CZelDockingPaneMiniWnd::kBorder, CZelDockingPaneMiniWnd::kBorder + mTheme->CaptionHeight(),
                              CZelDockingPaneMiniWnd::kBorder, CZelDockingPaneMiniWnd::kBorder);
            FloatPane(*pane, global.marginsAdded(nc));
            return true;
        }
        break;
    }
    case QEvent::WindowTitleChange:
        if (CZelDockingPaneMiniWnd* frame = FrameOf(*pane)) frame->UpdateAfterPanesChanged();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
