#pragma once

// What the user is told when a file they open is refused: what is wrong with
// it in the program's words, then the file ("Project load incomplete:
// /data/Studio.qpj"). The text of an exception that is not a Core::cRefusal is
// an internal detail of a reader: it goes to standard error, never to the user.

#include <QString>

#include <exception>

// "<reason>: <path>".
QString FileRefusalText(const QString& reason, const QString& path);
// For an exception thrown while the file at path was read: a Core::cRefusal's
// own text, or else damaged (the exception's text goes to standard error).
QString FileRefusalText(const std::exception& error, const QString& damaged, const QString& path);
