#pragma once

// The dialogs' named task dialogs of the task-dialog resource 158.

#include <QString>

class IAsker;
class QWidget;

// Shows the definition name of the resource through asker, with content in
// place of the definition's own when it is not empty; returns the button
// pressed. A definition that cannot be read is shown as a plain OK box
// carrying content (or the reason).
int ShowNamedTaskDialog(IAsker& asker, QWidget* parent, const QString& name,
                        const QString& content = QString());
