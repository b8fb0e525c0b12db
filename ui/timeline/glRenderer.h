#pragma once

// The small OpenGL scene of a graph editor window: an ordered list of drawable
// objects, the input dispatch to them, text from two baked font atlases and a
// debug log that is normally off.
//
// The renderer draws with the fixed-function pipeline (immediate mode,
// stipple), so its window's context must be a compatibility-profile context;
// InitContext refuses a core profile. Every call that touches OpenGL expects
// the window's context to be current (the window makes it so).
//
// Threads: GUI thread only.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class glRenderer;
class QOpenGLWidget;

// Any drawable of the renderer.
class glObject {
public:
    glObject() = default;
    virtual ~glObject() = default;
    glObject(const glObject&) = delete;
    glObject& operator=(const glObject&) = delete;

    virtual void Draw(glRenderer& renderer) {}
    virtual void Hook() {}
    // The object's rectangle in viewport pixels (y up); all 0 in the base.
    virtual void GetRect(float& x0, float& y0, float& x1, float& y1) const { x0 = y0 = x1 = y1 = 0; }
    virtual int OnWheel(int flags, int delta) { return 0; }
    // The event operations return above 0 when the object handled the event.
    virtual int OnButtonDown(int flags, int x, int y) { return 0; }
    virtual int OnMouseMove(int flags, int x, int y) { return 0; }
    virtual int OnButtonUp(int flags, int x, int y) { return 0; }
    virtual int OnMouseEnter() { return 0; }
    virtual int OnMouseLeave() { return 0; }
    virtual int OnKeyDown(int key, int repeat, int flags) { return 0; }

    bool mouseInput = false;
    bool keyInput = false;
    float color[4] = {1, 1, 1, 1};
    float x = 0, y = 0, z = 0;
    bool visible = true;
    bool is2D = false;
    std::string name;
};

// A panel laid out in the viewport, with a filled background or a title bar.
class glObject2D : public glObject {
public:
    glObject2D();

    // Computes the layout and draws the frame.
    void Draw(glRenderer& renderer) override;
    void GetRect(float& x0, float& y0, float& x1, float& y1) const override;
    // The pixel rectangle of the panel for the renderer's viewport.
    void ComputeLayout(int viewportWidth, int viewportHeight);

    // Layout: when right or top is above 0 the panel is anchored to that edge.
    float right = 0, top = 0;
    float width = 0, height = 0;
    bool relativeSize = false;
    bool relativePosition = false;
    bool drawFrame = true;
    bool filledBackground = true;
    bool titleBar = true;
    float titleHeight = 17;
    bool collapseMark = false;
    float background[4] = {0.216f, 0.216f, 0.216f, 1};
    float border[4] = {0.725f, 0.725f, 0.725f, 1};
    float titleFill[4] = {0.608f, 0.608f, 0.608f, 0.608f};
    float titleOutline[4] = {0.608f, 0.608f, 0.608f, 0.608f};
    float collapseColor[4] = {0.725f, 0.725f, 0.725f, 1};

    // Computed by each draw.
    int viewportWidth = 0, viewportHeight = 0;
    int rectX = 0, rectY = 0, rectW = 100, rectH = 100;
};

// A titled text (the graph panel draws the texts itself).
class glLabel : public glObject2D {
public:
    glLabel();
    void Draw(glRenderer& renderer) override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;

    std::string text;
};

class glRenderer {
public:
    static constexpr int kAtlasSize = 512;
    static constexpr int kMaxFontBytes = 1 << 20;
    static constexpr int kGlyphCount = 96;  // characters 32..127

    glRenderer();
    // Deletes the atlas textures when a context is current; closes the log.
    ~glRenderer();
    glRenderer(const glRenderer&) = delete;
    glRenderer& operator=(const glRenderer&) = delete;

    // The TrueType file the atlases are baked from (a build setting by default).
    static std::string DefaultFontPath();
    void SetFontPath(std::string path) { mFontPath = std::move(path); }

    // With window's context current: checks that fixed-function drawing is
    // available, sets the GL state and bakes the atlases. False (logged) when
    // the context is missing or a core profile; a missing or bad font file only
    // leaves the renderer without text.
    bool InitContext(QOpenGLWidget* window);
    bool IsReady() const { return mReady; }

    // Draws every visible object (3D pass, then 2D pass) into the current
    // framebuffer; the window presents it.
    void Render();
    void SetSize(int width, int height) {
        mWidth = width;
        mHeight = height;
    }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    bool MakeCurrent(bool current);
    // Asks the window to show its frame.
    void Present();

    std::vector<glObject*>& Objects() { return mObjects; }
    glObject* PressedObject() const { return mPressed; }
    glObject* HoverObject() const { return mHover; }

    // Client coordinates with y down; objects get y up (height - y).
    int DispatchButtonDown(int flags, int x, int y);
    int DispatchMouseMove(int flags, int x, int y);
    int DispatchButtonUp(int flags, int x, int y);
    int DispatchKeyDown(int key, int repeat, int flags);

    // The formatted text (at most 255 characters) in the graph's small font
    // (12-pixel character height) at (x, y) of the current projection.
    void DrawText(float x, float y, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The formatted text from atlas 0 (48 pixels) or 1 (16 pixels), turned by
    // angle degrees and scaled; characters outside 32..127 are skipped.
    void DrawAtlasText(float x, float y, float angle, float scale, int atlas, const char* format, ...)
        __attribute__((format(printf, 7, 8)));
    // The bitmap box of glyph 0 at 16 pixels (0 x 0 without a font).
    void MeasureGlyph(int& width, int& height) const;
    // The character height of DrawText's font, in pixels.
    static constexpr float kTextEmPixels = 12.0f;
    // The pixels DrawText moves on by for a digit (0 before the atlases are baked).
    int DigitAdvance() const;
    int AtlasCount() const { return mAtlasCount; }

    // Appends the formatted message to "glRenderer.log" in the user's data
    // folder while logging is on (opened on first use).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SetLogging(bool on) { mLogging = on; }
    bool Logging() const { return mLogging; }
    static std::string LogPath();

    struct Camera {
        float pitch = 0, yaw = 0, roll = 0, distance = 0;
    };
    Camera& GetCamera() { return mCamera; }

    // Reads at most kMaxFontBytes of path; false when the file cannot be read,
    // is larger or is not a TrueType font stb_truetype can open.
    static bool ReadFontFile(const std::string& path, std::vector<unsigned char>& out);

private:
    struct BakedChar {
        unsigned short x0, y0, x1, y1;
        float xoff, yoff, xadvance;
    };
    void BakeAtlases();
    void DrawTextQuads(int atlas, const char* text);

    std::vector<glObject*> mObjects;
    Camera mCamera;
    int mWidth = 0, mHeight = 0;
    QOpenGLWidget* mWindow = nullptr;
    glObject* mPressed = nullptr;
    glObject* mHover = nullptr;
    bool mReady = false;
    std::string mFontPath;
    std::vector<unsigned char> mFont;
    // Atlases 0 and 1, and DrawText's font (kTextAtlas).
    static constexpr int kTextAtlas = 2;
    BakedChar mBaked[3][kGlyphCount] = {};
    int mAtlasCount = 0;
    int mBakedCount = 0;
    unsigned mAtlasTextures[3] = {0, 0, 0};
    FILE* mLogFile = nullptr;
    bool mLogging = false;
};
