#include "core/media/playback/threaded_sound_output.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "core/state/error_text.h"

namespace talemo::media {

namespace {

// The one thread of the interface sounds' players, with its event loop (a libmpv player's events come to
// the thread that made it) and the stock of idle players. Everything but `post` runs on the thread itself.
class SoundThread {
public:
    SoundThread() {
        thread_.setObjectName(QStringLiteral("talemo-sound"));
        home_ = new QObject;
        home_->moveToThread(&thread_);
        thread_.start();
        // The players still idle end with the application, on their own thread.
        qAddPostRoutine(&SoundThread::endAtExit);
    }

    static SoundThread& instance() {
        // Never destroyed: an output let go of as the process ends may still post to it.
        static SoundThread* thread = new SoundThread;
        return *thread;
    }

    // Runs `job` on the sound thread after every job posted before it.
    void post(std::function<void()> job) {
        QMetaObject::invokeMethod(home_, std::move(job), Qt::QueuedConnection);
    }

    // An idle player, or a new one (which may throw).
    std::unique_ptr<SoundOutput> take() {
        if (!idle_.empty()) {
            std::unique_ptr<SoundOutput> output = std::move(idle_.back());
            idle_.pop_back();
            return output;
        }
        return make();
    }

    // A player its output is done with: quiet, stopped, not looping, and kept while the stock has room.
    void giveBack(std::unique_ptr<SoundOutput> output) {
        try {
            output->setHandlers(nullptr, nullptr);
            output->stop();
            output->setLooping(false);
        } catch (...) {
            end(std::move(output));
            return;
        }
        if (static_cast<int>(idle_.size()) >= kIdleSoundPlayers) {
            end(std::move(output));
            return;
        }
        idle_.push_back(std::move(output));
    }

    // Lets a player go: its own dispose hands its ending (which waits for the sound server) to a worker.
    static void end(std::unique_ptr<SoundOutput> output) {
        try {
            output->dispose();
        } catch (...) {
        }
    }

    void setMaker(SoundPlayerMaker maker) {
        maker_ = std::move(maker);
        std::vector<std::unique_ptr<SoundOutput>> old;
        old.swap(idle_);
        for (auto& output : old) end(std::move(output));
    }

private:
    std::unique_ptr<SoundOutput> make() {
        if (maker_) return maker_();
        return std::make_unique<MpvSoundOutput>(qEnvironmentVariable("TALEMO_SOUND_AO"));
    }

    static void endAtExit() {
        SoundThread& self = instance();
        QMetaObject::invokeMethod(
            self.home_, [&self] { self.idle_.clear(); }, Qt::BlockingQueuedConnection);
        self.thread_.quit();
        self.thread_.wait(QDeadlineTimer(5000));
    }

    QThread thread_;
    QObject* home_ = nullptr;
    SoundPlayerMaker maker_;
    std::vector<std::unique_ptr<SoundOutput>> idle_;
};

// Where the sound thread hands results to the output's owner: cleared (under the lock) before the owner's
// receiver goes, so nothing is delivered to a gone output.
struct Mailbox {
    std::mutex lock;
    QObject* receiver = nullptr;

    void deliver(std::function<void()> call) {
        std::lock_guard guard(lock);
        if (receiver) QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    }
};

}  // namespace

struct ThreadedSoundOutput::Core {
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    // On the sound thread only.
    std::unique_ptr<SoundOutput> output;
    bool done = false;  // released or failed: later steps do nothing
    // The names the player last listed, read by the owner.
    std::mutex namesLock;
    QStringList names;
};

ThreadedSoundOutput::ThreadedSoundOutput()
    : core_(std::make_shared<Core>()), context_(std::make_unique<QObject>()) {
    core_->mailbox->receiver = context_.get();
    SoundThread::instance();
}

ThreadedSoundOutput::~ThreadedSoundOutput() {
    dispose();
    {
        std::lock_guard guard(core_->mailbox->lock);
        core_->mailbox->receiver = nullptr;
    }
    context_.reset();  // drops the deliveries already queued
}

void ThreadedSoundOutput::post(std::function<void(SoundOutput&)> step) {
    if (disposed_) return;
    ThreadedSoundOutput* self = this;
    SoundThread::instance().post([core = core_, step = std::move(step), self] {
        if (core->done) return;
        try {
            if (!core->output) {
                core->output = SoundThread::instance().take();
                const std::shared_ptr<Mailbox> mailbox = core->mailbox;
                core->output->setHandlers(
                    [mailbox, self](const QString& error) {
                        mailbox->deliver([self, error] {
                            if (const auto handler = self->onError_) handler(error);
                        });
                    },
                    [mailbox, self](bool completed) {
                        mailbox->deliver([self, completed] {
                            if (const auto handler = self->onCompleted_) handler(completed);
                        });
                    });
            }
            step(*core->output);
        } catch (...) {
            core->done = true;
            if (core->output) SoundThread::end(std::move(core->output));
            const QString error = state::errorText(std::current_exception());
            core->mailbox->deliver([self, error] {
                if (const auto handler = self->onError_) handler(error);
            });
        }
    });
}

void ThreadedSoundOutput::setHandlers(std::function<void(const QString&)> onError,
                                      std::function<void(bool)> onCompleted) {
    onError_ = std::move(onError);
    onCompleted_ = std::move(onCompleted);
}

void ThreadedSoundOutput::open(const SoundSource& source) {
    post([source](SoundOutput& output) { output.open(source); });
}

void ThreadedSoundOutput::setVolume(double percent) {
    post([percent](SoundOutput& output) { output.setVolume(percent); });
}

void ThreadedSoundOutput::setLooping(bool looping) {
    post([looping](SoundOutput& output) { output.setLooping(looping); });
}

void ThreadedSoundOutput::setDevice(const QString& device) {
    post([device](SoundOutput& output) { output.setDevice(device); });
}

void ThreadedSoundOutput::stop() {
    post([](SoundOutput& output) { output.stop(); });
}

void ThreadedSoundOutput::dispose() {
    if (disposed_) return;
    disposed_ = true;
    onError_ = nullptr;
    onCompleted_ = nullptr;
    SoundThread::instance().post([core = core_] {
        core->done = true;
        if (core->output) SoundThread::instance().giveBack(std::move(core->output));
    });
}

QStringList ThreadedSoundOutput::deviceNames() {
    std::lock_guard guard(core_->namesLock);
    return core_->names;
}

void ThreadedSoundOutput::listDevices(std::function<void(const QStringList&)> done) {
    if (disposed_) return;
    const std::shared_ptr<Mailbox> mailbox = core_->mailbox;
    Core* core = core_.get();
    post([core, mailbox, done = std::move(done)](SoundOutput& output) {
        const QStringList names = output.deviceNames();
        {
            std::lock_guard guard(core->namesLock);
            core->names = names;
        }
        if (done) mailbox->deliver([done, names] { done(names); });
    });
}

void setSoundPlayerMaker(SoundPlayerMaker maker) {
    SoundThread& thread = SoundThread::instance();
    thread.post([&thread, maker = std::move(maker)]() mutable { thread.setMaker(std::move(maker)); });
}

}  // namespace talemo::media
