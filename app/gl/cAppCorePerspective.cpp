// The core's OpenGL perspective view: view set-up, the scene pass, rigid
// bodies, the 2-D overlay and picking. GUI thread, compatibility context.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/gl/GLToolkit.h"
#include "camera/modules/cModuleTrefoilProcessing.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace {

// The scene's scale: world metres to scene units.
constexpr float kSceneScale = 5.0f;
// Text flags. The toolkit's text stands upright in top-down window pixels
// without kTextKeepYUp (the overlay) and upright in the y-up scene with it.
// At most this many markers are drawn for a marker pick.
constexpr int kMaxPickMarkers = 256;

// The packed colour is 0xBBGGRR with red in the low byte, and the clear alpha is fixed at 1. For
// example 0x336699 gives red 0x99 = 0.6, green 0x66 = 0.4 and blue 0x33 = 0.2.
void SetPackedClearColour(std::uint32_t colour) {
    glClearColor(static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((colour >> 16) & 0xFF) / 255.0f, 1.0f);
}

// One unit becomes one pixel, with the origin at the top left and y growing downwards. Only the
// projection is replaced: the modelview matrix is made current but not reset, so callers load its
// identity themselves.
void WindowPixelProjection(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, 100, -100);
    glMatrixMode(GL_MODELVIEW);
}

// The label scale of a point at window depth: how many pixels a scene unit
// covers there, as the overlay sizes its rings and offsets.
double DepthScale(double depth) { return (1.0 - depth) * 4999.8999 + 0.1; }

// Axes from the origin to the three unit points: with fade, the colour runs
// from full at the origin to transparent black at the tip.
void DrawAxes(bool rightHanded, bool fade) {
    // The z tip follows the handedness setting and is given in scene axes, so DrawTrackable calls
    // this after it has popped its own z mirror.
    const float tips[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, rightHanded ? 1.0f : -1.0f}};
    glBegin(GL_LINES);
    for (int a = 0; a < 3; ++a) {
        const float colour[3] = {a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f};
        glColor4f(colour[0], colour[1], colour[2], 1.0f);
        glVertex3f(0, 0, 0);
        // OpenGL interpolates between the two vertex colours, which makes the fade. It shows as
        // transparency only while the caller has alpha blending on.
        if (fade) glColor4f(0, 0, 0, 0);
        glVertex3fv(tips[a]);
    }
    glEnd();
}

// The rotation of a pose entry: its angle about x (roll), minus its angle
// about z (pitch), then its angle about y (yaw).
void RotateToPose(float yaw, float pitch, float roll) {
    // Each glRotatef multiplies on the right, so a vertex is turned by yaw first, then by the
    // negated pitch, then by roll. Swapping these lines changes the resulting orientation.
    glRotatef(roll, 1, 0, 0);
    glRotatef(-pitch, 0, 0, 1);
    glRotatef(yaw, 0, 1, 0);
}

}  // namespace

// ---- view set-up ----

