// The calibration's 3-D drawing through the renderer (technique 24, colour
// vertices without lighting), beside the OpenGL one of CalibrationDrawing.cpp.

#include "calibration/CalibrationDrawing.h"

#include "render/CDXEngine.h"
#include "render/DXVertexLayouts.h"

#include <vector>

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

DXColourVertex Vertex(const cPoint3f& p, const cColour4f& c) { return {p[0], p[1], p[2], c.r, c.g, c.b, c.a}; }
DXColourVertex Vertex(float x, float y, float z, const cColour4f& c) { return {x, y, z, c.r, c.g, c.b, c.a}; }

// Takes two vertices a line in world coordinates; an unpaired last vertex is ignored, and fewer
// than two draw nothing.
void DrawLines(CDXEngine& dx, const std::vector<DXColourVertex>& vertices) {
    if (vertices.size() < 2) return;
    // Markers and glyphs leave their own world transform set, which would displace these lines.
    dx.SetWorldTransform(kIdentity, true);
    dx.DrawPrimitiveUP(DXPrimitive::LineList, static_cast<int>(vertices.size() / 2), vertices.data(),
                       sizeof(DXColourVertex));
}

// Three diamonds of half-size 1 as two-triangle fans, scaled by size and
// moved to the point.
void DrawMarkerD3D(CDXEngine& dx, const cPoint3f& p, float size, const cColour4f& c) {
    // Points are row vectors, so the translation is in the last row: with size 0.022 the corner
    // (1, 0, 0) lands at p[0] + 0.022.
    const float world[16] = {size, 0, 0, 0, 0, size, 0, 0, 0, 0, size, 0, p[0], p[1], p[2], 1};
    dx.SetWorldTransform(world, true);
    // Corners run around the outline, so the fan's triangles 0-1-2 and 0-2-3 fill the diamond.
    const DXColourVertex diamonds[3][4] = {
        {Vertex(-1, 0, 0, c), Vertex(0, -1, 0, c), Vertex(1, 0, 0, c), Vertex(0, 1, 0, c)},
        {Vertex(0, 0, -1, c), Vertex(-1, 0, 0, c), Vertex(0, 0, 1, c), Vertex(1, 0, 0, c)},
        {Vertex(0, 0, -1, c), Vertex(0, 1, 0, c), Vertex(0, 0, 1, c), Vertex(0, -1, 0, c)}};
    for (const auto& diamond : diamonds)
        dx.DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, diamond, sizeof(DXColourVertex));
}

// The glyph in the camera's frame, placed by the pose (points as rows:
// world = c R^T + position), in wireframe.
void DrawGlyphD3D(CDXEngine& dx, const cGlyphPose& pose) {
    float world[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        // Transposes the row-major orientation for row vectors: orientation[1] goes to world[4].
        for (int j = 0; j < 3; ++j) world[4 * i + j] = pose.orientation[3 * j + i];
        world[12 + i] = pose.position[i];
    }
    dx.SetWorldTransform(world, true);
    dx.SetFillMode(DXFill::Wireframe);
    const cColour4f white;
    // The camera looks along -z, so the apex is at the back and the pyramid widens in the viewing
    // direction.
    const DXColourVertex apex = Vertex(0, 0, 0.128f, white);
    const DXColourVertex base[4] = {Vertex(-0.08f, -0.06f, -0.032f, white), Vertex(0.08f, -0.06f, -0.032f, white),
                                    Vertex(0.08f, 0.06f, -0.032f, white), Vertex(-0.08f, 0.06f, -0.032f, white)};
    for (int k = 0; k < 4; ++k) {
        const DXColourVertex side[3] = {apex, base[k], base[(k + 1) % 4]};
        dx.DrawPrimitiveUP(DXPrimitive::TriangleList, 1, side, sizeof(DXColourVertex));
    }
    // Repeating the first corner closes the base: five vertices make four segments.
    const DXColourVertex outline[5] = {base[0], base[1], base[2], base[3], base[0]};
    dx.DrawPrimitiveUP(DXPrimitive::LineStrip, 4, outline, sizeof(DXColourVertex));
    // Markers drawn later rely on solid fill.
    dx.SetFillMode(DXFill::Solid);
}

}  // namespace

void DrawScene3DD3D(CDXEngine& dx, const cScene3D& scene) {
    const int technique = dx.Technique();
    dx.SetTechnique(24);
    dx.BeginEffect();
    for (const cGlyphPose& pose : scene.publishedCameras) DrawGlyphD3D(dx, pose);
    if (!scene.poseTrials.empty()) {
        // The trials are translucent, so they must not hide one another through the depth buffer.
        // Without culling their flat diamonds show from both sides. Afterwards fixed values are
        // set, not the ones found on entry.
        dx.SetDepthWrite(false);
        dx.SetCullMode(DXCull::None);
        for (const cPoint3f& p : scene.poseTrials) DrawMarkerD3D(dx, p, 0.022f, {0.6f, 0, 1, 0.5f});
        dx.SetCullMode(DXCull::CounterClockwise);
        dx.SetDepthWrite(true);
    }
    if (!scene.errorPoints.empty()) {
        // The lines are collected and drawn in one call after the markers, as each marker changes
        // the world transform.
        std::vector<DXColourVertex> lines;
        for (const cScene3D::ErrorPoint& e : scene.errorPoints) {
            DrawMarkerD3D(dx, e.first, 0.022f, e.firstColour);
            DrawMarkerD3D(dx, e.second, 0.022f, e.secondColour);
            lines.push_back(Vertex(e.first, e.lineColour));
            lines.push_back(Vertex(e.second, e.lineColour));
        }
        DrawLines(dx, lines);
    }
    if (scene.state <= 2) {
        std::vector<DXColourVertex> lines;
        for (const cScene3D::WandPair& w : scene.wandPoints) {
            const cColour4f blue{0.3f, 0.3f, 1, w.alpha};
            lines.push_back(Vertex(w.first, blue));
            lines.push_back(Vertex(w.second, blue));
        }
        for (const cLine3D& line : scene.trails) {
            lines.push_back(Vertex(line.a, line.colourA));
            lines.push_back(Vertex(line.b, line.colourB));
        }
        // Faded lines write no depth, so they cannot hide the glyphs drawn after them. Depth
        // writing has to be back on before those glyphs.
        dx.SetDepthWrite(false);
        DrawLines(dx, lines);
        dx.SetDepthWrite(true);
        for (const cGlyphPose& pose : scene.liveCameras) DrawGlyphD3D(dx, pose);
    }
    // The effect is ended before the caller's technique, saved on entry, is put back.
    dx.EndEffect();
    dx.RestoreTechnique(technique);
}
