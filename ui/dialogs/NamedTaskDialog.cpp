/*
 * Loads a named definition from the task-dialog resource, replaces its content if the caller gave
 * some, and leaves showing it to the asker.
 */
#include "ui/dialogs/NamedTaskDialog.h"

#include "ui/widgets/TaskMessageBox.h"

#include <QFile>

int ShowNamedTaskDialog(IAsker& asker, QWidget* parent, const QString& name,
                        const QString& content) {
    CZelTaskDialogConfig config;
    QString error;
    QFile file(QString::fromLatin1(kTaskDialogResource));
    if (!file.open(QIODevice::ReadOnly) ||
        !CZelTaskDialog::ReadDefinition(file, name, &config, &error)) {
        // Start afresh, so nothing of a half-read definition remains in the error box.
        config = CZelTaskDialogConfig();
        config.commonButtons = CZelTaskDialogConfig::Ok;
        config.mainIcon = CZelTaskDialogConfig::Icon::Error;
        config.content = content.isEmpty() ? error : content;
    }
    if (!content.isEmpty()) config.content = content;
    return asker.AskTaskDialog(config, parent, nullptr);
}