void cAppCore::BeginPerspectiveView(int viewType, int width, int height, float angleY, float angleX, float panX,
                                    float panY, float panZ, float zoom, TrackerCamera* camera,
                                    cTrackable* rigidBody) {
    // Kept for DrawViewOverlay, which takes its viewport from these two members, so this method
    // has to run before the overlay of the same frame.
    mViewWidth = width;
    mViewHeight = height;
    // glClear uses the clear colour in force at the time of the call, so the colour has to be set
    // first.
    SetPackedClearColour(mDisplaySettings.Background3DColor);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, width, height);

    // The field of view is fixed except when looking from a camera or a rigid body, where zoom
    // sets it: 1 gives 40 degrees, 0.1 gives 4 and is raised to 5, and 4 gives 160 and is cut to
    // 150. The upper bound keeps the angle below the 180 degrees at which a perspective breaks
    // down.
    double fov = 45.0;
    if (viewType == kViewFromCamera || viewType == kViewFromRigidBody)
        fov = std::clamp(static_cast<double>(zoom) * 40.0, 5.0, 150.0);
    // A view of zero height would divide by zero, so it counts as square.
    const double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // DepthScale is built on these planes: its 4999.8999 and 0.1 are the far-near distance and the
    // near distance. Changing the planes here without changing it there gives overlay rings and
    // label offsets of the wrong size.
    gluPerspective(fov, aspect, 0.1, 5000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLineWidth(1.0f);

    switch (viewType) {
    case kViewOrbit:
        // Read from the last call to the first: the scene is panned, turned about y, tilted about
        // x and then pushed away from the eye. The view therefore orbits the panned centre, 15
        // units away at zoom 1 and 30 at zoom 2.
        glTranslatef(0, 0, -15.0f * zoom);
        glRotatef(angleX, 1, 0, 0);
        glRotatef(angleY, 0, 1, 0);
        glTranslatef(panX, panY, panZ);
        break;
    case kViewLowered:
        glTranslatef(0, -10, 0);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        glOrtho(-20.0 * zoom, 20.0 * zoom, -20.0 * zoom, 20.0 * zoom, 0.1, 500.0);
        glTranslatef(0, 0, -100);
        // The pan grows with zoom just as the box above does, so it moves the scene by the same
        // share of the box at every zoom: a pan of 10 is half of the half-width of 20.
        glTranslatef(panX * zoom, panY * zoom, panZ * zoom);
        if (viewType == 3) glRotatef(90, 1, 0, 0);
        if (viewType == 4) glRotatef(90, 0, 1, 0);
        if (viewType == 5) glRotatef(-90, 0, 1, 0);
        if (viewType == 6) glRotatef(-90, 1, 0, 0);
        if (viewType == 8) glRotatef(180, 0, 1, 0);
        break;
    case kViewFirstCameraImage: {
        // This view drops the perspective set above. The range of the longer window side is
        // widened so that the square from -1 to 1 stays square and fits: a 1600 x 800 view has
        // aspect 2 and shows x from -2 to 2 and y from -1 to 1, with y pointing down. Zoom 2
        // doubles the size of what is drawn.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glScalef(zoom, zoom, 1.0f);
        if (aspect > 1.0)
            glOrtho(-aspect, aspect, 1.0, -1.0, 100.0, -100.0);
        else
            glOrtho(-1.0, 1.0, 1.0 / aspect, -1.0 / aspect, 100.0, -100.0);
        // Code after the switch and in later passes expects the modelview matrix to be current.
        glMatrixMode(GL_MODELVIEW);
        break;
    }
    case kViewPixels:
        WindowPixelProjection(width, height);
        break;
    case kViewFromCamera:
        // Stored even when null. Without a camera the view stays at the origin with no turn.
        mViewedCamera = camera;
        if (camera) camera->ApplyPoseTransform();
        break;
    case kViewFromTrefoil:
        if (camera && camera->TrefoilTrackingEnabled()) {
            double a1 = 0, a2 = 0, a3 = 0, x = 0, y = 0, z = 0;
            camera->TrefoilProcessingModule()->Orientation(a1, a2, a3);
            camera->TrefoilProcessingModule()->Position(x, y, z);
            // The opposite angles in the opposite order undo a turn of a1 about y, a2 about x and
            // a3 about z, once the translation below has moved the eye point to the origin. That
            // point is the position divided by 1000 and raised by one scene unit. Without tracking
            // the view keeps the identity.
            glRotated(-a3, 0, 0, 1);
            glRotated(-a2, 1, 0, 0);
            glRotated(-a1, 0, 1, 0);
            glTranslated(-x / 1000.0, -y / 1000.0 - 1.0, -z / 1000.0);
        }
        break;
    case kViewFromRigidBody:
        if (rigidBody) {
            const cTrackableFrameState& s = rigidBody->CurrentState();
            // The translation is the last call and so acts first: it brings the body's smoothed
            // position to the eye, and the turns follow about that point. The z term is positive
            // because the scene holds z mirrored, at -5 x z, and moving it to zero adds 5 x z.
            glRotatef(s.smoothedPitch, 0, 0, 1);
            glRotatef(-s.smoothedRoll, 1, 0, 0);
            glRotatef(-s.smoothedYaw, 0, 1, 0);
            glTranslatef(-kSceneScale * s.smoothedX, -kSceneScale * s.smoothedY, kSceneScale * s.smoothedZ);
        }
        break;
    default:
        break;
    }
}

void cAppCore::SetOverlayOption(unsigned char option) {
    // Stored before the event is raised, so a listener that reads the option back gets the new
    // value. The event is raised even if the option did not change.
    mOverlayOption = option;
    Raise([option](cAppCoreListener& l) { l.OnOverlayOptionChanged(option); });
}

// ---- the scene pass ----

