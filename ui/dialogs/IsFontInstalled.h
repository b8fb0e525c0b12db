#pragma once

// Font checks of the panes and pages. GUI thread only (after QApplication).

#include <QString>

// True when a font family of that face name is installed.
bool IsFontInstalled(const QString& faceName);

// The program-wide face name of the panes' and pages' texts: "Segoe UI"
// until a pane finds it missing and sets "Arial".
QString GuiFontFaceName();
void SetGuiFontFaceName(const QString& faceName);
