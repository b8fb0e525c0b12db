#pragma once

// The message box of the whole user interface and the one door through which
// every modal question of the main window goes: an asker that shows a task
// dialog and answers the button pressed. The program uses CModalAsker; tests
// give their own asker and script the answers. GUI thread only.

#include "ui/widgets/CZelTaskDialog.h"

#include <QString>
#include <QVector>

#include <ctime>

class QWidget;

class IAsker {
public:
    virtual ~IAsker() = default;
    // Shows a task dialog of `config` modally over `parent` (null: no owner)
    // and answers the id of the button pressed (2 for Esc or the close box);
    // *verification (when not null) receives the state of its verification box.
    virtual int AskTaskDialog(const CZelTaskDialogConfig& config, QWidget* parent, bool* verification) = 0;
    // A plain warning with one OK button and no owner window, for start-up
    // before any window of the program exists.
    virtual void PlainWarning(const QString& caption, const QString& text) = 0;
};

// The real dialogs: CZelTaskDialog run with exec(), QMessageBox for the plain
// warning.
class CModalAsker : public IAsker {
public:
    int AskTaskDialog(const CZelTaskDialogConfig& config, QWidget* parent, bool* verification) override;
    void PlainWarning(const QString& caption, const QString& text) override;
};

// Message-box type flags as the callers pass them.
namespace MessageBoxType {
inline constexpr unsigned kOk = 0x0, kOkCancel = 0x1, kYesNoCancel = 0x3, kYesNo = 0x4, kRetryCancel = 0x5;
inline constexpr unsigned kIconError = 0x10, kIconQuestion = 0x20, kIconWarning = 0x30, kIconInformation = 0x40;
}  // namespace MessageBoxType

// The results, as a message box answers them.
namespace MessageBoxResult {
inline constexpr int kOk = 1, kCancel = 2, kRetry = 4, kYes = 6, kNo = 7;
}

// The icon chosen for a type, with the value the task dialog of the original
// kit took for it (0 for none).
struct CMessageBoxIcon {
    CZelTaskDialogConfig::Icon icon = CZelTaskDialogConfig::Icon::None;
    unsigned kitValue = 0;
};
CMessageBoxIcon MessageBoxIconForType(unsigned type);

// The task dialog that stands for a message box of `type` with `text` as its
// content and `caption` as its window title: the buttons of the low four
// bits (0 OK; 1 OK, Cancel; 3 Yes, No, Cancel; 4 Yes, No; 5 Retry, Cancel;
// anything else OK) and the icon of MessageBoxIconForType. The content is
// shown as plain text.
CZelTaskDialogConfig TaskMessageBoxConfig(const QString& text, const QString& caption, unsigned type);

// The time stamp of default file names: "%4d-%2d-%2d %d.%2dam" (or pm) on a
// 12-hour clock, every blank but the one between date and time made '0'.
QString FormatTimeStamp(const std::tm& local);
// The same for the local time now.
QString FormatTimeStamp();

// The Quick Start: the name of its definition in the task-dialog resource,
// and the commands each of its links sends (none for any other answer).
inline constexpr const char* kTaskDialogResource = ":/taskdialogs/158.xml";
QString QuickStartDefinitionName(bool cameraBarConnected);
QVector<int> QuickStartCommands(int link);
