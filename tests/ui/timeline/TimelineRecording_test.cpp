// Recording from the timeline pane on a headless core: Record with and
// without a delay, the spoken countdown, the timecode wait, the take-name
// rules, Again and Next, the timecode increment and a failing save.

#include "tests/ui/timeline/TimelinePaneFixture.h"

#include "mocapcore/FilePath.h"

#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace {

using namespace TimelineTest;
using MoCapCore::TimeManager;

// The mutex guards the list of played ids, so Play may run on another thread than the test that
// waits for it.
class CountingSink : public ISoundSink {
public:
    bool Open() override { return true; }
    void Play(int id, const WaveFormat&, const std::vector<std::uint8_t>&, double) override {
        std::lock_guard<std::mutex> lock(mutex);
        plays.push_back(id);
        changed.notify_all();
    }
    // The predicate looks at the total so far, so clips played before the call count as well. It
    // gives false after 20 seconds instead of hanging the test.
    bool WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return plays.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> plays;
};

// The first press starts a take and the second stops and saves it, then makes the prepared empty
// take current. The marker stands in for camera data, which a headless core does not deliver.
TEST(TimelineRecording, RecordWithoutDelayRecordsAndRecordAgainSavesAndMovesOn) {
    PaneFixture f;
    ASSERT_EQ(f.Time().GetMode(), TimeManager::kModeLive);
    f.pane->ProcessPendingUpdates(true);
    EXPECT_TRUE(f.pane->Control(1121)->isEnabled());
    f.pane->OnRecord();
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeRecording);
    // Kept as a copy, because after the second press the current take is another one and the
    // recorded take is looked up by this name.
    const std::string name = f.Current().Name();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(f.pane->TakeNameBox()->text().toStdString(), name);
    // Queued notifications have to be delivered before the pane refreshes its controls, or the
    // buttons could still show the live state.
    f.Pump();
    f.pane->ProcessPendingUpdates(false);
    EXPECT_FALSE(f.pane->Control(1118)->isEnabled());  // Live and Edit while recording
    // The Record button's image tells its state: 226 while recording, and 279 in the test without
    // a real camera.
    EXPECT_EQ(f.pane->Control(1121)->property("image").toInt(), 226);
    // A prepared empty take after it becomes the next one.
    MoCapCore::Take* prepared = f.Takes().CreateTakeAfter("Shot 2", f.Current().ID(), false);
    // Stops here on failure, since the pointer is compared with the current take further down.
    ASSERT_NE(prepared, nullptr);
    f.AddMarker("a");  // the recording holds data
    f.pane->OnRecord();
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeLive);
    EXPECT_EQ(f.pane->LastRecordedTakeName(), name);
    MoCapCore::Take* recorded = f.Takes().FindTakeByName(name);
    ASSERT_NE(recorded, nullptr);
    EXPECT_TRUE(std::filesystem::exists(MoCapCore::ToSystemPath(recorded->StoredFilePath().FullPath())));
    EXPECT_EQ(&f.Current(), prepared);
    EXPECT_EQ(f.pane->TakeNameBox()->text(), QStringLiteral("Shot 2"));
    // Two presses lead to a single question about the project, and its answer no does not keep the
    // take from being saved.
    EXPECT_EQ(f.host.confirmations, 1);  // the project has no file yet
    EXPECT_TRUE(f.host.messages.empty());
}

