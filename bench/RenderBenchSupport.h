#pragma once

// What the 3D drawing benchmarks share: the application object, a camera
// device without hardware posed on a ring around the volume, and the plain
// OpenGL loop's side (a flat-colour program and an offscreen target).

#include "SideBySide.h"
#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "render/GL.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <cmath>
#include <cstring>
#include <vector>

namespace TarvexBench {

// The benchmark's application, made at the first call. Kept to the process's
// end: destroyed among the static objects it would destroy Qt's global OpenGL
// context after Qt's thread data is gone.
inline QApplication& RenderApplication(const char* name) {
    static int argc = 1;
    static std::vector<char> program(name, name + std::strlen(name) + 1);
    static char* argv[] = {program.data(), nullptr};
    static QApplication* application = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return *application;
}

// The start of a benchmark that runs the application core: false (the
// benchmark skipped) without an X display; else the core's settings and
// documents go to `home`, no network adapter is used, and the application
// is made.
inline bool StartCoreRenderBenchmark(benchmark::State& state, const char* name, const QTemporaryDir& home) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display: run under xvfb-run -a");
        return false;
    }
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        ::setenv(variable, home.path().toLocal8Bit().constData(), 1);
    ::setenv("TARVEX_NETWORK_ADAPTERS", "none", 1);
    RenderApplication(name);
    KeepFreedMemory();
    return true;
}

// A camera device without hardware: 1280 x 1024, named.
class RingCamera : public CameraLibrary::Camera {
public:
    explicit RingCamera(int serial) {
        mSerial = serial;
        mRevision = 13;
        SetModelName();
        SetInitialized();
    }
    void SetModelName() override {
        mImageWidth = 1280;
        mImageHeight = 1024;
        Set(0, 0, 1279, 1023);
        mImagerWindow.Set(0, 0, 1279, 1023);
    }
    const std::vector<unsigned char>& BuiltInFPGAImage() override { return mImage; }
    bool IsEthernet() override { return true; }
    bool IsUSB() override { return false; }

private:
    std::vector<unsigned char> mImage{1, 2, 3};
};

// A camera's place and axes in the world (z towards the volume's centre).
struct RingPose {
    float position[3], x[3], y[3], z[3];
};

// Camera `index` of `count` on a ring of `radius` at `height`, looking at the
// point 1 m above the ring's centre; names it "Camera <index + 1>", gives it
// sync index index + 1 and a calibration of that pose.
inline RingPose PoseOnRing(TrackerCamera* camera, int index, int count, float radius, float height) {
    RingPose pose;
    const std::string name = "Camera " + std::to_string(index + 1);
    camera->Device()->SetName(name.c_str());
    camera->SetSyncIndex(index + 1);
    const float angle = 2.0f * 3.14159265f * float(index) / float(count);
    const float position[3] = {radius * std::cos(angle), height, radius * std::sin(angle)};
    std::memcpy(pose.position, position, sizeof(position));
    float* z = pose.z;
    z[0] = -position[0], z[1] = 1.0f - position[1], z[2] = -position[2];
    const float n = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (int a = 0; a < 3; ++a) z[a] /= n;
    float* x = pose.x;  // up x z
    x[0] = z[2], x[1] = 0, x[2] = -z[0];
    const float nx = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= nx, x[2] /= nx;
    float* y = pose.y;
    y[0] = z[1] * x[2] - z[2] * x[1], y[1] = z[2] * x[0] - z[0] * x[2], y[2] = z[0] * x[1] - z[1] * x[0];
    // Columns -x, y, -z of the camera's axes.
    CameraCalibration c = camera->Calibration();
    std::memcpy(c.position, position, sizeof(position));
    for (int r = 0; r < 3; ++r) {
        c.orientation[3 * r + 0] = -x[r];
        c.orientation[3 * r + 1] = y[r];
        c.orientation[3 * r + 2] = -z[r];
    }
    c.fx = 1100, c.fy = 1080, c.cx = 640, c.cy = 512;
    camera->SetCalibration(c);
    return pose;
}

// The plain loop's program: a transform (row vectors times the matrix, as the
// engine's) and a flat colour, position at attribute 0.
struct PlainProgram {
    GLuint program = 0;
    GLint transform = -1, colour = -1;

    PlainProgram() {
        static const char* vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 transform;
void main() { gl_Position = transform * vec4(position, 1.0); }
)";
        static const char* fragment = R"(#version 330 core
uniform vec4 colour;
out vec4 result;
void main() { result = colour; }
)";
        auto stage = [](GLenum type, const char* text) {
            GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            return shader;
        };
        program = glCreateProgram();
        glAttachShader(program, stage(GL_VERTEX_SHADER, vertex));
        glAttachShader(program, stage(GL_FRAGMENT_SHADER, fragment));
        glLinkProgram(program);
        transform = glGetUniformLocation(program, "transform");
        colour = glGetUniformLocation(program, "colour");
    }
    ~PlainProgram() { glDeleteProgram(program); }
    PlainProgram(const PlainProgram&) = delete;
    PlainProgram& operator=(const PlainProgram&) = delete;

    // world x viewProjection (row-major, as the engine keeps them) into the
    // transform uniform.
    void SetTransform(const float world[16], const float viewProjection[16]) const {
        float m[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int k = 0; k < 4; ++k) sum += world[4 * r + k] * viewProjection[4 * k + c];
                m[4 * r + c] = sum;
            }
        glUniformMatrix4fv(transform, 1, GL_FALSE, m);
    }
};

// An offscreen colour and depth target of the plain loop on the current
// context, bound by Bind.
struct PlainTarget {
    GLuint framebuffer = 0, targets[2] = {};
    int width, height;

    PlainTarget(int w, int h) : width(w), height(h) {
        glGenRenderbuffers(2, targets);
        glBindRenderbuffer(GL_RENDERBUFFER, targets[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, targets[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, targets[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, targets[1]);
    }
    ~PlainTarget() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(2, targets);
    }
    PlainTarget(const PlainTarget&) = delete;
    PlainTarget& operator=(const PlainTarget&) = delete;

    void Bind() const {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
    }
};

}  // namespace TarvexBench
