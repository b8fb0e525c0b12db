/*
 * Picks objects by drawing them again in OpenGL's selection mode. Begin narrows the projection to
 * the region, the caller draws each object after LoadName, and End returns to normal rendering and
 * gathers the names. The calls must come in that order; End without a Begin changes nothing.
 */
#include "app/gl/GLPicking.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdlib>

void cGLPickPass::Begin(int width, int height, int x0, int y0, int x1, int y1, int nameCount) {
    mHits.clear();
    mHitCount = 0;
    // Every hit record is four words: name count, two depths, the name.
    mBuffer.assign(static_cast<std::size_t>(std::max(nameCount, 1)) * 4, 0u);
    glSelectBuffer(static_cast<GLsizei>(mBuffer.size()), mBuffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const int left = std::min(x0, x1), right = std::max(x0, x1);
    const int top = std::min(y0, y1), bottom = std::max(y0, y1);
    GLint viewport[4] = {0, 0, width, height};
    // GLU counts rows from the bottom, hence the flip: in a view 600 high, rows 100 to 109 give
    // centre 495.5 and height 10. It must precede gluPerspective to act on the projected result.
    gluPickMatrix((left + right) / 2.0, height - (top + bottom) / 2.0, right - left + 1, bottom - top + 1,
                  viewport);
    gluPerspective(45.0, height > 0 ? static_cast<double>(width) / height : 1.0, 0.1, 5000.0);
    glMatrixMode(GL_MODELVIEW);
    mActive = true;
}

void cGLPickPass::LoadName(unsigned name) { glLoadName(name); }

void cGLPickPass::End() {
    if (!mActive) return;
    mActive = false;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Leaving selection mode yields the count; when negative, mHits stays empty.
    mHitCount = glRenderMode(GL_RENDER);
    if (mHitCount < 0) return;
    // Walks the records by their name counts, so a record with no or several
    // names does not shift the ones after it.
    std::size_t at = 0;
    for (int i = 0; i < mHitCount && at < mBuffer.size(); ++i) {
        const unsigned names = mBuffer[at];
        if (at + 3 + names > mBuffer.size()) break;
        if (names > 0) mHits.push_back(mBuffer[at + 3 + names - 1]);
        at += 3 + names;
    }
}

long cGLPickPass::Hit(int i) const {
    if (i < 0 || i >= static_cast<int>(mHits.size())) return -1;
    return static_cast<long>(mHits[static_cast<std::size_t>(i)]);
}