void cAppCore::DrawScene3D(int viewType) {
    // Draws the world into the view that BeginPerspectiveView prepared: the floor grid first, then
    // cameras, modules, selected markers, rigid bodies and capture volumes. The two matrix pushes
    // here and below are matched by the two pops at the end, so the caller's view matrix comes
    // back unchanged.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (viewType != kViewFromCamera) {
        glEnable(GL_LINE_STIPPLE);
        glLineWidth(0.25f);
        glEnable(GL_DEPTH_TEST);
        // Grid lines are drawn whatever the depth buffer holds, and the blend adds them up where
        // they cross. The depth test must be on all the same, because OpenGL writes no depth while
        // it is disabled.
        glDepthFunc(GL_ALWAYS);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        // The setting is a percentage used as opacity: 100 gives alpha 1, 50 gives 0.5, and below
        // 1 the grid and its letters are left out.
        if (mDisplaySettings.GridTransparency >= 1.0) {
            const int n = static_cast<int>(mDisplaySettings.GridSize);
            float c[4];
            UnpackColorFloat(mDisplaySettings.GridColor, c[0], c[1], c[2]);
            c[3] = static_cast<float>(mDisplaySettings.GridTransparency / 100.0);
            // Colour and alpha are both scaled by k, and the blend multiplies them, so brightness
            // falls with the square: k = 0.3 at full opacity adds only 0.09 of the grid colour.
            auto scaled = [&](float k) { glColor4f(c[0] * k, c[1] * k, c[2] * k, c[3] * k); };
            glBegin(GL_LINES);
            // Each step draws one line along z and one along x, so n = 10 gives 21 steps and 42
            // lines. The scene scale is not applied yet: a cell is one scene unit or 0.2 m, and
            // each fifth line, drawn brighter, marks a whole metre. The centre and border lines
            // are the brightest.
            for (int u = -n; u <= n; ++u) {
                if (u == 0 || u == n || u == -n)
                    scaled(0.76f);
                else if (u % 5 == 0)
                    scaled(0.55f);
                else
                    scaled(0.3f);
                const float fu = static_cast<float>(u), fn = static_cast<float>(n);
                glVertex3f(fu, 0, fn);
                glVertex3f(fu, 0, -fn);
                glVertex3f(fn, 0, fu);
                glVertex3f(-fn, 0, fu);
            }
            glEnd();
            // The letters sit about 5 units, or one metre, from the origin, so a grid that does
            // not reach past 4 goes without them.
            if (mDisplaySettings.GridSize > 4.0) {
                scaled(0.55f);
                glPushMatrix();
                // Lays the text flat on the floor: text y becomes scene -z. The right-handed -5.5
                // thus lands at z = 5.5 and the left-handed 4.5 at z = -4.5, which puts the letter
                // on the side where z is positive in that system.
                glRotatef(-90, 1, 0, 0);
                DrawTextGL(LargeBitmapFont(), 5.0f, -0.5f, kTextSceneCentred, 1.0f, "X");
                DrawTextGL(LargeBitmapFont(), 0.0f, mApplicationSettings.RightHandedSystem == 1 ? -5.5f : 4.5f,
                           kTextSceneCentred, 1.0f, "Z");
                glPopMatrix();
            }
        }
        glDisable(GL_LINE_STIPPLE);
        glLineWidth(1.0f);
        glDisable(GL_BLEND);
    }

    // Ends the grid's GL_ALWAYS, so that nearer objects hide farther ones again. From the scale
    // below onwards coordinates are in metres, one metre being five scene units.
    glDepthFunc(GL_LESS);
    glScalef(kSceneScale, kSceneScale, kSceneScale);
    glEnable(GL_DEPTH_TEST);
    glPushMatrix();

    mSceneViewType = viewType;
    for (int g = 0; g < mGroupCount; ++g)
        if (mGroups[g]) mGroups[g]->DrawCameras();

    DrawModules3D();

    // From a rigid body the eye sits at the body's own position, so bodies and selection marks are
    // left out.
    if (viewType != kViewFromRigidBody) {
        const int frame = mTimeManager->CurrentFrame();
        // The marker pointers are used only while this handle is held, and it is released before
        // the bodies are drawn.
        MoCapCore::MarkerHandle selected = mActiveMarkerList->SelectedMarkers();
        if (selected && !selected->empty()) {
            // Translucent red spheres, 1.3 times the marker size so that they enclose the marker.
            // Positions are in world axes, hence the negated z here and in the line below.
            if (mApplicationSettings.TrackSelectedMarkers != 1) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glDisable(GL_TEXTURE_2D);
                glColor4f(1.0f, 0.0f, 0.0f, 0.8f);
                for (const MoCapCore::RealMarker* marker : *selected) {
                    const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
                    DrawSphereGL(p.x, p.y, -p.z, 1.3f * marker->Size());
                }
                glDisable(GL_BLEND);
            }
            // The joining line appears for exactly two selected markers, the same condition under
            // which DrawViewOverlay writes their distance.
            if (selected->size() == 2) {
                const MoCapCore::Vector3<float> a = (*selected)[0]->PositionAt(frame);
                const MoCapCore::Vector3<float> b = (*selected)[1]->PositionAt(frame);
                glColor3f(0.752f, 0.752f, 0.752f);
                glBegin(GL_LINES);
                glVertex3f(a.x, a.y, -a.z);
                glVertex3f(b.x, b.y, -b.z);
                glEnd();
            }
        }
        selected.Release();
        for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i) {
            cTrackable* body = mTrackableEngine->Trackable(i);
            if (!body) continue;
            const bool tracked = body->CurrentState().tracked;
            const TrackableSettings& s = body->Settings();
            if ((tracked && s.showTracked) || (!tracked && s.showUntracked)) DrawTrackable(*body);
        }
    }

    for (int g = 0; g < mGroupCount; ++g)
        if (mGroups[g]) mGroups[g]->DrawCaptureVolume();
    glPopMatrix();
    glPopMatrix();
}

