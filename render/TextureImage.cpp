/*
 * Checks the size the reader reports first, so an oversized picture is refused before decoding.
 */
#include "render/TextureImage.h"

#include <QImageReader>

QImage DecodeTextureImage(QImageReader& reader) {
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kLargestTextureImage || size.height() > kLargestTextureImage) return {};
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}
