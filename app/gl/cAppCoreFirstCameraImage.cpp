// The 3-D view's first-camera type: the first camera's image filling the
// view at its own aspect.

#include "app/cameras/CameraImage.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"

#include <GL/gl.h>

void cAppCore::DrawFirstCameraImage(int width, int height) {
    if (mCameraCount < 1 || mCameras[0] == nullptr || width < 1 || height < 1) return;
    TrackerCamera& camera = *mCameras[0];
    const unsigned texture = camera.FrameTexture();
    const CameraImage* image = camera.ViewImage();
    if (texture == 0 || image == nullptr) return;

    // The area shown has the image's aspect (4:3 for a 640 x 480 camera).
    glViewport(0, 0, width, height);
    const double imageAspect = static_cast<double>(image->Width()) / image->Height();
    const double a = static_cast<double>(width) / height;
    const double k = imageAspect / a;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (a <= imageAspect)
        glOrtho(-1.0, 1.0, k, -k, 100.0, -100.0);
    else
        glOrtho(-1.0 / k, 1.0 / k, 1.0, -1.0, 100.0, -100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The image sits in the top-left corner of its power-of-two texture.
    const float u = static_cast<float>(image->Width()) / static_cast<float>(image->TextureWidth());
    const float v = static_cast<float>(image->Height()) / static_cast<float>(image->TextureHeight());
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(u, 0);
    glVertex2f(1, -1);
    glTexCoord2f(u, v);
    glVertex2f(1, 1);
    glTexCoord2f(0, v);
    glVertex2f(-1, 1);
    glEnd();
    glPopAttrib();
}
