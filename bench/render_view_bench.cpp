// One frame of a 3D view the size of the main window's (1920 x 1050) showing
// what it shows at start-up: the floor grid and eight cameras of the
// application core (bodies, numbers, names and sync roles), drawn by their
// renderables (CRGrid, CRCameraSet) through the engine, against a plain OpenGL
// loop drawing the same geometry on the same context into a target of the same
// size: the grid's line list in one draw, and per camera its body lines and
// its three label quads (flat, where the view textures them) in four draws.
// Each frame of the engine runs the renderables' frame move and the render;
// both wait for the frame with glFinish. "ratio" is engine / plain loop,
// "fps" the engine's frames a second.

#include "DrawnPixels.h"
#include "RenderBenchSupport.h"
#include "SideBySide.h"
#include "WorkCheck.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CDXViewWidget.h"
#include "render/CRCameraSet.h"
#include "render/CRGrid.h"
#include "render/GL.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kCameras = 8;
constexpr int kWidth = 1920;
constexpr int kHeight = 1050;

class BenchApp : public CDXApp {};

// One camera's geometry in its own frame as the plain loop draws it: the
// body's eight lines, then the number, name and sync quads (four vertices
// each, as triangle fans).
void AppendCamera(const CRCamera& camera, std::vector<float>& vertices) {
    auto add = [&](float x, float y, float z) { vertices.insert(vertices.end(), {x, y, z}); };
    for (int k = 1; k <= 4; ++k) {
        add(camera.Body[0].x, camera.Body[0].y, camera.Body[0].z);
        add(camera.Body[k].x, camera.Body[k].y, camera.Body[k].z);
        add(camera.Body[k].x, camera.Body[k].y, camera.Body[k].z);
        const int next = k % 4 + 1;
        add(camera.Body[next].x, camera.Body[next].y, camera.Body[next].z);
    }
    for (const DXMeshVertex* quad : {camera.NumberQuad, camera.NameQuad, camera.SyncQuad})
        for (int v = 0; v < 4; ++v) add(quad[v].x, quad[v].y, quad[v].z);
}
constexpr int kCameraVertices = 16 + 3 * 4;

