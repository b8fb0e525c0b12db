/*
 * Plays spoken countdown clips without making the caller wait for loading or playback. Create
 * opens a sound sink and starts a worker thread, which loads the clips and then sleeps until Say
 * leaves a clip id. The worker looks the clip up and passes it to the sink, and the Qt sink queues
 * it to its own thread. The mutex guards a single request slot, not a queue, so a newer request
 * replaces one that has not been picked up.
 */
#include "ui/timeline/CVoiceCountDown.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// Plays on the GUI thread; requests from the worker are queued to it.
class QtSoundSink : public QObject, public ISoundSink {
public:
    bool Open() override {
        // Qt's audio on Linux goes through a PulseAudio server (PipeWire serves
        // the same socket); without one there is no device, and asking Qt would
        // only log its failed connection.
        if (!PulseServerPresent()) return false;
        return !QMediaDevices::defaultAudioOutput().isNull();
    }
    // Looks for the PULSE_SERVER variable first, then for the socket in the user's runtime
    // directory. It does not try to connect.
    static bool PulseServerPresent() {
        if (qEnvironmentVariableIsSet("PULSE_SERVER")) return true;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native"));
    }
    void Play(int id, const WaveFormat& format, const std::vector<std::uint8_t>& samples, double gain) override {
        // The samples are copied so that the queued call owns its data. It runs in the thread this
        // object lives in, which needs a running event loop.
        QByteArray bytes(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size()));
        QMetaObject::invokeMethod(
            this, [this, id, format, bytes, gain] { PlayNow(id, format, bytes, gain); }, Qt::QueuedConnection);
    }

private:
    // Members are destroyed in reverse order, so the sink goes before the buffer it reads from.
    // Keep this order.
    struct Voice {
        std::unique_ptr<QBuffer> buffer;
        std::unique_ptr<QAudioSink> sink;
    };
    void PlayNow(int id, const WaveFormat& wave, const QByteArray& bytes, double gain) {
        QAudioFormat format;
        format.setSampleRate(static_cast<int>(wave.samplesPerSecond));
        format.setChannelCount(wave.channels);
        format.setSampleFormat(wave.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
        Voice& voice = mVoices[id];
        // Asking for a clip that is still playing restarts it. The old sink is stopped and
        // replaced before its buffer is.
        if (voice.sink) voice.sink->stop();
        voice.sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
        voice.sink->setVolume(gain);
        voice.buffer = std::make_unique<QBuffer>();
        voice.buffer->setData(bytes);
        voice.buffer->open(QIODevice::ReadOnly);
        // The sink keeps reading from the buffer after this returns, so both must stay in mVoices.
        voice.sink->start(voice.buffer.get());
    }
    std::map<int, Voice> mVoices;
};

}  // namespace

std::unique_ptr<ISoundSink> MakeDefaultSoundSink() { return std::make_unique<QtSoundSink>(); }

// The fields change only after the data has parsed, so a failed load leaves the clip as it was.
bool CWaveSound::LoadFrom(int id, const std::vector<std::uint8_t>& file) {
    const std::uint8_t* samples = nullptr;
    std::uint32_t bytes = 0;
    WaveFormat format;
    if (!ParseWave(file.data(), file.size(), format, samples, bytes)) return false;
    mId = id;
    mFormat = format;
    mSamples.assign(samples, samples + bytes);
    return true;
}

bool CWaveSound::Load(int id) {
    QFile file(QStringLiteral(":/WAVE/%1").arg(id));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    return LoadFrom(id, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Fails when the player is full or the clip cannot be loaded; neither case adds an entry.
bool CWaveSoundPlayer::AddClip(int id) {
    if (ClipCount() >= kMaxClips) return false;
    auto clip = std::make_unique<CWaveSound>();
    if (!clip->Load(id)) return false;
    mClips.push_back(std::move(clip));
    return true;
}

const CWaveSound* CWaveSoundPlayer::Clip(int id) const {
    for (const auto& clip : mClips) {
        if (clip->Id() == id) return clip.get();
    }
    return nullptr;
}

void CWaveSoundPlayer::SetVolume(int percent) {
    percent = std::clamp(percent, 0, 100);
    // Volume moves in steps of 5 percent through whole-number division: 100 gives 0, 50 gives
    // -1000 and 0 gives -2000. It reaches only the clips already added.
    for (auto& clip : mClips) clip->SetVolume((percent / 5 - 20) * 100);
}

void CWaveSoundPlayer::Play(int id) {
    const CWaveSound* clip = Clip(id);
    if (!clip || !mSink) return;
    // The volume is in hundredths of a decibel: -1000 gives a gain of about 0.32, and the lowest
    // setting, -2000, gives 0.1, which is quiet but not silent.
    const double gain = std::pow(10.0, clip->Volume() / 2000.0);
    mSink->Play(id, clip->Format(), clip->Samples(), gain);
}

// Maps a count to its clip id; 0 means there is nothing to say for that count.
int CVoiceCountDown::ClipForCount(int count) {
    switch (count) {
        case 0: return 352;
        case 1: return 347;
        case 2: return 348;
        case 3: return 349;
        case -1: return 353;
        default: return 0;
    }
}

CVoiceCountDown::CVoiceCountDown() = default;

// The wait looks only at mSignalled, so it must be set along with mQuit or the worker would sleep
// on and join would hang.
CVoiceCountDown::~CVoiceCountDown() {
    if (mThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQuit = true;
            mSignalled = true;
        }
        mWake.notify_one();
        mThread.join();
    }
}

bool CVoiceCountDown::Create(std::unique_ptr<ISoundSink> sink) {
    // A second call keeps the running worker and discards the sink it was given.
    if (mThread.joinable()) return true;
    mOwnSink = sink ? std::move(sink) : MakeDefaultSoundSink();
    if (!mOwnSink->Open()) {
        mOwnSink.reset();
        return false;
    }
    // Set before the thread starts, because the worker plays through this pointer.
    mSink = mOwnSink.get();
    mThread = std::thread([this] { Run(); });
    return true;
}

void CVoiceCountDown::Say(int count) {
    const int id = ClipForCount(count);
    std::lock_guard<std::mutex> lock(mMutex);
    // A count without a clip still overwrites the slot, which cancels a request not yet picked up,
    // but it does not wake the worker.
    mRequested = id;
    if (id != 0) {
        mSignalled = true;
        mWake.notify_one();
    }
}

int CVoiceCountDown::RequestedClip() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequested;
}

void CVoiceCountDown::Run() {
    // Loading happens on the worker, so Create returns without waiting for it. The volume follows,
    // since it applies only to loaded clips.
    for (int id : {352, 353, 347, 348, 349}) AddClip(id);
    SetVolume(50);
    for (;;) {
        int id = 0;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mWake.wait(lock, [this] { return mSignalled; });
            mSignalled = false;
            if (mQuit) return;
            id = mRequested;
        }
        // Plays after the lock is released, so Say is not held up meanwhile.
        Play(id);
    }
}