void cAppCore::DrawModules3D() {
    // Modules draw in world metres: the scene's z mirror is undone here.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The negative scale also reverses the winding of polygons, which matters to a module that
    // uses face culling.
    glScalef(1, 1, -1);
    ForEachModule([](cApplicationModule& module) { module.DrawGL3D(); });
    glPopMatrix();
}

void cAppCore::DrawTrackable(cTrackable& body) {
    // Expects the scene scale on the modelview matrix already, as both DrawScene3D and the pick
    // pass provide it. Whether the body should be seen at all is for the caller to decide.
    const TrackableSettings& s = body.Settings();
    const cTrackableFrameState& state = body.CurrentState();
    const bool tracked = state.tracked;
    const float r = s.colorRed, g = s.colorGreen, b = s.colorBlue;
    const int count = body.TemplateCount();

    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glColor3f(1.0f, 0.8f, 0.6f);
    // With z mirrored here, the body's world coordinates can be passed on unchanged up to the
    // matching pop. The axes drawn after that pop negate z by hand instead.
    glScalef(1, 1, -1);

    // Edges between template markers, turning red with their deviation.
    glBegin(GL_LINES);
    // Starting j after i takes each pair once, so four markers give six edges.
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            // A deviation of 0 keeps the body's colour and 1 or more gives pure red. Colour (0.2,
            // 0.6, 1.0) at d = 0.5 becomes (0.6, 0.3, 0.5).
            const float d = s.showQuality ? std::clamp(body.MarkerPairDeviation(i, j), 0.0f, 1.0f) : 0.0f;
            float k = 1.0f;
            // An edge with a missing end is left out, or drawn at a quarter of the brightness if
            // untracked markers are shown. The edges of a disabled body are dimmed the same way.
            if (!state.found[i] || !state.found[j]) {
                if (!s.showUntrackedMarkers) continue;
                k = 0.25f;
            } else if (!s.enabled) {
                k = 0.25f;
            }
            glColor3f(((1 - d) * r + d) * k, (1 - d) * g * k, (1 - d) * b * k);
            const TrackableFrameMarker& a = state.outputMarkers[i];
            const TrackableFrameMarker& c = state.outputMarkers[j];
            glVertex3f(a.x, a.y, a.z);
            glVertex3f(c.x, c.y, c.z);
        }
    }
    glEnd();

    for (int i = 0; i < count; ++i) {
        float k = 1.0f;
        if (!state.found[i]) {
            if (!s.showUntrackedMarkers) continue;
            k = 0.25f;
        }
        // Quality runs opposite to the edge deviation: 1 is the body's colour and 0 is red. Colour
        // (0.2, 0.6, 1.0) at q = 0.25 becomes (0.8, 0.15, 0.25) before dimming.
        if (s.showMarkerQuality) {
            const float q = state.quality[i];
            glColor3f((1 - q + q * r) * k, q * g * k, q * b * k);
        } else {
            glColor3f(r * k, g * k, b * k);
        }
        const TrackableFrameMarker& m = state.outputMarkers[i];
        DrawSphereGL(m.x, m.y, m.z, 1.02f * m.size);
    }

    // The pivot sphere takes its size from the first template marker, so a body without markers
    // must not get here. Spokes run only to markers that were found.
    if (s.showPivot && count > 0) {
        const float k = tracked ? 1.0f : 0.25f;
        glColor3f(r * k, g * k, b * k);
        DrawSphereGL(state.smoothedX, state.smoothedY, state.smoothedZ, 1.5f * state.outputMarkers[0].size);
        const float grey = tracked ? 0.4f : 0.1f;
        glColor3f(grey, grey, grey);
        glBegin(GL_LINES);
        for (int i = 0; i < count; ++i) {
            if (!state.found[i]) continue;
            const TrackableFrameMarker& m = state.outputMarkers[i];
            glVertex3f(m.x, m.y, m.z);
            glVertex3f(state.smoothedX, state.smoothedY, state.smoothedZ);
        }
        glEnd();
    }

    if (s.positionHistory) {
        glColor3f(r, g, b);
        // Remembers whether a glBegin is pending, since nesting one or calling glEnd without one
        // is an OpenGL error. An invalid entry ends the strip, so the trail has a gap there
        // instead of a straight line across it.
        bool open = false;
        for (int n = 0; n < body.HistoryCount(); ++n) {
            const TrackableHistoryEntry* e = body.HistoryEntry(n);
            if (!e || !e->valid) {
                if (open) glEnd();
                open = false;
                continue;
            }
            if (!open) glBegin(GL_LINE_STRIP);
            open = true;
            glVertex3f(e->x, e->y, e->z);
        }
        if (open) glEnd();
    }
    glPopMatrix();

    const bool rightHanded = mApplicationSettings.RightHandedSystem == 1;
    // A spread of zero would divide by zero in the modulo below, so it turns the trail of axes
    // off.
    if (s.orientationHistory && s.orientationSpread > 0) {
        // The faded axes are still hidden by nearer objects but write no depth, so their
        // transparent ends cannot blot out what is drawn later. The mask has to be restored
        // afterwards, because glClear skips the depth buffer while it is off.
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // A size of 50 gives 0.2, the length in metres of the current-pose axes further down.
        const float scale = static_cast<float>(s.orientationSize) / 250.0f;
        // The start moves on by one with each history update: with a spread of 10, update 103
        // picks entries 3, 13, 23 and update 104 picks 4, 14, 24. If each update shifts older
        // entries up by one index, the axes stay with the same poses instead of sliding along the
        // trail.
        for (int n = body.HistoryUpdateCount() % s.orientationSpread; n < body.HistoryCount();
             n += s.orientationSpread) {
            const TrackableHistoryEntry* e = body.HistoryEntry(n);
            if (!e || !e->valid) continue;
            glPushMatrix();
            glTranslatef(e->x, e->y, -e->z);
            glScalef(scale, scale, scale);
            RotateToPose(e->yaw, e->pitch, e->roll);
            DrawAxes(rightHanded, true);
            glPopMatrix();
        }
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    if (s.showOrientation) {
        glPushMatrix();
        glTranslatef(state.smoothedX, state.smoothedY, -state.smoothedZ);
        glScalef(0.2f, 0.2f, 0.2f);
        RotateToPose(state.smoothedYaw, state.smoothedPitch, state.smoothedRoll);
        DrawAxes(rightHanded, false);
        glPopMatrix();
    }
}

