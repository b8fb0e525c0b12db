// Each technique of the scene effect draws a small quad facing the camera with
// known lights, material and textures; the probed colour at the view's centre
// is compared with the technique's formula computed here.

#include "render/C3DView.h"
#include "render/CDXTexture.h"
#include "render/CEffectInclude.h"
#include "tests/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Divides by the length, so the vector must not be zero; the sums and directions passed here never
// are.
Vec3 Normalise(const Vec3& v) {
    const float l = std::sqrt(Dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}
float Sat(float x) { return std::clamp(x, 0.0f, 1.0f); }

constexpr int kSize = 64;
constexpr float kHalf = 0.15f;  // the quad's half width around (0, 0.5, 0)

// dir points from the surface towards the light, which is why a positive N . L means lit. The
// other numbers hold for red, green and blue alike.
struct Light {
    Vec3 dir;
    float diffuse, ambient, specular, power;
};

// Lights 1 to 3 as the view uploads them (4 and 5 are unused here).
const Light kLights[3] = {{{0, 0, -1}, 0.5f, 0.1f, 0.4f, 20},
                          {Normalise({0.6f, 0, -0.8f}), 0.25f, 0.05f, 0.3f, 10},
                          {Normalise({0.3f, 0.4f, 0.87f}), 0.7f, 0.05f, 0.2f, 30}};
const Vec4 kDiffuse = {0.8f, 0.6f, 0.4f, 1.0f};
const Vec4 kSpecular = {0.5f, 0.45f, 0.4f, 1.0f};
constexpr float kPower = 8.0f;
// The mesh texture: one colour everywhere, so filtering cannot matter.
const Vec3 kTexel = {200 / 255.0f, 150 / 255.0f, 100 / 255.0f};
// Already of unit length. N . L is 0.8 for light 1, 1 for light 2, whose direction equals this
// normal, and negative for light 3, which therefore adds no diffuse light.
const Vec3 kTilted = Normalise({0.6f, 0, -0.8f});  // the vertex normal of the lit techniques
const Vec3 kEyeDirection = {0, 0, -1};              // from the quad's centre to the eye

// Gives each test an engine, one 64 x 64 view with the known lights, and the one-colour texture. A
// test passes its drawing to Draw, which renders a frame and returns the centre pixel for Near to
// compare. TearDown releases the textures before the RenderFixture destructor drops the views and
// the engine.
class SceneEffectTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        view = AddView(0, 0, kSize, kSize, false);
        for (int k = 0; k < 6; ++k) {
            C3DLight* light = view->Lights()[k];
            light->Fixed = true;
            // More lights are set than the table holds, so entries 2 to 5 all take the third one.
            const Light& l = kLights[std::min(k, 2)];
            std::memcpy(light->Direction, l.dir.data(), sizeof(light->Direction));
            for (int c = 0; c < 3; ++c) {
                light->Diffuse[c] = l.diffuse;
                light->Ambient[c] = l.ambient;
                light->Specular[c] = l.specular;
            }
            light->SpecularPower = l.power;
        }
        // Red sits in the lowest byte: 200, 150 and 100 are the numbers behind kTexel.
        ASSERT_TRUE(CRenderable::CreateColourTexture(engine->Device(), 2, 2, 0x00 << 24 | 100 << 16 | 150 << 8 | 200,
                                                     &texture));
    }
    void TearDown() override {
        if (texture) texture->Release();
        for (CDXTexture* t : extra) t->Release();
    }

    // Draws with the hook after pass 0 and answers the centre pixel.
    Rgba Draw(const std::function<void(CDXEngine*)>& draw, const QString& name) {
        app.renderHook = [&](CDXEngine* e, CDXView*) {
            DXMaterial material{};
            std::memcpy(material.diffuse, kDiffuse.data(), sizeof(material.diffuse));
            std::memcpy(material.specular, kSpecular.data(), sizeof(material.specular));
            material.power = kPower;
            e->SetMaterial(material, true);
            e->SetStageTexture(0, texture);
            draw(e);
            e->SetStageTexture(0, nullptr);
        };
        engine->Render();
        EXPECT_TRUE(NoGLErrors());
        const QImage frame = view->ReadFrame();
        SaveFrame(frame, QStringLiteral("technique-") + name);
        return PixelAt(frame, kSize / 2, kSize / 2);
    }

    // Two triangles, clockwise on screen, around (0, 0.5, 0) at z, in the
    // layout's bytes; `fill` writes the rest of one vertex.
    template <typename Vertex>
    void DrawQuad(CDXEngine* e, int technique, float z, const std::function<void(Vertex&)>& fill) {
        const float corners[6][2] = {{-kHalf, kHalf}, {kHalf, kHalf}, {-kHalf, -kHalf},
                                     {kHalf, kHalf},  {kHalf, -kHalf}, {-kHalf, -kHalf}};
        std::array<Vertex, 6> vertices{};
        for (int i = 0; i < 6; ++i) {
            fill(vertices[i]);
            // Each vertex layout starts with its three position floats. They are written after
            // fill, so fill only has to care for the rest.
            float* position = reinterpret_cast<float*>(&vertices[i]);
            position[0] = corners[i][0];
            position[1] = 0.5f + corners[i][1];
            position[2] = z;
        }
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        e->SetTechnique(technique);
        e->BeginEffect();
        e->SetWorldTransform(identity, true);
        e->DrawPrimitiveUP(DXPrimitive::TriangleList, 2, vertices.data(), sizeof(Vertex));
        e->EndEffect();
    }

    // Clamps the expected colour to 0..1 and scales it to bytes as the frame holds it, so 0.4
    // becomes 102 and 1.3 becomes 255. Alpha is not compared. The tolerance is in byte steps.
    static testing::AssertionResult Near(const Rgba& got, const Vec3& expected, int tolerance = 2) {
        const int e[3] = {static_cast<int>(std::lround(Sat(expected[0]) * 255)),
                          static_cast<int>(std::lround(Sat(expected[1]) * 255)),
                          static_cast<int>(std::lround(Sat(expected[2]) * 255))};
        if (std::abs(got.r - e[0]) <= tolerance && std::abs(got.g - e[1]) <= tolerance &&
            std::abs(got.b - e[2]) <= tolerance)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), expected ("
                                           << e[0] << ", " << e[1] << ", " << e[2] << ")";
    }

    CDXView* view = nullptr;
    CDXTexture* texture = nullptr;
    std::vector<CDXTexture*> extra;
};

