#pragma once

// The parent-hub lookup of the USB cameras, called once by their initial
// settings before any other setting is applied.

namespace CameraLibrary {

class Camera;

// For a camera on a USB input, reads the ids and serial of the device's parent
// and sets the camera's hub type: 1 behind the maker's hub (2 when that hub's
// serial, from its seventh character, is a hexadecimal number above 136888),
// 1 behind the partner's hub; unchanged otherwise and on any failure.
void DetectHubType(Camera* camera);

}  // namespace CameraLibrary
