/*
 * Tests the static model renderable by loading small OBJ texts and binary mesh resources, then
 * inspecting its mesh, materials and textures or reading rendered pixels. The fixture writes input
 * files below a folder and saves a picture there before any material names it. One model object
 * takes several loads in turn: a good load replaces what was there, and the failed loads checked
 * here leave neither mesh nor subsets behind.
 */
#include "render/CRStaticModel.h"

#include "render/CDXMesh.h"
#include "render/CDXTexture.h"
#include "render/MeshFile.h"
#include "tests/render/RenderFixture.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A square of two halves, 1 m high, facing +z in the file's right-handed
// frame: the left half textured, the right half in a plain green material.
constexpr char kSquare[] =
    "mtllib square.mtl\n"
    "v -1 0 0\nv 0 0 0\nv 0 1 0\nv -1 1 0\nv 1 0 0\nv 1 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl Picture\nf 1/1 2/2 3/3 4/4\n"
    "usemtl Plain\nf 2/1 5/2 6/3 3/4\n";

class CRStaticModelTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        // The factory must be in the list before CreateEngine runs, because model is set when it
        // is called; the null check below catches one that was not.
        app.renderables.push_back([this] { return model = new CRStaticModel; });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        ASSERT_NE(nullptr, model);
        view = AddView(0, 0, 400, 200, false);
        // The unlit technique shows texture x material exactly.
        model->ModelTechnique = 10;
        const float eye[3] = {0, 0.5f, 2.2f}, target[3] = {0, 0.5f, 0}, up[3] = {0, 1, 0};
        Aim(*view, eye, target, up);
        // Top half blue, bottom half red.
        QImage picture(8, 8, QImage::Format_ARGB32);
        // The whole picture is red first, then rows 0 to 3 are overwritten, as row 0 of a QImage
        // is the top. The two colours reveal a texture drawn upside down.
        picture.fill(QColor(255, 0, 0));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) picture.setPixelColor(x, y, QColor(0, 0, 255));
        ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("picture.png")), "PNG"));
    }

    QString Write(const QString& name, const QByteArray& text) {
        const QString path = folder.filePath(name);
        // Opening a QFile does not create missing folders, which deep/er/nested.obj needs. The
        // file closes when it goes out of scope, so the text is written before a caller loads the
        // returned path.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QImage Frame(const QString& screenshot) { return RenderFrame(*view, screenshot); }

    QPoint Pixel(float x, float y, float z) {
        const float p[3] = {x, y, z};
        float s[2];
        EXPECT_TRUE(view->Camera().WorldToScreen(s, p));
        return QPoint(static_cast<int>(s[0]), static_cast<int>(s[1]));
    }

    // Extents of the mesh along x, y and z.
    std::array<float, 3> Extent() {
        std::array<float, 3> low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
        for (int v = 0; v < model->Mesh->NumVertices(); ++v)
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], model->Mesh->Position(v)[c]);
                high[c] = std::max(high[c], model->Mesh->Position(v)[c]);
            }
        return {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
    }

    CRStaticModel* model = nullptr;
    CDXView* view = nullptr;
    const Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kBackground{0, 0, 0, 255};
};

TEST_F(CRStaticModelTest, DrawsEachSubsetWithItsTextureAndMaterialAsTheFileShowsIt) {
    // The material names are lower case here but capitalised in kSquare's usemtl lines, so the
    // lookup must ignore case for both subsets to get their look.
    Write(QStringLiteral("square.mtl"), "newmtl picture\nKd 1 1 1\nmap_Kd picture.png\nnewmtl plain\nKd 0 1 0\n");
    ASSERT_TRUE(model->LoadFromObjFile(Write(QStringLiteral("square.obj"), kSquare), 1.0f));
    ASSERT_EQ(2, model->SubsetCount);
    const QImage frame = Frame(QStringLiteral("static-model"));
    // x is mirrored: the file's picture half (x = -0.5) lies at the world's
    // x = 0.5, which a view from +z shows on the left, as the file's own
    // right-handed frame would; the picture's top row is at the top.
    const QPoint pictureTop = Pixel(0.5f, 0.8f, 0), pictureBottom = Pixel(0.5f, 0.2f, 0);
    const QPoint plain = Pixel(-0.5f, 0.5f, 0);
    // Seen from +z, world +x falls on the left. This settles the view's direction, and the colours
    // below then show which half the model put there.
    EXPECT_LT(pictureTop.x(), plain.x());
    EXPECT_TRUE(ColourNear(frame, pictureTop.x(), pictureTop.y(), kBlue, 8));
    EXPECT_TRUE(ColourNear(frame, pictureBottom.x(), pictureBottom.y(), kRed, 8));
    EXPECT_TRUE(ColourNear(frame, plain.x(), plain.y(), kGreen, 8));
    EXPECT_TRUE(ColourNear(frame, 5, 5, kBackground));
}

