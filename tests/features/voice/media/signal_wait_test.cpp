// Waiting for a signal with a time-out: the first of the two settles the wait, a signal that comes after
// the time-out (the waiting frame long gone) reaches nothing, and a sender that goes away ends the wait.

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <memory>

#include "features/voice/media/signal_wait.h"
#include "run_task.h"

namespace talemo::voice::media {
namespace {

class Emitter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void fired(int value);
};

QCoro::Task<bool> waitOnce(Emitter* emitter, std::chrono::milliseconds timeout) {
    SignalWait wait(emitter, &Emitter::fired, timeout);
    const bool signalled = co_await std::move(wait);
    co_return signalled;
}

TEST(SignalWait, TheFirstOfSignalAndTimeOutSettlesTheWait) {
    Emitter emitter;
    EXPECT_FALSE(test::runTask(waitOnce(&emitter, std::chrono::milliseconds(5))));

    QTimer::singleShot(std::chrono::milliseconds(5), &emitter, [&] { Q_EMIT emitter.fired(1); });
    EXPECT_TRUE(test::runTask(waitOnce(&emitter, std::chrono::seconds(5))));
}

// The sender keeps firing while short waits end by their time-out one after another: each emission that
// lands between a time-out and the next wait must find no frame to resume.
TEST(SignalWait, SignalsAfterTheTimeOutReachNoFreedFrame) {
    Emitter emitter;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &emitter, [&] { Q_EMIT emitter.fired(2); });
    ticker.start();
    int settled = 0;
    for (int round = 0; round < 200; ++round) {
        auto wait = waitOnce(&emitter, std::chrono::milliseconds(round % 3));
        test::runTask(std::move(wait));
        ++settled;
    }
    ticker.stop();
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(settled, 200);
}

TEST(SignalWait, ASenderThatGoesAwayEndsTheWaitAtOnce) {
    auto emitter = std::make_unique<Emitter>();
    QTimer::singleShot(std::chrono::milliseconds(5), [&] { emitter.reset(); });
    bool done = false;
    bool signalled = true;
    auto run = [&]() -> QCoro::Task<> {
        auto wait = waitOnce(emitter.get(), std::chrono::milliseconds(-1));
        signalled = co_await std::move(wait);
        done = true;
    };
    auto task = run();
    EXPECT_TRUE(test::spinUntil([&] { return done; }, std::chrono::seconds(2)));
    EXPECT_FALSE(signalled);
}

}  // namespace
}  // namespace talemo::voice::media

#include "signal_wait_test.moc"
