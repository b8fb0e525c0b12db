// One 3D view of 640 x 480 with 500 lit, textured spheres and 2,000 lines:
// a frame drawn through the engine (CDXEngine::Render, technique 1 for the
// spheres, DrawLineList with technique 24 for the lines) against the same
// spheres and lines drawn by a minimal OpenGL loop (one program, one uniform
// and one draw per sphere, the lines in one draw) on the same context. Both
// wait for the frame with glFinish.

#include "DrawnPixels.h"
#include "RenderBenchSupport.h"
#include "SideBySide.h"
#include "WorkCheck.h"
#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/CDXMesh.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "render/CDXViewWidget.h"
#include "render/CRenderable.h"
#include "render/GL.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSpheres = 500;
constexpr int kLines = 2000;

// The fixed seed gives the same spheres and lines in every run, and both sides read them from this
// one object.
struct Scene {
    std::vector<std::array<float, 16>> worlds;
    std::vector<float> lines;  // 2 x kLines points, 3 floats each
    Scene() {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> place(-1.0f, 1.0f);
        // The last row of each matrix holds the position. x and z fall in -1 to 1, and y in -0.1
        // to 1.1 (0.5 - 0.6 to 0.5 + 0.6).
        for (int i = 0; i < kSpheres; ++i)
            worlds.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, place(random), 0.5f + place(random) * 0.6f,
                              place(random), 1});
        // Two ends of three coordinates make 6 floats a line, 12,000 in all. They are drawn from
        // the generator after the spheres, so changing kSpheres also moves the lines.
        for (int i = 0; i < 6 * kLines; ++i) lines.push_back(place(random));
    }
};

// Borrows the scene and the mesh without owning them, so both must outlive the last frame.
class SceneRenderable : public CRenderable {
public:
    SceneRenderable(const Scene* scene, CDXMesh* sphere) : mScene(scene), mSphere(sphere) {}
    void Render(CDXView*, int pass) override {
        // Everything is drawn in pass 0; drawing in the other passes too would repeat the scene
        // within a frame.
        if (pass != 0) return;
        CDXEngine* engine = CDXEngine::Instance();
        // The plain loop sets these same four values, so both sides draw in one base colour.
        const float colour[4] = {0.8f, 0.7f, 0.2f, 1.0f};
        DXMaterial material{};
        std::memcpy(material.diffuse, colour, sizeof(colour));
        engine->SetMaterial(material, false);
        engine->SetTechnique(1);
        engine->BeginEffect();
        engine->SetStageTexture(0, ColourTexture);
        // One transform and one draw per sphere, as in the plain loop; batching them here would
        // make the comparison uneven.
        for (const auto& world : mScene->worlds) {
            engine->SetWorldTransform(world.data(), true);
            mSphere->DrawSubset(0);
        }
        // Takes the spheres' texture off the stage before the lines are drawn with their own
        // technique.
        engine->SetStageTexture(0, nullptr);
        engine->EndEffect();
        engine->SetTechnique(24);
        engine->BeginEffect();
        // The flat float array is read as 4,000 points of three floats, so its length must stay 6
        // x kLines.
        DrawLineList(reinterpret_cast<const float(*)[3]>(mScene->lines.data()), 2 * kLines, nullptr, colour, false);
        engine->EndEffect();
    }

private:
    const Scene* mScene;
    CDXMesh* mSphere;
};

class BenchApp : public CDXApp {};

