#pragma once

// The volume accuracy tool's window: the smoothed wand length and its error
// in large type while the wand is tracked, else what is searched for. Hosted
// in the module's pane (CModulePaneHost); Refresh runs on every
// user-interface tick while the pane is shown.
//
// Threads: user-interface thread only.

#include <QMainWindow>

class QLabel;
class cModuleAccuracyWand;

class cQTAccuracyWandGui : public QMainWindow {
    Q_OBJECT
public:
    explicit cQTAccuracyWandGui(cModuleAccuracyWand& module, QWidget* parent = nullptr);

    // Installs the factory through which the module builds its pane.
    static void Register();

    // The labels from the module's display state.
    void Refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void RetranslateUi();

    cModuleAccuracyWand& mModule;
    QLabel* mLengthCaption = nullptr;
    QLabel* mLength = nullptr;
    QLabel* mErrorCaption = nullptr;
    QLabel* mError = nullptr;
};
