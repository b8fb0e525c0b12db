/*
 * Draws 3D and 2D objects into a Qt OpenGL widget with fixed-function calls, hands mouse and key
 * events to the same objects, and supplies text from textures baked out of a TrueType font.
 * InitContext must run first with the widget's context current: it sets the GL state and bakes the
 * font. Render then makes a perspective pass and a pixel pass over the object list. A panel works
 * out its rectangle while it draws, and the mouse dispatchers hit-test against the rectangle the
 * object reports, so picking follows the latest layout. The dispatchers walk the list from the
 * front and stop at the first object that returns a positive result.
 */
#include "ui/timeline/glRenderer.h"

#include "platform/UserFolders.h"

#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION
#undef STBTT_STATIC

#include <GL/gl.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

#ifdef TARVEX_GRAPH_FONT
constexpr const char* kGraphFont = TARVEX_GRAPH_FONT;
#else
constexpr const char* kGraphFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
#endif

constexpr float kPi = 3.14159265358979f;

// The bytes are widened before the shift because a first byte of 0x80 or more, shifted by 24 as an
// int, would run into the sign bit. The bytes 00 01 00 0C give 65536 + 12 = 65548.
std::uint32_t BigEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// stb_truetype trusts the font's table directory: every table it reads must
// lie inside the bytes held, and the tables it needs must be there.
bool TableDirectoryInside(const std::vector<unsigned char>& font) {
    if (font.size() < 12) return false;
    const std::size_t tables = static_cast<std::size_t>(font[4]) << 8 | font[5];
    // The directory is a 12-byte header followed by 16-byte records, so 10 tables need 12 + 160 =
    // 172 bytes. This check must precede the loop, which reads records without further tests.
    if (12 + 16 * tables > font.size()) return false;
    int required = 0;
    for (std::size_t i = 0; i < tables; ++i) {
        const unsigned char* record = font.data() + 12 + 16 * i;
        // A record holds its tag at byte 0, the offset at 8 and the length at 12. The sum is
        // formed in 64 bits because in 32 bits an offset of 0xFFFFFFF0 plus a length of 0x20 would
        // wrap to 0x10 and pass the test below.
        const std::uint64_t offset = BigEndian32(record + 8), length = BigEndian32(record + 12);
        if (offset + length > font.size()) return false;
        for (const char* tag : {"cmap", "head", "hhea", "hmtx", "loca", "glyf", "maxp"}) {
            if (std::memcmp(record, tag, 4) == 0) ++required;
        }
    }
    return required == 7;
}

// Cuts text that does not fit and still terminates it, so callers can use fixed buffers: a
// 256-byte buffer keeps at most 255 characters.
void FormatInto(char* out, std::size_t size, const char* format, va_list args) {
    std::vsnprintf(out, size, format, args);
}

}  // namespace

// ---- glObject2D ----

glObject2D::glObject2D() {
    // Puts the object in Render's pixel pass; mouseInput below makes the mouse dispatchers
    // consider it.
    is2D = true;
    mouseInput = true;
    name = "Panel";
}

// Turns the panel's size and position into a pixel rectangle with its origin at the bottom left. A
// width or height of zero or less means the whole viewport, and the position is then ignored. Size
// and position can be relative independently of each other. A positive right or top takes
// precedence over x or y.
void glObject2D::ComputeLayout(int vw, int vh) {
    viewportWidth = vw;
    viewportHeight = vh;
    rectX = 0;
    rectY = 0;
    rectW = vw;
    rectH = vh;
    if (width > 0 && height > 0) {
        const float w = relativeSize ? std::trunc(width * static_cast<float>(vw)) : width;
        const float h = relativeSize ? std::trunc(height * static_cast<float>(vh)) : height;
        rectW = static_cast<int>(w);
        rectH = static_cast<int>(h);
        if (relativePosition) {
            // In an 800-pixel viewport, width 0.25 and right 0.1 give w = 200 and rectX = 800 -
            // (80 + 200) = 520, so the right edge lies at 720, 80 pixels from the border.
            rectX = right > 0 ? vw - static_cast<int>(static_cast<float>(vw) * right + w)
                              : static_cast<int>(static_cast<float>(vw) * x);
            rectY = top > 0 ? vh - static_cast<int>(static_cast<float>(vh) * top + h)
                            : static_cast<int>(static_cast<float>(vh) * y);
        } else {
            rectX = right > 0 ? vw - static_cast<int>(w + right) : static_cast<int>(x);
            rectY = top > 0 ? vh - static_cast<int>(h + top) : static_cast<int>(y);
        }
    }
}

