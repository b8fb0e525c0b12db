// The skeleton page's preview drawn by the renderer's engine: the template's
// spheres at their projected places, the red circles of a failed creation,
// the status icon once the counts agree, the camera's limits and home view,
// and the figure. Probes sit at pixels computed from the preview's camera.

#include "ui/dialogs/cSkeletonDialog.h"

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CRLogo.h"
#include "render/CRStaticModel.h"
#include "tests/support/LiveMarkers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/render/FakeDXApp.h"
#include "tests/support/render/GLProbe.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "tools/synthetic_scene/Subject.h"
#include "ui/view/CDXViewWnd.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The main window's part: its drawing hooks ask the page first.
class PreviewApp : public FakeDXApp {
public:
    void Render(CDXEngine* engine, CDXView* view) override {
        if (!page || !page->RenderPreview(view)) FakeDXApp::Render(engine, view);
    }
    void RenderOverlay(CDXEngine* engine, CDXView* view) override {
        if (!page || !page->DrawPreviewMarkerHighlights(view)) FakeDXApp::RenderOverlay(engine, view);
    }
    void DrawViewText(CDXEngine* engine, CDXView* view) override {
        if (page) page->DrawPreviewOverlay(engine, view);
    }
    cSkeletonDialog* page = nullptr;
};

