#pragma once

// The user's settings file as the user interface reads and writes it: QSettings on the same
// "Tarvex.ini" that the core's Platform::IniProfile keeps, in the core's own syntax. Qt's INI
// format cannot share that file: it percent-encodes section names with blanks ("[Camera
// Settings]" came back as "[Camera%20Settings]", which the core no longer finds), re-spaces
// comma lists, strips quotes and drops comments whenever it saves. This format reads the file
// as the core does and, on saving, rewrites only the entries whose values changed, keeping every
// other line, comment and the order as they were. Called on the GUI thread.

#include <QSettings>
#include <QString>

#include <memory>

namespace ZelProfile {

// The core's profile syntax registered with QSettings (once per process): "[section]" headers,
// "key=value" lines with the blanks around them trimmed, ';' and '#' comments. Keys are
// "section/key", spelt as the file spells them (QSettings looks them up with regard to case;
// a saved entry replaces the file's entry of that name in any case, as the core's writes do);
// entries before any section header are top-level keys. Byte arrays (saved window states) are stored as base64 behind "@Bytes:".
QSettings::Format Format();

// The path of "Tarvex.ini" in the user's configuration folder.
QString DefaultPath();

// QSettings on `path` (default: DefaultPath()) in Format().
std::unique_ptr<QSettings> Open(const QString& path = QString());

}  // namespace ZelProfile
