// The spoken countdown: the WAVE parser, the committed clips and the worker
// that plays the requested clip through a recording sink.

#include "ui/timeline/CVoiceCountDown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records what it was asked to play; Play can be held until released.
class RecordingSink : public ISoundSink {
public:
    // Passing false plays the part of a missing device, as Open then fails.
    explicit RecordingSink(bool open = true) : mOpen(open) {}
    bool Open() override { return mOpen; }
    // The clip is recorded before the wait, so WaitForPlays can see it while Play is still held.
    // The wait gives up the mutex meanwhile, and with hold unset it returns at once.
    void Play(int id, const WaveFormat& format, const std::vector<std::uint8_t>& samples, double gain) override {
        std::unique_lock<std::mutex> lock(mutex);
        plays.push_back(id);
        gains.push_back(gain);
        changed.notify_all();
        changed.wait(lock, [this] { return !hold; });
    }
    // Waits (bounded) until n clips were played.
    bool WaitForPlays(std::size_t n) {
        // A worker that never plays makes this return false after 20 seconds, so the test fails
        // instead of hanging.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return plays.size() >= n; });
    }
    // hold changes under the mutex so that a Play about to wait cannot miss the notification.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }
    // Guards plays, gains and hold once a worker thread runs.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> plays;
    std::vector<double> gains;
    bool hold = false;

private:
    bool mOpen;
};

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
// Lowest byte first, as RIFF stores numbers: 22050 is 0x5622 and becomes 22 56 00 00.
std::string U32(std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}
// The size counts the body alone and no pad byte is added, so a caller with an odd body must
// append one.
std::string Chunk(const std::string& id, const std::string& body) { return id + U32(static_cast<std::uint32_t>(body.size())) + body; }
// The explicit lengths keep the zero bytes, at which a plain literal would end.
std::string Fmt16() {
    // PCM, mono, 22050 Hz, 44100 bytes/s, align 2, 16 bits.
    return std::string("\x01\x00\x01\x00", 4) + U32(22050) + U32(44100) + std::string("\x02\x00\x10\x00", 4);
}
// The size covers "WAVE" and the chunks, hence the 4; sizeAdjust makes the header lie about it.
std::string Riff(const std::string& chunks, int sizeAdjust = 0) {
    return "RIFF" + U32(static_cast<std::uint32_t>(chunks.size() + 4 + sizeAdjust)) + "WAVE" + chunks;
}

// dataBytes is compared only when ok is true.
struct WaveCase {
    const char* name;
    std::string file;
    bool ok;
    std::uint32_t dataBytes;
};

class ParseWaveTest : public testing::TestWithParam<WaveCase> {};

TEST_P(ParseWaveTest, ReadsWithinTheChunks) {
    const WaveCase& c = GetParam();
    const std::vector<std::uint8_t> file = Bytes(c.file);
    WaveFormat format;
    const std::uint8_t* samples = nullptr;
    std::uint32_t bytes = 0;
    ASSERT_EQ(ParseWave(file.data(), file.size(), format, samples, bytes), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(bytes, c.dataBytes);
    EXPECT_EQ(format.samplesPerSecond, 22050u);
    EXPECT_EQ(format.channels, 1);
    ASSERT_NE(samples, nullptr);
    // The samples point into the file's own buffer, so their end must not lie past its end.
    EXPECT_LE(samples + bytes, file.data() + file.size());
}

// The three-byte LIST body needs its pad byte, or the following data header would be read one byte
// off. Twelve bytes of format lack the alignment and sample size. The size 0xFFFFFFFF plus its pad
// byte would wrap to 0 in 32-bit arithmetic, so a bounds check must not add first and compare
// later.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWaveTest,
    testing::Values(
        WaveCase{"Plain", Riff(Chunk("fmt ", Fmt16()) + Chunk("data", "abcd")), true, 4},
        WaveCase{"DataFirstOddChunkPadded",
                 Riff(Chunk("LIST", "xyz") + std::string(1, '\0') + Chunk("data", "ab") + Chunk("fmt ", Fmt16())), true,
                 2},
        WaveCase{"NotRiff", "RIFX" + U32(20) + "WAVE" + Chunk("fmt ", Fmt16()), false, 0},
        WaveCase{"NotWave", "RIFF" + U32(20) + "AVI " + Chunk("fmt ", Fmt16()), false, 0},
        WaveCase{"ShortFormat", Riff(Chunk("fmt ", Fmt16().substr(0, 12)) + Chunk("data", "ab")), false, 0},
        WaveCase{"DataRunsPastTheFile", Riff(Chunk("fmt ", Fmt16()) + "data" + U32(0x7FFFFFF0) + "ab"), false, 0},
        WaveCase{"ChunkSizeWraps", Riff(Chunk("fmt ", Fmt16()) + "junk" + U32(0xFFFFFFFF) + "ab"), false, 0},
        // A RIFF size beyond the bytes held is limited to them.
        WaveCase{"RiffSizeTooLarge", Riff(Chunk("fmt ", Fmt16()) + Chunk("data", "abcd"), 1000), true, 4},
        WaveCase{"NoData", Riff(Chunk("fmt ", Fmt16())), false, 0}, WaveCase{"Truncated", "RIFF", false, 0},
        WaveCase{"Empty", "", false, 0}),
    [](const testing::TestParamInfo<WaveCase>& info) { return std::string(info.param.name); });

