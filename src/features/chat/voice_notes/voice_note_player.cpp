#include "features/chat/voice_notes/voice_note_player.h"

#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/i18n/number_text.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/playback/attachment_player.h"
#include "core/media/playback/mpv_library.h"
#include "core/media/playback/mpv_player.h"
#include "core/platform/lazy_library.h"
#include "core/state/alive_token.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/ui_message.h"
#include "features/preferences/settings_controller.h"
#include "features/preferences/settings_state.h"
#include "features/view/view_controller.h"
#include "features/voice/devices/audio_device_service.h"

namespace talemo::chat {

namespace {

using ms = std::chrono::milliseconds;

const logging::Logger& playLog() {
    return logging::AppLogger::root();
}

std::pair<std::optional<QString>, std::optional<QString>> openConversation(const view::ViewState& v) {
    return {v.view == view::AppView::homeDm ? v.dmId : std::nullopt,
            v.view == view::AppView::server ? v.channelId : std::nullopt};
}

// Plays through one libmpv player without a picture; position and length are read every 100 ms. A remote
// note is fetched through the fetch service and played from memory: the player opens no address itself.
class MpvVoiceNoteEngine final : public VoiceNoteEngine {
public:
    explicit MpvVoiceNoteEngine(media::MediaFetch fetch) : fetch_(std::move(fetch)) {
        std::vector<std::pair<QString, QString>> options;
        if (qEnvironmentVariableIsSet("TALEMO_DISABLE_SOUND")) options.emplace_back("ao", "null");
        player_ = std::make_unique<media::MpvPlayer>(options);
        player_->setEvents({.onError =
                                [this](const QString& e) {
                                    // A file that ends in an error before its length was known never
                                    // played: it could not be opened.
                                    if (!heard_ && events_.openFailed) {
                                        poll_.stop();
                                        events_.openFailed(e);
                                    } else if (events_.error) {
                                        events_.error(e);
                                    }
                                },
                            .onEndOfFile =
                                [this] {
                                    poll_.stop();
                                    if (events_.completed) events_.completed();
                                }});
        poll_.setInterval(100);
        QObject::connect(&poll_, &QTimer::timeout, [this] { readPosition(); });
    }
    void setEvents(Events events) override { events_ = std::move(events); }
    void open(const QString& source, ms start) override {
        const QUrl url(source);
        const QString scheme = url.scheme().toLower();
        const bool remote = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        if (!media::secureAttachmentPlayer(player_.get(), media::AttachmentMediaKind::voiceNote,
                                           std::nullopt))
            throw std::runtime_error("the voice note's player could not be restricted");
        player_->setProperty(QStringLiteral("pause"), QStringLiteral("yes"));
        player_->setProperty(QStringLiteral("start"),
                             QString::number(double(start.count()) / 1000.0, 'f', 3));
        ++opening_;
        heard_ = false;
        if (!remote) {
            player_->load(source);
            return;
        }
        if (!fetch_) throw std::runtime_error("no fetch service");
        state::spawnFor(life_.token())(fetchAndOpen(this, life_.token(), opening_, fetch_, source),
                                       QStringLiteral("voice note fetch"));
    }
    void play() override {
        player_->setProperty(QStringLiteral("pause"), QStringLiteral("no"));
        poll_.start();
    }
    void pause() override {
        player_->setProperty(QStringLiteral("pause"), QStringLiteral("yes"));
        readPosition();
        poll_.stop();
    }
    void seek(ms position) override {
        player_->command({QStringLiteral("seek"), QString::number(double(position.count()) / 1000.0, 'f', 3),
                          QStringLiteral("absolute")});
    }
    void setRate(double rate) override {
        player_->setProperty(QStringLiteral("speed"), QString::number(rate));
    }
    void setOutput(const std::optional<QString>& deviceId) override {
        player_->setProperty(QStringLiteral("audio-device"), deviceId && !deviceId->isEmpty()
                                                                 ? QStringLiteral("pulse/") + *deviceId
                                                                 : QStringLiteral("auto"));
    }
    void stop() override {
        poll_.stop();
        player_->command({QStringLiteral("stop")});
    }

private:
    // The fetch is the engine's: it ends with it.
    static QCoro::Task<> fetchAndOpen(MpvVoiceNoteEngine* self, state::AliveToken alive, int opening,
                                      media::MediaFetch fetch, QString source) {
        QString failure;
        try {
            auto run = state::owned(alive, fetch(source));
            const QByteArray bytes = co_await run;
            if (self->opening_ != opening) co_return;
            self->player_->openBytes(bytes);
            co_return;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (self->opening_ != opening) co_return;
        self->poll_.stop();
        if (self->events_.openFailed)
            self->events_.openFailed(failure);
        else if (self->events_.error)
            self->events_.error(failure);
    }

    void readPosition() {
        try {
            const QString pos = player_->property(QStringLiteral("time-pos"));
            bool ok = false;
            const double s = pos.toDouble(&ok);
            if (ok && events_.position) events_.position(ms(std::llround(s * 1000)));
            const double d = player_->property(QStringLiteral("duration")).toDouble(&ok);
            if (ok && d > 0) heard_ = true;
            if (ok && d > 0 && events_.duration) events_.duration(ms(std::llround(d * 1000)));
        } catch (const media::MpvError&) {
            // Not loaded yet.
        }
    }

    std::unique_ptr<media::MpvPlayer> player_;
    Events events_;
    QTimer poll_;
    media::MediaFetch fetch_;
    int opening_ = 0;     // a fetch answered after another open is dropped
    bool heard_ = false;  // the media opened by the last `open` reported its length
    state::Lifetime life_;

public:
    ~MpvVoiceNoteEngine() override { life_.end(); }
};

// The engine made before libmpv is open: it opens the library on a worker and keeps what it is asked
// meanwhile (the note shows as started and its position stays put), then hands it to the real engine.
// Without the library its error event says which file is missing.
class LoadingVoiceNoteEngine final : public VoiceNoteEngine {
public:
    explicit LoadingVoiceNoteEngine(media::MediaFetch fetch) : fetch_(std::move(fetch)) {
        state::spawnFor(life_.token())(waitForLibrary(life_.token(), this),
                                       QStringLiteral("voiceNote.library"));
    }
    ~LoadingVoiceNoteEngine() override { life_.end(); }