TEST_F(CRStaticModelTest, PathsAreCheckedAndTheWorkingDirectoryNeverChanges) {
    const QString before = QDir::currentPath();
    const QByteArray triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const QString upper = Write(QStringLiteral("upper.OBJ"), triangle);
    const QString text = Write(QStringLiteral("model.txt"), triangle);
    const QString shortName = Write(QStringLiteral(".obj"), triangle);
    // The face names vertex 4 although the file defines three, so the reader has to refuse it.
    const QString refused = Write(QStringLiteral("refused.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n");
    const QString empty = Write(QStringLiteral("empty.obj"), "v 0 0 0\n");
    const QString nested = Write(QStringLiteral("deep/er/nested.obj"), triangle);
    struct Case {
        const char* name;
        QString path;
        bool loads;
    };
    // The order matters: the two rows that load come first, so there is a model for the later rows
    // to drop, and the checks after the loop see what the last row left.
    const Case cases[] = {
        {"capital ending", upper, true},
        {"relative to the working directory", QDir::current().relativeFilePath(nested), true},
        {"other ending", text, false},
        {"four characters", QStringLiteral(".obj"), false},
        {"hidden file of four-character name", shortName.right(4), false},
        {"missing file", folder.filePath(QStringLiteral("missing.obj")), false},
        {"refused by the reader", refused, false},
        {"no face", empty, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.loads, model->LoadFromObjFile(c.path, 1.0f)) << c.name;
        if (c.loads) { EXPECT_NE(nullptr, model->Mesh) << c.name; }
        EXPECT_EQ(before, QDir::currentPath()) << c.name;
    }
    // A file the reader refuses drops the model that was loaded before.
    EXPECT_EQ(nullptr, model->Mesh);
    EXPECT_EQ(0, model->SubsetCount);
}

TEST_F(CRStaticModelTest, WithoutMaterialsOneGreyDefaultAndAWhiteTextureAndScaledToHeight) {
    // 2 m tall, 1 m wide and 0.5 m deep.
    ASSERT_TRUE(model->LoadFromObjFile(
        Write(QStringLiteral("tall.obj"), "v 0 0 0\nv 1 0 0\nv 0 2 0\nv 0 0 0.5\nf 1 2 3\nf 1 3 4\n"), 0.3f));
    ASSERT_EQ(1, model->SubsetCount);
    EXPECT_FLOAT_EQ(0.8f, model->Materials[0].material.diffuse[0]);
    EXPECT_FLOAT_EQ(0.2f, model->Materials[0].material.ambient[0]);
    ASSERT_NE(nullptr, model->Textures[0]);
    EXPECT_EQ(QColor(Qt::white), model->Textures[0]->ReadLevel(0).pixelColor(3, 3));
    // One factor, 0.3 / 2 = 0.15, applies to each axis, so the 1 m width becomes 0.15 and the 0.5
    // m depth 0.075.
    const auto extent = Extent();
    EXPECT_NEAR(0.15f, extent[0], 1e-6);
    EXPECT_NEAR(0.3f, extent[1], 1e-6);
    EXPECT_NEAR(0.075f, extent[2], 1e-6);
    // 0.8 grey through the unlit technique.
    const QImage frame = Frame(QStringLiteral("static-model-default"));
    // With x mirrored, the front triangle spans x from -0.15 to 0 and y from 0 to 0.3, so this
    // point is inside it. Diffuse 0.8 times the white texture gives 0.8 x 255 = 204.
    const QPoint inside = Pixel(-0.03f, 0.05f, 0);
    EXPECT_TRUE(ColourNear(frame, inside.x(), inside.y(), {204, 204, 204, 255}, 3));
}

TEST_F(CRStaticModelTest, TexturesOutsideTheModelsFolderOrMissingLeaveTheSubsetWhite) {
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(folder.filePath(QStringLiteral("outside.png")), "PNG"));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("model"))));
    ASSERT_TRUE(red.save(folder.filePath(QStringLiteral("model/inside.png")), "PNG"));
    // The picture outside the folder exists and is readable, so its white replacement comes from
    // where it lies and not from a failed read.
    Write(QStringLiteral("model/m.mtl"),
          "newmtl in\nmap_Kd inside.png\nnewmtl out\nmap_Kd ../outside.png\nnewmtl gone\nmap_Kd gone.png\n");
    // One triangle is repeated under three materials, giving a subset for each in the order in,
    // out, gone that the indices below rely on.
    const QString path = Write(QStringLiteral("model/m.obj"),
                               "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                               "usemtl in\nf 1 2 3\nusemtl out\nf 1 2 3\nusemtl gone\nf 1 2 3\n");
    ASSERT_TRUE(model->LoadFromObjFile(path, 1.0f));
    ASSERT_EQ(3, model->SubsetCount);
    ASSERT_NE(nullptr, model->Textures[0]);
    EXPECT_EQ(QColor(Qt::red), model->Textures[0]->ReadLevel(0).pixelColor(1, 1));
    ASSERT_NE(nullptr, model->Textures[1]);
    EXPECT_EQ(QColor(Qt::white), model->Textures[1]->ReadLevel(0).pixelColor(1, 1));
    // The rejected name is also dropped from the record, and the slot holds a white texture,
    // unlike the missing file's slot, which stays null.
    EXPECT_TRUE(model->Materials[1].textureFile.isEmpty());
    // A named texture that cannot be read leaves the slot empty: the subset
    // is drawn with the white colour texture.
    EXPECT_EQ(nullptr, model->Textures[2]);
    ASSERT_NE(nullptr, model->ColourTexture);
    EXPECT_EQ(QColor(Qt::white), model->ColourTexture->ReadLevel(0).pixelColor(1, 1));
}

