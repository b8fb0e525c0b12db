// One frame of the live 2D camera grid as the main window draws it: eight
// cameras of 832 x 832 pixels whose latest frames hold 60 objects each, in a
// 1920 x 1080 framebuffer, with the views' default overlays, against a plain
// OpenGL loop drawing the same geometry: each cell's image quad and one small
// quad per object, from client vertex arrays in one call per cell. Both wait
// for the frame with glFinish. The frame rate the grid reaches on this
// renderer is the target's (at least 30 frames a second with eight cameras).
// Beside it, the uploads of the same cameras' grey images to their textures
// against plain texture uploads of the same bytes.

#include "DrawnPixels.h"
#include "SideBySide.h"
#include "WorkCheck.h"
#include "app/cameras/CameraImage.h"
#include "app/cameras/TrackerCamera.h"
#include "app/cameras/cCameraViewGrid.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"

#include <QDir>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kCameras = 8;
constexpr int kObjects = 60;
constexpr int kImageSide = 832;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr float kObjectHalfSide_px = 3.0f;

QGuiApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_live_drawing";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    return *application;
}

// The plain loop's geometry: per cell its image quad, then its objects'
// quads, in window pixels.
struct PlainCell {
    std::vector<float> image;    // 4 corners
    std::vector<float> objects;  // 4 corners each
};