TEST(TimelineRecording, DelayCountsDownSpeaksAndRecordsAtZero) {
    PaneFixture f;
    auto sink = std::make_unique<CountingSink>();
    // Create() takes the sink over, so this plain pointer is the test's only way to its list and
    // is good only while the voice keeps the sink.
    CountingSink* plays = sink.get();
    CVoiceCountDown voice;
    ASSERT_TRUE(voice.Create(std::move(sink)));
    f.host.voice = &voice;
    f.pane->DelayBox()->setValue(5);
    f.pane->OnRecord();
    EXPECT_EQ(f.pane->RecordCountdownSeconds(), 5);
    std::vector<int> shown;
    std::size_t played = 0;
    // The clock starts at 100 and moves in halves, which a double holds exactly, so each whole
    // second is reached without rounding.
    for (int second = 1; second <= 5; ++second) {
        f.now += 0.5;
        f.pane->OnRecordTimer();  // half a second: nothing yet
        // At the half second only the earlier whole seconds have been spoken: none in the first
        // round, one in the second.
        EXPECT_EQ(f.host.spoken.size(), static_cast<std::size_t>(second - 1));
        f.now += 0.5;
        f.pane->OnRecordTimer();
        shown.push_back(f.pane->RecordCountdownSeconds());
        if (second < 5) { EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeLive); }
        // A second apart, as the voice hears them: each clip before the next count.
        if (shown.back() <= 3) { ASSERT_TRUE(plays->WaitFor(++played)); }
    }
    // The starting value 5 is shown at the press but not spoken; five ticks then give 4 down to 0.
    EXPECT_EQ(f.host.spoken, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(shown, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeRecording);
    std::lock_guard<std::mutex> lock(plays->mutex);
    // Five counts give four clips: 4 has none, while 3, 2, 1 and 0 play 349, 348, 347 and 352.
    // That is why the loop waits for a clip only from 3 on.
    EXPECT_EQ(plays->plays, (std::vector<int>{349, 348, 347, 352}));
}

// Both ways of ending a countdown are covered, a second press and leaving live mode. Each time the
// clock then moves on and the timer is called, to show that no recording starts late.
TEST(TimelineRecording, RecordDuringTheCountdownCancelsIt) {
    PaneFixture f;
    f.pane->DelayBox()->setValue(2);
    f.pane->OnRecord();
    f.now += 1.0;
    f.pane->OnRecordTimer();
    EXPECT_EQ(f.pane->RecordCountdownSeconds(), 1);
    f.pane->OnRecord();
    EXPECT_EQ(f.pane->RecordCountdownSeconds(), 0);
    // Far past the 2-second delay: a countdown still running would start recording at this tick.
    f.now += 5.0;
    f.pane->OnRecordTimer();
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeLive);
    // Again: a new countdown from the delay.
    f.pane->OnRecord();
    EXPECT_EQ(f.pane->RecordCountdownSeconds(), 2);
    // The edit layout stops it.
    f.Time().Pause(false);
    // The pane reacts to the mode change through the event queue, so the events must run before
    // the countdown is checked.
    f.Pump();
    EXPECT_EQ(f.pane->RecordCountdownSeconds(), 0);
    f.now += 1.0;
    f.pane->OnRecordTimer();
    f.Time().GoLive();
    f.Pump();
    EXPECT_EQ(f.pane->RecordCountdownSeconds(), 0);
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeLive);
}

// Makes one sample at second 5 of the given frame. The divisor must stay below 2^30, because the
// two bits above it are set on purpose to show that the pane masks them off. The frame rate is
// 10^8 / divisor.
SyncGroupTelemetry Telemetry(int frames, int subframe, bool valid, int divisor = 0) {
    SyncGroupTelemetry t;
    t.hasTelemetry = 1;
    t.timecode.frames = static_cast<std::uint8_t>(frames);
    t.timecode.seconds = 5;
    t.timecode.subframe = subframe;
    t.timecode.valid = valid ? 1 : 0;
    t.inputValues[0] = divisor | (3 << 30);  // the two top bits are not part of it
    return t;
}

// Recording starts only when the timecode has been seen to advance twice, from 7 to 8 and from 8
// to 9, and the take is stamped with the frame after the last one read.
TEST(TimelineRecording, WaitsForTwoTimecodesThenRecordsTheNextFrame) {
    PaneFixture f;
    // Ready at the press; then the same frame again (not counted), frame 8, frame 9.
    f.telemetrySamples = {Telemetry(7, 1, true), Telemetry(7, 1, true), Telemetry(7, 1, true), Telemetry(8, 1, true),
                          Telemetry(9, 1, true, 1000000)};
    f.pane->OnRecord();
    EXPECT_TRUE(f.pane->WaitingForTimecode());
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeLive);
    // The bound keeps a wait that never ends from looping forever, since the last sample repeats.
    for (int i = 0; i < 5 && f.pane->WaitingForTimecode(); ++i) f.pane->OnRecordTimer();
    EXPECT_FALSE(f.pane->WaitingForTimecode());
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeRecording);
    // 10^8 / 10^6 = 100 frames per second: frame 9 advanced to 10.
    EXPECT_EQ(f.pane->RecordTimecode().frames, 10);
    // At 100 frames per second frame 10 is still inside the second, so there is no carry.
    EXPECT_EQ(f.pane->RecordTimecode().seconds, 5);
}