struct MeshVertex {
    float p[3], n[3], t[2];
};
struct LitColourVertex {
    float p[3], n[3], c[4];
};
struct ColourVertex {
    float p[3], c[4];
};
struct NormalMapVertex {
    float p[3], n[3], t[2], tangent[3], binormal[3];
};
// Position 12, weights 16, indices 4 and the 12 unused bytes put n at byte 44 and t at 56.
struct SkinnedVertex {
    float p[3], weights[4];
    unsigned char indices[4];
    float unused[3];  // the layout keeps the normal at 44
    float n[3], t[2];
};
static_assert(sizeof(SkinnedVertex) == 64);

// The per-vertex diffuse sum of lights 1 to 3 with max(0, N . L).
Vec3 DiffuseSum(const Vec3& n, int lights = 3) {
    // For kTilted this gives 0.5 x 0.8 + 0.25 x 1 + 0 = 0.65 in each channel; max keeps light 3
    // behind the surface from subtracting.
    Vec3 sum{0, 0, 0};
    for (int k = 0; k < lights; ++k)
        for (int c = 0; c < 3; ++c) sum[c] += kLights[k].diffuse * std::max(0.0f, Dot(n, kLights[k].dir));
    return sum;
}

// sat(sat(N . H) x specular) ^ power per channel.
Vec3 SpecularTerm(const Vec3& n, const Light& l) {
    // Halfway vector between light and eye. For light 1 both directions are equal, so nh on
    // kTilted is 0.8 and red gives (0.8 x 0.5) ^ 8 = 0.00066. The exponent is the material's; the
    // light's own power and specular do not enter. N . L does not gate the term either, so light 3
    // behind the surface still counts.
    const Vec3 h = Normalise({l.dir[0] + kEyeDirection[0], l.dir[1] + kEyeDirection[1], l.dir[2] + kEyeDirection[2]});
    const float nh = Sat(Dot(n, h));
    return {std::pow(Sat(nh * kSpecular[0]), kPower), std::pow(Sat(nh * kSpecular[1]), kPower),
            std::pow(Sat(nh * kSpecular[2]), kPower)};
}

