// The skeleton page's preview: its view window, camera limits and home view,
// its renderables, and what it draws through the main window's hooks.

#include "ui/dialogs/cSkeletonDialog.h"

#include "render/CDXEngine.h"
#include "render/CDXFont.h"
#include "render/CDXMesh.h"
#include "render/CRLogo.h"
#include "render/CRMarkerSet.h"
#include "render/CRStaticModel.h"
#include "ui/view/CDXViewWnd.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The renderer's resources: the body model, and the icon shown once the
// counts agree.
constexpr unsigned short kFigureModelId = 210;
constexpr int kStatusIconId = 269;
// The body model has no maps: it draws with the lit mesh technique.
constexpr int kFigureTechnique = 1;
constexpr int kColorQuadTechnique = 52;

// The home view that InitPreviewView hands to the camera. Eye minus target is (1, 0.1, -2.4), a
// distance of about 2.6, which lies inside the zoom range of 1 to 3 set there, and the target lies
// inside the box set there. Check both limits again when one of these values changes.
constexpr float kHomeEye[3] = {1.0f, 1.0f, -2.4f};
constexpr float kHomeTarget[3] = {0.0f, 0.9f, 0.0f};
constexpr float kHomeUp[3] = {0.0f, 1.0f, 0.0f};

}  // namespace

// Sets up the window's camera and home view, then builds the renderables. It returns false when
// the window or its placeholder is missing or the view cannot be bound. The result of
// CreatePreviewRenderables is not passed on, so true does not promise that the spheres and the
// icon exist.
bool cSkeletonDialog::InitPreviewView() {
    mPreviewInitialised = true;  // a failed set-up is not tried again
    if (!mPreview || !mPlaceholder) return false;
    mPreview->DeferViewCreation = false;
    // The view's framebuffer lives on the window's context, made here.
    mPreview->grabFramebuffer();
    if (!mPreview->BindView()) return false;
    C3DView& camera = mPreview->Camera();
    camera.MinZoomDistance = 1.0f;
    camera.MaxZoomDistance = 3.0f;
    camera.Constrained = true;  // orbits about the target, no picked pivot
    const float boxMin[3] = {-0.5f, 0.5f, -0.5f}, boxMax[3] = {0.5f, 1.5f, 0.5f};
    std::copy(boxMin, boxMin + 3, camera.BoxMin);
    std::copy(boxMax, boxMax + 3, camera.BoxMax);
    mPreview->ContextMenuEnabled = false;
    mPreview->DeleteKeyEnabled = false;
    std::copy(kHomeEye, kHomeEye + 3, mPreview->HomeEye);
    std::copy(kHomeTarget, kHomeTarget + 3, mPreview->HomeTarget);
    std::copy(kHomeUp, kHomeUp + 3, mPreview->HomeUp);
    mPreview->HomeViewSet = true;
    mPreview->SetLookAt(kHomeEye, kHomeTarget, kHomeUp);
    mPreview->DrawList().RemoveAll();
    CreatePreviewRenderables();
    return true;
}

// Builds figure, spheres and icon anew; the release at the start keeps a repeated call from
// leaking the old ones. It returns false at the first failure of spheres or icon. What was built
// before stays, and the rest is still null from the release, so the drawing code tests each
// pointer by itself.
bool cSkeletonDialog::CreatePreviewRenderables() {
    ReleaseRenderables();
    CDXEngine* engine = CDXEngine::Instance();
    if (engine) engine->MakeDeviceCurrent();

    // A model that does not load leaves the preview without a figure.
    mFigure = new CRStaticModel();
    if (mFigure->LoadFromXResource(kFigureModelId, false)) {
        static constexpr DXMaterial kMaterial = {
            {1, 1, 1, 1}, {0, 0, 0, 1}, {0.03f, 0.03f, 0.025f, 1}, {0, 0, 0, 1}, 0.08f};
        for (CTextureRenderable::MaterialRecord& record : mFigure->Materials) record.material = kMaterial;
        mFigure->ScaleToHeight(kFigureHeight);
        // An identity matrix but for the translation in elements 12 to 14, which is (0, 0, 0.01).
        static constexpr float kMovedAlongZ[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.01f, 1};
        std::copy(kMovedAlongZ, kMovedAlongZ + 16, mFigure->ModelMatrix);
        mFigure->ModelTechnique = kFigureTechnique;
    }

    mSpheres = new CRMarkerSet();
    if (!mSpheres->Create()) {
        delete mSpheres;
        mSpheres = nullptr;
        return false;
    }
    mStatus = new CRStatus();
    if (!mStatus->LoadTextures(kStatusIconId)) {
        delete mStatus;
        mStatus = nullptr;
        return false;
    }
    return true;
}

