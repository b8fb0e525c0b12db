#pragma once

// CDXFont: one of the engine's five fonts ("Arial" in the views' design,
// Liberation Sans here, same metrics). Text is painted with QPainter into a
// texture and drawn as a screen quad into the view being drawn. GUI thread.

#include <QFont>
#include <QRect>
#include <QString>

#include <list>
#include <map>

class CDXTexture;

// DrawText format flags.
enum : unsigned {
    kDtLeft = 0x0,
    kDtCenter = 0x1,
    kDtRight = 0x2,
    kDtVCenter = 0x4,
    kDtBottom = 0x8,
    kDtSingleLine = 0x20,
    kDtNoClip = 0x100,
    kDtCalcRect = 0x400,
};

struct DXTextMetrics {
    int height;
    int ascent;
    int descent;
    int averageCharWidth;
    int maxCharWidth;
};

class CDXFont {
public:
    // A font whose character cell (ascent + descent) is at most `height` pixels.
    explicit CDXFont(int height);
    ~CDXFont();

    CDXFont(const CDXFont&) = delete;
    CDXFont& operator=(const CDXFont&) = delete;

    const QFont& Font() const { return mFont; }
    DXTextMetrics Metrics() const;

    // Draws count characters of text (all for -1) into rect of the view being
    // drawn with the format flags and the colour (0xAARRGGBB); with
    // kDtCalcRect only measures and widens or heightens rect. Returns the
    // height of the text, 0 when nothing was drawn.
    int DrawText(const QString& text, QRect* rect, unsigned format, unsigned argb);
    // Paints text into an image with the flags' alignment (used for textures).
    void PaintText(QImage& image, const QString& text, unsigned format, unsigned argb) const;

    void OnLostDevice();
    void OnResetDevice() {}

private:
    CDXTexture* TextTexture(const QString& text, unsigned argb, QSize* size);

    QFont mFont;
    // Painted strings by text and colour, the most recently used first.
    std::list<std::pair<QString, CDXTexture*>> mCache;
    std::map<QString, std::list<std::pair<QString, CDXTexture*>>::iterator> mCacheIndex;
};

// CDXLine: the shared line of the engine. Lines of any width are drawn as
// screen-space quads into the view being drawn (ends squared off by half the
// width so that joined segments close their corners). Width 1 at creation.
class CDXLine {
public:
    void Begin();
    void SetWidth(float width) { mWidth = width; }
    float Width() const { return mWidth; }
    // A polyline through points in window pixels.
    bool Draw(const float (*points)[2], int count, unsigned argb);
    // A polyline through points transformed by matrix (to clip space, depth
    // 0..1), drawn at their depth.
    bool DrawTransform(const float (*points)[3], int count, const float matrix[16], unsigned argb);
    void End();
    void OnLostDevice() {}
    void OnResetDevice() {}

private:
    bool DrawSegments(const float (*pixels)[3], int count, unsigned argb, bool depthTest);

    float mWidth = 1.0f;
    bool mBegun = false;
};
