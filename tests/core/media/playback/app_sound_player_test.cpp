// The interface sound player: the settings rules over a scripted output, and real libmpv players with the
// null audio output, with sound disabled and enabled.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QtEndian>

#include "core/media/playback/app_sound_player.h"
#include "core/media/playback/mpv_player.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo::media;

namespace {

// Sound on for the test's life (the test runner sets TALEMO_DISABLE_SOUND=1 for every test).
struct SoundOn {
    QByteArray saved = qgetenv("TALEMO_DISABLE_SOUND");
    SoundOn() { qunsetenv("TALEMO_DISABLE_SOUND"); }
    ~SoundOn() { qputenv("TALEMO_DISABLE_SOUND", saved); }
};

struct Calls {
    int created = 0;
    int disposed = 0;
    std::vector<double> volumes;
    QStringList opened;
    QStringList devices;
    std::vector<bool> looping;
    std::function<void(const QString&)> lastError;
    std::function<void(bool)> lastCompleted;
};

class ScriptedOutput : public SoundOutput {
public:
    explicit ScriptedOutput(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) { ++calls_->created; }
    void setHandlers(std::function<void(const QString&)> e, std::function<void(bool)> c) override {
        calls_->lastError = std::move(e);
        calls_->lastCompleted = std::move(c);
    }
    void open(const SoundSource& s) override {
        calls_->opened << (std::holds_alternative<AssetSoundSource>(s) ? std::get<AssetSoundSource>(s).path
                                                                       : QStringLiteral("(bytes)"));
    }
    void setVolume(double v) override { calls_->volumes.push_back(v); }
    void setLooping(bool l) override { calls_->looping.push_back(l); }
    void setDevice(const QString& d) override { calls_->devices << d; }
    void stop() override {}
    void dispose() override { ++calls_->disposed; }
    QStringList deviceNames() override { return {"auto", "pulse/known"}; }

private:
    std::shared_ptr<Calls> calls_;
};

// The sound choices of the settings record that the player reads.
struct SoundChoices {
    double soundVolume = 1.0;
    std::map<AppSoundEvent, talemo::settings::SoundEventSettings> soundEvents;
    talemo::settings::SoundEventSettings soundEvent(AppSoundEvent e) const {
        const auto found = soundEvents.find(e);
        return found == soundEvents.end() ? talemo::settings::SoundEventSettings{} : found->second;
    }
};

struct Rig {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    SoundChoices settings;
    talemo::test::ManualClock clock;
    AppSoundPlayer player{[this] { return settings.soundVolume; },
                          [this](AppSoundEvent e) { return settings.soundEvent(e); },
                          [this] { return std::make_unique<ScriptedOutput>(calls); }, &clock};
};

}  // namespace

