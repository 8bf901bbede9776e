#include "core/media/playback/sound_output.h"
#include "core/state/named_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include "core/media/playback/mpv_player.h"
#include "core/media/playback/wav_sound_output.h"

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
    state::workerPool().start([ending = std::move(ending)]() mutable { ending.reset(); });
}

QStringList MpvSoundOutput::deviceNames() {
    if (!player_) return {};
    return player_->audioDeviceNames();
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
