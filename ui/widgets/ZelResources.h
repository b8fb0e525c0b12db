#pragma once

// The program's images, built into the program as Qt resources. An image is
// found by its type ("PNG", "BITMAP") and its name (a file name such as
// "ARROWDOWN.PNG", or a number such as "202"): resource path ":/<type>/<name>".

#include <QImage>
#include <QString>

namespace ZelResources {

// The image named `name` of type `type`, converted to premultiplied 32-bit
// ARGB; a null image when there is none or it does not decode.
QImage LoadResourceImage(const QString& name, const QString& type = QStringLiteral("PNG"));
QImage LoadResourceImage(int id, const QString& type = QStringLiteral("PNG"));

}  // namespace ZelResources
