#pragma once

// What the export dialogs share: Qt's own (not the desktop's) save dialog
// with an option panel of the dialog's own added below the file list, a
// filter given in the "text|pattern|text|pattern|" form, and a one-based
// filter index. The panel follows the chosen file type: every change of the
// type (the dialog's filterSelected) calls OnFileTypeChange. Confirming calls
// OnFileNameOK first, which may refuse and keep the dialog open. The dialog
// asks nothing before overwriting: the caller does. GUI thread only.

#include <QFileDialog>
#include <QString>
#include <QStringList>

class IAsker;
class QWidget;

class CExportDialogBase : public QFileDialog {
    Q_OBJECT
public:
    // The name filters of a "text|pattern|text|pattern|" filter: the texts.
    static QStringList NameFiltersFromFilter(const QString& filter);

    // The path chosen (empty before one is).
    QString PathName() const;
    // The chosen file type, 1 for the filter's first.
    int FilterIndex() const;
    // Selects the file type of index (1 for the first) and lays the panel out
    // for it, as the user's choice would.
    void SelectFilterIndex(int index);
    // Shows the dialog modally: 1 confirmed, 2 cancelled.
    int DoModal();

    // Fills what the caller reads; false refuses the confirmation (the dialog
    // stays open).
    virtual bool OnFileNameOK() = 0;
    void accept() override;

protected:
    // asker: where refusals are shown (null: the program's modal asker).
    CExportDialogBase(const QString& title, const QString& fileName, const QString& filter,
                      QWidget* parent, IAsker* asker);
    // Adds the option panel below the dialog's own controls.
    void AddOptionPanel(QWidget* panel);
    virtual void OnFileTypeChange(int index) = 0;
    // Shows text as a warning through the asker.
    void ShowRefusal(const QString& text);

private:
    IAsker* mAsker;
};