constexpr Rgba kBackground{40, 40, 40, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kIconGreen{0, 255, 0, 255};

class PreviewTest : public ::testing::Test {
protected:
    // realResources: the renderer's own resources (with the figure);
    // otherwise the effects and a solid green 17 x 21 icon only, so that the
    // spheres and circles stand on the plain background.
    void Build(bool realResources) {
        if (!realResources) {
            for (int id = 201; id <= 213; ++id) {
                const QString source = QStringLiteral(":/rcdata/%1").arg(id);
                if (QFile::exists(source)) QFile::copy(source, folder.filePath(QString::number(id)));
            }
            QImage icon(17, 21, QImage::Format_ARGB32);
            icon.fill(QColor(0, 255, 0));
            ASSERT_TRUE(icon.save(folder.filePath(QStringLiteral("269")), "PNG"));
            app.resourceFolder = folder.path();
        }
        // Wide enough for the arms, tall enough that the feet stand clear of
        // the counts' texts.
        host.resize(660, 1000);
        host.show();
        engine = std::make_unique<CDXEngine>();
        ASSERT_TRUE(engine->Create(&host)) << engine->LastError().toStdString();
        page = std::make_unique<cSkeletonDialog>(core, asker, &host);
        app.page = page.get();
        page->SetPreviewBackground(0x282828);
        page->resize(640, 1000);
        page->show();
        ASSERT_NE(page->PreviewWindow(), nullptr);
        page->OnPaintSetup();
        ASSERT_TRUE(page->PreviewInitialised());
        ASSERT_TRUE(page->PreviewWindow()->IsBound());
    }
    ~PreviewTest() override {
        app.page = nullptr;
        page.reset();
        engine.reset();
    }

    void Choose(const QString& text) {
        QComboBox& chooser = page->Chooser();
        const int index = chooser.findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        chooser.setCurrentIndex(index);
        emit chooser.activated(index);
    }
    QImage Frame(const QString& name) {
        engine->OnFrameMove(0);
        engine->Render();
        EXPECT_TRUE(NoGLErrors());
        QImage frame = page->PreviewWindow()->ReadFrame();
        SaveFrame(frame, QStringLiteral("skeleton-preview-") + name);
        return frame;
    }
    // The pixel of a template marker.
    QPoint Pixel(const float position[3]) {
        float p[2];
        EXPECT_TRUE(page->PreviewWindow()->Camera().WorldToScreen(p, position));
        return QPoint(static_cast<int>(std::floor(p[0])), static_cast<int>(std::floor(p[1])));
    }
    // Inside the frame, two pixels clear of its edges.
    bool InFrame(QPoint p) const {
        return QRect(2, 2, page->PreviewWindow()->Width() - 4, page->PreviewWindow()->Height() - 4).contains(p);
    }
    static bool IsBackground(const QImage& frame, QPoint p) { return ColourNear(frame, p.x(), p.y(), kBackground, 6); }
    // A live frame of markers.
    void ShowLiveMarkers(const std::vector<MoCapCore::Vector3<float>>& points) {
        TarvexTest::ShowLiveMarkers(*core.ActiveMarkerList(), points);
    }

    PaneTest::UserFolders folders;
    CameraLibrary::CameraManager noBuses{{}};
    cAppCore core;
    PaneTest::ScriptedAsker asker;
    QTemporaryDir folder;
    PreviewApp app;
    QWidget host;
    std::unique_ptr<CDXEngine> engine;
    std::unique_ptr<cSkeletonDialog> page;
};

TEST_F(PreviewTest, EachTemplatesSpheresStandAtTheirProjectedPlaces) {
    Build(false);
    const QImage empty = Frame(QStringLiteral("none"));
    for (const SkeletonTemplates::TemplateMarker& m : SkeletonTemplates::PosedTemplateMarkers(-37))
        if (InFrame(Pixel(m.position))) { EXPECT_TRUE(IsBackground(empty, Pixel(m.position))); }

    struct Case {
        QString entry;
        int code;
    };
    const Case cases[] = {{QStringLiteral("    Baseline (36)"), 36},
                          {QStringLiteral("    Baseline (37)"), -37},
                          {QStringLiteral("    Baseline + Hinged Toe (41)"), -41}};
    for (const Case& c : cases) {
        Choose(c.entry);
        const std::vector<SkeletonTemplates::TemplateMarker> markers = SkeletonTemplates::PosedTemplateMarkers(c.code);
        ASSERT_EQ(page->NeededCount(), static_cast<int>(markers.size()));
        const QImage frame = Frame(QString::number(c.code));
        int probed = 0;
        for (const SkeletonTemplates::TemplateMarker& m : markers) {
            const QPoint p = Pixel(m.position);
            // The home view leaves the hand of the outstretched arm nearer
            // the eye outside the frame.
            if (!InFrame(p)) {
                EXPECT_TRUE(m.boneType == SkeletonTemplates::kLHand || m.boneType == SkeletonTemplates::kRHand)
                    << c.code << " bone " << m.boneType;
                continue;
            }
            ++probed;
            const Rgba colour = PixelAt(frame, p.x(), p.y());
            // Lit white: well above the background, grey (no tint).
            EXPECT_GT(colour.r, 110) << c.code << " at " << p.x() << "," << p.y();
            EXPECT_NEAR(colour.r, colour.g, 4) << c.code;
            EXPECT_NEAR(colour.g, colour.b, 4) << c.code;
        }
        EXPECT_GE(probed, static_cast<int>(markers.size()) - 3) << c.code;
    }
    // The legacy hip of 36 is not the shared hip of 37: with 36 chosen, the
    // four shared hip places stay empty and the front chest marker is absent.
    Choose(QStringLiteral("    Baseline (36)"));
    const QImage legacy = Frame(QStringLiteral("36-again"));
    const std::vector<SkeletonTemplates::TemplateMarker> shared = SkeletonTemplates::PosedTemplateMarkers(-37);
    for (int slot : {0, 1, 2, 3, 26}) {
        ASSERT_TRUE(InFrame(Pixel(shared[static_cast<std::size_t>(slot)].position))) << slot;
        EXPECT_TRUE(IsBackground(legacy, Pixel(shared[static_cast<std::size_t>(slot)].position))) << slot;
    }
}

TEST_F(PreviewTest, AFailedCreationCirclesTheFailingBonesMarkersInRedUntilTheNextChoice) {
    Build(false);
    // Feet that cannot be found: each foot marker of the subject a metre
    // ahead of its place (the template keeps its count).
    Choose(QStringLiteral("    Baseline + Hinged Toe (41)"));
    std::vector<MoCapCore::Vector3<float>> points;
    for (const SyntheticScene::SubjectMarker& m : SyntheticScene::Subject(-41).Markers()) {
        const bool foot = m.bone == SkeletonTemplates::kLFoot || m.bone == SkeletonTemplates::kRFoot ||
                          m.bone == SkeletonTemplates::kLToe || m.bone == SkeletonTemplates::kRToe;
        points.emplace_back(float(m.position.x()), float(m.position.y()),
                            float(m.position.z()) + (foot ? 1.0f : 0.0f));
    }
    ShowLiveMarkers(points);
    page->OnCreateSkeleton();
    ASSERT_EQ(asker.asked.size(), 1u);
    ASSERT_EQ(page->FailureCode(), -15) << asker.asked.back().content.toStdString();
    EXPECT_EQ(asker.asked.back().content, QStringLiteral("Unable to find foot markers"));
    EXPECT_EQ(page->CircledSlots().size(), 8u);  // four per foot with the toes

    const QImage frame = Frame(QStringLiteral("circles"));
    const std::vector<int> circled = page->CircledSlots();
    for (int slot = 0; slot < page->NeededCount(); ++slot) {
        const QPoint p = Pixel(page->TemplateTable()[static_cast<std::size_t>(slot)].position);
        const bool expected = std::find(circled.begin(), circled.end(), slot) != circled.end();
        if (!InFrame(p)) {
            EXPECT_FALSE(expected) << "slot " << slot;
            continue;
        }
        const bool red = ColourNear(frame, p.x(), p.y(), kRed, 8);
        const int bone = page->TemplateTable()[static_cast<std::size_t>(slot)].boneType;
        if (expected) { EXPECT_TRUE(red) << "slot " << slot; }
        // Hips, chest, head and arms stand well away from the feet.
        if (bone <= SkeletonTemplates::kRHand) { EXPECT_FALSE(red) << "slot " << slot; }
    }
    // Another choice removes the circles.
    Choose(QStringLiteral("    Baseline (37)"));
    EXPECT_EQ(page->FailureCode(), 0);
    EXPECT_TRUE(page->CircledSlots().empty());
    const QImage after = Frame(QStringLiteral("circles-gone"));
    for (int slot : circled) {
        const QPoint p = Pixel(SkeletonTemplates::PosedTemplateMarkers(-41)[static_cast<std::size_t>(slot)].position);
        EXPECT_FALSE(ColourNear(after, p.x(), p.y(), kRed, 8)) << slot;
    }
}

TEST_F(PreviewTest, TheStatusIconShowsOnlyWhileTheCountsAgree) {
    Build(false);
    const int w = page->PreviewWindow()->Width(), h = page->PreviewWindow()->Height();
    float x = 0, y = 0;
    cSkeletonDialog::StatusIconPosition(w, h, &x, &y);
    const QPoint inside(static_cast<int>(x) + 8, static_cast<int>(y) + 10);
    const auto iconShown = [&](const QString& name) {
        const QImage frame = Frame(name);
        return ColourNear(frame, inside.x(), inside.y(), kIconGreen, 8);
    };
    EXPECT_FALSE(iconShown(QStringLiteral("icon-no-template")));  // 0 = 0, but no template

    Choose(QStringLiteral("    Baseline (36)"));
    const std::vector<MoCapCore::Vector3<float>> points =
        TarvexTest::SubjectMarkerPositions(SyntheticScene::Subject(36));
    ShowLiveMarkers(std::vector<MoCapCore::Vector3<float>>(points.begin(), points.begin() + 30));
    page->OnMarkerCountTimer();
    EXPECT_EQ(page->DetectedCount(), 30);
    EXPECT_FALSE(iconShown(QStringLiteral("icon-30")));
    ShowLiveMarkers(points);
    page->OnMarkerCountTimer();
    EXPECT_EQ(page->DetectedCount(), 36);
    EXPECT_TRUE(iconShown(QStringLiteral("icon-36")));

    // The counts' texts: grey numbers over their captions at both sides.
    const std::vector<cSkeletonDialog::PreviewText> texts = page->PreviewTexts(w, h);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, QStringLiteral("36"));
    EXPECT_EQ(texts[1].text, QStringLiteral("Markers Detected"));
    EXPECT_EQ(texts[2].text, QStringLiteral("36"));
    EXPECT_EQ(texts[3].text, QStringLiteral("Markers Needed"));
    EXPECT_EQ(texts[0].rect, QRect(QPoint(10, 0), QPoint(w - 10, h - 20)));
    EXPECT_EQ(texts[1].rect.bottom(), h);
    EXPECT_EQ(texts[0].font, 3);  // 42 pixels
    EXPECT_EQ(texts[1].font, 0);  // 16 pixels
}

