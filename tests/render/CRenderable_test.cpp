/*
 * Checks the shared base of the renderables: solid colour textures, subset textures and maps, mesh
 * preparation, text, and line and shape drawing. The fixture puts an image resource in its folder
 * and then creates the engine, on which device resets, texture lookups and fonts depend. Tests of
 * resources call the methods directly and inspect the results. Tests of drawing put a
 * HookRenderable into the engine, run a lambda inside a real frame and read the pixels back.
 */
#include "render/CRenderable.h"

#include "render/CDXFont.h"
#include "render/CDXMesh.h"
#include "render/CDXTexture.h"
#include "tests/render/RenderFixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kYellow[4] = {1, 1, 0, 1};
const float kWhite[4] = {1, 1, 1, 1};

class CRenderableTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        CopyResources();
        QImage image(8, 8, QImage::Format_RGBA8888);
        image.fill(QColor(90, 60, 30));
        // The resource's file name has no suffix from which the image format could be told, so the
        // format is named explicitly. The subset test loads this image by its number, 240.
        ASSERT_TRUE(image.save(folder.filePath(QStringLiteral("240")), "PNG"));
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    }
};

TEST_F(CRenderableTest, ResetMakesTheSolidColourTextureUnlessTheColourIsZero) {
    struct Case {
        unsigned colour;
        bool texture;
        QColor texel;
    };
    // Red is in the lowest byte, then green, then blue: 0x00FF8000 gives red 0, green 128, blue
    // 255. A zero top byte does not prevent the texture; only a value that is zero as a whole
    // does.
    for (const Case& c : {Case{0xFFFFFFFFu, true, QColor(255, 255, 255)}, Case{0x000000FFu, true, QColor(255, 0, 0)},
                          Case{0x00FF8000u, true, QColor(0, 128, 255)}, Case{0, false, QColor()}}) {
        CRenderable renderable;
        renderable.Colour = c.colour;
        renderable.OnResetDevice(engine->Device());
        ASSERT_EQ(c.texture, renderable.ColourTexture != nullptr) << std::hex << c.colour;
        if (!c.texture) continue;
        EXPECT_EQ(16, renderable.ColourTexture->Width());
        // The far corner of the 16 x 16 texture, so a partly filled one would be caught.
        EXPECT_EQ(c.texel, QColor(renderable.ColourTexture->ReadLevel(0).pixel(15, 15))) << std::hex << c.colour;
        renderable.OnLostDevice();
        EXPECT_EQ(nullptr, renderable.ColourTexture);
    }
}

TEST_F(CRenderableTest, ARenderableDrawnLastStaysBehindTheOthers) {
    CDXView* view = AddView(0, 0, 50, 50, false);
    CRenderable last, a, b, c;
    // Set before attaching. This renderable is attached first and must still end up at the end of
    // the list.
    last.DrawLast = true;
    for (CRenderable* r : {&last, &a, &b, &c}) view->AttachRenderable(r, true);
    ASSERT_EQ(4, view->DrawList().GetSize());
    EXPECT_EQ(&a, view->DrawList()[0]);
    EXPECT_EQ(&last, view->DrawList()[3]);
    view->AttachRenderable(&a, true);  // already there: unchanged
    EXPECT_EQ(4, view->DrawList().GetSize());
    view->AttachRenderable(&b, false);
    EXPECT_FALSE(b.Attached);
    EXPECT_FALSE(view->HasRenderable(&b));
    // The renderables are locals that end with this test, so the view must not keep pointers to
    // them.
    view->DrawList().RemoveAll();
}

