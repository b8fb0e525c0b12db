/*
 * Turns a list of tones into one block of 16-bit samples and plays it on the default audio output.
 * Play queues a copy of the pattern to the thread the player lives in; there PlayNow checks for a
 * sound server and a device, has ToneSamples compute the samples and starts a new sink on them. A
 * new pattern cuts off one that is still sounding.
 */
#include "ui/modules/cQtTonePlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QObject>

#include <cmath>
#include <numbers>

namespace {

constexpr int kRate = 44100;

bool SoundServerPresent() {
    if (qEnvironmentVariableIsSet("PULSE_SERVER")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native"));
}

class cQtTonePlayer : public QObject, public cTonePlayer {
public:
    void Play(const std::vector<Tone>& pattern) override {
        // The lambda holds its own copy, since the caller's vector may be gone when the queued
        // call runs.
        QMetaObject::invokeMethod(this, [this, pattern] { PlayNow(pattern); }, Qt::QueuedConnection);
    }

private:
    void PlayNow(const std::vector<Tone>& pattern) {
        // Asking Qt without a server would only log its failed connection.
        if (!SoundServerPresent() || QMediaDevices::defaultAudioOutput().isNull()) return;
        const std::vector<std::int16_t> samples = ToneSamples(pattern, kRate);
        QAudioFormat format;
        format.setSampleRate(kRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // The old sink must go before the buffer it reads from is replaced below.
        if (mSink) mSink->stop();
        mSink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
        mBuffer = std::make_unique<QBuffer>();
        // setData copies the bytes, so the local samples may end with this method.
        mBuffer->setData(reinterpret_cast<const char*>(samples.data()),
                         static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
        mBuffer->open(QIODevice::ReadOnly);
        mSink->start(mBuffer.get());
    }

    // Declared before the sink, so it is destroyed after it.
    std::unique_ptr<QBuffer> mBuffer;
    std::unique_ptr<QAudioSink> mSink;
};

}  // namespace

std::shared_ptr<cTonePlayer> MakeQtTonePlayer() { return std::make_shared<cQtTonePlayer>(); }

std::vector<std::int16_t> ToneSamples(const std::vector<cTonePlayer::Tone>& pattern, int rate) {
    std::vector<std::int16_t> samples;
    if (rate <= 0 || rate > 192000) return samples;
    const std::size_t limit = static_cast<std::size_t>(rate) * 10;
    for (const cTonePlayer::Tone& tone : pattern) {
        if (tone.duration_ms < 0 || tone.duration_ms > 10000 || tone.frequency_hz < 0 || tone.frequency_hz > 10000)
            continue;
        // 100 ms at 44100 samples a second gives 4410 samples.
        const std::size_t count = static_cast<std::size_t>(tone.duration_ms) * static_cast<std::size_t>(rate) / 1000;
        for (std::size_t i = 0; i < count && samples.size() < limit; ++i) {
            const double phase = 2.0 * std::numbers::pi * tone.frequency_hz * static_cast<double>(i) / rate;
            samples.push_back(static_cast<std::int16_t>(std::lround(12000.0 * std::sin(phase))));
        }
    }
    return samples;
}
