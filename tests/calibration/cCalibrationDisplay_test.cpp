/*
 * Checks the words and colours that describe calibration quality, the palette that tells cameras
 * apart, and the defaults of a new display record. The word tests probe values at and just below
 * the limits, where a value equal to a limit gets the worse word. Colours are packed integers with
 * red in the lowest byte, then green, then blue, so 0x0000FF is red.
 */
#include "calibration/cCalibrationDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct ScaleCase {
    double c;
    double error;
    const char* name;
};

TEST(QualityWords, ByScale) {
    // Two cameras 10 m apart: c = 7, s = 1.4.
    const ScaleCase cases[] = {
        {7.0, 0.0, "Exceptional"}, {7.0, 0.2099, "Exceptional"}, {7.0, 0.21, "Excellent"},
        {7.0, 0.35, "Great"},      {7.0, 0.48, "Great"},         {7.0, 0.62, "Good"},
        {7.0, 0.63, "Fair"},       {7.0, 0.7699, "Fair"},     {7.0, 0.77, "Poor"},          {1.0, 0.149, "Exceptional"},
        {1.0, 0.15, "Excellent"},  {1.0, 0.55, "Poor"},
    };
    for (const ScaleCase& c : cases)
        EXPECT_STREQ(QualityNameForScale(c.c, c.error), c.name) << c.c << " " << c.error;
}

TEST(QualityWords, ByWandErrorPixelsAndLevel) {
    const std::pair<double, const char*> wand[] = {{0.49, "Exceptional"}, {0.5, "Excellent"},
                                                   {1.0, "Great"},        {1.5, "Good"},
                                                   {2.0, "Fair"},         {5.0, "Poor"}};
    for (auto [error, name] : wand) EXPECT_STREQ(QualityNameForError(error), name) << error;
    const std::pair<float, const char*> pixels[] = {{0.1f, "Exceptional"}, {0.15f, "Excellent"},
                                                    {0.2f, "Great"},       {0.3f, "Good"},
                                                    {0.4f, "Fair"},        {0.5f, "Poor"}};
    for (auto [error, name] : pixels) EXPECT_STREQ(QualityNameForPixels(error), name) << error;
    const char* levels[] = {"", "Low", "Medium", "High", "Very High", ""};
    // The index is shifted by one so that the out-of-range levels -1 and 4 have entries too;
    // levels 0 to 3 run from Low to Very High.
    for (int level = -1; level <= 4; ++level) EXPECT_STREQ(QualityLevelName(level), levels[level + 1]);
}

TEST(QualityColours, GreenThroughYellowToGrey) {
    // An error of zero gives grey rather than the best green, whatever the other arguments.
    EXPECT_EQ(QualityColour(1.0, 0.0, 220), 0xDCDCDC);
    EXPECT_EQ(QualityColour(40.0, 0.0, 170), 0xDCDCDC);
    EXPECT_EQ(QualityColour(1.0, 0.1, 220), 0xDCFFDC);
    EXPECT_EQ(QualityColour(1.0, 0.35, 170), 170 * 0x10000 + 0xFFFF);
    EXPECT_EQ(QualityColour(1.0, 0.7, 170), 0xDCDCDC);
    // Half-way between yellow and grey.
    const int mid = QualityColour(1.0, 0.5, 0);
    EXPECT_EQ(mid & 0xFF, 237);  // 255 - 35 / 2, truncated
    // An empty range, with both ends at 1.0, yields the first colour instead of dividing by zero.
    // Values outside a range take the colour of the nearer end, and half of 255 is truncated to
    // 127, or 0x7F.
    EXPECT_EQ(BlendColour(5.0, 1.0, 1.0, 0x123456, 0), 0x123456);
    EXPECT_EQ(BlendColour(0.5, 0.0, 1.0, 0x000000, 0x0000FF), 0x7F);
    EXPECT_EQ(BlendColour(-1.0, 0.0, 1.0, 1, 2), 1);
    EXPECT_EQ(BlendColour(2.0, 0.0, 1.0, 1, 2), 2);

    EXPECT_EQ(PixelQualityColour(0.0f, 170), 0xDCDCDC);
    EXPECT_EQ(PixelQualityColour(0.01f, 170), 170 | (255 << 8) | (170 << 16));
    // Red is half-way from 170 to 255: 170 + 85 / 2 is 212.5, truncated to 212.
    EXPECT_EQ(PixelQualityColour(0.3f, 170), 212 | (255 << 8) | (170 << 16));
    EXPECT_EQ(PixelQualityColour(1.0f, 170), 0xDCDCDC);
}

TEST(CameraPalette, RedToMagenta) {
    // The four points fit a hue of 300 degrees times the argument: 0.4 gives 120, green, and 0.8
    // gives 240, blue. Ending at 300 keeps the last colour distinct from the first.
    EXPECT_EQ(CameraPaletteColour(0.0f), 0x0000FF);   // red
    EXPECT_EQ(CameraPaletteColour(1.0f), 0xFF00FF);   // magenta
    EXPECT_EQ(CameraPaletteColour(0.8f), 0xFF0000);   // blue
    EXPECT_EQ(CameraPaletteColour(0.4f), 0x00FF00);   // green
}

TEST(CalibrationDisplay, DefaultsOfEveryRow) {
    auto display = std::make_unique<cCalibrationDisplay>();
    for (const cCameraDisplay& row : display->cameras) {
        EXPECT_EQ(row.lens.cx, 320.0);
        EXPECT_EQ(row.lens.fy, 1000.0);
        EXPECT_EQ(row.lens.imagerHeight, 2.865);
        EXPECT_EQ(row.lens.imageWidth, 640.0);
        // Read as a flat 3 x 3 matrix, index 4 lies on the diagonal and index 1 off it, as in an
        // identity orientation.
        EXPECT_EQ(row.orientation[4], 1.0);
        EXPECT_EQ(row.orientation[1], 0.0);
        EXPECT_EQ(row.residualCount, 0);
    }
    EXPECT_EQ(display->wandPointCount, 0);
}

}  // namespace
