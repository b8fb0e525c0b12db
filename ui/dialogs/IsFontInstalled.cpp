/*
 * Looks up installed font families without regard to case and keeps one face name, shared by the
 * whole program, in a function-local static.
 */
#include "ui/dialogs/IsFontInstalled.h"

#include <QFontDatabase>
#include <QStringList>

namespace {
QString& FaceName() {
    static QString face = QStringLiteral("Segoe UI");
    return face;
}
}  // namespace

bool IsFontInstalled(const QString& faceName) {
    return !faceName.isEmpty() && QFontDatabase::families().contains(faceName, Qt::CaseInsensitive);
}

QString GuiFontFaceName() {
    return FaceName();
}
void SetGuiFontFaceName(const QString& faceName) {
    FaceName() = faceName;
}
