/*
 * Paints strings into textures and draws them as screen quads, and turns polylines into wide
 * screen-space quads. For text, control runs from measuring, through a cache of painted strings,
 * to placement by the format flags and a single quad. Both kinds of polyline are first brought to
 * pixel positions and then share one routine that builds and draws the triangles. Everything drawn
 * goes through the engine singleton into its current view, and without such a view nothing is
 * drawn. Drawing may happen in the middle of a caller's effect, so the current program and
 * technique are read before and put back after.
 */
#include "render/CDXFont.h"

#include "render/CDXEngine.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "render/GL.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Each colour of a string counts as an entry of its own, and each entry holds one texture
// reference.
constexpr size_t kCachedStrings = 256;

// Left is 0 and cannot be tested as a bit, so left and top are the fallbacks; centre wins over
// right or bottom when both bits are set. For example 0x25 (centre, vertical centre, single line)
// gives both centre flags and no word wrap.
int Alignment(unsigned format) {
    int flags = 0;
    flags |= (format & kDtCenter) ? Qt::AlignHCenter : (format & kDtRight) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (format & kDtVCenter) ? Qt::AlignVCenter : (format & kDtBottom) ? Qt::AlignBottom : Qt::AlignTop;
    if (!(format & kDtSingleLine)) flags |= Qt::TextWordWrap;
    return flags;
}

// QColor takes alpha last, while here it is the top byte: 0x80FF0000 becomes red 255, green 0,
// blue 0, alpha 128.
QColor ColourOf(unsigned argb) {
    return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

// Draws a texture 1:1 at a pixel position of the view being drawn with the
// effect's point quad program, cut to clip when it is given, leaving the
// caller's program and states.
void DrawTextureAt(CDXTexture* texture, float left, float top, const QRect* clip) {
    CDXEngine* engine = CDXEngine::Instance();
    if (clip) {
        const int height = engine->DrawingView()->Height();
        glEnable(GL_SCISSOR_TEST);
        // GL counts scissor rows from the bottom, QRect from the top with an inclusive bottom().
        // In a view 600 high, a rectangle with top 10 and height 20 has bottom 29, so its scissor
        // box starts at 600 - 1 - 29 = 570. A negative size is a GL error, hence the clamping to
        // 0.
        glScissor(clip->left(), height - 1 - clip->bottom(), std::max(clip->width(), 0), std::max(clip->height(), 0));
    }
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const int technique = engine->Technique();
    const float w = static_cast<float>(texture->Width()), h = static_cast<float>(texture->Height());
    // Corners in strip order: top left, top right, bottom left, bottom right. Whole numbers are
    // pixel centres in these coordinates, so the half pixel moves the quad's edges onto pixel
    // borders and each texel lands on exactly one pixel.
    const DXScreenQuadVertex quad[4] = {{left - 0.5f, top - 0.5f, 0, 1, 0, 0, 0, 0},
                                        {left + w - 0.5f, top - 0.5f, 0, 1, 1, 0, 1, 0},
                                        {left - 0.5f, top + h - 0.5f, 0, 1, 0, 1, 0, 1},
                                        {left + w - 0.5f, top + h - 0.5f, 0, 1, 1, 1, 1, 1}};
    engine->SetEffectTexture(kTxQuad, texture);
    engine->SetTechnique(51);
    engine->BeginEffect();
    engine->DrawPrimitiveUP(DXPrimitive::TriangleStrip, 2, quad, sizeof(DXScreenQuadVertex));
    engine->EndEffect();
    // Empty the slot again so that the effect is not left with a texture the cache may release
    // later.
    engine->SetEffectTexture(kTxQuad, nullptr);
    engine->RestoreTechnique(technique);
    // Comes after the technique is restored, so that the program the caller had is the one left
    // current.
    glUseProgram(program);
    if (clip) glDisable(GL_SCISSOR_TEST);
}

}  // namespace

CDXFont::CDXFont(int height) : mFont(QStringLiteral("Liberation Sans")) {
    // The largest pixel size whose character cell fits the height.
    int size = std::max(1, height);
    // Tries sizes downwards from the height, since a cell is usually taller than its pixel size.
    // Size 1 is accepted untested, so a height of 0 or less still gives a usable font.
    for (; size > 1; --size) {
        mFont.setPixelSize(size);
        if (QFontMetrics(mFont).height() <= height) break;
    }
    // Needed when the loop runs out at 1, a size its body never sets.
    mFont.setPixelSize(size);
}

CDXFont::~CDXFont() { OnLostDevice(); }

