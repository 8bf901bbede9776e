// Interface sounds on the sound thread: the player is made there while the caller goes on, driven there in
// the order of the calls, given back when its output is done and played again by the next output; its
// events come back to the caller's thread, and never to an output that is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "core/media/playback/app_sound_player.h"
#include "core/media/playback/threaded_sound_output.h"
#include "run_task.h"

using namespace talemo::media;

namespace {

// What the players of the sound thread were asked, on which thread, guarded for the test to read.
struct Journal {
    std::mutex lock;
    std::condition_variable changed;
    int made = 0;
    bool open = true;  // the maker may go on
    QThread* madeOn = nullptr;
    QStringList calls;
    std::set<QThread*> callers;
    std::function<void(bool)> completed;

    void note(const QString& call) {
        std::lock_guard guard(lock);
        calls << call;
        callers.insert(QThread::currentThread());
    }
    QStringList seen() {
        std::lock_guard guard(lock);
        return calls;
    }
};

class JournalOutput : public SoundOutput {
public:
    explicit JournalOutput(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    void setHandlers(std::function<void(const QString&)> onError,
                     std::function<void(bool)> onCompleted) override {
        journal_->note(onCompleted ? QStringLiteral("handlers") : QStringLiteral("no handlers"));
        std::lock_guard guard(journal_->lock);
        journal_->completed = std::move(onCompleted);
        (void)onError;
    }
    void open(const SoundSource& source) override {
        journal_->note(QStringLiteral("open ") + std::get<AssetSoundSource>(source).path);
    }
    void setVolume(double percent) override { journal_->note(QStringLiteral("volume %1").arg(percent)); }
    void setLooping(bool looping) override { journal_->note(looping ? "loop" : "no loop"); }
    void setDevice(const QString& device) override { journal_->note(QStringLiteral("device ") + device); }
    void stop() override { journal_->note(QStringLiteral("stop")); }
    void dispose() override { journal_->note(QStringLiteral("ended")); }
    QStringList deviceNames() override { return {QStringLiteral("auto"), QStringLiteral("pulse/desk")}; }

private:
    std::shared_ptr<Journal> journal_;
};

// Players made by `journal`, each one held at its making until the journal opens.
void useJournalPlayers(const std::shared_ptr<Journal>& journal) {
    setSoundPlayerMaker([journal]() -> std::unique_ptr<SoundOutput> {
        std::unique_lock guard(journal->lock);
        ++journal->made;
        journal->madeOn = QThread::currentThread();
        journal->changed.notify_all();
        journal->changed.wait(guard, [&] { return journal->open; });
        return std::make_unique<JournalOutput>(journal);
    });
}

struct BackToLibmpv {
    ~BackToLibmpv() { setSoundPlayerMaker(nullptr); }
};

}  // namespace

TEST(ThreadedSoundOutputTest, APlayerIsMadeOffTheCallersThreadWhileItsLoopGoesOn) {
    BackToLibmpv back;
    auto journal = std::make_shared<Journal>();
    journal->open = false;
    useJournalPlayers(journal);

    auto output = std::make_unique<ThreadedSoundOutput>();
    QThread* completedOn = nullptr;
    output->setHandlers(nullptr, [&](bool) { completedOn = QThread::currentThread(); });
    output->setDevice(QStringLiteral("auto"));
    output->setVolume(40);
    output->open(AssetSoundSource{QStringLiteral("sounds/app-open.wav")});

    // The calls came back at once; the player is being made on another thread, and this thread's loop
    // keeps turning meanwhile.
    {
        std::unique_lock guard(journal->lock);
        ASSERT_TRUE(
            journal->changed.wait_for(guard, std::chrono::seconds(60), [&] { return journal->made == 1; }));
        EXPECT_NE(journal->madeOn, QThread::currentThread());
    }
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    EXPECT_TRUE(talemo::test::spinUntil([&] { return ticks >= 5; }, std::chrono::seconds(60)));
    EXPECT_TRUE(journal->seen().isEmpty());
    {
        std::lock_guard guard(journal->lock);
        journal->open = true;
    }
    journal->changed.notify_all();

    // Then driven there in the order of the calls.
    const QStringList asked = {QStringLiteral("handlers"), QStringLiteral("device auto"),
                               QStringLiteral("volume 40"), QStringLiteral("open sounds/app-open.wav")};
    ASSERT_TRUE(talemo::test::spinUntil([&] { return journal->seen() == asked; }, std::chrono::seconds(60)))
        << journal->seen().join(", ").toStdString();
    {
        std::lock_guard guard(journal->lock);
        EXPECT_EQ(journal->callers, std::set<QThread*>{journal->madeOn});
    }

    // Its end reaches the handler on this thread.
    std::function<void(bool)> completed;
    {
        std::lock_guard guard(journal->lock);
        completed = journal->completed;
    }
    ASSERT_TRUE(completed);
    completed(true);
    ASSERT_TRUE(talemo::test::spinUntil([&] { return completedOn != nullptr; }, std::chrono::seconds(60)));
    EXPECT_EQ(completedOn, QThread::currentThread());

    // Let go, the player goes back quiet and stopped, and the next sound plays on it.
    output.reset();
    auto next = std::make_unique<ThreadedSoundOutput>();
    next->setLooping(true);
    next->open(AssetSoundSource{QStringLiteral("sounds/call-incoming.wav")});
    const QStringList again =
        asked + QStringList{QStringLiteral("no handlers"), QStringLiteral("stop"),
                            QStringLiteral("no loop"),     QStringLiteral("handlers"),
                            QStringLiteral("loop"),        QStringLiteral("open sounds/call-incoming.wav")};
    ASSERT_TRUE(talemo::test::spinUntil([&] { return journal->seen() == again; }, std::chrono::seconds(60)))
        << journal->seen().join(", ").toStdString();
    std::lock_guard guard(journal->lock);
    EXPECT_EQ(journal->made, 1);
}

TEST(ThreadedSoundOutputTest, NothingReachesAnOutputThatIsGoneAndAFailedMakingIsItsError) {
    BackToLibmpv back;
    auto journal = std::make_shared<Journal>();
    useJournalPlayers(journal);
    int completions = 0;
    auto output = std::make_unique<ThreadedSoundOutput>();
    output->setHandlers(nullptr, [&](bool) { ++completions; });
    output->open(AssetSoundSource{QStringLiteral("sounds/error.wav")});
    ASSERT_TRUE(
        talemo::test::spinUntil([&] { return journal->seen().size() == 2; }, std::chrono::seconds(60)));
    std::function<void(bool)> completed;
    {
        std::lock_guard guard(journal->lock);
        completed = journal->completed;
    }
    output.reset();
    completed(true);  // as a player would, from its thread, after its output went
    // A later output's list of devices comes back through the same thread after that end was handled.
    auto later = std::make_unique<ThreadedSoundOutput>();
    QStringList names;
    later->listDevices([&](const QStringList& listed) { names = listed; });
    ASSERT_TRUE(talemo::test::spinUntil([&] { return !names.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(names, (QStringList{QStringLiteral("auto"), QStringLiteral("pulse/desk")}));
    EXPECT_EQ(later->deviceNames(), names);
    EXPECT_EQ(completions, 0);

    // A player that cannot be made is the output's error, not the caller's exception.
    setSoundPlayerMaker(
        []() -> std::unique_ptr<SoundOutput> { throw std::runtime_error("no sound server"); });
    auto failing = std::make_unique<ThreadedSoundOutput>();
    QString error;
    failing->setHandlers([&](const QString& text) { error = text; }, nullptr);
    failing->open(AssetSoundSource{QStringLiteral("sounds/error.wav")});
    failing->setVolume(10);
    ASSERT_TRUE(talemo::test::spinUntil([&] { return !error.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(error.contains(QStringLiteral("no sound server"))) << error.toStdString();
}

namespace {
struct SoundOn {
    QByteArray saved = qgetenv("TALEMO_DISABLE_SOUND");
    SoundOn() { qunsetenv("TALEMO_DISABLE_SOUND"); }
    ~SoundOn() { qputenv("TALEMO_DISABLE_SOUND", saved); }
};
}  // namespace

// The default output: a WAV sound of ours goes straight to the sound server (played, or its error where
// there is none) and never reaches the sound thread; a file of another kind plays on the sound thread's
// player, made there.
TEST(ThreadedSoundOutputTest, OurWavSoundsSkipTheSoundThreadAndOtherFilesPlayOnItsPlayer) {
    BackToLibmpv back;
    const QByteArray savedOutput = qgetenv("TALEMO_SOUND_AO");
    qunsetenv("TALEMO_SOUND_AO");
    auto journal = std::make_shared<Journal>();
    useJournalPlayers(journal);

    std::unique_ptr<SoundOutput> ours = defaultSoundOutput();
    bool ended = false;
    QString error;
    ours->setHandlers([&](const QString& e) { error = e; }, [&](bool) { ended = true; });
    ours->setVolume(10);
    ours->open(AssetSoundSource{QStringLiteral("sounds/mic-mute.wav")});
    ASSERT_TRUE(talemo::test::spinUntil([&] { return ended || !error.isEmpty(); }, std::chrono::seconds(60)));
    ours->dispose();
    releaseOutputLater(std::move(ours));

    std::unique_ptr<SoundOutput> other = defaultSoundOutput();
    other->setVolume(30);
    other->open(AssetSoundSource{QStringLiteral("sounds/chosen-by-the-user.ogg")});
    ASSERT_TRUE(talemo::test::spinUntil(
        [&] { return journal->seen().contains(QStringLiteral("open sounds/chosen-by-the-user.ogg")); },
        std::chrono::seconds(60)))
        << journal->seen().join(", ").toStdString();
    {
        std::lock_guard guard(journal->lock);
        EXPECT_EQ(journal->made, 1) << "only the file that is not one of our WAV sounds made a player";
        EXPECT_NE(journal->madeOn, QThread::currentThread());
        EXPECT_FALSE(journal->calls.contains(QStringLiteral("open sounds/mic-mute.wav")));
    }
    EXPECT_TRUE(journal->seen().contains(QStringLiteral("volume 30")));
    other->dispose();
    releaseOutputLater(std::move(other));
    qputenv("TALEMO_SOUND_AO", savedOutput);
    if (savedOutput.isEmpty()) qunsetenv("TALEMO_SOUND_AO");
}

// The application's player over the default output with a libmpv audio output named for the process
// (everything plays on libmpv then): two sounds one after the other play on one libmpv player (the null
// audio output), made on the sound thread.
TEST(ThreadedSoundOutputTest, TheApplicationsSoundsPlayOneAfterTheOtherOnOneLibmpvPlayer) {
    BackToLibmpv back;
    SoundOn on;
    const QByteArray savedOutput = qgetenv("TALEMO_SOUND_AO");
    qputenv("TALEMO_SOUND_AO", "null");
    auto made = std::make_shared<std::atomic<int>>(0);
    auto madeOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    setSoundPlayerMaker([made, madeOn]() -> std::unique_ptr<SoundOutput> {
        ++*made;
        *madeOn = QThread::currentThread();
        return std::make_unique<MpvSoundOutput>(QStringLiteral("null"));
    });
    AppSoundPlayer player([] { return 1.0; },
                          [](AppSoundEvent) { return talemo::settings::SoundEventSettings{}; });
    player.play(AppSoundEvent::notification);
    ASSERT_TRUE(
        talemo::test::spinUntil([&] { return player.liveOneShots() == 0; }, std::chrono::seconds(60)));
    player.play(AppSoundEvent::voiceJoin);
    ASSERT_TRUE(
        talemo::test::spinUntil([&] { return player.liveOneShots() == 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(made->load(), 1);
    EXPECT_NE(madeOn->load(), QThread::currentThread());
    qputenv("TALEMO_SOUND_AO", savedOutput);
    if (savedOutput.isEmpty()) qunsetenv("TALEMO_SOUND_AO");
}