TEST(AppSoundPlayer, SettingsDecideWhetherAndHowLoud) {
    SoundOn on;
    struct Case {
        const char* name;
        double master;
        talemo::settings::SoundEventSettings entry;
        bool deafened;
        AppSoundEvent event;
        bool preview;
        std::optional<double> volume;  // the player volume in percent, none when silent
    };
    const Case cases[] = {
        {"default", 1.0, {}, false, AppSoundEvent::notification, false, 100.0},
        {"master times event", 0.5, {true, 0.5}, false, AppSoundEvent::notification, false, 25.0},
        {"switched off", 1.0, {false, 1.0}, false, AppSoundEvent::notification, false, std::nullopt},
        {"switched off but previewed", 0.8, {false, 0.5}, false, AppSoundEvent::notification, true, 40.0},
        {"master 0 skips even a preview", 0.0, {}, false, AppSoundEvent::poke, true, std::nullopt},
        {"deafened: mute cue silent", 1.0, {}, true, AppSoundEvent::micMute, false, std::nullopt},
        {"deafened: deafen cue plays", 1.0, {}, true, AppSoundEvent::undeafen, false, 100.0},
        {"deafened: preview plays", 1.0, {}, true, AppSoundEvent::micMute, true, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settings.soundVolume = c.master;
        rig.settings.soundEvents[c.event] = c.entry;
        rig.player.deafenedResolver = [&] { return c.deafened; };
        if (c.preview) {
            rig.player.preview(c.event);
        } else {
            rig.player.play(c.event);
        }
        if (c.volume) {
            ASSERT_EQ(rig.calls->volumes.size(), 1u);
            EXPECT_DOUBLE_EQ(rig.calls->volumes[0], *c.volume);
            EXPECT_EQ(rig.calls->opened, QStringList{"sounds/" + appSoundEventFile(c.event)});
        } else {
            EXPECT_EQ(rig.calls->created, 0);
        }
    }
}

TEST(AppSoundPlayer, CuesShareOnePlayerAndOneShotsAreDisposed) {
    SoundOn on;
    Rig rig;
    rig.player.play(AppSoundEvent::pttOn);
    rig.player.play(AppSoundEvent::pttOff);
    EXPECT_EQ(rig.calls->created, 1);
    EXPECT_EQ(rig.calls->opened, (QStringList{"sounds/ptt-on.wav", "sounds/ptt-off.wav"}));

    rig.player.play(AppSoundEvent::voiceJoin);
    EXPECT_EQ(rig.calls->created, 2);
    EXPECT_EQ(rig.player.liveOneShots(), 1u);
    rig.calls->lastCompleted(true);
    rig.clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(rig.player.liveOneShots(), 1u);
    rig.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.player.liveOneShots(), 0u);
    EXPECT_EQ(rig.calls->disposed, 1);

    // One that never completes is let go after 15 seconds.
    rig.player.play(AppSoundEvent::voiceLeave);
    rig.clock.advance(std::chrono::seconds(15));
    EXPECT_EQ(rig.player.liveOneShots(), 0u);
    EXPECT_EQ(rig.calls->disposed, 2);
}

TEST(AppSoundPlayer, RoutingAndLoops) {
    SoundOn on;
    Rig rig;
    talemo::test::LogCapture logs;
    std::optional<QString> device = QString();
    rig.player.outputDeviceResolver = [&] { return device; };
    rig.player.play(AppSoundEvent::poke);
    device = "abc";
    rig.player.play(AppSoundEvent::poke);
    rig.player.play(AppSoundEvent::poke);
    EXPECT_EQ(rig.calls->devices, (QStringList{"auto", "pulse/abc", "pulse/abc"}));
    EXPECT_EQ(logs.matching("sound.output device=").size(), 2);
    EXPECT_EQ(logs.matching("sound.output.list known=false n=2 names=auto,pulse/known").size(), 1);

    auto loop = rig.player.playLoop(AppSoundEvent::callIncoming);
    ASSERT_TRUE(loop);
    EXPECT_EQ(rig.calls->looping, (std::vector<bool>{true}));
    loop->stop();
    loop->stop();
    EXPECT_EQ(logs.matching("sound.loop.stopped AppSoundEvent.callIncoming").size(), 1);
    rig.settings.soundEvents[AppSoundEvent::callOutgoing] = {false, 1.0};
    EXPECT_EQ(rig.player.playLoop(AppSoundEvent::callOutgoing), nullptr);
}

TEST(AppSoundPlayer, TheTestToneIsTheCanonicalWave) {
    const QByteArray wav = AppSoundPlayer::sineWav();
    ASSERT_EQ(wav.size(), 44 + 30870);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 30906u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 44100u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 30870u);
    EXPECT_EQ(qFromLittleEndian<qint16>(wav.constData() + 44), 0);  // silent start of the fade-in
    // Sample 441 (10 ms): envelope 0.5, sin(2π·4.4) ≈ 0.5878.
    const double expected = 0.5 * 0.2 * std::sin(2 * 3.141592653589793 * 440 * 441 / 44100.0) * 32767;
    EXPECT_EQ(qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * 441), qint16(std::lround(expected)));
}

