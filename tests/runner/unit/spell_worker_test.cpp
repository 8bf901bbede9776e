#include "spell_worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "run_task.h"

namespace talemo::runner {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;

// A dictionary as slow as the test wants: each check marks its first word, then holds the worker until the
// test opens the gate (or the worker asks it to stop).
struct SlowDictionary {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;

    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    int checksEntered() {
        std::lock_guard lock(mutex);
        return entered;
    }
};

class SlowEngine final : public SpellEngine {
public:
    explicit SlowEngine(SlowDictionary& dictionary) : d_(dictionary) {}
    QStringList languages() const override { return {QStringLiteral("en-US")}; }
    std::vector<SpellIssue> check(const QString& text, const std::function<bool()>& stop) const override {
        std::unique_lock lock(d_.mutex);
        ++d_.entered;
        d_.changed.notify_all();
        // Woken by the gate; asks `stop` now and then, as the real checker does between words.
        while (!d_.open && !stop()) d_.changed.wait_for(lock, 5ms);
        const int first = int(text.indexOf(QLatin1Char(' ')));
        return {{0, first < 0 ? int(text.size()) : first}};
    }
    QStringList suggest(const QString& word) const override { return {word + QStringLiteral("s")}; }
    void add(const QString&) override {}

private:
    SlowDictionary& d_;
};

// Counts the turns of the UI thread's loop.
struct LoopTicks {
    QTimer timer;
    int ticks = 0;
    LoopTicks() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(10ms);
    }
};

TEST(SpellWorker, TheLoopKeepsTickingWhileASlowDictionaryChecks) {
    SlowDictionary dictionary;
    SpellWorker worker([&] { return std::make_unique<SlowEngine>(dictionary); });
    std::optional<std::optional<std::vector<SpellIssue>>> answer;
    worker.check(QStringLiteral("wrlod here"), QStringLiteral("composer:1"),
                 [&](std::optional<std::vector<SpellIssue>> issues) { answer = std::move(issues); });
    ASSERT_TRUE(spinUntil([&] { return dictionary.checksEntered() == 1; }));
    LoopTicks loop;
    ASSERT_TRUE(spinUntil([&] { return loop.ticks >= 5; }));
    // The UI thread went round its loop again and again while the check held the worker.
    EXPECT_FALSE(answer.has_value());
    dictionary.release();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, (std::vector<SpellIssue>{{0, 5}}));
}

TEST(SpellWorker, ALaterCheckOrACancelOfTheFieldDropsTheOneInFlight) {
    SlowDictionary dictionary;
    SpellWorker worker([&] { return std::make_unique<SlowEngine>(dictionary); });
    std::vector<QString> answers;
    const auto record = [&](const QString& name) {
        return [&answers, name](std::optional<std::vector<SpellIssue>> issues) {
            answers.push_back(name + (issues ? QStringLiteral(" checked") : QStringLiteral(" dropped")));
        };
    };
    worker.check(QStringLiteral("one"), QStringLiteral("a"), record(QStringLiteral("first")));
    ASSERT_TRUE(spinUntil([&] { return dictionary.checksEntered() == 1; }));
    // The running check stops without the gate; the waiting one of another field is its own.
    worker.check(QStringLiteral("other"), QStringLiteral("b"), record(QStringLiteral("other")));
    worker.check(QStringLiteral("two"), QStringLiteral("a"), record(QStringLiteral("second")));
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], QStringLiteral("first dropped"));
    worker.cancel(QStringLiteral("a"));
    dictionary.release();
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[1], QStringLiteral("other checked"));
    EXPECT_EQ(answers[2], QStringLiteral("second dropped"));
}

TEST(SpellWorker, SuggestionsAndLanguagesAnswerOnTheUiThread) {
    SlowDictionary dictionary;
    SpellWorker worker([&] { return std::make_unique<SlowEngine>(dictionary); });
    QStringList suggestions;
    QStringList tags;
    QThread* answeredOn = nullptr;
    worker.suggest(QStringLiteral("wrd"), [&](const QStringList& words) {
        suggestions = words;
        answeredOn = QThread::currentThread();
    });
    worker.languages([&](const QStringList& languages) { tags = languages; });
    ASSERT_TRUE(spinUntil([&] { return !tags.isEmpty(); }));
    EXPECT_EQ(suggestions, QStringList{QStringLiteral("wrds")});
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(tags, QStringList{QStringLiteral("en-US")});
}

TEST(SpellWorker, EndsWhileACheckRunsWithoutAnswering) {
    SlowDictionary dictionary;
    bool answered = false;
    {
        SpellWorker worker([&] { return std::make_unique<SlowEngine>(dictionary); });
        worker.check(QStringLiteral("x"), QStringLiteral("a"), [&](auto) { answered = true; });
        ASSERT_TRUE(spinUntil([&] { return dictionary.checksEntered() == 1; }));
    }
    test::spinFor(20ms);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace talemo::runner
