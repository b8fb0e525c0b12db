#pragma once

// An offscreen OpenGL compatibility-profile context with a framebuffer of its
// own, a top-left or bottom-left pixel projection, pixel probes and PNG output.

#include <QDir>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include "tests/support/TestPaths.h"

class GLContextFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;

    void SetUp() override {
        // One context for the whole program, as the application shares one
        // among its views: the built-in fonts and the sphere are made once
        // per process in the first context that asks for them.
        static QOpenGLContext* shared = nullptr;
        static QOffscreenSurface* surface = nullptr;
        if (shared == nullptr) {
            QSurfaceFormat format;
            format.setProfile(QSurfaceFormat::CompatibilityProfile);
            format.setDepthBufferSize(24);
            shared = new QOpenGLContext();
            shared->setFormat(format);
            ASSERT_TRUE(shared->create());
            surface = new QOffscreenSurface();
            surface->setFormat(shared->format());
            surface->create();
        }
        mContext = shared;
        mSurface = surface;
        ASSERT_TRUE(mContext->makeCurrent(mSurface));
        ASSERT_NE(mContext->format().profile(), QSurfaceFormat::CoreProfile);
        mFramebuffer = std::make_unique<QOpenGLFramebufferObject>(
            kWidth, kHeight, QOpenGLFramebufferObject::CombinedDepthStencil);
        ASSERT_TRUE(mFramebuffer->bind());
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        PixelProjection(false);
    }

    void TearDown() override {
        if (mContext) mContext->makeCurrent(mSurface);
        mFramebuffer.reset();
        glClearColor(0, 0, 0, 1);
        glColor4f(1, 1, 1, 1);
        if (mContext) mContext->doneCurrent();
    }

    // Pixel coordinates with y up (origin bottom-left) or, with topDown, y down.
    static void PixelProjection(bool topDown) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (topDown)
            glOrtho(0, kWidth, kHeight, 0, -1, 1);
        else
            glOrtho(0, kWidth, 0, kHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // The picture, top row first.
    QImage Picture() {
        glFinish();
        return mFramebuffer->toImage().convertToFormat(QImage::Format_RGB32);
    }

    void Save(const QImage& image, const char* name) {
        const QString folder = TarvexTest::TestOutputDir();
        QDir().mkpath(folder);
        image.save(folder + "/" + name);
    }

    QOpenGLContext* mContext = nullptr;
    QOffscreenSurface* mSurface = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> mFramebuffer;
};
