#pragma once

// Saves an image given as three 8-bit colour planes as an uncompressed 24-bit
// BMP file (the camera view's snapshot).

#include <string>

// Writes the planes (width x height bytes each, row by row from the top) as a
// bottom-up BMP: a 14-byte file header, a 40-byte info header, then the rows
// from the last image row up, each pixel blue, green, red, each row padded
// with (width & 3) zero bytes. The file goes through a temporary file, so an
// existing file of that name survives a failure.
//
// Returns true when the file was written. False for missing planes, a size
// that does not fit the headers, or a file that cannot be created or written;
// when the file cannot be created it also prints the reason to standard output.
bool WriteBmp24(const std::string& path, int width, int height, const unsigned char* red,
                const unsigned char* green, const unsigned char* blue);