TEST_F(CRenderableTest, SubsetTexturesAndGrowingMapLists) {
    CTextureRenderable model;
    EXPECT_FALSE(model.SetTexture(240, 0));  // no subsets yet
    model.SetSubsetCount(2);
    // With two subsets, 0 and 1 are the valid indexes.
    EXPECT_FALSE(model.SetTexture(240, 2));
    EXPECT_TRUE(model.SetTexture(240, 1));
    EXPECT_EQ(nullptr, model.Textures[0]);
    ASSERT_NE(nullptr, model.Textures[1]);
    // Unlike subset textures, map lists grow on demand: index 3 makes the list four long, with
    // null in the slots that were not set.
    EXPECT_TRUE(model.SetNormalMap(240, 3));
    ASSERT_EQ(4u, model.NormalMaps.size());
    EXPECT_EQ(nullptr, model.NormalMaps[0]);
    EXPECT_EQ(nullptr, model.NormalMaps[2]);
    EXPECT_EQ(model.Textures[1], model.NormalMaps[3]);  // one cached texture
    EXPECT_FALSE(model.SetSpecularMap(241, 0));          // no such resource
    EXPECT_EQ(2, model.TextureCount());
    model.OnLostDevice();
    // A lost device drops the subset count as well, so the count has to be set again before
    // textures can be.
    EXPECT_EQ(0, model.SubsetCount);
    EXPECT_TRUE(model.NormalMaps.empty());
}

