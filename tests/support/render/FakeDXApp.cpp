#include "tests/support/render/FakeDXApp.h"

#include <cstring>

CRenderable* FakeDXApp::CreateRenderable(int index) {
    if (index < 0 || index >= static_cast<int>(renderables.size())) return nullptr;
    return renderables[index]();
}

bool FakeDXApp::SelectionCenter(float point[3]) {
    if (!hasSelection) return false;
    std::memcpy(point, selectionCentre, sizeof(selectionCentre));
    return true;
}

void FakeDXApp::BackgroundColor(float rgba[4]) { std::memcpy(rgba, background, sizeof(background)); }

void FakeDXApp::Render(CDXEngine* engine, CDXView* view) {
    calls.push_back("app render");
    if (renderHook) renderHook(engine, view);
}

void FakeDXApp::RenderOverlay(CDXEngine* engine, CDXView* view) {
    calls.push_back("app overlay");
    if (overlayHook) overlayHook(engine, view);
}

bool FakeDXApp::ViewBorderColor(CDXView*, float rgba[4]) {
    if (!border) return false;
    std::memcpy(rgba, borderColour, sizeof(borderColour));
    return true;
}

const QCursor* FakeDXApp::PanCursor(C3DView*, bool) { return giveCursors ? &cursor : nullptr; }
const QCursor* FakeDXApp::RotateCursor(C3DView*, bool) { return giveCursors ? &cursor : nullptr; }
const QCursor* FakeDXApp::ZoomCursor(C3DView*, bool) { return giveCursors ? &cursor : nullptr; }