    void setEvents(Events events) override {
        events_ = events;
        later([events = std::move(events)](VoiceNoteEngine& e) mutable { e.setEvents(std::move(events)); });
    }
    void open(const QString& source, ms start) override {
        later([source, start](VoiceNoteEngine& e) { e.open(source, start); });
    }
    void play() override {
        later([](VoiceNoteEngine& e) { e.play(); });
    }
    void pause() override {
        later([](VoiceNoteEngine& e) { e.pause(); });
    }
    void seek(ms position) override {
        later([position](VoiceNoteEngine& e) { e.seek(position); });
    }
    void setRate(double rate) override {
        later([rate](VoiceNoteEngine& e) { e.setRate(rate); });
    }
    void setOutput(const std::optional<QString>& deviceId) override {
        later([deviceId](VoiceNoteEngine& e) { e.setOutput(deviceId); });
    }
    void stop() override {
        if (real_) return real_->stop();
        pending_.clear();
    }

private:
    void later(std::function<void(VoiceNoteEngine&)> step) {
        if (real_) return step(*real_);
        if (failed_) throw std::runtime_error(media::mpvMissingText().toStdString());
        pending_.push_back(std::move(step));
    }

    // The library's opening is the engine's: it ends with it.
    static QCoro::Task<> waitForLibrary(state::AliveToken alive, LoadingVoiceNoteEngine* self) {
        auto loading = state::owned(alive, media::loadMpvInWorker());
        const bool open = co_await loading;
        if (!open) {
            self->failed_ = true;
            self->pending_.clear();
            self->failOpen(media::mpvMissingText());
            co_return;
        }
        std::unique_ptr<VoiceNoteEngine> real;
        try {
            real = std::make_unique<MpvVoiceNoteEngine>(self->fetch_);
        } catch (const std::exception& e) {
            self->failed_ = true;
            self->failOpen(QString::fromUtf8(e.what()));
            co_return;
        }
        self->real_ = std::move(real);
        auto steps = std::move(self->pending_);
        for (auto& step : steps) {
            if (!alive) co_return;
            try {
                step(*self->real_);
            } catch (const std::exception& e) {
                self->failOpen(QString::fromUtf8(e.what()));
            }
        }
    }
    // What was asked meanwhile cannot happen: the note it opened does not play.
    void failOpen(const QString& why) {
        if (events_.openFailed)
            events_.openFailed(why);
        else if (events_.error)
            events_.error(why);
    }

