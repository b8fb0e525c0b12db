/*
 * Fills a camera row with defaults and turns calibration errors into quality words and 0x00BBGGRR
 * colours. One family of ratings stretches its limits by QualityScale, the other compares against
 * fixed limits. The gradients all go through BlendColour, which also clamps values outside a
 * segment. Apart from Reset, the functions keep no state and depend only on their arguments.
 */
#include "calibration/cCalibrationDisplay.h"

// The whole-object assignment also clears the residuals, trials and counts, so it has to come
// before the lens and orientation values, which it would otherwise wipe.
void cCameraDisplay::Reset() {
    *this = cCameraDisplay();
    lens.cx = 320.0;
    lens.cy = 240.0;
    lens.fx = 1000.0;
    lens.fy = 1000.0;
    lens.imagerWidth = 3.82;
    lens.imagerHeight = 2.865;
    lens.imageWidth = 640.0;
    lens.imageHeight = 480.0;
    orientation[0] = orientation[4] = orientation[8] = 1.0;
}

// An input of 1 gives scale 1 and 16 gives 2, which doubles every limit multiplied by it.
double QualityScale(double c) { return (c - 1.0) / 15.0 + 1.0; }

// The comparisons are strict and run upwards, so an error on a limit gets the poorer word. With c
// = 16, s is 2 and an error of 0.4 misses 0.3 but is below 0.5: "Excellent".
const char* QualityNameForScale(double c, double error) {
    const double s = QualityScale(c);
    if (error < 0.15 * s) return "Exceptional";
    if (error < 0.25 * s) return "Excellent";
    if (error < 0.35 * s) return "Great";
    if (error < 0.45 * s) return "Good";
    if (error < 0.55 * s) return "Fair";
    return "Poor";
}

const char* QualityNameForError(double error) {
    if (error < 0.5) return "Exceptional";
    if (error < 1.0) return "Excellent";
    if (error < 1.5) return "Great";
    if (error < 2.0) return "Good";
    if (error < 5.0) return "Fair";
    return "Poor";
}

int BlendColour(double v, double lower, double upper, int c0, int c1) {
    // An empty range would divide by zero below.
    if (lower == upper) return c0;
    const double t = (v - lower) / (upper - lower);
    if (t <= 0.0) return c0;
    if (t >= 1.0) return c1;
    unsigned result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int b0 = (static_cast<unsigned>(c0) >> shift) & 0xFF;
        const int b1 = (static_cast<unsigned>(c1) >> shift) & 0xFF;
        // The signed difference lets a byte fall as well as rise, and the cast truncates: 0 to 255
        // at t = 0.5 gives 127.
        const int b = static_cast<int>(b0 + (b1 - b0) * t);
        result |= static_cast<unsigned>(b & 0xFF) << shift;
    }
    return static_cast<int>(result);
}

int QualityColour(double c, double error, int base) {
    constexpr int kGrey = 0xDCDCDC;
    if (error == 0.0) return kGrey;
    const double s = QualityScale(c);
    // The multiplier copies base into the red and blue bytes; base must stay within 0 to 255 or it
    // carries into neighbouring bytes.
    const int green = base * 0x10001 + 0xFF00;
    const int yellow = base * 0x10000 + 0xFFFF;
    if (error < 0.25 * s) return green;
    if (error <= 0.35 * s) return BlendColour(error, 0.25 * s, 0.35 * s, green, yellow);
    if (error <= 0.65 * s) return BlendColour(error, 0.35 * s, 0.65 * s, yellow, kGrey);
    return kGrey;
}

const char* QualityLevelName(int level) {
    switch (level) {
    case 0: return "Low";
    case 1: return "Medium";
    case 2: return "High";
    case 3: return "Very High";
    default: return "";
    }
}

namespace {
int Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }
}  // namespace

int CameraPaletteColour(float fraction) {
    // Halving maps fractions 0 to 1 onto five segments of 0.1. A fraction of 0.5 gives x = 0.25,
    // halfway from green to cyan; fractions above 1 stay magenta.
    const double x = fraction / 2.0;
    const int red = Rgb(255, 0, 0), yellow = Rgb(255, 255, 0), green = Rgb(0, 255, 0);
    const int cyan = Rgb(0, 255, 255), blue = Rgb(0, 0, 255), magenta = Rgb(255, 0, 255);
    if (x <= 0.0) return red;
    if (x < 0.1) return BlendColour(x, 0.0, 0.1, red, yellow);
    if (x < 0.2) return BlendColour(x, 0.1, 0.2, yellow, green);
    if (x < 0.3) return BlendColour(x, 0.2, 0.3, green, cyan);
    if (x < 0.4) return BlendColour(x, 0.3, 0.4, cyan, blue);
    return BlendColour(x, 0.4, 0.5, blue, magenta);
}

const char* QualityNameForPixels(float error) {
    if (error < 0.15f) return "Exceptional";
    if (error < 0.2f) return "Excellent";
    if (error < 0.3f) return "Great";
    if (error < 0.4f) return "Good";
    if (error < 0.5f) return "Fair";
    return "Poor";
}

int PixelQualityColour(float error, int base) {
    const int grey = Rgb(220, 220, 220);
    if (error == 0.0f) return grey;
    const int green = Rgb(base, 255, base);
    const int yellow = Rgb(255, 255, base);
    if (error < 0.2f) return green;
    if (error < 0.4f) return BlendColour(error, 0.2, 0.4, green, yellow);
    // The blend clamps, so errors of 1 pixel or more are plain grey, the same colour as an error
    // of exactly 0.
    return BlendColour(error, 0.4, 1.0, yellow, grey);
}
