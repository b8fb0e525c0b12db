/*
 * Counts frames while a test runs and turns the count into a frame rate, which it judges against a
 * low and a high limit. StartTest arms the test; OnFrame then takes the start time from the first
 * frame, updates the status at every twentieth frame and, once the test length is reached, plays a
 * beep pattern, writes the result and disarms the test. OnFrame reads the settings anew at these
 * checks, so a change during a test takes effect.
 */
#include "modules/production/cModuleProductionTools.h"

#include "core/cSerializer.h"

#include <chrono>
#include <cstdio>

namespace {

std::string Printf(const char* format, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

std::mutex& DefaultTonesLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<cTonePlayer>& DefaultTones() {
    static std::shared_ptr<cTonePlayer> tones;  // guarded by DefaultTonesLock()
    return tones;
}

// Returns a copy of the shared pointer made under the lock, so a module keeps its player alive
// after the default is replaced.
std::shared_ptr<cTonePlayer> DefaultTonePlayer() {
    std::lock_guard<std::mutex> guard(DefaultTonesLock());
    return DefaultTones();
}

}  // namespace

cModuleProductionTools::cModuleProductionTools(Clock clock, std::shared_ptr<cTonePlayer> tones)
    : mClock(std::move(clock)), mTones(tones ? std::move(tones) : DefaultTonePlayer()) {}

void cModuleProductionTools::SetDefaultTonePlayer(std::shared_ptr<cTonePlayer> tones) {
    std::lock_guard<std::mutex> guard(DefaultTonesLock());
    DefaultTones() = std::move(tones);
}

double cModuleProductionTools::Now() const {
    if (mClock) return mClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void cModuleProductionTools::SetStatus(std::string text) {
    std::lock_guard<std::mutex> lock(mStatusLock);
    mStatus = std::move(text);
}

std::string cModuleProductionTools::StatusText() const {
    std::lock_guard<std::mutex> lock(mStatusLock);
    return mStatus;
}

void cModuleProductionTools::SetSettings(double testLength_s, double lowRate, double highRate) {
    mTestLength_s.store(testLength_s);
    mLowRate.store(lowRate);
    mHighRate.store(highRate);
}

void cModuleProductionTools::StartTest() {
    SetStatus("Status: Testing KalvHub");
    mFrameCount.store(0);
    mRunning.store(true);
}

std::vector<cTonePlayer::Tone> cModuleProductionTools::SuccessPattern() { return {{1000, 100}, {1200, 50}, {1000, 100}}; }

// Falls from 1000 Hz to 60 Hz in steps of 20 Hz, 48 tones of 10 ms, then holds 50 Hz for 500 ms:
// 980 ms in all.
std::vector<cTonePlayer::Tone> cModuleProductionTools::FailurePattern() {
    std::vector<cTonePlayer::Tone> tones;
    for (int f = 1000; f > 50; f -= 20) tones.push_back({f, 10});
    tones.push_back({50, 500});
    return tones;
}

void cModuleProductionTools::OnFrame(double, int, cFrameMarkerList&) {
    if (!mRunning.load()) return;
    const double now = Now();
    if (mFrameCount.load() == 0) mStart = now;
    const int count = mFrameCount.fetch_add(1) + 1;
    if (count % 20 != 0) return;
    const double elapsed = now - mStart;
    // No time has passed (a clock that did not move): no rate to check yet.
    if (elapsed <= 0.0) return;
    // The first frame only starts the clock, so count frames span count - 1 intervals: 20 frames
    // over 0.19 s give 19 / 0.19 = 100 FPS.
    const float rate = static_cast<float>((count - 1) / elapsed);
    SetStatus(Printf("Testing: (%.2f FPS) Time: %.1f sec", rate, elapsed));
    // The 0.1 s allowance makes up for checking only every 20 frames: at 100 FPS and 60 s, frame
    // 6000 at 59.99 s ends the test instead of frame 6020 at 60.19 s.
    if (elapsed + 0.1 < mTestLength_s.load()) return;
    const bool success = mLowRate.load() <= rate && rate <= mHighRate.load();
    if (mTones) mTones->Play(success ? SuccessPattern() : FailurePattern());
    SetStatus(Printf(success ? "Results: %.2f FPS over %.1f sec --> Success" : "Results: %.2f FPS over %.1f sec --> Failure",
                     rate, elapsed));
    // Cleared last, so a thread that sees IsTesting() turn false finds the result text already
    // set.
    mRunning.store(false);
}

void cModuleProductionTools::SaveSettings(Core::cSerializer& serializer) {
    serializer.WriteDouble(mTestLength_s.load());
    serializer.WriteDouble(mLowRate.load());
    serializer.WriteDouble(mHighRate.load());
}

void cModuleProductionTools::LoadSettings(Core::cSerializer& serializer) {
    // Named locals fix the read order, which must match SaveSettings; arguments of a single call
    // could be evaluated in any order.
    const double length = serializer.ReadDouble();
    const double low = serializer.ReadDouble();
    const double high = serializer.ReadDouble();
    SetSettings(length, low, high);
    if (auto* pane = dynamic_cast<Pane*>(mPane.get())) pane->ReloadSettings();
}

void* cModuleProductionTools::CreatePaneWindow(void* parent) {
    if (!mPane) mPane = PaneFactory::Make(*this, parent);
    return mPane ? mPane->NativeWindow() : nullptr;
}

void cModuleProductionTools::UpdateUI() {
    if (mPane) mPane->Refresh();
}
