/*
 * Runs a save dialog for derived export dialogs, which supply an option panel, a reaction to the
 * file type and a check on confirming. A "text|pattern|" filter is cut down to its texts, and
 * their order defines the one-based file type index. Choosing a type, by hand or through
 * SelectFilterIndex, travels as filterSelected to OnFileTypeChange. Confirming runs through
 * accept, which OnFileNameOK can stop.
 */
#include "ui/dialogs/CExportDialogBase.h"

#include "ui/widgets/TaskMessageBox.h"

#include <QGridLayout>

CExportDialogBase::CExportDialogBase(const QString& title, const QString& fileName,
                                     const QString& filter, QWidget* parent, IAsker* asker)
    : QFileDialog(parent), mAsker(asker) {
    // The desktop's dialog would have no Qt layout for AddOptionPanel to extend.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowTitle(title);
    setNameFilters(NameFiltersFromFilter(filter));
    if (!fileName.isEmpty()) selectFile(fileName);
    setSizeGripEnabled(true);
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& name) {
        const int index = nameFilters().indexOf(name);
        if (index >= 0) OnFileTypeChange(index + 1);
    });
}

QStringList CExportDialogBase::NameFiltersFromFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    // For "A|*.a|B|*.b|" the split gives five parts, the last one empty; i takes 0 and 2 and
    // yields A and B.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        names.append(parts[i]);
    }
    return names;
}

QString CExportDialogBase::PathName() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

int CExportDialogBase::FilterIndex() const {
    // indexOf gives -1 for a name not in the list, so an unknown type becomes 0.
    return nameFilters().indexOf(selectedNameFilter()) + 1;
}

void CExportDialogBase::SelectFilterIndex(int index) {
    const QStringList names = nameFilters();
    if (index < 1 || index > names.size()) return;
    selectNameFilter(names[index - 1]);
    // selectNameFilter does not emit the signal itself, so it is emitted here to reach
    // OnFileTypeChange.
    emit filterSelected(names[index - 1]);
}

int CExportDialogBase::DoModal() {
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CExportDialogBase::accept() {
    if (!OnFileNameOK()) return;
    QFileDialog::accept();
}

void CExportDialogBase::AddOptionPanel(QWidget* panel) {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (grid) {
        grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
    } else {
        // Qt's dialog is built with a grid; should that change, the panel
        // still shows, below everything else.
        layout()->addWidget(panel);
    }
}

void CExportDialogBase::ShowRefusal(const QString& text) {
    const CZelTaskDialogConfig config = TaskMessageBoxConfig(
        text, windowTitle(), MessageBoxType::kOk | MessageBoxType::kIconWarning);
    if (mAsker) {
        mAsker->AskTaskDialog(config, this, nullptr);
    } else {
        CModalAsker().AskTaskDialog(config, this, nullptr);
    }
}