// ---- the 2-D overlay ----

void cAppCore::DrawViewOverlay(int viewType, int width, int height) {
    (void)viewType;
    // Draws in window pixels over the finished scene. ProjectToWindow works from the matrices
    // stored by CaptureGLMatrices, so those have to be captured while the 3-D view is current,
    // before the calls below replace it.
    glViewport(0, 0, mViewWidth, mViewHeight);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    WindowPixelProjection(width, height);
    glEnable(GL_DEPTH_TEST);
    cBitmapFont* font = LargeBitmapFont();
    const float w = static_cast<float>(width);
    // Sizes are tuned for a view 1000 pixels high, where the factor is 1; a height of 500 halves
    // them.
    const double heightScale = height < 1 ? 0.4 : height * 0.001;

    // Synchronisation warning and the recording banner of the first group.
    SyncGroup* group = CameraGroupAt(0);
    SyncGroupTelemetry telemetry;
    // One copy serves the banner, the timecode and the border, so they agree within a frame.
    if (group) telemetry = group->LastTelemetry();
    float bannerY = 10.0f;
    if (group && mTimeManager->GetMode() == MoCapCore::TimeManager::kModeLive && ExternalSyncMessage(nullptr, 0)) {
        glColor3f(1, 0, 0);
        DrawTextGL(font, w / 2, 10, kTextCentre, 22, "No External Lock");
        DrawTextGL(font, w / 2, 28, kTextCentre, 22,
                   "No Incoming Data: Check Synchronization Settings and External Sync Signal");
        bannerY = 28.0f;
    }
    const bool recording = mTimeManager->GetMode() == MoCapCore::TimeManager::kModeRecording;
    // The application is recording, but the group's telemetry says that it is not yet. Without
    // telemetry this stays false and the plain red display is used.
    const bool armed = group && telemetry.hasTelemetry && !telemetry.recording;
    if (recording && group) {
        if (armed)
            glColor3f(1, 1, 0);
        else
            glColor3f(1, 0, 0);
        // Blinks: shown at 12.3 and hidden at 12.7. The border at the end of the method does not
        // blink.
        if (std::fmod(TimeStamp(), 1.0) < 0.5) {
            DrawTextGL(font, w / 2, bannerY, kTextCentre, 22, "Recording");
            if (armed) DrawTextGL(font, w / 2, bannerY + 20, kTextCentre, 16, "Armed");
        }
    }

    // Selected markers: a ring, and the id number on a tag when labelled.
    const int frame = mTimeManager->CurrentFrame();
    // Held until the distance label is done, since that uses the same markers. All positions are
    // taken at the one frame number read above.
    MoCapCore::MarkerHandle selected = mActiveMarkerList->SelectedMarkers();
    const bool showLabels = mDisplaySettings.ShowMarkerLabels == 1;
    if (selected) {
        for (const MoCapCore::RealMarker* marker : *selected) {
            const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
            // Scale and z mirror are applied by hand to match DrawScene3D, so the captured
            // matrices must not contain that scale already.
            const double scene[4] = {kSceneScale * p.x, kSceneScale * p.y, -kSceneScale * p.z, 1.0};
            const std::array<double, 4> win = ProjectToWindow(scene);
            // The fourth value is 1/w, positive only in front of the eye. Written as a negation,
            // the test also drops a NaN.
            if (!(win[3] > 0.0)) continue;
            // The ring follows the marker's apparent size. With the default depth range, a point
            // 15 units from the eye has a DepthScale of about 66.6, so a marker of size 0.016 in a
            // view 1000 pixels high gets a radius of about 6.7 pixels.
            const float R = static_cast<float>(DepthScale(win[2]) * marker->Size() / 0.16 * heightScale);
            const int number = MoCapCore::LegacyIDValue(marker->ID());
            const bool labelled = number >= 1;
            char text[32];
            std::snprintf(text, sizeof text, "%d", number);
            // The text is measured at the font's own line height and scaled to 16 pixels, with 10
            // pixels of padding: a width of 40 at line height 32 gives 20 + 10 = 30.
            const float W = font->TextWidth(text) * 16.0f / font->LineHeight() + 10.0f;
            glPushMatrix();
            glTranslatef(static_cast<float>(win[0]), static_cast<float>(win[1]), 0);
            // All overlay pieces share one depth, so under GL_LESS a later piece would fail
            // against an earlier one. GL_ALWAYS lets disc, tag and number stack in drawing order.
            glDepthFunc(GL_ALWAYS);
            if (showLabels) {
                if (labelled) {
                    glColor3f(1, 1, 1);
                    glLineWidth(3);
                    DrawRectOutline(0, -8, R + 2 + W, 8);
                }
                glColor3f(0.5f, 0.5f, 0.5f);
                glLineWidth(1);
                DrawFilledCircle(0, 0, R + 2);
                if (labelled) DrawFilledRect(0, -8, R + 2 + W, 8);
                if (labelled)
                    glColor3f(1, 1, 1);
                else
                    glColor3f(0.4f, 0.4f, 0.4f);
                DrawFilledCircle(0, 0, R);
                if (labelled) {
                    glColor3f(0, 0, 0);
                    DrawTextGL(font, R + 6, -8, 0, 16, "%d", number);
                }
            }
            // Back under GL_LESS, the thick outline fails wherever the fills have already written
            // the same depth, so only its outer rim shows around them.
            glDepthFunc(GL_LESS);
            const float c = labelled ? 1.0f : 0.5f;
            glColor3f(c, c, c);
            glLineWidth(3);
            DrawCircleOutline(0, 0, R + 2);
            if (showLabels && labelled) DrawRectOutline(0, -8, R + 2 + W, 8);
            glLineWidth(1);
            glPopMatrix();
        }
    }

    // Rigid-body name pills above the bodies.
    for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i) {
        cTrackable* body = mTrackableEngine->Trackable(i);
        if (!body) continue;
        const TrackableSettings& s = body->Settings();
        const cTrackableFrameState& state = body->CurrentState();
        const bool tracked = state.tracked;
        // Uses the same tracked and untracked settings as the scene pass, with the label switch on
        // top.
        if (!s.showLabel || !((tracked && s.showTracked) || (!tracked && s.showUntracked))) continue;
        const double scene[4] = {kSceneScale * state.smoothedX, kSceneScale * state.smoothedY,
                                 -kSceneScale * state.smoothedZ, 1.0};
        const std::array<double, 4> win = ProjectToWindow(scene);
        if (!(win[3] > 0.0)) continue;
        const std::string name = s.Name();
        // Lifts the pill by the ring radius that a marker of size 0.1 would have here: about 42
        // pixels at 15 units from the eye in a view 1000 pixels high.
        const float L = static_cast<float>(DepthScale(win[2]) * 0.1 / 0.16 * heightScale);
        const float W = font->TextWidth(name) * 16.0f / font->LineHeight() + 10.0f;
        glPushMatrix();
        glTranslatef(static_cast<float>(win[0]) - W / 2, static_cast<float>(win[1]) - L, 0);
        glDepthFunc(GL_ALWAYS);
        const float k = tracked ? 1.0f / 2.5f : 1.0f / 3.5f;
        glColor3f(s.colorRed * k, s.colorGreen * k, s.colorBlue * k);
        DrawFilledRect(0, -8, W, 8);
        // The discs have the radius of half the bar's height and so round its ends. They make the
        // pill W + 16 pixels wide.
        DrawFilledCircle(0, 0, 8);
        DrawFilledCircle(W, 0, 8);
        // The black copy lies one pixel lower and must come first, so that it is left as a shadow
        // under the light text.
        glColor3f(0, 0, 0);
        DrawStringGL(font, 6, -7, name, 0, 16);
        if (tracked)
            glColor3f(1, 1, 1);
        else
            glColor3f(0.45f, 0.45f, 0.45f);
        DrawStringGL(font, 6, -8, name, 0, 16);
        glDepthFunc(GL_LESS);
        glPopMatrix();
    }

    // The distance of two selected markers, on a leader from their midpoint.
    if (selected && selected->size() == 2) {
        const MoCapCore::Vector3<float> a = (*selected)[0]->PositionAt(frame);
        const MoCapCore::Vector3<float> b = (*selected)[1]->PositionAt(frame);
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double mid[4] = {kSceneScale * (a.x + b.x) / 2.0, kSceneScale * (a.y + b.y) / 2.0,
                               -kSceneScale * (a.z + b.z) / 2.0, 1.0};
        const std::array<double, 4> win = ProjectToWindow(mid);
        if (win[3] > 0.0) {
            const float N = static_cast<float>(DepthScale(win[2]) * (*selected)[0]->Size() / 0.16);
            // The leader leaves at 45 degrees and its reach grows with the marker's apparent size:
            // N = 10 gives about 7 + 20 = 27 pixels right and up, y being downwards. A 40-pixel
            // shelf follows, and the text starts 2 pixels after it.
            const float F = std::cos(3.14159265f / 4.0f) * N + 20.0f;
            glPushMatrix();
            glTranslatef(static_cast<float>(win[0]), static_cast<float>(win[1]), 0);
            glColor3f(1, 1, 1);
            DrawFilledCircle(0, 0, 2);
            glBegin(GL_LINE_STRIP);
            glVertex2f(0, 0);
            glVertex2f(F, -F);
            glVertex2f(F + 40, -F);
            glEnd();
            // 1.234 reads "1.234 m" and 0.25 reads "250.0 mm".
            if (d >= 1.0)
                DrawTextGL(font, F + 42, 1 - F - 8, 0, 16, "%.3f m", d);
            else
                DrawTextGL(font, F + 42, 1 - F - 8, 0, 16, "%.1f mm", d * 1000.0);
            glPopMatrix();
        }
    }
    // Let go before the modules run, so their overlay code is not called while this method holds
    // the marker list.
    selected.Release();

    ForEachModule([width, height](cApplicationModule& module) { module.DrawGLOverlay(width, height); });

    if (group && telemetry.hasTelemetry && telemetry.timecode.valid != 0) {
        char text[80];
        CameraLibrary::Timecode::Format(telemetry.timecode, text, sizeof text);
        glColor3f(1, 1, 1);
        DrawStringGL(FixedBitmapFont(), w - 10, 10, text, kTextRight, 34);
    }

    if (recording) {
        // Yellow while armed and red otherwise, like the banner text.
        const float m = armed ? 1.0f : 0.0f;
        const float h = static_cast<float>(height);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The first pass is a solid 5-pixel line. Under GL_LESS the wider second pass fails where
        // the first wrote depth, so it adds only a faint edge beside it.
        for (int pass = 0; pass < 2; ++pass) {
            glLineWidth(pass == 0 ? 5.0f : 9.0f);
            glColor4f(1, m, 0, pass == 0 ? 1.0f : 0.4f);
            glBegin(GL_LINE_LOOP);
            glVertex2f(0, 0);
            glVertex2f(w, 0);
            glVertex2f(w, h);
            glVertex2f(0, h);
            glEnd();
        }
        glLineWidth(1);
        glDisable(GL_BLEND);
    }
}