TEST_F(CRenderableTest, FileTexturesAreSharedByFolderAndNameWithoutChangingTheWorkingFolder) {
    QDir(folder.path()).mkdir(QStringLiteral("models"));
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(QColor(1, 2, 3));
    const QString path = folder.filePath(QStringLiteral("models/skin.png"));
    ASSERT_TRUE(image.save(path, "PNG"));
    const QString working = QDir::currentPath();
    CDXTexture *first = nullptr, *second = nullptr;
    ASSERT_TRUE(CRenderable::LoadFileTexture(path, &first));
    // The second load returns the same object but counts as a user of its own, which is why
    // Release is called twice at the end.
    ASSERT_TRUE(CRenderable::LoadFileTexture(path, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(working, QDir::currentPath());
    // Cached under the folder and the file name as two separate keys.
    EXPECT_NE(nullptr, engine->FindTexture(folder.filePath(QStringLiteral("models")), QStringLiteral("skin.png")));
    CDXTexture* missing = nullptr;
    EXPECT_FALSE(CRenderable::LoadFileTexture(folder.filePath(QStringLiteral("models/none.png")), &missing));
    EXPECT_EQ(nullptr, missing);
    first->Release();
    second->Release();
}

TEST_F(CRenderableTest, MeshesScaleToAHeightAndGetATangentFrame) {
    // A mesh without vertices has no height to scale from; the call must leave it alone.
    CDXMesh* empty = new CDXMesh(DXDecl::Mesh, 0, 0);
    CRenderable::ScaleMeshToHeight(empty, 2.0f);  // nothing to scale
    EXPECT_EQ(0, empty->NumVertices());
    empty->Release();

    CDXMesh* sphere = CDXMesh::CreateSphere(1.0f, 12, 8);
    CRenderable::ScaleMeshToHeight(sphere, 0.5f);
    float low = 1e9f, high = -1e9f;
    for (int v = 0; v < sphere->NumVertices(); ++v) {
        low = std::min(low, sphere->Position(v)[1]);
        high = std::max(high, sphere->Position(v)[1]);
    }
    // Height is the extent along y. The unit sphere starts 2 high, so it is scaled by a quarter to
    // a radius of 0.25.
    EXPECT_NEAR(0.5f, high - low, 1e-5f);

    CTextureRenderable model;
    // The mesh is passed by address because the call changes its vertex layout and may put another
    // mesh in its place. Use the mesh through this variable afterwards.
    ASSERT_TRUE(model.ComputeTangentFrame(&sphere));
    ASSERT_EQ(DXDecl::NormalMapMesh, sphere->Declaration());
    for (int v = 0; v < sphere->NumVertices(); ++v) {
        const float* p = sphere->Position(v);
        // In the new layout the normal starts at float 3 of a vertex and the tangent at float 8.
        const float* n = p + 3;
        const float* t = p + 8;
        // The radius is 0.25, so this skips just the vertices next to the two poles.
        if (std::fabs(p[1]) > 0.24f) continue;  // the poles have no tangent direction
        EXPECT_NEAR(1.0f, std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 1e-4f) << v;
        EXPECT_NEAR(0.0f, n[0] * t[0] + n[1] * t[1] + n[2] * t[2], 0.15f) << v;
        // Normals point outwards.
        EXPECT_GT(n[0] * p[0] + n[1] * p[1] + n[2] * p[2], 0.0f) << v;
    }
    sphere->Release();
    CDXMesh* none = nullptr;
    EXPECT_FALSE(model.ComputeTangentFrame(&none));
}

TEST_F(CRenderableTest, TextIsPaintedIntoATextureOverItsBackground) {
    CDXTexture* texture = CDXTexture::Create(64, 32, 1, CDXTexture::Format::RGBA8);
    ASSERT_NE(nullptr, texture);
    const float background[4] = {0, 0, 1, 1};
    ASSERT_TRUE(CRenderable::RenderTextToTexture(QStringLiteral("Cam 7"), engine->Font(1), 0, 293, kWhite, background,
                                                 texture));
    const QImage image = texture->ReadLevel(0);
    SaveFrame(image, QStringLiteral("text-texture"));
    int text = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) text += QColor(image.pixel(x, y)).red() > 200;
    EXPECT_GT(text, 20);
    EXPECT_EQ(QColor(0, 0, 255), QColor(image.pixel(0, 0)));
    EXPECT_FALSE(CRenderable::RenderTextToTexture(QStringLiteral("x"), engine->Font(1), 1, 0, kWhite, background,
                                                  texture));
    texture->Release();
    // The five fonts: cells no taller than asked.
    const int heights[5] = {16, 24, 32, 42, 256};
    for (int i = 0; i < 5; ++i) EXPECT_LE(engine->Font(i)->Metrics().height, heights[i]);
}

// Draws what a test puts in `draw` in pass 0.
class HookRenderable : public CRenderable {
public:
    // The pass number is ignored, so draw runs each time the engine calls Render. It must be set
    // before the first frame, because calling an empty std::function throws.
    void Render(CDXView* view, int) override { draw(this, view); }
    std::function<void(HookRenderable*, CDXView*)> draw;
};

TEST_F(CRenderableTest, FontsDrawTextIntoTheViewInTheirRectangle) {
    auto* hook = new HookRenderable;
    engine->AddRenderable(hook, true);
    CDXView* view = AddView(0, 0, 120, 60, false);
    QRect measured(0, 0, 0, 0);
    // The lambda captures the locals by reference and runs inside the engine->Render() call below.
    hook->draw = [&](HookRenderable*, CDXView*) {
        CDXFont* font = CDXEngine::Instance()->Font(1);
        QRect right(60, 10, 50, 30);
        // Here the colour has red above green above blue, so 0xFFFFFF00 is opaque yellow.
        // CRenderable's Colour has them the other way round.
        EXPECT_GT(font->DrawText(QStringLiteral("Markers"), &right, kDtRight | kDtSingleLine, 0xFFFFFF00u), 0);
        // Measures the text and stores its size in the rectangle, which starts out empty.
        font->DrawText(QStringLiteral("Markers"), &measured, kDtCalcRect | kDtSingleLine, 0xFFFFFFFFu);
    };
    engine->Render();
    ASSERT_TRUE(NoGLErrors());
    const QImage frame = view->ReadFrame();
    SaveFrame(frame, QStringLiteral("font-text"));
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const Rgba p = PixelAt(frame, x, y);
            // The rectangle of 50 x 30 at (60, 10) covers columns 60 to 109 and rows 10 to 39, the
            // same limits as in the count below.
            const bool yellow = p.r > 150 && p.g > 150 && p.b < 80;
            (x >= 60 && x < 110 && y >= 10 && y < 40 ? inside : outside) += yellow;
        }
    EXPECT_GT(inside, 30);
    EXPECT_EQ(0, outside);
    EXPECT_GT(measured.width(), 40);
    EXPECT_LE(measured.height(), 24);
}