void BM_StartupViewVersusPlainLoop(benchmark::State& state) {
    // The core's settings and documents go to a folder of the run's own.
    const QTemporaryDir home;
    if (!TarvexBench::StartCoreRenderBenchmark(state, "bench_render_view", home)) return;

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core(cAppCore::Instance());
    for (int i = 0; i < kCameras; ++i)
        TarvexBench::PoseOnRing(core->AddCameraDevice(new TarvexBench::RingCamera(3000 + i), true), i, kCameras,
                                4.0f, 2.5f);

    BenchApp app;
    QWidget window;
    window.resize(kWidth, kHeight);
    auto engine = std::make_unique<CDXEngine>();
    if (!engine->Create(&window)) {
        state.SkipWithError(engine->LastError().toStdString().c_str());
        return;
    }
    auto* grid = new CRGrid;
    auto* cameraSet = new CRCameraSet;
    if (!grid->Create()) {
        state.SkipWithError("the grid could not be made");
        return;
    }
    for (CRenderable* r : std::initializer_list<CRenderable*>{grid, cameraSet}) {
        engine->AddRenderable(r, true);
        r->OnResetDevice(engine->Device());
    }
    auto view = std::make_unique<CDXView>();
    auto* widget = new CDXViewWidget(view.get(), &window);
    widget->setGeometry(0, 0, kWidth, kHeight);
    window.show();
    widget->grabFramebuffer();
    view->Create(widget, kWidth, kHeight, false);
    const float eye[3] = {0, 3.5f, -6.5f}, target[3] = {0, 1, 0}, up[3] = {0, 1, 0};
    view->SetLookAt(eye, target, up);
    view->Camera().SetViewportSize(kWidth, kHeight);

    auto engineFrame = [&] {
        core->LockDeviceList();
        engine->OnFrameMove(0);
        engine->Render();
        core->UnlockDeviceList();
        widget->makeCurrent();
        glFinish();
    };
    // The first frame makes the cameras' entries and the grid's lines.
    engineFrame();

    // The reference's geometry, read from the renderables.
    std::vector<float> gridLines;
    for (const DXColourVertex& v : grid->Lines()) gridLines.insert(gridLines.end(), {v.x, v.y, v.z});
    std::vector<float> cameraVertices;
    std::vector<const CRCamera*> shown;
    for (int i = 0; i < cameraSet->GetSize(); ++i) {
        const CRCamera* camera = cameraSet->GetAt(i);
        if (camera == nullptr || !camera->Visible) continue;
        AppendCamera(*camera, cameraVertices);
        shown.push_back(camera);
    }
    float background[4], gridColour[4];
    app.BackgroundColor(background);
    app.GridColor(gridColour);

    widget->makeCurrent();
    auto programHolder = std::make_unique<TarvexBench::PlainProgram>();
    auto targetHolder = std::make_unique<TarvexBench::PlainTarget>(kWidth, kHeight);
    const TarvexBench::PlainProgram& program = *programHolder;
    const TarvexBench::PlainTarget& plainTarget = *targetHolder;
    GLuint vao = 0, buffers[2] = {};
    glGenVertexArrays(1, &vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(gridLines.size() * 4), gridLines.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cameraVertices.size() * 4), cameraVertices.data(), GL_STATIC_DRAW);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* viewProjection = view->Camera().ViewProjection;
    auto plainFrame = [&] {
        widget->makeCurrent();
        plainTarget.Bind();
        glEnable(GL_DEPTH_TEST);
        glClearColor(background[0], background[1], background[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program.program);
        glBindVertexArray(vao);
        glEnableVertexAttribArray(0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUniform4f(program.colour, gridColour[0] * 0.3f, gridColour[1] * 0.3f, gridColour[2] * 0.3f,
                    gridColour[3] * 0.3f);
        program.SetTransform(identity, viewProjection);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glDrawArrays(GL_LINES, 0, GLsizei(gridLines.size() / 3));
        glDisable(GL_BLEND);
        glUniform4f(program.colour, 0.2f, 0.4f, 1.0f, 1.0f);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        for (std::size_t c = 0; c < shown.size(); ++c) {
            const GLint first = GLint(c) * kCameraVertices;
            program.SetTransform(shown[c]->World, viewProjection);
            glDrawArrays(GL_LINES, first, 16);
            for (int q = 0; q < 3; ++q) glDrawArrays(GL_TRIANGLE_FAN, first + 16 + 4 * q, 4);
        }
        glFinish();
    };
    plainFrame();

    TarvexBench::SideBySide timer;
    for (auto _ : state) {
        timer.Measure(engineFrame);
        timer.MeasureReference(plainFrame);
        timer.EndIteration(state);
    }
    timer.Report(state);
    state.counters["fps"] = timer.SubjectSeconds() > 0 ? double(state.iterations()) / timer.SubjectSeconds() : 0.0;

    // Both sides drew the grid and the cameras, and about as many pixels.
    const QImage engineImage = view->ReadFrame();
    const long engineDrawn = TarvexBench::DrawnPixels(engineImage);
    widget->makeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, plainTarget.framebuffer);
    QImage plainImage(kWidth, kHeight, QImage::Format_RGBA8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, plainImage.bits());
    const long plainDrawn = TarvexBench::DrawnPixels(plainImage);
    if (qEnvironmentVariableIsSet("TARVEX_BENCH_SCREENSHOTS")) {
        const QDir folder(qEnvironmentVariable("TARVEX_BENCH_SCREENSHOTS"));
        engineImage.save(folder.filePath("startup-view.png"));
        plainImage.mirrored().save(folder.filePath("startup-view-plain.png"));
    }
    TarvexBench::RequireWork(state, "cameras_drawn", double(shown.size()), kCameras);
    if (TarvexBench::RequireWork(state, "plain_drawn_pixels", double(plainDrawn), 10000))
        TarvexBench::RequireWork(state, "drawn_pixels", double(engineDrawn), 0.5 * double(plainDrawn));
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    targetHolder.reset();
    programHolder.reset();
    delete widget;
    view.reset();
    engine.reset();
    core.reset();
}

BENCHMARK(BM_StartupViewVersusPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