// ---- picking ----

void cAppCore::BeginPick(int width, int height, int x0, int y0, int x1, int y1) {
    // One pass draws cameras and rigid bodies, another at most
    // kMaxPickMarkers markers: a buffer for all of them holds every hit.
    const int names = mCameraCount + mTrackableEngine->TrackableCount() + kMaxPickMarkers;
    // A pick runs as BeginPick, one drawing pass, EndPick and then reading the hits. Identifiers
    // left from an earlier pick would match the new hit names, so they are dropped first.
    mPickMarkerIDs.clear();
    mPick.Begin(width, height, x0, y0, x1, y1, names);
}

void cAppCore::DrawCamerasForPick() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScalef(kSceneScale, kSceneScale, kSceneScale);
    for (int i = 0; i < mCameraCount; ++i) {
        if (!mCameras[i]) continue;
        // The name is the camera's slot number, so an empty slot uses up its number and later
        // cameras keep theirs.
        cGLPickPass::LoadName(static_cast<unsigned>(i));
        mCameras[i]->Draw3D(1, 1, 1);
    }
    glPopMatrix();
}

void cAppCore::DrawTrackablesForPick() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScalef(kSceneScale, kSceneScale, kSceneScale);
    for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i) {
        cTrackable* body = mTrackableEngine->Trackable(i);
        if (!body) continue;
        // Body names follow the camera names: with 8 cameras, body 2 has name 10. A reader of the
        // hits subtracts mCameraCount, which must not change in between.
        cGLPickPass::LoadName(static_cast<unsigned>(mCameraCount + i));
        DrawTrackable(*body);
    }
    glPopMatrix();
}