TEST(CWaveSound, CommittedClipsAreSpokenCounts) {
    for (int id : {352, 353, 347, 348, 349}) {
        CWaveSound clip;
        ASSERT_TRUE(clip.Load(id)) << id;
        EXPECT_EQ(clip.Format().formatTag, 1) << id;
        EXPECT_EQ(clip.Format().channels, 1) << id;
        EXPECT_EQ(clip.Format().samplesPerSecond, 22050u) << id;
        EXPECT_EQ(clip.Format().bitsPerSample, 16) << id;
        // Well under a second, and not silent.
        EXPECT_GT(clip.Samples().size(), 2000u) << id;
        // At 22050 two-byte samples a second, 44100 bytes last exactly one second and 2000 bytes
        // about 45 ms.
        EXPECT_LT(clip.Samples().size(), 44100u) << id;
    }
    CWaveSound missing;
    EXPECT_FALSE(missing.Load(354));
}

TEST(CWaveSoundPlayer, HoldsTenClipsAndSetsTheVolumeInDecibelSteps) {
    RecordingSink sink;
    CWaveSoundPlayer player(&sink);
    // Only three ids go round here, so repeated clips count towards the limit of ten.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(player.AddClip(347 + i % 3));
    EXPECT_FALSE(player.AddClip(349));
    // A fresh player has room, so this refusal comes from the id.
    EXPECT_FALSE(CWaveSoundPlayer(&sink).AddClip(1));
    // Volumes are hundredths of a decibel, from -2000 at 0 percent to 0 at 100, and percentages
    // outside that range are limited to it. A straight line would give -1860 for 7 percent; whole
    // decibels give -1900.
    for (const auto& [percent, volume] : std::vector<std::pair<int, int>>{{50, -1000}, {100, 0}, {0, -2000}, {250, 0}, {-5, -2000}, {7, -1900}}) {
        player.SetVolume(percent);
        EXPECT_EQ(player.Clip(348)->Volume(), volume) << percent;
    }
    player.SetVolume(50);
    player.Play(348);
    player.Play(999);
    // The unknown id 999 adds nothing, and 348 sounds once although several clips carry it. The
    // gain follows from 10^(-10/20) = 0.3162.
    ASSERT_EQ(sink.plays, std::vector<int>{348});
    EXPECT_NEAR(sink.gains[0], 0.3162, 1e-3);  // -10 dB
}

TEST(CVoiceCountDown, SaysThreeTwoOneZeroAndNothingElse) {
    auto sink = std::make_unique<RecordingSink>();
    // The voice takes over the sink, so this pointer is good only while the voice lives.
    RecordingSink* plays = sink.get();
    CVoiceCountDown voice;
    ASSERT_TRUE(voice.Create(std::move(sink)));
    for (int count : {5, 4}) {
        voice.Say(count);
        EXPECT_EQ(voice.RequestedClip(), 0);
    }
    voice.Say(-2);
    // Each count waits for its own clip, 3 for one play and 0 for four, since a newer request may
    // replace one not yet started.
    for (int count : {3, 2, 1, 0}) {
        voice.Say(count);
        ASSERT_TRUE(plays->WaitForPlays(static_cast<std::size_t>(4 - count)));
    }
    // Declared after voice, the lock is released before the voice and its sink are destroyed.
    std::lock_guard<std::mutex> lock(plays->mutex);
    EXPECT_EQ(plays->plays, (std::vector<int>{349, 348, 347, 352}));
}

TEST(CVoiceCountDown, RequestsWhileBusyCollapseIntoTheLast) {
    auto sink = std::make_unique<RecordingSink>();
    RecordingSink* plays = sink.get();
    // Set before Create, while no worker can be reading it.
    plays->hold = true;
    CVoiceCountDown voice;
    ASSERT_TRUE(voice.Create(std::move(sink)));
    voice.Say(3);
    // The worker must be inside Play with 349 before the next requests, or they could replace it.
    ASSERT_TRUE(plays->WaitForPlays(1));
    // While Play is held, the request for 1 overwrites this one, so 348 is never heard.
    voice.Say(2);
    voice.Say(1);
    plays->Release();
    // Clip 347 must have started before -1 is requested, or 353 could take its place.
    ASSERT_TRUE(plays->WaitForPlays(2));
    voice.Say(-1);
    ASSERT_TRUE(plays->WaitForPlays(3));
    std::lock_guard<std::mutex> lock(plays->mutex);
    EXPECT_EQ(plays->plays, (std::vector<int>{349, 347, 353}));
}

TEST(CVoiceCountDown, WithoutADeviceStaysSilent) {
    CVoiceCountDown voice;
    EXPECT_FALSE(voice.Create(std::make_unique<RecordingSink>(false)));
    EXPECT_FALSE(voice.IsRunning());
    // The request is still recorded without a worker; there is just nobody to play it.
    voice.Say(3);
    EXPECT_EQ(voice.RequestedClip(), 349);
}

TEST(CVoiceCountDown, ShutsDownWhileIdle) {
    auto voice = std::make_unique<CVoiceCountDown>();
    ASSERT_TRUE(voice->Create(std::make_unique<RecordingSink>()));
    EXPECT_TRUE(voice->IsRunning());
    // If the flag did not wake the idle worker, the join would never return.
    voice.reset();  // joins the worker through the quit flag
}

}  // namespace

namespace {

// The program's own output: with or without an audio device (CI has none)
// it starts or stays silent without a warning, and shuts down cleanly.
TEST(CVoiceCountDown, DefaultOutputStartsOrStaysSilent) {
    CVoiceCountDown voice;
    const bool started = voice.Create();
    // Compared with the result of Create, not a fixed value, so the test holds on machines with
    // and without sound.
    EXPECT_EQ(voice.IsRunning(), started);
    voice.Say(3);
    // The request must read 349 whether or not a worker has already picked it up.
    EXPECT_EQ(voice.RequestedClip(), 349);
}

}  // namespace
