#pragma once

// The image a texture file holds (a model's "map_Kd" file, a resource
// picture), decoded for upload. Qt's image readers alone; any thread.

#include <QImage>

class QImageReader;

// Images larger than this in either direction are refused.
inline constexpr int kLargestTextureImage = 8192;

// The reader's image; null when it cannot be read, is not an image or is
// larger than kLargestTextureImage on a side.
QImage DecodeTextureImage(QImageReader& reader);