DXTextMetrics CDXFont::Metrics() const {
    const QFontMetrics metrics(mFont);
    return {metrics.height(), metrics.ascent(), metrics.descent(), metrics.averageCharWidth(), metrics.maxWidth()};
}

// List and index must be emptied together, because the index holds iterators into the list. The
// font stays usable: the next DrawText paints its string again.
void CDXFont::OnLostDevice() {
    for (auto& [key, texture] : mCache) texture->Release();
    mCache.clear();
    mCacheIndex.clear();
}

// Aligns against the edges of the whole image and paints over what is there, so the caller has to
// fill the image first.
void CDXFont::PaintText(QImage& image, const QString& text, unsigned format, unsigned argb) const {
    QPainter painter(&image);
    painter.setFont(mFont);
    painter.setPen(ColourOf(argb));
    painter.drawText(QRect(0, 0, image.width(), image.height()), Alignment(format), text);
}

// Looks the string up, or paints and caches it. The cache keeps the reference, so the caller must
// not release the result nor hold it beyond the current draw: a later call may evict it. On
// failure it returns null, caches nothing and leaves size unset.
CDXTexture* CDXFont::TextTexture(const QString& text, unsigned argb, QSize* size) {
    // The hex colour contains no colon, so the first colon ends it and two different pairs of
    // colour and text cannot share a key.
    const QString key = QString::number(argb, 16) + QLatin1Char(':') + text;
    auto found = mCacheIndex.find(key);
    if (found != mCacheIndex.end()) {
        // Splicing relinks the node without invalidating iterators, so the index entry stays
        // right.
        mCache.splice(mCache.begin(), mCache, found->second);
        *size = QSize(found->second->second->Width(), found->second->second->Height());
        return found->second->second;
    }
    const QFontMetrics metrics(mFont);
    // At least 1 by 1, as a QImage without area is null and could not be painted or uploaded.
    const QSize extent(std::max(1, metrics.horizontalAdvance(text)), std::max(1, metrics.height()));
    QImage image(extent, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    PaintText(image, text, kDtSingleLine, argb);
    // Painted with premultiplied alpha, then converted to the straight alpha the texture stores.
    // One level is enough because text is drawn 1:1.
    CDXTexture* texture = CDXTexture::FromImage(image.convertToFormat(QImage::Format_RGBA8888), 1);
    if (texture == nullptr) return nullptr;
    mCache.emplace_front(key, texture);
    mCacheIndex[key] = mCache.begin();
    // The new string is at the front, so the one evicted from the back is never the one about to
    // be returned. The index entry goes first, while the key in the list node still exists.
    if (mCache.size() > kCachedStrings) {
        mCacheIndex.erase(mCache.back().first);
        mCache.back().second->Release();
        mCache.pop_back();
    }
    *size = extent;
    return texture;
}

// Measuring comes before the engine is looked at, so kDtCalcRect works even when no view is being
// drawn.
int CDXFont::DrawText(const QString& full, QRect* rect, unsigned format, unsigned argb) {
    const QFontMetrics metrics(mFont);
    const QString text = full;
    const QRect bounds = metrics.boundingRect(*rect, Alignment(format), text);
    if (format & kDtCalcRect) {
        // The rectangle only grows, with its top left corner fixed: 100 x 10 with text of 60 x 14
        // becomes 100 x 14. The result is the height of the text, not of the rectangle.
        rect->setWidth(std::max(rect->width(), bounds.width()));
        rect->setHeight(std::max(rect->height(), bounds.height()));
        return bounds.height();
    }
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || engine->DrawingView() == nullptr || text.isEmpty()) return 0;
    QSize size;
    CDXTexture* texture = TextTexture(text, argb, &size);
    if (texture == nullptr) return 0;
    // Position of the single line inside the rectangle by the alignment flags.
    float left = static_cast<float>(rect->left()), top = static_cast<float>(rect->top());
    // Rounded down to a whole pixel to keep the text sharp: left 10, width 101 and text 40 wide
    // give 40.5, drawn at 40. QRect's right() is the last column inside, hence the + 1 for right
    // alignment.
    if (format & kDtCenter) left = std::floor(rect->left() + (rect->width() - size.width()) / 2.0f);
    else if (format & kDtRight) left = static_cast<float>(rect->right() + 1 - size.width());
    if (format & kDtVCenter) top = std::floor(rect->top() + (rect->height() - size.height()) / 2.0f);
    else if (format & kDtBottom) top = static_cast<float>(rect->bottom() + 1 - size.height());
    // Text is cut at its rectangle unless the format says not to.
    DrawTextureAt(texture, left, top, (format & kDtNoClip) ? nullptr : rect);
    return size.height();
}

void CDXLine::Begin() { mBegun = true; }