// A source that fails during the wait only delays the recording: at the deadline it starts anyway,
// with the timecode known from the press.
TEST(TimelineRecording, TimecodeWaitEndsAtItsDeadline) {
    PaneFixture f;
    // Ready at the press, then the source stops delivering valid samples.
    f.telemetrySamples = {Telemetry(7, 0, true), Telemetry(7, 0, true), Telemetry(3, 0, false)};
    f.pane->OnRecord();
    EXPECT_TRUE(f.pane->WaitingForTimecode());
    // The clock has not moved, and the invalid sample with frame 3 does not count as an advance,
    // so the wait goes on.
    f.pane->OnRecordTimer();
    EXPECT_TRUE(f.pane->WaitingForTimecode());
    // Just past the limit, so the result does not depend on how an exactly equal time is treated.
    f.now += CMFCTimelineToolsDialog::kTimecodeWaitSeconds + 0.01;
    f.pane->OnRecordTimer();
    EXPECT_FALSE(f.pane->WaitingForTimecode());
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeRecording);
    EXPECT_EQ(f.pane->RecordTimecode().frames, 7);  // the one read at the press
}

// One row of the naming rules. The name becomes part of the test's name, so it must be unique in
// the list and hold only letters and digits.
struct NameCase {
    const char* name;
    bool sessionHasTakes;
    bool currentHoldsData;
    const char* typed;  // "=" for the current take's name
    bool expectNew;
    const char* expectName;  // "=" current, "date" the session's date name, else literal
};

class ResolveRecordTakeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ResolveRecordTakeNameTest, FollowsTheRules) {
    const NameCase& c = GetParam();
    PaneFixture f;
    if (!c.sessionHasTakes) {
        // The first take is removed until none is left, because the list shrinks with every
        // removal.
        while (f.Takes().CurrentSession()->TakeCount() > 0)
            f.Takes().RemoveTake(f.Takes().CurrentSession()->TakeAt(0)->ID(), false);
    } else if (f.Takes().CurrentSession()->TakeCount() == 0) {
        f.Takes().CreateTake("Walk", true);
    }
    if (c.sessionHasTakes && c.currentHoldsData) f.AddMarker("m");
    // In the case without takes there may be no current take, and Current() would dereference a
    // null pointer.
    const std::string current = f.Takes().CurrentTake() ? f.Current().Name() : "";
    const std::string typed = std::string(c.typed) == "=" ? current : c.typed;
    f.pane->TakeNameBox()->setText(QString::fromStdString(typed));
    // Set by the call: it tells whether a new take has to be made or the current one can be
    // recorded into.
    bool needed = false;
    const std::string name = f.pane->ResolveRecordTakeName(needed);
    EXPECT_EQ(needed, c.expectNew);
    const std::string expected = c.expectName;
    if (expected == "=") {
        EXPECT_EQ(name, current);
    } else if (expected == "date") {
        // The date depends on the day of the run, so only the start of the name is checked; rfind
        // with position 0 matches at the beginning alone.
        EXPECT_EQ(name.rfind("Take ", 0), 0u) << name;
        EXPECT_NE(name, current);
    } else {
        EXPECT_EQ(name, expected);
    }
}

