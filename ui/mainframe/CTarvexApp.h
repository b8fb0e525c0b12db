#pragma once

// The program's start-up and exit: one instance only, the camera manager
// first, the dark style, the splash while the main window is made, the main
// window, a file named on the command line remembered until the core is
// ready, and at exit the recent-file list.
// GUI thread only.

#include <QStringList>

class QApplication;
class IAsker;
class IFileDialogs;
class QSettings;
class QWidget;
class CMainFrame;

struct CStartupSeams {
    IAsker* asker = nullptr;       // null: the real dialogs
    QSettings* profile = nullptr;  // null: the user's settings file
    IFileDialogs* fileDialogs = nullptr;  // null: the system's file dialogs
    // Called with the shown main window before the message loop runs; a test
    // may close the window here (the loop then ends at once).
    void (*onShown)(CMainFrame& window) = nullptr;
    // Called when the splash has been made topmost over the shown window.
    void (*onSplashOnTop)(QWidget& splash, CMainFrame& window) = nullptr;
    bool runLoop = true;  // false: return right after start-up (tests)
};

// Runs the program on `application` with its arguments (the first is the
// program). Answers the exit code: 0 after a normal run, 1 when start-up
// ended early (another instance runs, or the file named cannot be
// opened), 2 for a bad command line.
int RunTarvex(QApplication& application, const QStringList& arguments, const CStartupSeams& seams = {});

// The text of the warning a second instance shows, and its caption.
inline constexpr const char* kAnotherInstanceText = "Another instance of the software is already running.";
inline constexpr const char* kApplicationWarningCaption = "Application Warning";
