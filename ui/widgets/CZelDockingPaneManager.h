#pragma once

// The main window's docking pane manager. Panes are dock widgets that it
// creates: each with a caption of its own, its content inset for the pane
// frame (a hosted dialog, a "CDockingHostDialog", reaches the pane's edges),
// drawn by the docking pane theme. It tabs panes into groups (whose tabs the
// theme's tab paint manager draws) and floats them in its own floating
// frames: a double click on a docked pane's caption, or a drag of it that
// ends outside the main window, floats the pane; a double click on a floating
// frame's caption, or its drop over the window's docking places, docks it
// again. A child object of its main window; GUI thread only.

#include "ui/widgets/CZelDockingPanePaintManager.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QDockWidget;
class QMainWindow;
class CZelDockingPaneMiniWnd;

class CZelDockingPaneManager : public QObject {
    Q_OBJECT
public:
    explicit CZelDockingPaneManager(QMainWindow& window);
    ~CZelDockingPaneManager() override;

    // The manager of `window`, or null when it has none.
    static CZelDockingPaneManager* ForMainWindow(const QMainWindow& window);

    QMainWindow& Window() const { return mWindow; }

    // Installs the theme (the previous one is deleted) and repaints the panes.
    void SetTheme(std::unique_ptr<CZelDockingPanePaintManager> theme);
    const CZelDockingPanePaintManager* Theme() const { return mTheme.get(); }

    // Floating frames with the theme's own border, caption and sizing (on by
    // default); when off, new floating frames are ordinary tool windows.
    bool ThemedFloatingFrames() const { return mThemedFloatingFrames; }
    void SetThemedFloatingFrames(bool on) { mThemedFloatingFrames = on; }

    // Creates a pane titled `title` around `content` and docks it in `area`.
    QDockWidget* CreatePane(const QString& title, QWidget* content, Qt::DockWidgetArea area);
    // The content that CreatePane was given.
    QWidget* PaneContent(const QDockWidget& pane) const;
    // Whether the pane's content is a hosted dialog ("CDockingHostDialog").
    static bool HostsDialog(const QDockWidget& pane);
    // A pane that cannot be closed has no close button and does not let its
    // floating frame's Hide item be used.
    void SetPaneClosable(QDockWidget& pane, bool closable);
    static bool IsPaneClosable(const QDockWidget& pane);

    // Puts `pane` into the group of `onto` as a new tab.
    void TabPane(QDockWidget& pane, QDockWidget& onto);
    // Moves a docked pane into a new floating frame at `frameGeometry`
    // (global coordinates); returns the frame.
    CZelDockingPaneMiniWnd* FloatPane(QDockWidget& pane, const QRect& frameGeometry);
    // Docks a floating pane again where it was docked.
    void DockPane(QDockWidget& pane);
    // The floating frame holding `pane`, or null when it is docked.
    CZelDockingPaneMiniWnd* FrameOf(const QDockWidget& pane) const;
    // Whether a floating frame dropped at `global` docks again: over the main
    // window but not over its central view, or within kDockingBand pixels of
    // the window's inner edges.
    static constexpr int kDockingBand = 32;
    bool IsDockingPlace(const QPoint& global) const;

    // Flashes the pane's caption: `times` inversions of its active look,
    // `intervalMs` apart, the first at once (an even count ends as it began).
    // A flash asked for while one runs starts over.
    void FlashPane(QDockWidget& pane, int times, int intervalMs);
    // Whether the pane's caption is inverted by a flash just now.
    bool IsPaneFlashed(const QDockWidget& pane) const;

signals:
    // Each inversion of a flash: `inverted` is the caption's new state.
    void PaneFlashed(QDockWidget* pane, bool inverted);

protected:
    // The factory of floating frames.
    virtual CZelDockingPaneMiniWnd* CreateFloatingFrame();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CZelDockingPanePaintManager::PaneState StateOf(const QDockWidget& pane) const;
    void ApplyMargins(QDockWidget& pane);
    void StepFlash(const QDockWidget* key);

    QMainWindow& mWindow;
    std::unique_ptr<CZelDockingPanePaintManager> mTheme;
    bool mThemedFloatingFrames = true;
    QHash<QDockWidget*, Qt::DockWidgetArea> mDockedArea;
    // A left press on a docked pane's caption: where, in the pane.
    QHash<const QDockWidget*, QPoint> mCaptionPress;
    struct Flash;
    QHash<const QDockWidget*, Flash*> mFlashes;
};