// An empty take is used again when the box holds its own name. A take with data is not recorded
// into: with its own name or an empty box, the new take gets a date name instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveRecordTakeNameTest,
    testing::Values(NameCase{"NoTakes", false, false, "Run", true, "Run"},
                    NameCase{"EmptyTakeSameName", true, false, "=", false, "="},
                    NameCase{"EmptyTakeOtherName", true, false, "Jump", true, "Jump"},
                    NameCase{"DataOtherName", true, true, "Jump", true, "Jump"},
                    NameCase{"DataSameName", true, true, "=", true, "date"},
                    NameCase{"DataEmptyBox", true, true, "", true, "date"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A typed name is looked up among the session's takes. If that take is empty it becomes current
// and is recorded into; if it holds data, a new take is made with a number added to the name.
TEST(TimelineRecording, TypedNameOfAnEmptyTakeRecordsIntoIt) {
    PaneFixture f;
    f.AddMarker("m");
    // Created without becoming current, so the test shows that Record itself switches to it.
    MoCapCore::Take* empty = f.Takes().CreateTake("Prepared", false);
    ASSERT_NE(empty, nullptr);
    f.pane->TakeNameBox()->setText(QStringLiteral("Prepared"));
    f.pane->OnRecord();
    EXPECT_EQ(&f.Current(), empty);
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeRecording);
    f.pane->OnRecord();
    // A typed name of a take with data makes a new take, named uniquely.
    f.Takes().SetCurrentTakeByID(empty->ID());
    f.AddMarker("n");
    MoCapCore::Take* other = f.Takes().CreateTake("Walk", false);
    // AddMarker() fills the current take, so Walk has to be current for a moment to get its data.
    f.Takes().SetCurrentTakeByID(other->ID());
    f.AddMarker("o");
    f.Takes().SetCurrentTakeByID(empty->ID());
    f.pane->TakeNameBox()->setText(QStringLiteral("Walk"));
    f.pane->OnRecord();
    EXPECT_NE(&f.Current(), other);
    EXPECT_EQ(f.Current().Name(), "Walk (2)");
    // Ends the recording, so that the fixture is torn down in live mode.
    f.pane->OnRecord();
}

TEST(TimelineRecording, AgainAndNext) {
    PaneFixture f;
    MoCapCore::TakeManager& takes = f.Takes();
    takes.CreateTake("Walk", true);
    // Again with an empty current take and nothing recorded does nothing.
    const int before = takes.CurrentSession()->TakeCount();
    f.pane->OnTakeAgain();
    EXPECT_EQ(takes.CurrentSession()->TakeCount(), before);
    // With data: a new take right after it, named uniquely, made current.
    f.AddMarker("m");
    MoCapCore::Take* base = &f.Current();
    // A take at the end of the session makes the position checkable: the new one must go between
    // base and this one, not behind both.
    MoCapCore::Take* later = takes.CreateTake("Later", false);
    f.pane->OnTakeAgain();
    MoCapCore::Take* again = &f.Current();
    EXPECT_NE(again, base);
    EXPECT_EQ(again->Name(), base->Name() + " (2)");
    const auto& list = takes.CurrentSession()->Takes();
    const auto at = std::find(list.begin(), list.end(), base);
    ASSERT_NE(at, list.end());
    // Checked before the next line reads the element after base.
    ASSERT_NE(at + 1, list.end());
    EXPECT_EQ(*(at + 1), again);
    // Next: the first empty take after the current one, else from the start.
    struct NextCase {
        MoCapCore::Take* from;
        MoCapCore::Take* expected;
    };
    // The order is base, again, later, and base holds data. From base the next empty take is
    // again, from again it is later, and from later the search wraps and passes base to reach
    // again.
    for (const NextCase& c : {NextCase{base, again}, NextCase{again, later}, NextCase{later, again}}) {
        takes.SetCurrentTakeByID(c.from->ID());
        EXPECT_EQ(f.pane->NextEmptyTake(), c.expected) << c.from->Name();
    }
    takes.SetCurrentTakeByID(later->ID());
    f.pane->OnNext();
    EXPECT_EQ(&f.Current(), again);
}

// The timecode before the step, the drop-frame flag and the rate, followed by the timecode
// expected after it.
struct TimecodeCase {
    const char* name;
    int frames, seconds, minutes, hours;
    bool drop;
    int rate;
    int eFrames, eSeconds, eMinutes, eHours;
};

class AdvanceTimecodeTest : public testing::TestWithParam<TimecodeCase> {};

TEST_P(AdvanceTimecodeTest, StepsOneFrame) {
    const TimecodeCase& c = GetParam();
    CameraLibrary::Timecode tc;
    tc.frames = static_cast<std::uint8_t>(c.frames);
    tc.seconds = static_cast<std::uint8_t>(c.seconds);
    tc.minutes = static_cast<std::uint8_t>(c.minutes);
    tc.hours = static_cast<std::uint8_t>(c.hours);
    tc.timecodeFlag = c.drop ? 1 : 0;
    // Changes the timecode in place; each of the four fields is then compared, so a wrong carry
    // shows where it happened.
    CMFCTimelineToolsDialog::AdvanceTimecode(tc, c.rate);
    EXPECT_EQ(tc.frames, c.eFrames);
    EXPECT_EQ(tc.seconds, c.eSeconds);
    EXPECT_EQ(tc.minutes, c.eMinutes);
    EXPECT_EQ(tc.hours, c.eHours);
}

// Drop-frame at 30 leaves out numbers 0 and 1 when a minute starts, except each tenth: 00:00:59:29
// goes to 00:01:00:02, but 00:09:59:29 goes to 00:10:00:00. With rate 0 the frame is only counted
// up, 5 to 6, with no carry.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdvanceTimecodeTest,
    testing::Values(TimecodeCase{"WithinSecond", 10, 5, 1, 0, false, 30, 11, 5, 1, 0},
                    TimecodeCase{"NextSecond", 29, 5, 1, 0, false, 30, 0, 6, 1, 0},
                    TimecodeCase{"NextMinute", 29, 59, 1, 0, false, 30, 0, 0, 2, 0},
                    TimecodeCase{"NextHour", 29, 59, 59, 3, false, 30, 0, 0, 0, 4},
                    TimecodeCase{"Midnight", 29, 59, 59, 23, false, 30, 0, 0, 0, 0},
                    TimecodeCase{"DropSkipsTwoFrames", 29, 59, 0, 0, true, 30, 2, 0, 1, 0},
                    TimecodeCase{"DropKeepsTenthMinute", 29, 59, 9, 0, true, 30, 0, 0, 10, 0},
                    TimecodeCase{"DropOnlyAtMinuteStart", 29, 10, 3, 0, true, 30, 0, 11, 3, 0},
                    TimecodeCase{"RateZeroNeverRolls", 5, 0, 0, 0, false, 0, 6, 0, 0, 0}),
    [](const testing::TestParamInfo<TimecodeCase>& info) { return std::string(info.param.name); });