TEST_F(SceneEffectTest, UnlitTechniquesShowTheirColoursExactly) {
    auto colourVertex = [](ColourVertex& v) {
        const float c[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        std::memcpy(v.c, c, sizeof(c));
    };
    EXPECT_TRUE(Near(Draw([&](CDXEngine* e) { DrawQuad<ColourVertex>(e, 24, 0, colourVertex); }, "24"),
                     {0.2f, 0.4f, 0.6f}, 1));
    // The vertices carry the same colour as before, yet the material's diffuse colour must come
    // out.
    EXPECT_TRUE(Near(Draw([&](CDXEngine* e) { DrawQuad<ColourVertex>(e, 25, 0, colourVertex); }, "25"),
                     {kDiffuse[0], kDiffuse[1], kDiffuse[2]}, 1));
    // Texture tinted by the material, lights ignored.
    EXPECT_TRUE(Near(Draw([&](CDXEngine* e) { DrawQuad<MeshVertex>(e, 10, 0, [](MeshVertex& v) { v.n[2] = -1; }); },
                          "10"),
                     {kTexel[0] * kDiffuse[0], kTexel[1] * kDiffuse[1], kTexel[2] * kDiffuse[2]}, 1));
    // The material shaded by the normal in view space: n . (0, 0, -1) x 0.4 + 0.6.
    const Vec3 n = Normalise({0, 0.6f, -0.8f});
    // n is tilted up and has n . (0, 0, -1) = 0.8, so the shade is 0.92 and red becomes 0.8 x 0.92
    // = 0.736.
    const float shade = 0.8f * 0.4f + 0.6f;
    EXPECT_TRUE(Near(Draw([&](CDXEngine* e) {
                         DrawQuad<LitColourVertex>(e, 26, 0, [&](LitColourVertex& v) {
                             std::memcpy(v.n, n.data(), sizeof(v.n));
                         });
                     },
                          "26"),
                     {kDiffuse[0] * shade, kDiffuse[1] * shade, kDiffuse[2] * shade}, 1));
}

TEST_F(SceneEffectTest, ScreenTechniquesIgnoreTheDepthBuffer) {
    // A near coloured quad first (depth written), then screen shapes at the far depth.
    auto nearQuad = [&](CDXEngine* e) {
        // Red and nearer to the eye than the shapes that follow: if the depth test held these
        // back, the probe would read red.
        DrawQuad<ColourVertex>(e, 24, -1.5f, [](ColourVertex& v) { v.c[0] = v.c[3] = 1; });
    };
    const DXScreenColourVertex colour[4] = {{20, 20, 0.999f, 1, 0, 1, 0, 1},
                                            {44, 20, 0.999f, 1, 0, 1, 0, 1},
                                            {20, 44, 0.999f, 1, 0, 1, 0, 1},
                                            {44, 44, 0.999f, 1, 0, 1, 0, 1}};
    EXPECT_TRUE(Near(Draw([&](CDXEngine* e) {
                         nearQuad(e);
                         e->SetTechnique(52);
                         e->BeginEffect();
                         e->DrawPrimitiveUP(DXPrimitive::TriangleStrip, 2, colour, sizeof(DXScreenColourVertex));
                         e->EndEffect();
                         // The technique must leave the depth test on again for whatever is drawn
                         // next.
                         EXPECT_TRUE(e->DepthTest());
                     },
                          "52"),
                     {0, 1, 0}, 0));
    for (int technique : {50, 51}) {
        const DXScreenQuadVertex quad[4] = {{20, 20, 0.999f, 1, 0, 0, 0, 0},
                                            {44, 20, 0.999f, 1, 1, 0, 1, 0},
                                            {20, 44, 0.999f, 1, 0, 1, 0, 1},
                                            {44, 44, 0.999f, 1, 1, 1, 1, 1}};
        const Rgba got = Draw(
            [&](CDXEngine* e) {
                nearQuad(e);
                e->SetEffectTexture(kTxQuad, texture);
                e->SetTechnique(technique);
                e->BeginEffect();
                e->DrawPrimitiveUP(DXPrimitive::TriangleStrip, 2, quad, sizeof(DXScreenQuadVertex));
                e->EndEffect();
                e->SetEffectTexture(kTxQuad, nullptr);
            },
            QString::number(technique));
        // Both techniques must show the texture unchanged, without lights or material. Tolerance 0
        // works since the texture has one colour.
        EXPECT_TRUE(Near(got, kTexel, 0)) << technique;
    }
}

TEST_F(SceneEffectTest, VertexLitTechniquesFollowTheirFormulas) {
    // TechRenderMesh: T x (M.D x sum Ld max(0, N.L) + M.D x L1.A), saturated per vertex.
    const Vec3 sum = DiffuseSum(kTilted);
    Vec3 expected;
    // In red: 0.8 x 0.65 + 0.8 x 0.1 = 0.6 from the vertex, times 200 / 255, gives 120 as a byte.
    for (int c = 0; c < 3; ++c)
        expected[c] = kTexel[c] * Sat(kDiffuse[c] * sum[c] + kDiffuse[c] * kLights[0].ambient);
    auto tilted = [](auto& v) { std::memcpy(v.n, kTilted.data(), sizeof(v.n)); };
    EXPECT_TRUE(Near(Draw([&](CDXEngine* e) { DrawQuad<MeshVertex>(e, 1, 0, tilted); }, "1"), expected));

    // TechRenderColorVert: C x sum Ld max(0, N.L) x 0.5.
    const Vec4 colour = {0.9f, 0.5f, 0.3f, 1};
    // No texture, material or ambient enters here. Red is 0.9 x 0.65 x 0.5 = 0.2925, about 75 as a
    // byte.
    for (int c = 0; c < 3; ++c) expected[c] = colour[c] * sum[c] * 0.5f;
    EXPECT_TRUE(Near(Draw([&](CDXEngine* e) {
                         DrawQuad<LitColourVertex>(e, 23, 0, [&](LitColourVertex& v) {
                             tilted(v);
                             std::memcpy(v.c, colour.data(), sizeof(v.c));
                         });
                     },
                          "23"),
                     expected));
}

TEST_F(SceneEffectTest, PixelLitTechniquesFollowTheirFormulas) {
    auto tilted = [](MeshVertex& v) { std::memcpy(v.n, kTilted.data(), sizeof(v.n)); };
    // A smooth step from 0.1 to 1 over one minus N . eye. With N . eye = 0.8, t is 0.1 / 0.9 =
    // 0.111 and rim 0.034, which adds about 5 byte steps to green after the factor 0.6, more than
    // the tolerance of 2.
    const float rim = [] {
        const float t = Sat((1.0f - Dot(kTilted, kEyeDirection) - 0.1f) / 0.9f);
        return t * t * (3 - 2 * t);
    }();
    const Vec3 rimColour = {0.588f, 1.0f, 1.0f};
    struct Case {
        int technique;
        int diffuseLights;
        std::vector<int> specularLights;
        bool rim;
    };
    const std::vector<Case> cases = {{2, 3, {0, 1, 2}, false}, {4, 1, {0}, true}, {5, 3, {0, 2}, true}};
    for (const Case& c : cases) {
        Vec3 sum{0, 0, 0};
        for (int k = 0; k < c.diffuseLights; ++k)
            for (int ch = 0; ch < 3; ++ch) sum[ch] += kLights[k].diffuse * Sat(Dot(kTilted, kLights[k].dir));
        Vec3 expected;
        // The light sum is not clamped before the texture is applied, unlike in the per-vertex
        // formula; Near clamps only the final colour.
        for (int ch = 0; ch < 3; ++ch)
            expected[ch] = kTexel[ch] * (kDiffuse[ch] * sum[ch] + kDiffuse[ch] * kLights[0].ambient);
        // Highlights come on top of the textured colour and are not tinted by the texture; the rim
        // below is added the same way.
        for (int k : c.specularLights) {
            const Vec3 s = SpecularTerm(kTilted, kLights[k]);
            for (int ch = 0; ch < 3; ++ch) expected[ch] += s[ch];
        }
        if (c.rim)
            for (int ch = 0; ch < 3; ++ch) expected[ch] += rim * 0.6f * rimColour[ch];
        EXPECT_TRUE(Near(Draw([&](CDXEngine* e) { DrawQuad<MeshVertex>(e, c.technique, 0, tilted); },
                              QString::number(c.technique)),
                         expected))
            << c.technique;
    }
}

TEST_F(SceneEffectTest, NormalAndSpecularMapsLightTheSurfaceInTangentSpace) {
    QImage normal(2, 2, QImage::Format_RGBA8888), specular(2, 2, QImage::Format_RGBA8888);
    normal.fill(QColor(160, 128, 230));
    specular.fill(QColor(51, 0, 0));
    CDXTexture* normalMap = CDXTexture::FromImage(normal);
    CDXTexture* specularMap = CDXTexture::FromImage(specular);
    extra = {normalMap, specularMap};
    // Tangent frame of the quad: tangent +x, binormal +y, normal towards the eye.
    const Vec3 t = {1, 0, 0}, b = {0, 1, 0}, n = {0, 0, -1};
    // Map bytes decode from 0..255 to -1..1: 160, 128 and 230 become about 0.25, 0.00 and 0.80, a
    // normal leaning towards the tangent.
    const Vec3 mapped = Normalise({160 / 255.0f * 2 - 1, 128 / 255.0f * 2 - 1, 230 / 255.0f * 2 - 1});
    // 51 / 255 is 0.2, so the factor on the highlight is 0.2 x 11 - 1 = 1.2.
    const float specularIntensity = 51 / 255.0f * 11 - 1;
    // The ambient of light 1 is added once and without the material's diffuse colour, in contrast
    // to the mesh techniques above.
    Vec3 diffuse = {kLights[0].ambient, kLights[0].ambient, kLights[0].ambient}, highlight{0, 0, 0};
    for (const Light& l : kLights) {
        // Dot products with the three axes of the frame turn a world direction into tangent space:
        // light 1, which points along n, becomes (0, 0, 1).
        const Vec3 lt = Normalise({Dot(l.dir, t), Dot(l.dir, b), Dot(l.dir, n)});
        const Vec3 hw = Normalise({l.dir[0] + kEyeDirection[0], l.dir[1] + kEyeDirection[1], l.dir[2] + kEyeDirection[2]});
        const Vec3 ht = Normalise({Dot(hw, t), Dot(hw, b), Dot(hw, n)});
        const float d = Sat(Dot(mapped, lt)), s = Sat(Dot(mapped, ht));
        // A light that gives no diffuse light gives no highlight either, as with light 3 here. The
        // exponent multiplies both powers: 20 x 8 = 160 for light 1.
        const float p = d == 0 ? 0 : std::pow(s, l.power * kPower) * specularIntensity;
        for (int c = 0; c < 3; ++c) {
            diffuse[c] += kDiffuse[c] * l.diffuse * d;
            highlight[c] += kSpecular[c] * l.specular * p;
        }
    }
    Vec3 expected;
    for (int c = 0; c < 3; ++c) expected[c] = kTexel[c] * diffuse[c] + highlight[c];
    const Rgba got = Draw(
        [&](CDXEngine* e) {
            e->SetEffectTexture(kTxNormal, normalMap);
            e->SetEffectTexture(kTxSpecular, specularMap);
            DrawQuad<NormalMapVertex>(e, 9, 0, [&](NormalMapVertex& v) {
                std::memcpy(v.n, n.data(), sizeof(v.n));
                std::memcpy(v.tangent, t.data(), sizeof(v.tangent));
                std::memcpy(v.binormal, b.data(), sizeof(v.binormal));
            });
            e->SetEffectTexture(kTxNormal, nullptr);
            e->SetEffectTexture(kTxSpecular, nullptr);
        },
        "9");
    EXPECT_TRUE(Near(got, expected, 3));
}

TEST_F(SceneEffectTest, SkinningBlendsTwoBonesByTheFirstWeight) {
    // Bone 0 moves 0.8 m right; with weight 0.25 the quad moves 0.2 m.
    float bones[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.8f, 0, 0, 1},
                          {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Vec3 expected;
    const Vec3 sum = DiffuseSum(kTilted);
    // Ambient is added here without the material's diffuse colour, so red is (0.8 x 0.65 + 0.1) x
    // 200 / 255, 124 as a byte, where technique 1 gives 120.
    for (int c = 0; c < 3; ++c) expected[c] = kTexel[c] * Sat(kDiffuse[c] * sum[c] + kLights[0].ambient);
    app.renderHook = nullptr;
    QImage frame;
    Draw(
        [&](CDXEngine* e) {
            e->SetWorldArray(&bones[0][0], 2, false);
            e->SetCurrentBoneCount(2, true);
            DrawQuad<SkinnedVertex>(e, 27, 0, [&](SkinnedVertex& v) {
                // weights[1] stays 0; the remaining 0.75 must still go to the bone in indices[1],
                // or the quad would shrink as well as move.
                v.weights[0] = 0.25f;
                v.indices[0] = 0;
                v.indices[1] = 1;
                std::memcpy(v.n, kTilted.data(), sizeof(v.n));
            });
        },
        "27");
    frame = view->ReadFrame();
    // 0.2 m at 2 m: the quad's centre lands at pixel 32 x (1 + 0.1 / tan 20 deg).
    const int shifted = static_cast<int>(32 * (1 + 0.1f / std::tan(0.3490659f)));
    // The quad's centre lands at pixel 40.8 and is cut to 40. The quad reaches about 6.6 pixels to
    // each side, from 34 to 47, so pixel 28 below must be black; it would be covered if the bones
    // had no effect.
    EXPECT_TRUE(Near(PixelAt(frame, shifted, kSize / 2), expected));
    EXPECT_TRUE(Near(PixelAt(frame, kSize / 2 - 4, kSize / 2), {0, 0, 0}, 0));
}

TEST(CEffectInclude, ServesTheTenFilesByNameInAnyCaseAndNothingElse) {
    const CEffectInclude include(QStringLiteral(":/rcdata"));
    QByteArray data;
    EXPECT_EQ(203, CEffectInclude::ResourceId(QStringLiteral("rEnDeRmEsH.FX")));
    EXPECT_TRUE(include.Open(QStringLiteral("rendermesh.fx"), &data));
    EXPECT_TRUE(data.contains("TechRenderMesh"));
    EXPECT_EQ(0, CEffectInclude::ResourceId(QStringLiteral("RenderMesh.glsl")));
    // The name must not work as a path from the folder, so a resource number with dots in front
    // opens nothing.
    EXPECT_FALSE(include.Open(QStringLiteral("../201"), &data));
    EXPECT_FALSE(include.Open(QStringLiteral("Effect.fx"), &data));
    const char* names[] = {"RenderMesh.fx", "RenderMeshSpec.fx", "RenderMeshSpecRim.fx", "RenderMeshNoLight.fx",
                           "RenderColorVert.fx", "RenderColorVertNoLight.fx", "RenderMeshNMapSMap3Lights.fx",
                           "RenderSkinMesh.fx", "RenderQuad.fx", "RenderColorQuad.fx"};
    // Opening each name also shows that the resource behind it exists, not just its number.
    for (const char* name : names) EXPECT_TRUE(include.Open(QString::fromLatin1(name), &data)) << name;
}

}  // namespace
