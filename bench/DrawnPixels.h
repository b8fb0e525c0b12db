#pragma once

// The drawing benchmarks' measure of work: how many pixels of a frame the
// drawing changed. A frame that drew nothing (a context that lost its targets,
// renderables that were never attached) then fails the benchmark through
// TarvexBench::RequireWork instead of timing a clear.

#include "render/GL.h"

#include <QImage>

#include <vector>

namespace TarvexBench {

// Pixels whose colour differs from the top-left pixel, which every drawing
// benchmark leaves as background.
inline long DrawnPixels(const QImage& frame) {
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return 0;
    const QRgb background = image.pixel(0, 0);
    long drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) drawn += row[x] != background ? 1 : 0;
    }
    return drawn;
}

// Pixels at which two frames of one size differ.
inline long DifferingPixels(const QImage& first, const QImage& second) {
    const QImage a = first.convertToFormat(QImage::Format_RGB32), b = second.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) return 0;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) differing += rowA[x] != rowB[x] ? 1 : 0;
    }
    return differing;
}

// The same for the framebuffer bound for reading on the current context.
inline long DrawnPixels(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return DrawnPixels(image);
}

}  // namespace TarvexBench
