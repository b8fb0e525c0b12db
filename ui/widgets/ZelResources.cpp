/*
 * Turns a type and a name or number into a Qt resource path and decodes the image found there.
 */
#include "ui/widgets/ZelResources.h"

namespace ZelResources {

QImage LoadResourceImage(const QString& name, const QString& type) {
    // The two-argument arg() fills both places in one pass, so a "%1" inside `type` stays literal.
    QImage image(QStringLiteral(":/%1/%2").arg(type, name));
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// No file extension is added: 202 with "BITMAP" loads ":/BITMAP/202".
QImage LoadResourceImage(int id, const QString& type) { return LoadResourceImage(QString::number(id), type); }

}  // namespace ZelResources
