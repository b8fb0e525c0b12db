#pragma once

// The coordinate-system tools' window: "Ground Plane" (set from three markers,
// reset from the camera bar) and "Capture Volume Translation" (X, Y and Z in
// millimetres, "Apply Translation" and "Undo"), all for camera group 0.
// Hosted in the module's pane (CModulePaneHost).
//
// Threads: user-interface thread only.

#include <QMainWindow>

class QLineEdit;
class QPushButton;
class cModuleCoordinateSystemTools;

class cQTCoordinateGui : public QMainWindow {
    Q_OBJECT
public:
    explicit cQTCoordinateGui(cModuleCoordinateSystemTools& module, QWidget* parent = nullptr);

    // Installs the factory through which the module builds its pane (call
    // once at start-up).
    static void Register();

    QLineEdit* XField() const { return mX; }
    QLineEdit* YField() const { return mY; }
    QLineEdit* ZField() const { return mZ; }

public slots:
    void pressedSetGroundPlaneButton();
    void pressedResetGroundPlaneButton();
    void pressedTranslationButton();
    void pressedUndoButton();

protected:
    void changeEvent(QEvent* event) override;

private:
    void RetranslateUi();

    cModuleCoordinateSystemTools& mModule;
    QWidget* mGroundBox = nullptr;
    QWidget* mTranslationBox = nullptr;
    QPushButton* mSetGround = nullptr;
    QPushButton* mResetGround = nullptr;
    QPushButton* mUndo = nullptr;
    QPushButton* mApply = nullptr;
    class QLabel* mXLabel = nullptr;
    class QLabel* mYLabel = nullptr;
    class QLabel* mZLabel = nullptr;
    QLineEdit* mX = nullptr;
    QLineEdit* mY = nullptr;
    QLineEdit* mZ = nullptr;
};