void glObject2D::Draw(glRenderer& renderer) {
    // Runs before the drawFrame test so that a panel without a frame still has a current rectangle
    // for GetRect and the hit tests.
    ComputeLayout(renderer.Width(), renderer.Height());
    if (!drawFrame) return;
    // Colour, blending and line smoothing changed below are restored by the matching pop, so a
    // return added between the two would leak state and fill the attribute stack.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    const float x0 = static_cast<float>(rectX), y0 = static_cast<float>(rectY);
    const float x1 = x0 + static_cast<float>(rectW), y1 = y0 + static_cast<float>(rectH);
    if (filledBackground) {
        glColor4fv(background);
        glBegin(GL_QUADS);
        glVertex2f(x0, y0);
        glVertex2f(x1, y0);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
        glEnd();
    } else if (titleBar) {
        // The title bar is the top titleHeight pixels of the rectangle: with y1 = 300 and a height
        // of 20 it covers 280 to 300, and the area below it is left unpainted.
        const float t0 = y1 - titleHeight;
        glColor4fv(titleFill);
        glBegin(GL_QUADS);
        glVertex2f(x0, t0);
        glVertex2f(x1, t0);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
        glEnd();
        glColor4fv(titleOutline);
        glBegin(GL_LINE_LOOP);
        glVertex2f(x0, t0);
        glVertex2f(x1, t0);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
        glEnd();
        if (collapseMark) {
            glColor4fv(collapseColor);
            const float cx = x1 - 10, cy = t0 + titleHeight / 2;
            glBegin(GL_TRIANGLES);
            glVertex2f(cx - 4, cy + 3);
            glVertex2f(cx + 4, cy + 3);
            glVertex2f(cx, cy - 3);
            glEnd();
        }
    }
    glPopAttrib();
}

void glObject2D::GetRect(float& x0, float& y0, float& x1, float& y1) const {
    x0 = static_cast<float>(rectX);
    y0 = static_cast<float>(rectY);
    x1 = static_cast<float>(rectX + rectW);
    y1 = static_cast<float>(rectY + rectH);
}

// ---- glLabel ----

glLabel::glLabel() {
    // Must be off for the title bar to appear, because the base Draw tests the filled background
    // first and paints just one of the two.
    filledBackground = false;
    titleBar = true;
    name.clear();
}

void glLabel::Draw(glRenderer& renderer) {
    // Sets its own pixel projection, so the label does not depend on what an earlier object left
    // there. With near 0, z 0 lands at depth 0, ahead of the 0.5 that Render's 2D projection
    // gives. The modelview mode is selected again at the end because Render's glPopMatrix acts on
    // the current stack.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, renderer.Width(), 0, renderer.Height(), 0, 150);
    glMatrixMode(GL_MODELVIEW);
    glObject2D::Draw(renderer);
}

// Shifts the title colour by fixed amounts that OnMouseLeave takes back, so the two must be
// changed together: a red of 0.2 goes to 0.55 and back. Returning 1 makes DispatchMouseMove record
// the label as mHover, which stops the shift from being added again while it stays there.
int glLabel::OnMouseEnter() {
    titleFill[0] += 0.35f;
    titleFill[1] += 0.25f;
    titleFill[2] -= 0.4f;
    titleFill[3] += 0.2f;
    return 1;
}

int glLabel::OnMouseLeave() {
    titleFill[0] -= 0.35f;
    titleFill[1] -= 0.25f;
    titleFill[2] += 0.4f;
    titleFill[3] -= 0.2f;
    return 0;
}

// ---- glRenderer ----

glRenderer::glRenderer() : mFontPath(DefaultFontPath()) {}

glRenderer::~glRenderer() {
    // Deleting textures needs a current context, so the owner has to make it current before
    // destroying the renderer; otherwise the textures are left to go with their context.
    if (mBakedCount > 0 && QOpenGLContext::currentContext() != nullptr) glDeleteTextures(mBakedCount, mAtlasTextures);
    if (mLogFile) std::fclose(mLogFile);
}

std::string glRenderer::DefaultFontPath() { return kGraphFont; }

std::string glRenderer::LogPath() {
    std::filesystem::path folder;
    // An empty XDG_DATA_HOME counts as unset.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        folder = data;
    } else {
        folder = Platform::HomeFolder() / ".local" / "share";
    }
    return (folder / "Tarvex" / "glRenderer.log").string();
}

