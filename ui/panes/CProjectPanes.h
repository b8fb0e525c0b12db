#pragma once

// The project panel in the main window's "Project" dock: the tick's pane work
// reaches it through IMainFramePanes, and it reaches the window through
// IProjectPanelHost. GUI thread only.

#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/CMainFrameMenus.h"
#include "ui/panes/CProjectPanel.h"

class CProjectPanes : public IMainFramePanes, public IProjectPanelHost {
public:
    enum : int { kProjectDock = 4023 };

    explicit CProjectPanes(CMainFrame& frame);
    ~CProjectPanes() override;
    // Registers the factory that gives every new main window its project panel.
    static void Register();

    void Run(Action action, bool argument) override;

    bool ConfirmProjectSaved() override { return mFrame.ConfirmProjectSaved(); }
    std::string ProjectFilePath() override { return mFrame.ProjectFilePath(); }
    void SaveProject() override { mFrame.Router().Route(CProjectPanel::kMainSaveProject); }
    void RunCommand(int id) override { mFrame.Router().Route(id); }
    void ExportTrackingData(const MoCapCore::UID& takeID) override;
    void ExportVideo(const MoCapCore::UID& takeID) override;
    int RunMenu(QMenu& menu, const QPoint& globalPosition) override;
    void ShowFileLocation(const QString& path) override;
    QMenu* AddLabelMarkerMenu(QMenu& menu) override { return mFrame.Menus().AddLabelMarkerMenu(menu); }
    bool DecodeLabelCommand(int id, int* asset, int* label) override {
        return mFrame.Menus().DecodeLabelCommand(id, asset, label);
    }

    CProjectPanel* Panel() const { return mPanel; }

private:
    CMainFrame& mFrame;
    CProjectPanel* mPanel = nullptr;  // owned by the dock's content
};

// Shows path's file in the desktop's file manager: asks it over D-Bus
// (org.freedesktop.FileManager1.ShowItems), else opens the folder with the
// desktop's handler. No shell is run. False when neither could be asked.
bool ShowFileInFileManager(const QString& path);
