/*
 * Keeps one process-wide application pointer and supplies the default answers the renderer gets
 * when nothing is overridden. The application owns four tools and points at the active one, which
 * starts as the select tool. Switching and axis changes go through that pointer, so both act on
 * whichever tool is active at the time.
 */
#include "render/CDXApp.h"

#include "render/CSelectTool.h"

namespace {
CDXApp* gApplication = nullptr;
}

CDXApp::CDXApp()
    : mSelectTool(std::make_unique<CSelectTool>()),
      mTranslateTool(std::make_unique<CTranslateTool>()),
      mRotateTool(std::make_unique<CRotateTool>()),
      mAssignTool(std::make_unique<CAssignTool>()),
      mActiveTool(mSelectTool.get()) {
    gApplication = this;
}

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

void CDXApp::SwitchTool(int kind) {
    CSelectTool* named = kind == CSelectTool::kTranslate ? static_cast<CSelectTool*>(mTranslateTool.get())
                         : kind == CSelectTool::kRotate ? static_cast<CSelectTool*>(mRotateTool.get())
                         : kind == CSelectTool::kAssign ? static_cast<CSelectTool*>(mAssignTool.get())
                                                        : mSelectTool.get();
    auto* previous = dynamic_cast<CSelectTool*>(mActiveTool);
    // Choosing the active tool again falls back to the select tool: translate twice gives
    // translate, then select. An active tool that is no CSelectTool casts to null, so the named
    // tool wins.
    CSelectTool* next = previous == named ? mSelectTool.get() : named;
    mActiveTool = next;
    next->Activate(previous);
}

void CDXApp::SetToolAxisMode(int mode) {
    if (auto* tool = dynamic_cast<CSelectTool*>(mActiveTool)) tool->SetAxisMode(mode);
}