void cAppCore::DrawMarkersForPick() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScalef(kSceneScale, kSceneScale, kSceneScale);
    const int frame = mTimeManager->CurrentFrame();
    MoCapCore::MarkerHandle markers = mActiveMarkerList->CurrentMarkers();
    if (markers) {
        // The cap keeps the number of names within the buffer sized in BeginPick. Markers beyond
        // the first 256 cannot be picked.
        const int count = std::min(static_cast<int>(markers->size()), kMaxPickMarkers);
        for (int i = 0; i < count; ++i) {
            const MoCapCore::RealMarker* marker = (*markers)[static_cast<std::size_t>(i)];
            // Kept by identifier: the frame thread may replace the list before
            // the hits are applied.
            mPickMarkerIDs.push_back(marker->ID());
            // The name is the index into mPickMarkerIDs, which grows by one entry per pass of this
            // loop. These names start at 0 just like the camera names, so the two kinds cannot
            // share a pass.
            cGLPickPass::LoadName(static_cast<unsigned>(i));
            const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
            // A little larger than the marker, which makes small ones easier to hit.
            DrawSphereGL(p.x, p.y, -p.z, 1.2f * marker->Size());
        }
    }
    glPopMatrix();
}

void cAppCore::EndPick() { mPick.End(); }