TEST_F(CRStaticModelTest, ADeviceResetKeepsTheMaterialsAndLoadsTheTexturesAgain) {
    Write(QStringLiteral("square.mtl"), "newmtl picture\nKd 1 1 1\nmap_Kd picture.png\nnewmtl plain\nKd 0 1 0\n");
    ASSERT_TRUE(model->LoadFromObjFile(Write(QStringLiteral("square.obj"), kSquare), 1.0f));
    // No load call follows, so recovery has to come from the render calls. The green half needs
    // just the kept material, while the red one also needs picture.png read again from the folder.
    engine->SimulateDeviceLoss();
    for (int i = 0; i < 6; ++i) engine->Render();
    ASSERT_EQ(2, model->SubsetCount);
    EXPECT_FLOAT_EQ(1.0f, model->Materials[1].material.diffuse[1]);
    EXPECT_FLOAT_EQ(0.0f, model->Materials[1].material.diffuse[0]);
    const QImage frame = Frame(QStringLiteral("static-model-after-reset"));
    const QPoint pictureBottom = Pixel(0.5f, 0.2f, 0), plain = Pixel(-0.5f, 0.5f, 0);
    EXPECT_TRUE(ColourNear(frame, pictureBottom.x(), pictureBottom.y(), kRed, 8));
    EXPECT_TRUE(ColourNear(frame, plain.x(), plain.y(), kGreen, 8));
}

TEST_F(CRStaticModelTest, MeshResourcesLoadWithDefaultMaterialsAndBadOnesAreRefused) {
    // The program's own body mesh, compiled into the renderer.
    ASSERT_TRUE(model->LoadFromXResource(210, true));
    ASSERT_NE(nullptr, model->Mesh);
    EXPECT_GT(model->SubsetCount, 1);
    EXPECT_EQ(model->Mesh->NumSubsets(), model->SubsetCount);

    // A two-subset fixture in the test's resource folder.
    CopyResources();
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("xfile"))));
    CDXMesh* fixture = new CDXMesh(DXDecl::Mesh, 4, 2);
    const float corners[4][3] = {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 0, 0}};
    for (int v = 0; v < 4; ++v) std::memcpy(fixture->Position(v), corners[v], sizeof(corners[v]));
    // Two triangles share the diagonal from corner 0 to corner 2. Attributes hold one subset per
    // face, and the first face belongs to subset 1, so faces do not come in subset order.
    fixture->Indices() = {0, 1, 2, 0, 2, 3};
    fixture->Attributes() = {1, 0};
    Write(QStringLiteral("xfile/300"), WriteMeshFile(*fixture));
    fixture->Release();
    // The first bytes look like a mesh file and nothing usable follows, so a check of the start
    // alone would let it through.
    Write(QStringLiteral("xfile/301"), QByteArray("TVXMESH1 and then nothing sensible"));

    ASSERT_TRUE(model->LoadFromXResource(300, true));
    ASSERT_EQ(2, model->SubsetCount);
    for (const auto& record : model->Materials) {
        EXPECT_FLOAT_EQ(0.8f, record.material.diffuse[2]);
        EXPECT_TRUE(record.textureFile.isEmpty());
    }
    // A resource brings no texture names, so its slots stay null and ColourTexture stands in. An
    // OBJ file without materials gets a white texture in the slot instead.
    for (CDXTexture* texture : model->Textures) EXPECT_EQ(nullptr, texture);
    ASSERT_NE(nullptr, model->ColourTexture);
    EXPECT_EQ(4, model->Mesh->NumVertices());
    // Going from 2 m to 0.5 m is a factor of 0.25, which takes the width from 1 to 0.25.
    model->ScaleToHeight(0.5f);
    const auto extent = Extent();
    EXPECT_NEAR(0.25f, extent[0], 1e-6);
    EXPECT_NEAR(0.5f, extent[1], 1e-6);

    // The mesh from resource 300 is still loaded at this point, so the null pointer afterwards
    // shows that a bad resource drops it.
    EXPECT_FALSE(model->LoadFromXResource(301, false));
    EXPECT_EQ(nullptr, model->Mesh);
    EXPECT_FALSE(model->LoadFromXResource(302, false));
    EXPECT_EQ(0, model->SubsetCount);
}

}  // namespace