TEST_F(CRenderableTest, WorldLinesAndScreenShapes) {
    auto* hook = new HookRenderable;
    engine->AddRenderable(hook, true);
    CDXView* view = AddView(0, 0, 100, 100, false);
    // Replaces the hook's drawing, renders one frame and returns its pixels, so one view serves
    // the three parts of this test.
    auto frame = [&](auto draw) {
        hook->draw = draw;
        engine->Render();
        EXPECT_TRUE(NoGLErrors());
        return view->ReadFrame();
    };
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Five points in a line list: two segments (0-1, 2-3); the fifth is alone.
    const float points[5][3] = {{-0.3f, 0.6f, 0}, {0.3f, 0.6f, 0}, {-0.3f, 0.4f, 0}, {0.3f, 0.4f, 0}, {0, 0, 0}};
    QImage image = frame([&](HookRenderable*, CDXView*) {
        CDXEngine* e = CDXEngine::Instance();
        e->SetTechnique(24);
        // The lines have to be drawn between BeginEffect and EndEffect, after the technique is
        // chosen.
        e->BeginEffect();
        DrawLineList(points, 5, identity, kYellow, false);
        DrawPolyline(points, 1, nullptr, kWhite, false);  // one point: nothing
        e->EndEffect();
    });
    SaveFrame(image, QStringLiteral("line-list"));
    int lit = 0;
    // If the points were joined as one strip, the diagonal from point 1 to point 2 would also
    // cross this column and raise the count above 2.
    for (int y = 0; y < 100; ++y) lit += PixelAt(image, 50, y).r > 128;
    EXPECT_EQ(2, lit);  // the two horizontal segments cross the middle column once each
    EXPECT_TRUE(ColourNear(image, 50, 80, {0, 0, 0, 255}));

    // Screen shapes leave the depth test on, even when it was off before.
    image = frame([&](HookRenderable*, CDXView*) {
        CDXEngine* e = CDXEngine::Instance();
        // Turned off on purpose, so that the check after the drawing can tell that DrawHalfCircle
        // turned it on.
        e->SetDepthTest(false);
        e->SetTechnique(52);
        e->BeginEffect();
        DrawHalfCircle(true, 50, 50, 20, false, kWhite, true, kYellow);
        e->EndEffect();
        EXPECT_TRUE(e->DepthTest());
    });
    // Both samples are 10 pixels from the centre of a circle of radius 20, so they differ only in
    // which half they lie in.
    EXPECT_TRUE(ColourNear(image, 40, 50, {255, 255, 0, 255}));  // the left half
    EXPECT_TRUE(ColourNear(image, 60, 50, {0, 0, 0, 255}));

    // In an orthographic view nothing is clipped: a line from behind the eye
    // is drawn over its whole length, 26 to 74 pixels across at row 60.
    view->Camera().Perspective = false;
    view->Camera().SetViewportSize(100, 100);
    image = frame([&](HookRenderable* r, CDXView* v) {
        const float behind[3] = {-0.5f, 0.3f, -3}, ahead[3] = {0.5f, 0.3f, 2};
        // BeginLines sets ClipLines from the view it is given, so it has to come before DrawLine.
        r->BeginLines(v);
        EXPECT_FALSE(r->ClipLines);
        r->DrawLine(behind, ahead, kWhite, nullptr);
        r->EndLines();
    });
    SaveFrame(image, QStringLiteral("ortho-line"));
    // The line falls near the border between two pixel rows, so either row is accepted.
    for (int x : {30, 50, 70}) EXPECT_TRUE(PixelAt(image, x, 59).r > 128 || PixelAt(image, x, 60).r > 128) << x;
    // Columns 20 and 80 lie just beyond the two ends, so the line must not run on past its end
    // points.
    EXPECT_TRUE(ColourNear(image, 20, 60, {0, 0, 0, 255}));
    EXPECT_TRUE(ColourNear(image, 80, 60, {0, 0, 0, 255}));
}

}  // namespace
