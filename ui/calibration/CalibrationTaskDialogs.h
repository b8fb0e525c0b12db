#pragma once

// The calibration dialogs' named task dialogs of the task-dialog resource 9002.

#include "ui/widgets/CZelTaskDialog.h"

#include <QString>

class IAsker;
class QWidget;

inline constexpr const char* kCalibrationTaskDialogResource = ":/taskdialogs/9002.xml";

// The definition name of the resource. One that cannot be read gives a plain
// error box with an OK button naming the reason.
CZelTaskDialogConfig CalibrationTaskDialog(const QString& name);
// Shows that definition through asker; returns the button pressed.
int ShowCalibrationTaskDialog(IAsker& asker, QWidget* parent, const QString& name);
