#pragma once

// The "Edit Tools" pane of the main window: a tab control holding the pages
// "Gap Fill", "Swap Fix" and "Smooth" that edit the current take's marker
// data, with the tool panels' tab look. GUI thread only.

#include <QWidget>

#include <memory>

class cAppCore;
class CFillGapDlg;
class CFixSwapDlg;
class CSmoothDlg;
class CZelTabControlPaintManager;
class QTabWidget;

class CEditToolsPanel : public QWidget {
    Q_OBJECT
public:
    // The docking pane that holds the panel, its command and its limits.
    static constexpr int kPaneID = 4025;
    static constexpr int kShowCommand = 42105;
    static constexpr int kMinimumWidth = 200, kMinimumHeight = 200;
    static constexpr int kMaximumWidth = 300, kMaximumHeight = 2000;

    explicit CEditToolsPanel(cAppCore& core, QWidget* parent = nullptr);
    ~CEditToolsPanel() override;

    QTabWidget& Tabs() const { return *mTabs; }
    CFillGapDlg& GapFillPage() const { return *mGapFill; }
    CFixSwapDlg& SwapFixPage() const { return *mSwapFix; }
    CSmoothDlg& SmoothPage() const { return *mSmooth; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<CZelTabControlPaintManager> mPaintManager;
    QTabWidget* mTabs = nullptr;
    CFillGapDlg* mGapFill = nullptr;
    CFixSwapDlg* mSwapFix = nullptr;
    CSmoothDlg* mSmooth = nullptr;
};
