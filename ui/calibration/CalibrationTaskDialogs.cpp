/*
 * Loads a named dialog definition from the calibration resource and shows it through an IAsker,
 * with an error box in its place if loading fails.
 */
#include "ui/calibration/CalibrationTaskDialogs.h"

#include "ui/widgets/TaskMessageBox.h"

#include <QFile>

CZelTaskDialogConfig CalibrationTaskDialog(const QString& name) {
    CZelTaskDialogConfig config;
    QString error;
    QFile file(QString::fromLatin1(kCalibrationTaskDialogResource));
    if (!file.open(QIODevice::ReadOnly)) error = file.errorString();
    if (!error.isEmpty() || !CZelTaskDialog::ReadDefinition(file, name, &config, &error)) {
        // Starts afresh, so nothing a failed read left in config reaches the error box.
        config = CZelTaskDialogConfig();
        config.commonButtons = CZelTaskDialogConfig::Ok;
        config.mainIcon = CZelTaskDialogConfig::Icon::Error;
        config.content = error;
    }
    return config;
}

int ShowCalibrationTaskDialog(IAsker& asker, QWidget* parent, const QString& name) {
    return asker.AskTaskDialog(CalibrationTaskDialog(name), parent, nullptr);
}
