#pragma once

// The small pictures of the main window, drawn in code: the status-bar icons
// (by their ids, see StatusBarTexts.h).
// GUI thread only.

#include <QPixmap>
#include <QString>

// The 16 x 16 status-bar icon of that id; an unknown id gives a grey dot.
QPixmap StatusIconPixmap(int id);