TEST(AppSoundPlayer, EverySoundFileExists) {
    for (int i = 0; i < kAppSoundEventCount; ++i) {
        const QString path = assetFolder() + "/sounds/" + appSoundEventFile(AppSoundEvent(i));
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
}

namespace {

// A real libmpv output with the null audio output, counting creations and disposals.
struct Counted {
    int created = 0;
    int disposed = 0;
};
class CountedMpv : public MpvSoundOutput {
public:
    explicit CountedMpv(std::shared_ptr<Counted> counts)
        : MpvSoundOutput("null"), counts_(std::move(counts)) {
        ++counts_->created;
    }
    void dispose() override {
        ++counts_->disposed;
        MpvSoundOutput::dispose();
    }

private:
    std::shared_ptr<Counted> counts_;
};

}  // namespace

TEST(AppSoundPlayer, PlaysOnLibmpvWithSoundEnabledAndNothingWhenDisabled) {
    auto counts = std::make_shared<Counted>();
    AppSoundPlayer player([] { return 1.0; },
                          [](AppSoundEvent) { return talemo::settings::SoundEventSettings{}; },
                          [counts] { return std::make_unique<CountedMpv>(counts); });
    talemo::test::LogCapture logs;
    {
        qputenv("TALEMO_DISABLE_SOUND", "1");
        EXPECT_FALSE(AppSoundPlayer::soundHostAvailable());
        player.play(AppSoundEvent::notification);
        player.playTestTone();
        EXPECT_EQ(player.playLoop(AppSoundEvent::callIncoming), nullptr);
        EXPECT_EQ(counts->created, 0);
    }
    {
        SoundOn on;
        player.play(AppSoundEvent::notification);
        player.playTestTone();
        EXPECT_EQ(counts->created, 2);
        // Both reach their end on the null output and are let go 300 ms later.
        EXPECT_TRUE(
            talemo::test::spinUntil([&] { return player.liveOneShots() == 0; }, std::chrono::seconds(60)));
        EXPECT_EQ(counts->disposed, 2);
        auto loop = player.playLoop(AppSoundEvent::callOutgoing);
        ASSERT_TRUE(loop);
        talemo::test::spinFor(std::chrono::milliseconds(300));
        loop->stop();
        EXPECT_EQ(counts->disposed, 3);
    }
    EXPECT_TRUE(logs.matching("failed").isEmpty()) << logs.matching("failed").join("\n").toStdString();
    EXPECT_TRUE(logs.matching("error").isEmpty()) << logs.matching("error").join("\n").toStdString();
}

namespace {

// Ending a player closes its audio output, which can wait on the sound server. Here the output writes into
// a pipe that nobody reads, so it waits in its write once the pipe is full: the one who lets the output go
// goes on at once, and the player ends (closing the pipe) once the pipe is read.
TEST(MpvSoundOutputTest, LettingGoOfAPlayerWhoseOutputWaitsDoesNotWaitForIt) {
    QTemporaryDir folder;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(saved); });
    ASSERT_EQ(::mkfifo("audiodump.wav", 0600), 0);  // the file libmpv's "pcm" output writes
    const int reader = ::open("audiodump.wav", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);

    auto output = std::make_unique<MpvSoundOutput>(QStringLiteral("pcm"));
    output->setLooping(true);
    output->open(AssetSoundSource{QStringLiteral("sounds/call-incoming.wav")});
    ASSERT_TRUE(talemo::test::spinUntil(
        [&] {
            int queued = 0;
            return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= capacity;
        },
        std::chrono::seconds(60)))
        << "the output filled the pipe";

    // A backstop reader, so that an output that waits on this thread fails the test instead of hanging it.
    std::mutex lock;
    std::condition_variable changed;
    bool drain = false;
    bool reading = false;
    bool drained = false;
    std::thread backstop([&] {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return drain; });
        reading = true;
        guard.unlock();
        char buffer[65536];
        for (;;) {
            pollfd in{reader, POLLIN, 0};
            if (::poll(&in, 1, 60000) <= 0) break;
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;  // the writer closed
        }
        guard.lock();
        drained = true;
        changed.notify_all();
    });
    output->dispose();
    bool waited = false;
    {
        std::lock_guard guard(lock);
        waited = reading;
        drain = true;
    }
    changed.notify_all();
    EXPECT_FALSE(waited) << "letting go waited for the audio output";
    releaseOutputLater(std::move(output));
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return drained; }))
            << "the player ended and closed its output";
    }
    backstop.join();
}

}  // namespace