TEST_F(PreviewTest, TheCameraStaysBetweenOneAndThreeMetresAndEscapeGoesHome) {
    Build(false);
    CDXViewWnd& view = *page->PreviewWindow();
    const C3DView& camera = view.Camera();
    const auto distance = [&] {
        return std::sqrt(std::pow(camera.Eye[0] - camera.Target[0], 2.0f) +
                         std::pow(camera.Eye[1] - camera.Target[1], 2.0f) +
                         std::pow(camera.Eye[2] - camera.Target[2], 2.0f));
    };
    EXPECT_NEAR(camera.Eye[2], -2.4f, 1e-5f);
    EXPECT_NEAR(camera.Target[1], 0.9f, 1e-5f);
    const QPointF centre(view.width() / 2.0, view.height() / 2.0);
    const auto wheel = [&](int delta) {
        QWheelEvent event(centre, view.mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &event);
    };
    for (int i = 0; i < 40; ++i) wheel(120);
    EXPECT_GE(distance(), 0.9f);
    EXPECT_LE(distance(), 1.2f);
    for (int i = 0; i < 80; ++i) wheel(-120);
    EXPECT_LE(distance(), 3.3f);
    EXPECT_GE(distance(), 2.8f);
    EXPECT_TRUE(camera.Constrained);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(camera.BoxMin[k], k == 1 ? 0.5f : -0.5f);
        EXPECT_FLOAT_EQ(camera.BoxMax[k], k == 1 ? 1.5f : 0.5f);
    }

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &escape);
    EXPECT_NEAR(distance(), std::sqrt(1.0f + 0.01f + 2.4f * 2.4f), 1e-4f);
    EXPECT_NEAR(camera.Eye[0], 1.0f, 1e-5f);
    EXPECT_FALSE(view.ContextMenuEnabled);
    EXPECT_FALSE(view.DeleteKeyEnabled);
    // Escape on the page never closes it.
    page->OnCancel();
    EXPECT_TRUE(page->isVisible());
}

