#pragma once

// The file dialogs of the main window's commands, behind one door so that
// tests script the answers (as IAsker does for the questions). Filters are in
// the "Text (*.a;*.b)|*.a;*.b|" form the commands build; the chosen filter
// comes back as its 1-based index. GUI thread only.

#include <QString>
#include <QStringList>

class QWidget;

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // An open dialog starting at `folder` (DialogStartFolder when empty);
    // several files when `multiple`. Empty when cancelled.
    virtual QStringList OpenFiles(const QString& caption, const QString& folder, const QString& fileName,
                                  const QString& filter, bool multiple) = 0;
    // A save dialog starting at `folder` (DialogStartFolder when empty) with
    // `fileName`; the chosen path, or
    // empty when cancelled. *filterIndex (when not null) holds the filter to
    // start with and receives the one chosen (1-based).
    virtual QString SaveFile(const QString& caption, const QString& folder, const QString& fileName,
                             const QString& filter, int* filterIndex) = 0;
    // The "Save Project As..." name box: *name is shown and receives the
    // name confirmed. False when cancelled.
    virtual bool AskProjectName(QString* name) = 0;
};

// QFileDialog and a small name dialog.
class CQtFileDialogs : public IFileDialogs {
public:
    explicit CQtFileDialogs(QWidget* parent = nullptr) : mParent(parent) {}
    QStringList OpenFiles(const QString& caption, const QString& folder, const QString& fileName,
                          const QString& filter, bool multiple) override;
    QString SaveFile(const QString& caption, const QString& folder, const QString& fileName, const QString& filter,
                     int* filterIndex) override;
    bool AskProjectName(QString* name) override;

private:
    QWidget* mParent;
};

// The folder a file dialog starts in when its command names none: the
// current data folder (the folder of the project, take or calibration last
// opened or saved), else the default data folder, made when missing. Ends
// with '/'; empty when neither is known.
QString DialogStartFolder();

// "Text (*.a)|*.a|Other (*.b)|*.b|" as the name filters QFileDialog takes:
// "Text (*.a)", "Other (*.b)".
QStringList FileDialogNameFilters(const QString& filter);
