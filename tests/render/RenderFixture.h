#pragma once

// A window with 3D views, the fake application and the engine, for the
// renderer's tests.

#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CDXViewWidget.h"
#include "render/CRenderable.h"
#include "tests/support/render/FakeDXApp.h"
#include "tests/support/render/GLProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

// A renderable that hands pass 0 of each view to a module's 3D drawing, as the
// main window's renderable does for the application modules.
template <class Module>
class ModuleRenderable : public CRenderable {
public:
    explicit ModuleRenderable(Module& module) : mModule(module) {}
    void Render(CDXView* view, int pass) override {
        if (pass == 0) mModule.Render3D(CDXEngine::Instance(), view);
    }

private:
    Module& mModule;
};

// A view with its window.
struct TestView {
    ~TestView() {
        delete widget;  // lets the view free its framebuffer on the widget's context
        view.reset();
    }
    std::unique_ptr<CDXView> view = std::make_unique<CDXView>();
    CDXViewWidget* widget = nullptr;
};

class RenderFixture {
public:
    RenderFixture() { window.resize(440, 230); }
    ~RenderFixture() {
        views.clear();
        engine.reset();
    }

    // Copies the compiled-in effect files into a folder of the test so that a
    // test can add images or replace a file.
    QString CopyResources() {
        for (int id = 201; id <= 213; ++id) {
            const QString source = QStringLiteral(":/rcdata/%1").arg(id);
            if (QFile::exists(source)) QFile::copy(source, folder.filePath(QString::number(id)));
        }
        app.resourceFolder = folder.path();
        return folder.path();
    }

    bool CreateEngine() {
        engine = std::make_unique<CDXEngine>();
        return engine->Create(&window);
    }

    // A view at a place of the window; its context exists once the window is shown.
    CDXView* AddView(int x, int y, int width, int height, bool onDemand) {
        auto entry = std::make_unique<TestView>();
        entry->widget = new CDXViewWidget(entry->view.get(), &window);
        entry->widget->setGeometry(x, y, width, height);
        window.show();
        entry->widget->show();
        // Makes the widget's context (initializeGL) without waiting for the
        // window system to paint it.
        entry->widget->grabFramebuffer();
        const bool made = entry->view->Create(entry->widget, width, height, onDemand);
        EXPECT_TRUE(made);
        views.push_back(std::move(entry));
        return views.back()->view.get();
    }

    // Aims the view from eye at target and fits its camera to the view.
    static void Aim(CDXView& view, const float eye[3], const float target[3], const float up[3]) {
        view.SetLookAt(eye, target, up);
        view.Camera().SetViewportSize(view.Width(), view.Height());
    }

    // One frame of the engine read back from the view, which must leave no
    // OpenGL error; saved as that screenshot unless the name is empty.
    QImage RenderFrame(CDXView& view, const QString& screenshot) {
        engine->OnFrameMove(0);
        engine->Render();
        EXPECT_TRUE(NoGLErrors());
        QImage frame = view.ReadFrame();
        if (!screenshot.isEmpty()) SaveFrame(frame, screenshot);
        return frame;
    }

    QTemporaryDir folder;
    FakeDXApp app;
    QWidget window;
    std::unique_ptr<CDXEngine> engine;
    std::vector<std::unique_ptr<TestView>> views;
};