void cAppCore::SelectPickedMarkers(bool ctrl, bool shift) {
    // A plain pick replaces the selection, so picking empty space clears it. Shift adds to it and
    // Ctrl toggles; with both held, Ctrl decides.
    if (!ctrl && !shift) mActiveMarkerList->ClearSelection();
    MoCapCore::MarkerHandle markers = mActiveMarkerList->CurrentMarkers();
    if (!markers) return;
    for (int h = 0; h < mPick.HitCount(); ++h) {
        const long name = mPick.Hit(h);
        // Names outside the identifier list are ignored. After a pass without markers the list is
        // empty and nothing is selected.
        if (name < 0 || name >= static_cast<long>(mPickMarkerIDs.size())) continue;
        const MoCapCore::UID& id = mPickMarkerIDs[static_cast<std::size_t>(name)];
        // Markers whose identifier has no positive number cannot be selected.
        if (MoCapCore::LegacyIDValue(id) <= 0) continue;
        // The identifier is looked up in the current list, so a marker that has gone since the
        // pick is passed over.
        for (MoCapCore::RealMarker* marker : *markers) {
            if (!(marker->ID() == id)) continue;
            marker->SetSelected(ctrl ? !marker->IsSelected() : true);
            break;
        }
    }
    markers.Release();
    // When only selected markers leave trails, the old trails no longer fit the new selection.
    // Only the first module of type 2 is cleared.
    if (mDisplaySettings.SelectedHistoryOnly == 1) {
        for (cApplicationModule* module : mModules) {
            if (module->ModuleType() != 2) continue;
            module->ClearTrails();
            break;
        }
    }
}
