// One 3D view of 640 x 480 with 500 lit, textured spheres and 2,000 lines:
// a frame drawn through the engine (CDXEngine::Render, technique 1 for the
// spheres, DrawLineList with technique 24 for the lines) against the same
// spheres and lines drawn by a minimal OpenGL loop (one program, one uniform
// and one draw per sphere, the lines in one draw) on the same context. Both
// wait for the frame with glFinish.

#include "DrawnPixels.h"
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

QApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_render_frame";
    static char* argv[] = {name, nullptr};
    // Kept to the process's end: destroyed among the static objects it would
    // destroy Qt's global OpenGL context after Qt's thread data is gone.
    static QApplication* application = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return *application;
}

struct Scene {
    std::vector<std::array<float, 16>> worlds;
    std::vector<float> lines;  // 2 x kLines points, 3 floats each
    Scene() {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> place(-1.0f, 1.0f);
        for (int i = 0; i < kSpheres; ++i)
            worlds.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, place(random), 0.5f + place(random) * 0.6f,
                              place(random), 1});
        for (int i = 0; i < 6 * kLines; ++i) lines.push_back(place(random));
    }
};

class SceneRenderable : public CRenderable {
public:
    SceneRenderable(const Scene* scene, CDXMesh* sphere) : mScene(scene), mSphere(sphere) {}
    void Render(CDXView*, int pass) override {
        if (pass != 0) return;
        CDXEngine* engine = CDXEngine::Instance();
        const float colour[4] = {0.8f, 0.7f, 0.2f, 1.0f};
        DXMaterial material{};
        std::memcpy(material.diffuse, colour, sizeof(colour));
        engine->SetMaterial(material, false);
        engine->SetTechnique(1);
        engine->BeginEffect();
        engine->SetStageTexture(0, ColourTexture);
        for (const auto& world : mScene->worlds) {
            engine->SetWorldTransform(world.data(), true);
            mSphere->DrawSubset(0);
        }
        engine->SetStageTexture(0, nullptr);
        engine->EndEffect();
        engine->SetTechnique(24);
        engine->BeginEffect();
        DrawLineList(reinterpret_cast<const float(*)[3]>(mScene->lines.data()), 2 * kLines, nullptr, colour, false);
        engine->EndEffect();
    }

private:
    const Scene* mScene;
    CDXMesh* mSphere;
};

class BenchApp : public CDXApp {};

// The plain loop's program: world-view-projection, a flat colour.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 transform;
void main() { gl_Position = transform * vec4(position, 1.0); }
)";
const char* kFragment = R"(#version 330 core
uniform vec4 colour;
out vec4 result;
void main() { result = colour; }
)";

GLuint Program() {
    auto stage = [](GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, stage(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, stage(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(program);
    return program;
}

void BM_FrameEngineVersusPlainLoop(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: run under xvfb-run -a");
        return;
    }
    Application();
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
    widget->grabFramebuffer();
    view->Create(widget, 640, 480, false);

    // The reference: the same geometry in buffers of its own on the view's context.
    widget->makeCurrent();
    const GLuint program = Program();
    const GLint transform = glGetUniformLocation(program, "transform");
    const GLint colour = glGetUniformLocation(program, "colour");
    GLuint vao = 0, buffers[3] = {};
    glGenVertexArrays(1, &vao);
    glGenBuffers(3, buffers);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sphere->Vertices().size(), sphere->Vertices().data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sphere->Indices().size() * 4, sphere->Indices().data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, scene.lines.size() * 4, scene.lines.data(), GL_STATIC_DRAW);
    GLuint framebuffer = 0, targets[2] = {};
    glGenRenderbuffers(2, targets);
    glBindRenderbuffer(GL_RENDERBUFFER, targets[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 640, 480);
    glBindRenderbuffer(GL_RENDERBUFFER, targets[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 640, 480);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, targets[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, targets[1]);
    const int sphereIndices = static_cast<int>(sphere->Indices().size());
    const float* viewProjection = view->Camera().ViewProjection;
    auto plainFrame = [&] {
        widget->makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, 640, 480);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vao);
        glUniform4f(colour, 0.8f, 0.7f, 0.2f, 1.0f);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        for (const auto& world : scene.worlds) {
            float m[16];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    for (int k = 0; k < 4; ++k) sum += world[4 * r + k] * viewProjection[4 * k + c];
                    m[4 * r + c] = sum;
                }
            glUniformMatrix4fv(transform, 1, GL_FALSE, m);
            glDrawElements(GL_TRIANGLES, sphereIndices, GL_UNSIGNED_INT, nullptr);
        }
        glUniformMatrix4fv(transform, 1, GL_FALSE, viewProjection);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glDrawArrays(GL_LINES, 0, 2 * kLines);
        glFinish();
    };
    auto engineFrame = [&] {
        engine->Render();
        widget->makeCurrent();
        glFinish();
    };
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
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    const long plainDrawn = TarvexBench::DrawnPixels(640, 480);
    if (TarvexBench::RequireWork(state, "plain_drawn_pixels", double(plainDrawn), 0.1 * 640 * 480))
        TarvexBench::RequireWork(state, "drawn_pixels", double(engineDrawn), 0.8 * double(plainDrawn));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(2, targets);
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    delete widget;
    view.reset();
    engine.reset();
    sphere->Release();
}

BENCHMARK(BM_FrameEngineVersusPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
