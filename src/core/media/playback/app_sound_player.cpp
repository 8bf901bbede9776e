#include "core/media/playback/app_sound_player.h"
#include "core/state/error_text.h"

#include <QMetaObject>
#include <QObject>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <numbers>

#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/ref.h"

namespace talemo::media {

namespace {

struct EventInfo {
    const char* name;
    const char* file;
    bool cue;
};

// The error sound is a WAV file like the others (the asset set is ours).
constexpr std::array<EventInfo, kAppSoundEventCount> kEvents = {{
    {"appOpen", "app-open.wav", false},
    {"voiceJoin", "voice-join.wav", false},
    {"voiceLeave", "voice-leave.wav", false},
    {"streamStart", "stream-start.wav", false},
    {"streamStop", "stream-stop.wav", false},
    {"notification", "message-new.wav", false},
    {"poke", "boing-poke.wav", false},
    {"error", "error.wav", false},
    {"callIncoming", "call-incoming.wav", false},
    {"callOutgoing", "call-outgoing.wav", false},
    {"callEnd", "call-end.wav", false},
    {"callRoomKnock", "call-room-knock.wav", false},
    {"pttOn", "ptt-on.wav", true},
    {"pttOff", "ptt-off.wav", true},
    {"micMute", "mic-mute.wav", true},
    {"micUnmute", "mic-unmute.wav", true},
    {"deafen", "deafen.wav", true},
    {"undeafen", "undeafen.wav", true},
    {"afkOn", "afk-on.wav", true},
    {"afkOff", "afk-off.wav", true},
}};

const EventInfo& infoOf(AppSoundEvent event) {
    return kEvents[std::size_t(event)];
}

const logging::Logger& log() {
    return logging::AppLogger::root();
}

QString twoDecimals(double v) {
    return QString::number(v, 'f', 2);
}

SoundSource assetOf(AppSoundEvent event) {
    return AssetSoundSource{QStringLiteral("sounds/") + QString::fromLatin1(infoOf(event).file)};
}

}  // namespace

const char* appSoundEventName(AppSoundEvent event) {
    return infoOf(event).name;
}
QString appSoundEventText(AppSoundEvent event) {
    return QStringLiteral("AppSoundEvent.") + QString::fromLatin1(appSoundEventName(event));
}
QString appSoundEventFile(AppSoundEvent event) {
    return QString::fromLatin1(infoOf(event).file);
}
bool isCueEvent(AppSoundEvent event) {
    return infoOf(event).cue;
}

struct AppSoundPlayer::OneShot {
    std::unique_ptr<SoundOutput> output;
    std::unique_ptr<state::ClockTimer> backstop;
    std::unique_ptr<state::ClockTimer> linger;
};

AppSoundPlayer::AppSoundPlayer(MasterVolume masterVolume, EventSettings eventSettings, OutputFactory factory,
                               state::Clock* clock)
    : masterVolume_(std::move(masterVolume)),
      eventSettings_(std::move(eventSettings)),
      factory_(std::move(factory)),
      clock_(clock ? clock : &state::systemClock()),
      context_(std::make_unique<QObject>()) {}

AppSoundPlayer::~AppSoundPlayer() = default;

bool AppSoundPlayer::soundHostAvailable() {
    return qEnvironmentVariable("TALEMO_DISABLE_SOUND") != QLatin1String("1");
}

double AppSoundPlayer::clampVolume(std::optional<double> value, double fallback) {
    const double v = value.value_or(fallback);
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

std::optional<double> AppSoundPlayer::resolvePlaybackVolume(const settings::SoundEventSettings& entry,
                                                            std::optional<double> explicitVolume,
                                                            double master) {
    double v;
    if (explicitVolume) {
        v = std::isnan(*explicitVolume) ? *explicitVolume : std::clamp(*explicitVolume, 0.0, 1.0);
    } else {
        if (!entry.enabled) return std::nullopt;
        const double product = master * entry.volume;
        v = std::isnan(product) ? product : std::clamp(product, 0.0, 1.0);
    }
    if (std::isnan(v) || v <= 0.0) return std::nullopt;
    return v;
}

QString AppSoundPlayer::deviceFor(const std::optional<QString>& id) {
    if (!id || id->isEmpty()) return QStringLiteral("auto");
    return QStringLiteral("pulse/") + *id;
}

void AppSoundPlayer::play(AppSoundEvent event, std::optional<double> volume) {
    if (!soundHostAvailable()) return;
    try {
        if (!volume && deafenedResolver && deafenedResolver() && event != AppSoundEvent::deafen &&
            event != AppSoundEvent::undeafen) {
            return;  // a deafened user hears only the deafen cues
        }
        const auto v = resolvePlaybackVolume(eventSettings_(event), volume, masterVolume_());
        if (!v) return;
        log().fine(QStringLiteral("sound.play ") + appSoundEventText(event) + QStringLiteral(" vol=") +
                   twoDecimals(*v));
        const SoundSource source = assetOf(event);
        if (isCueEvent(event)) {
            playBeep(event, source, *v);
        } else {
            playMedia(source, *v);
        }
    } catch (...) {
        log().warning(QStringLiteral("sound.play.failed ") + appSoundEventText(event) + QStringLiteral(": ") +
                      state::errorText(std::current_exception()));
    }
}

void AppSoundPlayer::preview(AppSoundEvent event) {
    const double master = masterVolume_();
    play(event, settings::effectiveSoundVolume(eventSettings_(event), master));
}

void AppSoundPlayer::playBeep(AppSoundEvent event, const SoundSource& source, double volume) {
    if (!cue_) {
        cue_ = factory_();
        SoundOutput* created = cue_.get();
        cue_->setHandlers(
            [this, created](const QString& error) {
                log().warning(QStringLiteral("sound.beep.error: ") + error);
                if (cue_.get() != created) return;
                try {
                    cue_->dispose();
                } catch (...) {
                }
                releaseOutputLater(std::move(cue_));
            },
            nullptr);
    }
    log().fine(QStringLiteral("sound.beep ") + appSoundEventText(event) + QStringLiteral(" vol=") +
               twoDecimals(volume));
    route(*cue_);
    cue_->setVolume(volume * 100);
    cue_->open(source);
}

void AppSoundPlayer::disposeOneShot(std::uint64_t id) {
    const auto found = oneShots_.find(id);
    if (found == oneShots_.end()) return;  // already disposed
    std::shared_ptr<OneShot> shot = found->second;
    oneShots_.erase(found);
    try {
        shot->output->dispose();
    } catch (...) {
    }
    releaseOutputLater(std::move(shot->output));
    // The timers may be the caller: they go from the event loop too.
    QMetaObject::invokeMethod(
        context_.get(), [shot] {}, Qt::QueuedConnection);
}

void AppSoundPlayer::playMedia(const SoundSource& source, std::optional<double> volume) {
    const std::uint64_t id = nextId_++;
    auto shot = std::make_shared<OneShot>();
    shot->output = factory_();
    oneShots_[id] = shot;
    shot->output->setHandlers(
        [this, id](const QString& error) {
            log().warning(QStringLiteral("sound.playback.error: ") + error);
            disposeOneShot(id);
        },
        [this, id, weak = std::weak_ptr<OneShot>(shot)](bool completed) {
            const auto live = weak.lock();
            if (!completed || !live || live->linger) return;
            live->linger = clock_->createTimer([this, id] { disposeOneShot(id); });
            live->linger->start(std::chrono::milliseconds(300));
        });
    try {
        route(*shot->output);
        shot->output->setVolume(clampVolume(volume, masterVolume_()) * 100);
        shot->output->open(source);
    } catch (...) {
        disposeOneShot(id);
        throw;
    }
    shot->backstop = clock_->createTimer([this, id] { disposeOneShot(id); });
    shot->backstop->start(std::chrono::seconds(15));
}

std::shared_ptr<LoopingSoundHandle> AppSoundPlayer::playLoop(AppSoundEvent event) {
    if (!soundHostAvailable()) return nullptr;
    std::optional<double> v;
    try {
        if (deafenedResolver && deafenedResolver() && event != AppSoundEvent::deafen &&
            event != AppSoundEvent::undeafen) {
            return nullptr;
        }
        v = resolvePlaybackVolume(eventSettings_(event), std::nullopt, masterVolume_());
    } catch (...) {
        log().warning(QStringLiteral("sound.loop.failed ") + appSoundEventText(event) + QStringLiteral(": ") +
                      state::errorText(std::current_exception()));
        return nullptr;
    }
    if (!v) return nullptr;
    // The loop belongs to its handle, so a handle may outlive the player; the output's own error handler
    // holds it weakly (a handle dropped without `stop` ends the loop with the output).
    struct Loop {
        std::unique_ptr<SoundOutput> output;
        QString name;
        bool stopped = false;
        void stop() {
            if (stopped) return;
            stopped = true;
            if (!output) return;
            try {
                output->setLooping(false);
                output->stop();
            } catch (...) {
                log().warning(QStringLiteral("sound.loop.stop.failed ") + name + QStringLiteral(": ") +
                              state::errorText(std::current_exception()));
            }
            try {
                output->dispose();
            } catch (...) {
            }
            releaseOutputLater(std::move(output));
            log().info(QStringLiteral("sound.loop.stopped ") + name);
        }
    };
    auto loop = std::make_shared<Loop>();
    loop->name = appSoundEventText(event);
    try {
        loop->output = factory_();
        loop->output->setHandlers(
            [weak = std::weak_ptr<Loop>(loop)](const QString& error) {
                log().warning(QStringLiteral("sound.loop.error: ") + error);
                if (const auto live = weak.lock()) live->stop();
            },
            nullptr);
        route(*loop->output);
        loop->output->setLooping(true);
        loop->output->setVolume(*v * 100);
        loop->output->open(assetOf(event));
    } catch (...) {
        log().warning(QStringLiteral("sound.loop.failed ") + loop->name + QStringLiteral(": ") +
                      state::errorText(std::current_exception()));
        loop->stop();
        return nullptr;
    }
    return std::make_shared<LoopingSoundHandle>([loop] { loop->stop(); });
}

void AppSoundPlayer::playTestTone() {
    if (!soundHostAvailable()) return;
    try {
        playMedia(BytesSoundSource{sineWav()}, std::nullopt);
    } catch (...) {
        log().warning(QStringLiteral("sound.testTone.failed: ") + state::errorText(std::current_exception()));
    }
}

void AppSoundPlayer::route(SoundOutput& output) {
    const std::optional<QString> id = outputDeviceResolver ? outputDeviceResolver() : std::nullopt;
    const QString device = deviceFor(id);
    try {
        output.setDevice(device);
    } catch (...) {
        log().warning(QStringLiteral("sound.output.route.failed ") + device + QStringLiteral(": ") +
                      state::errorText(std::current_exception()));
        return;
    }
    if (loggedDevice_ != device) {
        loggedDevice_ = device;
        log().info(QStringLiteral("sound.output device=") + device);
        logDeviceKnown(output, device);
    }
}

void AppSoundPlayer::logDeviceKnown(SoundOutput& output, const QString& device) {
    if (device == QLatin1String("auto")) return;
    try {
        output.listDevices([device](const QStringList& names) {
            const bool known = names.contains(device);
            QString line = QStringLiteral("sound.output.list known=") + (known ? "true" : "false") +
                           QStringLiteral(" n=") + QString::number(names.size());
            if (known) {
                log().info(line);
            } else {
                log().warning(line + QStringLiteral(" names=") + names.join(QLatin1Char(',')));
            }
        });
    } catch (...) {
        log().fine(QStringLiteral("sound.output.list.failed ") + state::errorText(std::current_exception()));
    }
}

QByteArray AppSoundPlayer::sineWav() {
    constexpr int kRate = 44100;
    constexpr int kSamples = 15435;
    constexpr int kData = kSamples * 2;
    QByteArray wav(44 + kData, '\0');
    char* p = wav.data();
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, p + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, p + at); };
    std::memcpy(p, "RIFF", 4);
    put32(4, 36 + kData);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, kRate);
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(p + 36, "data", 4);
    put32(40, kData);
    for (int i = 0; i < kSamples; ++i) {
        const double t = double(i) / kRate;
        const double envelope = std::min({t / 0.02, 1.0, (0.35 - t) / 0.04});
        const double value = envelope * 0.2 * std::sin(2 * std::numbers::pi * 440 * t) * 32767;
        put16(44 + 2 * i, quint16(qint16(std::lround(value))));
    }
    return wav;
}

const state::Provider<AppSoundSettingsSource> appSoundSettingsProvider(
    "appSoundSettingsProvider", [](state::Ref&) {
        return AppSoundSettingsSource{[] { return 0.5; },
                                      [](AppSoundEvent) { return settings::SoundEventSettings{}; }};
    });

const state::Provider<std::shared_ptr<AppSoundPlayer>> appSoundPlayerProvider(
    "appSoundPlayerProvider", [](state::Ref& ref) {
        AppSoundSettingsSource source = ref.read(appSoundSettingsProvider);
        // No player is made ahead: the client's own sounds go straight to the sound server, and a player
        // of the sound thread would open libmpv at start.
        return std::make_shared<AppSoundPlayer>(std::move(source.masterVolume),
                                                std::move(source.eventSettings));
    });

}  // namespace talemo::media