void glRenderer::Log(const char* format, ...) {
    if (!mLogging) return;
    char text[1040];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof text, format, args);
    va_end(args);
    // The file is opened at the first message that gets here, and mode "w" discards the log of an
    // earlier run. If opening fails, the message is dropped and the next one tries again.
    if (!mLogFile) {
        const std::filesystem::path path = LogPath();
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        mLogFile = std::fopen(path.c_str(), "w");
        if (!mLogFile) return;
    }
    std::fputs(text, mLogFile);
    std::fputc('\n', mLogFile);
    // Flushed per message so that the last line written before a crash is not lost in the buffer.
    std::fflush(mLogFile);
}

// Loads a font file whole and accepts it only after the size, the table directory and
// stb_truetype's own setup have passed. On failure out is left empty, which MeasureGlyph relies on
// to tell that there is no font.
bool glRenderer::ReadFontFile(const std::string& path, std::vector<unsigned char>& out) {
    out.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // Also catches a failed tellg, which reports -1, before the size is used for the allocation.
    if (size <= 0 || size > kMaxFontBytes) return false;
    file.seekg(0, std::ios::beg);
    out.resize(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(out.data()), size)) {
        out.clear();
        return false;
    }
    // The font's own tables must be readable within the bytes read.
    if (!TableDirectoryInside(out)) {
        out.clear();
        return false;
    }
    stbtt_fontinfo info;
    // The offset is negative when the bytes do not start with a signature stb_truetype knows.
    const int offset = stbtt_GetFontOffsetForIndex(out.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&info, out.data(), offset)) {
        out.clear();
        return false;
    }
    return true;
}

bool glRenderer::InitContext(QOpenGLWidget* window) {
    Log("[GL Init] Begin GL Context Initialization.");
    mWindow = window;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!window || !context) {
        Log("[GL Init] Error: No device context.");
        return false;
    }
    const QSurfaceFormat format = context->format();
    // Drawing here uses glBegin, the matrix stacks and attribute stacks, which OpenGL ES and core
    // profiles from 3.2 on do not offer. A 2.1 context or a compatibility profile passes.
    if (context->isOpenGLES() ||
        (format.profile() == QSurfaceFormat::CoreProfile && format.version() >= qMakePair(3, 2))) {
        Log("[GL Init] Error choosing pixel format.");
        return false;
    }
    mWidth = window->width();
    mHeight = window->height();
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_NORMALIZE);
    // A font that cannot be loaded does not fail the initialization; drawing goes on without text.
    BakeAtlases();
    Log("[GL Init] Creating fonts 1");
    Log("[GL Init] End GL Context Initialization.");
    mReady = true;
    return true;
}

