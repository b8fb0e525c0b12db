#pragma once

// The pane of a module's Qt tool window: a plain widget that hosts the tool's
// QMainWindow in a horizontal box layout without margins, and the module's
// handle on it (cModulePaneView). The handle deletes the pane when the module
// goes, unless the pane's parent deleted it first.
//
// Threads: user-interface thread only.

#include "modules/ModulePane.h"

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CModulePaneHost : public QWidget {
    Q_OBJECT
public:
    // Hosts window (this pane becomes its parent).
    CModulePaneHost(QMainWindow* window, const QString& objectName, QWidget* parent);
    QMainWindow* Window() const { return mWindow; }

private:
    QMainWindow* mWindow;
};

class CModulePaneView : public cModulePaneView {
public:
    // refresh, when given, runs on every user-interface tick while the pane is
    // visible.
    explicit CModulePaneView(CModulePaneHost* pane, std::function<void()> refresh = {});
    ~CModulePaneView() override;
    void* NativeWindow() override { return mPane.data(); }
    bool IsVisible() const override { return mPane && mPane->isVisible(); }
    void Refresh() override;

private:
    QPointer<CModulePaneHost> mPane;
    std::function<void()> mRefresh;
};
