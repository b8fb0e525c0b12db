#pragma once

// The icons of the commands on the main toolbar and the viewports' toolbars,
// drawn as SVG (resources/icons/<command id>.svg, compiled in as
// ":/commands/<id>.svg").

#include <QIcon>
#include <QString>

// The command's icon, rendered at side x side pixels and at twice that for
// high-density screens; a null icon when the command has none. GUI thread.
QIcon CommandIcon(int commandId, int side);

// The resource path of a command's icon (whether or not it exists).
QString CommandIconPath(int commandId);