// Bakes three sizes of the same font into one alpha texture each and keeps the glyph metrics for
// DrawTextQuads. It needs a current context. The font bytes stay in mFont because MeasureGlyph
// reads them later.
void glRenderer::BakeAtlases() {
    if (!ReadFontFile(mFontPath, mFont)) {
        Log("[GL Init] Error reading font %s.", mFontPath.c_str());
        return;
    }
    std::vector<unsigned char> bitmap(static_cast<std::size_t>(kAtlasSize) * kAtlasSize);
    glGenTextures(3, mAtlasTextures);
    // DrawText's font has a 12-pixel character height (em), which the baking
    // takes as a line height (ascender to descender).
    float textHeight = kTextEmPixels;
    stbtt_fontinfo info;
    if (stbtt_InitFont(&info, mFont.data(), stbtt_GetFontOffsetForIndex(mFont.data(), 0))) {
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
        // Converts em size to line height: with 2000 units per em, ascent 1800 and descent -500,
        // 12 pixels of em become 12 x 2300 / 2000 = 13.8 pixels.
        textHeight = stbtt_ScaleForMappingEmToPixels(&info, kTextEmPixels) * static_cast<float>(ascent - descent);
    }
    const float heights[3] = {48.0f, 16.0f, textHeight};
    for (int atlas = 0; atlas < 3; ++atlas) {
        stbtt_bakedchar baked[kGlyphCount];
        std::fill(bitmap.begin(), bitmap.end(), 0);
        stbtt_BakeFontBitmap(mFont.data(), 0, heights[atlas], bitmap.data(), kAtlasSize, kAtlasSize, 32,
                             kGlyphCount, baked);
        for (int i = 0; i < kGlyphCount; ++i) {
            mBaked[atlas][i] = {baked[i].x0, baked[i].y0, baked[i].x1, baked[i].y1,
                                baked[i].xoff, baked[i].yoff, baked[i].xadvance};
        }
        glBindTexture(GL_TEXTURE_2D, mAtlasTextures[atlas]);
        // The bitmap has one byte per pixel and no padding between rows, so the default 4-byte row
        // alignment must not be assumed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kAtlasSize, kAtlasSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                     bitmap.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The counts are set last, so a failed load leaves them as they were. DrawAtlasText may use
    // the first two textures; the third is reached through the larger mBakedCount.
    mAtlasCount = 2;
    mBakedCount = 3;
}

bool glRenderer::MakeCurrent(bool current) {
    if (!mWindow) return false;
    if (current) {
        mWindow->makeCurrent();
        return QOpenGLContext::currentContext() == mWindow->context();
    }
    mWindow->doneCurrent();
    return true;
}

void glRenderer::Present() {
    // Only schedules a repaint through Qt; nothing is drawn here.
    if (mWindow) mWindow->update();
}

void glRenderer::Render() {
    Log("[Render] Begin Render");
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, mWidth, mHeight);
    Log("[Render] Begin objects render.");
    int number = 0;
    // 3D pass: 50 degrees, near 20, far 15000.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = mHeight > 0 ? static_cast<double>(mWidth) / mHeight : 1.0;
    const double nearPlane = 20.0, farPlane = 15000.0;
    // Half the height of the near plane, from half of the view angle: tan 25° x 20 is about 9.33.
    // At 800 x 600 the half width is that times 4/3, about 12.43.
    const double fh = std::tan(25.0 * kPi / 180.0) * nearPlane;
    glFrustum(-fh * aspect, fh * aspect, -fh, fh, nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The last matrix call applies to points first: the scene is turned by roll, yaw and pitch
    // about the origin and then pushed back by the distance, so the camera orbits the origin.
    // Another order would move the pivot.
    glTranslatef(0, 0, -mCamera.distance);
    glRotatef(mCamera.pitch, 1, 0, 0);
    glRotatef(-mCamera.yaw, 0, 1, 0);
    glRotatef(-mCamera.roll, 0, 0, 1);
    for (glObject* object : mObjects) {
        if (!object->visible || object->is2D) continue;
        Log("[Render] Render 3D Object : %d", number++);
        glPushMatrix();
        object->Draw(*this);
        glPopMatrix();
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel with y going up, the system that panel rectangles and the dispatchers
    // use.
    glOrtho(0, mWidth, 0, mHeight, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (glObject* object : mObjects) {
        if (!object->visible || !object->is2D) continue;
        Log("[Render] Render 3D Object : %d", number++);
        glPushMatrix();
        object->Draw(*this);
        glPopMatrix();
    }
    Log("[Render] Objects render complete.");
    glFlush();
    Log("[Render] End Render");
}

namespace {

// Both edges count as inside. A click at y 0 in a 600-pixel window is flipped to 600 and still
// hits a panel that ends at 600.
bool Contains(const glObject& object, int x, int y) {
    float x0, y0, x1, y1;
    object.GetRect(x0, y0, x1, y1);
    return static_cast<float>(x) >= x0 && static_cast<float>(x) <= x1 && static_cast<float>(y) >= y0 &&
           static_cast<float>(y) <= y1;
}

}  // namespace

int glRenderer::DispatchButtonDown(int flags, int x, int y) {
    // Qt counts y from the top, the panels from the bottom.
    y = mHeight - y;
    int result = 0;
    for (glObject* object : mObjects) {
        if (!object->mouseInput || !Contains(*object, x, y)) continue;
        result = object->OnButtonDown(flags, x, y);
        // A result of zero or less passes the press on to the next object under the pointer; the
        // one that takes it is remembered in mPressed.
        if (result > 0) {
            mPressed = object;
            break;
        }
    }
    return result;
}

int glRenderer::DispatchMouseMove(int flags, int x, int y) {
    y = mHeight - y;
    int result = 0;
    bool any = false;
    for (glObject* object : mObjects) {
        if (!object->mouseInput || !Contains(*object, x, y)) continue;
        any = true;
        // An object whose OnMouseEnter returns 0 does not become mHover and is therefore entered
        // again on the next move over it.
        if (object != mHover && object->OnMouseEnter() != 0) mHover = object;
        result = object->OnMouseMove(flags, x, y);
        if (result > 0) break;
    }
    if (!any && mHover) {
        mHover->OnMouseLeave();
        mHover = nullptr;
    }
    return result;
}

int glRenderer::DispatchButtonUp(int flags, int x, int y) {
    y = mHeight - y;
    int result = 0;
    for (glObject* object : mObjects) {
        if (!object->mouseInput || !Contains(*object, x, y)) continue;
        result = object->OnButtonUp(flags, x, y);
        if (result > 0) break;
    }
    return result;
}

// Keys have no position, so objects with keyInput are asked in list order until one returns a
// positive result.
int glRenderer::DispatchKeyDown(int key, int repeat, int flags) {
    int result = 0;
    for (glObject* object : mObjects) {
        if (!object->keyInput) continue;
        result = object->OnKeyDown(key, repeat, flags);
        if (result > 0) break;
    }
    return result;
}

// Draws text with its baseline starting at the current origin, in the current colour: modulation
// multiplies the colour's alpha by the glyph coverage. Nothing is drawn for an atlas that has not
// been baked.
void glRenderer::DrawTextQuads(int atlas, const char* text) {
    if (atlas < 0 || atlas >= mBakedCount) return;
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    // Negating y makes the quads run clockwise, and the back-face culling set in InitContext would
    // drop them.
    glDisable(GL_CULL_FACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, mAtlasTextures[atlas]);
    float penX = 0, penY = 0;
    const float inv = 1.0f / kAtlasSize;
    glBegin(GL_QUADS);
    for (const char* c = text; *c; ++c) {
        const int code = static_cast<unsigned char>(*c);
        // Characters without a baked glyph, line breaks included, are skipped and do not move the
        // pen.
        if (code < 32 || code >= 32 + kGlyphCount) continue;
        const BakedChar& b = mBaked[atlas][code - 32];
        // The baked quad of stb_truetype (OpenGL fill rule), y negated.
        const float x0 = std::floor(penX + b.xoff + 0.5f);
        // Offsets are measured downwards from the baseline. A yoff of -9 and a glyph 12 rows high
        // give y0 = -9 and y1 = 3, so once negated the quad reaches from 9 above the baseline to 3
        // below.
        const float y0 = std::floor(penY + b.yoff + 0.5f);
        const float x1 = x0 + (b.x1 - b.x0);
        const float y1 = y0 + (b.y1 - b.y0);
        const float s0 = b.x0 * inv, t0 = b.y0 * inv, s1 = b.x1 * inv, t1 = b.y1 * inv;
        glTexCoord2f(s0, t0);
        glVertex2f(x0, -y0);
        glTexCoord2f(s1, t0);
        glVertex2f(x1, -y0);
        glTexCoord2f(s1, t1);
        glVertex2f(x1, -y1);
        glTexCoord2f(s0, t1);
        glVertex2f(x0, -y1);
        // The pen keeps its fraction and only the quad corners are rounded to whole pixels, so
        // rounding errors do not add up along the text.
        penX += b.xadvance;
    }
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}

void glRenderer::DrawText(float x, float y, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof text, format, args);
    va_end(args);
    glPushMatrix();
    glTranslatef(x, y, 0);
    DrawTextQuads(kTextAtlas, text);
    glPopMatrix();
}

void glRenderer::DrawAtlasText(float x, float y, float angle, float scale, int atlas, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof text, format, args);
    va_end(args);
    glPushMatrix();
    glTranslatef(x, y, 0);
    if (angle != 0) glRotatef(angle, 0, 0, 1);
    if (scale != 1) glScalef(scale, scale, scale);
    if (atlas >= 0 && atlas < mAtlasCount) DrawTextQuads(atlas, text);
    glPopMatrix();
}

// The advance of the digit 0 rounded up, so 6.7 becomes 7 and space reserved per digit is not too
// small for it. It is 0 while the text atlas is not baked.
int glRenderer::DigitAdvance() const {
    if (mBakedCount <= kTextAtlas) return 0;
    return static_cast<int>(std::ceil(mBaked[kTextAtlas]['0' - 32].xadvance));
}

// Gives the pixel box of glyph index 0, the font's missing-glyph shape and not a character code,
// at a line height of 16 pixels. Both sizes stay 0 when there is no usable font.
void glRenderer::MeasureGlyph(int& width, int& height) const {
    width = height = 0;
    if (mFont.empty()) return;
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, mFont.data(), stbtt_GetFontOffsetForIndex(mFont.data(), 0))) return;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    // Guards the division below.
    if (ascent == descent) return;
    const float scale = 16.0f / static_cast<float>(ascent - descent);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, 0, scale, scale, &x0, &y0, &x1, &y1);
    width = x1 - x0;
    height = y1 - y0;
}
