/*
 * Joins a reason and a path into the message shown for a refused file, choosing the reason by the
 * exception's type.
 */
#include "ui/mainframe/FileRefusal.h"

#include "core/cRefusal.h"

#include <QFile>

#include <cstdio>

QString FileRefusalText(const QString& reason, const QString& path) {
    return reason + QStringLiteral(": ") + path;
}

QString FileRefusalText(const std::exception& error, const QString& damaged, const QString& path) {
    // The cast needs the exception as it was caught, by reference; a copy made as plain
    // std::exception would lose its type and get the damaged text.
    if (dynamic_cast<const Core::cRefusal*>(&error) != nullptr)
        return FileRefusalText(QString::fromUtf8(error.what()), path);
    std::fprintf(stderr, "tarvex: %s refused: %s\n", QFile::encodeName(path).constData(), error.what());
    return FileRefusalText(damaged, path);
}