TEST_F(PreviewTest, TheFigureStandsAtTheTargetAndOnlyThePreviewDrawsIt) {
    Build(true);
    ASSERT_NE(page->FigureModel(), nullptr);
    ASSERT_NE(page->FigureModel()->Mesh, nullptr);
    ASSERT_NE(page->StatusIcon(), nullptr);
    Choose(QStringLiteral("    Baseline + Hinged Toe (41)"));
    const QImage frame = Frame(QStringLiteral("figure"));
    // The chest (between the hip and the head markers) is covered by the
    // figure.
    const std::vector<SkeletonTemplates::TemplateMarker> markers = SkeletonTemplates::PosedTemplateMarkers(-41);
    const float chest[3] = {0.0f, 1.3f, 0.0f};
    EXPECT_FALSE(IsBackground(frame, Pixel(chest)));
    EXPECT_TRUE(IsBackground(frame, QPoint(5, 5)));
    // Other views are left to the window.
    CDXView other;
    EXPECT_FALSE(page->RenderPreview(&other));
    EXPECT_FALSE(page->DrawPreviewMarkerHighlights(&other));
    EXPECT_FALSE(page->DrawPreviewOverlay(engine.get(), &other));
    EXPECT_TRUE(page->PreviewShowsScene());
    page->resize(page->width(), page->height());
    SaveScreenshot(&host, QStringLiteral("skeleton-page-with-preview"));
}

}  // namespace
