// Microtasks: FIFO order, nesting, their place between events, failures, and the checkpoint after them.
#include "core/state/microtask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using talemo::state::drainMicrotasks;
using talemo::state::pendingMicrotasks;
using talemo::state::scheduleMicrotask;

namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct CallEvent : QEvent {
    explicit CallEvent(std::function<void()> f) : QEvent(kCallEvent), fn(std::move(f)) {}
    std::function<void()> fn;
};

// Runs the function carried by each CallEvent it receives.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != kCallEvent) return QObject::event(e);
        static_cast<CallEvent*>(e)->fn();
        return true;
    }
    void post(std::function<void()> fn) { QCoreApplication::postEvent(this, new CallEvent(std::move(fn))); }
    void send(std::function<void()> fn) {
        CallEvent e(std::move(fn));
        QCoreApplication::sendEvent(this, &e);
    }
};

class Microtasks : public ::testing::Test {
protected:
    void TearDown() override { drainMicrotasks(); }
    std::function<void()> note(std::string what) {
        return [this, what] { order.push_back(what); };
    }
    std::vector<std::string> order;
    Receiver receiver;
};

}  // namespace

TEST_F(Microtasks, RunInOrderWithNestedOnesInTheSameDrain) {
    scheduleMicrotask([this] {
        order.push_back("a");
        scheduleMicrotask([this] {
            order.push_back("a.1");
            scheduleMicrotask(note("a.1.1"));
        });
        scheduleMicrotask(note("a.2"));
    });
    scheduleMicrotask(note("b"));
    EXPECT_EQ(pendingMicrotasks(), 2);
    drainMicrotasks();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a.1", "a.2", "a.1.1"}));
    EXPECT_EQ(pendingMicrotasks(), 0);
}

TEST_F(Microtasks, RunAfterTheCurrentEventAndBeforeTheNextOne) {
    bool done = false;
    receiver.post([this, &done] {
        order.push_back("event 1");
        scheduleMicrotask([this] {
            order.push_back("microtask");
            scheduleMicrotask(note("nested microtask"));
        });
        receiver.post([this, &done] {
            order.push_back("event 2");
            done = true;
        });
        // An event sent from inside an event is part of it: nothing drains after it.
        receiver.send([this] { scheduleMicrotask(note("from sent event")); });
        order.push_back("event 1 end");
    });
    ASSERT_TRUE(talemo::test::spinUntil([&] { return done; }));
    EXPECT_EQ(order, (std::vector<std::string>{"event 1", "event 1 end", "microtask", "from sent event",
                                               "nested microtask", "event 2"}));
}

TEST_F(Microtasks, WorkQueuedOutsideAnyEventRunsBeforeTheNextEventAndWithoutOne) {
    receiver.post(note("event"));
    scheduleMicrotask(note("microtask"));
    ASSERT_TRUE(talemo::test::spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"microtask", "event"}));

    // Nothing else is posted: the queue still drains from the event loop.
    scheduleMicrotask(note("alone"));
    EXPECT_TRUE(talemo::test::spinUntil([&] { return order.size() == 3; }));
}

TEST_F(Microtasks, AFailingMicrotaskIsLoggedAndTheNextStillRuns) {
    talemo::test::LogCapture log;
    scheduleMicrotask([] { throw std::runtime_error("boom"); });
    scheduleMicrotask(note("after"));
    drainMicrotasks();
    EXPECT_EQ(order, (std::vector<std::string>{"after"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Uncaught async error: boom")));
}

TEST_F(Microtasks, DrainInsideAMicrotaskLeavesTheQueueToTheRunningDrain) {
    scheduleMicrotask([this] {
        order.push_back("first");
        drainMicrotasks();
        order.push_back("first end");
    });
    scheduleMicrotask(note("second"));
    drainMicrotasks();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "first end", "second"}));
}

TEST_F(Microtasks, CheckpointWorkRunsOnceNoMicrotaskIsLeft) {
    talemo::state::detail::scheduleAfterMicrotasks([this] {
        order.push_back("checkpoint");
        scheduleMicrotask(note("microtask from checkpoint"));
    });
    scheduleMicrotask([this] {
        order.push_back("microtask");
        scheduleMicrotask(note("nested"));
    });
    drainMicrotasks();
    EXPECT_EQ(order,
              (std::vector<std::string>{"microtask", "nested", "checkpoint", "microtask from checkpoint"}));
}

TEST_F(Microtasks, EachManualClockFireIsAnEvent) {
    using namespace std::chrono_literals;
    talemo::test::ManualClock clock;
    auto first = clock.createTimer([this] {
        order.push_back("timer 1");
        scheduleMicrotask(note("microtask of timer 1"));
    });
    auto second = clock.createTimer(note("timer 2"));
    first->start(100ms);
    second->start(200ms);
    clock.advance(300ms);
    EXPECT_EQ(order, (std::vector<std::string>{"timer 1", "microtask of timer 1", "timer 2"}));
}