void DrawPlain(const std::vector<PlainCell>& cells) {
    // Fixed-function state, whatever the grid's drawing left behind.
    QOpenGLContext::currentContext()->functions()->glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (GLenum capability : {GL_TEXTURE_2D, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_LIGHTING, GL_CULL_FACE,
                              GL_SCISSOR_TEST, GL_STENCIL_TEST})
        glDisable(capability);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    for (const PlainCell& cell : cells) {
        glColor3f(0.0f, 0.0f, 0.0f);
        glVertexPointer(2, GL_FLOAT, 0, cell.image.data());
        glDrawArrays(GL_QUADS, 0, 4);
        glColor3f(1.0f, 0.2f, 0.2f);
        glVertexPointer(2, GL_FLOAT, 0, cell.objects.data());
        glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(cell.objects.size() / 2));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Runs body(target) with a compatibility-profile context current and a
// kWidth x kHeight framebuffer bound.
template <class Body>
void InOffscreenFramebuffer(benchmark::State& state, Body&& body) {
    Application();
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    context.makeCurrent(&surface);
    {
        QOpenGLFramebufferObject target(kWidth, kHeight, QOpenGLFramebufferObject::CombinedDepthStencil);
        target.bind();
        body(target);
    }
    context.doneCurrent();
}

void LiveCameraGridVersusPlainLoop(benchmark::State& state) {
    InOffscreenFramebuffer(state, [&](QOpenGLFramebufferObject& target) {
        CameraLibrary::CameraManager manager{{}};
        auto core = std::make_unique<cAppCore>();
        std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(20, kImageSide - 20), area(10, 120);
        std::vector<std::vector<std::pair<float, float>>> objects(kCameras);
        for (int c = 0; c < kCameras; ++c) {
            TrackerCamera* camera = core->CreateVirtualCamera(11, 1000 + c);
            camera->SetSyncIndex(c + 1);
            auto frame = std::make_unique<CameraLibrary::Frame>();
            frame->SetFrameType(2);
            frame->SetCorrupt(false);
            frame->SetObjectCount(kObjects);
            for (int i = 0; i < kObjects; ++i) {
                const float x = place(random), y = place(random);
                frame->Object(i)->SetCentroid(x, y, area(random), 256);
                objects[c].emplace_back(x, y);
            }
            frame->AddRef();
            camera->ProcessFrame(frame.get());
            frames.push_back(std::move(frame));
        }
        core->UpdateMaxCameraResolution();
        std::vector<std::int16_t> order(kCameras);
        for (int i = 0; i < kCameras; ++i) order[i] = static_cast<std::int16_t>(i);
        cCameraViewGrid grid;
        const float zoom = core->CameraGridFitScale(grid, kWidth, kHeight);
        const cCameraDragShape drag;
        auto drawGrid = [&] {
            core->DrawCameraViews(grid, kWidth, kHeight, 0, 0, zoom, kWidth / 2, kHeight / 2, false, order.data(), drag);
            glFinish();
        };
        // The first pass lays the grid out and makes the textures.
        drawGrid();
        std::vector<PlainCell> cells(kCameras);
        for (int c = 0; c < kCameras; ++c) {
            double left, top, right, bottom;
            grid.CellRect(c, left, top, right, bottom);
            const float l = float(left), t = float(top), r = float(right), b = float(bottom);
            cells[c].image = {l, t, r, t, r, b, l, b};
            const float sx = (r - l) / kImageSide, sy = (b - t) / kImageSide;
            for (const auto& [x, y] : objects[c]) {
                const float cx = l + x * sx, cy = t + y * sy, h = kObjectHalfSide_px;
                cells[c].objects.insert(cells[c].objects.end(),
                                        {cx - h, cy - h, cx + h, cy - h, cx + h, cy + h, cx - h, cy + h});
            }
        }
        auto drawPlain = [&] {
            DrawPlain(cells);
            glFinish();
        };
        TarvexBench::SideBySide timer;
        for (auto _ : state) {
            timer.Measure(drawGrid);
            timer.MeasureReference(drawPlain);
            timer.EndIteration(state);
        }
        timer.Report(state);
        drawGrid();
        const QImage grid2d = target.toImage();
        if (qEnvironmentVariableIsSet("TARVEX_BENCH_SCREENSHOTS"))
            grid2d.save(QDir(qEnvironmentVariable("TARVEX_BENCH_SCREENSHOTS")).filePath("live-camera-grid.png"));
        DrawPlain(cells);
        glFinish();
        if (qEnvironmentVariableIsSet("TARVEX_BENCH_SCREENSHOTS"))
            target.toImage().save(QDir(qEnvironmentVariable("TARVEX_BENCH_SCREENSHOTS")).filePath("live-camera-grid-plain.png"));
        TarvexBench::RequireWork(state, "drawn_pixels", double(TarvexBench::DrawnPixels(grid2d)), 0.3 * kWidth * kHeight);
        core.reset();
    });
}

// The grey-image grid's uploads: each of the eight cameras' view images
// refreshed from a new frame (outside the timing) and uploaded to its frame
// texture, against a plain loop uploading the same rows of the same bytes into
// a texture of the same size made once. Both wait with glFinish.
void FrameTextureUploadsVersusPlainLoop(benchmark::State& state) {
    InOffscreenFramebuffer(state, [&](QOpenGLFramebufferObject&) {
        CameraLibrary::CameraManager manager{{}};
        auto core = std::make_unique<cAppCore>();
        CameraLibrary::Frame frame;
        frame.SetFrameType(2);
        frame.SetCorrupt(false);
        std::vector<TrackerCamera*> cameras;
        for (int c = 0; c < kCameras; ++c) cameras.push_back(core->CreateVirtualCamera(11, 1000 + c));
        auto refresh = [&] {
            for (TrackerCamera* camera : cameras) {
                frame.AddRef();
                camera->ProcessFrame(&frame);
                camera->UpdateViewBitmap();
            }
        };
        refresh();
        for (TrackerCamera* camera : cameras) camera->FrameTexture();  // makes the textures
        const CameraImage& image = *cameras[0]->ViewImage();
        const int width = image.TextureWidth(), height = image.TextureHeight(), rows = image.Height();
        std::vector<unsigned char> bytes(image.Buffer(), image.Buffer() + image.BufferSize());
        std::vector<GLuint> plain(kCameras);
        glGenTextures(kCameras, plain.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (GLuint name : plain) {
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
        }
        double uploads = 0;
        TarvexBench::SideBySide timer;
        for (auto _ : state) {
            refresh();
            timer.Measure([&] {
                for (TrackerCamera* camera : cameras) {
                    uploads += camera->ViewImage()->Dirty();
                    camera->FrameTexture();
                }
                glFinish();
            });
            timer.MeasureReference([&] {
                for (GLuint name : plain) {
                    glBindTexture(GL_TEXTURE_2D, name);
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, rows, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
                }
                glFinish();
            });
            timer.EndIteration(state);
        }
        timer.Report(state);
        glDeleteTextures(kCameras, plain.data());
        TarvexBench::RequireWork(state, "uploads", uploads, double(kCameras) * double(state.iterations()));
        core.reset();
    });
}

BENCHMARK(LiveCameraGridVersusPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FrameTextureUploadsVersusPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
