#pragma once

// The spoken countdown before a recording: short voice clips ("WAVE"
// resources, 22,050 Hz mono 16-bit PCM) played by a worker thread so that the
// GUI thread never waits for audio. The main window owns the one instance,
// forwards the timeline's countdown steps to Say and destroys it at close.
//
// The sound goes out through an ISoundSink; the program's sink is Qt
// Multimedia's default output, and without an audio device Create returns
// false and the countdown stays silent.
//
// Threads: Say runs on the GUI thread and only stores the requested clip and
// wakes the worker; the worker loads the clips and plays the requests. The
// destructor sets the quit flag, wakes the worker and joins it.

#include "ui/timeline/WaveFile.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Where the clips sound. Play may be called from the worker thread and must
// not block on the GUI thread.
class ISoundSink {
public:
    virtual ~ISoundSink() = default;
    // False when no output device exists (nothing is played then).
    virtual bool Open() = 0;
    // Plays the clip once from its start; a clip still sounding is not cut by
    // another one, a request for the same clip restarts it.
    virtual void Play(int id, const WaveFormat& format, const std::vector<std::uint8_t>& samples, double gain) = 0;
};

// Qt Multimedia's default audio output.
std::unique_ptr<ISoundSink> MakeDefaultSoundSink();

// One clip: its samples and format.
class CWaveSound {
public:
    // Reads the resource ":/WAVE/<id>" and parses it; false on any failure.
    bool Load(int id);
    bool LoadFrom(int id, const std::vector<std::uint8_t>& file);
    int Id() const { return mId; }
    const WaveFormat& Format() const { return mFormat; }
    const std::vector<std::uint8_t>& Samples() const { return mSamples; }
    // Hundredths of a decibel, 0 = full volume.
    int Volume() const { return mVolume; }
    void SetVolume(int hundredthsDb) { mVolume = hundredthsDb; }

private:
    int mId = 0;
    WaveFormat mFormat;
    std::vector<std::uint8_t> mSamples;
    int mVolume = 0;
};

class CWaveSoundPlayer {
public:
    static constexpr int kMaxClips = 10;

    explicit CWaveSoundPlayer(ISoundSink* sink = nullptr) : mSink(sink) {}
    virtual ~CWaveSoundPlayer() = default;
    CWaveSoundPlayer(const CWaveSoundPlayer&) = delete;
    CWaveSoundPlayer& operator=(const CWaveSoundPlayer&) = delete;

    // Loads a clip unless 10 are loaded; false when full or the clip cannot be loaded.
    bool AddClip(int id);
    int ClipCount() const { return static_cast<int>(mClips.size()); }
    const CWaveSound* Clip(int id) const;
    // percent 0..100 to (trunc(percent / 5) - 20) x 100 hundredths of a dB.
    void SetVolume(int percent);
    // Plays the first clip with that id once; nothing for an unknown id.
    void Play(int id);

protected:
    ISoundSink* mSink = nullptr;
    std::vector<std::unique_ptr<CWaveSound>> mClips;
};

class CVoiceCountDown : public CWaveSoundPlayer {
public:
    // The clip of each count: 0 -> 352, 1 -> 347, 2 -> 348, 3 -> 349, -1 -> 353.
    static int ClipForCount(int count);

    CVoiceCountDown();
    ~CVoiceCountDown() override;

    // Opens sink (the default output when null) and starts the worker; false,
    // with no worker, when no output device exists.
    bool Create(std::unique_ptr<ISoundSink> sink = nullptr);
    bool IsRunning() const { return mThread.joinable(); }
    void Say(int count);
    int RequestedClip() const;

private:
    void Run();

    std::unique_ptr<ISoundSink> mOwnSink;
    mutable std::mutex mMutex;           // guards mRequested, mSignalled, mQuit
    std::condition_variable mWake;
    int mRequested = 0;
    bool mSignalled = false;             // the auto-reset event
    bool mQuit = false;
    std::thread mThread;
};
