// libmpv is opened on the first use of a player, not at start: the process maps none of its files until
// then (the client's own WAV sounds never need it), an interface sound played on libmpv opens it on the
// sound thread and plays once it is open, and a missing library is named
// (in the player's error and to the reporter the application shows it with). Its own process: the first
// test looks at what the process mapped before any player.
#include <gtest/gtest.h>

#include <QFile>

#include "core/media/playback/mpv_library.h"
#include "core/media/playback/mpv_player.h"
#include "core/media/playback/sound_output.h"
#include "core/media/playback/threaded_sound_output.h"
#include "core/media/playback/wav_sound_output.h"
#include "core/platform/lazy_library.h"
#include "process_maps.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::media;

// The client's own sounds take the light road (straight to the sound server; without one, its error):
// neither maps the player library.
TEST(MpvLibraryOnFirstUse, AnInterfaceSoundOfOursPlaysWithoutThePlayerLibrary) {
    qunsetenv("TALEMO_SOUND_AO");
    std::unique_ptr<SoundOutput> output = defaultSoundOutput();
    bool ended = false;
    QString error;
    output->setHandlers([&](const QString& e) { error = e; }, [&](bool) { ended = true; });
    output->setVolume(10);
    output->open(AssetSoundSource{QStringLiteral("sounds/mic-mute.wav")});
    ASSERT_TRUE(test::spinUntil([&] { return ended || !error.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(mpvLoaded());
    EXPECT_FALSE(test::processMapped("libmpv.so")) << "an interface sound mapped the player library";
    output->dispose();
    releaseOutputLater(std::move(output));
}

TEST(MpvLibraryOnFirstUse, OnlyPcmWavFilesTakeTheLightRoad) {
    QFile file(QStringLiteral(TALEMO_CHECKOUT_SOUNDS "/mic-mute.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    const auto samples = readWav(wav);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->rate, 16000);
    EXPECT_EQ(samples->channels, 1);
    EXPECT_EQ(samples->frames.size() % 2, 0);
    EXPECT_GT(samples->frames.size(), 0);
    EXPECT_FALSE(readWav(QByteArray("ID3\x03 not a wave file at all")));
    QByteArray eightBits = wav;
    eightBits[34] = 8;  // bits a sample
    EXPECT_FALSE(readWav(eightBits));
    EXPECT_FALSE(readWav(wav.left(40))) << "a data chunk past the end of the file";
}

TEST(MpvLibraryOnFirstUse, NothingIsMappedUntilTheFirstSoundWhichPlaysOnceTheLibraryIsOpen) {
    ASSERT_FALSE(test::processMapped("libmpv.so")) << "libmpv was mapped before any player";
    ASSERT_FALSE(mpvLoaded());
    qputenv("TALEMO_SOUND_AO", "null");
    std::unique_ptr<SoundOutput> output = defaultSoundOutput();
    bool completed = false;
    QString error;
    output->setHandlers([&](const QString& e) { error = e; }, [&](bool done) { completed = done; });
    output->setVolume(50);
    output->open(AssetSoundSource{QStringLiteral("sounds/error.wav")});
    ASSERT_TRUE(test::spinUntil([&] { return completed || !error.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(completed) << error.toStdString();
    EXPECT_TRUE(mpvLoaded());
    EXPECT_TRUE(test::processMapped("libmpv.so"));
    output->dispose();
    releaseOutputLater(std::move(output));
    qunsetenv("TALEMO_SOUND_AO");
}

TEST(MpvLibraryOnFirstUse, AMissingLibraryIsNamedByThePlayersAndToTheReporter) {
    QStringList reported;
    platform::LazyLibrary::setMissingReporter([&](const QString& file, const QString&) { reported << file; });
    mpvLibrary().resetForTests();
    mpvLibrary().setFileForTests(QStringLiteral("/nowhere/libmpv.so.2"));
    setSoundPlayerMaker(nullptr);  // lets go of the players the sound thread keeps from the test before
    qputenv("TALEMO_SOUND_AO", "null");

    // A sound asked for before the load: its error handler names the file.
    std::unique_ptr<SoundOutput> output = defaultSoundOutput();
    QString error;
    output->setHandlers([&](const QString& e) { error = e; }, nullptr);
    output->open(AssetSoundSource{QStringLiteral("sounds/error.wav")});
    ASSERT_TRUE(test::spinUntil([&] { return !error.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(error.contains(QStringLiteral("/nowhere/libmpv.so.2"))) << error.toStdString();
    EXPECT_EQ(reported, QStringList{QStringLiteral("/nowhere/libmpv.so.2")});

    // A player made after the failure says the same, and the load is not tried again.
    try {
        MpvPlayer player;
        ADD_FAILURE() << "a player was made without its library";
    } catch (const MpvError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("/nowhere/libmpv.so.2"))) << e.what();
    }
    EXPECT_EQ(reported.size(), 1);

    platform::LazyLibrary::setMissingReporter(nullptr);
    mpvLibrary().setFileForTests({});
    mpvLibrary().resetForTests();
    qunsetenv("TALEMO_SOUND_AO");
    MpvPlayer again(std::vector<std::pair<QString, QString>>{{"ao", "null"}});
    EXPECT_TRUE(mpvLoaded());
}