void BM_FrameEngineVersusPlainLoop(benchmark::State& state) {
    // Checked before the application is made, so a run without a display ends as a reported error
    // of this benchmark.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: run under xvfb-run -a");
        return;
    }
    TarvexBench::RenderApplication("bench_render_frame");
    TarvexBench::KeepFreedMemory();
    Scene scene;
    BenchApp app;
    QWidget window;
    window.resize(640, 480);
    auto engine = std::make_unique<CDXEngine>();
    if (!engine->Create(&window)) {
        state.SkipWithError(engine->LastError().toStdString().c_str());
        return;
    }
    CDXMesh* sphere = CDXMesh::CreateSphere(0.03f, 16, 12);
    auto* renderable = new SceneRenderable(&scene, sphere);
    engine->AddRenderable(renderable, true);
    renderable->OnResetDevice(engine->Device());
    auto view = std::make_unique<CDXView>();
    auto* widget = new CDXViewWidget(view.get(), &window);
    widget->setGeometry(0, 0, 640, 480);
    window.show();
    // No event loop runs here, so grabbing the framebuffer is what makes the widget set up its
    // context and paint before the view is created on it.
    widget->grabFramebuffer();
    view->Create(widget, 640, 480, false);

    // The reference: the same geometry in buffers of its own on the view's context.
    widget->makeCurrent();
    auto program = std::make_unique<TarvexBench::PlainProgram>();
    GLuint vao = 0, buffers[3] = {};
    glGenVertexArrays(1, &vao);
    glGenBuffers(3, buffers);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // The vertices' size is passed as a byte count, while the index count is multiplied by the 4
    // bytes of an index.
    glBufferData(GL_ARRAY_BUFFER, sphere->Vertices().size(), sphere->Vertices().data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sphere->Indices().size() * 4, sphere->Indices().data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, scene.lines.size() * 4, scene.lines.data(), GL_STATIC_DRAW);
    auto target = std::make_unique<TarvexBench::PlainTarget>(640, 480);
    const int sphereIndices = static_cast<int>(sphere->Indices().size());
    // A pointer and not a copy: each plain frame reads the matrix through it, so the view must
    // stay alive until the last one.
    const float* viewProjection = view->Camera().ViewProjection;
    // Sets all the state it relies on in every call, because the engine draws on the same context
    // in between and leaves its own state behind.
    auto plainFrame = [&] {
        widget->makeCurrent();
        target->Bind();
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program->program);
        glBindVertexArray(vao);
        glUniform4f(program->colour, 0.8f, 0.7f, 0.2f, 1.0f);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glEnableVertexAttribArray(0);
        // A mesh vertex takes 32 bytes, of which the first three floats are read as the position.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        for (const auto& world : scene.worlds) {
            program->SetTransform(world.data(), viewProjection);
            glDrawElements(GL_TRIANGLES, sphereIndices, GL_UNSIGNED_INT, nullptr);
        }
        // The line points are already in world space, so the view-projection matrix alone is their
        // transform.
        glUniformMatrix4fv(program->transform, 1, GL_FALSE, viewProjection);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
        // Attribute 0 now reads packed 12-byte points. The call records the buffer bound at that
        // moment, so the bind must come first.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glDrawArrays(GL_LINES, 0, 2 * kLines);
        glFinish();
    };
    auto engineFrame = [&] {
        engine->Render();
        // glFinish waits for the current context only, so the widget's is made current again after
        // the engine's render.
        widget->makeCurrent();
        glFinish();
    };
    // One untimed frame of each side keeps first-use costs out of the measurements.
    engineFrame();
    plainFrame();
    TarvexBench::SideBySide timer;
    for (auto _ : state) {
        timer.Measure(engineFrame);
        timer.MeasureReference(plainFrame);
        timer.EndIteration(state);
    }
    timer.Report(state);
    // Both sides must have drawn the scene, and about as much of it: the
    // spheres and lines cover the same pixels give or take the shading.
    const QImage engineImage = view->ReadFrame();
    const long engineDrawn = TarvexBench::DrawnPixels(engineImage);
    if (qEnvironmentVariableIsSet("TARVEX_BENCH_SCREENSHOTS"))
        engineImage.save(QDir(qEnvironmentVariable("TARVEX_BENCH_SCREENSHOTS")).filePath("render-frame.png"));
    widget->makeCurrent();
    // DrawnPixels with a size reads the framebuffer bound for reading, so the plain target is
    // bound first.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
    const long plainDrawn = TarvexBench::DrawnPixels(640, 480);
    // The plain loop must fill at least 30,720 pixels (a tenth of the view); only then is the
    // engine held to 80% of its count, for example 40,000 against 50,000.
    if (TarvexBench::RequireWork(state, "plain_drawn_pixels", double(plainDrawn), 0.1 * 640 * 480))
        TarvexBench::RequireWork(state, "drawn_pixels", double(engineDrawn), 0.8 * double(plainDrawn));
    // The GL objects go while the widget's context is still current. The widget goes before the
    // view it was given, and the mesh is released after the engine that drew it.
    target.reset();
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vao);
    program.reset();
    delete widget;
    view.reset();
    engine.reset();
    sphere->Release();
}

// Manual time, since each iteration runs both sides and its wall time would mix them.
BENCHMARK(BM_FrameEngineVersusPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
