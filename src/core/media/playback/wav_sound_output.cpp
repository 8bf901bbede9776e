#include "core/media/playback/wav_sound_output.h"

#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/media/playback/threaded_sound_output.h"

namespace talemo::media {

namespace {

quint32 le32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}
quint16 le16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}

// What a playing sound shares with its worker.
struct Playing {
    std::atomic<bool> stop{false};
    std::atomic<bool> looping{false};
    std::atomic<int> volumePermille{1000};
};

}  // namespace

std::optional<WavSamples> readWav(const QByteArray& file) {
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") return std::nullopt;
    WavSamples out;
    bool format = false;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const char* chunk = file.constData() + at;
        const quint32 size = le32(chunk + 4);
        const qsizetype body = at + 8;
        if (size > quint32(file.size() - body)) return std::nullopt;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return std::nullopt;
            const char* f = file.constData() + body;
            if (le16(f) != 1 || le16(f + 14) != 16) return std::nullopt;  // PCM, 16 bits a sample
            out.channels = le16(f + 2);
            out.rate = int(le32(f + 4));
            if (out.channels < 1 || out.channels > 2 || out.rate < 8000 || out.rate > 192000)
                return std::nullopt;
            format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return std::nullopt;
            const qsizetype frame = 2 * out.channels;
            out.frames = file.mid(body, qsizetype(size) / frame * frame);
            return out.frames.isEmpty() ? std::nullopt : std::optional<WavSamples>(out);
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

namespace {

class WavSoundOutput final : public SoundOutput {
public:
    explicit WavSoundOutput(QString audioOutput) : audioOutput_(std::move(audioOutput)) {}
    ~WavSoundOutput() override {
        if (playing_) playing_->stop = true;
        *alive_ = false;
    }

    void setHandlers(std::function<void(const QString&)> onError,
                     std::function<void(bool)> onCompleted) override {
        onError_ = std::move(onError);
        onCompleted_ = std::move(onCompleted);
        if (other_) other_->setHandlers(onError_, onCompleted_);
    }
    void open(const SoundSource& source) override {
        if (disposed_) throw std::runtime_error("sound: the output was disposed");
        QByteArray bytes;
        if (const auto* asset = std::get_if<AssetSoundSource>(&source)) {
            QFile file(assetFolder() + QLatin1Char('/') + asset->path);
            // The client's interface sounds are small files (a few hundred KB at most).
            if (file.open(QIODevice::ReadOnly) && file.size() < 8 * 1024 * 1024) bytes = file.readAll();
        } else {
            bytes = std::get<BytesSoundSource>(source).bytes;
        }
        std::optional<WavSamples> samples = readWav(bytes);
        // A libmpv output named for the process (TALEMO_SOUND_AO) plays everything there.
        if (!samples || !audioOutput_.isEmpty()) return openOther(source);
        stopPlaying();
        playing_ = std::make_shared<Playing>();
        playing_->looping = looping_;
        playing_->volumePermille = volumePermille_;
        start(std::move(*samples));
    }
    void setVolume(double percent) override {
        volumePermille_ = int(std::lround(std::clamp(percent, 0.0, 100.0) * 10));
        if (playing_) playing_->volumePermille = volumePermille_;
        if (other_) other_->setVolume(percent);
    }
    void setLooping(bool looping) override {
        looping_ = looping;
        if (playing_) playing_->looping = looping;
        if (other_) other_->setLooping(looping);
    }
    void setDevice(const QString& device) override {
        device_ = device;
        if (other_) other_->setDevice(device);
    }
    void stop() override {
        stopPlaying();
        if (other_) other_->stop();
    }
    void dispose() override {
        disposed_ = true;
        stopPlaying();
        *alive_ = false;  // no handler runs from now on
        if (other_) other_->dispose();
    }
    // The simple API names no outputs: a sink that is not there fails the sound itself (its error handler).
    QStringList deviceNames() override {
        if (other_) return other_->deviceNames();
        throw std::runtime_error("sound: the sound server's outputs are not listed by this output");
    }
    void listDevices(std::function<void(const QStringList&)> done) override {
        if (other_) return other_->listDevices(std::move(done));
        SoundOutput::listDevices(std::move(done));
    }

private:
    void stopPlaying() {
        if (playing_) playing_->stop = true;
        playing_.reset();
    }

    // Not a WAV file of ours: a libmpv player on the sound thread (which opens the library there on its
    // first player, never on this thread), with what this output was told.
    void openOther(const SoundSource& source) {
        if (!other_) {
            other_ = std::make_unique<ThreadedSoundOutput>();
            other_->setHandlers(onError_, onCompleted_);
            other_->setVolume(volumePermille_ / 10.0);
            other_->setLooping(looping_);
            if (!device_.isEmpty()) other_->setDevice(device_);
        }
        other_->open(source);
    }

    void start(WavSamples samples) {
        // "auto" or empty: the server's default sink; "pulse/<sink>": that sink.
        QByteArray sink;
        if (device_.startsWith(QLatin1String("pulse/"))) sink = device_.mid(6).toUtf8();
        const std::shared_ptr<Playing> playing = playing_;
        const std::weak_ptr<bool> alive = alive_;
        auto* self = this;
        // A thread of its own, not one of the shared pool: writing waits on the sound server (a loop for as
        // long as it rings), and the pool's threads are the decoders' and the media's.
        std::thread([playing, alive, self, sink, samples = std::move(samples)] {
            QString error;
            pa_sample_spec spec{};
            spec.format = PA_SAMPLE_S16LE;
            spec.rate = quint32(samples.rate);
            spec.channels = quint8(samples.channels);
            int status = 0;
            // A short buffer (80 ms): a sound starts as soon as that much is written, not after the two
            // seconds the server would otherwise wait for.
            pa_buffer_attr buffer{};
            buffer.maxlength = quint32(-1);
            buffer.tlength = quint32(pa_usec_to_bytes(80 * PA_USEC_PER_MSEC, &spec));
            buffer.prebuf = quint32(-1);
            buffer.minreq = quint32(-1);
            buffer.fragsize = quint32(-1);
            pa_simple* stream = pa_simple_new(nullptr, "Talemo", PA_STREAM_PLAYBACK,
                                              sink.isEmpty() ? nullptr : sink.constData(), "interface sound",
                                              &spec, nullptr, &buffer, &status);
            if (!stream) {
                error = QStringLiteral("sound: ") + QString::fromUtf8(pa_strerror(status));
            } else {
                // Written in pieces of about 20 ms, each scaled to the volume at that moment, so that a
                // stop or a volume change is heard at once.
                const qsizetype frame = 2 * samples.channels;
                const qsizetype piece = std::max<qsizetype>(frame, samples.rate / 50 * frame);
                QByteArray scaled;
                bool more = true;
                while (more && !playing->stop) {
                    for (qsizetype at = 0; at < samples.frames.size() && !playing->stop; at += piece) {
                        const qsizetype n = std::min(piece, samples.frames.size() - at);
                        scaled = samples.frames.mid(at, n);
                        const int volume = playing->volumePermille;
                        if (volume < 1000) {
                            auto* s = reinterpret_cast<qint16*>(scaled.data());
                            for (qsizetype i = 0; i < n / 2; ++i) s[i] = qint16(int(s[i]) * volume / 1000);
                        }
                        if (pa_simple_write(stream, scaled.constData(), size_t(n), &status) < 0) {
                            error = QStringLiteral("sound: ") + QString::fromUtf8(pa_strerror(status));
                            break;
                        }
                    }
                    more = error.isEmpty() && playing->looping;
                }
                if (playing->stop)
                    pa_simple_flush(stream, nullptr);
                else if (error.isEmpty())
                    pa_simple_drain(stream, nullptr);
                pa_simple_free(stream);
            }
            const bool completed = error.isEmpty() && !playing->stop;
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            // The end is told on the UI thread, where the output lives, if it still does.
            QMetaObject::invokeMethod(
                app,
                [alive, self, playing, error, completed] {
                    const std::shared_ptr<bool> live = alive.lock();
                    if (!live || !*live || self->playing_ != playing) return;  // stopped or let go meanwhile
                    if (!error.isEmpty()) {
                        if (self->onError_) self->onError_(error);
                    } else if (completed && self->onCompleted_) {
                        self->onCompleted_(true);
                    }
                },
                Qt::QueuedConnection);
        }).detach();
    }

    QString audioOutput_;
    QString device_;
    bool looping_ = false;
    int volumePermille_ = 1000;
    bool disposed_ = false;
    std::shared_ptr<Playing> playing_;
    std::unique_ptr<SoundOutput> other_;
    std::function<void(const QString&)> onError_;
    std::function<void(bool)> onCompleted_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // UI thread
};

}  // namespace

std::unique_ptr<SoundOutput> makeWavSoundOutput(const QString& audioOutput) {
    return std::make_unique<WavSoundOutput>(audioOutput);
}

}  // namespace talemo::media
