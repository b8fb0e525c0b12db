#include "render/CDXApp.h"

namespace {
CDXApp* gApplication = nullptr;
}

CDXApp::CDXApp() { gApplication = this; }

CDXApp::~CDXApp() {
    if (gApplication == this) gApplication = nullptr;
}

CDXApp* CDXApp::Instance() { return gApplication; }

QString CDXApp::ResourceInstance() { return QStringLiteral(":/rcdata"); }

void CDXApp::BackgroundColor(float rgba[4]) {
    rgba[0] = rgba[1] = rgba[2] = 0.0f;
    rgba[3] = 1.0f;
}

void CDXApp::GridColor(float rgba[4]) { rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f; }

void CDXApp::CameraGroupMarkerColor(float rgba[4], int) { rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f; }
