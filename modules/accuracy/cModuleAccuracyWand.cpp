/*
 * Measures the length of the calibration wand as the engine tracks it and shows how far it is off.
 * UpdateUI publishes whether the pane is visible; while it is, OnFrame passes the frame's markers
 * to the engine, solves, and stores the end markers in a ring that Samples and DrawGL3D read.
 * UpdateWand rebuilds the wand when the calibration settings change. State that both threads need
 * is kept under mLock, which is held for short copies and not while the engine solves.
 */
#include "modules/accuracy/cModuleAccuracyWand.h"

#include "app/core/cModuleInterface.h"
#include "calibration/cCalibrationModule.h"
#include "mocapcore/UID.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

float Distance(const TrackableFrameMarker& a, const TrackableFrameMarker& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::string Format(const char* format, double value) {
    char text[256];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// The 0.1 added before the cast keeps a product just below a whole number from losing a
// millimetre: 499.99997 becomes 500.09997 and prints as 500.
std::string SearchingText(float nominalLength_m) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "<html><body><hr><br><p align=center><span style=font-size:12pt;>Searching for %dmm<br>3-Marker "
                  "Wand</p><br><hr></body></html>",
                  static_cast<int>(nominalLength_m * 1000.0f + 0.1f));
    return text;
}

}  // namespace

cModuleAccuracyWand::cModuleAccuracyWand(Clock clock)
    : mClock(std::move(clock)), mEngine(std::make_unique<cTrackableEngine>()) {
    mSettingsStart = mLostStart = Now();
    std::lock_guard<std::mutex> lock(mLock);
    mDisplay.lengthHtml = SearchingText(mNominalLength_m);
}

// Defined here because destroying mEngine needs the complete cTrackableEngine, which the header
// merely declares.
cModuleAccuracyWand::~cModuleAccuracyWand() = default;

double cModuleAccuracyWand::Now() const {
    if (mClock) return mClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void* cModuleAccuracyWand::CreatePaneWindow(void* parent) {
    // Built at the first call and reused later. Without a factory mPane stays null, so a later
    // call tries again.
    if (!mPane) mPane = PaneFactory::Make(*this, parent);
    return mPane ? mPane->NativeWindow() : nullptr;
}

void cModuleAccuracyWand::UpdateWand() {
    auto* calibration = dynamic_cast<cModuleVexoCalibration*>(cModuleInterface::Instance()->ModuleByType(7));
    if (calibration == nullptr) return;
    calibration->Holder().lock.Lock();
    const cCalibrationSettings settings = calibration->Holder().settings;
    calibration->Holder().lock.Unlock();
    const float length = static_cast<float>(settings.wandLength);
    const float centre = static_cast<float>(settings.centerOffset);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mErrorLimit_m = static_cast<float>(settings.wandErrorScale / 1000.0);
        mNominalLength_m = length;
    }
    if (mWand != nullptr && mWand->TemplateCount() == 3 && mWand->TemplateMarker(1)->x == centre &&
        mWand->TemplateMarker(2)->x == length)
        return;
    // The module keeps at most one trackable in its engine, so the old wand is at index 0. mWand
    // points into the engine and must be replaced before it is used again.
    if (mWand != nullptr) mEngine->RemoveTrackable(0);
    TrackableFrameMarker markers[3];
    markers[1].x = centre;
    markers[2].x = length;
    auto wand = std::make_unique<cTrackable>(3, markers, false);
    // Taken before release() empties the unique_ptr; from AddTrackable on the engine owns the
    // wand.
    mWand = wand.get();
    mEngine->AddTrackable(wand.release(), false);
}