void CDXLine::End() { mBegun = false; }

// Widens the points to three components with depth 0, which goes unused as the depth test is off
// for these lines.
bool CDXLine::Draw(const float (*points)[2], int count, unsigned argb) {
    std::vector<float> pixels(3 * std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        pixels[3 * i] = points[i][0];
        pixels[3 * i + 1] = points[i][1];
        pixels[3 * i + 2] = 0.0f;
    }
    return DrawSegments(reinterpret_cast<const float(*)[3]>(pixels.data()), count, argb, false);
}

// Multiplies each point as a row vector, so the translation is in matrix[12] to matrix[14]. The
// view is needed here already, for its size.
bool CDXLine::DrawTransform(const float (*points)[3], int count, const float matrix[16], unsigned argb) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXView* view = engine ? engine->DrawingView() : nullptr;
    if (view == nullptr) return false;
    const float w = static_cast<float>(view->Width()), h = static_cast<float>(view->Height());
    std::vector<float> pixels(3 * std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = points[i][0] * matrix[c] + points[i][1] * matrix[4 + c] + points[i][2] * matrix[8 + c] +
                      matrix[12 + c];
        // Avoids a division by zero for a point in the plane of the eye.
        if (clip[3] == 0.0f) clip[3] = 1e-6f;
        // Maps -1..1 to -0.5..w - 0.5, with whole numbers at pixel centres as for text; the middle
        // of a view 800 wide is 399.5. Y is flipped because clip space points up and pixels count
        // down.
        pixels[3 * i] = (clip[0] / clip[3] + 1.0f) * w / 2.0f - 0.5f;
        pixels[3 * i + 1] = (1.0f - clip[1] / clip[3]) * h / 2.0f - 0.5f;
        pixels[3 * i + 2] = clip[2] / clip[3];
    }
    return DrawSegments(reinterpret_cast<const float(*)[3]>(pixels.data()), count, argb, true);
}

// Builds two triangles per segment and draws them all in one call. False means no view or fewer
// than two points.
bool CDXLine::DrawSegments(const float (*p)[3], int count, unsigned argb, bool depthTest) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || engine->DrawingView() == nullptr || count < 2) return false;
    float rgba[4];
    UnpackColour(argb, rgba);
    const float half = mWidth / 2.0f;
    std::vector<DXScreenColourVertex> vertices;
    vertices.reserve(6 * (count - 1));
    for (int i = 0; i + 1 < count; ++i) {
        float dx = p[i + 1][0] - p[i][0], dy = p[i + 1][1] - p[i][1];
        const float length = std::hypot(dx, dy);
        // Coinciding points have no direction, and dividing by their length would give invalid
        // vertices.
        if (length == 0.0f) continue;
        dx /= length, dy /= length;
        // n points across the line and e along it, both half the width long. From (0, 0) to (10,
        // 0) with width 2 the corners are a (-1, 1), b (-1, -1), c (11, 1) and d (11, -1).
        const float nx = -dy * half, ny = dx * half, ex = dx * half, ey = dy * half;
        auto corner = [&](int k, float sx, float sy) {
            return DXScreenColourVertex{p[k][0] + sx, p[k][1] + sy, std::clamp(p[k][2], 0.0f, 1.0f), 1,
                                        rgba[0], rgba[1], rgba[2], rgba[3]};
        };
        const DXScreenColourVertex a = corner(i, -ex + nx, -ey + ny), b = corner(i, -ex - nx, -ey - ny),
                                   c = corner(i + 1, ex + nx, ey + ny), d = corner(i + 1, ex - nx, ey - ny);
        for (const auto& v : {a, b, c, c, b, d}) vertices.push_back(v);
    }
    // Points that all coincide leave nothing to draw, which does not count as a failure.
    if (vertices.empty()) return true;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const int technique = engine->Technique();
    const DXCull cull = engine->CullMode();
    const bool depth = engine->DepthTest();
    engine->SetCullMode(DXCull::None);
    // Depth is tested only if the caller has the test on as well; lines given in pixels ignore it.
    engine->SetDepthTest(depthTest && depth);
    engine->SetTechnique(52);
    engine->BeginEffect();
    if (depthTest && depth) glEnable(GL_DEPTH_TEST);  // the colour quad technique turns it off
    engine->DrawPrimitiveUP(DXPrimitive::TriangleList, static_cast<int>(vertices.size()) / 3, vertices.data(),
                            sizeof(DXScreenColourVertex));
    engine->EndEffect();
    engine->SetDepthTest(depth);
    engine->SetCullMode(cull);
    engine->RestoreTechnique(technique);
    glUseProgram(program);
    return true;
}