// The dialog owns the three renderables. The device is made current before they are deleted, and
// just when there is something to delete. Setting the pointers to null makes a second call
// harmless and turns off their drawing.
void cSkeletonDialog::ReleaseRenderables() {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine && (mFigure || mSpheres || mStatus)) engine->MakeDeviceCurrent();
    delete mFigure;
    delete mSpheres;
    delete mStatus;
    mFigure = nullptr;
    mSpheres = nullptr;
    mStatus = nullptr;
}

// Renderables that outlived the device are reset first, then replaced by new ones; those already
// released are null and skipped.
void cSkeletonDialog::OnPreviewDeviceCreated() {
    if (!mPreview) return;
    mPreview->Restore();
    CDXEngine* engine = CDXEngine::Instance();
    for (CRenderable* renderable : {static_cast<CRenderable*>(mFigure), static_cast<CRenderable*>(mSpheres),
                                    static_cast<CRenderable*>(mStatus)})
        if (renderable) renderable->OnResetDevice(engine ? engine->Device() : nullptr);
    mPreview->DrawList().RemoveAll();
    CreatePreviewRenderables();
}

// The renderables are told of the loss but stay allocated, unlike in OnPreviewDeviceDestroyed,
// which deletes them.
void cSkeletonDialog::OnPreviewDeviceLost() {
    if (mPreview) mPreview->ReleaseSwapChain();
    for (CRenderable* renderable : {static_cast<CRenderable*>(mFigure), static_cast<CRenderable*>(mSpheres),
                                    static_cast<CRenderable*>(mStatus)})
        if (renderable) renderable->OnLostDevice();
}

void cSkeletonDialog::OnPreviewDeviceDestroyed() { ReleaseRenderables(); }

// The renderables go before the window. With mPreview null, the methods here that test it do
// nothing from then on.
void cSkeletonDialog::DestroyPreview() {
    ReleaseRenderables();
    delete mPreview;
    mPreview = nullptr;
}

void cSkeletonDialog::SuspendPreview() {
    if (mPreview) mPreview->Suspend();
}

void cSkeletonDialog::ResumePreview() {
    if (!mPreview) return;
    mPreview->Resume();
    RequestPreviewRedraw();
}

// Takes the colour as 0xRRGGBB and ignores higher bits; alpha is set to 1. For example 0x804020
// gives 128, 64 and 32, stored as about 0.502, 0.251 and 0.125.
void cSkeletonDialog::SetPreviewBackground(unsigned rgb) {
    if (!mPreview) return;
    mPreview->OwnBackground = true;
    mPreview->BackgroundColour[0] = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    mPreview->BackgroundColour[1] = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    mPreview->BackgroundColour[2] = static_cast<float>(rgb & 0xFF) / 255.0f;
    mPreview->BackgroundColour[3] = 1.0f;
}

bool cSkeletonDialog::PreviewShowsScene() const {
    return mPreview && mPreview->ViewType() != CDXViewWnd::kCameraPreview;
}

// Marks the view dirty and draws nothing itself, so several requests in a row cost no more than
// one.
void cSkeletonDialog::RequestPreviewRedraw() {
    if (!mPreview) return;
    mPreview->Dirty = true;
}

// Returns false when the view is not this page's preview and nothing was drawn, true when it is,
// even if there was nothing to draw.
bool cSkeletonDialog::RenderPreview(CDXView* view) {
    if (!mPreview || view != static_cast<CDXView*>(mPreview)) return false;
    if (mFigure) mFigure->Render(view, 0);
    if (mSpheres && !mTemplate.empty()) {
        std::vector<std::array<float, 3>> points;
        points.reserve(mTemplate.size());
        for (const SkeletonTemplates::TemplateMarker& marker : mTemplate)
            points.push_back({marker.position[0], marker.position[1], marker.position[2]});
        static constexpr float kWhite[4] = {1, 1, 1, 1};
        // The cast relies on the vector's arrays of three floats lying one after the other without
        // gaps. The points are a local copy, in the order of mTemplate.
        mSpheres->DrawSpheres(reinterpret_cast<const float(*)[3]>(points.data()), static_cast<int>(points.size()),
                              kSphereSize, kWhite);
    }
    return true;
}