void cModuleAccuracyWand::OnFrame(double, int, cFrameMarkerList& markers) {
    if (!mPaneVisible.load()) {
        std::lock_guard<std::mutex> lock(mLock);
        // Cleared together so that slots 0 to mSampleCount - 1 are the filled ones, which Samples
        // relies on.
        mSampleCount = 0;
        mNextIndex = 0;
        return;
    }
    const double now = Now();
    if (now - mSettingsStart > 1.0) {
        mSettingsStart = now;
        UpdateWand();
    }
    if (mWand == nullptr) return;
    mEngine->ClearFrameMarkers();
    for (const cFrameMarker& m : markers) {
        TrackableFrameMarker record;
        record.x = m.x;
        record.y = m.y;
        record.z = m.z;
        record.size = m.size;
        record.label = MoCapCore::MakeLegacyID(1, m.ID);
        mEngine->AddFrameMarker(record);
    }
    mEngine->SolveFrame();
    ++mSolvedFrames;
    const cTrackableFrameState& state = mWand->CurrentState();
    std::lock_guard<std::mutex> lock(mLock);
    mState = state;
    mHasWand = true;
    if (!state.tracked) {
        // mLostStart is renewed by each tracked frame, so a gap of 3 s keeps the samples and one
        // of 6 s drops them.
        if (now - mLostStart > 5.0) {
            mSampleCount = 0;
            mNextIndex = 0;
        }
        return;
    }
    mSampleCount = std::min(mSampleCount + 1, kSamples);
    mRingA[static_cast<std::size_t>(mNextIndex)] = state.rawMarkers[0];
    mRingB[static_cast<std::size_t>(mNextIndex)] = state.rawMarkers[2];
    mNextIndex = (mNextIndex + 1) % kSamples;
    mLostStart = now;
}

void cModuleAccuracyWand::UpdateUI() {
    const bool visible = mPane && mPane->IsVisible();
    mPaneVisible.store(visible);
    if (!visible) return;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const cTrackableFrameState state = mState;
        if (mHasWand && state.tracked) {
            const float d = Distance(state.rawMarkers[0], state.rawMarkers[2]);
            // A running average that takes 5% of the new length per UI tick. It starts at 0: for a
            // steady 0.5 m it reads 0.025, then 0.04875, and climbs towards 0.5.
            mSmoothedLength_m = d * 0.05f + mSmoothedLength_m * 0.95f;
            // The solved marker positions give the reference length, with 1 in place of 0 to avoid
            // dividing by zero. A smoothed 0.498 m against 0.5 m gives 0.40 %.
            float e = Distance(state.outputMarkers[0], state.outputMarkers[2]);
            if (e == 0.0f) e = 1.0f;
            mDisplay.tracked = true;
            mDisplay.lengthHtml = Format(
                "<html><body><p align=center><span style=font-size:36pt;>%.1f mm</p></body></html>",
                mSmoothedLength_m * 1000.0);
            mDisplay.errorHtml = Format(
                "<html><body><p align=center><span style=font-size:36pt;>%.2f %%</p></body></html>",
                std::fabs(mSmoothedLength_m / e - 1.0f) * 100.0);
        } else {
            mDisplay.tracked = false;
            mDisplay.lengthHtml = SearchingText(mNominalLength_m);
        }
    }
    mPane->Refresh();
}

cModuleAccuracyWand::Display cModuleAccuracyWand::CurrentDisplay() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDisplay;
}

std::vector<cModuleAccuracyWand::Sample> cModuleAccuracyWand::Samples() const {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<Sample> samples(static_cast<std::size_t>(mSampleCount));
    for (int i = 0; i < mSampleCount; ++i) {
        Sample& s = samples[static_cast<std::size_t>(i)];
        s.a = mRingA[static_cast<std::size_t>(i)];
        s.b = mRingB[static_cast<std::size_t>(i)];
        // Judged against the present nominal length and limit, so kept samples can change colour
        // when the settings do.
        s.withinLimit = std::fabs(Distance(s.a, s.b) - mNominalLength_m) < mErrorLimit_m;
    }
    return samples;
}

int cModuleAccuracyWand::SampleCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSampleCount;
}

float cModuleAccuracyWand::NominalLength() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mNominalLength_m;
}

float cModuleAccuracyWand::ErrorLimit() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mErrorLimit_m;
}

float cModuleAccuracyWand::SmoothedLength() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSmoothedLength_m;
}

void cModuleAccuracyWand::DrawGL3D() {
    // Works on a copy, so the frame thread is not held up by the OpenGL calls.
    const std::vector<Sample> samples = Samples();
    glEnable(GL_BLEND);
    glBegin(GL_LINES);
    for (const Sample& s : samples) {
        if (s.withinLimit)
            glColor4f(0.0f, 0.0f, 1.0f, 0.3f);
        else
            glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
        glVertex3f(s.a.x, s.a.y, s.a.z);
        glVertex3f(s.b.x, s.b.y, s.b.z);
    }
    glEnd();
    glDisable(GL_BLEND);
}
