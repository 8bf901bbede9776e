#include "core/media/playback/sound_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include "core/media/playback/mpv_library.h"
#include "core/media/playback/mpv_player.h"
#include "core/media/playback/wav_sound_output.h"
#include "core/platform/lazy_library.h"
#include "core/state/spawn.h"

namespace talemo::media {

QString assetFolder() {
    const QString fromEnvironment = qEnvironmentVariable("TALEMO_ASSET_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/assets");
        if (QFileInfo(beside).isDir()) return beside;
    }
    const QString source = qEnvironmentVariable("TALEMO_SOURCE_DIR");
    if (!source.isEmpty()) return source + QStringLiteral("/assets");
    return QStringLiteral(TALEMO_CHECKOUT_ASSETS);
}

MpvSoundOutput::MpvSoundOutput(const QString& audioOutput) {
    std::vector<std::pair<QString, QString>> options;
    if (!audioOutput.isEmpty()) options.emplace_back(QStringLiteral("ao"), audioOutput);
    player_ = std::make_unique<MpvPlayer>(options);
}

MpvSoundOutput::~MpvSoundOutput() = default;

void MpvSoundOutput::setHandlers(std::function<void(const QString&)> onError,
                                 std::function<void(bool)> onCompleted) {
    if (!player_) return;
    player_->setEvents({std::move(onError), [onCompleted = std::move(onCompleted)] {
                            if (onCompleted) onCompleted(true);
                        }});
}

void MpvSoundOutput::open(const SoundSource& source) {
    if (!player_) throw MpvError("mpv: the output was disposed");
    if (const auto* asset = std::get_if<AssetSoundSource>(&source)) {
        player_->load(assetFolder() + QLatin1Char('/') + asset->path);
    } else {
        player_->openBytes(std::get<BytesSoundSource>(source).bytes);
    }
}

void MpvSoundOutput::setVolume(double percent) {
    if (!player_) return;
    player_->setProperty(QStringLiteral("volume"), QString::number(percent, 'f', 2));
}

void MpvSoundOutput::setLooping(bool looping) {
    if (!player_) return;
    player_->setProperty(QStringLiteral("loop-file"), looping ? QStringLiteral("inf") : QStringLiteral("no"));
}

void MpvSoundOutput::setDevice(const QString& device) {
    if (!player_) return;
    player_->setProperty(QStringLiteral("audio-device"), device);
}

void MpvSoundOutput::stop() {
    if (!player_) return;
    player_->command({QStringLiteral("stop")});
}

void MpvSoundOutput::dispose() {
    if (!player_) return;
    player_->quiet();
    // Ending a player closes its audio output, which waits for the sound server (a quarter of a second is
    // common): the player ends on a worker, and this output plays nothing any more.
    // The worker holds the only reference: a copy left here could be the last one if the worker is quick,
    // and the player would end on this thread after all.
    std::shared_ptr<MpvPlayer> ending(std::move(player_));
    QThreadPool::globalInstance()->start([ending = std::move(ending)]() mutable { ending.reset(); });
}

QStringList MpvSoundOutput::deviceNames() {
    if (!player_) return {};
    return player_->audioDeviceNames();
}

namespace {

// An output made before libmpv is open: it opens the library on a worker, keeps what it is asked meanwhile
// and hands it to a real output once the library is there (the first interface sound of a run plays a
// moment later instead of holding the UI thread while two hundred libraries are mapped). Without the
// library its error handler says which file is missing.
class LoadingSoundOutput final : public SoundOutput {
public:
    explicit LoadingSoundOutput(QString audioOutput) : audioOutput_(std::move(audioOutput)) {
        state::spawn(waitForLibrary(alive_, this), QStringLiteral("sound.library"));
    }
    ~LoadingSoundOutput() override { *alive_ = false; }

    void setHandlers(std::function<void(const QString&)> onError,
                     std::function<void(bool)> onCompleted) override {
        onError_ = onError;
        later([onError = std::move(onError), onCompleted = std::move(onCompleted)](SoundOutput& out) mutable {
            out.setHandlers(std::move(onError), std::move(onCompleted));
        });
    }
    void open(const SoundSource& source) override {
        later([source](SoundOutput& out) { out.open(source); });
    }
    void setVolume(double percent) override {
        later([percent](SoundOutput& out) { out.setVolume(percent); });
    }
    void setLooping(bool looping) override {
        later([looping](SoundOutput& out) { out.setLooping(looping); });
    }
    void setDevice(const QString& device) override {
        later([device](SoundOutput& out) { out.setDevice(device); });
    }
    void stop() override {
        if (real_) return real_->stop();
        pending_.clear();  // nothing played yet: nothing to play
    }
    void dispose() override {
        disposed_ = true;
        pending_.clear();
        if (real_) real_->dispose();
    }
    QStringList deviceNames() override { return real_ ? real_->deviceNames() : QStringList(); }

private:
    void later(std::function<void(SoundOutput&)> step) {
        if (disposed_) return;
        if (real_) return step(*real_);
        pending_.push_back(std::move(step));
    }

    static QCoro::Task<> waitForLibrary(std::shared_ptr<bool> alive, LoadingSoundOutput* self) {
        auto loading = loadMpvInWorker();
        const bool open = co_await std::move(loading);
        if (!*alive || self->disposed_) co_return;
        if (!open) {
            self->pending_.clear();
            if (self->onError_) self->onError_(mpvMissingText());
            co_return;
        }
        self->real_ = std::make_unique<MpvSoundOutput>(self->audioOutput_);
        auto steps = std::move(self->pending_);
        for (auto& step : steps) {
            if (!*alive || self->disposed_) co_return;
            try {
                step(*self->real_);
            } catch (const std::exception& e) {
                if (self->onError_) self->onError_(QString::fromUtf8(e.what()));
                co_return;
            }
        }
    }

    QString audioOutput_;
    std::unique_ptr<MpvSoundOutput> real_;
    std::vector<std::function<void(SoundOutput&)>> pending_;
    std::function<void(const QString&)> onError_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<SoundOutput> playerSoundOutput(const QString& audioOutput) {
    // Once a load has failed, the player's own start says which library is missing.
    if (!mpvLoaded() && !mpvLibrary().failed()) return std::make_unique<LoadingSoundOutput>(audioOutput);
    return std::make_unique<MpvSoundOutput>(audioOutput);
}

std::unique_ptr<SoundOutput> defaultSoundOutput() {
    return makeWavSoundOutput(qEnvironmentVariable("TALEMO_SOUND_AO"));
}

namespace {

// Holds an output until the event loop deletes it. As a child of the application, an output still held when
// the application goes is deleted with its children: never while Qt discards the undelivered events, where
// deleting an object would wait on the lock that Qt already holds.
class OutputKeeper : public QObject {
public:
    OutputKeeper(std::unique_ptr<SoundOutput> output, QObject* parent)
        : QObject(parent), output_(std::move(output)) {}

private:
    std::unique_ptr<SoundOutput> output_;
};

}  // namespace

void releaseOutputLater(std::unique_ptr<SoundOutput> output) {
    if (!output) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // without an event loop it goes at once
    if (QThread::currentThread() == app->thread()) {
        (new OutputKeeper(std::move(output), app))->deleteLater();
        return;
    }
    std::shared_ptr<SoundOutput> held(std::move(output));
    QMetaObject::invokeMethod(
        app, [held]() mutable { held.reset(); }, Qt::QueuedConnection);
}

}  // namespace talemo::media
