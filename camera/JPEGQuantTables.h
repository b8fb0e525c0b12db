#pragma once

// The fixed tables with which the host completes the JPEG header of a camera's
// MJPEG frame: the zigzag order and three luminance quantisation tables, one
// per class of the camera's MJPEG quality setting. Each accessor returns 64
// constant bytes.

namespace CameraLibrary {

// For each coefficient in natural (row-major) order, its index in the JPEG
// zigzag sequence.
const unsigned char* JPEGZigzagIndex();
// The standard luminance table scaled to 35 %, 65 % and 75 %, natural order.
const unsigned char* JPEGQuantTableHigh();
const unsigned char* JPEGQuantTableMedium();
const unsigned char* JPEGQuantTableLow();

}  // namespace CameraLibrary