    media::MediaFetch fetch_;
    Events events_;
    std::unique_ptr<VoiceNoteEngine> real_;
    std::vector<std::function<void(VoiceNoteEngine&)>> pending_;
    bool failed_ = false;
    state::Lifetime life_;
};

}  // namespace

QString voiceNoteSpeedLabel(const QString& languageCode, double speed) {
    QString text;
    if (speed == std::floor(speed))
        text = QString::number(std::int64_t(speed));
    else
        text = QString::number(speed, 'g', 15);
    return i18n::decimalText(text, languageCode) + QChar(0x00D7);
}

VoiceNotePlayer::~VoiceNotePlayer() {
    if (engine_) {
        engine_->setEvents({});
        try {
            engine_->stop();
        } catch (...) {
        }
    }
}

VoiceNotePlayer::State VoiceNotePlayer::build() {
    ref().listen(preferences::settingsControllerProvider, [this](const preferences::SettingsState* previous,
                                                                 const preferences::SettingsState& next) {
        if (previous && previous->voiceNoteSpeed == next.voiceNoteSpeed) return;
        if (!engine_) return;
        try {
            engine_->setRate(next.voiceNoteSpeed);
        } catch (const std::exception& e) {
            playLog().info(QStringLiteral("voiceNote.player.quiet ") + QString::fromUtf8(e.what()));
        }
    });
    ref().listen(view::viewControllerProvider,
                 [this](const view::ViewState* previous, const view::ViewState& next) {
                     if (previous && openConversation(*previous) != openConversation(next)) stop();
                 });
    return State{};
}

double VoiceNotePlayer::speed() const {
    return preferences::voiceNoteSpeedOr(ref().read(preferences::settingsControllerProvider).voiceNoteSpeed);
}

VoiceNoteEngine* VoiceNotePlayer::engine() {
    if (engine_) return engine_.get();
    const VoiceNoteEngineFactory factory = ref().read(voiceNoteEngineFactoryProvider);
    if (!factory) return nullptr;
    engine_ = factory();
    if (!engine_) return nullptr;
    const state::AliveToken alive = aliveToken();
    engine_->setEvents(
        {.position =
             [this, alive](ms p) {
                 if (alive && state().trackId)
                     setState(State{state().trackId, state().playing, p, state().duration, state().failed});
             },
         .duration =
             [this, alive](ms d) {
                 if (alive && state().trackId && d.count() > 0)
                     setState(State{state().trackId, state().playing, state().position, d, state().failed});
             },
         .completed =
             [this, alive] {
                 if (alive) onCompleted();
             },
         .error = [](QString e) { playLog().warning(QStringLiteral("voiceNote.player.error ") + e); },
         .openFailed =
             [this, alive](QString e) {
                 if (alive) onOpenFailed(e);
             }});
    return engine_.get();
}

void VoiceNotePlayer::toggle(const contracts::VoiceNoteTrack& track) {
    if (current_ && current_->id == track.id && state().trackId == track.id) {
        if (state().playing) {
            pause();
            return;
        }
        if (state().failed) {
            start(track, state().position);
            return;
        }
        if (VoiceNoteEngine* e = engine()) {
            try {
                e->play();
                setState(State{track.id, true, state().position, state().duration});
            } catch (const std::exception& ex) {
                playLog().warning(QStringLiteral("voiceNote.player.open.failed ") +
                                  QString::fromUtf8(ex.what()));
            }
        }
        return;
    }
    const auto it = remembered_.find(track.id);
    start(track, it == remembered_.end() ? ms(0) : it->second);
}

void VoiceNotePlayer::start(const contracts::VoiceNoteTrack& track, ms at) {
    if (current_ && state().trackId && *state().trackId != track.id)
        remembered_[*state().trackId] = state().position;
    VoiceNoteEngine* e = engine();
    if (!e) return;
    current_ = track;
    setState(State{track.id, false, at, track.duration});
    playLog().info(QStringLiteral("voiceNote.player.start ") + track.id);
    markHeard(track);
    // The note plays on the output the audio settings resolve to.
    try {
        e->setOutput(ref().read(voice::audioDeviceServiceProvider).effectiveOutputId);
    } catch (const std::exception& ex) {
        playLog().warning(QStringLiteral("voiceNote.player.output.failed ") + QString::fromUtf8(ex.what()));
    }
    try {
        openFailed_ = false;
        e->open(track.source, at);
        // A fetch refused at once is reported while `open` runs: the note stays as that report left it.
        if (openFailed_) return;
        e->setRate(speed());
        e->play();
        if (openFailed_) return;
        setState(State{track.id, true, at, state().duration});
    } catch (const std::exception& ex) {
        onOpenFailed(QString::fromUtf8(ex.what()));
    }
}

void VoiceNotePlayer::onOpenFailed(const QString& why) {
    openFailed_ = true;
    playLog().warning(QStringLiteral("voiceNote.player.open.failed ") + why);
    if (!current_ || state().trackId != current_->id) return;
    setState(State{state().trackId, false, state().position, state().duration, true});
}

void VoiceNotePlayer::pause() {
    if (!state().trackId || !state().playing || !engine_) return;
    try {
        engine_->pause();
    } catch (const std::exception& e) {
        playLog().info(QStringLiteral("voiceNote.player.quiet ") + QString::fromUtf8(e.what()));
    }
    setState(State{state().trackId, false, state().position, state().duration});
}

void VoiceNotePlayer::seekFraction(const contracts::VoiceNoteTrack& track, double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    const bool isCurrent = current_ && current_->id == track.id && state().trackId == track.id;
    const ms length = isCurrent && state().duration.count() > 0 ? state().duration : track.duration;
    const ms at(std::llround(double(length.count()) * f));
    if (!isCurrent || state().failed) {
        start(track, at);
        return;
    }
    setState(State{track.id, state().playing, at, state().duration});
    if (engine_) {
        try {
            engine_->seek(at);
        } catch (const std::exception& e) {
            playLog().info(QStringLiteral("voiceNote.player.quiet ") + QString::fromUtf8(e.what()));
        }
    }
}

void VoiceNotePlayer::cycleSpeed() {
    const double next = preferences::nextVoiceNoteSpeed(speed());
    auto& settingsController = ref().read(preferences::settingsControllerProvider.notifier());
    settingsController.setVoiceNoteSpeed(next);
    // Applied at once, also before the settings have loaded.
    if (engine_) {
        try {
            engine_->setRate(next);
        } catch (const std::exception& e) {
            playLog().info(QStringLiteral("voiceNote.player.quiet ") + QString::fromUtf8(e.what()));
        }
    }
}

void VoiceNotePlayer::stop() {
    if (state().trackId) remembered_[*state().trackId] = state().position;
    if (engine_) {
        try {
            engine_->stop();
        } catch (const std::exception& e) {
            playLog().info(QStringLiteral("voiceNote.player.quiet ") + QString::fromUtf8(e.what()));
        }
    }
    current_.reset();
    setState(State{});
}

void VoiceNotePlayer::release(const QString& trackId) {
    if (state().trackId == trackId) stop();
    remembered_.erase(trackId);
}

void VoiceNotePlayer::onCompleted() {
    if (!current_) return;
    const contracts::VoiceNoteTrack ended = *current_;
    remembered_.erase(ended.id);
    current_.reset();
    setState(State{});
    if (!ended.message) return;
    // The next unheard voice note of the same author in the open conversation plays on.
    auto& messages = ref().read(conversations::messagesControllerProvider.notifier());
    const auto& v = ref().read(view::viewControllerProvider);
    const auto& bucket = v.view == view::AppView::homeDm ? messages.dmBucket() : messages.channelBucket();
    const auto& order = bucket.order();
    const std::optional<std::size_t> at = order.indexOf(ended.message->id);
    if (!at) return;
    for (std::size_t i = *at + 1; i < order.size(); ++i) {
        const conversations::UiMessage* item = bucket.find(order.at(i));
        if (!item || item->authorId != ended.message->authorId || item->listened().value_or(false)) continue;
        for (const auto& a : item->attachments) {
            if (!a.voice) continue;
            auto message = std::make_shared<const conversations::UiMessage>(*item);
            if (auto next = contracts::VoiceNoteTrack::of(message, a, item->id, false, false))
                start(*next, ms(0));
            return;
        }
    }
}

void VoiceNotePlayer::markHeard(const contracts::VoiceNoteTrack& track) {
    if (!track.message || track.mine || track.message->listened().value_or(false)) return;
    if (reported_.contains(track.message->id)) return;
    reported_.insert(track.message->id);
    ref().read(conversations::messagesControllerProvider.notifier()).markVoiceListened(*track.message);
}

const state::NotifierProvider<VoiceNotePlayer> voiceNotePlayerProvider("voiceNotePlayerProvider");

const state::Provider<VoiceNoteEngineFactory> voiceNoteEngineFactoryProvider(
    "voiceNoteEngineFactoryProvider", [](state::Ref& ref) -> VoiceNoteEngineFactory {
        const media::MediaFetch fetch =
            ref.read(media::mediaFetchOfKindProvider)(media::FetchKind::voiceNote);
        return [fetch]() -> std::unique_ptr<VoiceNoteEngine> {
            // The first note of a run opens libmpv on a worker; a failed load is said by the player's start.
            if (!media::mpvLoaded() && !media::mpvLibrary().failed())
                return std::make_unique<LoadingVoiceNoteEngine>(fetch);
            return std::make_unique<MpvVoiceNoteEngine>(fetch);
        };
    });

}  // namespace talemo::chat