// Returns indices into mTemplate, not bone types: the slots whose bone type is among those listed
// for the current failure code. Several slots may share one bone type, and then each is circled.
std::vector<int> cSkeletonDialog::CircledSlots() const {
    const std::vector<int> bones = SkeletonTemplates::FailureBoneTypes(mFailureCode);
    std::vector<int> circled;
    for (int i = 0, n = static_cast<int>(mTemplate.size()); i < n; ++i)
        if (std::find(bones.begin(), bones.end(), mTemplate[static_cast<std::size_t>(i)].boneType) != bones.end())
            circled.push_back(i);
    return circled;
}

// The test for zero keeps the icon away when no markers are needed, where 0 detected would
// otherwise equal 0 needed.
bool cSkeletonDialog::StatusIconShown() const { return NeededCount() != 0 && NeededCount() == mDetectedCount; }

// Near the middle of the bottom edge: a 640 by 480 view gives x = 313 and y = 455.
void cSkeletonDialog::StatusIconPosition(int width, int height, float* x, float* y) {
    *x = static_cast<float>(width / 2 - 7);
    *y = static_cast<float>(height - 25);
}

// Draws the circles and the status icon over the scene, in screen coordinates. The return value
// follows the same rule as in RenderPreview.
bool cSkeletonDialog::DrawPreviewMarkerHighlights(CDXView* view) {
    if (!mPreview || view != static_cast<CDXView*>(mPreview)) return false;
    CDXEngine* engine = CDXEngine::Instance();
    const std::vector<int> circled = CircledSlots();
    if (engine && !circled.empty()) {
        const C3DView& camera = view->Camera();
        static constexpr float kRed[4] = {1, 0, 0, 1};
        static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        engine->SetTechnique(kColorQuadTechnique);
        engine->SetWorldTransform(kIdentity, true);
        engine->BeginEffect();
        for (int slot : circled) {
            const float* p = mTemplate[static_cast<std::size_t>(slot)].position;
            float centre[2];
            // A marker behind the camera gets no circle.
            if (!camera.WorldToScreen(centre, p)) continue;
            // The circle follows the marker's apparent size. The marker is moved by 0.015 along
            // each world axis, the moved points are projected, and the largest screen distance
            // from the centre becomes the radius. Taking the largest matters because an axis
            // pointing at the camera hardly moves on screen. A moved point that does not project
            // is left out.
            float radius = 0.0f;
            for (int axis = 0; axis < 3; ++axis) {
                float moved[3] = {p[0], p[1], p[2]};
                moved[axis] += 0.015f;
                float edge[2];
                if (!camera.WorldToScreen(edge, moved)) continue;
                radius = std::max(radius, std::hypot(edge[0] - centre[0], edge[1] - centre[1]));
            }
            DrawCircle(centre[0], centre[1], radius, false, kRed, true, kRed);
            // A second circle, 3 wider than the first, with the two flags swapped.
            DrawCircle(centre[0], centre[1], radius + 3.0f, true, kRed, false, kRed);
        }
        engine->EndEffect();
    }
    if (mStatus && StatusIconShown()) {
        float x = 0, y = 0;
        StatusIconPosition(view->Width(), view->Height(), &x, &y);
        mStatus->DrawIcon(1, x, y);
    }
    return true;
}

// Both rectangles share their sides and differ at the bottom by 20 pixels. As the texts are
// aligned to the bottom, the large numbers stand above their captions. Detected is on the left,
// needed on the right, both 10 pixels in from the edge.
std::vector<cSkeletonDialog::PreviewText> cSkeletonDialog::PreviewTexts(int width, int height) const {
    // Engine fonts 0 (16 pixels) and 3 (42 pixels).
    constexpr int k16 = 0, k42 = 3;
    const unsigned single = kDtSingleLine | kDtBottom | kDtNoClip;
    const QRect numbers(QPoint(10, 0), QPoint(width - 10, height - 20));
    const QRect captions(QPoint(10, 0), QPoint(width - 10, height));
    return {
        {k42, QString::number(mDetectedCount), numbers, single | kDtLeft},
        {k16, QStringLiteral("Markers Detected"), captions, single | kDtLeft},
        {k42, QString::number(NeededCount()), numbers, single | kDtRight},
        {k16, QStringLiteral("Markers Needed"), captions, single | kDtRight},
    };
}

bool cSkeletonDialog::DrawPreviewOverlay(CDXEngine* engine, CDXView* view) {
    if (!mPreview || view != static_cast<CDXView*>(mPreview)) return false;
    if (!engine) return true;
    constexpr unsigned kGrey = 0xFF808080;
    // A font the engine does not have drops its own texts and leaves the others.
    for (PreviewText& text : PreviewTexts(view->Width(), view->Height()))
        if (CDXFont* font = engine->Font(text.font)) font->DrawText(text.text, &text.rect, text.format, kGrey);
    return true;
}
