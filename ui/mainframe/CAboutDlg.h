#pragma once

// The About box (version, build, connected cameras, installed components) and
// its hidden entrance to the super-user mode: a left click into its top-left
// corner (client 0..40 x 0..40) opens the access-code dialog unless the mode
// is on already; the right code (compared after lower-casing, with the
// setting "SuperUserAccessCode", see app/core/SuperUserMode.h) switches the
// mode on for the rest of the run and the About box then closes by itself.
//
// Also the start of the terminal program on a camera's debug console. The
// terminal program is the profile value "Settings/TerminalProgram" (an
// absolute path; default kDefaultTerminalProgram); it is started without a
// shell, with the one argument "telnet://127.0.0.1:<port>".
//
// GUI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class CMarkupStatic;
class QLabel;
class QLineEdit;
class QSettings;
class cAppCore;

// The access-code dialog: a hidden-text entry with OK and Cancel. OK checks
// the entry (EnterSuperUserMode) and closes; Cancel closes without a check; a
// wrong entry closes without a word.
class CAdminDlg : public QDialog {
    Q_OBJECT
public:
    CAdminDlg(cAppCore& core, std::function<void()> refreshPanes, QWidget* parent = nullptr);
    QLineEdit& Edit() const { return *mEdit; }
    void accept() override;

private:
    cAppCore& mCore;
    std::function<void()> mRefreshPanes;
    QLineEdit* mEdit = nullptr;
};

// Switches the super-user mode on when entry is the access code: the camera
// manager then looks for devices again, and refreshPanes (when given) runs.
// False, nothing changed, for any other entry.
bool EnterSuperUserMode(const QString& entry, cAppCore& core, const std::function<void()>& refreshPanes);

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // Runs the access-code dialog (tests fill its entry and accept it).
    using CodeDialogRunner = std::function<void(CAdminDlg& dialog)>;

    CAboutDlg(cAppCore& core, std::function<void()> refreshPanes, QWidget* parent = nullptr);
    ~CAboutDlg() override;
    void SetCodeDialogRunner(CodeDialogRunner runner) { mRunner = std::move(runner); }

    // "Build #%d: %s", with " Elevated" in super-user mode.
    static QString BuildLine();
    // "Version 1.0.2 64-bit".
    static QString VersionLine();
    // The information area's markup: the connected cameras' names (escaped)
    // and the installed components, the modules' names last.
    static QString InformationMarkup(const QStringList& cameras, const QStringList& modules);

    QLabel& BuildLabel() const { return *mBuild; }
    CMarkupStatic& Information() const { return *mInformation; }
    // A left button press at client position (x, y).
    void OnLeftButtonDown(int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    cAppCore& mCore;
    std::function<void()> mRefreshPanes;
    CodeDialogRunner mRunner;
    QLabel* mBuild = nullptr;
    CMarkupStatic* mInformation = nullptr;
};

// The terminal program of the debug consoles.
inline constexpr const char* kTerminalProgramSetting = "Settings/TerminalProgram";
inline constexpr const char* kDefaultTerminalProgram = "/usr/bin/putty";
// Starts program (an absolute path) with "telnet://127.0.0.1:<port>" and does
// not wait for it; false when the path is not absolute or it cannot start.
bool StartTerminalProgram(const QString& program, int port);
