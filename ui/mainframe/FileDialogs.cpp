/*
 * Runs the file and name dialogs modally and turns their outcome into plain strings, with empty or
 * false for a cancel. Both file dialogs follow one path: settle the start folder, translate the
 * '|' filter text with FileDialogNameFilters, preselect the file, then run. The order matters,
 * since a name filter can be selected only after the filters are set.
 */
#include "ui/mainframe/FileDialogs.h"

#include "mocapcore/FilePath.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QString DialogStartFolder() {
    std::string folder = MoCapCore::CurrentDataFolder();
    if (folder.empty()) {
        folder = MoCapCore::DefaultDataFolder();
        // The default folder is made on demand so that the dialog has a place to open in; a
        // current data folder is used as it is, without this check.
        if (!folder.empty() && !MoCapCore::DirectoryExists(folder)) MoCapCore::CreateDirectories(folder);
    }
    return QString::fromStdString(folder);
}

QStringList FileDialogNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    // Labels sit at even positions, each followed by its pattern. "Text (*.a)|*.a|Other
    // (*.b)|*.b|" splits into five parts; i takes 0 and 2, and the empty part after the last bar
    // has no partner and ends the loop.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (!parts[i].isEmpty()) names.append(parts[i]);
    }
    return names;
}

QStringList CQtFileDialogs::OpenFiles(const QString& caption, const QString& folder, const QString& fileName,
                                      const QString& filter, bool multiple) {
    const QString start = folder.isEmpty() ? DialogStartFolder() : folder;
    QFileDialog dialog(mParent, caption, start);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(FileDialogNameFilters(filter));
    // filePath joins a relative name to the folder and returns an absolute one unchanged.
    if (!fileName.isEmpty()) dialog.selectFile(QDir(start).filePath(fileName));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString CQtFileDialogs::SaveFile(const QString& caption, const QString& folder, const QString& fileName,
                                 const QString& filter, int* filterIndex) {
    const QString start = folder.isEmpty() ? DialogStartFolder() : folder;
    QFileDialog dialog(mParent, caption, start);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The commands ask before overwriting themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList names = FileDialogNameFilters(filter);
    dialog.setNameFilters(names);
    // The index is 1-based: 2 selects names[1]. Null or an index out of range, such as 0, leaves
    // the dialog's own first choice.
    if (filterIndex && *filterIndex >= 1 && *filterIndex <= names.size()) dialog.selectNameFilter(names[*filterIndex - 1]);
    if (!fileName.isEmpty()) dialog.selectFile(QDir(start).filePath(fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // Reached after a confirmed choice only, so a cancel leaves the caller's index as it was. A
    // filter not found in names gives -1 + 1 = 0.
    if (filterIndex) *filterIndex = static_cast<int>(names.indexOf(dialog.selectedNameFilter())) + 1;
    return dialog.selectedFiles().constFirst();
}

// name must not be null: it is read to fill the box, and written only on OK. The text comes back
// as typed, possibly empty.
bool CQtFileDialogs::AskProjectName(QString* name) {
    QDialog dialog(mParent);
    dialog.setWindowTitle(QStringLiteral("Save Project As..."));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Project name:"), &dialog));
    auto* edit = new QLineEdit(*name, &dialog);
    edit->setObjectName(QStringLiteral("projectName"));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    *name = edit->text();
    return true;
}