// A failed save must lose nothing: the user gets one message with the path, the take keeps its
// data, and the pane is live again.
TEST(TimelineRecording, FailedSaveIsReportedAndTheTakeStaysInMemory) {
    PaneFixture f;
    // The session folder cannot be made: a file stands where its parent should be.
    const std::string blocker = f.folder.Path() + "/blocker";
    // The temporary stream closes at the end of the statement, so the file exists before the root
    // folder is set beneath it. No folder can be created below a plain file.
    std::ofstream(blocker) << "x";
    f.Takes().CurrentSession()->SetRootFolder(MoCapCore::FilePath(blocker + "/sessions/"), false);
    f.pane->OnRecord();
    ASSERT_EQ(f.Time().GetMode(), TimeManager::kModeRecording);
    f.AddMarker("m");
    MoCapCore::Take* take = &f.Current();
    f.pane->OnRecord();
    // Fatal, because the text of the first message is read below.
    ASSERT_EQ(f.host.messages.size(), 1u);
    const QString expected = QStringLiteral(
                                 "An error occurred while saving this take. Please check that the file name and path "
                                 "are valid (%1).")
                                 .arg(QString::fromStdString(take->FilePath().FullPath()));
    EXPECT_EQ(f.host.messages[0], expected);
    // Only a take that was saved counts as the last recorded one.
    EXPECT_TRUE(f.pane->LastRecordedTakeName().empty());
    EXPECT_FALSE(take->IsEmpty());
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModeLive);
    // The core saves what is left at its end: into a folder that can be made.
    f.Takes().CurrentSession()->SetRootFolder(MoCapCore::FilePath(f.folder.Path() + "/sessions/"), false);
}

TEST(TimelineRecording, RecordIsDisabledWithoutARealCamera) {
    PaneFixture f;
    // The seam reads this field at each call, so changing it after the pane was built takes effect
    // at the next forced update.
    f.realCameras = 0;
    f.pane->ProcessPendingUpdates(true);
    EXPECT_FALSE(f.pane->Control(1121)->isEnabled());
    EXPECT_EQ(f.pane->Control(1121)->property("image").toInt(), 279);
    EXPECT_FALSE(f.pane->Control(1120)->isEnabled());  // Again: nothing recorded yet
}

}  // namespace
